#include "host/host_clock.h"

#include "host/register_window.h"

#include <cstdio>

int hardware_cpu_clock = HOST_CLOCK_NORMAL_MHZ;
int current_cpu_clock = 0;

void clock_open() {
    // Without the windows every clock request is dropped: the console keeps running at 336 MHz.
    if (!register_windows_open()) std::fprintf(stderr, "Cannot map the clock registers: the clock stays at 336 MHz.\n");
}

void set_cpu_clock(int mhz) {
    if (mhz < HOST_CLOCK_MIN_MHZ || mhz > HOST_CLOCK_MAX_MHZ) return;
    if (mhz == hardware_cpu_clock) return;
    hardware_cpu_clock = mhz;

    uint32_t hz = static_cast<uint32_t>(mhz) * 1000000u;
    // The processor runs at a multiple of 96 MHz over the divider; the PLL multiplier moves in
    // 6 MHz steps, so a request between two steps gets the lower one.
    window_write32(clock_window, CPU_DIVIDER_REG, hz / 96000000u - 1);
    window_write32(clock_window, PLL_CONTROL_REG, PLL_CONTROL_VALUE);
    window_write32(clock_window, PLL_MULTIPLIER_REG, ((hz / 6000000u) - 2) << 23 | PLL_MULTIPLIER_ENABLE);
    // The SDRAM must still be refreshed every 15.625 us at the new bus clock: the refresh
    // interval in units of 64 clock periods, plus one for margin, within the 8-bit register.
    uint32_t period_ns = 1000000000u / hz;
    uint32_t refresh = ((15625u / period_ns) >> 6) + 1;
    if (refresh > 255) refresh = 255;
    window_write16(sdram_window, SDRAM_REFRESH_LIMIT_REG, static_cast<uint16_t>(refresh));
    window_write16(sdram_window, SDRAM_REFRESH_COUNTER_REG, static_cast<uint16_t>(refresh));
}

void apply_cpu_clock(int mhz) {
    if (mhz == current_cpu_clock) return;
    set_cpu_clock(mhz);
    current_cpu_clock = mhz;
}

void clock_close() {
    if (hardware_cpu_clock != HOST_CLOCK_NORMAL_MHZ) set_cpu_clock(HOST_CLOCK_NORMAL_MHZ);
    register_windows_close();
}
