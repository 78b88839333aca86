/*
 * Checks a search through machine RAM for bytes that changed from one value to another, the
 * turning of its matches into cheats, and the reading of cheats from text files. The search works
 * in steps: reset it, save a copy of the RAM, then count the offsets where the copy holds the old
 * value and the live RAM the new one. Matches and imported text lines both end in the global table
 * `cheats`. That table and `ram_search` outlive a single test, so the tests clear or fill what
 * they use first.
 */
#include "menu/cheat_search.h"

#include "session/cheat_list.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ram_of(size_t kb, uint8_t fill) { return std::vector<uint8_t>(kb * 1024, fill); }

TEST(RamSearch, CountsOffsetsThatHeldTheOldValueAndHoldTheNewOneOverTheWholeRam) {
    // The first count sets no scan values, so it relies on the reset leaving both the old and the
    // new one at 3.
    ram_search_reset(ram_search);
    std::vector<uint8_t> ram = ram_of(576, 0);
    // 576 KB is 0x90000 bytes, so 0x8FFFF is the very last offset and shows that the scan reaches
    // the end.
    ram[0x100] = ram[0x8FFFF] = 3;
    ram_search_save(ram_search, ram.data(), static_cast<uint32_t>(ram.size()));
    // Right after saving, 3 and 3 match every offset that holds 3.
    ram_search_count(ram_search, ram.data(), static_cast<uint32_t>(ram.size()));
    EXPECT_EQ(ram_search.match_count, 2u);
    EXPECT_EQ(ram_search.matches[0], 0x100u);
    EXPECT_EQ(ram_search.matches[1], 0x8FFFFu);

    // The counter went 3 -> 4 at 0x100 and at 0x12345...; twelve such offsets, ten kept in order.
    ram[0x100] = 4;
    for (uint32_t i = 0; i < 11; ++i) {
        // The saved copy is patched directly, which spares a second save. With 0x100 that gives 1
        // + 11 = 12 changes from 3 to 4, while 0x8FFFF still holds 3 and drops out.
        ram_search.saved[0x12345 + i] = 3;
        ram[0x12345 + i] = 4;
    }
    ram_search.scan_new = 4;
    ram_search_count(ram_search, ram.data(), static_cast<uint32_t>(ram.size()));
    EXPECT_EQ(ram_search.match_count, 12u);
    EXPECT_EQ(ram_search.matches[0], 0x100u);
    // Slot 0 is 0x100 and slot 1 is 0x12345, so slot 9, the last one kept, is 0x12345 + 8. The
    // count goes on to 12 although the list is full.
    EXPECT_EQ(ram_search.matches[9], 0x12345u + 8);

    // A RAM grown beyond the saved copy is compared only where the copy reaches.
    ram_search_save(ram_search, ram.data(), 64 * 1024);
    // Below 64 KB the fresh copy equals the RAM, so nothing went from 3 to 4 there. The changed
    // bytes at 0x12345 lie above 0x10000, outside the copy.
    ram_search_count(ram_search, ram.data(), static_cast<uint32_t>(ram.size()));
    EXPECT_EQ(ram_search.match_count, 0u);
}

TEST(RamSearch, AddsCheatsFromTheMatchesIntoEmptyEntriesOrTheSelectedOne) {
    ram_search_reset(ram_search);
    ram_search.poke_value = 9;
    // The matches are written by hand, so this test needs neither RAM nor a scan.
    ram_search.match_count = 3;
    ram_search.matches[0] = 0x12345;
    ram_search.matches[1] = 0x20000;
    ram_search.matches[2] = 0x20001;

    clear_cheats();
    cheats[0] = {CHEAT_ENABLED, 1, 1, "kept"};
    EXPECT_EQ(add_cheats_from_matches(ram_search, 0), 3);
    EXPECT_STREQ(cheats[0].comment, "kept");
    EXPECT_EQ(cheats[1].address, 0x12345u);  // a match beyond 64 KB pokes that very byte
    EXPECT_EQ(cheats[1].value, 9);
    EXPECT_EQ(cheats[1].state, CHEAT_ENABLED);
    EXPECT_STREQ(cheats[1].comment, "Cheat 12345");
    EXPECT_EQ(cheats[3].address, 0x20001u);

    // All ten in use: the selected entry takes the first match only.
    for (int i = 0; i < CHEAT_COUNT; ++i) cheats[i] = {CHEAT_DISABLED, static_cast<uint32_t>(i), 0, "x"};
    // Every entry starts with its own index as address, so entry 7 still holding 7 shows that the
    // second match did not spill into the next entry.
    EXPECT_EQ(add_cheats_from_matches(ram_search, 6), 1);
    EXPECT_EQ(cheats[6].address, 0x12345u);
    EXPECT_EQ(cheats[7].address, 7u);

    ram_search.match_count = 0;
    EXPECT_EQ(add_cheats_from_matches(ram_search, 0), 0);
}

