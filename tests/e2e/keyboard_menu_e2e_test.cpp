// The keyboard and joystick menus in the running program: a key given to a button on the virtual
// keyboard and saved types on the CPC after a fresh start; the auto-fire period set in the
// joystick menu changes how fast the fire line toggles; bad files picked in the requester.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/controls.h"
#include "machine/cpc_keys.h"
#include "host/display.h"
#include "app/headless.h"
#include "host/png_image.h"
#include "machine/gate_array.h"
#include "menu/keyboard_menu.h"
#include "menu/virtual_keyboard.h"
#include "menu/settings_menu.h"
#include "session/settings.h"
#include "machine/memory.h"
#include "support/button_script.h"
#include "support/cpc_screen.h"
#include "support/headless_fixture.h"
#include "support/png_fixture.h"
#include "support/test_data.h"

namespace {

class KeyboardMenuEndToEnd : public HeadlessRun {
protected:
    void SetUp() override {
        saved_sleep = buttons.wait_sleep;
        buttons.wait_sleep = [](uint32_t) {};
    }
    void TearDown() override {
        buttons.wait_sleep = saved_sleep;
        keyboard_menu_state = {default_button_mapping, KBD_LAYER_STANDARD, KBD_LOAD, false};
        joystick_menu_state.item = JOY_LOAD;
        settings_menu_state.item = SETTINGS_LOAD;
    }
    void boot(HeadlessOptions o) {
        ASSERT_EQ(start(o), 0);
        for (int i = 0; i < 400 && !cpc_screen_has_line("Ready"); ++i) headless_run_frames(1);
        ASSERT_TRUE(cpc_screen_has_line("Ready")) << cpc_screen_dump();
    }
    template <typename Menu>
    void with_buttons(const std::vector<std::string>& chords, Menu menu) {
        ButtonScript script(press_sequence(chords));
        menu();
        EXPECT_FALSE(script.ran_out()) << "the menu was still open at the script's end";
    }
    // Frames in which the fire line of joystick 0 changes, over `frames` frames.
    int fire_toggles(int frames) {
        int toggles = 0;
        bool down = !(keyboard_matrix[9] & 0x10);
        for (int i = 0; i < frames; ++i) {
            headless_run_frames(1);
            bool now = !(keyboard_matrix[9] & 0x10);
            toggles += now != down;
            down = now;
        }
        return toggles;
    }
    WaitSleep saved_sleep = nullptr;
};

TEST_F(KeyboardMenuEndToEnd, AKeyTypedOnTheVirtualKeyboardAndSavedTypesAfterARestart) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot(options()));
    // From "Load Keyboard" up to "A        :", START, J (shifted letters, left group, Y), START
    // to hide the keyboard, down to "Save Keyboard", save, out.
    std::vector<std::string> chords(size_t(KBD_LOAD - (KBD_FIRST_SLOT + 7)), "UP");
    chords.insert(chords.end(), {"START", "LEFT+RTRIGGER+Y", "START"});
    for (int i = KBD_FIRST_SLOT + 7; i < KBD_SAVE; ++i) chords.push_back("DOWN");
    chords.insert(chords.end(), {"A", "Y"});
    with_buttons(chords, keyboard_menu);
    EXPECT_EQ(button_mapping.primary[BUTTON_A], 19) << "J, the j key with SHIFT";
    EXPECT_NE(run_dir.read("kbd/default.kbd").find("\nA=19\n"), std::string::npos);

    stop();
    ASSERT_NO_FATAL_FAILURE(boot(options()));
    EXPECT_EQ(button_mapping.primary[BUTTON_A], 19);
    ASSERT_TRUE(push_button_event(BUTTON_A, true));
    headless_run_frames(3);
    ASSERT_TRUE(push_button_event(BUTTON_A, false));
    headless_run_frames(10);
    EXPECT_TRUE(cpc_screen_has_line("J")) << cpc_screen_dump();
}

TEST_F(KeyboardMenuEndToEnd, TheVirtualKeyboardSitsBesideTheButtonRows) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot(options()));
    keyboard_menu_state.item = KBD_SAVE;
    keyboard_menu_state.copy = button_mapping;
    keyboard_menu_handle(button_bit(BUTTON_START));
    EXPECT_TRUE(keyboard_menu_state.keyboard_shown);
    EXPECT_EQ(keyboard_menu_state.item, KBD_FIRST_SLOT) << "a button row is highlighted";
    keyboard_menu_draw();
    SDL_Surface* keys = load_picture("./graphics/default/keys.png");
    ASSERT_NE(keys, nullptr);
    // At (240, 40): the keyboard's top-left corner, outside the selected centre cell.
    EXPECT_EQ(png_fixture::pixel(display.back_buffer, 240, 40), png_fixture::pixel(keys, 0, 0));
    EXPECT_EQ(png_fixture::pixel(display.back_buffer, 240 + 149, 40 + 149), png_fixture::pixel(keys, 149, 149));
    SDL_FreeSurface(keys);
    keyboard_menu_state.keyboard_shown = false;
}

