// The cheat menu driven by scripted buttons over the dummy display with a RAM block of its own:
// the RAM search from the copy saved at the first opening, the cheat list items, the database
// import list, the cheat files, the picture, and files from outside that must not hurt it.
#include "menu/cheat_menu.h"

#include "host/display.h"
#include "session/settings.h"
#include "machine/memory.h"
#include "session/cheat_list.h"
#include "media/cheats.h"
#include "session/save_slots.h"
#include "menu/cheat_search.h"
#include "menu/file_requester.h"
#include "menu/font.h"
#include "menu/gui.h"
#include "support/button_script.h"
#include "support/temp_dir.h"
#include "menu/virtual_keyboard.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

enum Item {
    SCAN_OLD, SCAN_NEW, POKE_VALUE, ADD_CHEAT, SAVE_RAM, ENABLE, ALL, VALUE, IMPORT, EDIT, DELETE,
    LOAD_CHEAT, SAVE_CHEAT, RESET_CHEAT, BACK
};

using Buttons = std::vector<std::string>;

// The presses that move the highlight from `from` to `to`.
Buttons go(int from, int to) {
    return Buttons(static_cast<size_t>(to > from ? to - from : from - to), to > from ? "DOWN" : "UP");
}

Buttons operator+(Buttons a, const Buttons& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Cheat cheat(uint8_t state, uint32_t address, uint8_t value, const char* comment = "") {
    Cheat c{};
    c.state = state;
    c.address = address;
    c.value = value;
    std::snprintf(c.comment, sizeof c.comment, "%s", comment);
    return c;
}

// The text of `chars` cells from (x, y) read back from the display over a black background.
std::string screen_text(int x, int y, int chars) {
    std::string text;
    for (int cell = 0; cell < chars; ++cell) {
        uint8_t rows[FONT_HEIGHT] = {};
        for (int r = 0; r < FONT_HEIGHT; ++r) {
            auto* line = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(display.back_buffer->pixels) +
                                                    (y + r) * display.back_buffer->pitch);
            for (int c = 0; c < FONT_WIDTH; ++c)
                if (line[x + FONT_WIDTH * cell + c] != 0) rows[r] |= FONT_LEFT_BIT >> c;
        }
        char found = '?';
        for (int code = ' '; code < 127; ++code)
            if (std::memcmp(menu_font[code], rows, FONT_HEIGHT) == 0) {
                found = static_cast<char>(code);
                break;
            }
        text += found;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Every result message the menu shows: it sleeps its second with the message on the screen.
// A failure says why on the line below it (empty when it does not).
std::vector<std::string> messages, reasons;
void note_message(uint32_t ms) {
    if (ms != MENU_MESSAGE_MS) return;
    messages.push_back(screen_text(190, 180, 30));
    reasons.push_back(screen_text(190, 180 + GUI_LINE_HEIGHT, 35));
}

class CheatMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        // The requester starts below the working directory.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        fill_builtin_defaults();
        std::snprintf(settings.base_dir, SETTINGS_PATH_MAX, "%s", dir.path().c_str());
        set_game_name("GAME");
        dir.make_dir("cht");
        dir.make_dir("txt");
        display.splash_wait_ms = 0;
        ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
        use_ram(128);
        clear_cheats();
        cheat_menu_reset();
        reset_requester_directories();
        file_requester_state.file_index = 0;
        buttons.wait_sleep = note_message;
        messages.clear();
        reasons.clear();
    }
    void TearDown() override {
        buttons.wait_sleep = [](uint32_t ms) { SDL_Delay(ms); };
        memory_close();
        gui_forget_pictures();
        virtual_keyboard_free();
        display_close();
        clear_cheats();
        cheat_menu_reset();
        reset_requester_directories();
        fill_builtin_defaults();
        set_game_name("default");
        ASSERT_EQ(chdir(old_cwd), 0);
    }
    void use_ram(int kilobytes) {
        settings.ram_size = kilobytes;
        ASSERT_EQ(memory_open(kilobytes), 0);
    }
    // Opens the menu and presses the buttons; the last one must leave it.
    void run(const Buttons& buttons) {
        ButtonScript script(press_sequence(buttons));
        cheat_menu();
        EXPECT_FALSE(script.ran_out()) << "the menu did not end where the script did";
    }
    // The colour of the glyph in the text cell at (x, y), or 0 when the cell is blank.
    static uint16_t cell_colour(int x, int y) {
        for (int r = 0; r < GUI_LINE_HEIGHT; ++r)
            for (int c = 0; c < GUI_CHAR_WIDTH; ++c) {
                auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(display.back_buffer->pixels) +
                                                       (y + r) * display.back_buffer->pitch);
                if (row[x + c] != 0) return row[x + c];
            }
        return 0;
    }

    TempDir dir;
    char old_cwd[4096];
};

