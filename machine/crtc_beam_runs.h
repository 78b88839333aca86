// 6845 CRTC and video timing, the beam runs: the fast path of video_step. Where the characters
// ahead hold nothing but the counters moving on and a few events known in advance, the full step
// plans a run (BeamRun, planned by plan_beam_run at the end of every video_step_full) and the
// inline video_step passes it in one go: idle, drawing screen or border characters, inside
// HSYNC, or inside HSYNC after the arming of a line's drawing (the window's left border). The reference is the one-character step (full_character, machine/crtc_step.h), which
// video_step_full takes wherever no run is planned; video_step_full itself passes the quiet
// characters between two horizontal matches in one go as well.
//
// What a run assumes, and what must not change while it holds: the CRTC registers (a register
// write ends the run) and the CRTC type (taken at a reset), the inks (refresh_pen_pairs ends it),
// the render target (attach and rewind end it), the counters it does not move itself (a reset
// ends it), and the base-RAM bytes a screen run reads ([read_begin, read_begin + read_bytes)),
// which the processor loop watches while it hands a run its characters late
// (machine/chip_clock.h). Between them a run holds no character at which the Gate Array raises an
// interrupt request, the frame end is marked or a new scan line starts; anything else the
// processor could see is reached through a port, and a port access brings the video timing up to
// its moment first.
//
// The guard: tests/machine/crtc_test.cpp runs the same programmed frames, on every CRTC type,
// through video_step_full(1), character by character, and through instruction-sized, deferred and
// split steps, and compares the counters, the target's position and the picture after each step
// (VideoTiming.InstructionSizedStepsMatchSingleCharacterSteps,
// VideoTiming.DeferredAndSplitStepsMatchSingleCharacterSteps).
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/crtc.h"
#include "machine/gate_array.h"
#include "machine/machine_config.h"
#include "machine/memory.h"

// The character times ahead in which nothing happens but the counters moving on, what `kind`
// says and the run's events: outside a new line and where the characters drawn fit. Worked out at
// the end of every full step; a CRTC register write, an ink change, a reset or a new render target
// ends it. A run that would end with the arming of a line's drawing may go on past it up to the
// next horizontal match (most often R0's, so that a scan line ends one run only): drawing the
// line's first characters while they are border, or idle where the arming starts no line.
//
// What the processor loop may rely on: a run's `chars` characters, taken in any split (all at
// once included), hold no character at which the Gate Array raises an interrupt request, the
// frame end is marked or z80.stop_requested is set. The events a run passes (the end of the
// displayed characters, the HSYNC start and end, the host line start, the arming of a line's
// drawing, the horizontal total) change only what the beam itself shows and what the processor
// reads through a port - and a port access brings the video timing up to its moment first.
enum class BeamRunKind : uint8_t {
    idle,    // counting only
    screen,  // drawing screen characters
    border,  // drawing border characters
    hsync,   // inside HSYNC: its counters move on (events from event_at on)
    idle_events,  // counting only, up to the events from event_at on (beam_run_events)
    hsync_border, // after the arming of a line's drawing inside HSYNC, through the HSYNC end
                  // (hsync_end_at): drawing border characters, or none where the arming
                  // started no drawing
};
// BeamRun::events: what a run passes, in this order.
constexpr uint8_t BEAM_DISPLAY_OFF = 0x01;   // R1 matches: the display enable ends
constexpr uint8_t BEAM_HSYNC_START = 0x02;   // R2 matches: HSYNC starts
constexpr uint8_t BEAM_HSYNC_END = 0x04;     // HSYNC ends, raising no interrupt and no frame end
constexpr uint8_t BEAM_LAST_CHAR = 0x08;     // the run's last character takes the full step
constexpr uint8_t BEAM_DISPLAY_OFF_DRAWN = 0x10;  // R1 matches inside a screen run's drawing
constexpr uint8_t BEAM_PAST_ARMING = 0x20;  // the run goes on past the arming of a line's drawing
                                            // (its last character): armed_drawing characters,
                                            // border ones where it starts a line, else idle
