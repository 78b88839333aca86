// The cheat menu, opened from the main menu: the RAM search (a saved copy of the whole RAM, the
// old and new values a byte must have held and hold now, the cheats added from the matches), the
// ten cheats of the current game (enable, all, value, delete, reset), the import from the shared
// database "cheat.txt" through a list of its lines, its editing, and loading and saving the
// game's cheat file. Its 15 items are a table (cheat_menu_items) driven by the common menu loop.
#pragma once

#include <cstdint>
#include <string>

#include "session/controls.h"
#include "menu/menu_loop.h"

constexpr int CHEAT_MENU_ITEM_COUNT = 15;
constexpr int CHEAT_MENU_FIRST_ITEM = 11;  // "Load cheat"


extern const MenuItem cheat_menu_items[CHEAT_MENU_ITEM_COUNT];
extern const Menu cheat_menu_layout;

// Where the menu writes the values, the cheat list and the match lines.
constexpr int CHEAT_MENU_VALUE_X = 130;
constexpr int CHEAT_LIST_Y = 65;
constexpr int CHEAT_MATCH_WIDTH = 38;  // a match line is filled with blanks to this many characters
// Room for a cheat line: "[X] " address "-" value " " and a comment of 24 characters, with the
// address five digits long beyond 64 KB.
constexpr int CHEAT_LINE_WIDTH = 37;

// The import list: 22 lines of the database at a time, each shown as 52 characters.
constexpr int IMPORT_ROWS = 22;
constexpr int IMPORT_COLUMNS = 52;
constexpr int IMPORT_X = 40;
constexpr int IMPORT_Y = 5;

// The database list between two button readings.
struct ImportList {
    int line;    // highlighted line
    int top;     // first line shown
    int target;  // the cheat entry a chosen line goes into
};

enum class ImportAction { none, leave, chosen, quit_program };

// What the cheat menu keeps between openings and between two readings.
struct CheatMenuState {
    int item;                // the highlighted item; "Load cheat" at first
    int cheat;               // the selected cheat, 0..9
    ImportList import_list;  // the database list where the player left it
};

extern CheatMenuState cheat_menu_state;

// The menu as a fresh start has it: "Load cheat" highlighted, cheat 0 selected, the search values
// 3 without a saved copy, the database not read.
void cheat_menu_reset();

// The line of cheat `entry` as the list shows it: "[X] ADDR-VV comment", "[ ]" for a disabled one,
// "[ ]     -   Empty" for an empty one, filled to CHEAT_LINE_WIDTH characters.
std::string cheat_list_line(int entry);
// The two lines of matches beside "Add Cheat  :": "No match", or up to five offsets a line, the
// count after the tenth when there are more.
void match_lines(std::string& first, std::string& second);

// One accepted combination in the import list over `lines` database lines.
ImportAction import_list_handle(ImportList& list, int lines, ButtonMask combination);

// Runs the menu until the player goes back to the main menu; the screen is black when it returns.
// Quit when the program is to end (START + LTRIGGER + RTRIGGER, here or in a screen it opened).
ScreenEnd cheat_menu();
