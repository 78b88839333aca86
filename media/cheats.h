// Cheat files: a list of up to ten pokes into the emulated RAM, one "state,address,value,comment"
// line each (address and value in hexadecimal), as the per-game files "BASE/cht/GAME.cht" hold them.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int CHEAT_COUNT = 10;
constexpr int CHEAT_COMMENT_MAX = 24;
// Largest cheat file read: ten lines of at most 511 characters fit many times over.
constexpr size_t CHT_FILE_MAX = 64u * 1024;

constexpr uint8_t CHEAT_EMPTY = 0;
constexpr uint8_t CHEAT_ENABLED = 1;
constexpr uint8_t CHEAT_DISABLED = 2;

// Offsets reach the largest RAM, 576 KB: a cheat can reach every bank.
constexpr uint32_t CHEAT_ADDRESS_LIMIT = 576u * 1024u;

struct Cheat {
    uint8_t state;                       // CHEAT_EMPTY, CHEAT_ENABLED or CHEAT_DISABLED
    uint32_t address;                    // offset in the emulated RAM, below 576 KB
    uint8_t value;                       // byte written there every frame
    char comment[CHEAT_COMMENT_MAX + 1]; // NUL-terminated
};

// Empties `list`, then reads the file's lines into it (comments "#", lines that do not parse and
// state 0 are skipped; addresses wrap at 576 KB, negative ones are skipped). A state other than
// 0, 1 or 2 refuses its line: the result is the number (from 1) of the first line refused, else
// 0, also when the file does not open (the list is then empty).
int read_cht_file(const char* path, Cheat (&list)[CHEAT_COUNT]);

// Writes the non-empty entries of `list` to `path` through the safe writer: 0 written, 1 not (the
// old file is then kept).
int write_cht_file(const char* path, const Cheat (&list)[CHEAT_COUNT]);
