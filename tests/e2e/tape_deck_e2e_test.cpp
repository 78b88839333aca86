// The tape deck as a player uses it, end to end through the real program headless: a tape image
// given to the runner (--tape, --load, zipped or not, CDT or WAV) loads by itself on the 464
// (RUN" and a key at the firmware's prompt) and on the 6128 (|TAPE first); the turbo loads it with
// far fewer paced frames than the paced deck.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/frame_loop.h"
#include "app/headless.h"
#include "host/pacer.h"
#include "machine/memory.h"
#include "machine/tape.h"
#include "media/tape_image.h"
#include "menu/file_requester.h"
#include "menu/main_menu.h"
#include "support/menu_input.h"
#include "support/png_fixture.h"
#include "machine/cpc_keys.h"
#include "session/commands.h"
#include "session/file_loading.h"
#include "session/session.h"
#include "session/settings.h"
#include "support/cpc_screen.h"
#include "support/headless_fixture.h"
#include "support/media_files.h"
#include "support/tape_builder.h"
#include "support/test_data.h"

namespace {


// A clock of the test's own: emulated frames and the pacer's sleeps move it, nothing else, so a
// paced run waits no real time and the same on every host.
uint32_t slept_ms = 0;
uint32_t test_ms() { return uint32_t(headless_frame_count()) * 20u + slept_ms; }
void test_sleep(uint32_t us) { slept_ms += us / 1000 + 1; }

class TapeDeckEndToEnd : public HeadlessRun {
protected:
    TickSource saved_tick_source = pacer.tick_source;
    SleepFunction saved_sleep = pacer.sleep;
    TempDir system_roms;

    void TearDown() override {
        tape_eject();
        stop();
        pacer.tick_source = saved_tick_source;
        pacer.sleep = saved_sleep;
    }

    bool run_until(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            headless_run_frames(1);
            if (done()) return true;
        }
        return false;
    }

    // The 464 without a disk interface: the system ROMs only.
    void use_464() {
        run_dir.write("set/default.set", "model=0\n");
        for (const char* name : {"cpc464.rom", "cpc664.rom", "cpc6128.rom"})
            system_roms.write(name, read_file(test_rom_dir() + "/" + name));
    }

    HeadlessOptions tape_options() {
        HeadlessOptions o = options();
        if (!system_roms.path().empty() && use_system_roms) o.roms = system_roms.path();
        return o;
    }

    // Runs until the program on the tape has printed its line; false after `limit` frames.
    bool runs_the_tape_program(int limit) {
        return run_until([] { return cpc_screen_shows("TAPE OK"); }, limit) && ram[TAPE_PROGRAM_MARK_ADDRESS] == TAPE_PROGRAM_MARK;
    }

    bool use_system_roms = false;
};

ButtonList buttons_at(int frame, const std::string& list) {
    ButtonList parsed;
    EXPECT_TRUE(parse_button_list((std::to_string(frame) + ":" + list).c_str(), parsed)) << list;
    return parsed;
}

// From "Load Snapshot", where the menu opens: "Load Tape" four lines down; in tape/, ".." and the
// tape.
constexpr char LOAD_THE_TAPE[] = "DOWN,DOWN,DOWN,DOWN,B,DOWN,B";

// A player's load: the menu at the first frame, Load Tape, the tape in the requester; the
// automatic start does the rest, on the 464 with RUN" and on the 6128 with |TAPE first.
TEST_F(TapeDeckEndToEnd, ATapeChosenFromTheMenuLoadsAndRuns) {
    REQUIRE_CPC_ROMS();
    run_dir.write("tape/hello.cdt", cdt_of_file(tape_program(), CPC_SPEED_2000_BAUD));
    for (int model : {0, 2}) {
        SCOPED_TRACE(model);
        main_menu_state.item = MAIN_MENU_LOAD_SNAPSHOT;
        file_requester_state.file_index = 0;
        reset_requester_directories();
        use_system_roms = model == 0;
        if (model == 0) use_464();
        else run_dir.write("set/default.set", "model=2\n");
        HeadlessOptions o = tape_options();
        o.buttons = {buttons_at(0, LOAD_THE_TAPE)};
        ASSERT_EQ(start(o), 0);
        ASSERT_TRUE(runs_the_tape_program(3000)) << cpc_screen_dump();
        EXPECT_TRUE(script_used_up());
        EXPECT_STREQ(session.game_name, "hello");
        EXPECT_EQ(main_menu_items[main_menu_state.item].action, main_menu_items[MAIN_MENU_LOAD_TAPE].action);
        EXPECT_STREQ(main_menu_items[MAIN_MENU_LOAD_TAPE].label, "Load Tape");
        tape_eject();
        stop();
    }
}

