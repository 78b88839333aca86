#include "machine/crtc.h"

#include <climits>

#include "machine/machine_config.h"
#include "machine/chip_links.h"
#include "machine/gate_array.h"
#include "machine/renderer.h"

CrtcState crtc;
VideoTimingState video_timing;
RenderTarget render_target;
FrameEndMark frame_end;
BeamRun beam_run;

namespace {

// The firmware's own values for a 50 Hz PAL picture: 64 characters x 312 lines, 40 x 25 displayed.
constexpr uint8_t RESET_REGISTERS[16] = {
    //  R0  R1  R2    R3  R4  R5  R6  R7  R8  R9 R10 R11   R12 R13 R14 R15
    63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0,
};

constexpr uint32_t RESET_SCREEN_ADDRESS = 0xC000;
constexpr int32_t DEFAULT_LINE_START_DELAY = 4;
constexpr int32_t HOST_LINES_MAX = 312;  // a host line is counted past this but no longer advances
constexpr int32_t LINES_UNTIL_FRAME_END = HOST_LINES_MAX + 1;  // never the line that arms drawing
constexpr int32_t INTERRUPT_PERIOD = 52;  // scan lines per Gate Array interrupt (300 Hz)
constexpr int32_t INTERRUPT_LATE = 32;    // a resynchronisation this far into the period fires first
constexpr int32_t VSYNC_INTERRUPT_DELAY = 2;
constexpr int32_t VSYNC_FRAME_END_DELAY = 2;  // HSYNC ends after VSYNC start before counting starts
constexpr int32_t FRAME_END_COUNT = 4;         // then this many more to the frame end

// A CRTC programmed without HSYNC or VSYNC (R3 = 0, R7 beyond R4, an all-zero register block in a
// snapshot) never ends a frame: a monitor would just roll. The frame loop must still run - it
// reads the buttons, opens the menus and paces the machine - so when four frames' time has passed
// without a frame end, one comes by itself at the next scan line.
constexpr uint32_t FRAME_END_FALLBACK_US = 4 * 312 * 64;
uint32_t us_since_frame_end;

enum : uint8_t { R_H_TOTAL = 0, R_H_DISPLAYED, R_HSYNC_POS, R_SYNC_WIDTHS, R_V_TOTAL, R_V_ADJUST,
                 R_V_DISPLAYED, R_VSYNC_POS, R_SKEW, R_MAX_RASTER, R_START_HI = 12, R_START_LO = 13 };

// The horizontal comparisons by character count: which of R2 (HSYNC position), R1 (displayed)
// and R0 (total) a count matches, so that a character with none costs one look-up.
constexpr uint8_t MATCH_HSYNC_POS = 0x01, MATCH_H_DISPLAYED = 0x02, MATCH_H_TOTAL = 0x04;
uint8_t horizontal_matches[256];
// For each count: how many of the following counts match nothing, so that the beam can pass them
// in one go.
uint8_t quiet_chars[256];
uint32_t matches_generation = 1;  // moves on with every new table (the plans kept for it are void)

void build_horizontal_matches() {
    for (uint8_t& m : horizontal_matches) m = 0;
    horizontal_matches[crtc.registers[R_HSYNC_POS]] |= MATCH_HSYNC_POS;
    horizontal_matches[crtc.registers[R_H_DISPLAYED]] |= MATCH_H_DISPLAYED;
    horizontal_matches[crtc.registers[R_H_TOTAL]] |= MATCH_H_TOTAL;
    if (++matches_generation == 0) matches_generation = 1;
    // Backwards round the 256 counts twice: the second lap starts with the right count. Cheap
    // enough for programs that rewrite R0 to R2 every line.
    int quiet = 255;
    for (int i = 511; i >= 0; --i) {
        int count = i & 0xFF;
        quiet_chars[count] = uint8_t(quiet);
        quiet = horizontal_matches[count] ? 0 : (quiet < 255 ? quiet + 1 : 255);
    }
}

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
    case R_H_TOTAL:
    case R_H_DISPLAYED:
    case R_HSYNC_POS: build_horizontal_matches(); break;
    case R_START_HI:
    case R_START_LO: derive_start_address(); break;
    }
}

// Character times of the running video_step_full still to come after the one being stepped.
int32_t step_chars_after;

