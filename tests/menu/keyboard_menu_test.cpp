// The keyboard and joystick menus: stepping mapping values through their range, the edited layer
// and the layer keys, what Y and SELECT do with the copies, the hotkey and reset actions, and the
// joystick options with auto-fire.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "session/controls.h"
#include "session/session.h"
#include "host/display.h"
#include "session/settings.h"
#include "machine/gate_array.h"
#include "session/save_slots.h"
#include "menu/keyboard_menu.h"
#include "support/button_script.h"
#include "support/temp_dir.h"
#include "menu/gui.h"
#include "menu/virtual_keyboard.h"

namespace {

constexpr ButtonMask LEFT = button_bit(BUTTON_LEFT), RIGHT = button_bit(BUTTON_RIGHT);
constexpr ButtonMask UP = button_bit(BUTTON_UP), DOWN = button_bit(BUTTON_DOWN);
constexpr ButtonMask A = button_bit(BUTTON_A), B = button_bit(BUTTON_B), Y = button_bit(BUTTON_Y), SELECT = button_bit(BUTTON_SELECT);
constexpr ButtonMask LT = button_bit(BUTTON_LTRIGGER), RT = button_bit(BUTTON_RTRIGGER);

class KeyboardMenu : public ::testing::Test {
protected:
    // The order matters: the mapping is reset before the menu takes its copy, or the copy would
    // hold what an earlier test left. The sleep is replaced by one that returns at once, so waits
    // for buttons cost no time. The kbd folder is only named here, not made; the save test relies
    // on that.
    void SetUp() override {
        display.splash_wait_ms = 0;
        ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
        fill_builtin_defaults();
        input_init();
        reset_key_mapping();
        reset_joystick_options();
        saved_sleep = buttons.wait_sleep;
        buttons.wait_sleep = [](uint32_t) {};
        keyboard_menu_state = {button_mapping, KBD_LAYER_STANDARD, KBD_LOAD, false};
        std::snprintf(settings.kbd_dir, SETTINGS_PATH_MAX, "%s/kbd", dir.path().c_str());
        std::snprintf(settings.base_dir, SETTINGS_PATH_MAX, "%s", dir.path().c_str());
        std::snprintf(session.game_name, GAME_NAME_MAX, "somegame");
    }
    // The mapping, options, menu states, game name and sleep function are globals shared with
    // other tests, so they are put back here. Pictures and the virtual keyboard are released while
    // the display is still open.
    void TearDown() override {
        buttons.wait_sleep = saved_sleep;
        reset_key_mapping();
        reset_joystick_options();
        fill_builtin_defaults();
        std::snprintf(session.game_name, GAME_NAME_MAX, "default");
        keyboard_menu_state = {default_button_mapping, KBD_LAYER_STANDARD, KBD_LOAD, false};
        joystick_menu_state.item = JOY_LOAD;
        gui_forget_pictures();
        virtual_keyboard_free();
        display_close();
    }
    // The name of the value a row holds in the layer being edited. It reads the menu's copy, not
    // the live mapping, so a test sees edits before SELECT applies them.
    std::string shown(int item) {
        char text[64];
        int slot = keyboard_item_slot(item);
        const ButtonMapping& m = keyboard_menu_state.copy;
        int layer = keyboard_menu_state.layer;
        const CpcKeyCode* table = layer == KBD_LAYER_LEFT ? m.l_layer : layer == KBD_LAYER_RIGHT ? m.r_layer : m.primary;
        return mapping_value_name(table[slot], text, sizeof text);
    }
    void on(int item) { keyboard_menu_state.item = item; }

