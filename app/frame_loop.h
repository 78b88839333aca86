// The frame loop: what happens on the host side at the end of every emulated frame (controls,
// cheats, presentation, frame-rate text, pacing, frame skipping, screenshots). The hotkeys'
// commands are in host/commands.h.
#pragma once

#include <cstdint>

#include "host/pacer.h"

struct FrameLoopState {
    int frame_skip_counter;        // emulated frames still to skip before the next displayed one
    int half_frame_phase;          // render mode 0: 0 = top half prepared next, 1 = bottom half
    uint32_t display_deadline_ms;  // host tick before which the next displayed frame is held back
    int fps_frame_count;           // frames counted in the running one-second window
    uint32_t fps_window_end_ms;    // host tick at which that window ends
    int fps_shown;                 // frames counted in the last completed window
    int screenshot_countdown;      // displayed frames left before a screenshot, 0 = none pending
    uint32_t frames_displayed;     // frames presented since start-up (runner figures, tests)
    // The result of a slot hotkey, shown over the picture like the frame-rate text for a second.
    const char* message;           // "File saved !", "Can't save file !", ...; null when none
    const char* message_reason;    // what failed, in words, on the line beneath; null when none
    uint16_t message_colour;       // yellow for success, red for a failure
    uint32_t message_end_ms;       // host tick at which the text goes
    int message_blank_frames;      // displayed frames that still blank where a message was
};

extern FrameLoopState frame_loop;

// Called at every frame end before anything else (headless runs: scheduled actions, counting the
// frames run). Null in the real program.
using FrameHook = void (*)();
extern FrameHook headless_frame_hook;

// Shows `text` (yellow, or red for a failure) with `reason` (or null) on the line beneath over the
// picture, where the frame-rate text goes, for a second: a hotkey's result.
void show_frame_message(const char* text, const char* reason, bool failure);

// The initial frame-loop state (start-up; tests).
void frame_loop_reset();

// The host's work at the end of every emulated frame, between two instructions.
void frame_end_hook();

// One emulated frame, the program's loop at the top of the stack: the machine runs to its next
// frame end (cpu_run returns there), then the frame-end work runs with no machine code below it.
void run_frame();

// Milliseconds between displayed frames for a limiter of `fps` frames per second (0 or less = no pacing):
// 1000 / fps in whole milliseconds, doubled in render mode 0, where only every second frame is shown.
uint32_t pacing_step_ms(int fps, int render_mode);

// The frame-rate text, "%03d %3d" of the host clock in MHz and the frames of the last second.
void format_fps_text(char* text, int size, int cpu_mhz, int frames);
