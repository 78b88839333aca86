/*
 * Lets the player edit four joystick options, and load, save or reset them. The value actions
 * change only joystick_menu_state.copy; apply_copy carries it over to joystick_options on SELECT,
 * "Back to Menu", saving and a confirmed settings reset. Loading and resetting go the other way:
 * they change the live options, and reload_copy then refreshes the copy. run_menu drives it all
 * through the function pointers in JOYSTICK_MENU.
 */
#include <cstdio>

#include "host/display.h"
#include "session/session.h"
#include "session/settings.h"
#include "session/save_slots.h"
#include "menu/file_requester.h"
#include "menu/gui.h"
#include "menu/keyboard_menu.h"
#include "menu/menu_loop.h"
#include "menu/settings_menu.h"

JoystickMenuState joystick_menu_state = {{}, JOY_LOAD};

namespace {

constexpr int REQUEST_JOYSTICK = 4;  // the file requester's kind for .joy files

constexpr int LABEL_X = 50;
constexpr int VALUE_X = 190;
constexpr int MESSAGE_X = 220;
constexpr int MESSAGE_Y = 80;

void reload_copy() { joystick_menu_state.copy = joystick_options; }

// Writes just the four options edited here; other fields of joystick_options keep their live
// values.
void apply_copy() {
    joystick_options.reverse_analog = joystick_menu_state.copy.reverse_analog;
    joystick_options.auto_fire_joystick = joystick_menu_state.copy.auto_fire_joystick;
    joystick_options.auto_fire_period = joystick_menu_state.copy.auto_fire_period;
    // Switching goes through set_auto_fire, which lets go of a fire line auto-fire holds.
    if (joystick_menu_state.copy.auto_fire != joystick_options.auto_fire) set_auto_fire(joystick_menu_state.copy.auto_fire != 0);
}

// Declared ahead because the actions need the table for their messages, while the table needs the
// actions' addresses.
const Menu& joystick_menu_table();

void message(const char* text, MenuColour colour) { menu_message(joystick_menu_table(), text, colour); }

MenuOutcome active_action(MenuKey) {
    joystick_menu_state.copy.auto_fire_joystick = !joystick_menu_state.copy.auto_fire_joystick;
    return MenuOutcome::stay;
}

MenuOutcome swap_action(MenuKey) {
    joystick_menu_state.copy.reverse_analog = !joystick_menu_state.copy.reverse_analog;
    return MenuOutcome::stay;
}

// RIGHT raises the period and any other key that gets here lowers it. It stops at 0 and
// AUTO_FIRE_PERIOD_MAX without wrapping round.
MenuOutcome period_action(MenuKey key) {
    int32_t& period = joystick_menu_state.copy.auto_fire_period;
    if (key == MenuKey::right) {
        if (period < AUTO_FIRE_PERIOD_MAX) ++period;
    } else if (period > 0) {
        --period;
    }
    return MenuOutcome::stay;
}

MenuOutcome auto_fire_action(MenuKey) {
    joystick_menu_state.copy.auto_fire = !joystick_menu_state.copy.auto_fire;
    return MenuOutcome::stay;
}

MenuOutcome load_action(MenuKey) {
    int result = file_requester(REQUEST_JOYSTICK, 'A');
    if (result == REQUESTER_QUIT) return MenuOutcome::quit;
    if (result == REQUESTER_LOADED) {
        message("File loaded !", MENU_YELLOW);
        // Without this the menu would show the old values, and leaving it would write them over
        // the loaded ones. Edits not yet applied are lost.
        reload_copy();
    } else if (result == REQUESTER_FAILED) {
        menu_failure_message(joystick_menu_table(), "Can't load file !", session.last_load_result);
    }
    return MenuOutcome::stay_afresh;
}

MenuOutcome save_action(MenuKey) {
    // save_joy_file is given only a path, not the copy, so the edits have to be in
    // joystick_options first. They therefore stay in force even if the saving fails.
    apply_copy();
    char path[600];
    std::snprintf(path, sizeof path, "%s/joy/%s.joy", settings.base_dir, session.game_name);
    if (save_joy_file(path) == 0) message("File saved !", MENU_YELLOW);
    else message("Can't save file !", MENU_RED);
    return MenuOutcome::stay_afresh;
}

MenuOutcome reset_action(MenuKey) {
    message("Reset joystick !", MENU_RED);
    // A fire line that auto-fire holds down is let go first, or it would stay down for good.
    set_auto_fire(false);
    reset_joystick_options();
    // The copy must follow the reset, or apply_copy would bring the old values back on the way
    // out.
    reload_copy();
    return MenuOutcome::stay;
}

MenuOutcome back_action(MenuKey) {
    apply_copy();
    return MenuOutcome::leave;
}

MenuOutcome on_select() {
    apply_copy();
    return MenuOutcome::leave;
}

// Leaves without apply_copy, so pending edits are dropped: the next opening overwrites the copy.
// What a load, save or reset has already done stays.
MenuOutcome on_y() { return MenuOutcome::leave; }

// RTRIGGER: the settings reset of the settings menu, shown there, then out.
MenuOutcome shoulder(ButtonMask combination) {
    // Other combinations are handed back as unhandled, so only RTRIGGER asks the question.
    if (!(combination & button_bit(BUTTON_RTRIGGER))) return MenuOutcome::unhandled;
    bool yes = false;
    if (menu_confirm(joystick_menu_table(), "Reset the settings ?", yes) == ScreenEnd::quit) return MenuOutcome::quit;
    if (!yes) return MenuOutcome::stay_afresh;
    reset_settings_with_message();
    apply_copy();
    return MenuOutcome::leave;
}

// Both words are padded to four characters, so "no" fully covers an earlier "yes".
void yes_no(char* text, bool yes) {
    std::snprintf(text, MENU_TEXT_MAX, "%s", yes ? "yes" : "no ");
    pad_with_spaces(text, 4);
}

void active_value(char* text) {
    std::snprintf(text, MENU_TEXT_MAX, "%s", joystick_menu_state.copy.auto_fire_joystick == 0 ? "player 1" : "player 2");
    pad_with_spaces(text, 10);
}

void swap_value(char* text) { yes_no(text, joystick_menu_state.copy.reverse_analog != 0); }

void period_value(char* text) {
    // Stored from 0 but shown from 1: a period of 0 reads "1".
    std::snprintf(text, MENU_TEXT_MAX, "%d", joystick_menu_state.copy.auto_fire_period + 1);
    pad_with_spaces(text, 7);
}

void auto_fire_value(char* text) { yes_no(text, joystick_menu_state.copy.auto_fire != 0); }

void draw_title() { menu_draw_game_title(joystick_menu_table()); }

constexpr MenuColour BLUE = MENU_LIGHT_BLUE;

// Ten pixels a line from y = 5, with ten more after "Auto fire mode" and after "Reset joystick".
//  label                     y   colour action            value
constexpr MenuItem JOYSTICK_ITEMS[JOY_ITEM_COUNT] = {
    {"Active Joystick    :", 5,  BLUE, active_action,    active_value,    nullptr},
    {"Swap Analog/Cursor :", 15, BLUE, swap_action,      swap_value,      nullptr},
    {"Auto fire period   :", 25, BLUE, period_action,    period_value,    nullptr},
    {"Auto fire mode     :", 35, BLUE, auto_fire_action, auto_fire_value, nullptr},
    {"Load joystick",        55, BLUE, load_action,      nullptr,         nullptr},
    {"Save joystick",        65, BLUE, save_action,      nullptr,         nullptr},
    {"Reset joystick",       75, BLUE, reset_action,     nullptr,         nullptr},
    {"Back to Menu",         95, BLUE, back_action,      nullptr,         nullptr},
};

// The menu works on joystick_menu_state.item through a pointer, and reload_copy leaves that field
// alone, so the chosen line is kept from one opening to the next.
const Menu JOYSTICK_MENU = {
    JOYSTICK_ITEMS, JOY_ITEM_COUNT, &joystick_menu_state.item, LABEL_X, VALUE_X, MESSAGE_X, MESSAGE_Y,
    show_help_picture, draw_title, shoulder, on_y, on_select,
};

const Menu& joystick_menu_table() { return JOYSTICK_MENU; }

}  // namespace

void joystick_menu_draw() { menu_draw(JOYSTICK_MENU); }

ScreenEnd joystick_menu() {
    wait_for_release();
    // Has to come before run_menu, as the values shown are read from the copy and not from the
    // live options.
    reload_copy();
    ScreenEnd end = run_menu(JOYSTICK_MENU);
    // When the program is ending, nothing waits for a release or repaints. Otherwise both pages
    // are cleared, so no part of this menu stays on either of them.
    if (end == ScreenEnd::quit) return end;
    wait_for_release();
    gui_clear_screen();
    return end;
}