void mark_frame_end() {
    us_since_frame_end = 0;
    render_target.x_words = 0;
    render_target.line_counter = 0;
    render_target_rewind();
    ++frame_end.count;
    frame_end.at_tstates = z80.accounted_tstates;
    frame_end.chars_after = step_chars_after;
    frame_end.hsync_total = video_timing.hsync_total;
    z80.stop_requested = true;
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

    us_since_frame_end += crtc.registers[R_H_TOTAL] + 1u;
    if (us_since_frame_end >= FRAME_END_FALLBACK_US) mark_frame_end();
}

// The end of HSYNC: the Gate Array switches the screen mode, counts the line towards its
// interrupt and, some lines into VSYNC, the frame is complete.
void hsync_end() {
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

// The fields every character time touches, held in registers while the beam runs; written back
// before anything that reads or changes them elsewhere (a new scan line, the end of HSYNC with
// the frame-end hook), and read again afterwards.
struct Beam {
    uint8_t char_count;
    uint32_t flags;
    int32_t chars_since_line_start;
    int32_t draw_chars_left;

    void load() {
        char_count = crtc.char_count;
        flags = crtc.crtc_flags;
        chars_since_line_start = video_timing.chars_since_line_start;
        draw_chars_left = video_timing.draw_chars_left;
    }
    void store() const {
        crtc.char_count = char_count;
        crtc.crtc_flags = flags;
        video_timing.chars_since_line_start = chars_since_line_start;
        video_timing.draw_chars_left = draw_chars_left;
    }
};

// The monitor's line starts: the beam moves down a row (while a frame is being drawn).
inline void start_host_line() {
    if (render_target.line_counter < HOST_LINES_MAX && video_timing.draw_lines_left != 0)
        render_target.line_pointer += render_target.line_stride_words;
    if (render_target.line_counter < INT32_MAX) ++render_target.line_counter;
    render_target.x_words = 0;
}

// Inside HSYNC the monitor's line starts a few characters after the sync edge.
inline void hsync_character(Beam& beam) {
    if (video_timing.hsync_phase == 2) {
        if (--video_timing.line_start_countdown == 0) {
            start_host_line();
            beam.chars_since_line_start = 0;
            video_timing.hsync_phase = 3;
        }
    } else {
        ++video_timing.hsync_phase;
    }
    if (--crtc.hsync_count == 0) {
        beam.store();
        hsync_end();
        beam.load();
    }
}

// The screen address of a character: the CRTC's memory address (row address + 2 per character),
// its bit 13 carrying into the next 16 KB page, and the raster line in address bits 13-11.
inline uint16_t screen_address(uint8_t char_count) {
    uint32_t address = (crtc.row_address + 2u * char_count) & 0xFFFF;
    if (address & 0x2000) address = (address + 0x4000) & 0xFFFF;
    return uint16_t((address & 0xC7FF) | (uint32_t(crtc.raster8 & 0x38) << 8));
}


}  // namespace

void crtc_reset() {
    beam_run = BeamRun{};
    us_since_frame_end = 0;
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
    build_horizontal_matches();
}

void video_timing_reset() {
    beam_run = BeamRun{};
    video_timing = VideoTimingState{};
    video_timing.line_start_delay = DEFAULT_LINE_START_DELAY;
    video_timing.line_start_delay_latched = DEFAULT_LINE_START_DELAY;
    video_timing.min_hsync_total = 240;
    video_timing.first_char = DRAW_FIRST_CHAR;
    video_timing.chars_per_line = DRAW_CHARS_PER_LINE;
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
    crtc.registers[reg] = value;
    apply_register(reg, value);
}

uint8_t crtc_read_selected() {
    uint8_t reg = crtc.selected_register;
    return (reg >= 12 && reg < CRTC_REGISTER_COUNT) ? crtc.registers[reg] : 0;
}

