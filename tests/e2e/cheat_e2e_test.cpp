// Cheats on the running program, driven by the console's buttons alone through the headless
// runner's button lists: a RAM search finds the byte a BASIC program counts in and a cheat holds
// it; a cheat imported from the database is saved into the game's file and read back by a fresh
// start; a comment typed on the virtual keyboard is saved and shown by the main menu and the file
// requester; and the cheat menu and the import list as the player sees them.
#include "app/headless_buttons.h"
#include "session/session.h"
#include "machine/memory.h"
#include "session/cheat_list.h"
#include "session/save_slots.h"
#include "menu/cheat_menu.h"
#include "menu/cheat_search.h"
#include "menu/file_requester.h"
#include "menu/main_menu.h"
#include "support/cpc_screen.h"
#include "support/disk_builder.h"
#include "support/headless_fixture.h"
#include "support/menu_input.h"
#include "support/png_fixture.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

constexpr int READY_FRAMES = 200;
constexpr uint32_t COUNTER = 0x4000;  // the byte the BASIC program counts in
constexpr uint32_t LOOPS = 0x4002;    // and a second one, to see it run

ButtonList button_list(int frame, const std::string& list) {
    ButtonList parsed;
    std::string text = std::to_string(frame) + ":" + list;
    EXPECT_TRUE(parse_button_list(text.c_str(), parsed)) << text;
    return parsed;
}

// `n` presses of one button, as a list's items.
std::string times(int n, const char* button) {
    std::string list;
    for (int i = 0; i < n; ++i) list += std::string(i ? "," : "") + button;
    return list;
}

class CheatEndToEnd : public HeadlessRun {
protected:
    CheatEndToEnd() {
        main_menu_state.item = MAIN_MENU_LOAD_SNAPSHOT;  // "Load Snapshot", as at a fresh start
        file_requester_state.file_index = 0;
        reset_requester_directories();
    }
};

}  // namespace

TEST_F(CheatEndToEnd, ARamSearchFindsTheCounterAndACheatHoldsIt) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions o = options();
    // The main menu opens on "Load Snapshot": "Cheats" is five lines down; the cheat menu opens on
    // "Load cheat", "Save RAM" is seven lines up. Each time the menus are left with SELECT, Y.
    const int saved_at = 400, searched_at = 600, program_at = 620, disabled_at = 2200;
    o.type = {{READY_FRAMES, "POKE &4000,7\n"}, {saved_at + 20, "POKE &4000,9\n"},
              {program_at, "10 FOR I=0 TO 255:POKE &4000,I:POKE &4002,I:NEXT:GOTO 10\nRUN\n"}};
    o.buttons = {
        button_list(0, "Y"),
        button_list(saved_at, "SELECT," + times(8, "DOWN") + ",A," + times(7, "UP") + ",A,SELECT,Y"),
        // Scan Old 3 -> 7, Scan New 3 -> 9, Poke Value 3 -> 5, Add Cheat.
        button_list(searched_at, "SELECT,A," + times(4, "UP") + "," + times(4, "RIGHT") + ",DOWN," + times(6, "RIGHT") +
                                 ",DOWN,RIGHT,RIGHT,DOWN,A,SELECT,Y"),
        // All: from Add Cheat three lines down.
        button_list(disabled_at, "SELECT,A,DOWN,DOWN,DOWN,A,SELECT,Y"),
    };
    o.frames = 0;
    ASSERT_EQ(start(o), 0);

    headless_run_frames(saved_at - 1);
    ASSERT_EQ(ram[COUNTER], 7) << cpc_screen_dump();
    headless_run_frames(2);
    ASSERT_EQ(ram_search.saved.size(), 128u * 1024u);
    EXPECT_EQ(ram_search.saved[COUNTER], 7);

    headless_run_frames(searched_at + 2 - headless_frame_count());
    EXPECT_EQ(ram_search.scan_old, 7);
    EXPECT_EQ(ram_search.scan_new, 9);
    EXPECT_EQ(ram_search.poke_value, 5);
    std::set<uint32_t> matches(ram_search.matches, ram_search.matches + std::min<uint32_t>(ram_search.match_count, 10));
    EXPECT_TRUE(matches.count(COUNTER)) << ram_search.match_count << " matches";
    int held = -1;
    for (int i = 0; i < CHEAT_COUNT; ++i)
        if (cheats[i].state == CHEAT_ENABLED && cheats[i].address == COUNTER && cheats[i].value == 5) held = i;
    ASSERT_GE(held, 0) << "Add Cheat added the counter";
    EXPECT_STREQ(cheats[held].comment, "Cheat 4000");

    // The program runs: the loop counts, the cheat puts the counter back at every frame's end.
    const int running_at = 2000;
    headless_run_frames(running_at - headless_frame_count());
    ASSERT_TRUE(cpc_screen_has_line("RUN")) << cpc_screen_dump();
    std::set<int> loops;
    for (int frame = running_at; frame < disabled_at - 1; ++frame) {
        headless_run_frames(1);
        ASSERT_EQ(ram[COUNTER], 5) << "frame " << frame;
        loops.insert(ram[LOOPS]);
    }
    EXPECT_GT(loops.size(), 20u) << "BASIC kept counting";

    // "All" disables it: the counter counts again.
    headless_run_frames(3);
    EXPECT_EQ(cheats[held].state, CHEAT_DISABLED);
    std::set<int> counter;
    for (int frame = 0; frame < 50; ++frame) {
        headless_run_frames(1);
        counter.insert(ram[COUNTER]);
    }
    EXPECT_GT(counter.size(), 20u);
    EXPECT_TRUE(script_used_up());
}

