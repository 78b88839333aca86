#include "app/frame_loop.h"

#include "host/audio.h"
#include "session/controls.h"
#include "machine/cpc_keys.h"
#include "host/display.h"
#include "host/host_clock.h"
#include "host/pacer.h"
#include "host/png_image.h"
#include "session/settings.h"
#include "machine/crtc.h"
#include "base/result_codes.h"
#include "machine/memory.h"
#include "host/render_modes.h"
#include "machine/z80.h"
#include "media/disk_image.h"
#include "session/save_slots.h"
#include "session/cheat_list.h"
#include "session/commands.h"
#include "session/tape_session.h"
#include "session/rewind.h"
#include "machine/machine_config.h"
#include "machine/tape.h"
#include "menu/gui.h"
#include "menu/virtual_keyboard.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>

FrameLoopState frame_loop;

namespace {

constexpr int FPS_WINDOW_MS = 1000;

// During emulation the keyboard sits 48 pixels up and left of its base place, clear of the
// display's edges, over the CPC picture.
constexpr int KEYBOARD_OVERLAY_SHIFT = -48;

void draw_keyboard_overlay() {
    if (!virtual_keyboard_active()) return;
    virtual_keyboard_place(KEYBOARD_OVERLAY_SHIFT, KEYBOARD_OVERLAY_SHIFT);
    virtual_keyboard_draw();
}

// The hotkey's message, below the frame-rate text when that is shown. The border around the
// picture is not drawn again every frame: once the second is over, the two lines are blanked on
// both display pages.
void draw_slot_message() {
    constexpr int LINE_CHARS = 40;
    static const char blank[LINE_CHARS + 1] = "                                        ";
    int y = settings.cpc_view_fps ? GUI_LINE_HEIGHT : 0;
    uint16_t black = gui_rgb(0, 0, 0);
    FrameRequests& requests = frame_requests;
    if (requests.message && pacer.tick_source() >= requests.message_end_ms) {
        requests.message = nullptr;
        frame_loop.message_blank_frames = 2;
    }
    if (!requests.message) {
        if (frame_loop.message_blank_frames == 0) return;
        frame_loop.message_blank_frames--;
        gui_print_opaque(0, y, blank, black, black);
        gui_print_opaque(0, y + GUI_LINE_HEIGHT, blank, black, black);
        return;
    }
    uint16_t colour = requests.message_failure ? gui_rgb(255, 0, 0) : gui_rgb(255, 255, 0);
    gui_print_opaque(0, y, requests.message, colour, black);
    if (requests.message_reason) gui_print_opaque(0, y + GUI_LINE_HEIGHT, requests.message_reason, colour, black);
}

uint32_t read_tick() { return pacer.tick_source(); }

// Holds a displayed frame back until its deadline, then sets the next one. A deadline already
// passed (a long menu, a slow frame) restarts from now: lost time is never caught up in a burst.
void pace_displayed_frame() {
    int fps = settings.cpc_speed_limiter;
    if (fps <= 0) return;
    uint32_t tick = pacer_wait_for_tick(read_tick, frame_loop.display_deadline_ms);
    uint32_t step = pacing_step_ms(fps, settings.cpc_render_mode);
    frame_loop.display_deadline_ms += step;
    if (frame_loop.display_deadline_ms < tick) frame_loop.display_deadline_ms = tick + step;
}

// One clock paces the emulation. While sound plays, the device's consumption is that clock:
// every frame, displayed or not, waits until the sample ring has room for it, so the CPC makes
// sound exactly as fast as the device plays it and nothing is dropped or played twice. With sound
// off, without a device, or should the device stop taking samples, the limiter's frames per
// second on the millisecond tick pace the displayed frames, as they always did.
void pace_frame(bool shown) {
    if (settings.cpc_speed_limiter <= 0 || frame_loop.tape_turbo || frame_loop.fast_forward) return;
    frame_loop.paced_frames++;
    if (pacer_wait_for_audio_room(settings.sound_on)) return;
    if (shown) pace_displayed_frame();
}

// A moving tape with the turbo on: no pacing and no sound until the motor stops or the tape ends,
// then both come back at that frame. A menu opened in between resumes the sound; the next frame
// of the turbo pauses it again.
void follow_tape_turbo() {
    const bool turbo = tape_turbo_wanted();
    if (turbo && (!frame_loop.tape_turbo || audio_playing(settings.sound_on))) audio_pause(settings.sound_on);
    if (!turbo && frame_loop.tape_turbo) {
        if (settings.sound_on) audio_resume(settings.sound_on);
        // The paced clock starts again from now, not from before the load.
        frame_loop.display_deadline_ms = read_tick();
        frame_loop.loading_blank_frames = 2;
    }
    frame_loop.tape_turbo = turbo;
}

// "Loading" (or "Saving" while the CPC records) and the tape position on the picture's last line while the turbo runs (the picture
// drawn over it every frame, the text is not padded); blanked on both display pages once it ends.
void draw_loading_line() {
    constexpr int LINE_CHARS = 40;
    static const char blank[LINE_CHARS + 1] = "                                        ";
    const int y = DISPLAY_HEIGHT - GUI_LINE_HEIGHT;
    const uint16_t black = gui_rgb(0, 0, 0);
    if (!frame_loop.tape_turbo) {
        if (frame_loop.loading_blank_frames == 0) return;
        frame_loop.loading_blank_frames--;
        gui_print_opaque(0, y, blank, black, black);
        return;
    }
    char position[TAPE_POSITION_TEXT_MAX];
    tape_block_text(position, sizeof position);
    char text[TAPE_POSITION_TEXT_MAX + 32];
    std::snprintf(text, sizeof text, "%s %s %s", tape_deck.recording ? "Saving" : "Loading", position,
                  tape_block_name());
    text[LINE_CHARS] = 0;
    gui_print_opaque(0, y, text, gui_rgb(255, 255, 0), black);
}

// Fast-forward shows a frame this often on the host's clock; the frames between are skipped.
constexpr uint32_t FAST_FORWARD_SHOW_MS = 40;

// Whether the player asks for fast-forward: while its buttons are held, or from one press to the
// next in toggle mode. Rewinding ends it.
bool fast_forward_wanted() {
    const bool held = input_state.fast_forward_held;
    const bool pressed = held && !frame_loop.fast_forward_was_held;
    frame_loop.fast_forward_was_held = held;
    if (!settings.fast_forward_toggle) {
        frame_loop.fast_forward_latched = false;
        return held;
    }
    if (pressed) frame_loop.fast_forward_latched = !frame_loop.fast_forward_latched;
    if (input_state.rewind_held) frame_loop.fast_forward_latched = false;
    return frame_loop.fast_forward_latched;
}

// Rewinding and fast-forwarding run silent: the sound stops while they last and comes back, with
// the paced clock started again from now, the frame they end.
void follow_time_controls() {
    const bool was_silent = frame_loop.fast_forward || frame_loop.rewinding;
    frame_loop.rewinding = input_state.rewind_held && rewind_history.latest_bytes != 0;
    frame_loop.fast_forward = !frame_loop.rewinding && fast_forward_wanted();
    const bool silent = frame_loop.fast_forward || frame_loop.rewinding;
    if (silent && !was_silent) audio_pause(settings.sound_on);
    if (!silent && was_silent) {
        if (settings.sound_on && !frame_loop.tape_turbo) audio_resume(settings.sound_on);
        frame_loop.display_deadline_ms = read_tick();
    }
}

// An arrow in the top right corner while the history is stepped back ("<<") or the machine
// rushes on (">>"); blanked on both display pages once neither lasts.
void draw_time_marker() {
    constexpr int MARKER_CHARS = 2;
    const int x = DISPLAY_WIDTH - (MARKER_CHARS + 1) * GUI_CHAR_WIDTH;
    const uint16_t black = gui_rgb(0, 0, 0);
    const char* marker = frame_loop.rewinding ? "<<" : frame_loop.fast_forward ? ">>" : nullptr;
    if (!marker) {
        if (frame_loop.marker_blank_frames == 0) return;
        frame_loop.marker_blank_frames--;
        gui_print_opaque(x, 0, "  ", black, black);
        return;
    }
    frame_loop.marker_blank_frames = 2;
    gui_print_opaque(x, 0, marker, gui_rgb(255, 255, 0), black);
}

void count_fps() {
    frame_loop.fps_frame_count++;
    uint32_t tick = read_tick();
    if (tick > frame_loop.fps_window_end_ms) {
        frame_loop.fps_window_end_ms = tick + FPS_WINDOW_MS;
        frame_loop.fps_shown = frame_loop.fps_frame_count;
        frame_loop.fps_frame_count = 0;
    }
}

}  // namespace

