/*
 * End-to-end tests of the headless runner, from reading options and the global profile to the
 * state left behind when a run ends. Tests prepare files in `run_dir` first, because ROMs, profile
 * and cheats are picked up at start. They then either step the program with `start`,
 * `headless_run_frames` and `stop`, or go through the whole command line with `run_main`. Results
 * are read from shared globals such as `settings`, `host_clock`, `frame_loop` and `ram`, from
 * captured output, and from files. Tests that run frames call `REQUIRE_CPC_ROMS` first.
 */
#include "app/frame_loop.h"
#include "app/headless.h"
#include "host/host_clock.h"
#include "host/register_window.h"
#include "session/settings.h"
#include "machine/memory.h"
#include "support/cpc_screen.h"
#include "support/headless_fixture.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

int run_main(std::vector<std::string> args) {
    // The program name takes slot 0, so the options start at index 1 as in a real `main`. It must
    // go in before the pointers are collected: inserting moves the strings and would leave earlier
    // pointers stale. `args` is a by-value copy that owns the characters until `headless_main`
    // returns.
    args.insert(args.begin(), "handcpc-run");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return headless_main(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

TEST_F(HeadlessRun, WithoutTheSystemRomStartUpFailsNamingTheFile) {
    HeadlessOptions o = options();
    o.roms.clear();
    ::testing::internal::CaptureStderr();
    int status = start(o);
    std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    // This search also rules out an empty message, which would pass the newline check below: with
    // size 0, `size() - 1` wraps round to `npos`.
    EXPECT_NE(error.find("cpc6128.rom"), std::string::npos) << error;
    // The message is one plain line.
    EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
}

TEST_F(HeadlessRun, TheModelFromTheGlobalProfileChoosesTheSystemRom) {
    run_dir.write("set/default.set", "model=0\n");
    HeadlessOptions o = options();
    o.roms.clear();
    // The 6128 ROM is present, so a complaint about the 464 ROM can only come from `model=0` in
    // the profile.
    run_dir.write("rom/cpc6128.rom", std::string(32768, '\0'));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start(o), 1);
    std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("cpc464.rom"), std::string::npos) << error;
}

TEST_F(HeadlessRun, RunsTheRequestedFramesAndPrintsTheFigures) {
    REQUIRE_CPC_ROMS();
    ::testing::internal::CaptureStdout();
    int status = run_main({"--dir", run_dir.path(), "--roms", test_rom_dir(), "--frames", "50", "--no-limit"});
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(headless_frame_count(), 50);
    ASSERT_FALSE(out.empty());
    // Searching from `size() - 2` steps over the final newline. For "a\nb\n" (size 4) the search
    // starts at index 2, finds the newline at 1, and the last line is "b\n".
    size_t previous_end = out.rfind('\n', out.size() - 2);
    std::string last = previous_end == std::string::npos ? out : out.substr(previous_end + 1);
    std::smatch figures;
    ASSERT_TRUE(std::regex_match(last, figures,
                                 std::regex("frames=50 emulated_s=([0-9.]+) host_s=([0-9.]+) speed=([0-9.]+) rewind_s=([0-9.]+) rewind_kb=([0-9]+)\n")))
        << last;
    // 50 frames of 312 lines of 64 us, the firmware's screen: very nearly one second of CPC time.
    double emulated = std::stod(figures[1]);
    // 50 * 312 * 64 us = 998,400 us, or 0.9984 s, so the bounds allow about one percent either
    // way.
    EXPECT_GT(emulated, 0.99);
    EXPECT_LT(emulated, 1.01);
    // The rewind history holds the whole run but its first state, in the default budget.
    EXPECT_NEAR(std::stod(figures[4]), 0.96, 0.05);
    EXPECT_LE(std::stoul(figures[5]), 8u * 1024);
}

