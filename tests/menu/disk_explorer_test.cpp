// The disk explorer list: scrolling, the buttons' actions, and the screen that types the picked
// name, over catalogues of images built in the test.
#include "menu/disk_explorer.h"

#include "host/display.h"
#include "machine/cpc_keys.h"
#include "menu/gui.h"
#include "menu/virtual_keyboard.h"
#include "session/disk_catalogue.h"
#include "session/save_slots.h"
#include "session/settings.h"
#include "support/button_script.h"
#include "support/menu_input.h"
#include "support/png_fixture.h"
#include "host/png_image.h"
#include "media/disk_writer.h"
#include "support/catalogue_fixture.h"
#include "support/disk_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using DirEntry = std::vector<uint8_t>;

CpcFile program(const std::string& name, const std::string& ext, size_t bytes = 100) {
    return {name, ext, std::vector<uint8_t>(bytes, 0xC9), AMSDOS_BINARY, 0x4000, 0x4000};
}

using DiskExplorer = CatalogueFixture;

TEST_F(DiskExplorer, TheListScrollsByOneAtTheTwentiethLineAndStopsAtTheEnds) {
    std::vector<CpcFile> files;
    for (int i = 0; i < 25; ++i) files.push_back(program("P" + std::to_string(i), "BIN"));
    ASSERT_EQ(scan(build_disk_image(data_format_disk(files))), 0);
    explorer_list = {};
    const ButtonMask up = button_bit(BUTTON_UP), down = button_bit(BUTTON_DOWN);
    EXPECT_EQ(explorer_handle(up), ExplorerAction::none);
    EXPECT_EQ(explorer_list.selection, 0);
    for (int i = 0; i < 19; ++i) explorer_handle(down);
    EXPECT_EQ(explorer_list.selection, 19);
    EXPECT_EQ(explorer_list.top, 0);
    explorer_handle(down);
    EXPECT_EQ(explorer_list.top, 1) << "the 21st name scrolls the list by one";
    for (int i = 0; i < 10; ++i) explorer_handle(down);
    EXPECT_EQ(explorer_list.selection, 24);
    EXPECT_EQ(explorer_list.top, 5);
    for (int i = 0; i < 20; ++i) explorer_handle(up);
    EXPECT_EQ(explorer_list.selection, 4);
    EXPECT_EQ(explorer_list.top, 4);

    struct Case {
        ButtonMask combination;
        ExplorerAction action;
    };
    const Case cases[] = {
        {button_bit(BUTTON_SELECT), ExplorerAction::leave},
        {button_bit(BUTTON_Y), ExplorerAction::leave},
        {button_bit(BUTTON_B), ExplorerAction::type_name},
        {button_bit(BUTTON_A), ExplorerAction::type_name},  // A picks like B, as in the requester
        {button_bit(BUTTON_START) | button_bit(BUTTON_LTRIGGER) | button_bit(BUTTON_RTRIGGER),
         ExplorerAction::quit_program},
        {button_bit(BUTTON_UP) | button_bit(BUTTON_B), ExplorerAction::none},
    };
    for (const Case& c : cases) EXPECT_EQ(explorer_handle(c.combination), c.action) << c.combination;
}

class DiskExplorerScreen : public DiskExplorer {
protected:
    void SetUp() override {
        DiskExplorer::SetUp();
        display.splash_wait_ms = 0;
        ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
    }
    void TearDown() override {
        gui_forget_pictures();
        virtual_keyboard_free();
        display_close();
        DiskExplorer::TearDown();
    }
};

TEST_F(DiskExplorerScreen, HoldingDownRepeatsAfter400msThenEvery150msAndBTypesTheHighlightedName) {
    std::vector<CpcFile> files;
    for (int i = 0; i < 30; ++i) files.push_back(program("P" + std::to_string(i), "BIN"));
    ASSERT_EQ(scan(build_disk_image(data_format_disk(files))), 0);
    // DOWN held for 1 s moves at once, again after 400 ms and then every 150 ms (more than
    // 400 / 150 ms apart on the script's 10 ms clock: 410, then 160 ms steps), so five moves.
    ButtonScript script({{"DOWN", 100, 1000}, {"B", 1300}});
    EXPECT_EQ(disk_explorer(), ExplorerResult::typed);
    EXPECT_FALSE(script.ran_out());
    EXPECT_EQ(explorer_list.selection, 5);
    EXPECT_EQ(typed(), "RUN\"P5.BIN");
    EXPECT_EQ(auto_typer.countdown, 10);
}

TEST_F(DiskExplorerScreen, PressingAgainMovesAtOnceAndSelectLeavesWithoutTyping) {
    const std::vector<CpcFile> files = {program("A", "BIN"), program("B", "BIN"), program("C", "BIN")};
    ASSERT_EQ(scan(build_disk_image(data_format_disk(files))), 0);
    ButtonScript script(press_sequence({"DOWN", "DOWN", "SELECT"}, 100, 60));
    EXPECT_EQ(disk_explorer(), ExplorerResult::left);
    EXPECT_FALSE(script.ran_out());
    EXPECT_EQ(explorer_list.selection, 2);
    EXPECT_FALSE(auto_type_active());
}

