#include "host/startup.h"

#include "host/audio.h"
#include "host/display.h"
#include "host/frame_loop.h"
#include "host/host_clock.h"
#include "host/settings.h"
#include "media/save_slots.h"
#include "menu/cheats.h"
#include "menu/gui.h"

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

    // 4: the display with the splash screen.
    if (!display_open()) {
        // Everything after this step draws into the display surfaces.
        std::fprintf(stderr, "display_open() failed. Aborting.\n");
        return 1;
    }

    // 5: the start profile of the game "default".
    set_game_name("default");
    // WIRING load_run_commands() (disk explorer).
    reset_settings();
    // WIRING reset_joystick_options(), reset_key_mapping() (host/controls.h).
    load_game_settings();
    // WIRING load_kbd_file("./kbd/default.kbd"), load_joy_file("./joy/default.joy") (host/controls.h).
    load_cht_file("./cht/default.cht");
    if (after_profile) after_profile();

    // 6-7: WIRING init_flag_tables() (machine/z80.h), build_pixel_tables() (machine/renderer.h).
    // 8: WIRING input_init() (host/controls.h); non-zero -> "input_init() failed. Aborting.\n", 1.
    // 9: WIRING build_palette(settings.cpc_green) (machine/renderer.h).
    // 10: WIRING render_target on frame_surface, Gate Array mode from rom_config (machine/crtc.h).
    // 11: sound; the program runs silent when the device cannot be had.
    if (audio_init() != 0) {
        std::fprintf(stderr, "audio_init() failed. Disabling sound.\n");
        settings.sound_on = 0;
    }
    // 12: WIRING set_render_mode(settings.cpc_render_mode) (machine/renderer.h).
    // 13: WIRING load_roms() (machine/memory.h); failure -> shut down the media layer, status 1.
    // 14: WIRING drives emptied (media/disk_image.h).
    // 15-16: playback starts, the display is cleared on both pages.
    if (settings.sound_on) audio_resume();
    gui_clear_screen();
    return 0;
}

void shut_down() {
    audio_close();
    display_close();
    clock_close();
}

int program_main() {
    int status = start_up(nullptr);
    if (status != 0) return status;
    // 17: WIRING cpu_run() (machine/z80.h); it never returns in the real program.
    return 0;
}
