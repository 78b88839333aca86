// The current game's cheat list: saved to the game's own file and poked into the RAM every frame.
#include "session/cheat_list.h"
#include "session/session.h"

#include "session/settings.h"
#include "session/save_slots.h"
#include "support/media_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(CheatList, WritesTheGamesListAndReadsItBack) {
    TempDir dir;
    fill_builtin_defaults();
    std::snprintf(settings.base_dir, sizeof settings.base_dir, "%s", dir.path().c_str());
    std::snprintf(session.game_name, GAME_NAME_MAX, "GAME");
    dir.make_dir("cht");
    dir.write_text("cht/GAME.cht", "1,1,1,old\n");

    clear_cheats();
    cheats[0] = {CHEAT_ENABLED, 0xA000, 0xFF, "Lives"};
    cheats[2] = {CHEAT_DISABLED, 0x0123, 0x05, "Time"};
    ASSERT_EQ(save_cht_file(), 0);
    const std::string text = "1,a000,ff,Lives\n2,123,5,Time\n";
    EXPECT_EQ(dir.read_bytes("cht/GAME.cht"), Bytes(text.begin(), text.end()));
    cheats[0] = {};
    load_cht_file(dir.file("cht/GAME.cht").c_str());
    EXPECT_EQ(cheats[0].state, CHEAT_ENABLED);
    EXPECT_EQ(cheats[0].address, 0xA000u);
    EXPECT_EQ(cheats[1].state, CHEAT_DISABLED);
    EXPECT_EQ(cheats[1].address, 0x123u);
    EXPECT_STREQ(cheats[1].comment, "Time");
    EXPECT_EQ(cheats[2].state, CHEAT_EMPTY);

    // Without the folder nothing can be written, and nothing else changes.
    std::snprintf(settings.base_dir, sizeof settings.base_dir, "%s/none", dir.path().c_str());
    EXPECT_EQ(save_cht_file(), 1);
}

TEST(CheatApplication, EnabledEntriesPokeTheRamEveryCall) {
    Bytes ram(128 * 1024, 0);
    clear_cheats();
    cheats[0] = {CHEAT_ENABLED, 0xA000, 0xFF, ""};
    cheats[1] = {CHEAT_DISABLED, 0x0010, 0x11, ""};
    cheats[2] = {CHEAT_ENABLED, 0x0010, 0x22, ""};
    cheats[3] = {CHEAT_ENABLED, 0x0010, 0x33, ""}; // the later entry wins
    apply_cheats(ram.data(), static_cast<uint32_t>(ram.size()));
    EXPECT_EQ(ram[40960], 0xFF);
    EXPECT_EQ(ram[0x10], 0x33);
    ram[40960] = 0;
    apply_cheats(ram.data(), static_cast<uint32_t>(ram.size()));
    EXPECT_EQ(ram[40960], 0xFF);
    apply_cheats(nullptr, 0); // no RAM yet: nothing happens

    // Beyond the first 64 KB: the expansion banks, modulo the RAM size.
    clear_cheats();
    cheats[0] = {CHEAT_ENABLED, 0x12345, 0x44, ""};
    cheats[1] = {CHEAT_ENABLED, 0x8FFFF, 0x55, ""};
    apply_cheats(ram.data(), static_cast<uint32_t>(ram.size()));
    EXPECT_EQ(ram[0x12345], 0x44);
    EXPECT_EQ(ram[0x8FFFF % ram.size()], 0x55);
    Bytes big(576 * 1024, 0);
    apply_cheats(big.data(), static_cast<uint32_t>(big.size()));
    EXPECT_EQ(big[0x8FFFF], 0x55);
}

} // namespace
