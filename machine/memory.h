// CPC memory: RAM of 64..576 KB in 64 KB banks, the model's 32 KB system ROM, up to sixteen 16 KB
// expansion ROMs, the Gate Array's eight RAM configurations, and the four-page memory map the
// processor reads and writes through. The ROM files are read into the blocks by media/rom_files.h.
//
// The Z80 sees 64 KB as four 16 KB pages (address bits 15-14 = page, bits 13-0 = offset). Writes
// always reach RAM; reads see the lower ROM in page 0 and the selected upper ROM in page 3 while
// the Gate Array has them enabled, so a write "under" a ROM changes the RAM below it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result_codes.h"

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

// The blocks the machine's memory is made of, besides `ram`, and the page layouts built on them.
struct MemoryBlocks {
    uint8_t* system_rom;          // 32 KB: lower ROM at 0, built-in upper ROM (BASIC) at 16384
    uint8_t* default_upper_rom;   // system_rom + 16384
    uint8_t* selected_upper_rom;  // the upper ROM the ROM select port chose
    uint8_t* expansion_roms[UPPER_ROM_NUMBERS]; // 16 KB blocks of slots 0..15; all others empty
    uint8_t* general_buffer;      // 128 KB work buffer of the disk image reader and the format command
    // The eight page layouts of the Gate Array for the expansion bank in gate_array.ram_bank.
    uint8_t* ram_config_table[RAM_CONFIG_ROWS][PAGE_COUNT];
};
extern MemoryBlocks memory_blocks;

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

// Allocates the general buffer, a zeroed RAM block of `kilobytes` (held to 64..576) and a zeroed
// system ROM block, after freeing earlier blocks; the map's table for bank 0. RESULT_OK, or
// RESULT_NO_MEMORY with nothing allocated.
int memory_open(int kilobytes);
// Frees every block memory_open and the ROM loader allocated; the map then points at nothing valid.
void memory_close();
// The memory part of the machine reset: RAM cleared, the base bank mapped, both ROMs enabled with
// BASIC as upper ROM.
void memory_reset();

// Rebuilds ram_config_table for gate_array.ram_bank.
void build_ram_config_table();
// After every write of rom_config or ram_config: bank and row from ram_config, the ROM enables.
void update_memory_map();
// The ROM select port: the expansion ROM of that number, or BASIC when the slot is empty.
void select_upper_rom(uint8_t number);

// A new zeroed RAM block of `kilobytes` in place of the old one (machine_config.ram_size follows),
// allocated before the old one is freed: RESULT_NO_MEMORY leaves the machine on its old block and
// size. The caller rebuilds the map or resets.
int replace_ram_block(int kilobytes);
// Replaces the RAM block when `kilobytes` is more than is allocated (snapshot loading), without a
// reset: the caller fills RAM and the map. 0, or 9 with the old block kept.
int ensure_ram_size(int kilobytes);