// Empty entries are passed over: the first used one, here entry 1, decides the new state for all
// used ones. It is enabled, so all go off, then all go on, entry 4 included. With no entry in use
// the result is false.
TEST(RamSearch, AllFollowsTheFirstEntry) {
    clear_cheats();
    EXPECT_FALSE(toggle_all_cheats());
    cheats[1] = {CHEAT_ENABLED, 1, 1, ""};
    cheats[4] = {CHEAT_DISABLED, 1, 1, ""};
    cheats[9] = {CHEAT_ENABLED, 1, 1, ""};
    EXPECT_TRUE(toggle_all_cheats());
    EXPECT_EQ(cheats[1].state, CHEAT_DISABLED);
    EXPECT_EQ(cheats[4].state, CHEAT_DISABLED);
    EXPECT_EQ(cheats[9].state, CHEAT_DISABLED);
    EXPECT_EQ(cheats[0].state, CHEAT_EMPTY);
    EXPECT_TRUE(toggle_all_cheats());
    EXPECT_EQ(cheats[4].state, CHEAT_ENABLED);
}

TEST(CheatDatabase, ReadsLinesWhateverTheirEndsAndSkipsBlankOnes) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> lines;
    };
    std::vector<Case> cases = {
        {"LF, CR LF and lone CR", "a000-ff Lives\r\n\r\n   \nb000-1 Time\rc000-2 x", {"a000-ff Lives", "b000-1 Time", "c000-2 x"}},
        {"NUL bytes become blanks", std::string("1-2\0a\n", 6), {"1-2 a"}},
        {"long lines are cut", std::string(100000, 'z') + "\n1-1 ok\n", {std::string(511, 'z'), "1-1 ok"}},
        {"an empty file has no line", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("cheat.txt", c.file);
        CheatDatabase database{};
        cheat_database_load(database, dir.file("cheat.txt").c_str());
        EXPECT_EQ(database.lines, c.lines);
    }
    std::string many;
    for (int i = 0; i < 9000; ++i) many += "1-1 n\n";
    dir.write("cheat.txt", many);
    CheatDatabase database{};
    cheat_database_load(database, dir.file("cheat.txt").c_str());
    EXPECT_EQ(database.lines.size(), static_cast<size_t>(CHEAT_DATABASE_LINES));
    // Loading replaces what the database held: the lines of the previous file give way to one
    // message, which `import_cheat_line` refuses as a cheat.
    cheat_database_load(database, dir.file("none.txt").c_str());
    EXPECT_EQ(database.lines, std::vector<std::string>{"no cheat file found !"});
}

TEST(CheatDatabase, ImportsAddressValueAndName) {
    struct Case {
        const char* line;
        bool parses;
        uint32_t address;
        uint8_t value;
        const char* comment;
    };
    // Numbers are hexadecimal without a prefix. 9a000 ends up as A000 although 12345 stays whole,
    // and 1ff keeps its low byte, FF. Names are cut after 24 characters.
    const Case cases[] = {
        {"a000-ff Infinite lives", true, 0xA000, 0xFF, "Infinite lives"},
        {"12345-3    Energy", true, 0x12345, 3, "Energy"},
        {"9a000-1ff", true, 0xA000, 0xFF, ""},
        {"1-2 a name longer than the twenty-four characters", true, 1, 2, "a name longer than the t"},
        {"no cheat file found !", false, 0, 0, ""},
        {"a000 ff", false, 0, 0, ""},
        {"a000-", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        clear_cheats();
        EXPECT_EQ(import_cheat_line(c.line, 2), c.parses);
        if (!c.parses) {
            EXPECT_EQ(cheats[2].state, CHEAT_EMPTY);
            continue;
        }
        EXPECT_EQ(cheats[2].state, CHEAT_ENABLED);
        EXPECT_EQ(cheats[2].address, c.address);
        EXPECT_EQ(cheats[2].value, c.value);
        EXPECT_STREQ(cheats[2].comment, c.comment);
    }
    clear_cheats();
    cheats[0].state = CHEAT_ENABLED;
    // The first empty entry wins over the selected one; the selection counts only once no entry is
    // empty.
    EXPECT_EQ(cheat_target_entry(5), 1);
    for (Cheat& cheat : cheats) cheat.state = CHEAT_DISABLED;
    EXPECT_EQ(cheat_target_entry(5), 5);
}

}  // namespace