// STOP holds the tape whatever the firmware does with the motor; the menu shows the deck's state,
// the block under the head and its file's name; Rewind winds it back to the first block.
TEST_F(TapeDeckEndToEnd, TheMenuStopsAndRewindsTheDeck) {
    REQUIRE_CPC_ROMS();
    run_dir.write("tape/hello.cdt", cdt_of_file(tape_program(), CPC_SPEED_2000_BAUD));
    run_dir.write("set/default.set", "tape_autostart=0\n");
    main_menu_state.item = MAIN_MENU_LOAD_SNAPSHOT;
    HeadlessOptions o = tape_options();
    o.tape = run_dir.file("tape/hello.cdt");
    // Straight to BASIC; once the firmware's CAT has the tape moving, the menu stops and rewinds it.
    o.buttons = {buttons_at(0, "Y"), buttons_at(600, "SELECT,DOWN,DOWN,DOWN,DOWN,DOWN,B,DOWN,B")};
    o.menu_shot = run_dir.file("stopped.png");
    ASSERT_EQ(start(o), 0);
    headless_run_frames(150);
    ASSERT_TRUE(cpc_screen_has_line("Ready")) << cpc_screen_dump();
    // The firmware's CAT runs the motor until ESC.
    start_auto_type("|TAPE\nCAT\n", 1);
    ASSERT_TRUE(run_until([] { return cpc_screen_shows("Press PLAY then any key:"); }, 200)) << cpc_screen_dump();
    start_auto_type(" ", 1);
    ASSERT_TRUE(run_until([] { return tape_deck.motor && tape_current_block() > 0; }, 400)) << cpc_screen_dump();
    ASSERT_LT(headless_frame_count(), 600);
    ASSERT_TRUE(run_until([] { return tape_deck.stopped; }, 400)) << "the menu's STOP";
    ASSERT_TRUE(script_menu_shot_written());
    png_fixture::DecodedPng shot = png_fixture::decode_png(o.menu_shot);
    ASSERT_TRUE(shot.ok);
    EXPECT_EQ(menu_text_at(shot, 160, 135, 8, 128, 128, 255), "stop 1/2");
    EXPECT_EQ(menu_text_at(shot, 160, 145, 5, 0, 255, 255), "HELLO");
    // Stopped, the tape stands at its start while the motor runs.
    EXPECT_EQ(tape_deck.tick, 0u);
    headless_run_frames(50);
    EXPECT_TRUE(tape_deck.motor);
    EXPECT_EQ(tape_deck.tick, 0u);
}

