#include "machine/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/settings.h"
#include "machine/crtc.h"
#include "machine/fdc.h"
#include "machine/gate_array.h"
#include "machine/z80.h"

MemoryMap memory_map;
uint8_t* ram;
int ram_allocated_kb;
uint8_t* system_rom;
uint8_t* default_upper_rom;
uint8_t* selected_upper_rom;
uint8_t* expansion_roms[UPPER_ROM_NUMBERS];
uint8_t* general_buffer;
uint8_t* ram_config_table[RAM_CONFIG_ROWS][PAGE_COUNT];

namespace {
void* zeroed_block(size_t bytes) {
    return std::calloc(1, bytes);
}
} // namespace
BlockAllocator block_allocator = zeroed_block;

namespace {

constexpr const char* SYSTEM_ROM_NAMES[3] = {"cpc464.rom", "cpc664.rom", "cpc6128.rom"};
constexpr int MODEL_COUNT = 3;
constexpr uint32_t AMSDOS_HEADER_BYTES = 128;
constexpr int AMSDOS_CHECKSUM_BYTES = 67;  // the header's checksum covers bytes 0..66
constexpr int AMSDOS_CHECKSUM_OFFSET = 67; // little-endian 16-bit sum at 67, 68
constexpr uint8_t ROM_TYPE_HIGHEST = 3;    // 0 foreground, 1 background, 2 extension, 3 (464 BASIC)
constexpr int EXPANSION_SLOTS = 16;


std::string failed_path;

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

std::string rom_path(const char* name) {
    // The ROM directory is at most 255 characters and the whole path stays within 256 bytes.
    std::string path(settings.rom_dir, strnlen(settings.rom_dir, 255));
    path += '/';
    path += name;
    if (path.size() > 255) path.resize(255);
    return path;
}

void free_expansion_roms() {
    // Only slots 0..15 ever hold a block; the rest of the 256 numbers are always empty.
    for (uint8_t*& block : expansion_roms) {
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

bool is_amsdos_header(const uint8_t* header) {
    unsigned sum = 0;
    for (int i = 0; i < AMSDOS_CHECKSUM_BYTES; i++)
        sum += header[i];
    unsigned stored = header[AMSDOS_CHECKSUM_OFFSET] + 256u * header[AMSDOS_CHECKSUM_OFFSET + 1];
    return (sum & 0xFFFF) == stored;
}

// Slot files that do not open or are not ROMs are dropped with a message, and their names
// cleared so that a later settings save no longer names them.
void load_expansion_roms() {
    for (int slot = 0; slot < EXPANSION_SLOTS; slot++) {
        char* name = settings.expansion_rom_names[slot];
        if (name[0] == '\0') continue;
        uint8_t* block = static_cast<uint8_t*>(block_allocator(EXPANSION_ROM_BYTES));
        if (!block) {
            // The machine runs without this ROM; the file itself is fine, so its name stays.
            std::fprintf(stderr, "ERROR: Not enough memory for %s - ROM slot %d left empty.\n", name, slot);
            continue;
        }
        int result = read_expansion_rom(rom_path(name).c_str(), block);
        if (result == RESULT_OK) {
            expansion_roms[slot] = block;
            continue;
        }
        if (result == RESULT_OPEN_FAILED)
            std::fprintf(stderr, "ERROR: The %s file is missing - clearing ROM slot %d.\n", name, slot);
        else
            std::fprintf(stderr, "ERROR: %s is not a CPC ROM file - clearing ROM slot %d.\n", name, slot);
        std::free(block);
        name[0] = '\0';
    }
}

} // namespace

const char* rom_error_path() {
    return failed_path.c_str();
}

int read_system_rom_into(int model, uint8_t* block) {
    if (model < 0 || model >= MODEL_COUNT) model = MODEL_COUNT - 1;
    std::string path = rom_path(SYSTEM_ROM_NAMES[model]);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        failed_path = path;
        return RESULT_ROM_MISSING;
    }
    size_t got = std::fread(block, 1, SYSTEM_ROM_BYTES, file);
    std::fclose(file);
    if (got != SYSTEM_ROM_BYTES) {
        failed_path = path;
        return RESULT_ROM_MISSING;
    }
    failed_path.clear();
    return RESULT_OK;
}

int read_system_rom(int model) {
    // Read aside first: a short file must not leave the running machine with half a firmware.
    static uint8_t incoming[SYSTEM_ROM_BYTES];
    int result = read_system_rom_into(model, incoming);
    if (result == RESULT_OK) std::memcpy(system_rom, incoming, SYSTEM_ROM_BYTES);
    return result;
}

int read_expansion_rom(const char* path, uint8_t* block) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return RESULT_OPEN_FAILED;
    size_t got = std::fread(block, 1, AMSDOS_HEADER_BYTES, file);
    if (got == AMSDOS_HEADER_BYTES && is_amsdos_header(block)) {
        std::memset(block, 0, AMSDOS_HEADER_BYTES);
        got = std::fread(block, 1, AMSDOS_HEADER_BYTES, file);
    }
    // A short file leaves zeros behind what it holds; its type byte is still checked.
    if (got < AMSDOS_HEADER_BYTES) std::memset(block + got, 0, AMSDOS_HEADER_BYTES - got);
    if (block[0] > ROM_TYPE_HIGHEST) {
        std::fclose(file);
        return RESULT_NOT_A_ROM;
    }
    size_t rest = std::fread(block + AMSDOS_HEADER_BYTES, 1, EXPANSION_ROM_BYTES - AMSDOS_HEADER_BYTES, file);
    (void)rest;
    std::fclose(file);
    return RESULT_OK;
}

