#include "session/startup.h"
#include "machine/machine_reset.h"

#include "host/audio.h"
#include "session/controls.h"
#include "host/display.h"
#include "app/frame_loop.h"
#include "host/host_clock.h"
#include "host/png_image.h"
#include "session/settings.h"
#include "machine/crtc.h"
#include "machine/fdc.h"
#include "machine/gate_array.h"
#include "machine/memory.h"
#include "host/render_modes.h"
#include "machine/z80.h"
#include "session/disk_explorer.h"
#include "media/disk_image.h"
#include "session/disk_write_back.h"
#include "media/disk_writer.h"
#include "media/rom_files.h"
#include "session/file_loading.h"
#include "session/save_slots.h"
#include "media/cheats.h"
#include "menu/cheat_menu.h"
#include "menu/disk_question.h"
#include "menu/gui.h"
#include "menu/virtual_keyboard.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

bool startup_headless = false;

namespace {

bool exit_hook_registered = false;

// Runs on every normal end of the process: the console must get its normal clock back, and what
// was written must reach the SD card before the user switches off. A headless run (tests, the
// runner) keeps its standard streams open for the reports that follow and leaves the sync to
// the system.
void exit_hook() {
    // Nobody can be asked any more: with "ask" a changed disk goes to a side file.
    keep_all_disk_changes(DiskMoment::UNASKED_EXIT);
    if (startup_headless) {
        std::fflush(stdout);
        std::fflush(stderr);
    } else {
        std::fclose(stdout);
        std::fclose(stderr);
    }
    clock_close();
    std::fflush(nullptr);
    if (startup_headless) return;
    fcloseall();
    sync();
}

// Nobody reads standard error on the console: what ends the start-up is also drawn on the screen
// until the player presses a button. Headless runs and tests do not wait for anyone.
void show_failure(const char* message, const char* path) {
    // The buttons are read for the answer even when the failure came before the controls' step.
    if (!startup_headless) input_init();
    gui_show_failure(message, path, !startup_headless);
}

}  // namespace

int start_up(StartupProfileHook after_profile) {
    // First the host clock windows, the exit hook and the built-in settings.
    clock_open();
    if (!exit_hook_registered) {
        std::atexit(exit_hook);
        exit_hook_registered = true;
    }
    fill_builtin_defaults();
    frame_loop_reset();
    reset_screenshot_counter();

    // The display with the splash screen.
    if (!display_open(settings.host_window_scale)) {
        // Everything after this step draws into the display surfaces.
        std::fprintf(stderr, "display_open() failed. Aborting.\n");
        shut_down();
        return 1;
    }
    gui_show_splash();
    end_program_on_quit_request();
    // The virtual keyboard's pictures follow below: the program ends without them.
    // A changed disk asks the player before it is lost.
    install_disk_questions();

    // The start profile of the game "default".
    set_game_name("default");
    load_run_commands();
    reset_settings();
    reset_joystick_options();
    reset_key_mapping();
    load_game_settings();
    char path[600];
    std::snprintf(path, sizeof path, "%s/%s.kbd", settings.kbd_dir, game_name);
    load_kbd_file(path);
    std::snprintf(path, sizeof path, "%s/joy/%s.joy", settings.base_dir, game_name);
    load_joy_file(path);
    std::snprintf(path, sizeof path, "%s/cht/%s.cht", settings.base_dir, game_name);
    load_cht_file(path);
    cheat_menu_reset();
    if (after_profile) after_profile();
    // Saves cut short by a power loss leave their temporary files beside the good ones.
    remove_orphaned_temporaries();
#ifndef HANDCPC_CONSOLE
    // The window opened before the global settings were read.
    display_set_window_scale(settings.host_window_scale);
#endif
    // The virtual keyboard's pictures, in the skin the global settings name: the program cannot
    // run without a skin.
    if (virtual_keyboard_load() != 0) {
        bool no_skin = std::strcmp(virtual_keyboard_failed_path(), VKB_SKIN_DIR) == 0;
        show_failure(no_skin ? "There is no keyboard skin." : "A keyboard skin picture cannot be read.",
                     virtual_keyboard_failed_path());
        shut_down();
        return 1;
    }
    virtual_keyboard_place(0, 0);

    // The processor and pixel tables, the controls, the palette.
    init_flag_tables();
    build_pixel_tables();
    if (input_init() != 0) {
        std::fprintf(stderr, "input_init() failed. Aborting.\n");
        shut_down();
        return 1;
    }
    build_palette(settings.cpc_green != 0, settings.brightness);

    // The beam draws a whole frame into the frame surface until the render mode is chosen.
    render_target_attach(surface_pixels(display.frame_surface), 0);
    video_timing.first_line = DRAW_FIRST_LINE;
    video_timing.line_count = RENDER_ROWS;
    video_timing.first_char = DRAW_FIRST_CHAR;
    video_timing.chars_per_line = DRAW_CHARS_PER_LINE;
    gate_array.requested_mode = gate_array.rom_config & GA_MODE_MASK;
    gate_array.screen_mode = gate_array.requested_mode;

    // Sound; the program runs silent when the device cannot be had. The generator is primed with
    // the settings as they stand.
    apply_machine_settings();
    if (audio_init() != 0) {
        std::fprintf(stderr, "audio_init() failed. Disabling sound.\n");
        settings.sound_on = 0;
    }
    // Where the beam draws for the chosen render mode.
    settings.cpc_render_mode = uint8_t(set_render_mode(settings.cpc_render_mode));
    // Memory, ROMs and the machine reset.
    int memory_status = load_roms();
    if (memory_status != 0) {
        if (rom_error_path()[0]) {
            std::fprintf(stderr, "Cannot read the ROM file %s.\n", rom_error_path());
            show_failure("A ROM file is missing, unreadable or short.", rom_error_path());
        } else {
            std::fprintf(stderr, "Not enough memory for the emulated machine.\n");
            show_failure("Not enough memory for the emulated machine.", nullptr);
        }
        shut_down();
        return 1;
    }
    // No disk in either drive.
    eject_disk(drive_a);
    eject_disk(drive_b);
    // Last, playback starts and the display is cleared on both pages.
    if (settings.sound_on) audio_resume(settings.sound_on);
    gui_clear_screen();
    return 0;
}

void shut_down() {
    // The disks go: with "ask" nobody is asked any more here (the menu's Exit asked already), so
    // what the CPC changed goes to a side file.
    keep_all_disk_changes(DiskMoment::UNASKED_EXIT);
    eject_disk(drive_a);
    eject_disk(drive_b);
    disk_source_clear(disk_sources[0]);
    disk_source_clear(disk_sources[1]);
    audio_close();
    // The menus and the virtual keyboard let go of the display's pictures before they go.
    gui_forget_pictures();
    virtual_keyboard_free();
    display_close();
    memory_close();
    clock_close();
}

int program_main() {
    int status = start_up(nullptr);
    if (status != 0) return status;
    // Then the frame loop; the program ends from inside it (the main menu's exit).
    for (;;) run_frame();
}

void end_program_on_quit_request() {
    if (!buttons.quit_requested) return;
    SDL_Quit();
    std::exit(0);
}
