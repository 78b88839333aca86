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
        {button_bit(BUTTON_A), ExplorerAction::none},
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

}  // namespace
