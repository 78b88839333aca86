#include "app/program.h"

#include "app/frame_loop.h"
#include "host/buttons.h"
#include "host/display.h"
#include "menu/cheat_menu.h"
#include "menu/disk_question.h"
#include "menu/gui.h"
#include "menu/main_menu.h"
#include "menu/virtual_keyboard.h"
#include "session/controls.h"
#include "session/rewind.h"

#include <cstring>

namespace {

// Nobody reads standard error on the console: what ends the start-up is also drawn on the screen
// until the player presses a button. Headless runs and tests do not wait for anyone.
void show_failure(const char* message, const char* path) {
    // The buttons are read for the answer even when the failure came before the controls' step.
    if (!startup_headless) input_init();
    gui_show_failure(message, path, !startup_headless);
}

}  // namespace

void program_shut_down() {
    rewind_free();
    gui_forget_pictures();
    virtual_keyboard_free();
    shut_down();
}

int program_start_up(StartupProfileHook after_profile) {
    frame_loop_reset();
    // A quit asked for in an earlier run in this process (tests, the runner) ended that run.
    buttons.quit_requested = false;
    if (int status = start_display(); status != 0) return status;
    // A changed disk asks the player before it is lost.
    install_disk_questions();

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
