// Rewind and fast-forward in the real program: a machine put back from its state runs on exactly
// as the uninterrupted one (in the middle of a disk read and of a sound envelope), the rewind chord
// steps a BASIC program back through its last seconds and lets it continue from there, and the
// fast-forward chord runs the machine unpaced until it is let go.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "app/frame_loop.h"
#include "app/headless.h"
#include "host/display.h"
#include "machine/cpc_keys.h"
#include "machine/fdc.h"
#include "machine/machine_config.h"
#include "machine/machine_state.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "machine/z80.h"
#include "session/commands.h"
#include "session/file_loading.h"
#include "session/rewind.h"
#include "session/settings.h"
#include "support/cpc_screen.h"
#include "support/headless_fixture.h"
#include "support/state_hash.h"
#include "support/test_data.h"
#include "tools/bench/busy_program.h"

namespace {

// Fixture for the tests below. Its helpers use ASSERT inside void functions, which leaves only the
// helper and not the test, so tests wrap the calls in ASSERT_NO_FATAL_FAILURE to stop there too.
class RewindEndToEnd : public HeadlessRun {
  protected:
    // Runs a frame before each look at `done`, so a condition that already holds still costs one
    // frame, and the machine is left at the end of the very frame where it was first seen. `limit`
    // counts frames; running out gives false instead of a hang.
    bool run_until(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            headless_run_frames(1);
            if (done()) return true;
        }
        return false;
    }
    void start_busy() {
        std::string error;
        ASSERT_TRUE(write_busy_files(run_dir.path(), error)) << error;
        HeadlessOptions o = options();
        o.disk = run_dir.file("busy.dsk");
        o.load = run_dir.file("busy.sna");
        ASSERT_EQ(start(o), 0);
    }
    void boot_basic(const HeadlessOptions& o) {
        ASSERT_EQ(start(o), 0);
        ASSERT_TRUE(run_until([] { return cpc_screen_has_line("Ready"); }, 400)) << cpc_screen_dump();
    }
    // Returns once the automatic typing has gone idle, within 4000 frames, so a caller can look
    // for the effects of the typed text straight afterwards.
    void type(const char* text) {
        start_auto_type(text, 1);
        ASSERT_TRUE(run_until([] { return !auto_type_active(); }, 40 * 100));
    }
};

// Every output frame the generator stores, one at a time: the test's own sample sink.
std::vector<int16_t> samples;
// Room for one output frame. A 16-bit stereo pair fills the first four bytes, which is where the
// sink installed below ends.
uint8_t sink_frame[8];
// Called when the pair is complete. It must move the write pointer back to the start of the
// buffer, otherwise the next sample would land beyond the pair that is copied here.
void take_sample() {
    int16_t pair[2];
    std::memcpy(pair, sink_frame, sizeof pair);
    samples.insert(samples.end(), pair, pair + 2);
    sample_sink.write = sink_frame;
}

// What one emulated frame left behind, with the bulky parts kept as hashes so that a thousand
// frames are cheap to hold. The T-state count is the running total, not the frame's share, so two
// runs compare equal only if a restore puts that total back as well.
struct Frame {
    uint64_t tstates;
    uint64_t memory;
    uint64_t picture;
    uint64_t sound; // the frame's samples
    bool operator==(const Frame&) const = default;
};

// `samples_before` is the length of `samples` before the frame ran; everything from that index on
// belongs to the frame.
Frame frame_figures(size_t samples_before) {
    Frame f{};
    f.tstates = z80.accounted_tstates;
    StateHash memory;
    memory.add(ram, size_t(ram_allocated_kb) * 1024);
    f.memory = memory.value;
    StateHash picture;
    // Hashed row by row because the pitch may be larger than the visible row, and bytes between
    // rows are not part of the picture. A pixel takes two bytes.
    for (int y = 0; y < DISPLAY_HEIGHT; ++y)
        picture.add(static_cast<const uint8_t*>(display.back_buffer->pixels) + y * display.back_buffer->pitch,
                    DISPLAY_WIDTH * 2);
    f.picture = picture.value;
    StateHash sound;
    sound.add(samples.data() + samples_before, (samples.size() - samples_before) * sizeof(int16_t));
    // The number of values goes into the hash too, so a frame that made more or fewer samples is
    // told apart by its length as well as its content.
    sound.add(samples.size() - samples_before);
    f.sound = sound.value;
    return f;
}

