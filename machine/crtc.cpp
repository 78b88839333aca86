#include "machine/crtc.h"

#include <SDL.h>

#include "host/settings.h"
#include "machine/chip_links.h"
#include "machine/gate_array.h"
#include "machine/renderer.h"

CrtcState crtc;
VideoTimingState video_timing;
RenderTarget render_target;
void (*video_frame_end)() = frame_end_hook;

namespace {

// The firmware's own values for a 50 Hz PAL picture: 64 characters x 312 lines, 40 x 25 displayed.
constexpr uint8_t RESET_REGISTERS[16] = {
    //  R0  R1  R2    R3  R4  R5  R6  R7  R8  R9 R10 R11   R12 R13 R14 R15
    63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0,
};

constexpr uint32_t RESET_SCREEN_ADDRESS = 0xC000;
constexpr int32_t DEFAULT_LINE_START_DELAY = 4;
constexpr int32_t HOST_LINES_MAX = 312;  // a host line is counted past this but no longer advances
constexpr int32_t INTERRUPT_PERIOD = 52;  // scan lines per Gate Array interrupt (300 Hz)
constexpr int32_t INTERRUPT_LATE = 32;    // a resynchronisation this far into the period fires first
constexpr int32_t VSYNC_INTERRUPT_DELAY = 2;
constexpr int32_t VSYNC_FRAME_END_DELAY = 2;  // HSYNC ends after VSYNC start before counting starts
constexpr int32_t FRAME_END_COUNT = 4;         // then this many more to the frame end

enum : uint8_t { R_H_TOTAL = 0, R_H_DISPLAYED, R_HSYNC_POS, R_SYNC_WIDTHS, R_V_TOTAL, R_V_ADJUST,
                 R_V_DISPLAYED, R_VSYNC_POS, R_SKEW, R_MAX_RASTER, R_START_HI = 12, R_START_LO = 13 };

void derive_start_address() {
    uint8_t r12 = crtc.registers[R_START_HI], r13 = crtc.registers[R_START_LO];
    crtc.start_address = (uint32_t(r12 & 0x30) << 10) | (uint32_t(r12 & 0x0F) << 9) | (uint32_t(r13) << 1);
}

void apply_register(uint8_t reg, uint8_t value) {
    switch (reg) {
    case R_SYNC_WIDTHS: {
        crtc.hsync_width = value & 0x0F;
        int delay = crtc.hsync_width - 2;
        // The host line starts this many characters after the HSYNC start (plus two).
        video_timing.line_start_delay = (delay >= 0 && delay <= 4) ? delay : DEFAULT_LINE_START_DELAY;
        crtc.vsync_height = (value >> 4) ? (value >> 4) : 16;
        break;
    }
    case R_V_ADJUST: crtc.vertical_adjust = value & 0x1F; break;
    case R_SKEW: {
        uint8_t skew = (value >> 4) & 0x03;
        crtc.skew = skew == 3 ? 255 : skew;  // skew 3 turns the display off altogether
        break;
    }
    case R_MAX_RASTER: crtc.max_raster8 = uint8_t(value * 8); break;
    case R_START_HI:
    case R_START_LO: derive_start_address(); break;
    }
}

void start_new_frame() {
    crtc.row_address = crtc.start_address;
    crtc.crtc_flags = (crtc.crtc_flags & ~(CRTC_V_DISPLAY | CRTC_VSYNC_DONE)) | CRTC_V_DISPLAY;
    crtc.raster8 = 0;
    crtc.row_count = 0;
}

// The CRTC's new scan line: raster, row and frame counters, vertical sync and display enable.
void new_scan_line() {
    crtc.raster8 += 8;
    crtc.hsync_width_line = crtc.hsync_width;
    video_timing.line_start_delay_latched = video_timing.line_start_delay;
    crtc.crtc_flags &= ~CRTC_H_TOTAL;
    crtc.char_count = 0;

    if (crtc.crtc_flags & CRTC_VSYNC) {
        if (++crtc.vsync_count >= crtc.vsync_height) {
            crtc.crtc_flags &= ~CRTC_VSYNC;
            crtc.crtc_flags |= CRTC_VSYNC_DONE;
        }
    }
    if (crtc.crtc_flags & CRTC_LAST_RASTER) {
        crtc.crtc_flags &= ~CRTC_LAST_RASTER;
        crtc.raster8 = 0;
        if (!(crtc.crtc_flags & CRTC_H_DISPLAY)) crtc.row_address += 2u * crtc.row_chars;
        crtc.row_count = (crtc.row_count + 1) & 0x7F;
    }
    if (crtc.vertical_adjust_count != 0) {
        if (--crtc.vertical_adjust_count == 0) start_new_frame();
    }
    if (crtc.crtc_flags & CRTC_V_TOTAL) {
        crtc.crtc_flags &= ~CRTC_V_TOTAL;
        if (crtc.vertical_adjust == 0)
            start_new_frame();
        else
            crtc.vertical_adjust_count = crtc.vertical_adjust;
    }
    if (crtc.raster8 == crtc.max_raster8) {
        crtc.crtc_flags |= CRTC_LAST_RASTER;
        if (crtc.vertical_adjust_count == 0 && crtc.row_count == crtc.registers[R_V_TOTAL])
            crtc.crtc_flags |= CRTC_V_TOTAL;
    }
    if (crtc.row_count == crtc.registers[R_V_DISPLAYED]) crtc.crtc_flags &= ~CRTC_V_DISPLAY;
    if (crtc.row_count == crtc.registers[R_VSYNC_POS] && !(crtc.crtc_flags & (CRTC_VSYNC | CRTC_VSYNC_DONE))) {
        crtc.crtc_flags |= CRTC_VSYNC;
        crtc.vsync_count = 0;
        video_timing.vsync_delay = VSYNC_FRAME_END_DELAY;
        video_timing.frame_end_delay = FRAME_END_COUNT;
        gate_array.interrupt_delay = VSYNC_INTERRUPT_DELAY;
    }
    crtc.crtc_flags |= CRTC_H_DISPLAY;
}

// The end of HSYNC: the Gate Array switches the screen mode, counts the line towards its
// interrupt and, some lines into VSYNC, the frame is complete.
void hsync_end() {
    crtc.crtc_flags &= ~CRTC_HSYNC;
    gate_array.screen_mode = gate_array.requested_mode;
    ++video_timing.hsync_total;

    bool counting = video_timing.vsync_delay == 0 || --video_timing.vsync_delay == 0;
    if (counting && video_timing.frame_end_delay != 0) {
        if (--video_timing.frame_end_delay == 0 && video_timing.hsync_total > video_timing.min_hsync_total) {
            render_target.x_words = 0;
            render_target.line_counter = 0;
            video_frame_end();
        }
    }

    // The frame-end hook may have reset the machine or loaded a snapshot: read everything afresh.
    ++gate_array.interrupt_line_counter;
    if (gate_array.interrupt_delay != 0) {
        if (--gate_array.interrupt_delay == 0) {
            if (gate_array.interrupt_line_counter >= INTERRUPT_LATE) cpu_irq_pending() = 1;
            gate_array.interrupt_line_counter = 0;
        }
    } else if (gate_array.interrupt_line_counter == INTERRUPT_PERIOD) {
        cpu_irq_pending() = 1;
        gate_array.interrupt_line_counter = 0;
    }
}

// Inside HSYNC the monitor's line starts a few characters after the sync edge.
void hsync_character() {
    if (video_timing.hsync_phase == 2) {
        if (--video_timing.line_start_countdown == 0) {
            if (render_target.line_counter < HOST_LINES_MAX && video_timing.draw_lines_left != 0)
                render_target.line_pointer += render_target.line_stride_words;
            ++render_target.line_counter;
            render_target.x_words = 0;
            video_timing.chars_since_line_start = 0;
            video_timing.hsync_phase = 3;
        }
    } else {
        ++video_timing.hsync_phase;
    }
    if (--crtc.hsync_count == 0) hsync_end();
}

// The screen address of the current character: the CRTC's 14-bit memory address, with its
// bits 13-12 selecting the 16 KB page, and the raster line in address bits 13-11.
inline uint16_t screen_address() {
    uint32_t address = (crtc.row_address + 2u * crtc.char_count) & 0xFFFF;
    if (address & 0x2000) address = (address + 0x4000) & 0xFFFF;
    return uint16_t((address & 0xC7FF) | (uint32_t(crtc.raster8 & 0x38) << 8));
}

void draw_character() {
    if ((crtc.crtc_flags & (CRTC_H_DISPLAY | CRTC_V_DISPLAY)) == (CRTC_H_DISPLAY | CRTC_V_DISPLAY)) {
        if (crtc.skew != 0) {
            --crtc.skew;
            draw_border_char();
        } else {
            draw_screen_char(screen_address());
        }
    } else {
        draw_border_char();
    }
}

}  // namespace

