#include "media/rom_files.h"

#include <cstdio>
#include <cstring>

#include "base/result_codes.h"
#include "base/safe_file.h"
#include "machine/memory.h"

namespace {

constexpr const char* SYSTEM_ROM_NAMES[3] = {"cpc464.rom", "cpc664.rom", "cpc6128.rom"};
constexpr int MODEL_COUNT = 3;
constexpr uint32_t AMSDOS_HEADER_BYTES = 128;
constexpr int AMSDOS_CHECKSUM_BYTES = 67;  // the header's checksum covers bytes 0..66
constexpr int AMSDOS_CHECKSUM_OFFSET = 67; // little-endian 16-bit sum at 67, 68
constexpr uint8_t ROM_TYPE_HIGHEST = 3;    // 0 foreground, 1 background, 2 extension, 3 (464 BASIC)
constexpr size_t ROM_PATH_MAX = 255;

bool is_amsdos_header(const uint8_t* header) {
    unsigned sum = 0;
    for (int i = 0; i < AMSDOS_CHECKSUM_BYTES; i++)
        sum += header[i];
    unsigned stored = header[AMSDOS_CHECKSUM_OFFSET] + 256u * header[AMSDOS_CHECKSUM_OFFSET + 1];
    return (sum & 0xFFFF) == stored;
}

}  // namespace

std::string rom_file_path(const char* rom_dir, const char* name) {
    // The ROM directory is at most 255 characters and the whole path stays within 256 bytes.
    std::string path(rom_dir, strnlen(rom_dir, ROM_PATH_MAX));
    path += '/';
    path += name;
    if (path.size() > ROM_PATH_MAX) path.resize(ROM_PATH_MAX);
    return path;
}

std::string system_rom_path(const char* rom_dir, int model) {
    if (model < 0 || model >= MODEL_COUNT) model = MODEL_COUNT - 1;
    return rom_file_path(rom_dir, SYSTEM_ROM_NAMES[model]);
}

int read_system_rom_into(const char* rom_dir, int model, uint8_t* block) {
    std::string path = system_rom_path(rom_dir, model);
    // Only a regular file: a FIFO of that name must not hang the start-up or a snapshot load.
    FILE* file = safe_file_open_binary(path.c_str());
    if (!file) return RESULT_ROM_MISSING;
    size_t got = std::fread(block, 1, SYSTEM_ROM_BYTES, file);
    std::fclose(file);
    return got == SYSTEM_ROM_BYTES ? RESULT_OK : RESULT_ROM_MISSING;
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
