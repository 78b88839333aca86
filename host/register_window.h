// Host register windows: the console system-on-chip's clock and power registers and its SDRAM
// controller, reached as two small windows of physical memory. The console build maps them from
// /dev/mem; every other build backs them with plain process memory, so the values the host clock
// writes can be read back and checked on a desktop machine.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t CLOCK_WINDOW_PHYSICAL = 0x10000000;  // clock generation and power management
constexpr size_t CLOCK_WINDOW_BYTES = 128;
constexpr uint32_t SDRAM_WINDOW_PHYSICAL = 0x13010000;  // SDRAM controller
constexpr size_t SDRAM_WINDOW_BYTES = 144;

struct RegisterWindow {
    volatile uint8_t* base;  // first register byte, null while the window is closed
    size_t size;             // bytes the window covers
    uint32_t writes;         // register writes through this window since it was opened
};

struct RegisterWindows {
    RegisterWindow clock;  // clock generation and power management
    RegisterWindow sdram;  // SDRAM controller
    // The console: the open memory device both windows are mapped from, -1 while closed.
    int memory_device;
    // Every other build: the process memory behind both windows, made at the first opening and
    // kept, as the hardware keeps its registers; null before.
    uint8_t* simulated;
    // The console: the file mapped at the windows' physical addresses, "/dev/mem". The console
    // build's tests name a file of their own, which keeps what is written as the registers do.
    const char* memory_device_path;
};

extern RegisterWindows register_windows;

// Maps both windows. False when the memory device or a mapping is unavailable; the windows that
// could not be mapped stay closed and writes to them are dropped.
bool register_windows_open();
void register_windows_close();

// Register accesses at a byte offset; an access outside the window or to a closed window is dropped
// (reads give 0).
void window_write32(RegisterWindow& window, size_t offset, uint32_t value);
void window_write16(RegisterWindow& window, size_t offset, uint16_t value);
uint32_t window_read32(const RegisterWindow& window, size_t offset);
uint16_t window_read16(const RegisterWindow& window, size_t offset);