TEST_F(KeyboardMenuEndToEnd, TheSkinItemSwitchesThePictures) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot(options()));
    ASSERT_EQ(keyboard_skins.count, 2);
    EXPECT_EQ(virtual_keyboard_skin(), 0) << "default/";
    keyboard_menu_state.item = KBD_SKIN;
    keyboard_menu_handle(button_bit(BUTTON_RIGHT));
    EXPECT_EQ(virtual_keyboard_skin(), 1) << "green/";
    EXPECT_EQ(settings.host_kbd_skin, 1);
    SDL_Surface* green = load_picture("./graphics/green/keys.png");
    ASSERT_NE(green, nullptr);
    virtual_keyboard_place(0, 0);
    virtual_keyboard.column = virtual_keyboard.row = 1;
    virtual_keyboard_draw();
    EXPECT_EQ(png_fixture::pixel(display.back_buffer, 250, 90), png_fixture::pixel(green, 0, 0));
    SDL_FreeSurface(green);
    keyboard_menu_handle(button_bit(BUTTON_RIGHT));
    EXPECT_EQ(virtual_keyboard_skin(), 0) << "round to the first again";
    keyboard_menu_handle(button_bit(BUTTON_B));
    EXPECT_EQ(virtual_keyboard_skin(), 1) << "B steps back";
}

TEST_F(KeyboardMenuEndToEnd, TheAutoFirePeriodChangesTheToggling) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot(options()));
    // "Auto fire mode" on with the default period 10 (shown 11).
    with_buttons({"UP", "RIGHT", "SELECT"}, joystick_menu);
    ASSERT_EQ(joystick_options.auto_fire, 1);
    int at_ten = fire_toggles(200);
    // Period 4 (shown 5): slower.
    with_buttons({"UP", "LEFT", "LEFT", "LEFT", "LEFT", "LEFT", "LEFT", "SELECT"}, joystick_menu);
    ASSERT_EQ(joystick_options.auto_fire_period, 4);
    int at_four = fire_toggles(200);
    // Half a cycle is a little over 1 s / (period + 1), in whole frames of 20 ms: 5 and 11 frames.
    EXPECT_NEAR(at_ten, 200 / 5, 2);
    EXPECT_NEAR(at_four, 200 / 11, 2);
}

TEST_F(KeyboardMenuEndToEnd, BinaryJunkPickedInTheRequesterLeavesEverythingWorking) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot(options()));
    std::string junk;
    for (int i = 0; i < 5000; ++i) junk += char((i * 7919) & 0xFF);
    for (const char* file : {"kbd/junk.kbd", "joy/junk.joy", "set/junk.set"}) run_dir.write(file, junk);
    run_dir.write("kbd/default.kbd", "A=19\n");
    // Load Keyboard, the requester in kbd/: "..", default.kbd, junk.kbd.
    with_buttons({"A", "DOWN", "DOWN", "A", "Y"}, keyboard_menu);
    EXPECT_EQ(run_dir.read("kbd/junk.kbd"), junk) << "the picked file is only read";
    EXPECT_EQ(run_dir.read("kbd/default.kbd"), "A=19\n");
    with_buttons({"A", "DOWN", "DOWN", "A", "Y"}, joystick_menu);
    EXPECT_EQ(run_dir.read("joy/junk.joy"), junk);
    EXPECT_GE(joystick_options.auto_fire_period, 0);
    // Load settings, the requester in set/: "..", junk.set.
    settings_menu_state.item = SETTINGS_LOAD;
    with_buttons({"A", "DOWN", "A", "Y"}, settings_menu);
    EXPECT_EQ(run_dir.read("set/junk.set"), junk);
    EXPECT_GE(settings.ram_size, 64);
    EXPECT_LE(settings.ram_size, ram_allocated_kb) << "the RAM block is never smaller than the size";
    // The program still runs and types.
    for (int i = 0; i < 50; ++i) headless_run_frames(1);
    ASSERT_TRUE(push_button_event(BUTTON_X, true));
    headless_run_frames(3);
    ASSERT_TRUE(push_button_event(BUTTON_X, false));
    headless_run_frames(10);
    EXPECT_TRUE(cpc_screen_has_line("Ready")) << cpc_screen_dump();
}

}  // namespace
