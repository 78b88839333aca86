// Cheats: up to ten pokes into the emulated RAM, each written at the end of every frame while it
// is enabled, and the per-game cheat list file "BASE/cht/GAME.cht".
#pragma once

#include <cstdint>

constexpr int CHEAT_COUNT = 10;
constexpr int CHEAT_COMMENT_MAX = 24;

constexpr uint8_t CHEAT_EMPTY = 0;
constexpr uint8_t CHEAT_ENABLED = 1;
constexpr uint8_t CHEAT_DISABLED = 2;

struct Cheat {
    uint8_t state;                       // CHEAT_EMPTY, CHEAT_ENABLED or CHEAT_DISABLED
    uint32_t address;                    // offset in the emulated RAM, below 576 KB
    uint8_t value;                       // byte written there every frame
    char comment[CHEAT_COMMENT_MAX + 1]; // NUL-terminated
};

extern Cheat cheats[CHEAT_COUNT];

void clear_cheats();

// Clears the list, then reads "state,address,value,comment" lines (address and value in
// hexadecimal). Always 0, also when the file does not open.
int load_cht_file(const char* path);

// Writes the non-empty entries to the current game's "BASE/cht/GAME.cht": 0 written, 1 not.
int save_cht_file();

// The frame end's part: every enabled cheat stores its value at (address modulo the RAM size).
// Addresses are kept below 576 KB, the largest RAM, so a cheat can reach every bank.
void apply_cheats(uint8_t* ram, uint32_t ram_bytes);

// The RAM the cheats and the RAM search reach, in bytes: the machine's RAM size, never beyond the
// allocated block (0 before there is one).
uint32_t cheat_ram_bytes();
