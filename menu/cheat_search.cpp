/*
 * Holds the data side of the cheat menu: comparing a saved RAM copy with the RAM now, and reading
 * cheat lines from a text file. Both paths end in fill_cheat, which writes an enabled entry into
 * the shared cheats table; cheat_target_entry picks the slot. A search needs ram_search_save, then
 * ram_search_count, before add_cheats_from_matches has anything to add.
 */
#include "menu/cheat_search.h"

#include "base/safe_file.h"
#include "session/cheat_list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

RamSearch ram_search;
CheatDatabase cheat_database;

namespace {

// Imported addresses are offsets in the largest RAM, 576 KB (0x90000).
constexpr uint32_t LARGEST_RAM_BYTES = 576u * 1024u;
// With a one-byte line end this makes 512 bytes a line, the figure CHEAT_DATABASE_FILE_MAX is
// computed from.
constexpr size_t DATABASE_LINE_MAX = 511;

using CheatAddress = decltype(Cheat::address);

// The entry is wiped before the comment is copied, so `comment` must not point into that same
// entry. snprintf cuts a long comment and keeps the terminating zero. `entry` is not checked here.
void fill_cheat(int entry, uint32_t address, uint8_t value, const char* comment) {
    Cheat& cheat = cheats[entry];
    std::memset(&cheat, 0, sizeof cheat);
    cheat.state = CHEAT_ENABLED;
    cheat.address = static_cast<CheatAddress>(address);
    cheat.value = value;
    std::snprintf(cheat.comment, sizeof cheat.comment, "%s", comment);
}

bool only_blanks(const std::string& line) {
    // all_of is true on an empty range, so an empty line counts as blank as well.
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Reads a hexadecimal number at `text` as "%x" would; false when there is none.
bool parse_hex(const char* text, const char** end, unsigned long* out) {
    // strtoul leaves `stop` at the first character it did not use: for "4000-3F" that is the '-'.
    // If it has not moved, there were no digits.
    char* stop = nullptr;
    *out = std::strtoul(text, &stop, 16);
    *end = stop;
    return stop != text;
}

}  // namespace

void ram_search_reset(RamSearch& search) {
    search.saved.clear();
    search.scan_old = search.scan_new = search.poke_value = 3;
    // The offsets in matches stay as they were; a count of 0 keeps readers away from them.
    search.match_count = 0;
}

void ram_search_save(RamSearch& search, const uint8_t* ram, uint32_t bytes) {
    search.saved.assign(ram, ram + bytes);
}

void ram_search_count(RamSearch& search, const uint8_t* ram, uint32_t bytes) {
    search.match_count = 0;
    // A RAM grown since the copy was saved is compared only where the copy reaches.
    uint32_t n = std::min<uint32_t>(bytes, static_cast<uint32_t>(search.saved.size()));
    const uint8_t* saved = search.saved.data();
    for (uint32_t offset = 0; offset < n; ++offset) {
        if (saved[offset] != search.scan_old || ram[offset] != search.scan_new) continue;
        if (search.match_count < CHEAT_MATCHES_KEPT) search.matches[search.match_count] = offset;
        // Counting goes on after the array is full, so match_count can exceed CHEAT_MATCHES_KEPT;
        // readers must limit their index themselves.
        search.match_count++;
    }
}

int cheat_target_entry(int selected) {
    for (int i = 0; i < CHEAT_COUNT; ++i)
        if (cheats[i].state == CHEAT_EMPTY) return i;
    return std::clamp(selected, 0, CHEAT_COUNT - 1);
}

int add_cheats_from_matches(const RamSearch& search, int selected) {
    if (search.match_count == 0) return 0;
    int empty = 0;
    for (const Cheat& cheat : cheats) empty += cheat.state == CHEAT_EMPTY;
    // Worked out before the loop, because each cheat added uses up an empty entry. With 3 empty
    // entries and 10 matches, 3 are added; with none empty, one replaces the selected cheat.
    // Without this limit the remaining matches would overwrite the selected entry one after
    // another.
    int wanted = std::max(empty, 1);
    uint32_t listed = std::min<uint32_t>(search.match_count, CHEAT_MATCHES_KEPT);
    int added = 0;
    for (uint32_t i = 0; i < listed && added < wanted; ++i) {
        char comment[CHEAT_COMMENT_MAX + 1];
        std::snprintf(comment, sizeof comment, "Cheat %04X", static_cast<unsigned>(search.matches[i]));
        fill_cheat(cheat_target_entry(selected), search.matches[i], search.poke_value, comment);
        added++;
    }
    return added;
}

bool toggle_all_cheats() {
    uint8_t state = 0;
    for (const Cheat& cheat : cheats) {
        if (cheat.state == CHEAT_EMPTY) continue;
        // The first non-empty entry decides for all: if it is enabled, the others become disabled
        // too, even those that differed from it.
        state = cheat.state == CHEAT_ENABLED ? CHEAT_DISABLED : CHEAT_ENABLED;
        break;
    }
    if (state == 0) return false;
    for (Cheat& cheat : cheats)
        if (cheat.state != CHEAT_EMPTY) cheat.state = state;
    return true;
}

void cheat_database_load(CheatDatabase& database, const char* path) {
    database.lines.clear();
    // Set before the file is opened, so a missing file is not tried again at each import.
    database.loaded = true;
    // Only a regular file, and only its start: a FIFO, a device or a vast file must not stop the
    // program.
    FILE* file = safe_file_open_binary(path);
    if (!file) {
        // Shown in the list like any line, but it does not start with a hexadecimal number, so
        // choosing it imports nothing.
        database.lines.push_back("no cheat file found !");
        return;
    }
    std::string line;
    char buffer[65536];
    bool done = false;
    auto end_line = [&]() {
        if (!only_blanks(line)) database.lines.push_back(line);
        line.clear();
        // Blank lines are not stored and so do not count towards the limit.
        done = database.lines.size() >= static_cast<size_t>(CHEAT_DATABASE_LINES);
    };
    bool after_cr = false;
    for (size_t total = 0; !done && total < CHEAT_DATABASE_FILE_MAX;) {
        size_t got = std::fread(buffer, 1, std::min(sizeof buffer, CHEAT_DATABASE_FILE_MAX - total), file);
        total += got;
        if (got == 0) break;
        for (size_t i = 0; i < got && !done; ++i) {
            char c = buffer[i];
            // The CR has already ended the line, so the LF of a CR LF pair is swallowed. after_cr
            // lives outside the read loop, which covers a pair split between two buffers.
            if (c == '\n' && after_cr) {
                after_cr = false;
                continue;
            }
            after_cr = c == '\r';
            if (c == '\n' || c == '\r') {
                end_line();
            } else if (line.size() < DATABASE_LINE_MAX) {
                // A zero byte becomes a blank because import_cheat_line reads the line as a C
                // string and would stop there.
                line += c == 0 ? ' ' : c;
            }
        }
    }
    // Keeps a last line that has no line end, or that the size limit cut short.
    if (!done && !line.empty()) end_line();
    std::fclose(file);
}

bool import_cheat_line(const std::string& line, int target) {
    const char* text = line.c_str();
    const char* end = nullptr;
    unsigned long address = 0, value = 0;
    // Both numbers are parsed before anything is written, so a bad line leaves the target as it
    // was. "4000-3F Lives" gives address 4000, value 3F and the name "Lives"; without a blank
    // after the '-' the name stays empty.
    if (!parse_hex(text, &end, &address) || *end != '-') return false;
    if (!parse_hex(end + 1, &end, &value)) return false;
    // The name: after the first blank that follows the first '-', leading blanks skipped.
    const char* name = "";
    const char* dash = std::strchr(text, '-');
    const char* blank = dash ? std::strchr(dash, ' ') : nullptr;
    if (blank) {
        name = blank;
        while (*name == ' ') ++name;
    }
    // The modulo folds large addresses back, so 90010 becomes 10, and the value keeps its low
    // byte, so 1FF becomes FF.
    fill_cheat(target, static_cast<uint32_t>(address % LARGEST_RAM_BYTES), static_cast<uint8_t>(value), name);
    return true;
}
