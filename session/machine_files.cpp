#include "session/machine_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/result_codes.h"
#include "machine/machine_reset.h"
#include "machine/memory.h"
#include "media/rom_files.h"
#include "session/rewind.h"
#include "session/settings.h"

MachineFiles machine_files;

namespace {

constexpr int EXPANSION_SLOTS = 16;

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
        int result = read_expansion_rom(rom_file_path(settings.rom_dir, name).c_str(), block);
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
    return machine_files.failed_rom_path.c_str();
}

int read_system_rom(int model) {
    // Read aside first: a short file must not leave the running machine with half a firmware.
    std::vector<uint8_t> incoming(SYSTEM_ROM_BYTES);
    int result = read_system_rom_into(settings.rom_dir, model, incoming.data());
    if (result != RESULT_OK) {
        machine_files.failed_rom_path = system_rom_path(settings.rom_dir, model);
        return result;
    }
    machine_files.failed_rom_path.clear();
    std::memcpy(memory_blocks.system_rom, incoming.data(), SYSTEM_ROM_BYTES);
    return RESULT_OK;
}

int load_roms() {
    apply_machine_settings();
    machine_files.failed_rom_path.clear();
    int result = memory_open(settings.ram_size);
    if (result != RESULT_OK) return result;
    result = read_system_rom(settings.model);
    if (result != RESULT_OK) return result;
    load_expansion_roms();
    reset_machine();
    rewind_clear();
    return RESULT_OK;
}

SnapshotMachine snapshot_machine() {
    return {settings.model, settings.ram_size, settings.rom_dir};
}

namespace {

int take_snapshot_read(const SnapshotRead& read) {
    if (read.result != RESULT_OK) return read.result;
    // The history was of another machine's past.
    rewind_clear();
    settings.model = read.model;
    settings.ram_size = read.ram_kb;
    settings.crtc_type = read.crtc_type;
    apply_machine_settings();
    return RESULT_OK;
}

}  // namespace

int load_snapshot(const char* path) {
    return take_snapshot_read(read_snapshot(path, snapshot_machine()));
}

int load_snapshot_data(const uint8_t* data, size_t length) {
    return take_snapshot_read(read_snapshot_data(data, length, snapshot_machine()));
}

int load_snapshot_bytes(const uint8_t* data, size_t length, bool packed) {
    return take_snapshot_read(read_snapshot_bytes(data, length, packed, snapshot_machine()));
}