// Saves the state at a chosen moment, records 1000 frames, restores the state and demands the same
// figures frame by frame. The cases share one running machine: each starts where the second pass
// of the previous one ended.
TEST_F(RewindEndToEnd, AMachinePutBackMidDiskReadAndEnvelopeRunsOnAsTheUninterruptedOne) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(start_busy());
    // take_sample reads two 16-bit values per output frame, so any other sound format would make
    // its pairs meaningless.
    ASSERT_EQ(machine_config.snd_16bit && machine_config.snd_stereo, 1);
    const SampleSink host_sink = sample_sink;
    samples.clear();
    sample_sink = {sink_frame, sink_frame + 4, take_sample};
    // A frame end inside a read, in each part of it: the controller waiting for the sector to come
    // round, moving its bytes, holding its result.
    const struct {
        const char* what;
        uint32_t phase;
    } cases[] = {
        {"waiting for the sector", FDC_PHASE_WAIT},
        {"moving the sector's bytes", FDC_PHASE_EXECUTION},
        {"holding the result", FDC_PHASE_RESULT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The phase is looked at only at frame ends, so the state saved next is taken with the
        // controller in exactly this phase.
        ASSERT_TRUE(run_until([&] { return fdc.phase == c.phase; }, 400));
        ASSERT_TRUE(psg.regs[8] & PSG_AMPLITUDE_ENVELOPE) << "channel A plays the envelope";
        std::vector<uint8_t> block(machine_state_bytes());
        ASSERT_TRUE(machine_state_save(block.data(), block.size()));
        constexpr int FRAMES = 1000;
        std::vector<Frame> uninterrupted;
        for (int frame = 0; frame < FRAMES; ++frame) {
            size_t before = samples.size();
            headless_run_frames(1);
            uninterrupted.push_back(frame_figures(before));
        }
        // If the sink received nothing, the sound hashes of both passes would agree without
        // proving anything.
        ASSERT_GT(samples.size(), 0u);
        // The restore turns back the machine but not `samples`, which keeps growing; that is why
        // both passes note its length before every frame.
        ASSERT_TRUE(machine_state_restore(block.data(), block.size()));
        for (int frame = 0; frame < FRAMES; ++frame) {
            size_t before = samples.size();
            headless_run_frames(1);
            // Stops at the first differing frame, the useful one: later frames build on it and
            // would mostly differ as well.
            ASSERT_EQ(frame_figures(before), uninterrupted[frame]) << "frame " << frame;
        }
    }
    sample_sink = host_sink;
}

// Joins the two bytes the BASIC program pokes, low byte first. A count of 300 is stored as 44 and
// 1, and 44 | 1 << 8 gives 300 again.
uint16_t counter() {
    return uint16_t(ram[0x5000] | ram[0x5001] << 8);
}

