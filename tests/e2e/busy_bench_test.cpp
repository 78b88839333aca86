// The busy benchmark's program run by the real program: every chip it drives must show its work,
// or the benchmark would measure an idle machine.
#include <gtest/gtest.h>

#include "machine/fdc.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "support/headless_fixture.h"
#include "support/test_data.h"
#include "tools/bench/busy_program.h"

namespace {

constexpr int RUN_FRAMES = 100;

uint16_t ram_word(uint16_t at) { return static_cast<uint16_t>(ram[at] | ram[at + 1] << 8); }

class BusyBench : public HeadlessRun {};

TEST_F(BusyBench, EveryChipDoesItsWork) {
    REQUIRE_CPC_ROMS();
    std::string error;
    ASSERT_TRUE(write_busy_files(run_dir.path(), error)) << error;
    HeadlessOptions o = options();
    o.disk = run_dir.file("busy.dsk");
    o.load = run_dir.file("busy.sna");
    o.press.push_back({RUN_FRAMES - 10, "A", 20});  // held over the last frames
    ASSERT_EQ(start(o), 0);
    headless_run_frames(RUN_FRAMES);

    // One frame of work per frame, but for the frames that also read a sector: a read waits for
    // its sector to come round, up to a turn of the disk (200 ms, ten frames).
    constexpr int FRAMES_A_TURN = 10;
    int frames = ram_word(BUSY_FRAME_COUNT);
    int reads = ram_word(BUSY_DISK_READS);
    EXPECT_GE(frames, RUN_FRAMES - (RUN_FRAMES / BUSY_FRAMES_PER_DISK_READ) * (FRAMES_A_TURN + 1) - 2);
    EXPECT_LE(frames, RUN_FRAMES + 1);
    EXPECT_EQ(reads, frames / BUSY_FRAMES_PER_DISK_READ);

    // The screen: every displayed byte holds this frame's or the last frame's value.
    uint8_t now = static_cast<uint8_t>(frames), before = static_cast<uint8_t>(frames - 1);
    int stale = 0;
    for (int line = 0; line < 8; ++line)
        for (int i = 0; i < BUSY_SCREEN_COLUMNS * 2 * BUSY_SCREEN_ROWS; ++i) {
            uint8_t value = ram[BUSY_SCREEN + line * 0x800 + i];
            ASSERT_TRUE(value == now || value == before) << "line " << line << " byte " << i;
            stale += value == before;
        }
    EXPECT_LT(stale, 8 * BUSY_SCREEN_COLUMNS * 2 * BUSY_SCREEN_ROWS);

    // The disk: the last sector read came whole from where the program asked, without error.
    int cylinder = 0, sector = 0;
    busy_read_target(reads, cylinder, sector);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(ram[BUSY_SECTOR_BUFFER + i], busy_sector_byte(cylinder, sector, i)) << "byte " << i;
    // Without a terminal count on the CPC every read runs to the end of the cylinder (ST1 EN).
    EXPECT_EQ(ram[BUSY_FDC_RESULT + 0] & 0x80, 0);          // ST0: no invalid command
    EXPECT_EQ(ram[BUSY_FDC_RESULT + 1] & ~ST1_EN, 0);       // ST1: no error but the end
    EXPECT_EQ(ram[BUSY_FDC_RESULT + 2], 0);                 // ST2
    EXPECT_EQ(ram[BUSY_FDC_RESULT + 3], cylinder);
    EXPECT_EQ(ram[BUSY_FDC_RESULT + 5], sector);

    // The sound: the frame's tone periods, noise on two channels, the envelope on channel A.
    EXPECT_EQ(psg.regs[PSG_MIXER], 0x20);
    EXPECT_EQ(psg.regs[8], 0x10);
    EXPECT_EQ(psg.regs[PSG_ENV_SHAPE], 0x0E);
    EXPECT_EQ(psg.regs[0], ram[BUSY_PSG_TABLE]);
    EXPECT_EQ(psg.regs[2], static_cast<uint8_t>(ram[BUSY_PSG_TABLE] * 2));

    // The keyboard: all ten lines read (the buffer starts at 0), one key down: the button held.
    int keys_down = 0;
    for (int line = 0; line < 10; ++line) {
        const uint8_t bits = ram[BUSY_KEY_LINES + line];
        for (int bit = 0; bit < 8; ++bit) keys_down += !(bits & (1 << bit));
    }
    EXPECT_EQ(keys_down, 1);
}

}  // namespace
