/*
 * Checks what a CPU clock request leaves in the clock and SDRAM register windows, and when it
 * writes nothing at all. The HostClock tests share the globals host_clock and register_windows, so
 * the fixture closes and reopens them to begin at the normal clock with the write counts at 0. A
 * test then calls set_cpu_clock or apply_cpu_clock and compares the registers, the remembered
 * clocks and the write counts. The last test opens the windows itself and checks the bounds rules
 * that these register accesses rest on.
 */
#include "host/host_clock.h"
#include "host/register_window.h"

#include <gtest/gtest.h>

namespace {

struct ClockRegisters {
    uint32_t divider;
    uint32_t control;
    uint32_t multiplier;
    uint16_t refresh_limit;
    uint16_t refresh_counter;
};

// The windows must be open: the clock window reads as 0 once closed, so
// ClosingPutsTheNormalClockBack opens again before it calls this.
ClockRegisters read_registers() {
    return {window_read32(register_windows.clock, CPU_DIVIDER_REG), window_read32(register_windows.clock, PLL_CONTROL_REG),
            window_read32(register_windows.clock, PLL_MULTIPLIER_REG), window_read16(register_windows.sdram, SDRAM_REFRESH_LIMIT_REG),
            window_read16(register_windows.sdram, SDRAM_REFRESH_COUNTER_REG)};
}

class HostClock : public ::testing::Test {
protected:
    void SetUp() override {
        clock_close();
        clock_open();
        // Set by hand so that a request remembered in an earlier test, such as 500, cannot carry
        // over.
        host_clock.current_mhz = HOST_CLOCK_NORMAL_MHZ;
    }
    void TearDown() override { clock_close(); }
};

}  // namespace

TEST_F(HostClock, RegisterValuesForARequest) {
    const struct {
        int mhz;
        // Every row fits (mhz / 6 - 2) << 23 with 0x120 in the low bits: 226 / 6 is 37 and 35 <<
        // 23 is 0x11800000, while 228 / 6 is 38 and gives 0x12000000.
        uint32_t divider, multiplier;
        uint16_t refresh;
    } cases[] = {
        {336, 2, 0x1B000120, 123},
        {224, 1, 0x11800120, 62},
        {226, 1, 0x11800120, 62},  // the multiplier moves in 6 MHz steps
        {227, 1, 0x11800120, 62},
        {228, 1, 0x12000120, 62},
        {230, 1, 0x12000120, 62},
        {432, 3, 0x23000120, 123},
        {300, 2, 0x18000120, 82},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mhz);
        // Start from a different clock so that every request is programmed.
        set_cpu_clock(c.mhz == 400 ? 410 : 400);
        // The first row needs the detour through 400: 336 is already the clock after SetUp, and
        // asking for it again would write nothing.
        set_cpu_clock(c.mhz);
        // The request is kept as asked, not rounded to the 6 MHz step: 227 stays 227 although it
        // shares its multiplier with 224.
        EXPECT_EQ(host_clock.hardware_mhz, c.mhz);
        ClockRegisters r = read_registers();
        EXPECT_EQ(r.divider, c.divider);
        EXPECT_EQ(r.control, PLL_CONTROL_VALUE);
        EXPECT_EQ(r.multiplier, c.multiplier);
        EXPECT_EQ(r.refresh_limit, c.refresh);
        EXPECT_EQ(r.refresh_counter, c.refresh);
    }
}

TEST_F(HostClock, RequestsTheHardwareCannotRunWriteNothing) {
    set_cpu_clock(300);
    ClockRegisters before = read_registers();
    uint32_t clock_writes = register_windows.clock.writes, sdram_writes = register_windows.sdram.writes;
    // 223 and 433 lie just outside 224 and 432, which the table above shows to be accepted.
    for (int mhz : {223, 433, 500, 0, -336, 100000}) {
        SCOPED_TRACE(mhz);
        set_cpu_clock(mhz);
        EXPECT_EQ(host_clock.hardware_mhz, 300);
        EXPECT_EQ(register_windows.clock.writes, clock_writes);
        EXPECT_EQ(register_windows.sdram.writes, sdram_writes);
    }
    ClockRegisters after = read_registers();
    EXPECT_EQ(after.multiplier, before.multiplier);
}

