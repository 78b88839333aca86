// The rewind history: states taken every REWIND_FRAMES_PER_STATE frames come back exactly, newest
// first, however often the ring has wrapped; the history never takes more than its budget and
// drops its oldest states for room; without a budget nothing is recorded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/crtc.h"
#include "machine/drives.h"
#include "machine/fdc.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "machine/z80_machine.h"
#include "session/rewind.h"
#include "support/state_hash.h"

namespace {

// Sweeps 0x4000-0x7FFF adding one to each byte in turn (a few thousand bytes a frame), and
// counts its passes at 0x8000.
//   0000 ld hl,4000h / 0003 inc (hl) / inc hl / ld a,h / and 7Fh / or 40h / ld h,a / jr 0003
constexpr uint8_t SWEEP[] = {0x21, 0x00, 0x40, 0x34, 0x23, 0x7C, 0xE6, 0x7F, 0xF6, 0x40, 0x67, 0x18, 0xF6};

class RewindHistoryTest : public Z80Machine {
  protected:
    void SetUp() override {
        Z80Machine::SetUp();
        std::memcpy(ram, SWEEP, sizeof SWEEP);
        z80.PC.w.w = 0;
    }
    void TearDown() override {
        rewind_free();
        Z80Machine::TearDown();
    }
    static void run_frame() {
        cpu_run();
        render_target_rewind();
    }
    static uint64_t machine_hash() {
        StateHash h;
        h.add(z80);
        h.add(ram, size_t(ram_allocated_kb) * 1024);
        h.add(crtc);
        h.add(video_timing);
        return h.value;
    }
    // Runs `frames` frames as the frame loop does, keeping the hash of every state taken.
    void record(int frames) {
        for (int frame = 0; frame < frames; ++frame) {
            run_frame();
            rewind_frame_ran();
            if (rewind_history.frames_since_state == 0) taken.push_back(machine_hash());
        }
    }
    std::vector<uint64_t> taken;
};

TEST_F(RewindHistoryTest, StepsBackThroughEveryStateExactlyNewestFirst) {
    ASSERT_TRUE(rewind_set_budget(4));
    record(120);
    ASSERT_EQ(taken.size(), 60u);
    EXPECT_EQ(rewind_history.count, 59u);
    EXPECT_DOUBLE_EQ(rewind_seconds_held(), 59.0 * REWIND_FRAMES_PER_STATE / 50.0);
    for (size_t back = 2; back <= taken.size(); ++back) {
        ASSERT_TRUE(rewind_step_back());
        ASSERT_EQ(machine_hash(), taken[taken.size() - back]) << "state " << back << " from the newest";
    }
    // At the oldest state the history stays there.
    ASSERT_TRUE(rewind_step_back());
    EXPECT_EQ(machine_hash(), taken.front());
    EXPECT_EQ(rewind_history.count, 0u);
}

TEST_F(RewindHistoryTest, LettingGoRecordsOnFromTheRestoredState) {
    ASSERT_TRUE(rewind_set_budget(4));
    record(40);
    for (int step = 0; step < 5; ++step)
        ASSERT_TRUE(rewind_step_back());
    const uint64_t restored = taken[taken.size() - 6];
    EXPECT_EQ(machine_hash(), restored);
    taken.resize(taken.size() - 5);
    record(20);
    for (size_t back = 2; back <= taken.size(); ++back) {
        ASSERT_TRUE(rewind_step_back());
        ASSERT_EQ(machine_hash(), taken[taken.size() - back]) << "state " << back << " from the newest";
    }
}

TEST_F(RewindHistoryTest, ScatteredChangesComeBackExactly) {
    // Bytes changed here and there between states, with equal bytes between them in runs of every
    // length from 0 to past a word, at every offset within a word: the differences pass the equal
    // bytes a word at a time and find where a changed byte starts inside a word.
    ASSERT_TRUE(rewind_set_budget(4));
    for (int frame = 0; frame < 40; ++frame) {
        run_frame();
        uint32_t at = 0x8100u + uint32_t(frame % 8);
        for (int k = 0; at < 0xC000u; ++k) {
            ram[at] = uint8_t(ram[at] + 1 + k);
            at += 1u + uint32_t((k * 7 + frame) % 19);
        }
        rewind_frame_ran();
        if (rewind_history.frames_since_state == 0) taken.push_back(machine_hash());
    }
    ASSERT_EQ(taken.size(), 20u);
    for (size_t back = 2; back <= taken.size(); ++back) {
        ASSERT_TRUE(rewind_step_back());
        ASSERT_EQ(machine_hash(), taken[taken.size() - back]) << "state " << back << " from the newest";
    }
}

TEST_F(RewindHistoryTest, TheRingStaysInItsBudgetAndKeepsTheNewestStatesAsItWraps) {
    constexpr int BUDGET_MB = 2;
    ASSERT_TRUE(rewind_set_budget(BUDGET_MB));
    size_t most = 0;
    for (int frame = 0; frame < 1500; ++frame) {
        record(1);
        most = std::max(most, rewind_bytes_used());
    }
    EXPECT_EQ(rewind_history.block_bytes, size_t(BUDGET_MB) << 20);
    EXPECT_LE(most, size_t(BUDGET_MB) << 20);
    // Older states were dropped for room: fewer are held than were taken.
    ASSERT_GT(rewind_history.count, 10u);
    ASSERT_LT(rewind_history.count + 1, taken.size());
    const size_t held = rewind_history.count;
    for (size_t back = 2; back <= held + 1; ++back) {
        ASSERT_TRUE(rewind_step_back());
        ASSERT_EQ(machine_hash(), taken[taken.size() - back]) << "state " << back << " from the newest";
    }
}

TEST_F(RewindHistoryTest, WithoutABudgetNothingIsRecordedOrRestored) {
    ASSERT_TRUE(rewind_set_budget(0));
    record(20);
    EXPECT_EQ(rewind_history.block, nullptr);
    EXPECT_EQ(rewind_history.latest_bytes, 0u);
    EXPECT_EQ(rewind_bytes_used(), 0u);
    const uint64_t now = machine_hash();
    EXPECT_FALSE(rewind_step_back());
    EXPECT_EQ(machine_hash(), now);
}

TEST_F(RewindHistoryTest, ABudgetTooSmallForTheStateRecordsNothing) {
    // 576 KB of RAM and the drives need more than half a megabyte twice over.
    ASSERT_TRUE(rewind_set_budget(1));
    start_machine(576);
    record(10);
    EXPECT_EQ(rewind_history.latest_bytes, 0u);
    EXPECT_FALSE(rewind_step_back());
}

TEST_F(RewindHistoryTest, ClearingForgetsEveryState) {
    ASSERT_TRUE(rewind_set_budget(2));
    record(30);
    rewind_clear();
    EXPECT_EQ(rewind_seconds_held(), 0.0);
    EXPECT_FALSE(rewind_step_back());
    record(4);
    EXPECT_EQ(rewind_history.count, 1u);
}

TEST_F(RewindHistoryTest, AMachineLaidOutAnewStartsANewHistory) {
    ASSERT_TRUE(rewind_set_budget(4));
    record(30);
    start_machine(256);
    std::memcpy(ram, SWEEP, sizeof SWEEP);
    z80.PC.w.w = 0;
    taken.clear();
    record(10);
    EXPECT_EQ(rewind_history.count, 4u);
    for (size_t back = 2; back <= taken.size(); ++back) {
        ASSERT_TRUE(rewind_step_back());
        ASSERT_EQ(machine_hash(), taken[taken.size() - back]);
    }
}

TEST_F(RewindHistoryTest, ADiskWrittenInTheRewoundTimeComesBackAsItWas) {
    // A one-track disk in drive A, as the disk image reader leaves it.
    Track& track = drive_a.track[0][0];
    constexpr uint32_t TRACK_BYTES = 9 * 512;
    track.data = static_cast<uint8_t*>(std::calloc(1, TRACK_BYTES));
    track.size = TRACK_BYTES;
    track.sector_count = 9;
    for (uint32_t s = 0; s < 9; ++s)
        track.sector[s].data = track.data + s * 512;
    drive_a.tracks = 1;
    ASSERT_TRUE(rewind_set_budget(4));
    auto disk = [&] { return std::vector<uint8_t>(track.data, track.data + TRACK_BYTES); };
    // The CPC writes a sector as the disk controller does: a command (its record moves on), the
    // drive marked changed, the sector's bytes changed in place.
    auto write_sector = [&](int sector, uint8_t value) {
        fdc.command_start += 1000;
        drive_a.changed = true;
        std::memset(track.sector[sector].data, value, 512);
    };
    record(10);
    const std::vector<uint8_t> unwritten = disk();
    const uint64_t before_writes = taken.back();
    write_sector(3, 0xE5);
    record(10);
    const std::vector<uint8_t> one_written = disk();
    const uint64_t between_writes = taken.back();
    write_sector(4, 0x77);
    record(10);
    for (int step = 0; step < 5; ++step)
        ASSERT_TRUE(rewind_step_back());
    EXPECT_EQ(machine_hash(), between_writes);
    EXPECT_TRUE(drive_a.changed);
    EXPECT_EQ(disk(), one_written) << "the first write stays, the second goes";
    for (int step = 0; step < 5; ++step)
        ASSERT_TRUE(rewind_step_back());
    EXPECT_EQ(machine_hash(), before_writes);
    EXPECT_FALSE(drive_a.changed) << "write-back sees the disk as the rewound CPC has it";
    EXPECT_EQ(disk(), unwritten);
    rewind_free();
    std::free(track.data);
    drive_a = Drive{};
    fdc = FdcState{};
}

} // namespace
