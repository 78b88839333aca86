// A disk chosen with the buttons alone, on the 6128 with AMSDOS, from the menu that opens on the
// first frame: "Load Disk A", the file requester lists disk/, B loads the image into drive A, and
// host_explore_disk decides what follows - nothing, the explorer, or the start command typed and
// entered so the program on the disk runs. Then the requester's own moves as a player makes them.
#include <gtest/gtest.h>

#include "app/headless_buttons.h"
#include "machine/drives.h"
#include "machine/z80.h"
#include "session/session.h"
#include "session/disk_catalogue.h"
#include "session/file_loading.h"
#include "session/save_slots.h"
#include "menu/file_requester.h"
#include "menu/main_menu.h"
#include "support/cpc_screen.h"
#include "support/disk_builder.h"
#include "support/headless_fixture.h"
#include "support/png_fixture.h"
#include "support/protected_disks.h"
#include "support/test_data.h"

namespace {

constexpr int RUN_FRAMES = 600;  // the reset, 1.2 s before typing, 0.2 s a key, then the load
// From the first frame's menu ("Load Snapshot" highlighted): down to "Load Disk A" and in.
constexpr const char* LOAD_DISK_A = "DOWN,B";

CpcFile basic_file(const std::string& name, const std::string& text) {
    return {name, "BAS", basic_print_program({text}), AMSDOS_BASIC, 0x170, 0};
}

// Tokenised BASIC, one line per statement (as its bytes: 0xBF PRINT, 0xCA RUN, 0xA8 LOAD,
// 0x98 END), numbered 10, 20, ...
CpcFile basic_lines(const std::string& name, const std::vector<std::string>& statements) {
    std::vector<uint8_t> program;
    int number = 10;
    for (const std::string& statement : statements) {
        std::vector<uint8_t> line = {0, 0, uint8_t(number), uint8_t(number >> 8)};
        line.insert(line.end(), statement.begin(), statement.end());
        line.push_back(0);
        line[0] = uint8_t(line.size());
        program.insert(program.end(), line.begin(), line.end());
        number += 10;
    }
    program.push_back(0);
    program.push_back(0);
    return {name, "BAS", program, AMSDOS_BASIC, 0x170, 0};
}

class RequesterE2e : public HeadlessRun {
protected:
    RequesterE2e() { forget_menus(); }
    // Menus and the requester keep their places for the whole run of the program; every start
    // here is a fresh program.
    static void forget_menus() {
        main_menu_state.item = MAIN_MENU_LOAD_SNAPSHOT;
        main_menu_state.command = 0;
        file_requester_state.file_index = 0;
        reset_requester_directories();
    }
    // Runs the program with `list` pressed from the first frame, `explore_disk` as the setting.
    void run(int explore_disk, const std::string& list, int frames = RUN_FRAMES, const std::string& shot = "") {
        forget_menus();
        run_dir.write("set/default.set", "host_explore_disk=" + std::to_string(explore_disk) + "\n");
        HeadlessOptions o = options();
        ButtonList buttons;
        ASSERT_TRUE(parse_button_list(("0:" + list).c_str(), buttons)) << list;
        o.buttons = {buttons};
        o.menu_shot = shot;
        ASSERT_EQ(start(o), 0);
        headless_run_frames(frames);
        EXPECT_TRUE(script_used_up()) << list;
    }
    static bool screen_has(const std::string& text) { return cpc_screen_dump().find(text) != std::string::npos; }
    std::vector<std::string> listed() const {
        std::vector<std::string> names;
        for (int i = 0; i < file_requester_state.list.count; ++i) names.push_back(listed_entry(file_requester_state.list, i).name);
        return names;
    }
};

TEST_F(RequesterE2e, WithSetting3TheProgramOnTheChosenDiskRuns) {
    REQUIRE_CPC_ROMS();
    run_dir.make_dir("disk/more");
    write_file(run_dir.file("disk/zzz.dsk"), build_disk_image(data_format_disk({basic_file("OTHER", "WRONG DISK")})));
    write_file(run_dir.file("disk/Game.dsk"),
               build_disk_image(data_format_disk({basic_file("DISC", "HELLO FROM DISK")})));
    write_file(run_dir.file("disk/notes.txt"), {'x'});
    // "..", "more/", "Game.dsk", "zzz.dsk".
    run(3, std::string(LOAD_DISK_A) + ",DOWN,DOWN,B");
    EXPECT_EQ(listed(), (std::vector<std::string>{"..", "more/", "Game.dsk", "zzz.dsk"}));
    EXPECT_STREQ(session.game_name, "Game");
    EXPECT_TRUE(cpc_screen_has_line("HELLO FROM DISK")) << cpc_screen_dump();
}

TEST_F(RequesterE2e, WithSetting1TheExplorerTypesRunAndTheName) {
    REQUIRE_CPC_ROMS();
    write_file(run_dir.file("disk/game.dsk"),
               build_disk_image(data_format_disk({basic_file("FIRST", "ONE"), basic_file("SECOND", "TWO")})));
    // The explorer lists FIRST.BAS, SECOND.BAS: DOWN, B types RUN" and the name, without ENTER.
    run(1, std::string(LOAD_DISK_A) + ",DOWN,B,DOWN,B");
    EXPECT_TRUE(cpc_screen_has_line("RUN\"SECOND.BAS")) << cpc_screen_dump();
    EXPECT_FALSE(screen_has("TWO"));
}

TEST_F(RequesterE2e, WithSetting0NothingIsTyped) {
    REQUIRE_CPC_ROMS();
    write_file(run_dir.file("disk/game.dsk"), build_disk_image(data_format_disk({basic_file("DISC", "HELLO")})));
    // The menu stays after the load; Y goes back to the CPC.
    run(0, std::string(LOAD_DISK_A) + ",DOWN,B,Y");
    EXPECT_EQ(disk_catalogue.count, 1) << "the disk was loaded";
    EXPECT_FALSE(screen_has("RUN")) << cpc_screen_dump();
    EXPECT_TRUE(cpc_screen_has_line("Ready")) << cpc_screen_dump();
}

TEST_F(RequesterE2e, WiderImagesGarbageAndRunTxtStartAsTheyShould) {
    REQUIRE_CPC_ROMS();
    std::vector<std::vector<uint8_t>> noise;
    for (int i = 0; i < 30; ++i) noise.push_back(directory_entry(0, "\x01\x02" + std::to_string(i), "\x03"));
    write_file(run_dir.file("disk/a42.dsk"),
               build_disk_image(data_format_disk({basic_file("DISC", "FORTY TWO TRACKS")}, 42)));
    write_file(run_dir.file("disk/b2s.dsk"), build_disk_image(data_format_disk({basic_file("DISC", "TWO SIDES")}, 40, 2)));
    write_file(run_dir.file("disk/cjunk.dsk"), build_disk_image(raw_directory_disk(noise)));
    write_file(run_dir.file("disk/dnamed.dsk"),
               build_disk_image(data_format_disk({basic_file("DISC", "NOT THIS"), basic_file("OTHER", "RUN TXT WON")})));
    // The author's loader runs the second stage, which names the game after its END; the game
    // comes first in the directory.
    write_file(run_dir.file("disk/eloader.dsk"),
               build_disk_image(data_format_disk(
                   {basic_file("GAME", "WRONG START"),
                    basic_lines("DCASTLES", {"\xBF\"THE LOADER\"", "\xCA\"GLOADER\""}),
                    basic_lines("GLOADER", {"\xBF\"SECOND STAGE\"", "\x98", "\xA8\"GAME\""})})));
    run_dir.write("run.txt", "dnamed=OTHER.BAS\n");
    struct Case {
        const char* what;
        int explore_disk;
        const char* buttons;  // in disk/, from ".."
        const char* line;
        const char* earlier_line = nullptr;  // a line shown before it, by the program started
    };
    const Case cases[] = {
        {"42 tracks", 3, "DOWN,B", "FORTY TWO TRACKS"},
        {"two sides", 3, "DOWN,DOWN,B", "TWO SIDES"},
        {"run.txt names the program", 3, "DOWN,DOWN,DOWN,DOWN,B", "RUN TXT WON"},
        {"the BAS no other BAS loads", 3, "DOWN,DOWN,DOWN,DOWN,DOWN,B", "SECOND STAGE", "THE LOADER"},
        // Left standing with the setting 2, so the screen shows what was typed.
        {"a garbage catalogue", 2, "DOWN,DOWN,DOWN,B", "|CPM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.explore_disk, std::string(LOAD_DISK_A) + "," + c.buttons);
        EXPECT_TRUE(cpc_screen_has_line(c.line)) << cpc_screen_dump();
        if (c.earlier_line) {
            EXPECT_TRUE(cpc_screen_has_line(c.earlier_line)) << cpc_screen_dump();
        }
        stop();
    }
}

TEST_F(RequesterE2e, DirectoriesDeletionAndTheRememberedPlaceAsAPlayerMeetsThem) {
    REQUIRE_CPC_ROMS();
    run_dir.make_dir("disk/alpha");
    run_dir.make_dir("disk/beta");
    write_file(run_dir.file("disk/alpha/a.dsk"), build_disk_image(data_format_disk({basic_file("DISC", "A")})));
    run_dir.write("disk/x.dsk", "x");
    run_dir.write("disk/y.dsk", "y");
    // disk/: "..", "alpha/", "beta/", "x.dsk", "y.dsk".
    const std::string list = std::string(LOAD_DISK_A) +
                             ",DOWN,DOWN,B"        // into beta/ (only "..")
                             ",X"                  // back: the highlight is on "beta/" again
                             ",DOWN,RTRIGGER+B,A"  // x.dsk: asked, A keeps it
                             ",DOWN,RTRIGGER,B"    // y.dsk: asked, B deletes it
                             ",UP,UP,B,DOWN,B"     // alpha/a.dsk loaded; the menu stays (setting 0)
                             ",B";                 // "Load Disk A" again: the requester opens in alpha/
    run(0, list, 20, run_dir.file("requester.png"));
    EXPECT_TRUE(run_dir.exists("disk/x.dsk"));
    EXPECT_FALSE(run_dir.exists("disk/y.dsk"));
    EXPECT_STREQ(session.game_name, "a");
    EXPECT_EQ(std::string(requester_directory(FILE_DISK)), run_dir.file("disk/alpha/"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"..", "a.dsk"}));
    EXPECT_EQ(file_requester_state.file_index, 1) << "the file chosen last is highlighted";
    ASSERT_TRUE(script_menu_shot_written());
    // The picture of the second requester: "a.dsk" highlighted in cyan on the second line.
    png_fixture::DecodedPng shot = png_fixture::decode_png(run_dir.file("requester.png"));
    ASSERT_TRUE(shot.ok);
    int cyan = 0;
    for (int y = 25; y < 35; ++y)
        for (int x = 0; x < 30; ++x) {
            const uint8_t* p = shot.at(x, y);
            // 5-6-5 pixels come back with their low bits missing.
            if (p[0] < 8 && p[1] > 240 && p[2] > 240) ++cyan;
        }
    EXPECT_GT(cyan, 10);
}

}  // namespace

