// Keyboard and joystick menus: the button mapping edited button by button in its three layers
// (stepping through the CPC keys or typing the key on the virtual keyboard), the keyboard skin,
// .kbd files; the joystick options (auto-fire, D-pad swap) and .joy files. Both work on copies
// applied on SELECT or "Back to Menu" (and by the saves) and dropped on Y.
#pragma once

#include "session/controls.h"
#include "menu/menu_loop.h"

// Keyboard menu items, in the order drawn.
enum KeyboardItem : int {
    KBD_SKIN,
    KBD_MAPPING,
    KBD_FIRST_SLOT,  // "D-pad Up :" .. "Swapd Rt :": the 15 button rows
    KBD_LAST_SLOT = KBD_FIRST_SLOT + 14,
    KBD_LOAD,
    KBD_SAVE,
    KBD_HOTKEYS,
    KBD_RESET,
    KBD_BACK,
    KBD_ITEM_COUNT,
};

// The edited layer, as the value of the mapping that selects it: -1 standard, -2 left, -3 right.
constexpr int KBD_LAYER_STANDARD = KEY_UNASSIGNED;
constexpr int KBD_LAYER_LEFT = KEY_L_MAPPING;
constexpr int KBD_LAYER_RIGHT = KEY_R_MAPPING;

struct KeyboardMenuState {
    ButtonMapping copy;    // the working copies of the three tables
    int layer;             // kbd_layer
    int item;              // kbd_item
    bool keyboard_shown;   // the virtual keyboard is over the menu
};

extern KeyboardMenuState keyboard_menu_state;

// The mapping slot of a button row (items 2..16), -1 for the other items. The four "D-pad" rows
// are the slots the D-pad plays with the joystick options as they are (JOY_UP.. with the swap
// off, UP.. with it on), the four "Swapped" rows the other four.
int keyboard_item_slot(int item);
// The text of a mapping value: the key's name, "UNASSIGNED", "L MAPPING", "R MAPPING", "KEY %d".
const char* mapping_value_name(int value, char* buffer, int size);

// Runs the keyboard menu until it is left; quit when the program is to end.
ScreenEnd keyboard_menu();
// The menu's input: one accepted combination; leave or quit end the menu.
ScreenStep keyboard_menu_handle(ButtonMask combination);
// The menu's picture on the back buffer (with the virtual keyboard when shown), without a flip.
void keyboard_menu_draw();

// Joystick menu items.
enum JoystickItem : int {
    JOY_ACTIVE,
    JOY_SWAP,
    JOY_PERIOD,
    JOY_AUTO_FIRE,
    JOY_LOAD,
    JOY_SAVE,
    JOY_RESET,
    JOY_BACK,
    JOY_ITEM_COUNT,
};

// What the joystick menu keeps between openings.
struct JoystickMenuState {
    JoystickOptions copy;  // the working copy, applied on SELECT, "Back to Menu" and the save
    int item;              // the highlighted item; "Load joystick" at first
};

extern JoystickMenuState joystick_menu_state;

// Runs the joystick menu until it is left; quit when the program is to end.
ScreenEnd joystick_menu();
void joystick_menu_draw();
