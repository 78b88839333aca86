// The main menu on the running program, driven by the console's buttons alone through the
// headless runner's button lists: a BASIC program is saved into a slot, the machine reset, the
// slot loaded again; the slot column, the thumbnail, deletion, the exit confirmation, and the
// menu's picture read back from a screenshot with the font.
#include "host/audio.h"
#include "session/session.h"
#include "session/commands.h"
#include "host/display.h"
#include "host/png_image.h"
#include "machine/memory.h"
#include "session/save_slots.h"
#include "menu/font.h"
#include "menu/main_menu.h"
#include "support/cpc_screen.h"
#include "support/headless_fixture.h"
#include "support/menu_input.h"
#include "support/png_fixture.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int READY_FRAMES = 200;  // a 6128 with AMSDOS shows "Ready" well before this
// Typed at "Ready"; the machine's memory gets a marker of its own besides.
constexpr const char* PROGRAM = "?\"SLOT TEST\"\n";

ButtonList button_list(int frame, const char* list) {
    ButtonList parsed;
    std::string text = std::to_string(frame) + ":" + list;
    EXPECT_TRUE(parse_button_list(text.c_str(), parsed)) << text;
    return parsed;
}

// The most common colour of a decoded picture's rectangle.
uint32_t common_colour(const png_fixture::DecodedPng& png, int x0, int y0, int w, int h) {
    std::map<uint32_t, int> counts;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const uint8_t* p = png.at(x, y);
            counts[uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]]++;
        }
    uint32_t best = 0;
    int most = -1;
    for (auto [colour, n] : counts)
        if (n > most) best = colour, most = n;
    return best;
}

class MainMenuEndToEnd : public HeadlessRun {
protected:
    MainMenuEndToEnd() {
        main_menu_state.item = MAIN_MENU_LOAD_SNAPSHOT;
        session.current_slot = 0;
        main_menu_state.command = 0;
        audio_output.mixer_volume = MIXER_VOLUME_DEFAULT;
    }
    HeadlessOptions menu_options() {
        HeadlessOptions o = options();
        o.type.push_back({READY_FRAMES, PROGRAM});
        return o;
    }
};

}  // namespace

TEST_F(MainMenuEndToEnd, SaveResetAndLoadASlotWithTheButtonsAlone) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions o = menu_options();
    const int save_at = READY_FRAMES + 200;
    const int load_at = save_at + 250;
    o.buttons = {
        button_list(0, "Y"),                                // the first frame's menu: back to the CPC
        button_list(save_at, "SELECT,UP,UP,UP,UP,UP,B,RTRIGGER,B"),  // Save Slot, then the reset, confirmed
        button_list(load_at, "SELECT,UP,B"),                // Load Slot
    };
    o.frames = 0;
    ASSERT_EQ(start(o), 0);

    headless_run_frames(save_at - 1);
    ASSERT_TRUE(cpc_screen_has_line("SLOT TEST")) << cpc_screen_dump();
    ram[0x5000] = 66;
    ASSERT_TRUE(save_display_png(run_dir.file("game.png").c_str()));

    headless_run_frames(20);
    EXPECT_TRUE(run_dir.exists("save/sav_default_0.snz"));
    EXPECT_TRUE(session.save_slots[0].used);
    EXPECT_EQ(ram[0x5000], 0) << "the reset cleared the memory";
    EXPECT_FALSE(cpc_screen_has_line("SLOT TEST"));

    // The thumbnail shows the game: its commonest colour is the CPC's paper, not the menu's.
    png_fixture::DecodedPng game = png_fixture::decode_png(run_dir.file("game.png"));
    png_fixture::DecodedPng thumb = png_fixture::decode_png(run_dir.file("save/sav_default_0.png"));
    ASSERT_TRUE(game.ok && thumb.ok);
    EXPECT_EQ(common_colour(thumb, 0, 0, thumb.width, thumb.height),
              common_colour(game, DISPLAY_WINDOW_X, 0, 320, 200));

    headless_run_frames(load_at + 30 - headless_frame_count());
    EXPECT_EQ(ram[0x5000], 66) << "the slot brought the program's memory back";
    EXPECT_TRUE(cpc_screen_has_line("SLOT TEST")) << cpc_screen_dump();
}