TEST(CheatMenuText, CheatLinesAndMatchLinesReadAsTheMenuShowsThem) {
    clear_cheats();
    cheats[0] = cheat(CHEAT_ENABLED, 0xA000, 0xFF, "Lives");
    cheats[1] = cheat(CHEAT_DISABLED, 0x0042, 0x07, "Time");
    // Beyond 64 KB the address has five digits; a full comment still fits.
    cheats[2] = cheat(CHEAT_ENABLED, 0x8FFF0, 0x01, "abcdefghijklmnopqrstuvwx");
    const char* const lines[] = {
        "[X] A000-FF Lives                    ",
        "[ ] 0042-07 Time                     ",
        "[X] 8FFF0-01 abcdefghijklmnopqrstuvwx",
        "[ ]     -   Empty                    ",
    };
    for (int entry = 0; entry < 4; ++entry) EXPECT_EQ(cheat_list_line(entry), lines[entry]) << entry;
    clear_cheats();

    struct Case {
        std::vector<uint32_t> matches;  // the kept ones
        uint32_t count;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {{}, 0, "No match", ""},
        {{0x10, 0x2345}, 2, "0010,2345", ""},
        {{1, 2, 3, 4, 5, 6}, 6, "0001,0002,0003,0004,0005", "0006"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 0x12345}, 10, "0001,0002,0003,0004,0005", "0006,0007,0008,0009,12345"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 589824, "0001,0002,0003,0004,0005",
         "0006,0007,0008,0009,000A ... (589824)"},
    };
    for (const Case& c : cases) {
        ram_search.match_count = c.count;
        for (size_t i = 0; i < c.matches.size(); ++i) ram_search.matches[i] = c.matches[i];
        std::string first, second;
        match_lines(first, second);
        std::string want_first = c.first, want_second = c.second;
        want_first.resize(std::max<size_t>(want_first.size(), CHEAT_MATCH_WIDTH), ' ');
        want_second.resize(std::max<size_t>(want_second.size(), CHEAT_MATCH_WIDTH), ' ');
        EXPECT_EQ(first, want_first) << c.count;
        EXPECT_EQ(second, want_second) << c.count;
    }
    ram_search_reset(ram_search);
}

