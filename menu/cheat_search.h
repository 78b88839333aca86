// The cheat menu's search and import: a saved copy of the whole RAM compared byte by byte with the
// RAM now (an offset matches when it held one value then and holds another now), cheats added
// from the matches, and the shared cheat database "cheat.txt" of "address-value name" lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int CHEAT_MATCHES_KEPT = 10;     // matches listed and added
constexpr int CHEAT_DATABASE_LINES = 8192;  // database lines held
// Most bytes of the database read: as many as the lines held can take; the rest of a larger file
// is never read.
constexpr size_t CHEAT_DATABASE_FILE_MAX = size_t(CHEAT_DATABASE_LINES) * 512;

struct RamSearch {
    std::vector<uint8_t> saved;  // the RAM as it was at "Save RAM" (empty until the first opening)
    uint8_t scan_old;            // value the saved copy must hold
    uint8_t scan_new;            // value the RAM must hold now
    uint8_t poke_value;          // value given to the cheats added from the matches
    uint32_t match_count;
    uint32_t matches[CHEAT_MATCHES_KEPT];  // the first matching offsets, ascending
};

extern RamSearch ram_search;

// Search values 3, no saved copy.
void ram_search_reset(RamSearch& search);
// Copies `bytes` of RAM into the saved copy.
void ram_search_save(RamSearch& search, const uint8_t* ram, uint32_t bytes);
// Counts the offsets below `bytes` where the saved copy holds scan_old and the RAM scan_new.
void ram_search_count(RamSearch& search, const uint8_t* ram, uint32_t bytes);

// Adds a cheat for each match, in ascending order, into the empty entries (at least one: the
// selected entry `selected` when none is empty). Returns the number added (0: no match).
int add_cheats_from_matches(const RamSearch& search, int selected);

// The first non-empty entry's state flips and every non-empty entry takes the new state; false
// when every entry is empty.
bool toggle_all_cheats();

// The cheat database, read once.
struct CheatDatabase {
    bool loaded;
    std::vector<std::string> lines;
};

extern CheatDatabase cheat_database;

// Reads "PATH": lines end at LF, CR LF or a lone CR; blank lines are skipped; at most 8192 lines of
// at most 511 characters (a longer line is cut). A missing file gives the one line
// "no cheat file found !"; an empty one no line.
void cheat_database_load(CheatDatabase& database, const char* path);

// Parses a database line "ADDRESS-VALUE name" into the entry `target`: enabled, address modulo the
// largest RAM, value, and the name cut to the comment length. False (nothing changed) when the
// line does not start with two hexadecimal numbers joined by '-'.
bool import_cheat_line(const std::string& line, int target);

// The entry an import or an addition fills: the first empty one, else the selected one.
int cheat_target_entry(int selected);
