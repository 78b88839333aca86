// 6845 CRTC and video timing: the registers and their ports, the new scan line, the HSYNC end
// with the Gate Array's interrupt and the frame end, the resets and the render target. The
// one-character step is machine/crtc_step.h; video_step_full and the beam runs that pass many
// characters at once are machine/crtc_beam_runs.cpp.
#include "machine/crtc.h"

#include <climits>

#include "machine/machine_config.h"
#include "machine/chip_links.h"
#include "machine/gate_array.h"
#include "machine/crtc_step.h"
#include "machine/renderer.h"

CrtcState crtc;
VideoTimingState video_timing;
RenderTarget render_target;
FrameEndMark frame_end;

using namespace crtccore;

HorizontalMatches crtccore::horizontal_matches = {{}, {}, 1};

// The five CRTCs, as the CPC community's measurements of the chips describe them. Real hardware:
// the R5 column (when an R5 write during the adjust counts) and the R9 = R4 = 0 column of type 2
// (its rows going on from the line's end) are the community's account of the chips, not measured
// here; so is interlace (R8 bits 1-0), which every type takes as the 6845 describes it.
using Reads = CrtcRegisterReads;
using Status = CrtcStatusPort;
using R6 = CrtcR6Rule;
using Il = CrtcInterlace;
// clang-format off
const CrtcTypeRules CRTC_TYPES[CRTC_TYPE_COUNT] = {
    //  &BFxx reads           &BExx           R31   VSYNC  HSYNC  R8     R8 1-0 interlace  R6            R12/R13  R9/R4   over-  min  R9=R4=0  R5 in   ASIC
    //                                              R3 7-4 w. 0   skew                                        1st row  at end  flow   R0   splits   adjust  PPI
    /* 0 HD6845S/UM6845 */
    {Reads::r12_to_r17,     Status::none,   0x00, true,  0,     true,  Il::sync_and_video, R6::reached,  false,   false,  false, 1,   true,    false,   false},
    /* 1 UM6845R */
    {Reads::r14_to_r17,     Status::border, 0xFF, false, 0,     false, Il::sync_and_video, R6::follows,  true,    true,   false, 0,   true,    true,    false},
    /* 2 MC6845 */
    {Reads::r14_to_r17,     Status::none,   0x00, false, 16,    false, Il::sync_and_video, R6::reached,  false,   false,  false, 0,   false,   true,    false},
    /* 3 AMS40489 (ASIC) */
    {Reads::low_three_bits, Status::mirror, 0x00, true,  16,    true,  Il::sync_and_video, R6::follows,  false,   false,  true,  0,   true,    false,   true},
    /* 4 AMS40226 (pre-ASIC) */
    {Reads::low_three_bits, Status::mirror, 0x00, true,  16,    true,  Il::sync_and_video, R6::follows,  false,   false,  true,  0,   true,    false,   false},
};
// clang-format on

