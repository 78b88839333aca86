#include "session/startup.h"
#include "session/session.h"
#include "machine/machine_reset.h"

#include "host/audio.h"
#include "session/controls.h"
#include "host/display.h"
#include "host/host_clock.h"
#include "host/png_image.h"
#include "session/settings.h"
#include "machine/crtc.h"
#include "machine/fdc.h"
#include "machine/gate_array.h"
#include "machine/memory.h"
#include "host/render_modes.h"
#include "machine/z80.h"
#include "session/disk_catalogue.h"
#include "media/disk_image.h"
#include "session/disk_write_back.h"
#include "media/disk_writer.h"
#include "session/machine_files.h"
#include "session/file_loading.h"
#include "session/save_slots.h"
#include "session/cheat_list.h"

#include <SDL.h>
#include <cstdio>
#include <unistd.h>

bool startup_headless = false;

void finish_program() {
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

int start_display() {
    // First the host clock windows and the built-in settings.
    clock_open();
    fill_builtin_defaults();
    reset_screenshot_counter();

    // The display with the splash screen.
    if (!display_open(settings.host_window_scale)) {
        // Everything after this step draws into the display surfaces.
        std::fprintf(stderr, "display_open() failed. Aborting.\n");
        shut_down();
        return 1;
    }
    return 0;
}

void load_start_profile() {
    set_game_name("default");
    load_run_commands();
    reset_settings();
    reset_joystick_options();
    reset_key_mapping();
    load_game_settings();
    char path[600];
    std::snprintf(path, sizeof path, "%s/%s.kbd", settings.kbd_dir, session.game_name);
    load_kbd_file(path);
    std::snprintf(path, sizeof path, "%s/joy/%s.joy", settings.base_dir, session.game_name);
    load_joy_file(path);
    std::snprintf(path, sizeof path, "%s/cht/%s.cht", settings.base_dir, session.game_name);
    load_cht_file(path);
}

void prepare_storage_and_window() {
    remove_orphaned_temporaries();
#ifndef HANDCPC_CONSOLE
    // The window opened before the global settings were read.
    display_set_window_scale(settings.host_window_scale);
#endif
}

int start_machine(StartupFailure& failure) {
    // The pen pairs, the controls, the palette.
    refresh_pen_pairs();
    if (input_init() != 0) {
        std::fprintf(stderr, "input_init() failed. Aborting.\n");
        failure = {nullptr, nullptr};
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
    settings.cpc_render_mode = set_render_mode(settings.cpc_render_mode);
    // Memory, ROMs and the machine reset.
    int memory_status = load_roms();
    if (memory_status != 0) {
        if (rom_error_path()[0]) {
            std::fprintf(stderr, "Cannot read the ROM file %s.\n", rom_error_path());
            failure = {"A ROM file is missing, unreadable or short.", rom_error_path()};
        } else {
            std::fprintf(stderr, "Not enough memory for the emulated machine.\n");
            failure = {"Not enough memory for the emulated machine.", nullptr};
        }
        return 1;
    }
    // No disk in either drive.
    eject_disk(drive_a);
    eject_disk(drive_b);
    return 0;
}

void start_playback() {
    if (settings.sound_on) audio_resume(settings.sound_on);
}

bool shut_down() {
    // The disks go: with "ask" nobody is asked any more here (the menu's Exit asked already), so
    // what the CPC changed goes to a side file.
    bool kept = keep_all_disk_changes(DiskMoment::UNASKED_EXIT);
    eject_disk(drive_a);
    eject_disk(drive_b);
    disk_source_clear(disk_sources[0]);
    disk_source_clear(disk_sources[1]);
    audio_close();
    display_close();
    memory_close();
    clock_close();
    return kept;
}
