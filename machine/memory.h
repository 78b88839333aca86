// CPC memory: RAM of 64..576 KB in 64 KB banks, the model's 32 KB system ROM, up to sixteen 16 KB
// expansion ROMs, the Gate Array's eight RAM configurations, and the four-page memory map the
// processor reads and writes through. Also the machine reset, which puts every chip in its
// power-on state.
//
// The Z80 sees 64 KB as four 16 KB pages (address bits 15-14 = page, bits 13-0 = offset). Writes
// always reach RAM; reads see the lower ROM in page 0 and the selected upper ROM in page 3 while
// the Gate Array has them enabled, so a write "under" a ROM changes the RAM below it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/result_codes.h"

constexpr int PAGE_COUNT = 4;
constexpr int PAGE_SHIFT = 14;
constexpr uint16_t PAGE_OFFSET_MASK = 0x3FFF;
constexpr uint32_t PAGE_BYTES = 16384;
constexpr uint32_t BANK_BYTES = 65536;       // one 64 KB RAM bank: the base one or an expansion bank
constexpr uint32_t SYSTEM_ROM_BYTES = 32768; // lower ROM (firmware) + built-in upper ROM (BASIC)
constexpr uint32_t EXPANSION_ROM_BYTES = 16384;
constexpr uint32_t GENERAL_BUFFER_BYTES = 131072;
constexpr int UPPER_ROM_NUMBERS = 256; // the ROM select port takes any byte
constexpr int RAM_CONFIG_ROWS = 8;
constexpr int RAM_KB_BASE = 64;     // the base bank the memory map always uses
constexpr int RAM_KB_LARGEST = 576; // base + eight 64 KB expansion banks

// Gate Array RAM configuration byte (written with data bits 7-6 = 11).
constexpr uint8_t RAM_CONFIG_ROW_MASK = 0x07;  // bits 2-0: which of the eight page layouts
constexpr uint8_t RAM_CONFIG_BANK_MASK = 0x38; // bits 5-3: expansion bank 0..7
constexpr int RAM_CONFIG_BANK_SHIFT = 3;


// The processor's view of the address space: one pointer per 16 KB page, each to the first byte
// of a 16 KB block.
struct MemoryMap {
    uint8_t* read_pages[PAGE_COUNT];  // RAM, or the lower / upper ROM while enabled
    uint8_t* write_pages[PAGE_COUNT]; // always RAM: the selected row of ram_config_table
};

extern MemoryMap memory_map;

extern uint8_t* ram; // ram_allocated_kb x 1024 bytes: bank 0 at 0, expansion bank n at (n + 1) x 64 KB
extern int ram_allocated_kb;        // size of the live `ram` block in KB (0 before load_roms)
extern uint8_t* system_rom;         // 32 KB: lower ROM at 0, built-in upper ROM (BASIC) at 16384
extern uint8_t* default_upper_rom;  // system_rom + 16384
extern uint8_t* selected_upper_rom; // the upper ROM the ROM select port chose
extern uint8_t* expansion_roms[UPPER_ROM_NUMBERS]; // 16 KB blocks of slots 0..15; all others empty
extern uint8_t* general_buffer; // 128 KB work buffer of the disk image reader and the format command
// The eight page layouts of the Gate Array for the expansion bank in gate_array.ram_bank.
extern uint8_t* ram_config_table[RAM_CONFIG_ROWS][PAGE_COUNT];

// Allocates a zero-filled RAM or expansion ROM block (calloc); tests put a failing one here to
// check that a machine without memory for a block keeps running on what it has.
using BlockAllocator = void* (*)(size_t bytes);
extern BlockAllocator block_allocator;

inline uint8_t read_byte(uint16_t address) {
    return memory_map.read_pages[address >> PAGE_SHIFT][address & PAGE_OFFSET_MASK];
}
inline void write_byte(uint16_t address, uint8_t value) {
    memory_map.write_pages[address >> PAGE_SHIFT][address & PAGE_OFFSET_MASK] = value;
}

// Start-up: allocates the general buffer, RAM (settings.ram_size KB, held to 64..576) and the
// system ROM, reads the model's ROM and the expansion ROMs from settings.rom_dir, resets the
// machine. 0, 9 (no memory) or 10 (system ROM missing or short). An expansion ROM that does not
// open or is no ROM loses its slot name; one without memory for its block stays out of the
// machine but keeps its name. May be called again: earlier blocks are freed.
int load_roms();
// The file the last failing load_roms could not read ("" after success).
const char* rom_error_path();
// Frees every block load_roms allocated; the map then points at nothing valid.
void memory_close();

// Reads the 32 KB system ROM of `model` (0 464, 1 664, 2 6128) from settings.rom_dir into
// system_rom: 0, or 10 when the file does not open or is shorter than 32 KB (then the path is
// kept for rom_error_path and system_rom keeps what it held).
int read_system_rom(int model);
// The same into the 32 KB `block` (system_rom stays as it is).
int read_system_rom_into(int model, uint8_t* block);
// Reads a 16 KB expansion ROM file (optionally behind a 128-byte AMSDOS header) into `block`.
// 0 loaded, 13 file does not open, 11 not a CPC ROM (type byte above 3).
int read_expansion_rom(const char* path, uint8_t* block);

// Rebuilds ram_config_table for gate_array.ram_bank.
void build_ram_config_table();
// After every write of rom_config or ram_config: bank and row from ram_config, the ROM enables.
void update_memory_map();
// The ROM select port: the expansion ROM of that number, or BASIC when the slot is empty.
void select_upper_rom(uint8_t number);

// The machine reset: processor, CRTC, keyboard, video timing, Gate Array, PPI and PSG latch, disk
// controller, RAM cleared, both ROMs enabled with BASIC as upper ROM.
void reset_machine();
// A new RAM size in KB, held to 64..576: 0 (the same size does nothing; otherwise the new block,
// the setting and a reset), or 9 when the new block cannot be allocated: the old block, the size
// and the whole machine state stay as they were.
int set_ram_size(int kilobytes);
// Replaces the RAM block when `kilobytes` is more than is allocated (snapshot loading), without a
// reset: the caller fills RAM and the map. 0, or 9 with the old block kept.
int ensure_ram_size(int kilobytes);
