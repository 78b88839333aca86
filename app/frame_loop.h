// The frame loop: what happens on the host side at the end of every emulated frame (controls,
// cheats, presentation, frame-rate text, hotkey messages, pacing, frame skipping, screenshots).
// The hotkeys' commands are in session/commands.h; the tick source the loop reads is the button
// readings' (pacer.tick_source, session/controls.h).
#pragma once

#include <cstdint>

#include "host/pacer.h"
#include "session/controls.h"

// Called at every frame end before anything else (headless runs: scheduled actions, counting the
// frames run). Null in the real program.
using FrameHook = void (*)();

struct FrameLoopState {
    int frame_skip_counter;        // emulated frames still to skip before the next displayed one
    int half_frame_phase;          // render mode 0: 0 = top half prepared next, 1 = bottom half
    uint32_t display_deadline_ms;  // host tick before which the next displayed frame is held back
    int fps_frame_count;           // frames counted in the running one-second window
    uint32_t fps_window_end_ms;    // host tick at which that window ends
    int fps_shown;                 // frames counted in the last completed window
    uint32_t frames_displayed;     // frames presented since start-up (runner figures, tests)
    int message_blank_frames;      // displayed frames that still blank where a hotkey message was
    FrameHook frame_hook;          // the headless runner's per-frame work; null in the real program
    bool tape_turbo;               // a moving tape runs the machine unpaced and silent (tape_turbo)
    int loading_blank_frames;      // displayed frames that still blank where the loading line was
    uint32_t paced_frames;         // frames held to the limiter's or the sound's pace (tests)
    bool rewinding;                // this frame was run from a state of the rewind history
    bool fast_forward;             // unpaced, silent, most frames not shown
    bool fast_forward_latched;     // toggle mode: a press switched fast-forward on
    bool fast_forward_was_held;    // the fast-forward buttons were held at the frame before
    uint32_t fast_forward_shown_ms;  // host tick at which fast-forward last showed a frame
    int marker_blank_frames;       // displayed frames that still blank where the marker was
    uint32_t rewound_frames;       // frames shown from the rewind history since start-up (tests)
};

extern FrameLoopState frame_loop;

// The initial frame-loop state, without a frame hook (start-up; tests).
void frame_loop_reset();

// The host's work at the end of every emulated frame, between two instructions: the frame is
// presented and paced (frame_present), then the frame hook runs and the buttons are read last,
// just before the next frame is emulated. Returns what the buttons ask of the loop (the main menu
// opens with this frame already on the screen).
FrameOutcome frame_end_hook();

// A frame's presentation: cheats, the frame-rate window, frame skipping, the picture with the
// virtual keyboard and the hotkey message, pacing, a pending screenshot.
void frame_present();

// One emulated frame, the program's loop at the top of the stack: the machine runs to its next
// frame end (cpu_run returns there), then the frame-end work runs with no machine code below it.
// What the frame's buttons asked of the loop.
FrameOutcome run_frame();

// Milliseconds between displayed frames for a limiter of `fps` frames per second (0 or less = no pacing):
// 1000 / fps in whole milliseconds, doubled in render mode 0, where only every second frame is shown.
uint32_t pacing_step_ms(int fps, int render_mode);

// The frame-rate text, "%03d %3d" of the host clock in MHz and the frames of the last second.
void format_fps_text(char* text, int size, int cpu_mhz, int frames);
