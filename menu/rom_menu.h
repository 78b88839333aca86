// Expansion ROMs menu: the sixteen upper ROM slots and the file each holds, from the ROM folder,
// edited on a working copy that is taken on SELECT or "Back to Settings" (a change resets the
// machine, so the firmware finds the new ROMs) and dropped on Y. Slot 0 is BASIC's: the menu
// shows what it holds but never changes it; only a rom_0 line in a settings file puts a ROM there.
#pragma once

#include <string>
#include <vector>

#include "menu/menu_loop.h"
#include "session/settings.h"

constexpr int ROM_MENU_BACK = EXPANSION_ROM_SLOTS;  // the item after the slots
constexpr int ROM_MENU_ITEM_COUNT = EXPANSION_ROM_SLOTS + 1;
constexpr int BASIC_SLOT = 0;

struct RomMenuState {
    char names[EXPANSION_ROM_SLOTS][SETTINGS_PATH_MAX];  // the working copy of the slots' files
    std::vector<std::string> files;  // what a slot may take: the ROM folder's files when opened
    int item;                        // the highlighted item, kept between openings
};

extern RomMenuState rom_menu_state;

// Runs the menu until it is left.
ScreenEnd rom_menu();
// The menu's picture on the back buffer, without a flip.
void rom_menu_draw();

// The working copy and the file list from the settings and the ROM folder.
void load_rom_menu_copy();
// LEFT (`step` -1, also A and B) or RIGHT (+1) on a slot: its file steps through none and the
// files of the list; slot 0 keeps its own.
void step_rom_slot(int slot, int step);
// The copy into the settings; when a slot changed, its ROM is read and the machine reset: true.
bool apply_rom_menu_copy();
// The value text of a slot: its file, "BASIC" for an empty slot 0, "-" for another empty slot.
std::string rom_slot_text(int slot);