TEST_F(CheatEndToEnd, TheFrameEndPokesEveryBankModuloTheRamSize) {
    REQUIRE_CPC_ROMS();
    struct Case {
        int ram_kb;
        uint32_t top, bank;  // where the cheats at 8FFF0 and 12345 land
    };
    const Case cases[] = {{576, 0x8FFF0, 0x12345}, {128, 0xFFF0, 0x12345}, {64, 0xFFF0, 0x2345}};
    run_dir.write("cht/default.cht", "1,8fff0,5a,Top\n1,12345,a5,Bank\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ram_kb);
        stop();
        run_dir.write("set/default.set", c.ram_kb == 64 ? "model=0\nram_size=64\n" : "ram_size=" + std::to_string(c.ram_kb) + "\n");
        HeadlessOptions o = options();
        o.buttons = {button_list(0, "Y")};
        ASSERT_EQ(start(o), 0);
        headless_run_frames(5);
        ASSERT_EQ(ram_allocated_kb, c.ram_kb);
        EXPECT_EQ(ram[c.top], 0x5A);
        EXPECT_EQ(ram[c.bank], 0xA5);
    }
}

namespace {

// A game of its own: the disk's name is the game's, which names its cheat and comment files.
class GameEndToEnd : public CheatEndToEnd {
protected:
    GameEndToEnd() { write_file(run_dir.file("disk/GAME.dsk"), build_disk_image(data_format_disk({}))); }
    HeadlessOptions game_options() {
        HeadlessOptions o = options();
        o.disk = run_dir.file("disk/GAME.dsk");
        o.frames = 0;
        return o;
    }
    // A start with the game whose buttons end in a menu: the picture of that menu.
    png_fixture::DecodedPng menu_picture(const std::string& list, const std::string& name) {
        stop();
        main_menu_state.item = MAIN_MENU_LOAD_SNAPSHOT;
        HeadlessOptions o = game_options();
        o.buttons = {button_list(0, list)};
        o.menu_shot = run_dir.file(name);
        EXPECT_EQ(start(o), 0);
        headless_run_frames(5);
        EXPECT_TRUE(script_menu_shot_written()) << name;
        return png_fixture::decode_png(o.menu_shot);
    }
};

}  // namespace

TEST_F(GameEndToEnd, AnImportedCheatIsSavedAndAFreshStartReadsItBack) {
    REQUIRE_CPC_ROMS();
    run_dir.write("cheat.txt", "1000-01 Another game\r\n4000-2A Lives for GAME\r\n");
    HeadlessOptions o = game_options();
    // Cheats, Import: the second line; Save cheat four lines down.
    o.buttons = {button_list(0, times(8, "DOWN") + ",A," + times(3, "UP") + ",A,DOWN,A," + times(4, "DOWN") + ",A,SELECT,Y")};
    ASSERT_EQ(start(o), 0);
    headless_run_frames(20);
    EXPECT_TRUE(script_used_up());
    EXPECT_STREQ(session.game_name, "GAME");
    EXPECT_EQ(cheats[0].state, CHEAT_ENABLED);
    EXPECT_EQ(cheats[0].address, COUNTER);
    EXPECT_EQ(cheats[0].value, 0x2A);
    EXPECT_STREQ(cheats[0].comment, "Lives for GAME");
    EXPECT_EQ(ram[COUNTER], 0x2A);
    EXPECT_EQ(run_dir.read("cht/GAME.cht"), "1,4000,2a,Lives for GAME\n");

    stop();
    clear_cheats();
    o = game_options();
    o.buttons = {button_list(0, "Y")};
    ASSERT_EQ(start(o), 0);
    EXPECT_EQ(cheats[0].state, CHEAT_ENABLED) << "the game's cheats are read with its disk";
    EXPECT_EQ(cheats[0].address, COUNTER);
    headless_run_frames(10);
    EXPECT_EQ(ram[COUNTER], 0x2A);
}