namespace {

// chars_since_line_start counts on while no host line starts (HSYNC too short): let it wrap
// rather than overflow.
inline int32_t count_on(int32_t value, int32_t by) { return int32_t(uint32_t(value) + uint32_t(by)); }

constexpr uint32_t DISPLAY_ENABLED = CRTC_H_DISPLAY | CRTC_V_DISPLAY;

inline void draw_character(const Beam& beam) {
    if ((beam.flags & DISPLAY_ENABLED) == DISPLAY_ENABLED && crtc.skew == 0) {
        draw_screen_char(screen_address(beam.char_count));
    } else {
        // Display enable skew: the first characters after the display turns on show border.
        if ((beam.flags & DISPLAY_ENABLED) == DISPLAY_ENABLED) --crtc.skew;
        draw_border_char();
    }
}

// `run` characters from the next one on, none of them with a horizontal match, a new line or
// HSYNC: the display enable, the screen mode, the inks and the row stay as they are, so what the
// beam needs is read once.
inline void draw_run(Beam& beam, int run) {
    beam.draw_chars_left -= run;
    bool display = (beam.flags & DISPLAY_ENABLED) == DISPLAY_ENABLED;
    if (display && crtc.skew != 0) {
        // The skew countdown: character by character (rare).
        for (int i = 0; i < run; ++i) {
            ++beam.char_count;
            draw_character(beam);
        }
        return;
    }

    // A character is written only where all of it fits between the bounds; the position moves
    // on only with a written character, so once one does not fit, none after it does.
    uint32_t* out = render_target.line_pointer + render_target.x_words;
    const uintptr_t at = reinterpret_cast<uintptr_t>(out);
    const uintptr_t lower = reinterpret_cast<uintptr_t>(render_target.lower_bound);
    const uintptr_t upper = reinterpret_cast<uintptr_t>(render_target.upper_bound);
    constexpr uintptr_t CHAR_BYTES = 4 * sizeof(uint32_t);
    int fits = 0;
    if (at >= lower && at + CHAR_BYTES <= upper) {
        uintptr_t room = (upper - at) / CHAR_BYTES;
        fits = room < uintptr_t(run) ? int(room) : run;
    }
    uint8_t count = beam.char_count;
    beam.char_count = uint8_t(count + run);

    if (display) {
        draw_screen_run(out, crtc.row_address + 2u * (count + 1u), fits);
        render_target.x_words += 4 * fits;
    } else if (!machine_config.cpc_display_border) {
        render_target.x_words += 4 * run;
    } else {
        draw_colour_chars(out, gate_array.ink_colours[BORDER_PEN], fits);
        render_target.x_words += 4 * fits;
    }
}

// One character time, every step in its order.
inline void full_character(Beam& beam) {
    ++beam.char_count;
    beam.chars_since_line_start = count_on(beam.chars_since_line_start, 1);

    if (beam.flags & CRTC_H_TOTAL) {
        beam.store();
        new_scan_line();
        beam.load();
    } else if (beam.flags & CRTC_HSYNC) {
        hsync_character(beam);
    }

    if (uint8_t match = horizontal_matches[beam.char_count]) {
        if ((match & MATCH_HSYNC_POS) && crtc.hsync_width_line != 0) {
            beam.flags |= CRTC_HSYNC;
            crtc.hsync_count = crtc.hsync_width_line;
            video_timing.line_start_countdown = video_timing.line_start_delay_latched;
            video_timing.hsync_phase = 0;
        }
        if (match & MATCH_H_DISPLAYED) {
            beam.flags &= ~CRTC_H_DISPLAY;
            crtc.row_chars = beam.char_count;
        }
        if (match & MATCH_H_TOTAL) beam.flags |= CRTC_H_TOTAL;
    }

    if (beam.draw_chars_left != 0) {
        --beam.draw_chars_left;
        draw_character(beam);
    } else if (beam.chars_since_line_start == video_timing.first_char) {
        if (video_timing.draw_lines_left != 0) {
            beam.draw_chars_left = video_timing.chars_per_line;
            --video_timing.draw_lines_left;
        } else if (render_target.line_counter == video_timing.first_line) {
            video_timing.draw_lines_left = video_timing.line_count;
        }
    }
}

// Whether the coming HSYNC end raises no interrupt request and marks no frame end, judged from
// the counters as they stand: a run passes at most one HSYNC end and no new scan line, so nothing
// in it changes them first. The processor can change them in the meantime only through a port
// (which clears the line counter: no request comes sooner) or by acknowledging a request, which
// clears bit 5 of the line counter - so while a request is raised no run passes an HSYNC end.
bool hsync_end_is_quiet() {
    if (cpu_irq_pending()) return false;
    const int32_t vsync_delay = video_timing.vsync_delay;
    if ((vsync_delay == 0 || vsync_delay == 1) && video_timing.frame_end_delay == 1) return false;
    const uint8_t counter = uint8_t(gate_array.interrupt_line_counter + 1);
    if (gate_array.interrupt_delay != 0) return gate_array.interrupt_delay != 1 || counter < INTERRUPT_LATE;
    return counter != INTERRUPT_PERIOD;
}

// beam_run.event_at: the count of the first event still to pass (unchanged when none is left).
inline void next_event() {
    const uint8_t events = beam_run.events;
    if (events & BEAM_DISPLAY_OFF)
        beam_run.event_at = beam_run.display_off_at;
    else if (events & BEAM_HSYNC_START)
        beam_run.event_at = beam_run.hsync_start_at;
    else if (events & BEAM_HSYNC_END)
        beam_run.event_at = beam_run.hsync_end_at;
    else if (events & BEAM_LAST_CHAR)
        beam_run.event_at = beam_run.last_at;
}

constexpr int OUT_OF_REACH = 256;  // an offset no run reaches (runs are at most 255 characters)

// The offset from `count` of the next count after `count + offset` with a horizontal match.
inline int next_match(uint8_t count, int offset) {
    const int quiet = quiet_chars[uint8_t(count + offset)];
    const int next = offset + quiet + 1;
    return (quiet < 255 && next <= 255) ? next : OUT_OF_REACH;
}

// What a run from a character count passes: its length, the events and where they come (as
// BeamRun has them), both for an HSYNC end that raises nothing (quiet) and for one that does.
struct RunEvents {
    uint64_t key[2];       // what they were worked out from (see plan_events)
    int16_t total[2];      // [hsync end quiet]
    uint8_t events[2];
    uint8_t event_at[2];
    uint8_t display_off_at, hsync_start_at, hsync_end_at, last_at;
    bool meets_hsync_end;  // the HSYNC end comes before the run would end without it
    bool last_arms;        // the last character is the arming of a line's drawing, without a match
    bool line_start_first; // ... which comes after the host line start in the run
};

// Outside a new line and past the line's drawing (`drawn` characters from now on are still
// drawn): the run ahead. It passes the end of the displayed characters (R1) and then the HSYNC
// start (R2) when those matches come next, goes on inside HSYNC (where the host line starts) and
// past the HSYNC end when that raises nothing the processor could see, up to the first character
// none of these covers - another horizontal match or the arming of a line's drawing - which it
// takes as its last, in a full step.
RunEvents work_out_events(const Beam& beam, int drawn) {
    const uint8_t count = beam.char_count;
    int match = next_match(count, 0);
    int display_off = 0, hsync_start = 0, hsync_end_at = OUT_OF_REACH, line_start = 0;
    if (beam.flags & CRTC_HSYNC) {
        if (crtc.hsync_count != 0) hsync_end_at = crtc.hsync_count;
        const int32_t phase = video_timing.hsync_phase, countdown = video_timing.line_start_countdown;
        if (phase <= 2 && countdown >= 1) line_start = (2 - phase) + countdown;
    } else {
        if (match != OUT_OF_REACH && horizontal_matches[uint8_t(count + match)] == MATCH_H_DISPLAYED) {
            display_off = match;
            match = next_match(count, match);
        }
        if (match != OUT_OF_REACH && horizontal_matches[uint8_t(count + match)] == MATCH_HSYNC_POS &&
            crtc.hsync_width_line != 0) {
            hsync_start = match;
            match = next_match(count, match);
            hsync_end_at = hsync_start + crtc.hsync_width_line;
            const int32_t countdown = video_timing.line_start_delay_latched;
            if (countdown >= 1) line_start = hsync_start + 2 + countdown;
        }
    }
    if (line_start > hsync_end_at) line_start = 0;  // HSYNC ends first: no host line starts

    // The arming of a line's drawing: where chars_since_line_start reaches first_char, counted on
    // from now or from the host line start in the run.
    int arm = OUT_OF_REACH;
    bool arm_after_line_start = false;
    const int64_t to_arm = int64_t(video_timing.first_char) - beam.chars_since_line_start;
    if (to_arm > drawn && to_arm <= 255 && (line_start == 0 || to_arm < line_start)) {
        arm = int(to_arm);
    } else if (line_start != 0 && video_timing.first_char >= 0 && line_start + video_timing.first_char <= 255) {
        arm = line_start + video_timing.first_char;
        arm_after_line_start = true;
    }

    RunEvents run;
    run.last_arms = arm < match;
    run.line_start_first = arm_after_line_start;
    run.display_off_at = uint8_t(count + display_off);
    run.hsync_start_at = uint8_t(count + hsync_start);
    run.hsync_end_at = uint8_t(count + hsync_end_at);
    const int last = arm < match ? arm : match;  // the first character the events do not cover
    run.last_at = uint8_t(count + last);
    run.meets_hsync_end = hsync_end_at <= last;
    for (int quiet = 0; quiet < 2; ++quiet) {
        int total = last <= 255 ? last : 255, until = last;
        if (run.meets_hsync_end && (hsync_end_at > 255 || !quiet)) {
            total = hsync_end_at - 1;  // up to the HSYNC end, an event of its own
            until = OUT_OF_REACH;
        }
        uint8_t events = 0;
        if (display_off != 0 && display_off <= total && display_off < until) events |= BEAM_DISPLAY_OFF;
        if (hsync_start != 0 && hsync_start <= total && hsync_start < until) events |= BEAM_HSYNC_START;
        if (hsync_end_at <= total && hsync_end_at < until) events |= BEAM_HSYNC_END;
        if (until <= total) events |= BEAM_LAST_CHAR;
        run.total[quiet] = int16_t(total);
        run.events[quiet] = events;
        // The first event, or out of reach while none is left.
        run.event_at[quiet] = (events & BEAM_DISPLAY_OFF)   ? run.display_off_at
                              : (events & BEAM_HSYNC_START) ? run.hsync_start_at
                              : (events & BEAM_HSYNC_END)   ? run.hsync_end_at
                              : (events & BEAM_LAST_CHAR)   ? run.last_at
                                                            : uint8_t(count + total + 1);
    }
    return run;
}

// A run that ends with the arming of a line's drawing (`run`, whose `events` pass): how many
// characters after it the run may go on with, up to the next match, or 0. Inside HSYNC, none.
// Where the arming starts the line's drawing they are border characters, so the display must be
// off by then, as it is after R1, and they must fit the picture - on the host line that starts
// in the run the drawing begins at the new line's left edge. Elsewhere the arming draws nothing
// (at most it starts the frame's drawing, from the next line on) and they are idle.
int chars_past_arming(const Beam& beam, const RunEvents& run, uint8_t events) {
    const bool hsync_off = (events & BEAM_HSYNC_END) || !(beam.flags & CRTC_HSYNC || events & BEAM_HSYNC_START);
    if (!hsync_off) return 0;
    const int quiet = quiet_chars[run.last_at];
    if (video_timing.draw_lines_left == 0) return quiet;
    const bool display_off = (beam.flags & DISPLAY_ENABLED) != DISPLAY_ENABLED || (events & BEAM_DISPLAY_OFF);
    if (!display_off) return 0;
    int border = quiet < video_timing.chars_per_line ? quiet : video_timing.chars_per_line;
    constexpr uintptr_t CHAR_BYTES = 4 * sizeof(uint32_t);
    uintptr_t at = reinterpret_cast<uintptr_t>(render_target.line_pointer);
    if (!run.line_start_first) {
        at += uintptr_t(render_target.x_words) * sizeof(uint32_t);
    } else if (render_target.line_counter < HOST_LINES_MAX) {
        // The host line start moves the beam down a row (draw_lines_left is not 0).
        at += uintptr_t(render_target.line_stride_words) * sizeof(uint32_t);
    }
    const uintptr_t lower = reinterpret_cast<uintptr_t>(render_target.lower_bound);
    const uintptr_t upper = reinterpret_cast<uintptr_t>(render_target.upper_bound);
    const uintptr_t fits = (at >= lower && at + CHAR_BYTES <= upper) ? (upper - at) / CHAR_BYTES : 0;
    return uintptr_t(border) > fits ? int(fits) : border;
}

// Outside HSYNC the events depend only on where the run starts and what the CRTC registers and
// the render mode set, which stay as they are over many lines: the last plan from each character
// count is kept, with what it was worked out from.
RunEvents kept_events[256];

// Sets the events of the run ahead in beam_run (see work_out_events); returns the run's length.
int plan_events(const Beam& beam, int drawn) {
    const uint8_t count = beam.char_count;
    RunEvents fresh;
    const RunEvents* run = &fresh;
    if (beam.flags & CRTC_HSYNC) {
        fresh = work_out_events(beam, drawn);
    } else {
        // The table generation and the count to the arming; the render mode's first character,
        // the latched line start delay (0..4), the characters drawn and the latched HSYNC width.
        const uint64_t key0 = (uint64_t(matches_generation) << 32) |
                              (uint32_t(video_timing.first_char) - uint32_t(beam.chars_since_line_start));
        const uint64_t key1 = (uint64_t(uint32_t(video_timing.first_char)) << 32) |
                              (uint32_t(video_timing.line_start_delay_latched & 0xFFFF) << 16) |
                              (uint32_t(drawn & 0xFF) << 8) | crtc.hsync_width_line;
        RunEvents& kept = kept_events[count];
        if (kept.key[0] != key0 || kept.key[1] != key1) {
            kept = work_out_events(beam, drawn);
            kept.key[0] = key0;
            kept.key[1] = key1;
        }
        run = &kept;
    }
    const int quiet = run->meets_hsync_end && hsync_end_is_quiet();
    beam_run.events = run->events[quiet];
    beam_run.event_at = run->event_at[quiet];
    beam_run.display_off_at = run->display_off_at;
    beam_run.hsync_start_at = run->hsync_start_at;
    beam_run.hsync_end_at = run->hsync_end_at;
    beam_run.last_at = run->last_at;
    int total = run->total[quiet];
    if ((beam_run.events & BEAM_LAST_CHAR) && run->last_arms) {
        const int past = chars_past_arming(beam, *run, beam_run.events);
        if (past > 0 && total + past <= 255) {
            beam_run.events |= BEAM_PAST_ARMING;
            beam_run.armed_drawing = uint8_t(past);
            total += past;
        }
    }
    return total;
}

// The run the inline video_step may take next, from where the beam stands (see BeamRun).
void plan_beam_run(const Beam& beam) {
    beam_run = BeamRun{};
    if (beam.flags & CRTC_H_TOTAL) return;

    if (beam.draw_chars_left == 0) {
        beam_run.chars = plan_events(beam, 0);
        if (beam.flags & CRTC_HSYNC)
            beam_run.kind = BeamRunKind::hsync;
        else if (beam_run.events)
            beam_run.kind = BeamRunKind::idle_events;
        return;
    }
    int run = quiet_chars[beam.char_count];
    if (beam.flags & CRTC_HSYNC) return;  // drawing inside HSYNC: character by character

    bool display = (beam.flags & DISPLAY_ENABLED) == DISPLAY_ENABLED;
    if (display && crtc.skew != 0) return;
    if (run > beam.draw_chars_left) run = beam.draw_chars_left;
    uintptr_t at = reinterpret_cast<uintptr_t>(render_target.line_pointer + render_target.x_words);
    uintptr_t lower = reinterpret_cast<uintptr_t>(render_target.lower_bound);
    uintptr_t upper = reinterpret_cast<uintptr_t>(render_target.upper_bound);
    constexpr uintptr_t CHAR_BYTES = 4 * sizeof(uint32_t);
    uintptr_t fits = (at >= lower && at + CHAR_BYTES <= upper) ? (upper - at) / CHAR_BYTES : 0;
    if (uintptr_t(run) > fits) run = int(fits);
    if (display) {
        const int mode = gate_array.screen_mode & 3;
        if (byte_colour_cache.ready[mode] || prepare_byte_colours(mode)) {
            // Up to the end of the 2 KB block, so that the run reads consecutive bytes.
            const uint32_t ma = crtc.row_address + 2u * (beam.char_count + 1u);
            const int in_block = int((0x800 - (ma & 0x7FF)) / 2);
            if (run > in_block) run = in_block;
            // The address as draw_screen_run works it out: bit 13 carries into the next 16 KB
            // page, the raster line takes bits 13-11.
            uint32_t address = ma & 0xFFFF;
            address = (address + ((address & 0x2000) << 1)) & 0xFFFF;
            beam_run.screen_address = (address & 0xC7FF) | (uint32_t(crtc.raster8 & 0x38) << 8);
            beam_run.byte_colours = byte_colour_cache.words[mode];
        }
    }
    const int drawn = run;
    beam_run.drawing = run;
    if (run == beam.draw_chars_left) {
        // The line's drawing ends inside the quiet stretch: the run goes on idle after it.
        int total = plan_events(beam, run);
        if (total > run) run = total;
    } else if (run == quiet_chars[beam.char_count] && run < 254 &&
               horizontal_matches[uint8_t(beam.char_count + run + 1)] == MATCH_H_DISPLAYED &&
               uintptr_t(run) + 1 < fits) {
        // R1 ends the displayed characters inside the line's drawing: the run draws them, R1's
        // character and the border after it up to the next match, and on idle when the line's
        // drawing ends there. (On a line of border R1 only ends the display enable: the run
        // draws border throughout.)
        Beam at_r1 = beam;
        at_r1.flags &= ~CRTC_H_DISPLAY;
        at_r1.char_count = uint8_t(beam.char_count + run + 1);
        at_r1.chars_since_line_start = count_on(beam.chars_since_line_start, run + 1);
        at_r1.draw_chars_left = beam.draw_chars_left - run - 1;
        int border = quiet_chars[at_r1.char_count];
        if (border > at_r1.draw_chars_left) border = at_r1.draw_chars_left;
        if (uintptr_t(border) > fits - uintptr_t(run) - 1) border = int(fits - uintptr_t(run) - 1);
        int total = border;
        if (border == at_r1.draw_chars_left) total = plan_events(at_r1, border);
        if (run + 1 + total <= 255) {
            beam_run.events |= BEAM_DISPLAY_OFF_DRAWN;
            beam_run.display_off_at = at_r1.char_count;
            beam_run.border_drawing = border;
            run += 1 + total;
        } else {
            beam_run.events = 0;
        }
    }
    beam_run.chars = run;
    beam_run.kind = display ? BeamRunKind::screen : BeamRunKind::border;
    if (display) {
        // draw_screen_run may reach anywhere in the base RAM; a block run reads its own bytes.
        beam_run.read_begin = beam_run.byte_colours ? beam_run.screen_address : 0;
        beam_run.read_bytes = beam_run.byte_colours ? 2u * uint32_t(drawn) : BANK_BYTES;
    }
}

}  // namespace

