#include "media/rom_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/safe_file.h"
#include "host/settings.h"
#include "host/startup.h"
#include "machine/memory.h"
#include "machine/result_codes.h"

namespace {

constexpr const char* SYSTEM_ROM_NAMES[3] = {"cpc464.rom", "cpc664.rom", "cpc6128.rom"};
constexpr int MODEL_COUNT = 3;
constexpr uint32_t AMSDOS_HEADER_BYTES = 128;
constexpr int AMSDOS_CHECKSUM_BYTES = 67;  // the header's checksum covers bytes 0..66
constexpr int AMSDOS_CHECKSUM_OFFSET = 67; // little-endian 16-bit sum at 67, 68
constexpr uint8_t ROM_TYPE_HIGHEST = 3;    // 0 foreground, 1 background, 2 extension, 3 (464 BASIC)
constexpr int EXPANSION_SLOTS = 16;

std::string failed_path;

std::string rom_path(const char* name) {
    // The ROM directory is at most 255 characters and the whole path stays within 256 bytes.
    std::string path(settings.rom_dir, strnlen(settings.rom_dir, 255));
    path += '/';
    path += name;
    if (path.size() > 255) path.resize(255);
    return path;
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
            memory_blocks.expansion_roms[slot] = block;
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

}  // namespace

const char* rom_error_path() {
    return failed_path.c_str();
}

int read_system_rom_into(int model, uint8_t* block) {
    if (model < 0 || model >= MODEL_COUNT) model = MODEL_COUNT - 1;
    std::string path = rom_path(SYSTEM_ROM_NAMES[model]);
    // Only a regular file: a FIFO of that name must not hang the start-up or a snapshot load.
    FILE* file = safe_file_open_binary(path.c_str());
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
    if (result == RESULT_OK) std::memcpy(memory_blocks.system_rom, incoming, SYSTEM_ROM_BYTES);
    return result;
}

int read_expansion_rom(const char* path, uint8_t* block) {
    FILE* file = safe_file_open_binary(path);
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

int load_roms() {
    apply_machine_settings();
    failed_path.clear();
    int result = memory_open(settings.ram_size);
    if (result != RESULT_OK) return result;
    result = read_system_rom(settings.model);
    if (result != RESULT_OK) return result;
    load_expansion_roms();
    reset_machine();
    return RESULT_OK;
}