TEST_F(MainMenuEndToEnd, SavingOverAndDeletingAUsedSlotAndExitAskForB) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions o = options();
    // Save Slot into the empty slot asks nothing; again, over the used slot, it asks and Y keeps
    // the old save. DOWN to Delete Slot: B asks, Y keeps it; B asks again and B deletes. Then UP
    // past the top to Exit, B asks, A answers no, and Y leaves the menu.
    o.buttons = {button_list(0, "UP,UP,UP,UP,UP,B,B,Y,DOWN,B,Y,B,B,DOWN,UP,UP,UP,UP,UP,UP,B,A,Y")};
    ASSERT_EQ(start(o), 0);
    headless_run_frames(20);
    EXPECT_FALSE(run_dir.exists("save/sav_default_0.snz"));
    EXPECT_FALSE(session.save_slots[0].used);
    EXPECT_EQ(main_menu_state.item, MAIN_MENU_ITEM_COUNT - 1) << "the list came back on Exit";
    EXPECT_TRUE(script_used_up());
}

TEST_F(MainMenuEndToEnd, ExitEndsTheProgramAfterB) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions o = options();
    // Up from "Load Snapshot" past the top to Exit, the list's last line.
    o.buttons = {button_list(0, "UP,UP,UP,UP,UP,UP,UP,UP,UP,B,B")};
    ASSERT_EQ(start(o), 0);
    EXPECT_FALSE(headless_run_frames(50)) << "the program ends from the menu";
    EXPECT_TRUE(headless_ended());
    EXPECT_EQ(headless_frame_count(), 1) << "no frame after the first one's menu";
    EXPECT_FALSE(headless_run_frames(1)) << "nor later";
    EXPECT_EQ(headless_frame_count(), 1);
}

namespace {

// What the menu shows where, as the player reads it: text, place and colour.
struct ShownText {
    int x, y;
    const char* text;
    uint8_t r, g, b;
};

std::string text_at(const png_fixture::DecodedPng& png, const ShownText& t) {
    return menu_text_at(png, t.x, t.y, int(std::string(t.text).size()), t.r, t.g, t.b);
}

}  // namespace