namespace {

// The firmware's own values for a 50 Hz PAL picture: 64 characters x 312 lines, 40 x 25 displayed.
constexpr uint8_t RESET_REGISTERS[16] = {
    //  R0  R1  R2    R3  R4  R5  R6  R7  R8  R9 R10 R11   R12 R13 R14 R15
    63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0,
};

constexpr uint32_t RESET_SCREEN_ADDRESS = 0xC000;
constexpr int32_t DEFAULT_LINE_START_DELAY = 4;
constexpr int32_t LINES_UNTIL_FRAME_END = HOST_LINES_MAX + 1;  // never the line that arms drawing
constexpr int32_t VSYNC_INTERRUPT_DELAY = 2;
constexpr int32_t VSYNC_FRAME_END_DELAY = 2;  // HSYNC ends after VSYNC start before counting starts
constexpr int32_t FRAME_END_COUNT = 4;         // then this many more to the frame end

// A CRTC programmed without HSYNC or VSYNC (R3 = 0, R7 beyond R4, an all-zero register block in a
// snapshot) never ends a frame: a monitor would just roll. The frame loop must still run - it
// reads the buttons, opens the menus and paces the machine - so when four frames' time has passed
// without a frame end, one comes by itself at the next scan line.
constexpr uint32_t FRAME_END_FALLBACK_US = 4 * 312 * 64;

enum : uint8_t { R_H_TOTAL = 0, R_H_DISPLAYED, R_HSYNC_POS, R_SYNC_WIDTHS, R_V_TOTAL, R_V_ADJUST,
                 R_V_DISPLAYED, R_VSYNC_POS, R_SKEW, R_MAX_RASTER, R_START_HI = 12, R_START_LO = 13,
                 R_CURSOR_HI = 14, R_LIGHT_PEN_HI = 16, R_LIGHT_PEN_LO = 17, R_LAST = 31 };

constexpr uint8_t STATUS_BORDER = 0x20;     // status register: the vertical border runs
constexpr uint8_t STATUS_LAST_VSYNC = 0x20; // status 1 of types 3 and 4: the last line of VSYNC
constexpr uint8_t BUS_UNDRIVEN = 0xFF;       // a read nothing answers
constexpr uint8_t CRTC_STATUS_FUNCTION = 2, CRTC_READ_FUNCTION = 3;  // port address bits 9-8
constexpr uint8_t REGISTER_NUMBER_BITS = 0x1F;  // the chips decode five bits of the select port

const CrtcTypeRules& rules() { return CRTC_TYPES[crtc.type]; }

// The horizontal total the chip runs: R0, held to the chip's minimum.
void derive_horizontal_total() {
    const uint8_t r0 = crtc.registers[R_H_TOTAL], minimum = rules().r0_minimum;
    crtc.horizontal_total = r0 < minimum ? minimum : r0;
}

// CrtcState::line_rules of a type's row.
uint8_t line_rules_of(const CrtcTypeRules& type) {
    return uint8_t((type.r9_r4_at_line_end ? CRTC_LINE_END_DECIDES : 0) |
                   (type.r6 == CrtcR6Rule::follows ? CRTC_LINE_R6_FOLLOWS : 0) |
                   (type.start_address_in_first_row ? CRTC_LINE_FIRST_ROW_START : 0));
}

void build_horizontal_matches() {
    derive_horizontal_total();
    for (uint8_t& m : horizontal_matches.at) m = 0;
    horizontal_matches.at[crtc.registers[R_HSYNC_POS]] |= MATCH_HSYNC_POS;
    horizontal_matches.at[crtc.registers[R_H_DISPLAYED]] |= MATCH_H_DISPLAYED;
    horizontal_matches.at[crtc.horizontal_total] |= MATCH_H_TOTAL;
    if (crtc.interlace) horizontal_matches.at[(crtc.horizontal_total + 1) / 2] |= MATCH_HALF_LINE;
    if (++horizontal_matches.generation == 0) horizontal_matches.generation = 1;
    // Backwards round the 256 counts twice: the second lap starts with the right count. Cheap
    // enough for programs that rewrite R0 to R2 every line.
    int quiet = 255;
    for (int i = 511; i >= 0; --i) {
        int count = i & 0xFF;
        horizontal_matches.quiet_chars[count] = uint8_t(quiet);
        quiet = horizontal_matches.at[count] ? 0 : (quiet < 255 ? quiet + 1 : 255);
    }
}

void derive_start_address() {
    uint8_t r12 = crtc.registers[R_START_HI], r13 = crtc.registers[R_START_LO];
    crtc.start_address = doubled_ma(r12, r13);
}

void derive_sync_widths(uint8_t value) {
    const CrtcTypeRules& type = rules();
    crtc.hsync_width = (value & 0x0F) ? (value & 0x0F) : type.hsync_width_zero;
    int delay = crtc.hsync_width - 2;
    // The host line starts this many characters after the HSYNC start (plus two).
    video_timing.line_start_delay = (delay >= 0 && delay <= 4) ? delay : DEFAULT_LINE_START_DELAY;
    crtc.vsync_height = (type.vsync_programmable && (value >> 4)) ? (value >> 4) : 16;
}

// The raster that ends a row: R9's, or in interlace video either of the pair it belongs to.
bool on_last_raster() {
    const uint8_t pair = (crtc.line_rules & CRTC_LINE_INTERLACE_VIDEO) ? 8 : 0;
    return (crtc.raster8 | pair) == (crtc.max_raster8 | pair);
}

// The row and frame end the line in progress brings, from R9 and R4 as they stand.
void decide_last_raster() {
    crtc.crtc_flags &= ~(CRTC_LAST_RASTER | CRTC_V_TOTAL);
    if (on_last_raster()) {
        crtc.crtc_flags |= CRTC_LAST_RASTER;
        if (crtc.vertical_adjust_count == 0 && crtc.row_count == crtc.registers[R_V_TOTAL])
            crtc.crtc_flags |= CRTC_V_TOTAL;
    }
}

void follow_r6() {
    if (crtc.row_count < crtc.registers[R_V_DISPLAYED])
        crtc.crtc_flags |= CRTC_V_DISPLAY;
    else
        crtc.crtc_flags &= ~CRTC_V_DISPLAY;
}

// R8 bits 1-0: x0 no interlace, 01 interlace sync, 11 interlace sync and video (where the chip
// has it). The field and the raster count follow from the next frame start on.
void set_interlace(uint8_t mode) {
    if (mode == 2) mode = 0;
    if (mode == 3 && rules().interlace == CrtcInterlace::sync_only) mode = 1;
    const bool was_on = crtc.interlace != 0;
    crtc.interlace = mode;
    crtc.raster_step8 = mode == 3 ? 16 : 8;
    crtc.first_raster8 = mode == 3 && crtc.odd_field ? 8 : 0;
    crtc.line_rules = uint8_t((crtc.line_rules & ~CRTC_LINE_INTERLACE_VIDEO) | (mode == 3 ? CRTC_LINE_INTERLACE_VIDEO : 0));
    if (was_on != (mode != 0)) build_horizontal_matches();
}

void apply_register(uint8_t reg, uint8_t value, uint8_t previous) {
    const CrtcTypeRules& type = rules();
    switch (reg) {
    case R_SYNC_WIDTHS: derive_sync_widths(value); break;
    case R_V_ADJUST:
        crtc.vertical_adjust = value & 0x1F;
        if (type.adjust_follows_r5 && crtc.vertical_adjust_count != 0) {
            // The lines already run stay run; the adjust ends where the new value says, at the
            // next line when that has passed.
            const int done = (previous & 0x1F) - crtc.vertical_adjust_count;
            const int left = crtc.vertical_adjust - done;
            crtc.vertical_adjust_count = uint8_t(left >= 1 ? left : 1);
        }
        break;
    case R_V_DISPLAYED:
        if (type.r6 == CrtcR6Rule::follows) follow_r6();
        break;
    case R_SKEW: {
        uint8_t skew = type.display_skew ? (value >> 4) & 0x03 : 0;
        crtc.skew = skew == 3 ? SKEW_DISPLAY_OFF : skew;  // skew 3 turns the display off altogether
        set_interlace(value & 3);
        break;
    }
    case R_MAX_RASTER:
        crtc.max_raster8 = uint8_t(value * 8);
        if (type.overflow_ends && crtc.raster8 >= crtc.max_raster8 && crtc.vertical_adjust_count == 0) {
            // At or past the new last raster: this line ends the row.
            crtc.crtc_flags |= CRTC_LAST_RASTER;
            if (crtc.row_count == crtc.registers[R_V_TOTAL]) crtc.crtc_flags |= CRTC_V_TOTAL;
        }
        break;
    case R_H_TOTAL:
        build_horizontal_matches();
        // At or past the new total: the line ends with this character.
        if (type.overflow_ends && crtc.char_count >= crtc.horizontal_total) crtc.crtc_flags |= CRTC_H_TOTAL;
        break;
    case R_H_DISPLAYED:
    case R_HSYNC_POS: build_horizontal_matches(); break;
    case R_START_HI:
    case R_START_LO: derive_start_address(); break;
    }
}

void mark_frame_end() {
    video_timing.us_since_frame_end = 0;
    render_target.x_words = 0;
    render_target.line_counter = 0;
    render_target_rewind();
    ++frame_end.count;
    frame_end.at_tstates = z80.accounted_tstates;
    frame_end.chars_after = frame_end.step_chars_after;
    frame_end.hsync_total = video_timing.hsync_total;
    z80.stop_requested = true;
}

void start_new_frame() {
    // Without one-line frames a frame of one line (R9 = R4 = 0) takes no new start address: the
    // next goes on from where the line ended, as a new row would.
    const bool one_line = crtc.registers[R_V_TOTAL] == 0 && crtc.max_raster8 == 0 && crtc.vertical_adjust == 0;
    if (rules().one_line_frames || !one_line) crtc.row_address = crtc.start_address;
    crtc.crtc_flags = (crtc.crtc_flags & ~(CRTC_V_DISPLAY | CRTC_VSYNC_DONE)) | CRTC_V_DISPLAY;
    // Interlace: the even and the odd field in turn.
    crtc.odd_field = crtc.interlace ? crtc.odd_field ^ 1 : 0;
    crtc.first_raster8 = crtc.interlace == 3 && crtc.odd_field ? 8 : 0;
    crtc.raster8 = crtc.first_raster8;
    crtc.row_count = 0;
}

void start_vsync() {
    crtc.crtc_flags |= CRTC_VSYNC;
    crtc.vsync_count = 0;
    video_timing.vsync_delay = VSYNC_FRAME_END_DELAY;
    video_timing.frame_end_delay = FRAME_END_COUNT;
    gate_array.interrupt_delay = VSYNC_INTERRUPT_DELAY;
}

// The rules of types other than 0 at a new scan line, after the row and frame counters moved on:
// the row's end where it is decided as the line starts, the vertical display enable, the start
// address in the first row.
void typed_line_start(uint8_t line_rules) {
    if (!(line_rules & CRTC_LINE_END_DECIDES) && on_last_raster()) {
        crtc.crtc_flags |= CRTC_LAST_RASTER;
        if (crtc.vertical_adjust_count == 0 && crtc.row_count == crtc.registers[R_V_TOTAL])
            crtc.crtc_flags |= CRTC_V_TOTAL;
    }
    if (line_rules & CRTC_LINE_R6_FOLLOWS)
        follow_r6();
    else if (crtc.row_count == crtc.registers[R_V_DISPLAYED])
        crtc.crtc_flags &= ~CRTC_V_DISPLAY;
    if ((line_rules & CRTC_LINE_FIRST_ROW_START) && crtc.row_count == 0 && crtc.vertical_adjust_count == 0)
        crtc.row_address = crtc.start_address;
}

}  // namespace

