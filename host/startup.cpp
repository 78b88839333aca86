#include "host/startup.h"

#include "host/audio.h"
#include "host/controls.h"
#include "host/frame_loop.h"
#include "host/host_clock.h"
#include "host/settings.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

bool startup_headless = false;

namespace {

bool exit_hook_registered = false;

// Runs on every normal end of the process: the console must get its normal clock back, and what
// was written must reach the SD card before the user switches off.
void exit_hook() {
    if (startup_headless) {
        std::fflush(stdout);
        std::fflush(stderr);
    } else {
        std::fclose(stdout);
        std::fclose(stderr);
    }
    clock_close();
    std::fflush(nullptr);
    if (!startup_headless) sync();
}

// The key map and joystick options of the global profile, where the user has saved them.
void load_default_control_files() {
    char path[2 * SETTINGS_PATH_MAX + 32];
    std::snprintf(path, sizeof path, "%s/default.kbd", settings.kbd_dir);
    load_kbd_file(path);
    std::snprintf(path, sizeof path, "%s/joy/default.joy", settings.base_dir);
    load_joy_file(path);
}

}  // namespace

int start_up(StartupProfileHook after_profile) {
    // 1-3: host clock windows, exit hook, built-in settings.
    clock_open();
    if (!exit_hook_registered) {
        std::atexit(exit_hook);
        exit_hook_registered = true;
    }
    fill_builtin_defaults();
    frame_loop_reset();

    // 4: WIRING display_open() (host/display.h). Its result is not looked at here: everything
    // after it needs the surfaces, so a display that cannot open is reported by display_open.

    // 5: the start profile of the game "default".
    // WIRING set_game_name("default") (media/save_slots.h), load_run_commands() (disk explorer).
    reset_settings();
    reset_joystick_options();
    reset_key_mapping();
    load_game_settings();
    load_default_control_files();
    // WIRING load_cht_file("./cht/default.cht") (menu/cheats.h).
    if (after_profile) after_profile();

    // 6-7: WIRING init_flag_tables() (machine/z80.h), build_pixel_tables() (machine/renderer.h).
    // 8: the controls.
    if (input_init() != 0) {
        std::fprintf(stderr, "input_init() failed. Aborting.\n");
        return 1;
    }
    // 9: WIRING build_palette(settings.cpc_green) (machine/renderer.h).
    // 10: WIRING render_target on frame_surface, Gate Array mode from rom_config (machine/crtc.h).
    // 11: the audio device; without one the machine runs silently.
    if (audio_init() != 0) {
        std::fprintf(stderr, "audio_init() failed. Disabling sound.\n");
        settings.sound_on = 0;
    }
    // 12: WIRING set_render_mode(settings.cpc_render_mode) (machine/renderer.h).
    // 13: WIRING load_roms() (machine/memory.h); failure -> shut down the media layer, status 1.
    // 14: WIRING drives emptied (media/disk_image.h).
    // 15: playback starts (audio_resume only plays while sound_on is set).
    audio_resume();
    // 16: WIRING gui_clear_screen() (menu/gui.h).
    return 0;
}

void shut_down() {
    audio_close();
    clock_close();
}

int program_main() {
    int status = start_up(nullptr);
    if (status != 0) return status;
    // 17: WIRING cpu_run() (machine/z80.h); it never returns in the real program.
    return 0;
}
