#include "machine/memory.h"

#include <cstdlib>
#include <cstring>

#include "machine/machine_config.h"
#include "machine/crtc.h"
#include "machine/fdc.h"
#include "machine/gate_array.h"
#include "machine/z80.h"

MemoryMap memory_map;
uint8_t* ram;
int ram_allocated_kb;
MemoryBlocks memory_blocks;

namespace {
void* zeroed_block(size_t bytes) {
    return std::calloc(1, bytes);
}
} // namespace
BlockAllocator block_allocator = zeroed_block;

namespace {

// The eight page layouts, as offsets from the base bank ("b") or the mapped expansion bank ("x").
struct PageSource {
    bool expansion;
    uint32_t offset;
};
constexpr PageSource b(uint32_t offset) {
    return {false, offset};
}
constexpr PageSource x(uint32_t offset) {
    return {true, offset};
}
// clang-format off
//                                                 page 0       page 1       page 2       page 3
constexpr PageSource RAM_LAYOUTS[RAM_CONFIG_ROWS][PAGE_COUNT] = {
    /* 0: all base         */ {b(0x0000), b(0x4000), b(0x8000), b(0xC000)},
    /* 1: top page banked  */ {b(0x0000), b(0x4000), b(0x8000), x(0xC000)},
    /* 2: all banked       */ {x(0x0000), x(0x4000), x(0x8000), x(0xC000)},
    /* 3: 6128 CP/M layout */ {b(0x0000), b(0xC000), b(0x8000), x(0xC000)},
    /* 4: bank page 0 at 1 */ {b(0x0000), x(0x0000), b(0x8000), b(0xC000)},
    /* 5: bank page 1 at 1 */ {b(0x0000), x(0x4000), b(0x8000), b(0xC000)},
    /* 6: bank page 2 at 1 */ {b(0x0000), x(0x8000), b(0x8000), b(0xC000)},
    /* 7: bank page 3 at 1 */ {b(0x0000), x(0xC000), b(0x8000), b(0xC000)},
};
// clang-format on

void free_expansion_roms() {
    // Only slots 0..15 ever hold a block; the rest of the 256 numbers are always empty.
    for (uint8_t*& block : memory_blocks.expansion_roms) {
        std::free(block);
        block = nullptr;
    }
}

// The RAM block always has room for the base bank, and never more than the eight expansion
// banks the Gate Array can address, whatever the setting says.
int allocated_kb_for(int kilobytes) {
    if (kilobytes < RAM_KB_BASE) return RAM_KB_BASE;
    if (kilobytes > RAM_KB_LARGEST) return RAM_KB_LARGEST;
    return kilobytes;
}
uint32_t ram_block_bytes(int kilobytes) {
    return static_cast<uint32_t>(allocated_kb_for(kilobytes)) * 1024;
}

} // namespace

void memory_close() {
    free_expansion_roms();
    std::free(memory_blocks.general_buffer);
    std::free(ram);
    std::free(memory_blocks.system_rom);
    memory_blocks.general_buffer = nullptr;
    ram = nullptr;
    memory_blocks.system_rom = nullptr;
    memory_blocks.default_upper_rom = nullptr;
    memory_blocks.selected_upper_rom = nullptr;
    ram_allocated_kb = 0;
    std::memset(&memory_map, 0, sizeof memory_map);
    std::memset(memory_blocks.ram_config_table, 0, sizeof memory_blocks.ram_config_table);
}

int memory_open(int kilobytes) {
    memory_close();
    memory_blocks.general_buffer = static_cast<uint8_t*>(std::calloc(1, GENERAL_BUFFER_BYTES));
    ram = static_cast<uint8_t*>(block_allocator(ram_block_bytes(kilobytes)));
    memory_blocks.system_rom = static_cast<uint8_t*>(std::calloc(1, SYSTEM_ROM_BYTES));
    if (!memory_blocks.general_buffer || !ram || !memory_blocks.system_rom) {
        memory_close();
        return RESULT_NO_MEMORY;
    }
    ram_allocated_kb = allocated_kb_for(kilobytes);
    memory_blocks.default_upper_rom = memory_blocks.system_rom + PAGE_BYTES;
    memory_blocks.selected_upper_rom = memory_blocks.default_upper_rom;
    build_ram_config_table();
    return RESULT_OK;
}

