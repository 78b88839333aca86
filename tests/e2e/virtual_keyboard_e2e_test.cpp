// The virtual keyboard end to end: START during emulation shows it over the CPC picture, the
// D-pad and the face buttons type into BASIC, START hides it again.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "session/controls.h"
#include "host/display.h"
#include "app/headless.h"
#include "menu/main_menu.h"
#include "menu/virtual_keyboard.h"
#include "support/cpc_screen.h"
#include "support/headless_fixture.h"
#include "support/png_fixture.h"
#include "support/test_data.h"

namespace {

class VirtualKeyboardEndToEnd : public HeadlessRun {
protected:
    void boot() {
        ASSERT_EQ(start(options()), 0);
        ASSERT_TRUE(run_until([] { return cpc_screen_has_line("Ready"); }, 400)) << cpc_screen_dump();
    }

    bool run_until(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            headless_run_frames(1);
            if (done()) return true;
        }
        return false;
    }

    void buttons(std::initializer_list<int> list, bool down) {
        for (int button : list) ASSERT_TRUE(push_button_event(button, down));
    }

    // Taps a button alone: down long enough for the keyboard to look at it, then up (then the
    // buttons `then` are tapped, for a menu the button opens). The release
    // is queued at once behind events that hold no button, since a button that closes the
    // keyboard is waited on to be let go before the next frame runs.
    void tap(int button, std::initializer_list<int> then = {}) {
        buttons({button}, true);
        // One reading or two a frame, and a look at the buttons every 150 ms (8 frames).
        for (int i = 0; i < 14; ++i) {
            SDL_Event nothing{};
            nothing.type = SDL_USEREVENT;
            ASSERT_EQ(SDL_PushEvent(&nothing), 0);
        }
        buttons({button}, false);
        for (int answer : then) buttons({answer}, true), buttons({answer}, false);
        headless_run_frames(30);
    }

    // One character: the directions (and RTRIGGER) first, the face button while they are held,
    // then all let go, and time for the typed key's 300 ms and the next look at the buttons.
    void type_with(std::initializer_list<int> hold, int face) {
        buttons(hold, true);
        headless_run_frames(3);
        buttons({face}, true);
        headless_run_frames(12);
        buttons({face}, false);
        headless_run_frames(3);
        buttons(hold, false);
        headless_run_frames(25);
    }
};

constexpr int OVERLAY_X = 202, OVERLAY_Y = 42;  // 48 pixels up and left of (250, 90)

// Pixels of the 150 x 150 overlay square on the display that equal the skin picture's.
int overlay_pixels_matching(SDL_Surface* keyboard) {
    int same = 0;
    for (int y = 0; y < VKB_PICTURE_SIZE; ++y)
        for (int x = 0; x < VKB_PICTURE_SIZE; ++x)
            same += png_fixture::pixel(display.back_buffer, OVERLAY_X + x, OVERLAY_Y + y) == png_fixture::pixel(keyboard, x, y);
    return same;
}

TEST_F(VirtualKeyboardEndToEnd, TypesPrintSixTimesSevenAndBasicAnswers) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot());
    tap(BUTTON_START);
    ASSERT_TRUE(virtual_keyboard_active());

    type_with({BUTTON_RIGHT}, BUTTON_B);                 // p
    type_with({BUTTON_DOWN, BUTTON_LEFT}, BUTTON_Y);     // r
    type_with({BUTTON_UP, BUTTON_RIGHT}, BUTTON_A);      // i
    type_with({}, BUTTON_A);                             // n
    type_with({BUTTON_DOWN, BUTTON_LEFT}, BUTTON_A);     // t
    type_with({}, BUTTON_B);                             // space
    tap(BUTTON_LTRIGGER);                                // numbers
    type_with({BUTTON_RIGHT}, BUTTON_A);                 // 6
    type_with({BUTTON_DOWN, BUTTON_RIGHT, BUTTON_RTRIGGER}, BUTTON_X);  // *
    type_with({BUTTON_DOWN, BUTTON_LEFT}, BUTTON_A);     // 7
    type_with({BUTTON_RIGHT}, BUTTON_B);                 // ENTER
    headless_run_frames(20);
    EXPECT_TRUE(cpc_screen_has_line("print 6*7")) << cpc_screen_dump();
    EXPECT_TRUE(cpc_screen_has_line(" 42")) << cpc_screen_dump();
    tap(BUTTON_START);
    EXPECT_FALSE(virtual_keyboard_active());
}