TEST_F(RewindEndToEnd, RewindingTenSecondsOfACountingProgramContinuesFromTheRestoredCount) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot_basic(options()));
    // FRAME waits for the next frame flyback, which ties the count to emulated time, so a count
    // can stand for a moment in the program's past.
    ASSERT_NO_FATAL_FAILURE(type("10 FRAME:c=c+1:POKE &5000,c AND 255:POKE &5001,INT(c/256):GOTO 10\nRUN\n"));
    ASSERT_TRUE(run_until([] { return counter() > 10; }, 200)) << cpc_screen_dump();
    // Twenty seconds of counting, the count at every frame noted.
    std::vector<uint16_t> count;
    for (int frame = 0; frame < 1000; ++frame) {
        headless_run_frames(1);
        count.push_back(counter());
    }
    ASSERT_GE(rewind_seconds_held(), 10.0);
    // 1000 readings span 999 intervals, hence the size less one.
    const double per_frame = double(count.back() - count.front()) / (count.size() - 1);
    // Keeps the tolerances below meaningful. At 0.4 a frame, ten seconds are 200 counts while the
    // allowed error is 3 * 0.4 + 2 = 3.2, so a rewind that did nothing could not pass.
    ASSERT_GT(per_frame, 0.4);

    // Each frame of rewinding steps back REWIND_FRAMES_PER_STATE frames and shows the one after.
    constexpr int STEPS = 10 * 50 / REWIND_FRAMES_PER_STATE;
    push_chord_events(CHORD_TRIGGERS | CHORD_REWIND, true);
    headless_run_frames(1); // the chord is read at this frame's end
    const uint32_t rewound_before = frame_loop.rewound_frames;
    headless_run_frames(STEPS / 2);
    // With two frames per state STEPS is 250, and half of the steps go back 250 frames: index 999
    // - 250 = 749 in `count`.
    const int back_half = int(count.size()) - 1 - STEPS;
    EXPECT_NEAR(counter(), count[size_t(back_half)], 3 * per_frame + 2) << "half way back";
    headless_run_frames(STEPS - STEPS / 2);
    push_chord_events(CHORD_TRIGGERS | CHORD_REWIND, false);
    headless_run_frames(1);
    // The release, like the press, is read at the end of a frame, so the frame run after letting
    // go still rewinds. That is the one extra step.
    EXPECT_EQ(frame_loop.rewound_frames - rewound_before, uint32_t(STEPS) + 1);
    // All the steps go back twice as far as the half: 999 - 500 = 499 with two frames per state.
    const int back = int(count.size()) - 1 - 2 * STEPS;
    const uint16_t restored = counter();
    EXPECT_NEAR(restored, count[size_t(back)], 3 * per_frame + 2) << "ten seconds back";

    headless_run_frames(100);
    EXPECT_NEAR(counter(), restored + 100 * per_frame, 4 * per_frame + 2) << "the count goes on from there";
    // About 500 frames were taken back and only some 100 run since, so the count must still be
    // short of its old end.
    EXPECT_LT(counter(), count.back()) << "not from where it was before the rewind";
}

// Uses the monotonic clock, so setting the system time during the test cannot distort the measured
// span.
double wall_seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

TEST_F(RewindEndToEnd, FastForwardRunsUnpacedAndSilentAndEndsPaced) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions o = options();
    // Pacing has to be in force first, otherwise a paced-frame count that stands still would say
    // nothing about fast-forward.
    o.no_limit = false;
    ASSERT_NO_FATAL_FAILURE(boot_basic(o));
    ASSERT_EQ(settings.cpc_speed_limiter, 50);
    headless_run_frames(10);
    uint32_t paced = frame_loop.paced_frames;
    uint32_t shown = frame_loop.frames_displayed;

    push_chord_events(CHORD_TRIGGERS | CHORD_FAST_FORWARD, true);
    headless_run_frames(1);
    const double start = wall_seconds();
    // The baselines are taken after the frame that reads the chord, so only frames run in
    // fast-forward are counted.
    paced = frame_loop.paced_frames;
    shown = frame_loop.frames_displayed;
    headless_run_frames(500); // ten emulated seconds
    const double took = wall_seconds() - start;
    EXPECT_TRUE(frame_loop.fast_forward);
    EXPECT_EQ(frame_loop.paced_frames, paced) << "no frame waits for the clock or the sound";
    EXPECT_LT(frame_loop.frames_displayed - shown, 500u / 4) << "most frames are skipped";
    EXPECT_EQ(machine_config.sound_on, 0) << "no samples are made";
    // The time is recorded but not checked, because it depends on the host's speed.
    RecordProperty("fast_forward_wall_ms_for_10_s", int(took * 1000));
    std::printf("fast-forward of 10 emulated seconds: %.2f s of wall time\n", took);

    push_chord_events(CHORD_TRIGGERS | CHORD_FAST_FORWARD, false);
    // The first of these frames still runs in fast-forward, as the release is read at its end.
    headless_run_frames(2);
    EXPECT_FALSE(frame_loop.fast_forward);
    paced = frame_loop.paced_frames;
    headless_run_frames(10);
    EXPECT_EQ(frame_loop.paced_frames - paced, 10u) << "every frame paced again";
    // Compared with the setting and not with 1: fast-forward silences the machine's configuration,
    // and the player's own choice has to come back.
    EXPECT_EQ(machine_config.sound_on, settings.sound_on);
}