constexpr uint8_t BEAM_ARMED_IN_HSYNC = 0x40;  // ... and the arming comes inside HSYNC: the border
                                               // characters after it run HSYNC on to its end
struct BeamRun {
    int32_t chars;
    BeamRunKind kind;
    // Screen and border runs: the characters they draw before what comes after (the end of the
    // line's drawing, or R1 inside the drawing, from which border_drawing more are border).
    int32_t drawing;
    int32_t border_drawing;
    // Screen runs inside one 2 KB block of screen memory: the base-RAM address of the next
    // character's bytes and the byte colours of the screen mode (none: drawn by draw_screen_run).
    uint32_t screen_address;
    const uint32_t (*byte_colours)[2];
    // Idle and HSYNC runs, and screen and border runs that go on idle after the line's drawing,
    // pass these events (BEAM_...) at these character counts.
    uint8_t events;
    uint8_t display_off_at;
    uint8_t hsync_start_at;
    uint8_t hsync_end_at;
    uint8_t last_at;
    uint8_t event_at;  // the next event still to pass (HSYNC runs without events: out of reach)
    uint8_t armed_drawing;  // the characters after the arming (BEAM_PAST_ARMING)
    // Armed inside HSYNC: the horizontal match after armed_drawing characters, taken as the run's
    // last character in a full step (final_step), at this count.
    bool final_step;
    uint8_t final_at;
    // The base-RAM bytes the run may still read ([read_begin, read_begin + read_bytes), none for
    // runs that draw no screen): the processor loop may hand a run its characters late, as long
    // as nothing writes these bytes in the meantime.
    uint32_t read_begin;
    uint32_t read_bytes;
};
extern BeamRun beam_run;

// Draws `count` screen characters from memory address `ma` (the CRTC's row address + 2 per
// character) at `out`, in the Gate Array's screen mode.
// Out of line: the inlined step stays small for the many instructions that draw nothing.
void draw_screen_run(uint32_t* out, uint32_t ma, int count);
// Draws `count` characters from consecutive screen bytes through a mode's byte colours.
void draw_byte_colours(uint32_t* out, const uint8_t* bytes, const uint32_t (*byte_colours)[2], int count);
// Two host words from `from` to `to`, both 4-byte aligned: one 8-byte move on a 64-bit host; two
// word loads and stores on a 32-bit one, where an 8-byte copy that may not be 8-byte aligned
// becomes pairs of unaligned loads and stores (the picture may start on any word).
inline void copy_two_words(uint32_t* to, const uint32_t* from) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    std::memcpy(to, from, 2 * sizeof(uint32_t));
#else
    to[0] = from[0];
    to[1] = from[1];
#endif
}

// Draws `count` characters of one colour word (a border colour): a pixel pair per word, a
// character's four words one 16-byte store on a 64-bit host (one word a store on a 32-bit one:
// see copy_two_words).
inline void draw_colour_chars(uint32_t* out, uint32_t colour, int count) {
#if UINTPTR_MAX > 0xFFFFFFFFu
    const uint32_t four_words[4] = {colour, colour, colour, colour};
#pragma GCC unroll 4
    for (int i = 0; i < count; ++i) std::memcpy(out + 4 * i, four_words, sizeof four_words);
#else
    const uint32_t two_words[2] = {colour, colour};
#pragma GCC unroll 4
    for (int i = 0; i < 2 * count; ++i) copy_two_words(out + 2 * i, two_words);
#endif
}