    TempDir dir;
    WaitSleep saved_sleep = nullptr;
};

// Rows count from KBD_FIRST_SLOT: the four directions take offsets 0 to 3, B is at 4 and X at 6.
constexpr int UP_ROW = KBD_FIRST_SLOT, B_ROW = KBD_FIRST_SLOT + 4, X_ROW = KBD_FIRST_SLOT + 6;

// The rows a player picks for "the D-pad" are the slots the D-pad plays, with the swap off (the
// JOY_ slots, as the files have always had them) and on.
TEST_F(KeyboardMenu, TheDpadRowsMapTheDpadAsItPlays) {
    // The second group of four directions starts at offset 11; the swap exchanges the slots of the
    // two groups.
    constexpr int SWAPPED_UP_ROW = KBD_FIRST_SLOT + 11;
    struct Case {
        uint8_t swap;
        int row;
        int slot;
    } cases[] = {
        {0, UP_ROW, SLOT_JOY_UP},        {0, UP_ROW + 1, SLOT_JOY_DOWN},   {0, UP_ROW + 2, SLOT_JOY_LEFT},
        {0, UP_ROW + 3, SLOT_JOY_RIGHT}, {0, SWAPPED_UP_ROW, BUTTON_UP},   {0, SWAPPED_UP_ROW + 3, BUTTON_RIGHT},
        {1, UP_ROW, BUTTON_UP},          {1, UP_ROW + 3, BUTTON_RIGHT},    {1, SWAPPED_UP_ROW, SLOT_JOY_UP},
        {1, SWAPPED_UP_ROW + 1, SLOT_JOY_DOWN}, {0, B_ROW, BUTTON_B},      {1, B_ROW, BUTTON_B},
    };
    for (const Case& c : cases) {
        // Only the live option changes between cases, so the row-to-slot mapping must follow it at
        // once. The B row gives BUTTON_B with the swap on or off.
        joystick_options.reverse_analog = c.swap;
        EXPECT_EQ(keyboard_item_slot(c.row), c.slot) << "swap " << int(c.swap) << ", row " << c.row - KBD_FIRST_SLOT;
    }
    // A roguelike on I / J / K / L: the D-pad rows set in the menu move it.
    joystick_options.reverse_analog = 0;
    const CpcKeyCode keys[4] = {44, 46, 45, 47};  // i k j l: up down left right
    // Keys are written through keyboard_item_slot, so with the swap off they land in the JOY_
    // slots, not in those named after the D-pad buttons.
    for (int row = 0; row < 4; ++row) keyboard_menu_state.copy.primary[keyboard_item_slot(UP_ROW + row)] = keys[row];
    EXPECT_EQ(keyboard_menu_handle(SELECT), ScreenStep::leave);
    input_init();
    // A set bit means a key is up, so 0xFF releases the whole matrix. Each press below must then
    // clear the bit of its own key, and its release keeps it from affecting the next check.
    std::memset(keyboard_matrix, 0xFF, sizeof keyboard_matrix);
    const int buttons_in_order[4] = {BUTTON_UP, BUTTON_DOWN, BUTTON_LEFT, BUTTON_RIGHT};
    for (int row = 0; row < 4; ++row) {
        map_button_event(buttons_in_order[row], true);
        const CpcKeyEntry& e = cpc_key_names[keys[row]];
        EXPECT_FALSE(keyboard_matrix[e.row] & (1u << e.bit)) << e.name;
        map_button_event(buttons_in_order[row], false);
    }
}

// Values below zero are special: -1 is unassigned, -2 and -3 are the layer keys. RIGHT from -1
// gives code 0, the key "0". -3 is the lowest value, so LEFT wraps to the highest, C_SCREEN, and
// RIGHT wraps back.
TEST_F(KeyboardMenu, ValuesStepThroughEveryCodeAndWrap) {
    on(UP_ROW);
    keyboard_menu_state.copy.primary[keyboard_item_slot(UP_ROW)] = -1;
    keyboard_menu_handle(RIGHT);
    EXPECT_EQ(shown(UP_ROW), "0");
    keyboard_menu_state.copy.primary[keyboard_item_slot(UP_ROW)] = -3;
    EXPECT_EQ(shown(UP_ROW), "R MAPPING");
    keyboard_menu_handle(LEFT);
    EXPECT_EQ(shown(UP_ROW), "C_SCREEN");
    keyboard_menu_handle(RIGHT);
    EXPECT_EQ(shown(UP_ROW), "R MAPPING");
    keyboard_menu_handle(A);
    EXPECT_EQ(shown(UP_ROW), "R MAPPING") << "A and B do nothing on a button row";
    // Codes without a name of their own are shown by number, as "KEY 200".
    struct Case {
        int value;
        const char* name;
    } names[] = {{-1, "UNASSIGNED"}, {-2, "L MAPPING"}, {36, "a"}, {126, "SPACE"}, {200, "KEY 200"}, {600, "KEY 600"}};
    char text[64];
    for (const Case& c : names) EXPECT_STREQ(mapping_value_name(c.value, text, sizeof text), c.name);
}

// The layer key is set once, in the standard layer, and must show up in the other two; otherwise
// its meaning would depend on the layer being edited. RT goes standard, left, right and round
// again, LT goes the other way. On the KBD_MAPPING row RIGHT acts as RT, and A as LEFT does.
TEST_F(KeyboardMenu, ALayerKeyWorksTheSameInEveryLayer) {
    on(B_ROW);
    keyboard_menu_state.copy.primary[BUTTON_B] = -1;
    keyboard_menu_handle(LEFT);  // -1 -> -2
    EXPECT_EQ(shown(B_ROW), "L MAPPING");
    keyboard_menu_handle(RT);    // standard -> left
    EXPECT_EQ(keyboard_menu_state.layer, KBD_LAYER_LEFT);
    EXPECT_EQ(shown(B_ROW), "L MAPPING");
    keyboard_menu_handle(RT);    // left -> right
    EXPECT_EQ(keyboard_menu_state.layer, KBD_LAYER_RIGHT);
    EXPECT_EQ(shown(B_ROW), "L MAPPING");
    keyboard_menu_handle(LT);    // right -> left
    EXPECT_EQ(keyboard_menu_state.layer, KBD_LAYER_LEFT);
    keyboard_menu_handle(LT);    // left -> standard
    EXPECT_EQ(keyboard_menu_state.layer, KBD_LAYER_STANDARD);
    keyboard_menu_handle(LT);    // standard -> right
    EXPECT_EQ(keyboard_menu_state.layer, KBD_LAYER_RIGHT);
    on(KBD_MAPPING);
    keyboard_menu_handle(RIGHT);  // right -> standard
    EXPECT_EQ(keyboard_menu_state.layer, KBD_LAYER_STANDARD);
    keyboard_menu_handle(RIGHT);  // standard -> left
    EXPECT_EQ(keyboard_menu_state.layer, KBD_LAYER_LEFT);
    keyboard_menu_handle(A);      // as LEFT: left -> standard
    EXPECT_EQ(keyboard_menu_state.layer, KBD_LAYER_STANDARD);
}

TEST_F(KeyboardMenu, YDropsTheCopyAndSelectAppliesIt) {
    on(X_ROW);
    keyboard_menu_handle(RIGHT);
    EXPECT_EQ(keyboard_menu_handle(Y), ScreenStep::leave);
    EXPECT_EQ(button_mapping.primary[BUTTON_X], RETURN);
    // Starts again from the live mapping, so the edit that Y refused cannot add to this one: a
    // single RIGHT gives RETURN + 1.
    keyboard_menu_state.copy = button_mapping;
    keyboard_menu_handle(RIGHT);
    EXPECT_EQ(keyboard_menu_handle(SELECT), ScreenStep::leave);
    EXPECT_EQ(button_mapping.primary[BUTTON_X], RETURN + 1);
    // Leaving does not reset the cursor, so UP moves from the X row to the one above it.
    EXPECT_EQ(keyboard_menu_handle(UP), ScreenStep::stay);
    EXPECT_EQ(keyboard_menu_state.item, X_ROW - 1);
    on(0);
    keyboard_menu_handle(UP);
    EXPECT_EQ(keyboard_menu_state.item, KBD_BACK) << "from the first item to the last";
    keyboard_menu_handle(DOWN);
    EXPECT_EQ(keyboard_menu_state.item, 0);
}

// Both actions change the live mapping without SELECT and bring the copy into line, or a later
// SELECT would write the old values back. The hotkey action restores C_LOAD but leaves the plain
// slot at 36; the full reset then returns that slot to DEL.
TEST_F(KeyboardMenu, HotkeysAndResetWorkOnTheLiveMapping) {
    button_mapping.l_layer[BUTTON_X] = SPACE;   // a hotkey slot changed
    button_mapping.primary[BUTTON_Y] = 36;      // and a plain one
    keyboard_menu_state.copy = button_mapping;
    on(KBD_HOTKEYS);
    keyboard_menu_handle(A);
    EXPECT_EQ(button_mapping.l_layer[BUTTON_X], C_LOAD);
    EXPECT_EQ(button_mapping.primary[BUTTON_Y], 36);
    EXPECT_EQ(keyboard_menu_state.copy.l_layer[BUTTON_X], C_LOAD);
    on(KBD_RESET);
    keyboard_menu_handle(B);
    EXPECT_EQ(button_mapping.primary[BUTTON_Y], DEL);
    EXPECT_EQ(keyboard_menu_state.copy.primary[BUTTON_Y], DEL);
}

// Saving does not create the folder, so the first attempt writes nothing. The cursor stays on the
// save row and the second attempt succeeds.
TEST_F(KeyboardMenu, SaveWritesTheGamesKeyMap) {
    on(KBD_SAVE);
    keyboard_menu_handle(A);
    EXPECT_FALSE(dir.exists("kbd/somegame.kbd")) << "no kbd folder";
    dir.make_dir("kbd");
    keyboard_menu_state.copy.primary[BUTTON_A] = 19;
    keyboard_menu_handle(A);
    EXPECT_EQ(button_mapping.primary[BUTTON_A], 19) << "saving applies";
    // The leading newline makes this match a whole line, not the end of a longer slot name that
    // also ends in A.
    EXPECT_NE(dir.read("kbd/somegame.kbd").find("\nA=19\n"), std::string::npos);
}

// The cursor persists between calls of joystick_menu, so each script continues from the row where
// the last one stopped. Going up from JOY_LOAD the rows are auto-fire, period and the analog swap.
// Each script stands in its own block, so it is gone before the next one takes over the buttons.
TEST_F(KeyboardMenu, JoystickOptionsKeepTheirRangesAndAutoFireSwitchesOnlyOnAChange) {
    // Period 19 (shown 20): RIGHT keeps it; auto-fire on, then applied.
    joystick_options.auto_fire_period = 19;
    {
        // Two steps up reach the period, where RIGHT stays at the upper limit of 19. One more
        // reaches the swap, and two down come back to auto-fire. SELECT applies all of it.
        ButtonScript script(press_sequence({"UP", "UP", "RIGHT", "UP", "RIGHT", "DOWN", "DOWN", "RIGHT", "SELECT"}));
        joystick_menu();
        EXPECT_FALSE(script.ran_out());
    }
    EXPECT_EQ(joystick_options.auto_fire_period, 19);
    EXPECT_EQ(joystick_options.reverse_analog, 1);
    EXPECT_EQ(joystick_options.auto_fire, 1);
    // Auto-fire holds its fire line down now: leaving without a change of the mode keeps it.
    joystick_options.auto_fire_pressed = 0;
    // Sets up by hand what a running auto-fire would leave: the held key is recorded and its line
    // pressed in the matrix. Both must agree, since the release is checked in both places.
    input_state.auto_fire_held = J0_FIRE1;
    cpc_key_event(J0_FIRE1, true);
    {
        // From the auto-fire row one step up is the period, and LEFT takes it from 19 to 18.
        // Applying that must not count as a switch of the mode.
        ButtonScript script(press_sequence({"UP", "LEFT", "SELECT"}));
        joystick_menu();
    }
    EXPECT_EQ(joystick_options.auto_fire_period, 18);
    EXPECT_EQ(input_state.auto_fire_held, J0_FIRE1) << "no switch, nothing let go";
    // Off, and Y: nothing changes; off, and SELECT: the held line is let go.
    {
        ButtonScript script(press_sequence({"DOWN", "RIGHT", "Y"}));
        joystick_menu();
    }
    EXPECT_EQ(joystick_options.auto_fire, 1);
    {
        // The cursor is still on the auto-fire row after Y, so RIGHT alone turns the mode off this
        // time.
        ButtonScript script(press_sequence({"RIGHT", "SELECT"}));
        joystick_menu();
    }
    EXPECT_EQ(joystick_options.auto_fire, 0);
    EXPECT_EQ(input_state.auto_fire_held, KEY_UNASSIGNED);
    // Fire 1 is bit 4 (0x10) of matrix row 9, and a set bit means up.
    EXPECT_TRUE(keyboard_matrix[9] & 0x10) << "the fire line is up";
}

// The script leaves with Y, which drops pending edits, so the defaults seen afterwards show that
// the reset acted on the live options at once. It must also release the held fire line, or the
// machine would see the button pressed for good.
TEST_F(KeyboardMenu, ResetJoystickLetsGoOfTheFireLine) {
    joystick_options.auto_fire = 1;
    joystick_options.auto_fire_period = 3;
    input_state.auto_fire_held = J0_FIRE1;
    cpc_key_event(J0_FIRE1, true);
    joystick_menu_state.item = JOY_RESET;
    {
        ButtonScript script(press_sequence({"A", "Y"}));
        joystick_menu();
    }
    EXPECT_EQ(joystick_options.auto_fire, 0);
    EXPECT_EQ(joystick_options.auto_fire_period, AUTO_FIRE_PERIOD_DEFAULT);
    EXPECT_TRUE(keyboard_matrix[9] & 0x10);
}

}  // namespace