void crtc_reset() {
    crtc = CrtcState{};
    crtc.crtc_flags = CRTC_H_DISPLAY | CRTC_V_DISPLAY;
    for (int reg = 0; reg < 16; ++reg) crtc.registers[reg] = RESET_REGISTERS[reg];
    uint8_t r3 = RESET_REGISTERS[R_SYNC_WIDTHS];
    crtc.hsync_width = r3 & 0x0F;
    crtc.hsync_width_line = crtc.hsync_width;
    crtc.vsync_height = r3 >> 4;
    crtc.max_raster8 = RESET_REGISTERS[R_MAX_RASTER] * 8;
    crtc.start_address = RESET_SCREEN_ADDRESS;
    crtc.row_address = RESET_SCREEN_ADDRESS;
    crtc.row_chars = RESET_REGISTERS[R_H_DISPLAYED];
}

void video_timing_reset() {
    video_timing = VideoTimingState{};
    video_timing.line_start_delay = DEFAULT_LINE_START_DELAY;
    video_timing.line_start_delay_latched = DEFAULT_LINE_START_DELAY;
    video_timing.min_hsync_total = 240;
    video_timing.first_char = DRAW_FIRST_CHAR;
    video_timing.chars_per_line = DRAW_CHARS_PER_LINE;
    video_timing.first_line = DRAW_FIRST_LINE;
    video_timing.line_count = RENDER_ROWS;
}