// The CRTC's new scan line: raster, row and frame counters, vertical sync and display enable.
void crtccore::new_scan_line() {
    const uint8_t line_rules = crtc.line_rules;
    if (line_rules & CRTC_LINE_END_DECIDES) decide_last_raster();
    // An odd field's VSYNC edge that found no mid-line (R0 or interlace changed) comes now.
    if (crtc.crtc_flags & CRTC_VSYNC_HALF) [[unlikely]]
        vsync_half_line_edge();
    crtc.raster8 += crtc.raster_step8;
    crtc.hsync_width_line = crtc.hsync_width;
    video_timing.line_start_delay_latched = video_timing.line_start_delay;
    crtc.crtc_flags &= ~CRTC_H_TOTAL;
    crtc.char_count = 0;

    if (crtc.crtc_flags & CRTC_VSYNC) {
        if (++crtc.vsync_count >= crtc.vsync_height) {
            if (crtc.vsync_half_line) {
                crtc.crtc_flags |= CRTC_VSYNC_HALF;  // it ends at mid-line
            } else {
                crtc.crtc_flags &= ~CRTC_VSYNC;
                crtc.crtc_flags |= CRTC_VSYNC_DONE;
            }
        }
    }
    if (crtc.crtc_flags & CRTC_LAST_RASTER) {
        crtc.crtc_flags &= ~CRTC_LAST_RASTER;
        crtc.raster8 = crtc.first_raster8;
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
    if (line_rules == 0) [[likely]] {
        if (crtc.raster8 == crtc.max_raster8) {
            crtc.crtc_flags |= CRTC_LAST_RASTER;
            if (crtc.vertical_adjust_count == 0 && crtc.row_count == crtc.registers[R_V_TOTAL])
                crtc.crtc_flags |= CRTC_V_TOTAL;
        }
        if (crtc.row_count == crtc.registers[R_V_DISPLAYED]) crtc.crtc_flags &= ~CRTC_V_DISPLAY;
    } else {
        typed_line_start(line_rules);
    }
    if (crtc.row_count == crtc.registers[R_VSYNC_POS] &&
        !(crtc.crtc_flags & (CRTC_VSYNC | CRTC_VSYNC_DONE | CRTC_VSYNC_HALF))) {
        // In the odd field of an interlaced picture VSYNC comes half a line later.
        crtc.vsync_half_line = crtc.interlace != 0 && crtc.odd_field;
        if (crtc.vsync_half_line)
            crtc.crtc_flags |= CRTC_VSYNC_HALF;
        else
            start_vsync();
    }
    crtc.crtc_flags |= CRTC_H_DISPLAY;

    video_timing.us_since_frame_end += crtc.horizontal_total + 1u;
    if (video_timing.us_since_frame_end >= FRAME_END_FALLBACK_US) mark_frame_end();
}

void crtccore::vsync_half_line_edge() {
    if (crtc.crtc_flags & CRTC_VSYNC) {
        crtc.crtc_flags &= ~(CRTC_VSYNC | CRTC_VSYNC_HALF);
        crtc.crtc_flags |= CRTC_VSYNC_DONE;
    } else {
        crtc.crtc_flags &= ~CRTC_VSYNC_HALF;
        start_vsync();
    }
}

// The end of HSYNC: the Gate Array switches the screen mode, counts the line towards its
// interrupt and, some lines into VSYNC, the frame is complete.
void crtccore::hsync_end() {
    crtc.crtc_flags &= ~CRTC_HSYNC;
    gate_array.screen_mode = gate_array.requested_mode;
    // Counted since the reset; it stands still at its top rather than overflow (after some 38
    // hours without a reset), so frames keep ending.
    if (video_timing.hsync_total < INT32_MAX) ++video_timing.hsync_total;

    bool counting = video_timing.vsync_delay == 0 || --video_timing.vsync_delay == 0;
    if (counting && video_timing.frame_end_delay != 0) {
        if (--video_timing.frame_end_delay == 0 && video_timing.hsync_total > video_timing.min_hsync_total)
            mark_frame_end();
    }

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

void crtc_reset() {
    beam_run = BeamRun{};
    video_timing.us_since_frame_end = 0;
    crtc = CrtcState{};
    const int32_t type = machine_config.crtc_type;
    crtc.type = uint8_t(type >= 0 && type < CRTC_TYPE_COUNT ? type : 0);
    crtc.line_rules = line_rules_of(rules());
    crtc.raster_step8 = 8;
    crtc.crtc_flags = CRTC_H_DISPLAY | CRTC_V_DISPLAY;
    for (int reg = 0; reg < 16; ++reg) crtc.registers[reg] = RESET_REGISTERS[reg];
    const int32_t line_start_delay = video_timing.line_start_delay;
    derive_sync_widths(RESET_REGISTERS[R_SYNC_WIDTHS]);
    video_timing.line_start_delay = line_start_delay;  // the timing has its own reset
    crtc.hsync_width_line = crtc.hsync_width;
    crtc.max_raster8 = RESET_REGISTERS[R_MAX_RASTER] * 8;
    crtc.start_address = RESET_SCREEN_ADDRESS;
    crtc.row_address = RESET_SCREEN_ADDRESS;
    crtc.row_chars = RESET_REGISTERS[R_H_DISPLAYED];
    build_horizontal_matches();
}

void video_timing_reset() {
    beam_run = BeamRun{};
    // The beam's window on the host picture is the host's choice (its render mode): it outlives
    // the reset, and starts as the CPC's 40 characters alone.
    const int32_t first_char = video_timing.chars_per_line ? video_timing.first_char : DRAW_FIRST_CHAR;
    const int32_t chars_per_line = video_timing.chars_per_line ? video_timing.chars_per_line : DRAW_CHARS_PER_LINE;
    video_timing = VideoTimingState{};
    video_timing.line_start_delay = DEFAULT_LINE_START_DELAY;
    video_timing.line_start_delay_latched = DEFAULT_LINE_START_DELAY;
    video_timing.min_hsync_total = 240;
    video_timing.first_char = first_char;
    video_timing.chars_per_line = chars_per_line;
    video_timing.first_line = DRAW_FIRST_LINE;
    video_timing.line_count = RENDER_ROWS;
    // The host lines are counted from the frame end; until the first one after a reset the beam
    // has no place on the host picture, and arming it in between would draw the frame out of
    // place (and, with the border off, leave it there). Nothing is drawn until that frame end.
    render_target.line_counter = LINES_UNTIL_FRAME_END;
}

void crtc_write_selected(uint8_t value) {
    beam_run.chars = 0;
    uint8_t reg = crtc.selected_register;
    if (reg >= 16) return;
    const uint8_t previous = crtc.registers[reg];
    crtc.registers[reg] = value;
    apply_register(reg, value, previous);
}

uint8_t crtc_read_selected() {
    const CrtcTypeRules& type = rules();
    const uint8_t reg = crtc.selected_register & REGISTER_NUMBER_BITS;
    switch (type.reads) {
    case CrtcRegisterReads::r12_to_r17:
    case CrtcRegisterReads::r14_to_r17: {
        const uint8_t first = type.reads == CrtcRegisterReads::r12_to_r17 ? R_START_HI : R_CURSOR_HI;
        if (reg >= first && reg <= R_LIGHT_PEN_LO) return crtc.registers[reg];
        return reg == R_LAST ? type.r31_read : 0;
    }
    case CrtcRegisterReads::low_three_bits:
        switch (reg & 7) {
        case 0: return crtc.registers[R_LIGHT_PEN_HI];
        case 1: return crtc.registers[R_LIGHT_PEN_LO];
        case 2: {
            const bool last_vsync_line =
                (crtc.crtc_flags & CRTC_VSYNC) && crtc.vsync_count + 1 >= crtc.vsync_height;
            return last_vsync_line ? STATUS_LAST_VSYNC : 0;
        }
        case 3: return 0;  // status 2. Real hardware: its bits are not modelled here.
        default: return crtc.registers[R_START_HI + (reg & 3)];
        }
    }
    return 0;
}

uint8_t crtc_read_status() {
    switch (rules().status) {
    case CrtcStatusPort::none: return BUS_UNDRIVEN;
    case CrtcStatusPort::border: return (crtc.crtc_flags & CRTC_V_DISPLAY) ? 0 : STATUS_BORDER;
    case CrtcStatusPort::mirror: return crtc_read_selected();
    }
    return BUS_UNDRIVEN;
}

uint8_t crtc_read_port(uint8_t function) {
    if (function == CRTC_READ_FUNCTION) return crtc_read_selected();
    if (function == CRTC_STATUS_FUNCTION) return crtc_read_status();
    return BUS_UNDRIVEN;
}

void render_target_attach(const PixelBuffer& buffer, int32_t origin_offset) {
    render_target.buffer = buffer;
    render_target.origin_offset = origin_offset;
    render_target.line_stride_words = buffer.pixels ? buffer.pitch / 4 : 0;
    render_target_rewind();
}

void render_target_rewind() {
    beam_run = BeamRun{};
    byte_colour_cache.builds = 0;
    const PixelBuffer& buffer = render_target.buffer;
    if (!buffer.pixels) {
        render_target.line_pointer = nullptr;
        render_target.lower_bound = nullptr;
        render_target.upper_bound = nullptr;
        return;
    }
    uint8_t* pixels = buffer.pixels;
    int rows = buffer.rows < RENDER_ROWS ? buffer.rows : RENDER_ROWS;
    if (rows < 0) rows = 0;
    render_target.lower_bound = reinterpret_cast<uint32_t*>(pixels);
    render_target.upper_bound = reinterpret_cast<uint32_t*>(pixels + size_t(rows) * size_t(buffer.pitch));
    render_target.line_pointer = reinterpret_cast<uint32_t*>(pixels + render_target.origin_offset);
}

