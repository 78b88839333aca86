// Host processor clock: the console's PLL and the SDRAM refresh timer that must follow it,
// programmed through the register windows. Requests are in MHz; the hardware accepts 224..432.
#pragma once

#include <cstdint>

constexpr int HOST_CLOCK_NORMAL_MHZ = 336;  // the console's clock at power-on and at exit
constexpr int HOST_CLOCK_MIN_MHZ = 224;
constexpr int HOST_CLOCK_MAX_MHZ = 432;

// Clock window registers (32-bit).
constexpr uint32_t PLL_CONTROL_REG = 0x00;      // PLL control, fixed 0x40022220
constexpr uint32_t PLL_MULTIPLIER_REG = 0x10;   // bits 31-23: multiplier - 2 (6 MHz steps), 0x120 enables
constexpr uint32_t CPU_DIVIDER_REG = 0x6C;      // f / 96 MHz - 1
constexpr uint32_t PLL_CONTROL_VALUE = 0x40022220;
constexpr uint32_t PLL_MULTIPLIER_ENABLE = 0x120;
// SDRAM window registers (16-bit): the refresh interval, written to both.
constexpr uint32_t SDRAM_REFRESH_COUNTER_REG = 0x88;
constexpr uint32_t SDRAM_REFRESH_LIMIT_REG = 0x8C;

struct HostClockState {
    int hardware_mhz;  // MHz last programmed into the hardware (336 at power-on)
    int current_mhz;   // MHz last requested; shown by the frame-rate text
};

extern HostClockState host_clock;

// Opens the register windows (start-up).
void clock_open();
// Programs the hardware for `mhz`; requests outside 224..432 and repeats of the current value
// write nothing.
void set_cpu_clock(int mhz);
// set_cpu_clock when `mhz` differs from the current clock, which then remembers it.
void apply_cpu_clock(int mhz);
// Exit: back to 336 MHz if needed, then the windows are released.
void clock_close();
