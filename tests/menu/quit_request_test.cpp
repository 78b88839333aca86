// A quit request (a desktop window closed, SIGINT, SIGTERM) that arrives while a screen waits for
// the player ends the program with status 0, as it does at the end of a frame.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>

#include "host/buttons.h"
#include "host/display.h"
#include "menu/button_repeat.h"
#include "menu/disk_question.h"

namespace {

struct Case {
    const char* screen;
    void (*wait)();
};

const Case CASES[] = {
    {"a menu or list waiting for a combination", [] {
         ButtonRepeat repeat;
         next_combination(repeat, true);
     }},
    {"the question about a changed disk", [] { ask_about_changed_disk(0); }},
};

}  // namespace

TEST(QuitRequest, EndsTheProgramWhileAScreenWaitsForThePlayer) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.screen);
        EXPECT_EXIT(
            {
                setenv("SDL_VIDEODRIVER", "dummy", 0);
                display.splash_wait_ms = 0;
                if (!display_open(WINDOW_SCALE_MIN)) std::exit(4);
                buttons_init();
                buttons.wait_sleep = [](uint32_t) {};
                // A screen that missed the request would read for ever: status 5 tells.
                buttons.feed = [] {
                    static int readings = 0;
                    if (++readings > 100000) std::exit(5);
                };
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
                c.wait();
                std::exit(3);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
