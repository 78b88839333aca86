// A quit request (a desktop window closed, SIGINT, SIGTERM) that arrives while a screen waits for
// the player ends the wait at its next reading: the screen answers as a quit does, and the
// program's loop ends with status 0 (tested with the screens and the runner).
#include <gtest/gtest.h>

#include <SDL.h>

#include "host/buttons.h"
#include "host/display.h"
#include "menu/button_repeat.h"
#include "menu/disk_question.h"
#include "menu/gui.h"
#include "menu/virtual_keyboard.h"

namespace {

int readings = 0;

struct Case {
    const char* screen;
    bool (*wait)();  // true when the wait answered as a quit does
};

const Case CASES[] = {
    {"a menu or list waiting for a combination", [] {
         ButtonRepeat repeat;
         return next_combination(repeat, true) == 0;
     }},
    {"the question about a changed disk", [] { return !ask_about_changed_disk(0); }},
};

}  // namespace

TEST(QuitRequest, EndsTheWaitOfAScreenForThePlayer) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    display.splash_wait_ms = 0;
    ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.screen);
        buttons_init();
        buttons.wait_sleep = [](uint32_t) {};
        // A screen that missed the request would read for ever: the count tells.
        readings = 0;
        buttons.feed = [] { ++readings; };
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        EXPECT_TRUE(c.wait());
        EXPECT_TRUE(quit_requested());
        EXPECT_LT(readings, 100);
    }
    buttons.feed = nullptr;
    buttons.quit_requested = false;
    gui_forget_pictures();
    virtual_keyboard_free();
    display_close();
}