TEST_F(GameEndToEnd, ACommentTypedOnTheVirtualKeyboardIsSavedAndShown) {
    REQUIRE_CPC_ROMS();
    // "New comment" seven lines down; START shows the keyboard, START hides it, SELECT saves.
    std::string list = times(7, "DOWN") + ",A,START";
    for (char c : std::string("nice")) list += "," + vkb_chord_for(c);
    png_fixture::DecodedPng main = menu_picture(list + ",START,SELECT", "main.png");
    EXPECT_EQ(run_dir.read("txt/GAME.txt"), "nice\r\n");
    ASSERT_TRUE(main.ok);
    EXPECT_EQ(menu_text_at(main, 50, 155, 12, 0, 255, 255), "View comment");

    // A fresh start: Load Disk A lists the game with the comment's first line beside it.
    png_fixture::DecodedPng requester = menu_picture("DOWN,A,DOWN", "requester.png");
    ASSERT_TRUE(requester.ok);
    // The comment line stands at y = 222, clear of the frame at the bottom.
    EXPECT_EQ(menu_text_at(requester, 10, 222, 6, 255, 255, 0), " nice ");
}

TEST_F(GameEndToEnd, TheCheatMenuAndTheImportListAsThePlayerSeesThem) {
    REQUIRE_CPC_ROMS();
    run_dir.write("cheat.txt", "1000-01 Another game\n4000-2A Lives for GAME\n");
    // Import the second line, then the menu waits on "Edit".
    const std::string import = times(8, "DOWN") + ",A," + times(3, "UP") + ",A,DOWN";
    png_fixture::DecodedPng menu = menu_picture(import + ",A,DOWN", "cheats.png");
    ASSERT_TRUE(menu.ok);
    struct Shown {
        int x, y;
        std::string text;
        uint8_t r, g, b;
    };
    const std::string empty = "[ ]     -   Empty";
    const Shown shown[] = {
        {50, 5, "Scan Old   :", 128, 128, 255},  {130, 5, "03", 128, 128, 255},
        {50, 15, "Scan New   :", 128, 128, 255},  {130, 15, "03", 128, 128, 255},
        {50, 25, "Poke Value :", 128, 128, 255},  {130, 25, "03", 128, 128, 255},
        {50, 35, "Add Cheat  :", 128, 128, 255},  {50, 45, "Save RAM", 128, 128, 255},
        {50, 65, "Enable :", 128, 128, 255},      {130, 65, "[X] 4000-2A Lives for GAME", 255, 0, 128},
        {50, 75, "All    :", 128, 128, 255},      {130, 75, empty, 128, 128, 255},
        {50, 85, "Value  :", 128, 128, 255},      {50, 95, "Import :", 128, 128, 255},
        {50, 105, "Edit   :", 0, 255, 255},       {50, 125, "Delete :", 255, 255, 0},
        {130, 155, empty, 128, 128, 255},         {50, 175, "Load cheat", 128, 128, 255},
        {50, 185, "Save cheat", 128, 128, 255},   {50, 195, "Reset cheat", 128, 128, 255},
        {50, 215, "Back to Menu", 128, 128, 255}, {360 - 6 * 10, 5, "Game: GAME", 255, 255, 255},
    };
    for (const Shown& t : shown)
        EXPECT_EQ(menu_text_at(menu, t.x, t.y, int(t.text.size()), t.r, t.g, t.b), t.text) << t.x << "," << t.y;

    // The list: the first line, the highlighted second in pink, blank lines after the last.
    png_fixture::DecodedPng list = menu_picture(import, "import.png");
    ASSERT_TRUE(list.ok);
    EXPECT_EQ(menu_text_at(list, 40, 5, 52, 128, 128, 255), "1000-01 Another game" + std::string(32, ' '));
    EXPECT_EQ(menu_text_at(list, 40, 15, 22, 255, 0, 128), "4000-2A Lives for GAME");
    EXPECT_EQ(menu_text_at(list, 40, 25, 52, 128, 128, 255), std::string(52, ' '));
}