TEST(CheatImportList, MovesByLinesAndPagesAndKeepsTheLineInView) {
    const ButtonMask UP = button_bit(BUTTON_UP), DOWN = button_bit(BUTTON_DOWN), LEFT = button_bit(BUTTON_LEFT),
                     RIGHT = button_bit(BUTTON_RIGHT), A = button_bit(BUTTON_A), B = button_bit(BUTTON_B),
                     SELECT = button_bit(BUTTON_SELECT);
    const ButtonMask QUIT = button_bit(BUTTON_START) | button_bit(BUTTON_LTRIGGER) | button_bit(BUTTON_RTRIGGER);
    struct Case {
        int lines;
        ImportList before;
        ButtonMask combination;
        ImportList after;
        ImportAction action;
    };
    const Case cases[] = {
        {50, {0, 0}, UP, {0, 0}, ImportAction::none},                 // not above the first
        {50, {49, 28}, DOWN, {49, 28}, ImportAction::none},           // nor past the last
        {50, {21, 0}, DOWN, {22, 1}, ImportAction::none},             // the window follows
        {50, {22, 1}, UP | B, {21, 1}, ImportAction::none},           // UP goes before A / B
        {50, {0, 0}, RIGHT, {22, 1}, ImportAction::none},             // 49 lines follow: a page
        {50, {26, 5}, RIGHT, {48, 27}, ImportAction::none},           // 23 follow: a page
        {50, {27, 6}, RIGHT, {49, 28}, ImportAction::none},           // 22 follow: the last
        {50, {23, 2}, LEFT, {1, 1}, ImportAction::none},              // 23 above: a page
        {50, {22, 1}, LEFT, {0, 0}, ImportAction::none},              // 22 above: the first
        {50, {10, 0}, RIGHT | DOWN, {11, 0}, ImportAction::none},     // only RIGHT alone pages
        {50, {5, 0}, A, {5, 0}, ImportAction::chosen},
        {50, {5, 0}, B, {5, 0}, ImportAction::chosen},
        {50, {5, 0}, SELECT | A, {5, 0}, ImportAction::leave},
        {50, {5, 0}, QUIT, {5, 0}, ImportAction::quit_program},
        {0, {0, 0}, A, {0, 0}, ImportAction::none},                   // nothing to choose
        {0, {0, 0}, RIGHT, {0, 0}, ImportAction::none},
        {3, {40, 30}, DOWN, {2, 2}, ImportAction::none},              // the database got shorter
    };
    for (const Case& c : cases) {
        ImportList list = c.before;
        ImportAction action = import_list_handle(list, c.lines, c.combination);
        SCOPED_TRACE(testing::Message() << c.lines << " lines from " << c.before.line << " with " << c.combination);
        EXPECT_EQ(list.line, c.after.line);
        EXPECT_EQ(list.top, c.after.top);
        EXPECT_EQ(action, c.action);
    }
}

TEST_F(CheatMenu, CountsFromTheCopySavedAtTheFirstOpeningAndAddsTheMatches) {
    ram[0x1234] = 5;
    ram[0x2000] = 5;
    ram[0x0100] = 3;
    run({"SELECT"});
    EXPECT_EQ(cheat_menu_state.item, LOAD_CHEAT) << "the menu opens on Load cheat";
    ASSERT_EQ(ram_search.saved.size(), 128u * 1024u) << "the copy is filled at the first opening";
    EXPECT_EQ(ram_search.match_count, 1u) << "3 then and 3 now";
    EXPECT_EQ(ram_search.matches[0], 0x100u);

    // The game runs on: one byte counts, one stays; the copy keeps what they held.
    ram[0x1234] = 9;
    run(go(LOAD_CHEAT, SCAN_OLD) + Buttons{"RIGHT", "RIGHT", "DOWN"} + Buttons(6, "RIGHT") +
        Buttons{"DOWN", "LEFT", "DOWN", "A", "SELECT"});
    EXPECT_EQ(ram_search.scan_old, 5);
    EXPECT_EQ(ram_search.scan_new, 9);
    EXPECT_EQ(ram_search.poke_value, 2);
    ASSERT_EQ(ram_search.match_count, 1u);
    EXPECT_EQ(ram_search.matches[0], 0x1234u);
    EXPECT_EQ(cheats[0].state, CHEAT_ENABLED);
    EXPECT_EQ(cheats[0].address, 0x1234u);
    EXPECT_EQ(cheats[0].value, 2);
    EXPECT_STREQ(cheats[0].comment, "Cheat 1234");
    EXPECT_EQ(cheats[1].state, CHEAT_EMPTY);

    // The values wrap; Save RAM takes the RAM as it is now, so 5 -> 9 is no longer found.
    run(go(ADD_CHEAT, POKE_VALUE) + Buttons{"LEFT", "LEFT", "LEFT", "DOWN", "DOWN", "A", "SELECT"});
    EXPECT_EQ(ram_search.poke_value, 0xFF);
    EXPECT_EQ(ram_search.saved[0x1234], 9);
    EXPECT_EQ(ram_search.match_count, 0u);
    // No match: Add Cheat adds nothing.
    run(go(SAVE_RAM, ADD_CHEAT) + Buttons{"A", "SELECT"});
    EXPECT_EQ(cheats[1].state, CHEAT_EMPTY);
    // A change while the menu was closed is counted at the next opening.
    ram[0x1234] = 5;
    ram[0x2000] = 9;
    run({"SELECT"});
    ASSERT_EQ(ram_search.match_count, 1u);
    EXPECT_EQ(ram_search.matches[0], 0x2000u);
}