// A run the program ends early (Exit in the main menu here) gives the frames it ran.
TEST_F(HeadlessRun, ARunEndedEarlyPrintsTheFramesItRan) {
    REQUIRE_CPC_ROMS();
    ::testing::internal::CaptureStdout();
    int status = run_main({"--dir", run_dir.path(), "--roms", test_rom_dir(), "--frames", "500", "--no-limit",
                           "--buttons", "0:UP,UP,UP,UP,UP,UP,UP,UP,UP,B,B"});  // up past "New blank tape" to Exit
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    ASSERT_LT(headless_frame_count(), 500);
    // The trailing space ends the number, so a count of 12 cannot match "frames=120".
    EXPECT_NE(out.find("frames=" + std::to_string(headless_frame_count()) + " "), std::string::npos) << out;
}

TEST_F(HeadlessRun, TheGlobalProfileIsReadAtStartAndNoLimitLeavesItsFileAlone) {
    REQUIRE_CPC_ROMS();
    // Kept in a variable so that the file can be compared with it, byte for byte, after the run.
    const std::string profile = "cpc_speed_limiter=25\ncpc_render_mode=2\nhost_cpu_clock=400\nhost_skip_max_frame=1\n";
    run_dir.write("set/default.set", profile);
    ASSERT_EQ(start(options()), 0);
    EXPECT_EQ(settings.cpc_speed_limiter, 0) << "--no-limit applies after the profile";
    EXPECT_EQ(settings.cpc_render_mode, 2);
    EXPECT_EQ(settings.host_skip_max_frame, 1);
    EXPECT_EQ(host_clock.current_mhz, 400);
    EXPECT_EQ(host_clock.hardware_mhz, 400);
    headless_run_frames(10);
    EXPECT_EQ(headless_frame_count(), 10);
    // With one skipped frame allowed between displayed ones, 10 emulated frames give 5 displayed.
    EXPECT_EQ(frame_loop.frames_displayed, 5u) << "every second frame skipped";
    stop();
    // Read after `stop`, so a profile written at shutdown would be noticed as well.
    EXPECT_EQ(run_dir.read("set/default.set"), profile);
    EXPECT_EQ(host_clock.hardware_mhz, HOST_CLOCK_NORMAL_MHZ) << "the normal clock is back after the run";
}

TEST_F(HeadlessRun, CheatsOfTheGlobalProfilePokeRamEveryFrame) {
    REQUIRE_CPC_ROMS();
    // An enabled cheat, a disabled one, and one at the top of the 64 KB a cheat can reach.
    run_dir.write("cht/default.cht", "1,4000,a5,lives\n2,4001,77,off\n1,ffff,3c,top\n");
    ASSERT_EQ(start(options()), 0);
    headless_run_frames(3);
    ASSERT_NE(ram, nullptr);
    EXPECT_EQ(ram[0x4000], 0xA5);
    // Only the cheat's own value is excluded, since the firmware may leave something else at this
    // address.
    EXPECT_NE(ram[0x4001], 0x77);
    EXPECT_EQ(ram[0xFFFF], 0x3C);
    // The firmware clears its RAM at boot; the poke is repeated at every frame end.
    ram[0x4000] = 0;
    headless_run_frames(1);
    EXPECT_EQ(ram[0x4000], 0xA5);
}

TEST_F(HeadlessRun, ScreenshotIsWrittenAfterTheLastFrame) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions o = options();
    o.screenshot = run_dir.file("shot.png");
    o.frames = 5;
    ASSERT_EQ(start(o), 0);
    // The same number as `o.frames`, so the fifth frame is the run's last.
    headless_run_frames(5);
    stop();
    std::string png = run_dir.read("shot.png");
    // A PNG signature is 8 bytes long, so the file must hold more than that. The letters "PNG"
    // follow its first byte.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(HeadlessRun, StartsAgainInTheSameProcess) {
    REQUIRE_CPC_ROMS();
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(start(options()), 0);
        headless_run_frames(4);
        // The count is 4 in every round, not 4, 8, 12: each start must begin counting afresh.
        EXPECT_EQ(headless_frame_count(), 4);
        stop();
    }
}

