/*
 * Gives bounds-checked 16- and 32-bit access to two register windows, clock and SDRAM, kept in the
 * shared register_windows state. Opening fills in each window's base and size, from a memory
 * device on the console and from one block of shared memory elsewhere; the accessors use only
 * those fields, so they work the same on both. Closing clears the windows, and accesses are then
 * dropped until the next opening.
 */
#include "host/register_window.h"


#include <sys/mman.h>
#ifdef HANDCPC_CONSOLE
#include <fcntl.h>
#include <unistd.h>
#endif

// The descriptor starts at -1 because every opening closes first, and a 0 here would close
// descriptor 0.
RegisterWindows register_windows = {{}, {}, -1, nullptr, "/dev/mem"};

namespace {

#ifdef HANDCPC_CONSOLE
bool map_window(RegisterWindow& window, uint32_t physical, size_t size) {
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, register_windows.memory_device, physical);
    if (base == MAP_FAILED) return false;
    window.base = static_cast<volatile uint8_t*>(base);
    window.size = size;
    window.writes = 0;
    return true;
}

void unmap_window(RegisterWindow& window) {
    if (window.base) munmap(const_cast<uint8_t*>(window.base), window.size);
    window = RegisterWindow{};
}
#else
// Off the console the registers are memory that keeps what was written across closing and
// opening the windows, as the hardware does. It is shared memory, made once per process, so that
// what a child process writes (down to its exit hook) stays visible, as it would on the console.

bool map_window(RegisterWindow& window, size_t offset, size_t size) {
    // Made for the first window mapped; the other window and later openings reuse the block, so
    // earlier values survive.
    if (!register_windows.simulated) {
        void* memory = mmap(nullptr, CLOCK_WINDOW_BYTES + SDRAM_WINDOW_BYTES, PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return false;
        register_windows.simulated = static_cast<uint8_t*>(memory);
    }
    window.base = register_windows.simulated + offset;
    window.size = size;
    window.writes = 0;
    return true;
}

void unmap_window(RegisterWindow& window) { window = RegisterWindow{}; }
#endif

// An access must be aligned to its own width and end inside the window. In the 128-byte clock
// window a 32-bit access at 124 passes (124 + 4 = 128), 126 fails on alignment and 128 on size.
bool in_window(const RegisterWindow& window, size_t offset, size_t width) {
    return window.base && offset % width == 0 && offset + width <= window.size;
}

}  // namespace

bool register_windows_open() {
    register_windows_close();
#ifdef HANDCPC_CONSOLE
    register_windows.memory_device = open(register_windows.memory_device_path, O_RDWR | O_SYNC);
    if (register_windows.memory_device < 0) return false;
    bool clock_ok = map_window(register_windows.clock, CLOCK_WINDOW_PHYSICAL, CLOCK_WINDOW_BYTES);
    // Tried even when the clock mapping failed, so one window can be usable although the result is
    // false.
    bool sdram_ok = map_window(register_windows.sdram, SDRAM_WINDOW_PHYSICAL, SDRAM_WINDOW_BYTES);
    return clock_ok && sdram_ok;
#else
    bool clock_ok = map_window(register_windows.clock, 0, CLOCK_WINDOW_BYTES);
    bool sdram_ok = map_window(register_windows.sdram, CLOCK_WINDOW_BYTES, SDRAM_WINDOW_BYTES);
    return clock_ok && sdram_ok;
#endif
}

void register_windows_close() {
    unmap_window(register_windows.clock);
    unmap_window(register_windows.sdram);
#ifdef HANDCPC_CONSOLE
    if (register_windows.memory_device >= 0) close(register_windows.memory_device);
    register_windows.memory_device = -1;
#endif
}

void window_write32(RegisterWindow& window, size_t offset, uint32_t value) {
    if (!in_window(window, offset, 4)) return;
    *reinterpret_cast<volatile uint32_t*>(window.base + offset) = value;
    // Dropped writes return before this and are not counted.
    window.writes++;
}

void window_write16(RegisterWindow& window, size_t offset, uint16_t value) {
    if (!in_window(window, offset, 2)) return;
    *reinterpret_cast<volatile uint16_t*>(window.base + offset) = value;
    window.writes++;
}

uint32_t window_read32(const RegisterWindow& window, size_t offset) {
    if (!in_window(window, offset, 4)) return 0;
    return *reinterpret_cast<volatile const uint32_t*>(window.base + offset);
}

uint16_t window_read16(const RegisterWindow& window, size_t offset) {
    if (!in_window(window, offset, 2)) return 0;
    return *reinterpret_cast<volatile const uint16_t*>(window.base + offset);
}