TEST_F(CheatMenu, ReachesEveryBankOfTheLargestRam) {
    memory_close();
    use_ram(576);
    ram[0x8FFF0] = 3;
    // The first opening saves the copy: 3 then and 3 now at the very last kilobytes.
    run(go(LOAD_CHEAT, POKE_VALUE) + Buttons{"RIGHT", "DOWN", "A", "SELECT"});
    ASSERT_EQ(ram_search.match_count, 1u);
    EXPECT_EQ(cheats[0].address, 0x8FFF0u);
    EXPECT_EQ(cheat_ram_bytes(), 576u * 1024u);
    ram[0x8FFF0] = 0;
    apply_cheats(ram, cheat_ram_bytes());
    EXPECT_EQ(ram[0x8FFF0], 4);
    EXPECT_EQ(ram[0xFFF0], 0) << "not the same offset in the first 64 KB";
}

TEST_F(CheatMenu, TheCheatListItemsActOnTheSelectedCheat) {
    struct Case {
        const char* what;
        std::vector<Cheat> before;
        int index;
        Buttons buttons;  // from the item given
        int item;
        std::vector<uint8_t> states;  // after, of the first entries
        std::vector<uint8_t> values;
        int index_after;
        std::string message;  // "" for none
    };
    const Cheat on = cheat(CHEAT_ENABLED, 0x10, 0xFF), off = cheat(CHEAT_DISABLED, 0x20, 0x00);
    const Case cases[] = {
        {"Enable toggles", {on, off}, 1, {"A"}, ENABLE, {1, 1}, {0xFF, 0}, 1, ""},
        {"and back", {on, off}, 0, {"B"}, ENABLE, {2, 2}, {0xFF, 0}, 0, ""},
        {"an empty entry stays empty", {on}, 1, {"A"}, ENABLE, {1, 0}, {0xFF, 0}, 1, "Cheat is empty !"},
        {"LEFT from the first wraps", {on}, 0, {"LEFT"}, ENABLE, {1}, {0xFF}, 9, ""},
        {"RIGHT from the last wraps", {on}, 9, {"RIGHT", "RIGHT"}, VALUE, {1}, {0xFF}, 1, ""},
        {"All follows the first", {on, off, on}, 0, {"A"}, ALL, {2, 2, 2}, {0xFF, 0, 0xFF}, 0, ""},
        {"All, twice: the first decides each time", {off, on}, 0, {"RIGHT", "LEFT"}, ALL, {2, 2}, {0, 0xFF}, 0, ""},
        {"All without cheats", {}, 0, {"A"}, ALL, {0, 0}, {0, 0}, 0, "Cheats are empty !"},
        {"Value wraps up", {on}, 0, {"A"}, VALUE, {1}, {0x00}, 0, ""},
        {"and down", {off}, 0, {"B", "B"}, VALUE, {2}, {0xFE}, 0, ""},
        {"Value of an empty entry", {on}, 1, {"A"}, VALUE, {1, 0}, {0xFF, 0}, 1, "Cheat is empty !"},
        {"Delete", {on, off, on}, 1, {"A"}, DELETE, {1, 0, 1}, {0xFF, 0, 0xFF}, 1, ""},
        {"Delete an empty entry", {on}, 3, {"B"}, DELETE, {1}, {0xFF}, 3, "Cheat is empty !"},
        {"Import chooses the cheat", {on}, 4, {"LEFT"}, IMPORT, {1}, {0xFF}, 3, ""},
        {"Reset cheat", {on, off, on}, 1, {"A", "B"}, RESET_CHEAT, {0, 0, 0}, {0, 0, 0}, 1, "Reset cheat !"},
        {"RTRIGGER resets anywhere", {on, off}, 0, {"RTRIGGER", "B"}, SCAN_NEW, {0, 0}, {0, 0}, 0, "Reset cheat !"},
        {"Add Cheat without a match", {on}, 0, {"A"}, ADD_CHEAT, {1, 0}, {0xFF, 0}, 0, "No address to add !"},
        {"Save RAM", {}, 0, {"B"}, SAVE_RAM, {0}, {0}, 0, "Ram saved !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_cheats();
        for (size_t i = 0; i < c.before.size(); ++i) cheats[i] = c.before[i];
        cheat_menu_state.cheat = c.index;
        messages.clear();
        run(go(cheat_menu_state.item, c.item) + c.buttons + Buttons{"SELECT"});
        EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        for (size_t i = 0; i < c.states.size(); ++i) {
            EXPECT_EQ(cheats[i].state, c.states[i]) << "entry " << i;
            EXPECT_EQ(cheats[i].value, c.values[i]) << "entry " << i;
        }
        EXPECT_EQ(cheat_menu_state.cheat, c.index_after);
    }
}

TEST_F(CheatMenu, YSelectBackToMenuAndTheKeyboardMenuLeave) {
    // LTRIGGER: the keyboard menu (Y leaves it), and from there back to the main menu.
    const Buttons ways[] = {{"Y"}, {"SELECT"}, go(LOAD_CHEAT, BACK) + Buttons{"A"}, {"LTRIGGER", "Y"}};
    for (const Buttons& way : ways) {
        cheat_menu_state.item = LOAD_CHEAT;
        ButtonScript script(press_sequence(way));
        cheat_menu();
        EXPECT_FALSE(script.ran_out()) << way.back();
    }
    // From the last item DOWN goes to the first, from the first UP to the last.
    cheat_menu_state.item = BACK;
    run({"DOWN", "DOWN", "UP", "UP", "UP", "SELECT"});
    EXPECT_EQ(cheat_menu_state.item, RESET_CHEAT);
}

TEST_F(CheatMenu, SavesTheGamesCheatFileAndLoadsOneThroughTheRequester) {
    cheats[0] = cheat(CHEAT_ENABLED, 0x1234, 0x05, "Lives");
    cheats[2] = cheat(CHEAT_DISABLED, 0x8FFF0, 0xFF, "Far");
    run(go(LOAD_CHEAT, SAVE_CHEAT) + Buttons{"A", "SELECT"});
    EXPECT_EQ(dir.read("cht/GAME.cht"), "1,1234,5,Lives\n2,8fff0,ff,Far\n");
    EXPECT_EQ(messages, std::vector<std::string>{"File saved !"});

    // "..", "GAME.cht", "other.cht".
    dir.write("cht/other.cht", "1,40,63,Other\n");
    clear_cheats();
    messages.clear();
    run(go(SAVE_CHEAT, LOAD_CHEAT) + Buttons{"A", "DOWN", "DOWN", "B", "SELECT"});
    EXPECT_EQ(messages, std::vector<std::string>{"File loaded !"});
    EXPECT_EQ(cheats[0].state, CHEAT_ENABLED);
    EXPECT_EQ(cheats[0].address, 0x40u);
    EXPECT_EQ(cheats[0].value, 0x63);
    EXPECT_STREQ(cheats[0].comment, "Other");
    // Cancelled: nothing changes, nothing is said.
    messages.clear();
    run({"A", "SELECT", "SELECT"});
    EXPECT_EQ(cheats[0].address, 0x40u);
    EXPECT_EQ(messages, std::vector<std::string>{});

    // Where the file cannot be written the menu says so (a file where the folder should be stops
    // even the super-user).
    TempDir other;
    other.write("cht", "not a folder");
    std::snprintf(settings.base_dir, SETTINGS_PATH_MAX, "%s", other.path().c_str());
    run(go(LOAD_CHEAT, SAVE_CHEAT) + Buttons{"A", "SELECT"});
    EXPECT_EQ(messages, std::vector<std::string>{"Can't save file !"});
    EXPECT_EQ(other.read("cht"), "not a folder");
}

TEST_F(CheatMenu, ImportsTheHighlightedDatabaseLineIntoTheFirstEmptyCheat) {
    dir.write("cheat.txt",
              "1234-05 Infinite lives\n\n   \nnot a cheat\n9FFFF-1FF Far away, with a name longer than 24\n");
    cheats[0] = cheat(CHEAT_DISABLED, 0x10, 0x10, "Mine");
    cheat_menu_state.cheat = 0;
    // Lines: the lives, "not a cheat", the far one. A bad line imports nothing and stays.
    run(go(LOAD_CHEAT, IMPORT) + Buttons{"A", "A", "SELECT"});
    EXPECT_EQ(cheats[1].state, CHEAT_ENABLED);
    EXPECT_EQ(cheats[1].address, 0x1234u);
    EXPECT_EQ(cheats[1].value, 0x05);
    EXPECT_STREQ(cheats[1].comment, "Infinite lives");
    run({"A", "DOWN", "A", "DOWN", "A", "SELECT"});
    EXPECT_EQ(cheats[2].address, 0xFFFFu) << "modulo the largest RAM";
    EXPECT_EQ(cheats[2].value, 0xFF);
    EXPECT_STREQ(cheats[2].comment, "Far away, with a name lo");
    // SELECT leaves the list without importing; the highlighted line stays.
    run({"A", "SELECT", "SELECT"});
    EXPECT_EQ(cheats[3].state, CHEAT_EMPTY);

    // Every entry in use: the selected one is replaced.
    for (int i = 0; i < CHEAT_COUNT; ++i) cheats[i] = cheat(CHEAT_ENABLED, 0x100u + i, 0);
    cheat_menu_state.cheat = 4;
    run({"A", "UP", "UP", "A", "SELECT"});
    EXPECT_EQ(cheats[4].address, 0x1234u);
    EXPECT_EQ(cheats[3].address, 0x103u);

    // After Edit the list is read again: what the player wrote there is what is imported.
    clear_cheats();
    dir.write("cheat.txt", "4321-07 Edited\n");
    run(go(IMPORT, EDIT) + Buttons{"A", "SELECT"} + go(EDIT, IMPORT) + Buttons{"A", "A", "SELECT"});
    EXPECT_EQ(cheats[0].address, 0x4321u);
    EXPECT_EQ(dir.read("cheat.txt"), "4321-07 Edited\n") << "unchanged: the editor writes nothing back";
}

TEST_F(CheatMenu, WithoutADatabaseTheListSaysSoAndImportsNothing) {
    run(go(LOAD_CHEAT, IMPORT) + Buttons{"A", "A", "B", "RIGHT", "A", "SELECT", "SELECT"});
    ASSERT_EQ(cheat_database.lines.size(), 1u);
    EXPECT_EQ(cheat_database.lines[0], "no cheat file found !");
    EXPECT_EQ(cheats[0].state, CHEAT_EMPTY);
}

// As in the main menu, a file that does not load says why under "Can't load file !".
TEST_F(CheatMenu, AFileThatDoesNotLoadSaysWhy) {
    std::string big = "1,a000,ff,Lives\n";
    big.resize(CHT_FILE_MAX + 1, '#');
    dir.write("cht/GAME.cht", big);
    run(Buttons{"A", "DOWN", "B", "SELECT"});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Can't load file !");
    EXPECT_EQ(reasons[0], "the file is too large");
    EXPECT_EQ(cheats[0].state, CHEAT_EMPTY);
}

TEST_F(CheatMenu, FilesFromOutsideReachTheMenuWithoutHarm) {
    // A database of 10 MB: long lines, NUL bytes, invalid UTF-8, lines ended by CR alone.
    std::string big;
    big += "12-34 cr only\r56-78 \xff\xfe\xc3 bad utf-8\r";
    big += std::string("9A-BC nul") + '\0' + "inside\n";
    big += std::string(5000, 'x') + "\n";
    big += "1-2 " + std::string(3000, '\xc3') + "\n";
    while (big.size() < 10u * 1024u * 1024u) big += "ABCD-EF a cheat line for the database\n";
    dir.write("cheat.txt", big);
    // A cheat file with addresses beyond every RAM, negative and huge numbers.
    dir.write("cht/GAME.cht",
              "1,fffffffffffffffff,ff,huge\n1,-10,1,negative\n-1,10,2,negative state\n1,90000,3,just beyond\n"
              "1,123456789,4,far\n999,10,5,odd state\n1,10,-1,negative value\n");

    // Load cheat ("..", "GAME.cht"), then page through the database and import from it: a line
    // of the pages, the one with invalid UTF-8 and the one with the NUL byte.
    run(Buttons{"A", "DOWN", "B"} + go(LOAD_CHEAT, IMPORT) + Buttons{"A", "RIGHT", "RIGHT", "LEFT", "A", "A"} +
        Buttons(21, "UP") + Buttons{"A", "A", "DOWN", "A", "SELECT"});
    EXPECT_EQ(cheat_database.lines.size(), size_t(CHEAT_DATABASE_LINES));
    for (const std::string& line : cheat_database.lines) ASSERT_LE(line.size(), 511u);
    for (const Cheat& c : cheats) EXPECT_LT(c.address, 576u * 1024u);
    // The file gave four cheats (the lines with the states -1 and 999 are refused): the imports
    // follow them.
    EXPECT_EQ(cheats[4].address, 0xABCDu);
    EXPECT_STREQ(cheats[5].comment, "\xff\xfe\xc3 bad utf-8");
    EXPECT_STREQ(cheats[6].comment, "nul inside");
    EXPECT_EQ(cheats[7].state, CHEAT_EMPTY);
    apply_cheats(ram, cheat_ram_bytes());  // every address is modulo the RAM: no write outside it
    // The lines as the list shows them and the cheats as the menu shows them stay on the screen.
    for (int entry = 0; entry < CHEAT_COUNT; ++entry) EXPECT_LE(cheat_list_line(entry).size(), 63u);

    // The editor opens it read-only and never writes it back shorter.
    run(go(cheat_menu_state.item, EDIT) + Buttons{"A", "SELECT", "SELECT"});
    EXPECT_EQ(dir.read("cheat.txt").size(), big.size());
}

TEST_F(CheatMenu, DrawsEveryItemWhereAndInTheColourItBelongs) {
    cheats[0] = cheat(CHEAT_ENABLED, 0x1234, 0x05, "Lives");
    cheat_menu_state.cheat = 2;
    cheat_menu_state.item = SAVE_RAM;
    ram_search.match_count = 12;
    for (int i = 0; i < CHEAT_MATCHES_KEPT; ++i) ram_search.matches[i] = 0x100u + i;
    menu_draw(cheat_menu_layout);
    const uint16_t cyan = gui_rgb(0, 255, 255), light_blue = gui_rgb(128, 128, 255), yellow = gui_rgb(255, 255, 0),
                   pink = gui_rgb(255, 0, 128), white = gui_rgb(255, 255, 255);
    const int ys[CHEAT_MENU_ITEM_COUNT] = {5, 15, 25, 35, 45, 65, 75, 85, 95, 105, 125, 175, 185, 195, 215};
    for (int item = 0; item < CHEAT_MENU_ITEM_COUNT; ++item) {
        uint16_t want = item == SAVE_RAM ? cyan : item == DELETE ? yellow : light_blue;
        EXPECT_EQ(cheat_menu_items[item].y, ys[item]);
        EXPECT_EQ(cell_colour(50, ys[item]), want) << cheat_menu_items[item].label;
    }
    EXPECT_EQ(cell_colour(130, 5), light_blue) << "the search values";
    EXPECT_EQ(cell_colour(130, 35), light_blue) << "the first match line";
    EXPECT_EQ(cell_colour(130, 45), light_blue) << "the second match line";
    EXPECT_EQ(cell_colour(130, 65), light_blue) << "cheat 0";
    EXPECT_EQ(cell_colour(130, 85), pink) << "the selected cheat";
    EXPECT_EQ(cell_colour(130 + 6 * 37, 85), 0) << "a cheat line ends after 37 characters";
    EXPECT_EQ(cell_colour(360 - 6, 5), white) << "the header line";

    // The highlighted Add Cheat colours both its match lines.
    cheat_menu_state.item = ADD_CHEAT;
    menu_draw(cheat_menu_layout);
    EXPECT_EQ(cell_colour(130, 35), cyan);
    EXPECT_EQ(cell_colour(130, 45), cyan);
}

TEST_F(CheatMenu, StartLTriggerAndRTriggerTogetherEndTheProgram) {
    const Buttons ways[] = {{"START+LTRIGGER+RTRIGGER"}, go(LOAD_CHEAT, IMPORT) + Buttons{"A", "START+LTRIGGER+RTRIGGER"}};
    for (const Buttons& way : ways) {
        ButtonScript script(press_sequence(way));
        EXPECT_EQ(cheat_menu(), ScreenEnd::quit);
    }
}

}  // namespace