TEST_F(HeadlessRun, AMissingMediaFileEndsTheRunWithTheLoadersResult) {
    REQUIRE_CPC_ROMS();
    for (const char* option : {"--disk", "--disk-b", "--load"}) {
        SCOPED_TRACE(option);
        ::testing::internal::CaptureStderr();
        int status = run_main({"--dir", run_dir.path(), "--roms", test_rom_dir(), "--frames", "2", "--no-limit", option,
                               run_dir.file("absent.dsk")});
        std::string error = ::testing::internal::GetCapturedStderr();
        // Differs from the 1 that a failed start returns for missing ROMs, and must be the same
        // for all three options.
        EXPECT_EQ(status, 13) << "the file does not open";
        EXPECT_NE(error.find("absent.dsk"), std::string::npos) << error;
    }
}

TEST_F(HeadlessRun, OutputPathsAreMeantFromWhereTheRunnerStarted) {
    REQUIRE_CPC_ROMS();
    TempDir caller;
    // The caller's directory differs from `--dir`, so the two possible meanings of the relative
    // path "shot.png" give different files.
    ASSERT_EQ(chdir(caller.path().c_str()), 0);
    ::testing::internal::CaptureStdout();
    int status = run_main({"--dir", run_dir.path(), "--roms", test_rom_dir(), "--frames", "2", "--no-limit",
                           "--screenshot", "shot.png"});
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(caller.exists("shot.png"));
    EXPECT_FALSE(run_dir.exists("shot.png"));
}

TEST_F(HeadlessRun, TheProgramsEndPutsTheNormalClockBack) {
    REQUIRE_CPC_ROMS();
    run_dir.write("set/default.set", "host_cpu_clock=400\n");
    clock_open();  // the register memory the child process writes into
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit code 3 marks a failed start or a clock that never reached 400. Without this check,
        // the normal values read by the parent would not prove that anything was put back.
        if (headless_start(options()) != 0 || host_clock.hardware_mhz != 400) _exit(3);
        headless_run_frames(2);
        // `_exit` leaves without running the exit handlers and static destructors inherited from
        // the test process.
        _exit(headless_end());  // the program's end, on the runner's return path
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // `WEXITSTATUS` has a meaning only when the child exited normally, not when a signal ended it.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(window_read32(register_windows.clock, PLL_MULTIPLIER_REG), 0x1B000120u) << "336 MHz";
    EXPECT_EQ(window_read32(register_windows.clock, CPU_DIVIDER_REG), 2u);
    EXPECT_EQ(window_read16(register_windows.sdram, SDRAM_REFRESH_LIMIT_REG), 123);
    clock_close();
}

TEST_F(HeadlessRun, RomsOptionCopiesOnlyRomFiles) {
    // The test writes its own ROM folder and runs no frames, so it needs no real ROMs.
    TempDir roms;
    roms.write("cpc6128.rom", std::string(32768, '\0'));
    roms.write("AMSDOS.ROM", std::string(16384, '\0'));
    roms.write("notes.txt", "not a ROM");
    HeadlessOptions o = options();
    o.roms = roms.path();
    ASSERT_EQ(start(o), 0);
    EXPECT_TRUE(run_dir.exists("rom/cpc6128.rom"));
    // The upper-case extension counts as a ROM too, and the copy keeps the name's case.
    EXPECT_TRUE(run_dir.exists("rom/AMSDOS.ROM"));
    EXPECT_FALSE(run_dir.exists("rom/notes.txt"));
}

TEST_F(HeadlessRun, AMissingRomFolderEndsTheStartWithAMessage) {
    HeadlessOptions o = options();
    o.roms = run_dir.file("no-such-folder");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start(o), 1);
    std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;
}

TEST_F(HeadlessRun, UnpacedTypingPressesEachKeyOnce) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions o = options();
    ASSERT_TRUE(o.no_limit);
    o.type.push_back({60, "PRINT 6*7\n"});
    ASSERT_EQ(start(o), 0);
    // Typing starts at frame 60; the text is 10 characters with its newline, allowed 12 frames
    // each, and 20 more let BASIC answer: 200 frames in all.
    headless_run_frames(60 + 10 * 12 + 20);
    EXPECT_TRUE(cpc_screen_has_line("PRINT 6*7")) << cpc_screen_dump();
    // The answer appears only if Enter arrived too; BASIC prints a positive number with a leading
    // space.
    EXPECT_TRUE(cpc_screen_has_line(" 42")) << cpc_screen_dump();
}