void memory_reset() {
    build_ram_config_table();
    std::memset(ram, 0, ram_block_bytes(ram_allocated_kb));
    for (int page = 0; page < PAGE_COUNT; page++)
        memory_map.write_pages[page] = memory_blocks.ram_config_table[0][page];
    memory_map.read_pages[0] = memory_blocks.system_rom;
    memory_map.read_pages[1] = memory_blocks.ram_config_table[0][1];
    memory_map.read_pages[2] = memory_blocks.ram_config_table[0][2];
    memory_map.read_pages[3] = memory_blocks.default_upper_rom;
}

void build_ram_config_table() {
    uint8_t* base = ram;
    uint8_t* ext = ram + (gate_array.ram_bank + 1u) * BANK_BYTES;
    // A bank beyond the block is never mapped (update_memory_map falls back to bank 0); until a
    // bank exists its rows point at the base bank so no pointer leaves the block.
    if ((gate_array.ram_bank + 2u) * BANK_BYTES > ram_block_bytes(ram_allocated_kb)) ext = base;
    for (int row = 0; row < RAM_CONFIG_ROWS; row++) {
        for (int page = 0; page < PAGE_COUNT; page++) {
            const PageSource& source = RAM_LAYOUTS[row][page];
            memory_blocks.ram_config_table[row][page] = (source.expansion ? ext : base) + source.offset;
        }
    }
}

void update_memory_map() {
    int bank = 0;
    // A bank exists when both the setting and the block actually allocated hold it: a settings
    // file may have changed the setting without a new block, and a bank past the block's end
    // must never be mapped.
    int kilobytes = machine_config.ram_size < ram_allocated_kb ? machine_config.ram_size : ram_allocated_kb;
    if (kilobytes <= RAM_KB_BASE) {
        gate_array.ram_config = 0;
    } else {
        bank = (gate_array.ram_config & RAM_CONFIG_BANK_MASK) >> RAM_CONFIG_BANK_SHIFT;
        if (kilobytes < (bank + 2) * RAM_KB_BASE) bank = 0;
    }
    if (bank != gate_array.ram_bank) {
        gate_array.ram_bank = static_cast<uint8_t>(bank);
        build_ram_config_table();
    }
    int row = gate_array.ram_config & RAM_CONFIG_ROW_MASK;
    for (int page = 0; page < PAGE_COUNT; page++) {
        memory_map.write_pages[page] = memory_blocks.ram_config_table[row][page];
        memory_map.read_pages[page] = memory_blocks.ram_config_table[row][page];
    }
    if (!(gate_array.rom_config & GA_LOWER_ROM_OFF)) memory_map.read_pages[0] = memory_blocks.system_rom;
    if (!(gate_array.rom_config & GA_UPPER_ROM_OFF)) memory_map.read_pages[3] = memory_blocks.selected_upper_rom;
}

void select_upper_rom(uint8_t number) {
    gate_array.upper_rom_number = number;
    memory_blocks.selected_upper_rom = memory_blocks.expansion_roms[number] ? memory_blocks.expansion_roms[number] : memory_blocks.default_upper_rom;
    if (!(gate_array.rom_config & GA_UPPER_ROM_OFF)) memory_map.read_pages[3] = memory_blocks.selected_upper_rom;
}

int replace_ram_block(int kilobytes) {
    uint8_t* block = static_cast<uint8_t*>(block_allocator(ram_block_bytes(kilobytes)));
    if (!block) return RESULT_NO_MEMORY;
    std::free(ram);
    ram = block;
    ram_allocated_kb = allocated_kb_for(kilobytes);
    machine_config.ram_size = kilobytes;
    return RESULT_OK;
}

int ensure_ram_size(int kilobytes) {
    if (kilobytes <= ram_allocated_kb) return RESULT_OK;
    // The Gate Array addresses eight expansion banks at most: a larger request cannot be met.
    if (kilobytes > RAM_KB_LARGEST) return RESULT_NO_MEMORY;
    if (replace_ram_block(kilobytes) != RESULT_OK) return RESULT_NO_MEMORY;
    // The map must not point into the block just freed: back to bank 0 until the caller resets.
    gate_array.ram_bank = 0;
    build_ram_config_table();
    update_memory_map();
    return RESULT_OK;
}