// Most character times change nothing but the counters, or draw one character: outside HSYNC and
// the end of a line, a run of characters without a horizontal match is passed in one go (idle) or
// in a tight drawing loop. Every other character takes the full step.
void video_step_full(int characters) {
    Beam beam;
    beam.load();
    if (characters < 1) characters = 1;
    while (characters > 0) {
        if (!(beam.flags & (CRTC_H_TOTAL | CRTC_HSYNC))) {
            int run = quiet_chars[beam.char_count];
            if (run > characters) run = characters;
            if (beam.draw_chars_left == 0) {
                // Idle up to the character that arms a line's drawing, if it falls in the run.
                const int64_t to_arm = int64_t(video_timing.first_char) - beam.chars_since_line_start;
                if (to_arm >= 1 && to_arm <= run) run = int(to_arm) - 1;
                beam.char_count = uint8_t(beam.char_count + run);
                beam.chars_since_line_start = count_on(beam.chars_since_line_start, run);
            } else {
                if (run > beam.draw_chars_left) run = beam.draw_chars_left;
                draw_run(beam, run);
                beam.chars_since_line_start = count_on(beam.chars_since_line_start, run);
            }
            characters -= run;
            if (characters == 0) break;
        }
        step_chars_after = characters - 1;
        full_character(beam);
        --characters;
    }
    beam.store();
    plan_beam_run(beam);
}

