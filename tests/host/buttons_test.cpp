// The console buttons through SDL key events: one key event per menu reading, every event per
// frame reading, the keycodes of desktop and
// console drivers, the waits, and a quit request, on a fake millisecond clock.
#include <gtest/gtest.h>

#include <SDL.h>
#include <csignal>
#include <cstdlib>

#include "host/buttons.h"
#include "host/keycodes.h"
#include "host/pacer.h"

namespace {

uint32_t fake_ms = 0;
uint32_t fake_tick() { return fake_ms; }

class Buttons : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        pacer.tick_source = fake_tick;
        SDL_Event drop;
        while (SDL_PollEvent(&drop)) {
        }
        fake_ms = 5000;
        buttons_init();
    }
    void TearDown() override {
        buttons.quit_requested = false;
        pacer.tick_source = SDL_GetTicks;
        SDL_Quit();
    }
};

}  // namespace

TEST_F(Buttons, ReadButtonsTakesOneKeyEventPerCall) {
    ButtonSample sample;
    EXPECT_FALSE(read_buttons(sample));
    push_button_event(BUTTON_UP, true);
    SDL_Event other{};
    other.type = SDL_KEYDOWN;
    other.key.keysym.scancode = 30;  // KEY_A: not a console button
    SDL_PushEvent(&other);
    other = SDL_Event{};
    other.type = SDL_MOUSEBUTTONDOWN;
    SDL_PushEvent(&other);
    push_button_event(BUTTON_RTRIGGER, true);
    push_button_event(BUTTON_UP, false);
    // The key that is no button is a reading of its own; the mouse button is passed over on the
    // way to the next key.
    const ButtonMask expected[] = {button_bit(BUTTON_UP), button_bit(BUTTON_UP),
                                   button_bit(BUTTON_UP) | button_bit(BUTTON_RTRIGGER),
                                   button_bit(BUTTON_RTRIGGER), button_bit(BUTTON_RTRIGGER)};
    for (ButtonMask mask : expected) {
        EXPECT_TRUE(read_buttons(sample));
        EXPECT_EQ(sample.mask, mask);
        EXPECT_EQ(sample.time_us, fake_ms * 1000u);
    }
    EXPECT_FALSE(push_button_event(BUTTON_JOY_FIRE, true)) << "no key sets JOY_FIRE";
    push_button_event(BUTTON_RTRIGGER, false);
    wait_for_release();
    EXPECT_FALSE(read_buttons(sample));
    push_button_event(BUTTON_SELECT, true);
    wait_for_button(sample);
    EXPECT_EQ(sample.mask, button_bit(BUTTON_SELECT));
}

TEST_F(Buttons, AFrameReadingTakesEveryPendingEventAndKeepsATap) {
    ButtonSample sample;
    // A moving mouse in a window: none of it reaches the queue, so it delays no key.
    for (int i = 0; i < 50; ++i) {
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        SDL_PushEvent(&motion);
    }
    push_button_event(BUTTON_A, true);
    push_button_event(BUTTON_B, true);
    push_button_event(BUTTON_X, true);
    push_button_event(BUTTON_X, false);
    EXPECT_TRUE(read_all_buttons(sample));
    EXPECT_EQ(sample.mask, button_bit(BUTTON_A) | button_bit(BUTTON_B)) << "both presses in one reading";
    EXPECT_EQ(buttons.pressed, button_bit(BUTTON_A) | button_bit(BUTTON_B) | button_bit(BUTTON_X))
        << "the tap within the reading is kept";
    SDL_Event left;
    EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_ALLEVENTS), 0) << "nothing is left for later";
    push_button_event(BUTTON_A, false);
    EXPECT_TRUE(read_all_buttons(sample));
    EXPECT_EQ(sample.mask, button_bit(BUTTON_B));
    EXPECT_EQ(buttons.pressed, 0u);
}