TEST_F(MainMenuEndToEnd, TheMenuPictureShowsEveryItemAtItsPlaceInItsColour) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions o = options();
    // Up to "Save Slot", save slot 0, choose slot 2 with RIGHT twice, then the picture.
    o.buttons = {button_list(0, "UP,UP,UP,UP,UP,B,RIGHT,RIGHT")};
    o.menu_shot = run_dir.file("menu.png");
    ASSERT_EQ(start(o), 0);
    headless_run_frames(3);
    ASSERT_TRUE(script_menu_shot_written());
    png_fixture::DecodedPng shot = png_fixture::decode_png(o.menu_shot);
    ASSERT_TRUE(shot.ok);

    const ShownText shown[] = {
        {50, 5, "Save Screenshot :", 128, 128, 255},  {160, 5, "0   ", 128, 128, 255},
        {50, 15, "Volume          :", 128, 128, 255}, {160, 15, "50  ", 128, 128, 255},
        {50, 25, "Load Slot", 128, 128, 255},
        {50, 35, "Save Slot", 0, 255, 255},  // highlighted
        {50, 45, "Delete Slot", 128, 128, 255},
        {50, 55, "Help", 0, 255, 0},
        {50, 65, "New blank tape", 128, 128, 255},
        {50, 75, "Command : RUN\"           ", 128, 128, 255},
        {50, 85, "Load Snapshot", 128, 128, 255},
        {50, 95, "Load Disk A", 128, 128, 255},
        {50, 105, "Explore Disk A", 128, 128, 255},
        {50, 115, "Load Disk B", 128, 128, 255},
        {50, 125, "Load Tape", 128, 128, 255},
        {50, 135, "Tape: play/stop :", 128, 128, 255}, {160, 135, "no tape         ", 128, 128, 255},
        {50, 145, "Rewind tape     :", 128, 128, 255},
        {50, 155, "New comment", 128, 128, 255},
        {50, 165, "Cheats", 128, 128, 255},
        {50, 175, "Keyboard", 128, 128, 255},
        {50, 185, "Joystick", 128, 128, 255},
        {50, 195, "Settings", 128, 128, 255},
        {50, 205, "Reset CPC", 128, 128, 255},
        {50, 215, "Back to CPC", 128, 128, 255},
        {50, 225, "Exit", 255, 0, 0},
        {145, 25, "- used", 128, 128, 255},
        {145, 35, "- empty", 128, 128, 255},
        {145, 45, "- empty", 255, 0, 128},  // the selected slot
        {145, 55, "- empty", 128, 128, 255},
        {145, 65, "- empty", 128, 128, 255},
        {360 - 6 * 13, 5, "Game: default", 255, 255, 255},
    };
    for (const ShownText& t : shown) EXPECT_EQ(text_at(shot, t), t.text) << "at " << t.x << "," << t.y;

    // The empty slot 2 shows the default thumbnail picture at its place.
    png_fixture::DecodedPng empty = png_fixture::decode_png(run_dir.file("thumb.png"));
    ASSERT_TRUE(empty.ok);
    int differing = 0;
    for (int y = 0; y < THUMB_HEIGHT; ++y)
        for (int x = 0; x < THUMB_WIDTH; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(shot.at(MAIN_MENU_THUMB_X + x, MAIN_MENU_THUMB_Y + y)[c] - empty.at(x, y)[c]) >= 8)
                    ++differing;
    EXPECT_EQ(differing, 0);
}

TEST_F(MainMenuEndToEnd, TheRunnerLeavesAMenuThatNobodyAnswers) {
    REQUIRE_CPC_ROMS();
    // SELECT held by --press opens the menu at frame 20; its release would come with frame 21,
    // which a standing machine never reaches. The runner lets it go and leaves the menu.
    HeadlessOptions o = options();
    o.press.push_back({20, "SELECT", 1});
    o.leave_waiting_menus = true;
    o.menu_shot = run_dir.file("menu.png");
    ASSERT_EQ(start(o), 0);
    headless_run_frames(60);
    EXPECT_EQ(headless_frame_count(), 60);
    EXPECT_TRUE(script_menu_shot_written()) << "the menu was open and waited";
}

// A menu a list left open stands the machine still, so a later list's frame never comes: that
// list runs in the menu (here Save Slot, then back to the CPC) and the run goes on to its end.
TEST_F(MainMenuEndToEnd, AMenuLeftOpenDoesNotHoldBackTheNextList) {
    REQUIRE_CPC_ROMS();
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HeadlessOptions o = options();
        o.buttons = {button_list(0, "Y"), button_list(20, "SELECT"), button_list(100, "UP,UP,UP,UP,UP,B,Y")};
        o.leave_waiting_menus = true;
        if (start(o) != 0) _exit(3);
        headless_run_frames(120);
        if (headless_frame_count() != 120) _exit(4);
        if (!script_used_up()) _exit(5);
        _exit(run_dir.exists("save/sav_default_0.snz") ? 0 : 6);
    }
    // A runner that hangs is ended after a minute and the test fails.
    int status = 0;
    pid_t ended = 0;
    for (int waited_ms = 0; ended == 0 && waited_ms < 60000; waited_ms += 50) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0) usleep(50000);
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the runner hung in the open menu";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "4: frames missing, 5: a list not pressed, 6: no slot saved";
}