// A screen or border run's step past its drawing: the rest of it, then R1 and the border
// characters after it, or the idle characters after the line's drawing (out of line: once or
// twice a line). `count` is the character count before the step.
void beam_run_past_drawing(uint8_t count, int characters);
// An idle or HSYNC run's step that reaches its next event (beam_run.event_at): the events the step
// passes in their order, and the characters between them as their kind moves them on.
void beam_run_events(uint8_t count, int characters);
// The host line start inside an HSYNC run, `after` characters before the run's end.
void hsync_run_line_start(int after);
// A step inside HSYNC after the arming of a line's drawing (border characters where it started
// the drawing), through the HSYNC end when the step reaches it (out of line: once a line).
void hsync_border_run(uint8_t count, int characters);

inline void hsync_run(int characters) {
    crtc.hsync_count = uint8_t(crtc.hsync_count - characters);
    int32_t phase = video_timing.hsync_phase;
    if (phase > 2) {
        video_timing.hsync_phase = phase + characters;
    } else if (characters <= 2 - phase) {
        video_timing.hsync_phase = phase + characters;
    } else {
        const int32_t held = characters - (2 - phase);  // characters at phase 2, counting down
        const int32_t countdown = video_timing.line_start_countdown;
        if (countdown >= 1 && held >= countdown) {
            hsync_run_line_start(held - countdown);
        } else {
            video_timing.line_start_countdown = countdown - held;
            video_timing.hsync_phase = 2;
        }
    }
}

// `characters` of a screen or border run's drawing counted off: where on the host line they go.
inline uint32_t* run_draws(int characters) {
    beam_run.drawing -= characters;
    video_timing.draw_chars_left -= characters;
    uint32_t* out = render_target.line_pointer + render_target.x_words;
    render_target.x_words += 4 * characters;
    return out;
}

// A screen run's step from character count `count`: the screen characters, or the end of the
// line's drawing.
inline void screen_run(uint8_t count, int characters) {
    if (characters > beam_run.drawing) {
        beam_run_past_drawing(count, characters);
        return;
    }
    uint32_t* out = run_draws(characters);
    if (beam_run.byte_colours) {
        draw_byte_colours(out, ram + beam_run.screen_address, beam_run.byte_colours, characters);
        beam_run.screen_address += 2u * uint32_t(characters);
    } else {
        draw_screen_run(out, crtc.row_address + 2u * (count + 1u), characters);
    }
}

// A border run's step from character count `count`: the border characters, or the end of the
// line's drawing.
inline void border_run(uint8_t count, int characters) {
    if (characters > beam_run.drawing) {
        beam_run_past_drawing(count, characters);
        return;
    }
    uint32_t* out = run_draws(characters);
    if (machine_config.cpc_display_border)
        draw_colour_chars(out, gate_array.ink_colours[BORDER_PEN], characters);
}

inline void video_step(int characters) {
    // 1 <= characters <= beam_run.chars (never negative) in one comparison.
    if (uint32_t(characters - 1) < uint32_t(beam_run.chars)) {
        beam_run.chars -= characters;
        uint8_t count = crtc.char_count;
        crtc.char_count = uint8_t(count + characters);
        video_timing.chars_since_line_start =
            int32_t(uint32_t(video_timing.chars_since_line_start) + uint32_t(characters));
        // Screen runs are the commonest kind in a frame: tested first, before the switch.
        const BeamRunKind kind = beam_run.kind;
        if (kind == BeamRunKind::screen) {
            screen_run(count, characters);
            return;
        }
        switch (kind) {
        case BeamRunKind::idle: break;
        case BeamRunKind::screen: screen_run(count, characters); break;
        case BeamRunKind::border: border_run(count, characters); break;
        case BeamRunKind::hsync:
            if (characters >= uint8_t(beam_run.event_at - count))
                beam_run_events(count, characters);
            else
                hsync_run(characters);
            break;
        case BeamRunKind::idle_events:
            if (characters >= uint8_t(beam_run.event_at - count)) beam_run_events(count, characters);
            break;
        case BeamRunKind::hsync_border: hsync_border_run(count, characters); break;
        }
        return;
    }
    video_step_full(characters);
}
