// 6845 CRTC and video timing: what the one-character reference step (machine/crtc.cpp) shares
// with the beam runs (machine/crtc_beam_runs.cpp), which pass many characters at once. For those
// two files only.
#pragma once

#include <climits>
#include <cstdint>

#include "machine/crtc.h"

namespace crtccore {

constexpr int32_t HOST_LINES_MAX = 312;   // a host line is counted past this but no longer advances
constexpr int32_t INTERRUPT_PERIOD = 52;  // scan lines per Gate Array interrupt (300 Hz)
constexpr int32_t INTERRUPT_LATE = 32;    // a resynchronisation this far into the period fires first
constexpr uint32_t DISPLAY_ENABLED = CRTC_H_DISPLAY | CRTC_V_DISPLAY;

// The horizontal comparisons by character count: which of R2 (HSYNC position), R1 (displayed)
// and R0 (total) a count matches, so that a character with none costs one look-up. Derived from
// R0-R2 whenever one of them is written.
constexpr uint8_t MATCH_HSYNC_POS = 0x01, MATCH_H_DISPLAYED = 0x02, MATCH_H_TOTAL = 0x04;
struct HorizontalMatches {
    uint8_t at[256];           // MATCH_ bits of each character count
    uint8_t quiet_chars[256];  // per count: how many of the following counts match nothing, so
                               // that the beam can pass them in one go
    uint32_t generation;       // moves on with every new table (the plans kept for it are void)
};
extern HorizontalMatches horizontal_matches;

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

// chars_since_line_start counts on while no host line starts (HSYNC too short): let it wrap
// rather than overflow.
inline int32_t count_on(int32_t value, int32_t by) { return int32_t(uint32_t(value) + uint32_t(by)); }

// The monitor's line starts: the beam moves down a row (while a frame is being drawn).
inline void start_host_line() {
    if (render_target.line_counter < HOST_LINES_MAX && video_timing.draw_lines_left != 0)
        render_target.line_pointer += render_target.line_stride_words;
    if (render_target.line_counter < INT32_MAX) ++render_target.line_counter;
    render_target.x_words = 0;
}

// One character time, every step in its order (machine/crtc.cpp).
void full_character(Beam& beam);
// The end of HSYNC: the Gate Array switches the screen mode, counts the line towards its
// interrupt and, some lines into VSYNC, the frame is complete (machine/crtc.cpp).
void hsync_end();
// The run the inline video_step may take next, from where the beam stands (see BeamRun;
// machine/crtc_beam_runs.cpp).
void plan_beam_run(const Beam& beam);

}  // namespace crtccore
