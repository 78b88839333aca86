// 6845 CRTC and video timing: the one-character step, every part of a character time in its
// order - the reference the beam runs are held to - and what it shares with them. For
// machine/crtc.cpp and machine/crtc_beam_runs.cpp only.
#pragma once

#include <climits>
#include <cstdint>

#include "machine/crtc.h"
#include "machine/renderer.h"

namespace crtccore {

constexpr int32_t HOST_LINES_MAX = 312;   // a host line is counted past this but no longer advances
constexpr int32_t INTERRUPT_PERIOD = 52;  // scan lines per Gate Array interrupt (300 Hz)
constexpr int32_t INTERRUPT_LATE = 32;    // a resynchronisation this far into the period fires first
constexpr uint32_t DISPLAY_ENABLED = CRTC_H_DISPLAY | CRTC_V_DISPLAY;
constexpr uint8_t SKEW_DISPLAY_OFF = 255;  // CrtcState::skew of R8 bits 5-4 = 3

// The horizontal comparisons by character count: which of R2 (HSYNC position), R1 (displayed)
// and R0 (total) a count matches, so that a character with none costs one look-up. Derived from
// R0-R2 whenever one of them is written.
constexpr uint8_t MATCH_HSYNC_POS = 0x01, MATCH_H_DISPLAYED = 0x02, MATCH_H_TOTAL = 0x04;
// Only while interlace is on: the middle of the line, where the odd field's VSYNC edges come.
constexpr uint8_t MATCH_HALF_LINE = 0x08;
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

// The CRTC's new scan line: raster, row and frame counters, vertical sync and display enable
// (machine/crtc.cpp).
void new_scan_line();
// The end of HSYNC: the Gate Array switches the screen mode, counts the line towards its
// interrupt and, some lines into VSYNC, the frame is complete (machine/crtc.cpp).
void hsync_end();
// The odd field's VSYNC edge at mid-line: VSYNC starts, or ends when it runs (machine/crtc.cpp).
void vsync_half_line_edge();

// ---- The one-character step ----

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

// The screen address of a character: its doubled MA is the row address + 2 per character.
inline uint16_t screen_address(uint8_t char_count) {
    return uint16_t(screen_ram_address(crtc.row_address + 2u * char_count, crtc.raster8));
}

// A character while the line is drawn: screen where the display is enabled, else border.
inline void draw_character(const Beam& beam) {
    if ((beam.flags & DISPLAY_ENABLED) == DISPLAY_ENABLED && crtc.skew == 0) {
        draw_screen_char(screen_address(beam.char_count));
    } else {
        // Display enable skew: the first characters after the display turns on show border
        // (skew 3, held as 255, keeps the display off until R8 changes).
        if ((beam.flags & DISPLAY_ENABLED) == DISPLAY_ENABLED && crtc.skew != SKEW_DISPLAY_OFF) --crtc.skew;
        draw_border_char();
    }
}

// The character where chars_since_line_start reaches first_char while nothing is drawn: the
// line's drawing starts with the next character, or the frame's drawing from the next line on.
inline void arm_drawing(int32_t& draw_chars_left) {
    if (video_timing.draw_lines_left != 0) {
        draw_chars_left = video_timing.chars_per_line;
        --video_timing.draw_lines_left;
    } else if (render_target.line_counter == video_timing.first_line) {
        video_timing.draw_lines_left = video_timing.line_count;
    }
}

// The same where the beam's fields are stored (video_timing.draw_chars_left is 0).
inline void arm_line_drawing() {
    if (video_timing.chars_since_line_start == video_timing.first_char) arm_drawing(video_timing.draw_chars_left);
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

    if (uint8_t match = horizontal_matches.at[beam.char_count]) {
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
        if ((match & MATCH_HALF_LINE) && (beam.flags & CRTC_VSYNC_HALF)) {
            beam.store();
            vsync_half_line_edge();
            beam.load();
        }
    }

    if (beam.draw_chars_left != 0) {
        --beam.draw_chars_left;
        draw_character(beam);
    } else if (beam.chars_since_line_start == video_timing.first_char) {
        arm_drawing(beam.draw_chars_left);
    }
}

}  // namespace crtccore
