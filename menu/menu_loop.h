// Menus as data: each menu is a table of items (label, line, colour, value text, action) and
// this one loop draws it and turns the player's button combinations into item actions, with the
// 150 ms repeat filter and the dispatch order all menus share, and the one-second result message.
#pragma once

#include <cstdint>

#include "session/controls.h"
#include "menu/button_repeat.h"

struct MenuColour {
    uint8_t r, g, b;
};

constexpr MenuColour MENU_CYAN = {0, 255, 255};          // the highlighted item
constexpr MenuColour MENU_LIGHT_BLUE = {128, 128, 255};  // the other items
constexpr MenuColour MENU_GREEN = {0, 255, 0};
constexpr MenuColour MENU_RED = {255, 0, 0};
constexpr MenuColour MENU_YELLOW = {255, 255, 0};
constexpr MenuColour MENU_PINK = {255, 0, 128};
constexpr MenuColour MENU_WHITE = {255, 255, 255};

// How long a result message ("File loaded !") stays on the screen.
constexpr uint32_t MENU_MESSAGE_MS = 1000;
// Room for a value text or a computed label, NUL included.
constexpr int MENU_TEXT_MAX = 64;

// The button an item's action was given: exactly LEFT, RIGHT, A or B held alone.
enum class MenuKey { left, right, a, b };

// The item key of a combination that is exactly LEFT, RIGHT, A or B; false for any other.
bool menu_item_key(ButtonMask combination, MenuKey& key);

// LEFT -1, RIGHT +1, A and B 0: the step of items whose LEFT / RIGHT change a value.
constexpr int menu_step(MenuKey key) { return key == MenuKey::left ? -1 : key == MenuKey::right ? 1 : 0; }

// What the loop does after an action.
enum class MenuOutcome {
    stay,         // redraw; the same combination held repeats only after 150 ms
    stay_afresh,  // redraw; the next combination counts at once (after a sub-menu or requester)
    leave,        // the menu ends
    unhandled,    // a menu's own combination handler did not take it: the common dispatch goes on
};

struct MenuItem {
    const char* label;
    int y;                              // line of the label, its value and the item's other texts
    MenuColour colour;                  // when not highlighted
    MenuOutcome (*action)(MenuKey key); // null: the buttons do nothing on this item
    void (*value)(char* text);          // the value text (MENU_TEXT_MAX bytes); null: none
    void (*label_text)(char* text);     // a label that changes ("View comment"); null: `label`
};

struct Menu {
    const MenuItem* items;
    int count;
    int* selected;          // the highlighted item, kept between openings
    int label_x;
    int value_x;            // value texts are drawn here in the label's colour
    int message_x, message_y;
    void (*draw_backdrop)();  // background picture (gui_draw_menu_background, show_help_picture)
    void (*draw_extras)();    // what the table does not hold (header line, slot column); null: none
    // Combinations the menu takes before the items' LEFT / RIGHT / A / B (the shoulder buttons,
    // START); returns `unhandled` for the rest. Null: none.
    MenuOutcome (*first)(ButtonMask combination);
    MenuOutcome (*on_y)();       // Y held; null: leave
    MenuOutcome (*on_select)();  // SELECT held; null: leave
};

// The button combination a menu reads: every button but the missing joystick fire.
constexpr ButtonMask MENU_BUTTONS = BUTTON_MASK_ALL & ~button_bit(BUTTON_JOY_FIRE);

// The menu's picture: backdrop, labels (highlighted one in cyan), value texts, extras. No flip.
void menu_draw(const Menu& menu);
// Redraws the menu, shows a result message at the menu's message place, flips and waits a second.
void menu_message(const Menu& menu, const char* text, MenuColour colour);
// The same for a failure: `text` with the reason in words (result_text) on the line beneath.
void menu_failure_message(const Menu& menu, const char* text, int result);
// Redraws the menu with a text at the message place and flips, without waiting.
void menu_show_text(const Menu& menu, const char* text, MenuColour colour);

// Runs a menu until an action, Y or SELECT leaves it. Readings go through the 150 ms repeat filter
// of menu/button_repeat.h (a held combination acts again after 150 ms, a new one at once). In this
// order: the menu's own combinations;
// exactly LEFT, RIGHT, A or B: the highlighted item's action; UP: the item before (from the first
// to the last); DOWN: the item after; Y; SELECT; anything else does nothing.
void run_menu(const Menu& menu);