TEST_F(TapeDeckEndToEnd, TheRunnersTapeLoadsByItselfOnThe464) {
    REQUIRE_CPC_ROMS();
    const TapeBytes cdt = cdt_of_file(tape_program(), CPC_SPEED_2000_BAUD);
    TapePulses pulses;
    ASSERT_EQ(read_tape_image(cdt.data(), cdt.size(), pulses).code, RESULT_OK);
    const TapeBytes wav = wav_of_pulses(tape_pulse_list(pulses), {44100, 16, 1, 0.1, 0.02, 3, 7});
    run_dir.write("tape/hello.cdt", cdt);
    run_dir.write("tape/hello.wav", wav);
    run_dir.write("tape/hello.zip", zip_archive({{"readme.txt", {'h', 'i'}}, {"HELLO.CDT", cdt, true}}));
    use_464();
    use_system_roms = true;
    struct Case {
        const char* what;
        std::string HeadlessOptions::*option;
        const char* file;
    } cases[] = {
        {"--tape CDT", &HeadlessOptions::tape, "tape/hello.cdt"},
        {"--tape WAV", &HeadlessOptions::tape, "tape/hello.wav"},
        {"--load CDT", &HeadlessOptions::load, "tape/hello.cdt"},
        {"--load ZIP", &HeadlessOptions::load, "tape/hello.zip"},
        {"--tape ZIP", &HeadlessOptions::tape, "tape/hello.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessOptions o = tape_options();
        o.*c.option = run_dir.file(c.file);
        ASSERT_EQ(start(o), 0);
        EXPECT_EQ(settings.ram_size, 64) << "a 464 has no second bank";
        EXPECT_FALSE(tape_deck.tape.codes.empty());
        EXPECT_TRUE(runs_the_tape_program(3000)) << cpc_screen_dump();
        EXPECT_FALSE(tape_deck.motor);
        tape_eject();
        stop();
    }
}

TEST_F(TapeDeckEndToEnd, The6128LoadsTheTapeThroughBarTape) {
    REQUIRE_CPC_ROMS();
    run_dir.write("tape/hello.cdt", cdt_of_file(tape_program(), CPC_SPEED_2000_BAUD));
    HeadlessOptions o = tape_options();
    o.tape = run_dir.file("tape/hello.cdt");
    ASSERT_EQ(start(o), 0);
    EXPECT_EQ(settings.model, 2);
    // RUN" alone would look for the file on the disk: the disk ROM has the cassette's place.
    EXPECT_TRUE(runs_the_tape_program(3000)) << cpc_screen_dump();
}

// A tape that does not load ends the runner with the loader's code before any frame, and says why.
TEST_F(TapeDeckEndToEnd, ATapeThatDoesNotLoadEndsTheRunWithItsReason) {
    REQUIRE_CPC_ROMS();
    run_dir.write("tape/noise.cdt", "not a tape at all");
    run_dir.write("tape/cut.cdt", std::string("ZXTape!\x1a\x01\x14\x11\x00\x01", 13));
    run_dir.write("tape/empty.zip", zip_archive({{"readme.txt", {'h', 'i'}}}));
    const struct {
        const char* file;
        int status;
    } cases[] = {
        {"tape/noise.cdt", RESULT_UNKNOWN_TYPE},
        {"tape/cut.cdt", RESULT_TRUNCATED},
        {"tape/missing.cdt", RESULT_OPEN_FAILED},
        {"tape/empty.zip", RESULT_NO_MEMBER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        HeadlessOptions o = tape_options();
        o.tape = run_dir.file(c.file);
        EXPECT_EQ(start(o), c.status);
        EXPECT_TRUE(tape_deck.tape.codes.empty());
        stop();
    }
}

// The next tape of a game goes in while the game runs: nothing is typed into the game.
TEST_F(TapeDeckEndToEnd, ATapePutInWhileAProgramRunsIsNotStarted) {
    REQUIRE_CPC_ROMS();
    run_dir.write("tape/hello.cdt", cdt_of_file(tape_program(), CPC_SPEED_2000_BAUD));
    ASSERT_EQ(start(tape_options()), 0);
    ASSERT_TRUE(run_until([] { return cpc_screen_has_line("Ready"); }, 400)) << cpc_screen_dump();
    start_auto_type("10 GOTO 10\nCLS:PRINT \"PART ONE\":RUN\n", 1);
    ASSERT_TRUE(run_until([] { return !auto_type_active(); }, 1000)) << cpc_screen_dump();
    headless_run_frames(20);
    ASSERT_TRUE(cpc_screen_has_line("PART ONE")) << cpc_screen_dump();
    ASSERT_EQ(load_file(run_dir.file("tape/hello.cdt").c_str(), FILE_TAPE, 'A'), 1);
    EXPECT_FALSE(run_until([] { return tape_deck.motor || auto_type_active(); }, 400)) << cpc_screen_dump();
    EXPECT_FALSE(cpc_screen_shows("RUN\""));
}

// A slot saved half-way through a load holds the tape: with the deck emptied and the machine gone
// on, loading the slot puts the tape back where it was, and the load completes.
TEST_F(TapeDeckEndToEnd, ASlotSavedDuringALoadCompletesIt) {
    REQUIRE_CPC_ROMS();
    CpcTapeFile two_blocks = tape_program();
    two_blocks.data.resize(2500, 0xE5);
    run_dir.write("tape/hello.cdt", cdt_of_file(two_blocks, CPC_SPEED_2000_BAUD));
    use_464();
    use_system_roms = true;
    HeadlessOptions o = tape_options();
    o.tape = run_dir.file("tape/hello.cdt");
    ASSERT_EQ(start(o), 0);
    // Inside the first data record.
    ASSERT_TRUE(run_until([] { return tape_deck.motor && tape_current_block() == 1; }, 2000)) << cpc_screen_dump();
    headless_run_frames(20);
    const uint64_t saved_at = tape_deck.tick;
    ASSERT_EQ(command_save_slot(), RESULT_OK);
    tape_eject();
    headless_run_frames(100);
    EXPECT_FALSE(cpc_screen_shows("TAPE OK"));
    ASSERT_EQ(command_load_slot(), RESULT_OK);
    EXPECT_EQ(tape_deck.tick, saved_at);
    EXPECT_TRUE(tape_deck.motor);
    EXPECT_TRUE(runs_the_tape_program(3000)) << cpc_screen_dump();
    EXPECT_FALSE(cpc_screen_shows("Read error"));
}

TEST_F(TapeDeckEndToEnd, WithoutAutostartTheTapeWaitsInTheDeck) {
    REQUIRE_CPC_ROMS();
    run_dir.write("tape/hello.cdt", cdt_of_file(tape_program(), CPC_SPEED_2000_BAUD));
    run_dir.write("set/default.set", "tape_autostart=0\n");
    HeadlessOptions o = tape_options();
    o.tape = run_dir.file("tape/hello.cdt");
    ASSERT_EQ(start(o), 0);
    EXPECT_FALSE(run_until([] { return tape_deck.motor; }, 300)) << cpc_screen_dump();
    EXPECT_TRUE(cpc_screen_has_line("Ready"));
    EXPECT_EQ(tape_deck.tick, 0u);
}

// The same load paced at 50 frames a second, with the turbo and without: the turbo's frames are
// not held back while the motor runs, and the pace is back once it stops.
TEST_F(TapeDeckEndToEnd, TheTurboLoadsWithFarFewerPacedFrames) {
    REQUIRE_CPC_ROMS();
    run_dir.write("tape/hello.cdt", cdt_of_file(tape_program(), CPC_SPEED_1000_BAUD));
    uint32_t paced_while_loading[2] = {};
    for (int turbo = 0; turbo <= 1; ++turbo) {
        SCOPED_TRACE(turbo);
        run_dir.write("set/default.set", "cpc_speed_limiter=50\ntape_turbo=" + std::to_string(turbo) + "\n");
        HeadlessOptions o = tape_options();
        o.no_limit = false;
        o.tape = run_dir.file("tape/hello.cdt");
        slept_ms = 0;
        pacer.tick_source = test_ms;
        pacer.sleep = test_sleep;
        ASSERT_EQ(start(o), 0);
        // The pace of the limiter alone, not of the sound device.
        settings.sound_on = 0;
        ASSERT_TRUE(run_until([] { return tape_deck.motor; }, 600)) << cpc_screen_dump();
        const uint32_t before = frame_loop.paced_frames;
        ASSERT_TRUE(runs_the_tape_program(3000)) << cpc_screen_dump();
        paced_while_loading[turbo] = frame_loop.paced_frames - before;
        EXPECT_FALSE(frame_loop.tape_turbo);
        // Paced again after the load.
        const uint32_t after = frame_loop.paced_frames;
        headless_run_frames(10);
        EXPECT_GT(frame_loop.paced_frames, after);
        tape_eject();
        stop();
        pacer.tick_source = saved_tick_source;
        pacer.sleep = saved_sleep;
    }
    EXPECT_GT(paced_while_loading[0], 100u);
    EXPECT_LT(paced_while_loading[1] * 10, paced_while_loading[0]);
}

}  // namespace
