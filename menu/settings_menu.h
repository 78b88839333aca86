// Settings menu: the emulator settings edited on a working copy that is applied on SELECT,
// "Back to Menu" or a save and dropped on Y; loading a .set file, saving the settings for the
// game or for all games, resetting to the defaults. What the menu changed is kept when it is left
// (session/settings.h: keep_changed_settings), also when the program ends from inside it.
#pragma once

#include <cstdint>

#include "menu/menu_loop.h"
#include "session/settings.h"

// The settings menu while it is open, and what it keeps between openings.
struct SettingsMenuState {
    Settings copy;  // the working copy the value items edit (the rows of the settings table)
    Settings kept;  // the live settings as the profile holds them: leaving keeps what differs
    int item;       // the highlighted item, kept between openings; it starts on "Load settings"
    int scroll;     // pixels the list is moved up by to show the highlighted line (the list is
                    // longer than the screen)
};

extern SettingsMenuState settings_menu_state;

// Items of the menu, in the order drawn: the value items are the settings table's menu rows, each
// item's number its row there (labels, value texts and steps are the table's); the actions follow.
// "Disk write back" follows "Reset on startup", "CRTC type" follows it; desktop builds have
// "Window scale" after it; further value items go in the same place. "Expansion ROMs" opens the
// slots' menu (menu/rom_menu.h).
enum SettingsItem : int {
    SETTINGS_SOUND,
    SETTINGS_FPS,
    SETTINGS_LIMITER,
    SETTINGS_SKIP,
    SETTINGS_RAM,
    SETTINGS_RENDER,
    SETTINGS_GREEN,
    SETTINGS_BORDER,
    SETTINGS_CLOCK,
    SETTINGS_TICK_RATIO,
    SETTINGS_DISK_STARTUP,
    SETTINGS_RESET_ON_STARTUP,
    SETTINGS_DISK_WRITE_BACK,
    SETTINGS_CRTC_TYPE,
    SETTINGS_TAPE_AUTOSTART,
    SETTINGS_TAPE_TURBO,
#ifndef HANDCPC_CONSOLE
    SETTINGS_WINDOW_SCALE,
#endif
    SETTINGS_REWIND_MEMORY,
    SETTINGS_FAST_FORWARD,
    SETTINGS_LOAD,
    SETTINGS_SAVE,
    SETTINGS_SAVE_ALL,
    SETTINGS_RESET,
    SETTINGS_ROMS,
    SETTINGS_BACK,
    SETTINGS_ITEM_COUNT,
};

// Runs the menu until it is left.
ScreenEnd settings_menu();
// The menu's picture on the back buffer, without a flip.
void settings_menu_draw();

// The working copy from the live settings, and back (with every effect: palette, render mode,
// sound timing, RAM size with a machine reset, host clock, window scale; take_menu_settings).
void load_settings_copy();
void apply_settings_copy();

// The step an item's LEFT (`step` -1, also A and B) or RIGHT (+1) makes on the working copy.
void step_setting(int item, int step);
// The value text of an item as drawn (filled with blanks to its width); empty for the actions.
void setting_value_text(int item, char* text);
// The label of an item as drawn.
const char* setting_label(int item);

// Shows the menu with "Reset Settings !", resets the settings to their defaults, reloads the
// working copy and waits a second (also the joystick menu's RTRIGGER).
void reset_settings_with_message();
