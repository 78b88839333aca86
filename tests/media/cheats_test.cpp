/*
 * Drives the cheat list reader and writer through real files in a temporary folder. One table of
 * texts goes through read_cht_file into a single shared array, so every case also shows that
 * entries left by the case before it are gone. A second test writes a list, compares the file byte
 * for byte and reads it back. Both tests hand the array to expect_cheats, which checks used and
 * unused slots alike.
 */
#include "media/cheats.h"

#include "support/media_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Expected {
    uint8_t state;
    uint32_t address;
    uint8_t value;
    const char* comment;
};

// Entries are expected packed from slot 0 in file order. Slots past the end of the expected list
// must be CHEAT_EMPTY, and their other fields are not looked at, so an empty list checks that the
// whole array is cleared.
void expect_cheats(const Cheat (&cheats)[CHEAT_COUNT], const std::vector<Expected>& expected) {
    for (int i = 0; i < CHEAT_COUNT; ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        if (i < static_cast<int>(expected.size())) {
            EXPECT_EQ(cheats[i].state, expected[i].state);
            EXPECT_EQ(cheats[i].address, expected[i].address);
            EXPECT_EQ(cheats[i].value, expected[i].value);
            EXPECT_STREQ(cheats[i].comment, expected[i].comment);
        } else {
            EXPECT_EQ(cheats[i].state, CHEAT_EMPTY);
        }
    }
}

TEST(CheatFile, ReadsStateAddressValueAndCommentLines) {
    struct Case {
        const char* what;
        // A std::string rather than a C string, because the binary case holds a zero byte and
        // passes its length of 7 explicitly.
        std::string text;
        std::vector<Expected> expected;
        // Counted from 1, with 0 for no refusal. In the text 1, 3, 257, -1, 2 the result is 2:
        // later refusals do not replace the first, and the valid lines after them still load.
        int refused = 0;  // the first line refused for its state
    };
    // Addresses are taken modulo 0x90000, so 9a000 becomes A000. Twenty hex digits saturate at the
    // largest signed 64-bit value before that modulo.
    const Case cases[] = {
        {"enabled", "1,a000,ff,Lives\n", {{1, 0xA000, 0xFF, "Lives"}}},
        {"disabled", "2,a000,ff,Lives\n", {{2, 0xA000, 0xFF, "Lives"}}},
        {"state 0 is skipped", "0,a000,ff,Lives\n1,10,2,x\n", {{1, 0x10, 2, "x"}}},
        {"comments, short and unparsable lines",
         "#1,1,1,no\n1,2,3\n1,zz,3,bad\nx,1,1,bad\n1,4,5,ok\n",
         {{1, 4, 5, "ok"}}},
        {"carriage returns and an empty comment",
         "1,C000,0A,\r\n2,1,1,dos\r\n",
         {{1, 0xC000, 0x0A, ""}, {2, 1, 1, "dos"}}},
        {"wide values keep their low bits; addresses reach every RAM bank", "1,12345,1ff,wide\n",
         {{1, 0x12345, 0xFF, "wide"}}},
        // Such a state was kept as its low byte: 3 never applied, 257 applied as 1.
        {"a state other than 0, 1 or 2 refuses its line",
         "1,1,1,a\n3,2,2,three\n257,3,3,wide\n-1,4,4,minus\n2,5,5,b\n",
         {{1, 1, 1, "a"}, {2, 5, 5, "b"}},
         2},
        {"states other than 1 and 2 are refused, however their low bits read",
         "3,1,1,three\n257,2,2,wide\n256,3,3,zero\n-1,4,4,negative\n999,5,5,odd\n2,6,6,off\n",
         {{2, 6, 6, "off"}},
         1},
        {"addresses beyond the largest RAM wrap, negative ones are skipped",
         "1,9a000,1,far\n1,-1,2,neg\n1,ffffffffffffffffffff,3,huge\n",
         {{1, 0xA000, 1, "far"}, {1, 0x7FFFFFFFFFFFFFFFll % 0x90000, 3, "huge"}}},
        {"comment cut to 24 characters, commas kept",
         "1,1,1,abcdefghijklmnopqrstuvwxyz,more\n",
         {{1, 1, 1, "abcdefghijklmnopqrstuvwx"}}},
        {"ten entries at most",
         "1,0,0,a\n1,1,0,b\n1,2,0,c\n1,3,0,d\n1,4,0,e\n1,5,0,f\n1,6,0,g\n1,7,0,h\n1,8,0,i\n1,9,0,j\n1,a,0,"
         "k\n",
         {{1, 0, 0, "a"},
          {1, 1, 0, "b"},
          {1, 2, 0, "c"},
          {1, 3, 0, "d"},
          {1, 4, 0, "e"},
          {1, 5, 0, "f"},
          {1, 6, 0, "g"},
          {1, 7, 0, "h"},
          {1, 8, 0, "i"},
          {1, 9, 0, "j"}}},
        {"a line longer than the buffer does not overflow",
         std::string(2000, '1') + "\n1,2,3,after\n",
         {{1, 2, 3, "after"}}},
        {"binary junk", std::string("\x01\xff,\0,\x80\n", 7) + "1,2,3,ok\n", {{1, 2, 3, "ok"}}},
    };
    TempDir dir;
    Cheat cheats[CHEAT_COUNT] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cheats[0].state = CHEAT_ENABLED; // the reader starts from an empty list
        dir.write_text("game.cht", c.text);
        EXPECT_EQ(read_cht_file(dir.file("game.cht").c_str(), cheats), c.refused);
        expect_cheats(cheats, c.expected);
    }
    // A used slot beyond the first shows that a missing file still empties the list, while the
    // result stays 0 because no line was refused.
    cheats[3].state = CHEAT_ENABLED;
    EXPECT_EQ(read_cht_file(dir.file("absent.cht").c_str(), cheats), 0);
    expect_cheats(cheats, {});
}

TEST(CheatFile, WritesTheNonEmptyEntriesAndReadsThemBack) {
    TempDir dir;
    // The old content must be replaced, not appended to.
    dir.write_text("game.cht", "1,1,1,old\n");
    Cheat cheats[CHEAT_COUNT] = {};
    cheats[0] = {CHEAT_ENABLED, 0xA000, 0xFF, "Lives"};
    // Slot 1 stays empty, so the file has two adjacent lines and reading it back puts this entry
    // in slot 1.
    cheats[2] = {CHEAT_DISABLED, 0x0123, 0x05, "Time"};
    ASSERT_EQ(write_cht_file(dir.file("game.cht").c_str(), cheats), 0);
    // Hex is written in lower case without leading zeros: 0x0123 becomes 123 and 0x05 becomes 5.
    const std::string text = "1,a000,ff,Lives\n2,123,5,Time\n";
    EXPECT_EQ(dir.read_bytes("game.cht"), Bytes(text.begin(), text.end()));
    Cheat back[CHEAT_COUNT];
    read_cht_file(dir.file("game.cht").c_str(), back);
    expect_cheats(back, {{1, 0xA000, 0xFF, "Lives"}, {2, 0x123, 5, "Time"}});

    // Without the folder nothing can be written.
    EXPECT_EQ(write_cht_file(dir.file("none/game.cht").c_str(), cheats), 1);
}

} // namespace