// Each press is held for three frames, so the test also shows that a held chord counts as one
// press and that letting go switches nothing.
TEST_F(RewindEndToEnd, InToggleModeAPressSwitchesFastForwardOnAndTheNextOff) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot_basic(options()));
    settings.fast_forward_toggle = 1;
    const ButtonMask chord = CHORD_TRIGGERS | CHORD_FAST_FORWARD;
    push_chord_events(chord, true);
    headless_run_frames(3);
    push_chord_events(chord, false);
    headless_run_frames(3);
    EXPECT_TRUE(frame_loop.fast_forward) << "on after the press is let go";
    push_chord_events(chord, true);
    headless_run_frames(3);
    EXPECT_FALSE(frame_loop.fast_forward);
    push_chord_events(chord, false);
    headless_run_frames(3);
    EXPECT_FALSE(frame_loop.fast_forward);
}

TEST_F(RewindEndToEnd, ALoadOrAResetStartsANewHistory) {
    REQUIRE_CPC_ROMS();
    std::string error;
    ASSERT_TRUE(write_busy_files(run_dir.path(), error)) << error;
    ASSERT_NO_FATAL_FAILURE(boot_basic(options()));
    const std::string snapshot = run_dir.file("busy.sna");
    const std::string disk = run_dir.file("busy.dsk");
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"a reset", [] { hotkey_action(C_RESET, true); }},
        {"a snapshot", [&] { ASSERT_EQ(load_file(snapshot.c_str(), 1, 'A'), 1); }},
        {"a disk", [&] { ASSERT_EQ(load_file(disk.c_str(), 2, 'A'), 1); }},
        {"a save slot", [] {
             // Saving first gives the load a slot to read; it is the load that brings the machine
             // to another state.
             ASSERT_EQ(command_save_slot(), 0);
             ASSERT_EQ(command_load_slot(), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Two emulated seconds rebuild a history after the previous case emptied it, so each case
        // has more than one second to lose.
        headless_run_frames(100);
        ASSERT_GT(rewind_seconds_held(), 1.0);
        ASSERT_NO_FATAL_FAILURE(c.act());
        // Checked before another frame runs, since new frames would begin to fill the history
        // again.
        EXPECT_EQ(rewind_history.latest_bytes, 0u);
        EXPECT_EQ(rewind_seconds_held(), 0.0);
        EXPECT_FALSE(rewind_step_back()) << "nothing from before it comes back";
    }
}

TEST_F(RewindEndToEnd, TheRunnersPressesHoldTheChordsForTheirFrames) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions o = options();
    // A press names the frame it starts at, the chord and the number of frames it is held.
    o.press.push_back({300, "rewind", 40});
    o.press.push_back({400, "fast-forward", 30});
    ASSERT_EQ(start(o), 0);
    headless_run_frames(300);
    EXPECT_EQ(frame_loop.rewound_frames, 0u);
    // Pressed at the end of frame 300, read by that frame's buttons: the next 40 frames rewind.
    headless_run_frames(45);
    EXPECT_EQ(frame_loop.rewound_frames, 40u);
    EXPECT_FALSE(frame_loop.rewinding);
    // This reaches frame 405, inside the press that starts at 400 and lasts 30 frames. The 40
    // frames after it end at 445, past the release.
    headless_run_frames(60);
    EXPECT_TRUE(frame_loop.fast_forward);
    headless_run_frames(40);
    EXPECT_FALSE(frame_loop.fast_forward);
}

TEST_F(RewindEndToEnd, WithNoRewindMemoryNothingIsRecordedAndTheChordOnlyHolds) {
    REQUIRE_CPC_ROMS();
    run_dir.make_dir("set");
    // Written before the start so that the program boots with no memory for rewinding.
    run_dir.write("set/default.set", "rewind_memory=0\n");
    ASSERT_NO_FATAL_FAILURE(boot_basic(options()));
    ASSERT_EQ(settings.rewind_memory, 0);
    headless_run_frames(50);
    EXPECT_EQ(rewind_history.block, nullptr);
    const uint32_t rewound = frame_loop.rewound_frames;
    const uint64_t tstates = z80.accounted_tstates;
    push_chord_events(CHORD_TRIGGERS | CHORD_REWIND, true);
    headless_run_frames(20);
    push_chord_events(CHORD_TRIGGERS | CHORD_REWIND, false);
    headless_run_frames(1);
    EXPECT_EQ(frame_loop.rewound_frames, rewound);
    EXPECT_GT(z80.accounted_tstates, tstates) << "the machine runs on";
}

} // namespace