TEST_F(Buttons, AQuitRequestIsNotedAndEndsTheWaits) {
    // A closed desktop window or a terminal's Ctrl-C arrives as SDL_QUIT; the loop that reads the
    // buttons ends the program on it, and nobody may be left waiting for a button meanwhile.
    WaitSleep saved_sleep = buttons.wait_sleep;
    static int sleeps;
    sleeps = 0;
    buttons.wait_sleep = [](uint32_t) { ++sleeps; };
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    ButtonSample sample;
    EXPECT_FALSE(read_buttons(sample));
    EXPECT_TRUE(buttons.quit_requested);
    wait_for_button(sample);
    EXPECT_EQ(sample.mask, 0u);
    push_button_event(BUTTON_B, true);
    read_buttons(sample);
    wait_for_release();
    EXPECT_EQ(sleeps, 0) << "a wait went on after the quit request";
    buttons_init();
    EXPECT_TRUE(buttons.quit_requested) << "a fresh start of the controls keeps the request";
    EXPECT_EQ(buttons.held, 0u);
    buttons.wait_sleep = saved_sleep;
}

// The ending signals only set the program's flag: the next reading notes the quit, the waits end,
// and letting the signals go puts back the handlers that were there before.
TEST_F(Buttons, EndingSignalsOnlySetTheQuitFlag) {
    WaitSleep saved_sleep = buttons.wait_sleep;
    static int sleeps;
    buttons.wait_sleep = [](uint32_t) { ++sleeps; };
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        struct sigaction before {};
        sigaction(signal_number, nullptr, &before);
        buttons_catch_signals();
        EXPECT_TRUE(buttons_signals_caught());
        EXPECT_FALSE(quit_requested());
        sleeps = 0;
        std::raise(signal_number);
        EXPECT_TRUE(quit_requested());
        ButtonSample sample;
        wait_for_button(sample);
        EXPECT_TRUE(buttons.quit_requested);
        EXPECT_EQ(sleeps, 0) << "a wait went on after the signal";
        buttons_release_signals();
        EXPECT_FALSE(buttons_signals_caught());
        struct sigaction after {};
        sigaction(signal_number, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler);
        quit_signal = 0;
        buttons.quit_requested = false;
    }
    buttons.wait_sleep = saved_sleep;
}

TEST_F(Buttons, DesktopAndConsoleKeycodesReachTheSameButtons) {
    struct Case {
        const char* driver;
        uint8_t scancode;
        int button;
    };
    const Case cases[] = {
        // X keycodes of a desktop keyboard.
        {"x11", 111, BUTTON_UP},      {"x11", 114, BUTTON_RIGHT},    {"x11", 116, BUTTON_DOWN},
        {"x11", 113, BUTTON_LEFT},    {"x11", 65, BUTTON_X},         {"x11", 37, BUTTON_A},
        {"x11", 64, BUTTON_B},        {"x11", 50, BUTTON_Y},         {"x11", 9, BUTTON_SELECT},
        {"x11", 36, BUTTON_START},    {"x11", 23, BUTTON_LTRIGGER},  {"x11", 22, BUTTON_RTRIGGER},
        {"x11", 103, -1},             {"x11", 1, -1},                {"x11", 0, -1},
        // Linux keycodes on the console's frame buffer and in the tests.
        {"fbcon", 103, BUTTON_UP},    {"fbcon", 1, BUTTON_SELECT},   {"fbcon", 14, BUTTON_RTRIGGER},
        {"fbcon", 111, -1},           {"dummy", 28, BUTTON_START},   {"dummy", 0, -1},
        {nullptr, 42, BUTTON_Y},
    };
    for (const Case& c : cases) {
        keycodes_init(c.driver);
        EXPECT_EQ(button_for_keycode(linux_keycode(c.scancode)), c.button)
            << (c.driver ? c.driver : "none") << " scancode " << int(c.scancode);
    }
    // Pushed events carry the scancode the driver would send, so they read back as the button.
    for (const char* driver : {"x11", "dummy"}) {
        keycodes_init(driver);
        ButtonSample sample;
        push_button_event(BUTTON_LTRIGGER, true);
        read_buttons(sample);
        EXPECT_EQ(sample.mask, button_bit(BUTTON_LTRIGGER)) << driver;
        push_button_event(BUTTON_LTRIGGER, false);
        read_buttons(sample);
    }
    keycodes_init("dummy");
}