TEST_F(HostClock, TheSameRequestTwiceProgramsOnce) {
    set_cpu_clock(400);
    uint32_t clock_writes = register_windows.clock.writes, sdram_writes = register_windows.sdram.writes;
    // One write for each register: divider, control and multiplier here, refresh limit and counter
    // in the SDRAM window.
    EXPECT_EQ(clock_writes, 3u);
    EXPECT_EQ(sdram_writes, 2u);
    set_cpu_clock(400);
    apply_cpu_clock(400);
    apply_cpu_clock(400);
    EXPECT_EQ(register_windows.clock.writes, clock_writes);
    EXPECT_EQ(register_windows.sdram.writes, sdram_writes);
}

TEST_F(HostClock, TheNormalClockIsNotReprogrammedAtStart) {
    set_cpu_clock(HOST_CLOCK_NORMAL_MHZ);
    apply_cpu_clock(HOST_CLOCK_NORMAL_MHZ);
    EXPECT_EQ(register_windows.clock.writes, 0u);
    EXPECT_EQ(register_windows.sdram.writes, 0u);
}

TEST_F(HostClock, ApplyRemembersEvenWhatTheHardwareRefuses) {
    apply_cpu_clock(500);
    // current_mhz holds the last request, hardware_mhz the last clock programmed; after a refusal
    // the two differ.
    EXPECT_EQ(host_clock.current_mhz, 500);
    EXPECT_EQ(host_clock.hardware_mhz, HOST_CLOCK_NORMAL_MHZ);
    EXPECT_EQ(register_windows.clock.writes, 0u);

    apply_cpu_clock(400);
    EXPECT_EQ(host_clock.current_mhz, 400);
    EXPECT_EQ(host_clock.hardware_mhz, 400);
}

TEST_F(HostClock, ClosingPutsTheNormalClockBack) {
    set_cpu_clock(400);
    clock_close();
    EXPECT_EQ(host_clock.hardware_mhz, HOST_CLOCK_NORMAL_MHZ);
    EXPECT_EQ(register_windows.clock.base, nullptr);
    // The registers keep what was last written, as the hardware does after the program ends.
    clock_open();
    ClockRegisters r = read_registers();
    EXPECT_EQ(r.divider, 2u);
    EXPECT_EQ(r.multiplier, 0x1B000120u);
    EXPECT_EQ(r.refresh_limit, 123);

    // Already at 336: closing writes nothing more.
    clock_open();
    clock_close();
    EXPECT_EQ(register_windows.clock.writes, 0u);
}

TEST(RegisterWindow, AccessesOutsideTheWindowAreDropped) {
    register_windows_open();
    // The last aligned word, whose four bytes end exactly at the window's end, is still inside.
    window_write32(register_windows.clock, CLOCK_WINDOW_BYTES - 4, 0xAABBCCDD);
    EXPECT_EQ(window_read32(register_windows.clock, CLOCK_WINDOW_BYTES - 4), 0xAABBCCDDu);
    uint32_t writes = register_windows.clock.writes;
    window_write32(register_windows.clock, CLOCK_WINDOW_BYTES - 2, 1);  // straddles the end
    window_write32(register_windows.clock, CLOCK_WINDOW_BYTES, 1);
    window_write16(register_windows.sdram, SDRAM_WINDOW_BYTES, 1);
    window_write32(register_windows.clock, 1, 1);  // misaligned
    EXPECT_EQ(register_windows.clock.writes, writes);
    EXPECT_EQ(window_read32(register_windows.clock, CLOCK_WINDOW_BYTES), 0u);
    register_windows_close();
    window_write32(register_windows.clock, 0, 1);
    EXPECT_EQ(window_read32(register_windows.clock, 0), 0u);
}
