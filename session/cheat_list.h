// The current game's cheats: the list of ten pokes the cheat menu edits, read from and saved to
// the game's "BASE/cht/GAME.cht", and written into the emulated RAM at the end of every frame.
#pragma once

#include <cstdint>

#include "media/cheats.h"

// The list of the current game; entries in file order, empty ones anywhere.
extern Cheat cheats[CHEAT_COUNT];

void clear_cheats();

// Replaces the list by the cheat file at `path` (an empty list when it does not open): 0, or the
// number of the first line refused for a state other than 0, 1 or 2, with a message on the error
// output.
int load_cht_file(const char* path);

// Writes the non-empty entries to the current game's "BASE/cht/GAME.cht": 0 written, 1 not.
int save_cht_file();

// The frame end's part: every enabled cheat stores its value at (address modulo the RAM size).
// Addresses are kept below 576 KB, the largest RAM, so a cheat can reach every bank.
void apply_cheats(uint8_t* ram, uint32_t ram_bytes);

// The RAM the cheats and the RAM search reach, in bytes: the machine's RAM size, never beyond the
// allocated block (0 before there is one).
uint32_t cheat_ram_bytes();