void beam_run_past_drawing(uint8_t count, int characters) {
    const int draw = beam_run.drawing;
    uint32_t* out = render_target.line_pointer + render_target.x_words;
    if (beam_run.kind == BeamRunKind::screen) {
        if (beam_run.byte_colours)
            draw_byte_colours(out, ram + beam_run.screen_address, beam_run.byte_colours, draw);
        else
            draw_screen_run(out, crtc.row_address + 2u * (count + 1u), draw);
    } else if (machine_config.cpc_display_border) {
        draw_colour_chars(out, gate_array.ink_colours[BORDER_PEN], draw);
    }
    render_target.x_words += 4 * draw;
    video_timing.draw_chars_left -= draw;
    if (beam_run.events & BEAM_DISPLAY_OFF_DRAWN) {
        // R1's character: the display enable ends, the character shows border. Then the border
        // characters after it as a border run.
        crtc.crtc_flags &= ~CRTC_H_DISPLAY;
        crtc.row_chars = beam_run.display_off_at;
        --video_timing.draw_chars_left;
        if (machine_config.cpc_display_border) {
            const uint32_t colour = gate_array.ink_colours[BORDER_PEN];
            out += 4 * draw;
            out[0] = out[1] = out[2] = out[3] = colour;
        }
        render_target.x_words += 4;
        beam_run.events &= uint8_t(~BEAM_DISPLAY_OFF_DRAWN);
        beam_run.kind = BeamRunKind::border;
        beam_run.drawing = beam_run.border_drawing;
        const int rest = characters - draw - 1;
        if (rest <= 0) return;
        border_run(uint8_t(count + draw + 1), rest);
        return;
    }
    if (beam_run.events) {
        beam_run.kind = BeamRunKind::idle_events;
        if (characters >= uint8_t(beam_run.event_at - count)) beam_run_events(count, characters);
    } else {
        beam_run.kind = BeamRunKind::idle;
    }
}

