#include "host/frame_loop.h"

#include "host/audio.h"
#include "host/controls.h"
#include "host/host_clock.h"
#include "host/settings.h"

#include <SDL.h>
#include <cstdio>

FrameLoopState frame_loop;
FrameCheat frame_cheats[FRAME_CHEAT_COUNT];
TickSource frame_tick_source = SDL_GetTicks;
FrameHook headless_frame_hook = nullptr;

namespace {

constexpr int RENDER_ULTRA = 0;   // half of the picture per frame, every second frame shown
constexpr int RENDER_FAST = 1;    // drawn straight into the display surface
constexpr int RENDER_NORMAL = 2;  // drawn into the frame surface, copied on display

constexpr int FPS_WINDOW_MS = 1000;
constexpr int SCREENSHOT_DELAY_FRAMES = 10;

// Hotkey codes a button can be bound to.
constexpr int HOTKEY_FPS = 149;
constexpr int HOTKEY_JOY = 150;
constexpr int HOTKEY_RENDER = 151;
constexpr int HOTKEY_LOAD = 152;
constexpr int HOTKEY_SAVE = 153;
constexpr int HOTKEY_RESET = 154;
constexpr int HOTKEY_AUTOFIRE = 155;
constexpr int HOTKEY_INCFIRE = 156;
constexpr int HOTKEY_DECFIRE = 157;
constexpr int HOTKEY_SCREEN = 158;

// ---- Other modules' operations. Each WIRING line names the call that replaces the body. ----

void poll_controls() { input_frame(); }
void present_normal_frame() {}   // WIRING: copy_frame_to_display() (host/display.h)
void draw_keyboard_overlay() {}  // WIRING: virtual keyboard shown -> draw it at (w - 198, h - 198)
void draw_fps_text(const char*) {}  // WIRING: gui_print_opaque(0, 0, text, white, black)
void flip_display() {}           // WIRING: display_flip() (host/display.h)
void take_screenshot() {}        // WIRING: write_screenshot() (host/display.h)
void clear_screen() {}           // WIRING: gui_clear_screen() (menu/gui.h)
void choose_render_mode(int mode) { settings.cpc_render_mode = static_cast<uint8_t>(mode); }  // WIRING: set_render_mode
void select_half_frame(int) {}   // WIRING: render_target top/bottom half (machine/crtc.h)
void rewind_render_target() {}   // WIRING: render_target line pointer and bounds (machine/crtc.h)
void pause_sound() { audio_pause(); }
void resume_sound() { audio_resume(); }
void cheat_ram(uint8_t*& ram, uint32_t& bytes) { ram = nullptr; bytes = 0; }  // WIRING: ram, ram_size
void toggle_reverse_analog() { joystick_options.reverse_analog = !joystick_options.reverse_analog; }
void load_current_slot() {}      // WIRING: save_slots[current_slot].used -> load_slot (media/save_slots.h)
void save_current_slot() {}      // WIRING: copy_display_to_frame(), save_slot(current_slot)
void reset_from_hotkey() {}      // WIRING: reset_machine(); no disk in A -> set_game_name("default")
void toggle_auto_fire(bool) { set_auto_fire(!joystick_options.auto_fire); }
void step_auto_fire_period(int step) {
    int32_t& period = joystick_options.auto_fire_period;
    if (step > 0 && period < AUTO_FIRE_PERIOD_MAX) period++;
    if (step < 0 && period > 0) period--;
}

uint32_t read_tick() { return frame_tick_source(); }

// Holds a displayed frame back until its deadline, then sets the next one. A deadline already
// passed (a long menu, a slow frame) restarts from now: lost time is never caught up in a burst.
void pace_displayed_frame() {
    int fps = settings.cpc_speed_limiter;
    if (fps == 0) return;
    uint32_t tick = read_tick();
    while (tick < frame_loop.display_deadline_ms) tick = read_tick();
    uint32_t step = pacing_step_ms(fps, settings.cpc_render_mode);
    frame_loop.display_deadline_ms += step;
    if (frame_loop.display_deadline_ms < tick) frame_loop.display_deadline_ms = tick + step;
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
    if (fps <= 0) return 0;
    uint32_t step = 1000u / static_cast<uint32_t>(fps);
    return render_mode == RENDER_ULTRA ? step * 2 : step;
}

void format_fps_text(char* text, int size, int cpu_mhz, int frames) {
    std::snprintf(text, static_cast<size_t>(size), "%03d %3d", cpu_mhz, frames);
}

void apply_cheats(const FrameCheat* cheats, int count, uint8_t* ram, uint32_t ram_bytes) {
    if (!ram || ram_bytes == 0) return;
    for (int i = 0; i < count; i++) {
        if (cheats[i].state == CHEAT_ENABLED) ram[cheats[i].address % ram_bytes] = cheats[i].value;
    }
}

void frame_loop_reset() {
    frame_loop = FrameLoopState{};
    frame_loop.display_deadline_ms = 1;
}

void frame_end_hook() {
    if (headless_frame_hook) headless_frame_hook();
    poll_controls();

    uint8_t* ram;
    uint32_t ram_bytes;
    cheat_ram(ram, ram_bytes);
    apply_cheats(frame_cheats, FRAME_CHEAT_COUNT, ram, ram_bytes);

    if (settings.cpc_view_fps) count_fps();

    if (frame_loop.frame_skip_counter != 0) {
        frame_loop.frame_skip_counter--;
        rewind_render_target();
        return;
    }

    bool shown = true;
    if (settings.cpc_render_mode == RENDER_ULTRA) {
        select_half_frame(frame_loop.half_frame_phase);
        frame_loop.half_frame_phase ^= 1;
        // The top half was just prepared: the picture is shown once the bottom half is drawn.
        shown = frame_loop.half_frame_phase == 0;
    } else if (settings.cpc_render_mode == RENDER_NORMAL) {
        present_normal_frame();
    }

    if (shown) {
        draw_keyboard_overlay();
        if (settings.cpc_view_fps) {
            char text[16];
            format_fps_text(text, sizeof text, current_cpu_clock, frame_loop.fps_shown);
            draw_fps_text(text);
        }
        flip_display();
        frame_loop.frames_displayed++;
        pace_displayed_frame();
        if (frame_loop.screenshot_countdown != 0 && --frame_loop.screenshot_countdown == 0) take_screenshot();
    }

    frame_loop.frame_skip_counter = settings.host_skip_max_frame;
    rewind_render_target();
}

void hotkey_action(int code, bool pressed) {
    pause_sound();
    switch (code) {
    case HOTKEY_FPS: settings.cpc_view_fps = !settings.cpc_view_fps; break;
    case HOTKEY_JOY: toggle_reverse_analog(); break;
    case HOTKEY_RENDER:
        clear_screen();
        choose_render_mode((settings.cpc_render_mode + 1) % 3);
        break;
    case HOTKEY_LOAD: load_current_slot(); break;
    case HOTKEY_SAVE: save_current_slot(); break;
    case HOTKEY_RESET: reset_from_hotkey(); break;
    case HOTKEY_AUTOFIRE: toggle_auto_fire(pressed); break;
    case HOTKEY_INCFIRE: step_auto_fire_period(+1); break;
    case HOTKEY_DECFIRE: step_auto_fire_period(-1); break;
    case HOTKEY_SCREEN: frame_loop.screenshot_countdown = SCREENSHOT_DELAY_FRAMES; break;
    default: break;
    }
    if (settings.sound_on) resume_sound();
}
