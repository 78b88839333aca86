// 6845 CRTC and video timing, the beam runs: video_step_full, which takes the one-character step
// (machine/crtc_step.h) where no run is planned and plans the next run at its end, and the run's
// own steps past its drawing and through its events (see machine/crtc_beam_runs.h).
#include "machine/crtc_beam_runs.h"

#include "machine/chip_links.h"
#include "machine/crtc_step.h"
#include "machine/gate_array.h"
#include "machine/renderer.h"

BeamRun beam_run;

using namespace crtccore;

namespace {

// Whether the coming HSYNC end raises no interrupt request and marks no frame end, judged from
// the counters as they stand: a run passes at most one HSYNC end and no new scan line, so nothing
// in it changes them first. The processor can change them in the meantime only through a port
// (which clears the line counter: no request comes sooner) or by acknowledging a request, which
// clears bit 5 of the line counter - after the processor loop has brought the video timing up to
// the acknowledge, and a counter with bit 5 cleared reaches neither 52 nor the late count sooner.
bool hsync_end_is_quiet() {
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
    const int quiet = horizontal_matches.quiet_chars[uint8_t(count + offset)];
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
    bool line_start_after; // a host line start comes after the arming
    int16_t hsync_end;     // the HSYNC end's offset from the run's start (OUT_OF_REACH: none)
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
        if (match != OUT_OF_REACH && horizontal_matches.at[uint8_t(count + match)] == MATCH_H_DISPLAYED) {
            display_off = match;
            match = next_match(count, match);
        }
        if (match != OUT_OF_REACH && horizontal_matches.at[uint8_t(count + match)] == MATCH_HSYNC_POS &&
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
    run.line_start_after = line_start != 0 && !arm_after_line_start && line_start > arm;
    run.hsync_end = int16_t(hsync_end_at);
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
int chars_past_arming(const Beam& beam, const RunEvents& run, uint8_t events, bool* in_hsync) {
    const bool hsync_off = (events & BEAM_HSYNC_END) || !(beam.flags & CRTC_HSYNC || events & BEAM_HSYNC_START);
    // Armed inside HSYNC (a window that reaches into the left border): the characters after the
    // arming may run HSYNC on through its end, where that end raises nothing and no host line
    // starts after the arming.
    *in_hsync = !hsync_off;
    if (!hsync_off && (run.line_start_after || run.hsync_end >= OUT_OF_REACH || !hsync_end_is_quiet())) return 0;
    const int quiet = horizontal_matches.quiet_chars[run.last_at];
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
        const uint64_t key0 = (uint64_t(horizontal_matches.generation) << 32) |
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
        bool in_hsync = false;
        const int past = chars_past_arming(beam, *run, beam_run.events, &in_hsync);
        if (past > 0 && total + past <= 255) {
            beam_run.events |= BEAM_PAST_ARMING | (in_hsync ? BEAM_ARMED_IN_HSYNC : 0);
            beam_run.armed_drawing = uint8_t(past);
            total += past;
            // Inside HSYNC the match that ends the stretch comes in the run too, in a full step
            // (most often R0's, so that the line's end costs no step of its own).
            const int quiet = horizontal_matches.quiet_chars[run->last_at];
            if (in_hsync && past == quiet && quiet < 255 && total + 1 <= 255) {
                beam_run.final_step = true;
                beam_run.final_at = uint8_t(run->last_at + past + 1);
                total += 1;
            }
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
    int run = horizontal_matches.quiet_chars[beam.char_count];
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
            const int in_block = int(chars_left_in_block(ma));
            if (run > in_block) run = in_block;
            beam_run.screen_address = screen_ram_address(ma, crtc.raster8);
            beam_run.byte_colours = byte_colour_cache.words[mode];
        }
    }
    const int drawn = run;
    beam_run.drawing = run;
    if (run == beam.draw_chars_left) {
        // The line's drawing ends inside the quiet stretch: the run goes on idle after it.
        int total = plan_events(beam, run);
        if (total > run) run = total;
    } else if (run == horizontal_matches.quiet_chars[beam.char_count] && run < 254 &&
               horizontal_matches.at[uint8_t(beam.char_count + run + 1)] == MATCH_H_DISPLAYED &&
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
        int border = horizontal_matches.quiet_chars[at_r1.char_count];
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
            int run = horizontal_matches.quiet_chars[beam.char_count];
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
        frame_end.step_chars_after = characters - 1;
        full_character(beam);
        --characters;
    }
    beam.store();
    plan_beam_run(beam);
}

namespace {

// A screen or border run's step past the end of its drawing (`count` and `characters` as the
// step it is part of): the idle characters after it, and the events they pass.
inline void past_drawing_idle(uint8_t count, int characters) {
    if (beam_run.events) {
        beam_run.kind = BeamRunKind::idle_events;
        if (characters >= uint8_t(beam_run.event_at - count)) beam_run_events(count, characters);
    } else {
        beam_run.kind = BeamRunKind::idle;
    }
}

}  // namespace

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
        // characters after it, filled with it in one go as far as the step reaches, and the idle
        // characters after the line's drawing.
        crtc.crtc_flags &= ~CRTC_H_DISPLAY;
        crtc.row_chars = beam_run.display_off_at;
        beam_run.events &= uint8_t(~BEAM_DISPLAY_OFF_DRAWN);
        beam_run.kind = BeamRunKind::border;
        const int rest = characters - draw - 1;
        const int border_drawing = beam_run.border_drawing;
        const int border = rest < 0 ? 0 : rest < border_drawing ? rest : border_drawing;
        if (machine_config.cpc_display_border)
            draw_colour_chars(out + 4 * draw, gate_array.ink_colours[BORDER_PEN], 1 + border);
        render_target.x_words += 4 * (1 + border);
        video_timing.draw_chars_left -= 1 + border;
        beam_run.drawing = border_drawing - border;
        if (rest <= border_drawing) return;
        past_drawing_idle(uint8_t(count + draw + 1), rest);
        return;
    }
    past_drawing_idle(count, characters);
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
        frame_end.step_chars_after = characters - at;
        hsync_end();
        beam_run.kind = BeamRunKind::idle_events;
        events &= uint8_t(~BEAM_HSYNC_END);
    }
    if (events & BEAM_LAST_CHAR) {
        // The run's last character, or the arming before the rest of it: the full step.
        const int at = uint8_t(beam_run.last_at - count);
        if (at > characters) goto rest;
        if ((events & BEAM_ARMED_IN_HSYNC) && beam_run.kind == BeamRunKind::hsync && crtc.hsync_count > at - done) {
            // The arming inside HSYNC (the window's left border), a character that matches
            // nothing and ends no HSYNC: HSYNC counts on through it, then the line's drawing is
            // armed, as the full step would.
            video_timing.chars_since_line_start = int32_t(since + uint32_t(at - done));
            hsync_run(at - done);
            crtc.char_count = uint8_t(count + at);
            arm_line_drawing();
        } else {
            video_timing.chars_since_line_start = int32_t(since + uint32_t(at - 1 - done));
            if (beam_run.kind == BeamRunKind::hsync) hsync_run(at - 1 - done);
            crtc.char_count = uint8_t(count + at - 1);
            frame_end.step_chars_after = characters - at;
            Beam beam;
            beam.load();
            full_character(beam);
            beam.store();
        }
        beam_run.events = 0;
        if (events & BEAM_PAST_ARMING) {
            // The rest of the run: the line's first characters where the arming started its
            // drawing, as border, otherwise idle ones.
            const int rest = characters - at;
            crtc.char_count = uint8_t(count + characters);
            video_timing.chars_since_line_start = count_on(video_timing.chars_since_line_start, rest);
            if ((events & BEAM_ARMED_IN_HSYNC) && (crtc.crtc_flags & CRTC_HSYNC)) {
                beam_run.drawing = beam_run.armed_drawing;
                beam_run.kind = BeamRunKind::hsync_border;
                if (rest > 0) hsync_border_run(uint8_t(count + at), rest);
                return;
            }
            if (video_timing.draw_chars_left == 0) {
                beam_run.kind = BeamRunKind::idle;
                return;
            }
            beam_run.drawing = beam_run.armed_drawing;
            beam_run.kind = BeamRunKind::border;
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

void hsync_border_run(uint8_t count, int characters) {
    // The characters before the run's final one, if the step reaches that.
    int before_final = characters;
    if (beam_run.final_step && characters >= uint8_t(beam_run.final_at - count))
        before_final = uint8_t(beam_run.final_at - count) - 1;
    if (before_final > 0) {
        // Border characters where the arming started the line's drawing (the run holds no more
        // than it draws), none where it started none.
        if (video_timing.draw_chars_left != 0) {
            uint32_t* out = run_draws(before_final);
            if (machine_config.cpc_display_border)
                draw_colour_chars(out, gate_array.ink_colours[BORDER_PEN], before_final);
        }
        if (crtc.crtc_flags & CRTC_HSYNC) {
            const int at = uint8_t(beam_run.hsync_end_at - count);
            if (before_final < at) {
                hsync_run(before_final);
            } else {
                hsync_run(at);
                frame_end.step_chars_after = characters - at;
                hsync_end();
            }
        }
    }
    if (before_final == characters) return;
    // The final character, the horizontal match after the border: the full step, from the count
    // before it.
    crtc.char_count = uint8_t(count + before_final);
    video_timing.chars_since_line_start = int32_t(uint32_t(video_timing.chars_since_line_start) - uint32_t(characters - before_final));
    const uint8_t final_count = uint8_t(count + before_final + 1);
    if (!(crtc.crtc_flags & CRTC_HSYNC) && horizontal_matches.at[final_count] == MATCH_H_TOTAL &&
        (crtc.crtc_flags & DISPLAY_ENABLED) != DISPLAY_ENABLED) {
        // R0 alone matches, after HSYNC and with the display off (the commonest case: the line's
        // end): the line's total is marked and the character is border, as the full step has it.
        crtc.char_count = final_count;
        video_timing.chars_since_line_start = count_on(video_timing.chars_since_line_start, 1);
        crtc.crtc_flags |= CRTC_H_TOTAL;
        if (video_timing.draw_chars_left != 0) {
            --video_timing.draw_chars_left;
            draw_border_char();
        } else {
            arm_line_drawing();
        }
    } else {
        frame_end.step_chars_after = characters - before_final - 1;
        Beam beam;
        beam.load();
        full_character(beam);
        beam.store();
    }
    beam_run.final_step = false;
    beam_run.kind = BeamRunKind::idle;
}

void hsync_run_line_start(int after) {
    start_host_line();
    video_timing.line_start_countdown = 0;
    video_timing.chars_since_line_start = after;
    video_timing.hsync_phase = 3 + after;
}