void crtc_write_selected(uint8_t value) {
    uint8_t reg = crtc.selected_register;
    if (reg >= 16) return;
    crtc.registers[reg] = value;
    apply_register(reg, value);
}

uint8_t crtc_read_selected() {
    uint8_t reg = crtc.selected_register;
    return (reg >= 12 && reg < CRTC_REGISTER_COUNT) ? crtc.registers[reg] : 0;
}

void video_step(int characters) {
    do {
        ++crtc.char_count;
        ++video_timing.chars_since_line_start;

        if (crtc.crtc_flags & CRTC_H_TOTAL)
            new_scan_line();
        else if (crtc.crtc_flags & CRTC_HSYNC)
            hsync_character();

        if (crtc.char_count == crtc.registers[R_HSYNC_POS] && crtc.hsync_width_line != 0) {
            crtc.crtc_flags |= CRTC_HSYNC;
            crtc.hsync_count = crtc.hsync_width_line;
            video_timing.line_start_countdown = video_timing.line_start_delay_latched;
            video_timing.hsync_phase = 0;
        }
        if (crtc.char_count == crtc.registers[R_H_DISPLAYED]) {
            crtc.crtc_flags &= ~CRTC_H_DISPLAY;
            crtc.row_chars = crtc.char_count;
        }
        if (crtc.char_count == crtc.registers[R_H_TOTAL]) crtc.crtc_flags |= CRTC_H_TOTAL;

        if (video_timing.draw_chars_left == 0) {
            if (video_timing.chars_since_line_start == video_timing.first_char) {
                if (video_timing.draw_lines_left != 0) {
                    video_timing.draw_chars_left = video_timing.chars_per_line;
                    --video_timing.draw_lines_left;
                } else if (render_target.line_counter == video_timing.first_line) {
                    video_timing.draw_lines_left = video_timing.line_count;
                }
            }
        } else {
            draw_character();
            --video_timing.draw_chars_left;
        }
    } while (--characters > 0);
}

void render_target_attach(SDL_Surface* surface, int32_t origin_offset) {
    render_target.surface = surface;
    render_target.origin_offset = origin_offset;
    render_target.line_stride_words = surface ? surface->pitch / 4 : 0;
    render_target_rewind();
}

void render_target_rewind() {
    SDL_Surface* surface = render_target.surface;
    if (!surface || !surface->pixels) {
        render_target.line_pointer = nullptr;
        render_target.lower_bound = nullptr;
        render_target.upper_bound = nullptr;
        return;
    }
    uint8_t* pixels = static_cast<uint8_t*>(surface->pixels);
    int rows = surface->h < RENDER_ROWS ? surface->h : RENDER_ROWS;
    render_target.lower_bound = reinterpret_cast<uint32_t*>(pixels);
    render_target.upper_bound = reinterpret_cast<uint32_t*>(pixels + size_t(rows) * surface->pitch);
    render_target.line_pointer = reinterpret_cast<uint32_t*>(pixels + render_target.origin_offset);
}