TEST_F(DiskExplorerScreen, ANameFullOfControlCodesIsDrawnAndTyped) {
    std::vector<DirEntry> entries;
    DirEntry e = directory_entry(0, "\x01\x0A\x0D\x1B\x7F\x00X", "\x09\x08");
    entries.push_back(e);
    ASSERT_EQ(scan(build_disk_image(raw_directory_disk(entries))), 0);
    ASSERT_EQ(disk_catalogue.count, 1);
    ButtonScript script(press_sequence({"B"}));
    EXPECT_EQ(disk_explorer(), ExplorerResult::typed);
    EXPECT_EQ(typed().substr(0, 4), "RUN\"");
}

// The three buttons that end the program end the list with "quit": the caller ends the program
// the way its own exit does; nothing is typed.
TEST_F(DiskExplorerScreen, StartWithBothTriggersEndsTheListWithQuit) {
    ASSERT_EQ(scan(build_disk_image(data_format_disk({program("A", "BIN"), program("B", "BIN")}))), 0);
    ButtonScript script(press_sequence({"DOWN", "START+LTRIGGER+RTRIGGER"}, 100, 200));
    EXPECT_EQ(disk_explorer(), ExplorerResult::quit);
    EXPECT_FALSE(script.ran_out());
    EXPECT_FALSE(auto_type_active());
}

// The explorer opened by B in the main menu starts while that B is still held: the B is not a
// pick of the first name, only a press after it is.
TEST_F(DiskExplorerScreen, TheButtonThatOpenedTheListDoesNotPickFromIt) {
    ASSERT_EQ(scan(build_disk_image(data_format_disk({program("A", "BIN"), program("B", "BIN")}))), 0);
    ButtonScript script({{"B", 0, 300}, {"DOWN", 500}, {"A", 700}});
    EXPECT_EQ(disk_explorer(), ExplorerResult::typed);
    EXPECT_FALSE(script.ran_out());
    EXPECT_EQ(typed(), "RUN\"B.BIN");
}

// The list's header: the disk's file and what it holds, above the names.
TEST_F(DiskExplorerScreen, TheHeaderNamesTheDiskAboveTheList) {
    ASSERT_EQ(scan(build_disk_image(data_format_disk({program("A", "BIN"), program("B", "BIN")}))), 0);
    disk_sources[0].path = "/card/disk/Castle Dungeons (1987) Side B.dsk";
    {
        ButtonScript script(press_sequence({}));
        EXPECT_EQ(disk_explorer(), ExplorerResult::left);
    }
    disk_sources[0].path.clear();
    ASSERT_TRUE(save_display_png(dir.file("shown.png").c_str()));
    png_fixture::DecodedPng shown = png_fixture::decode_png(dir.file("shown.png"));
    ASSERT_TRUE(shown.ok);
    EXPECT_EQ(menu_text_at(shown, 50, 5, 43, 255, 255, 255), "Disk A: Castle Dungeons (1987) Side B.dsk  ");
    EXPECT_EQ(menu_text_at(shown, 50, 15, 18, 255, 255, 0), "2 files, 176K free");
    EXPECT_EQ(menu_text_at(shown, 50, 30, 5, 0, 255, 255), "A.BIN");
    EXPECT_EQ(menu_text_at(shown, 50, 40, 5, 128, 128, 255), "B.BIN");
}

// The header's second line counts the files and the 1 KB blocks AMSDOS finds free: 178 on an
// empty data disk; a file takes its header and body rounded up to whole blocks (a file of two
// extents counts once, its blocks all); entries of labels (user 32 up) and erased ones take none.
TEST_F(DiskExplorer, TheHeaderCountsTheFilesAndTheFreeSpace) {
    DirEntry label = directory_entry(0x20, "LABEL", "");
    DirEntry erased = directory_entry(0xE5, "GONE", "BIN");
    DirEntry named = directory_entry(0, "RAW", "BIN");
    for (int k = 0; k < 4; ++k) label[16 + k] = erased[16 + k] = named[16 + k] = uint8_t(10 + k);
    struct Case {
        const char* name;
        DiskLayout disk;
        const char* detail;
    };
    const Case cases[] = {
        {"one small file", data_format_disk({program("A", "BIN")}), "1 file, 177K free"},
        {"100 and 3000 bytes", data_format_disk({program("A", "BIN"), program("B", "BIN", 3000)}), "2 files, 173K free"},
        {"two extents", data_format_disk({program("BIG", "BIN", 20000)}), "1 file, 158K free"},
        // The label names the disk, not a file, and holds no blocks.
        {"a label and an erased entry", raw_directory_disk({label, erased, named}), "1 file, 174K free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(scan(build_disk_image(c.disk)), 0);
        char text[64];
        explorer_header_detail(text, sizeof text);
        EXPECT_STREQ(text, c.detail);
    }
}

}  // namespace