void memory_close() {
    free_expansion_roms();
    std::free(general_buffer);
    std::free(ram);
    std::free(system_rom);
    general_buffer = nullptr;
    ram = nullptr;
    system_rom = nullptr;
    default_upper_rom = nullptr;
    selected_upper_rom = nullptr;
    ram_allocated_kb = 0;
    std::memset(&memory_map, 0, sizeof memory_map);
    std::memset(ram_config_table, 0, sizeof ram_config_table);
}

int load_roms() {
    memory_close();
    failed_path.clear();
    general_buffer = static_cast<uint8_t*>(std::calloc(1, GENERAL_BUFFER_BYTES));
    ram = static_cast<uint8_t*>(block_allocator(ram_block_bytes(settings.ram_size)));
    system_rom = static_cast<uint8_t*>(std::calloc(1, SYSTEM_ROM_BYTES));
    if (!general_buffer || !ram || !system_rom) {
        memory_close();
        return RESULT_NO_MEMORY;
    }
    ram_allocated_kb = allocated_kb_for(settings.ram_size);
    default_upper_rom = system_rom + PAGE_BYTES;
    selected_upper_rom = default_upper_rom;
    build_ram_config_table();

    int result = read_system_rom(settings.model);
    if (result != RESULT_OK) return result;
    load_expansion_roms();
    reset_machine();
    return RESULT_OK;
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
            ram_config_table[row][page] = (source.expansion ? ext : base) + source.offset;
        }
    }
}

void update_memory_map() {
    int bank = 0;
    // A bank exists when both the setting and the block actually allocated hold it: a settings
    // file may have changed the setting without a new block, and a bank past the block's end
    // must never be mapped.
    int kilobytes = settings.ram_size < ram_allocated_kb ? settings.ram_size : ram_allocated_kb;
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
        memory_map.write_pages[page] = ram_config_table[row][page];
        memory_map.read_pages[page] = ram_config_table[row][page];
    }
    if (!(gate_array.rom_config & GA_LOWER_ROM_OFF)) memory_map.read_pages[0] = system_rom;
    if (!(gate_array.rom_config & GA_UPPER_ROM_OFF)) memory_map.read_pages[3] = selected_upper_rom;
}

void select_upper_rom(uint8_t number) {
    gate_array.upper_rom_number = number;
    selected_upper_rom = expansion_roms[number] ? expansion_roms[number] : default_upper_rom;
    if (!(gate_array.rom_config & GA_UPPER_ROM_OFF)) memory_map.read_pages[3] = selected_upper_rom;
}

void reset_machine() {
    z80_reset();
    crtc_reset();
    std::memset(keyboard_matrix, 0xFF, sizeof keyboard_matrix);
    video_timing_reset();
    gate_array_reset();
    build_ram_config_table();
    ppi_reset();
    fdc_reset();
    std::memset(ram, 0, ram_block_bytes(ram_allocated_kb));
    for (int page = 0; page < PAGE_COUNT; page++)
        memory_map.write_pages[page] = ram_config_table[0][page];
    memory_map.read_pages[0] = system_rom;
    memory_map.read_pages[1] = ram_config_table[0][1];
    memory_map.read_pages[2] = ram_config_table[0][2];
    memory_map.read_pages[3] = default_upper_rom;
}

namespace {

// A new zeroed RAM block of `kilobytes` in place of the old one, allocated before the old one is
// freed: when there is no room the machine keeps running on its old block and size.
int replace_ram_block(int kilobytes) {
    uint8_t* block = static_cast<uint8_t*>(block_allocator(ram_block_bytes(kilobytes)));
    if (!block) return RESULT_NO_MEMORY;
    std::free(ram);
    ram = block;
    ram_allocated_kb = allocated_kb_for(kilobytes);
    settings.ram_size = kilobytes;
    return RESULT_OK;
}

} // namespace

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

int set_ram_size(int kilobytes) {
    if (kilobytes < RAM_KB_BASE) kilobytes = RAM_KB_BASE;
    if (kilobytes > RAM_KB_LARGEST) kilobytes = RAM_KB_LARGEST;
    if (kilobytes == settings.ram_size && kilobytes == ram_allocated_kb) return RESULT_OK;
    if (replace_ram_block(kilobytes) != RESULT_OK) return RESULT_NO_MEMORY;
    reset_machine();
    return RESULT_OK;
}
