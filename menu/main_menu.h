// Main menu: the hub of the program, opened on the first frame, by SELECT and from the virtual
// keyboard. Its 22 items are a table (main_menu_items) driven by the common menu loop.
#pragma once

#include "session/commands.h"
#include "menu/menu_loop.h"

// What the main menu keeps between openings.
struct MainMenuState {
    int item;     // the highlighted item; "Load Snapshot" at the first opening
    int command;  // the selected start command: 0 RUN" (the game's own), 1 |CPM, 2 CAT
};

extern MainMenuState main_menu_state;

constexpr int MAIN_MENU_ITEM_COUNT = 23;
constexpr int MAIN_MENU_LOAD_SNAPSHOT = 8;  // where the menu opens first
constexpr int MAIN_MENU_LOAD_TAPE = 12;
extern const MenuItem main_menu_items[MAIN_MENU_ITEM_COUNT];
extern const Menu main_menu_layout;

// Where the slot column and the thumbnail of the selected slot are drawn.
constexpr int MAIN_MENU_SLOT_X = 145;
constexpr int MAIN_MENU_SLOT_Y = 25;
constexpr int MAIN_MENU_THUMB_X = 260;
constexpr int MAIN_MENU_THUMB_Y = 135;

// Runs the menu until the player goes back to the CPC: the sound is paused and the game's picture
// kept for the slot thumbnails while it is open; the screen is black when it returns. Quit when
// the program is to end (Exit confirmed, a quit chord in a screen below, a closed window).
ScreenEnd main_menu();
