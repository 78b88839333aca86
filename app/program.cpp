#include "app/program.h"

#include "app/frame_loop.h"
#include "host/buttons.h"
#include "host/display.h"
#include "menu/cheat_menu.h"
#include "menu/disk_question.h"
#include "menu/gui.h"
#include "menu/main_menu.h"
#include "menu/menu_loop.h"
#include "menu/virtual_keyboard.h"
#include "session/controls.h"
#include "session/disk_write_back.h"
#include "session/rewind.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int GUI_TEXT_LINE_MAX = 64;  // characters across the screen, a margin left
constexpr int CLOSING_TEXT_Y = 115;

// Nobody reads standard error on the console: what ends the start-up is also drawn on the screen
// until the player presses a button. Headless runs and tests do not wait for anyone.
void show_failure(const char* message, const char* path) {
    // The buttons are read for the answer even when the failure came before the controls' step.
    if (!startup_headless) input_init();
    gui_show_failure(message, path, !startup_headless);
}

// A disk written as the program ends (a side file when the window was closed with "ask"): the
// player sees for a second which file holds the CPC's changes before the window goes.
void show_disk_written(int drive, const char* path) {
    if (!display.back_buffer) return;
    const char* slash = std::strrchr(path, '/');
    char name[GUI_TEXT_LINE_MAX + 1];
    fit_in_middle(name, sizeof name, slash ? slash + 1 : path, GUI_TEXT_LINE_MAX - 16);
    char text[GUI_TEXT_LINE_MAX + 32];
    std::snprintf(text, sizeof text, "Disk %c saved in %s", drive == 0 ? 'A' : 'B', name);
    const uint16_t black = gui_rgb(0, 0, 0);
    fill_display(0);
    gui_print_opaque((DISPLAY_WIDTH - GUI_CHAR_WIDTH * glyph_count(text)) / 2, CLOSING_TEXT_Y, text,
                     gui_rgb(255, 255, 0), black);
    display_flip();
    buttons.wait_sleep(MENU_MESSAGE_MS);
}

}  // namespace

bool program_shut_down() {
    rewind_free();
    gui_forget_pictures();
    virtual_keyboard_free();
    bool kept = shut_down();
    // The disks' changes are kept: a signal may end the process again from here on.
    buttons_release_signals();
    return kept;
}

int program_start_up(StartupProfileHook after_profile) {
    frame_loop_reset();
    // A quit asked for in an earlier run in this process (tests, the runner) ended that run.
    buttons.quit_requested = false;
    if (int status = start_display(); status != 0) return status;
    // SDL_Init has put its own handlers in: the program's replace them.
    buttons_catch_signals();
    // A changed disk asks the player before it is lost.
    install_disk_questions();
    disk_change_hooks.written = show_disk_written;

    load_start_profile();
    cheat_menu_reset();
    if (after_profile) after_profile();
    prepare_storage_and_window();
    // The virtual keyboard's pictures, in the skin the global settings name: the program cannot
    // run without a skin.
    if (virtual_keyboard_load() != 0) {
        bool no_skin = std::strcmp(virtual_keyboard_failed_path(), VKB_SKIN_DIR) == 0;
        show_failure(no_skin ? "There is no keyboard skin." : "A keyboard skin picture cannot be read.",
                     virtual_keyboard_failed_path());
        program_shut_down();
        return 1;
    }
    virtual_keyboard_place(0, 0);

    StartupFailure failure{nullptr, nullptr};
    if (start_machine(failure) != 0) {
        if (failure.message) show_failure(failure.message, failure.path);
        program_shut_down();
        return 1;
    }
    // Last, playback starts and the display is cleared on both pages.
    start_playback();
    gui_clear_screen();
    return 0;
}

bool program_step() {
    FrameOutcome outcome = run_frame();
    if (outcome == FrameOutcome::open_menu) {
        ScreenEnd end = main_menu();
        input_after_menu();
        // The menus may have written a disk back or changed the machine in ways that leave some
        // of its bytes as they were: the next state looks at every one.
        rewind_history.compare_all = true;
        return end != ScreenEnd::quit && !quit_requested();
    }
    return outcome == FrameOutcome::go_on;
}

int run_program() {
    int status = program_start_up(nullptr);
    if (status == 0) {
        while (program_step()) {
        }
        gui_clear_screen();
        program_shut_down();
    }
    finish_program();
    return status;
}