// Ten quick taps of one face button, 80 ms down and 80 ms up each (four frames and four), type
// ten characters: a press between two of the keyboard's looks is kept for the next look, and a
// typed key is held just long enough to be read once. Shown again, the keyboard is on letters.
TEST_F(VirtualKeyboardEndToEnd, QuickTapsEachTypeOnceAndItOpensOnLetters) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot());
    tap(BUTTON_START);
    ASSERT_TRUE(virtual_keyboard_active());
    const char typed = char(vkb_character(VKB_LETTERS, 0, 1, 1, VKB_FACE_A));  // n
    for (int i = 0; i < 10; ++i) {
        buttons({BUTTON_A}, true);
        headless_run_frames(4);
        buttons({BUTTON_A}, false);
        headless_run_frames(4);
    }
    headless_run_frames(30);
    EXPECT_TRUE(cpc_screen_has_line(std::string(10, typed))) << cpc_screen_dump();
    EXPECT_FALSE(cpc_screen_has_line(std::string(11, typed))) << cpc_screen_dump();

    tap(BUTTON_LTRIGGER);
    EXPECT_EQ(virtual_keyboard.layout, VKB_NUMBERS);
    tap(BUTTON_START);
    EXPECT_FALSE(virtual_keyboard_active());
    tap(BUTTON_START);
    ASSERT_TRUE(virtual_keyboard_active());
    EXPECT_EQ(virtual_keyboard.layout, VKB_LETTERS);
}

TEST_F(VirtualKeyboardEndToEnd, TheRunnersButtonListTypesThroughTheKeyboard) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions o = options();
    ButtonList leave_menu, typing;
    // Y leaves the main menu of the first frame; from frame 200: START, "print 6*7", ENTER.
    ASSERT_TRUE(parse_button_list("0:Y", leave_menu));
    ASSERT_TRUE(parse_button_list("200:START,RIGHT+B,DOWN+LEFT+Y,UP+RIGHT+A,A,DOWN+LEFT+A,B,LTRIGGER,RIGHT+A,"
                                  "DOWN+RIGHT+RTRIGGER+X,DOWN+LEFT+A,RIGHT+B",
                                  typing));
    o.buttons = {leave_menu, typing};
    ASSERT_EQ(start(o), 0);
    bool answered = false;
    for (int i = 0; i < 1500 && !answered; ++i) {
        headless_run_frames(1);
        answered = cpc_screen_has_line(" 42");
    }
    EXPECT_TRUE(cpc_screen_has_line("print 6*7")) << cpc_screen_dump();
    EXPECT_TRUE(answered) << cpc_screen_dump();
    EXPECT_TRUE(virtual_keyboard_active());
}

TEST_F(VirtualKeyboardEndToEnd, TheOverlayIsDrawnOverTheEmulationUntilClosed) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot());
    SDL_Surface* keyboard = load_picture("./graphics/default/keys.png");
    ASSERT_NE(keyboard, nullptr);
    const int all = VKB_PICTURE_SIZE * VKB_PICTURE_SIZE;
    const int centre_cell = VKB_CELL_SIZE * VKB_CELL_SIZE;
    EXPECT_LT(overlay_pixels_matching(keyboard), all / 2) << "the CPC's picture before START";

    tap(BUTTON_START);
    ASSERT_TRUE(virtual_keyboard_active());
    headless_run_frames(2);
    // The whole keyboard, but for the selected centre group drawn over it.
    EXPECT_GE(overlay_pixels_matching(keyboard), all - centre_cell);

    tap(BUTTON_START);
    EXPECT_FALSE(virtual_keyboard_active());
    headless_run_frames(4);
    EXPECT_LT(overlay_pixels_matching(keyboard), all / 2) << "the CPC's picture again";
    SDL_FreeSurface(keyboard);
}

TEST_F(VirtualKeyboardEndToEnd, SelectOnTheKeyboardLeavesItForTheMainMenu) {
    REQUIRE_CPC_ROMS();
    main_menu_state.item = MAIN_MENU_LOAD_SNAPSHOT;
    HeadlessOptions o = options();
    ButtonList leave_menu, keyboard;
    ASSERT_TRUE(parse_button_list("0:Y", leave_menu));
    ASSERT_TRUE(parse_button_list("200:START,SELECT", keyboard));
    o.buttons = {leave_menu, keyboard};
    o.menu_shot = run_dir.file("menu.png");
    ASSERT_EQ(start(o), 0);
    for (int i = 0; i < 400 && !script_menu_shot_written(); ++i) headless_run_frames(1);
    // The menu that waited after SELECT is the main menu: its "Load Snapshot" line highlighted.
    ASSERT_TRUE(script_menu_shot_written());
    EXPECT_FALSE(virtual_keyboard_active());
    png_fixture::DecodedPng shot = png_fixture::decode_png(o.menu_shot);
    ASSERT_TRUE(shot.ok);
    int cyan = 0;
    const int top = main_menu_items[MAIN_MENU_LOAD_SNAPSHOT].y;
    for (int y = top; y < top + 10; ++y)
        for (int x = 50; x < 128; ++x) {
            const uint8_t* p = shot.at(x, y);
            cyan += p[0] < 40 && p[1] > 200 && p[2] > 200;
        }
    EXPECT_GT(cyan, 30) << "the highlighted first item of the main menu";
}

TEST_F(VirtualKeyboardEndToEnd, WithoutASkinTheProgramDoesNotStart) {
    REQUIRE_CPC_ROMS();
    std::system(("rm -rf '" + run_dir.file("graphics") + "'/*").c_str());
    EXPECT_EQ(start(options()), 1);
}

}  // namespace
