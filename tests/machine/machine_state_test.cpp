// The machine's state in memory: a machine put back from a block runs on exactly as the one it
// was taken from, and a block that does not fit the machine is refused before anything changes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/crtc.h"
#include "machine/machine_state.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "machine/z80.h"
#include "machine/z80_machine.h"
#include "support/state_hash.h"

namespace {

// Sweeps 0x4000-0x7FFF for ever, adding one to each byte in turn: a few thousand bytes of RAM
// change in every frame.
//   0000 ld hl,4000h / 0003 inc (hl) / inc hl / ld a,h / and 7Fh / or 40h / ld h,a / jr 0003
constexpr uint8_t SWEEP[] = {0x21, 0x00, 0x40, 0x34, 0x23, 0x7C, 0xE6, 0x7F, 0xF6, 0x40, 0x67, 0x18, 0xF6};

class MachineState : public Z80Machine {
  protected:
    void SetUp() override {
        Z80Machine::SetUp();
        std::memcpy(ram, SWEEP, sizeof SWEEP);
        z80.PC.w.w = 0;
    }
    static void run_frame() {
        cpu_run();
        render_target_rewind();
    }
    // What a frame leaves that the program and the chips show: the registers, the T-states,
    // RAM, the CRTC's and the video timing's counters.
    static uint64_t figures() {
        StateHash h;
        h.add(z80.AF);
        h.add(z80.HL);
        h.add(z80.PC);
        h.add(z80.R);
        h.add(z80.accounted_tstates);
        h.add(t_states());
        h.add(ram, size_t(ram_allocated_kb) * 1024);
        h.add(crtc.row_count);
        h.add(crtc.raster8);
        h.add(video_timing.hsync_total);
        return h.value;
    }
    static std::vector<uint8_t> saved() {
        std::vector<uint8_t> block(machine_state_bytes());
        EXPECT_TRUE(machine_state_save(block.data(), block.size()));
        return block;
    }
};

TEST_F(MachineState, ARestoredMachineRunsAThousandFramesAsTheUninterruptedOne) {
    for (int frame = 0; frame < 7; ++frame)
        run_frame();
    std::vector<uint8_t> block = saved();
    std::vector<uint64_t> uninterrupted;
    for (int frame = 0; frame < 1000; ++frame) {
        run_frame();
        uninterrupted.push_back(figures());
    }
    ASSERT_TRUE(machine_state_restore(block.data(), block.size()));
    for (int frame = 0; frame < 1000; ++frame) {
        run_frame();
        ASSERT_EQ(figures(), uninterrupted[frame]) << "frame " << frame << " after the restore";
    }
}

TEST_F(MachineState, ABlockThatDoesNotFitIsRefusedWhole) {
    run_frame();
    const std::vector<uint8_t> good = saved();
    for (int frame = 0; frame < 3; ++frame)
        run_frame();
    const uint64_t before = figures();
    struct Case {
        const char* what;
        size_t at; // byte changed (its offset in the header), or SIZE_MAX for none
        uint8_t value;
        long length_by; // bytes added to (or taken from) the block's length
    };
    const Case cases[] = {
        {"another magic", offsetof(MachineStateHeader, magic), 0x00, 0},
        {"another version", offsetof(MachineStateHeader, version), 0x7F, 0},
        {"records of another build", offsetof(MachineStateHeader, records_bytes), 0x01, 0},
        {"a length the header does not give", SIZE_MAX, 0, -1},
        {"a byte more", SIZE_MAX, 0, 1},
        {"a RAM block of another size", offsetof(MachineStateHeader, ram_bytes) + 2, 0x10, 0},
        {"only the header", SIZE_MAX, 0, -long(good.size() - sizeof(MachineStateHeader))},
        {"less than a header", SIZE_MAX, 0, -long(good.size() - 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> block = good;
        if (c.at != SIZE_MAX) block[c.at] ^= c.value ? c.value : 0xFF;
        block.resize(size_t(long(block.size()) + c.length_by));
        EXPECT_FALSE(machine_state_fits(block.data(), block.size()));
        EXPECT_FALSE(machine_state_restore(block.data(), block.size()));
        EXPECT_EQ(figures(), before) << "nothing of the machine may change";
    }
    EXPECT_FALSE(machine_state_restore(nullptr, good.size()));
    EXPECT_TRUE(machine_state_restore(good.data(), good.size()));
    EXPECT_NE(figures(), before);
}

TEST_F(MachineState, ABlockOfAnotherRamSizeIsRefused) {
    std::vector<uint8_t> block = saved();
    start_machine(256);
    std::memcpy(ram, SWEEP, sizeof SWEEP);
    const uint64_t before = figures();
    EXPECT_FALSE(machine_state_restore(block.data(), block.size()));
    EXPECT_EQ(figures(), before);
}

TEST_F(MachineState, ASaveIntoTooSmallABufferWritesNothing) {
    std::vector<uint8_t> block(machine_state_bytes() - 1, 0xA5);
    EXPECT_FALSE(machine_state_save(block.data(), block.size()));
    for (uint8_t byte : block)
        ASSERT_EQ(byte, 0xA5);
}

} // namespace
