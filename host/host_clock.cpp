#include "host/host_clock.h"

#include "host/register_window.h"

#include <cstdio>

HostClockState host_clock = {HOST_CLOCK_NORMAL_MHZ, 0};

void clock_open() {
    // Without the windows every clock request is dropped: the console keeps running at 336 MHz.
    if (!register_windows_open()) std::fprintf(stderr, "Cannot map the clock registers: the clock stays at 336 MHz.\n");
}

void set_cpu_clock(int mhz) {
    if (mhz < HOST_CLOCK_MIN_MHZ || mhz > HOST_CLOCK_MAX_MHZ) return;
    if (mhz == host_clock.hardware_mhz) return;
    host_clock.hardware_mhz = mhz;

    uint32_t hz = static_cast<uint32_t>(mhz) * 1000000u;
    // The processor runs at a multiple of 96 MHz over the divider; the PLL multiplier moves in
    // 6 MHz steps, so a request between two steps gets the lower one.
    window_write32(register_windows.clock, CPU_DIVIDER_REG, hz / 96000000u - 1);
    window_write32(register_windows.clock, PLL_CONTROL_REG, PLL_CONTROL_VALUE);
    window_write32(register_windows.clock, PLL_MULTIPLIER_REG, ((hz / 6000000u) - 2) << 23 | PLL_MULTIPLIER_ENABLE);
    // The SDRAM must still be refreshed every 15.625 us at the new bus clock: the refresh
    // interval in units of 64 clock periods, plus one for margin, within the 8-bit register.
    uint32_t period_ns = 1000000000u / hz;
    uint32_t refresh = ((15625u / period_ns) >> 6) + 1;
    if (refresh > 255) refresh = 255;
    window_write16(register_windows.sdram, SDRAM_REFRESH_LIMIT_REG, static_cast<uint16_t>(refresh));
    window_write16(register_windows.sdram, SDRAM_REFRESH_COUNTER_REG, static_cast<uint16_t>(refresh));
}

void apply_cpu_clock(int mhz) {
    if (mhz == host_clock.current_mhz) return;
    set_cpu_clock(mhz);
    host_clock.current_mhz = mhz;
}

void clock_close() {
    if (host_clock.hardware_mhz != HOST_CLOCK_NORMAL_MHZ) set_cpu_clock(HOST_CLOCK_NORMAL_MHZ);
    register_windows_close();
}