void beam_run_events(uint8_t count, int characters) {
    // The inline step has counted all its characters since the line start: back to where the step
    // began, and on again part by part (a host line start inside HSYNC sets the count anew).
    uint32_t since = uint32_t(video_timing.chars_since_line_start) - uint32_t(characters);
    int done = 0;  // characters of the step gone through
    uint8_t events = beam_run.events;
    // The events in their order; each one the step does not reach leaves the rest for later.
    if (events & BEAM_DISPLAY_OFF) {
        if (uint8_t(beam_run.display_off_at - count) > characters) goto rest;
        crtc.crtc_flags &= ~CRTC_H_DISPLAY;
        crtc.row_chars = beam_run.display_off_at;
        events &= uint8_t(~BEAM_DISPLAY_OFF);
    }
    if (events & BEAM_HSYNC_START) {
        const int at = uint8_t(beam_run.hsync_start_at - count);
        if (at > characters) goto rest;
        since += uint32_t(at - done);
        done = at;
        crtc.crtc_flags |= CRTC_HSYNC;
        crtc.hsync_count = crtc.hsync_width_line;
        video_timing.line_start_countdown = video_timing.line_start_delay_latched;
        video_timing.hsync_phase = 0;
        beam_run.kind = BeamRunKind::hsync;
        events &= uint8_t(~BEAM_HSYNC_START);
    }
    if (events & BEAM_HSYNC_END) {
        const int at = uint8_t(beam_run.hsync_end_at - count);
        if (at > characters) goto rest;
        video_timing.chars_since_line_start = int32_t(since + uint32_t(at - done));
        hsync_run(at - done);
        since = uint32_t(video_timing.chars_since_line_start);
        done = at;
        step_chars_after = characters - at;
        hsync_end();
        beam_run.kind = BeamRunKind::idle_events;
        events &= uint8_t(~BEAM_HSYNC_END);
    }
    if (events & BEAM_LAST_CHAR) {
        // The run's last character, or the arming before the rest of it: the full step.
        const int at = uint8_t(beam_run.last_at - count);
        if (at > characters) goto rest;
        video_timing.chars_since_line_start = int32_t(since + uint32_t(at - 1 - done));
        if (beam_run.kind == BeamRunKind::hsync) hsync_run(at - 1 - done);
        crtc.char_count = uint8_t(count + at - 1);
        step_chars_after = characters - at;
        Beam beam;
        beam.load();
        full_character(beam);
        beam.store();
        beam_run.events = 0;
        if (events & BEAM_PAST_ARMING) {
            // The rest of the run: the line's first characters where the arming started its
            // drawing, as border, otherwise idle ones.
            const int rest = characters - at;
            crtc.char_count = uint8_t(count + characters);
            video_timing.chars_since_line_start = count_on(video_timing.chars_since_line_start, rest);
            if (video_timing.draw_chars_left == 0) {
                beam_run.kind = BeamRunKind::idle;
                return;
            }
            beam_run.kind = BeamRunKind::border;
            beam_run.drawing = beam_run.armed_drawing;
            if (rest > 0) border_run(uint8_t(count + at), rest);
            return;
        }
        beam_run.kind = BeamRunKind::idle;
        return;
    }
rest:
    video_timing.chars_since_line_start = int32_t(since + uint32_t(characters - done));
    if (beam_run.kind == BeamRunKind::hsync) hsync_run(characters - done);
    beam_run.events = events;
    if (events) {
        next_event();
    } else {
        if (beam_run.kind == BeamRunKind::idle_events) beam_run.kind = BeamRunKind::idle;
        beam_run.event_at = uint8_t(count + characters + beam_run.chars + 1);  // out of reach
    }
}

void hsync_run_line_start(int after) {
    start_host_line();
    video_timing.line_start_countdown = 0;
    video_timing.chars_since_line_start = after;
    video_timing.hsync_phase = 3 + after;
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