uint32_t pacing_step_ms(int fps, int render_mode) {
    // A settings file may hold any limiter: a negative one would put the next deadline weeks
    // ahead and freeze the program, so it paces nothing, like 0.
    if (fps <= 0) return 0;
    uint32_t step = 1000u / static_cast<uint32_t>(fps);
    return render_mode == RENDER_ULTRA ? step * 2 : step;
}

void format_fps_text(char* text, int size, int cpu_mhz, int frames) {
    std::snprintf(text, static_cast<size_t>(size), "%03d %3d", cpu_mhz, frames);
}

void frame_loop_reset() {
    frame_loop = FrameLoopState{};
    frame_loop.display_deadline_ms = 1;
    frame_requests = FrameRequests{};
}

FrameOutcome frame_end_hook() {
    // The tape: its automatic start, and the turbo that runs a loading tape unpaced.
    tape_session_frame();
    follow_tape_turbo();
    // The picture goes out and the pacing sleep passes first; only then are the buttons read, so
    // a press made during the sleep is in the very next emulated frame and on the next picture.
    frame_present();
    if (frame_loop.frame_hook) frame_loop.frame_hook();
    return input_frame();
}

void frame_present() {
    // The settings menu's values were taken: the frames still to skip go, and this one shows the
    // result.
    if (settings.frame_skip_restart) {
        settings.frame_skip_restart = 0;
        frame_loop.frame_skip_counter = 0;
    }
    // Cheats poke the RAM block itself, every bank of it.
    apply_cheats(ram, cheat_ram_bytes());

    if (settings.cpc_view_fps) count_fps();

    // Fast-forward shows a frame now and then; the others go as skipped frames, unpaced.
    if (frame_loop.fast_forward) {
        const uint32_t tick = read_tick();
        if (tick - frame_loop.fast_forward_shown_ms < FAST_FORWARD_SHOW_MS) {
            render_target_rewind();
            return;
        }
        frame_loop.fast_forward_shown_ms = tick;
    }

    if (frame_loop.frame_skip_counter != 0) {
        frame_loop.frame_skip_counter--;
        pace_frame(false);
        render_target_rewind();
        return;
    }

    bool shown = true;
    if (settings.cpc_render_mode == RENDER_ULTRA) {
        set_render_half(frame_loop.half_frame_phase);
        frame_loop.half_frame_phase ^= 1;
        // The top half was just prepared: the picture is shown once the bottom half is drawn.
        shown = frame_loop.half_frame_phase == 0;
    } else if (settings.cpc_render_mode == RENDER_NORMAL) {
        copy_frame_to_display();
    }

    if (shown) {
        draw_keyboard_overlay();
        if (settings.cpc_view_fps) {
            char text[16];
            format_fps_text(text, sizeof text, host_clock.current_mhz, frame_loop.fps_shown);
            gui_print_opaque(0, 0, text, gui_rgb(255, 255, 255), gui_rgb(0, 0, 0));
        }
        draw_slot_message();
        draw_loading_line();
        draw_time_marker();
        display_flip();
        frame_loop.frames_displayed++;
        pace_frame(true);
        int& countdown = frame_requests.screenshot_countdown;
        if (countdown != 0 && --countdown == 0) {
            int number = write_screenshot(settings.scr_dir);
            if (number >= 0) show_frame_message_text(false, "Screenshot screenshot_%d.png", number);
            else show_frame_message_text(true, "Can't save screenshot !");
        }
    } else {
        pace_frame(false);
    }

    // A negative skip from a settings file would never count down to a displayed frame again.
    frame_loop.frame_skip_counter = settings.host_skip_max_frame > 0 ? settings.host_skip_max_frame : 0;
    render_target_rewind();
}

FrameOutcome run_frame() {
    // Whatever the last frame's work changed in the settings, the machine runs on it from here.
    apply_machine_settings();
    rewind_set_budget(settings.rewind_memory);
    follow_time_controls();
    // Rewinding: the machine goes back a step in the history and runs the frame after it, which
    // is the one shown; none of it is recorded.
    if (frame_loop.rewinding && rewind_step_back()) frame_loop.rewound_frames++;
    // The turbo's silence: no samples are made while the tape loads, nor while the player rewinds
    // or fast-forwards.
    if (frame_loop.tape_turbo || frame_loop.fast_forward || frame_loop.rewinding) machine_config.sound_on = 0;
    cpu_run();
    FrameOutcome outcome = frame_end_hook();
    if (!frame_loop.rewinding) rewind_frame_ran();
    return outcome;
}