// Protected originals have odd catalogues, or none AMSDOS can read: each family of them opens
// through the requester into drive A with every setting, and the automatic start falls back as
// on any such disk - a catalogue in no known format names nothing (the explorer has nothing to
// list and the menu stays: Y goes back to the CPC), a data-format catalogue full of noise gets
// |CPM. Then the CPC runs on.
TEST_F(RequesterE2e, ProtectedImagesOpenThroughTheRequesterAndTheExplorer) {
    REQUIRE_CPC_ROMS();
    for (const ProtectedFamily& family : protected_families()) {
        // Only this family's track 0 is in the data format (its catalogue bytes are noise).
        const bool data_format = std::string(family.name) == "stored data CRC error";
        for (int setting : {3, 2, 1, 0}) {
            SCOPED_TRACE(std::string(family.name) + ", host_explore_disk " + std::to_string(setting));
            const DiskLayout layout = family.layout();
            write_file(run_dir.file("disk/prot.dsk"), build_disk_image(layout));
            const bool typed = data_format && setting >= 2;
            run(setting, std::string(LOAD_DISK_A) + ",DOWN,B" + (typed ? "" : ",Y"));
            EXPECT_STREQ(session.game_name, "prot");
            EXPECT_EQ(drive_a.tracks, uint32_t(layout.tracks.size() / layout.sides)) << "the disk is in drive A";
            EXPECT_EQ(disk_catalogue.count, 0);
            EXPECT_EQ(screen_has("|CPM"), typed && setting == 2) << cpc_screen_dump();
            EXPECT_FALSE(screen_has("RUN\"")) << cpc_screen_dump();
            // |CPM entered finds no system track to start CP/M from: AMSDOS asks what to do.
            if (typed && setting == 3)
                EXPECT_TRUE(screen_has("Drive A: read fail")) << cpc_screen_dump();
            else
                EXPECT_TRUE(cpc_screen_has_line("Ready")) << cpc_screen_dump();
            const uint64_t before = z80.accounted_tstates;
            headless_run_frames(10);
            EXPECT_GT(z80.accounted_tstates, before + 9 * 19968u * 4) << "the CPC runs on";
            stop();
        }
    }
}
