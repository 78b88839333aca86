#include "session/machine_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "base/result_codes.h"
#include "machine/gate_array.h"
#include "machine/machine_reset.h"
#include "machine/memory.h"
#include "media/file_names.h"
#include "media/rom_files.h"
#include "session/rewind.h"
#include "session/settings.h"
#include "session/tape_write_back.h"

MachineFiles machine_files;

namespace {

constexpr int EXPANSION_SLOTS = 16;
constexpr int MODEL_COUNT = 3;  // 464, 664, 6128: their system ROMs are no expansion ROMs

// A slot's file into its block, the old block freed first. A file that does not open or is not
// a ROM is dropped with a message, and its name cleared so that a later settings save no longer
// names it. The name the slot was loaded from is kept for take_expansion_rom_settings.
void load_expansion_rom(int slot) {
    uint8_t*& loaded = memory_blocks.expansion_roms[slot];
    std::free(loaded);
    loaded = nullptr;
    char* name = settings.expansion_rom_names[slot];
    std::snprintf(machine_files.loaded_rom_names[slot], SETTINGS_PATH_MAX, "%s", name);
    if (name[0] == '\0') return;
    uint8_t* block = static_cast<uint8_t*>(block_allocator(EXPANSION_ROM_BYTES));
    if (!block) {
        // The machine runs without this ROM; the file itself is fine, so its name stays.
        std::fprintf(stderr, "ERROR: Not enough memory for %s - ROM slot %d left empty.\n", name, slot);
        return;
    }
    int result = read_expansion_rom(rom_file_path(settings.rom_dir, name).c_str(), block);
    if (result == RESULT_OK) {
        loaded = block;
        return;
    }
    if (result == RESULT_OPEN_FAILED)
        std::fprintf(stderr, "ERROR: The %s file is missing - clearing ROM slot %d.\n", name, slot);
    else
        std::fprintf(stderr, "ERROR: %s is not a CPC ROM file - clearing ROM slot %d.\n", name, slot);
    std::free(block);
    name[0] = '\0';
    machine_files.loaded_rom_names[slot][0] = '\0';
}

void load_expansion_roms() {
    for (int slot = 0; slot < EXPANSION_SLOTS; slot++) load_expansion_rom(slot);
}

}  // namespace

int take_expansion_rom_settings() {
    if (!ram) return 0;  // before start-up: load_roms reads them
    int changed = 0;
    for (int slot = 0; slot < EXPANSION_SLOTS; slot++) {
        if (std::strcmp(settings.expansion_rom_names[slot], machine_files.loaded_rom_names[slot]) == 0) continue;
        load_expansion_rom(slot);
        changed = 1;
    }
    // The ROM select port's choice points into the blocks: it is chosen afresh.
    if (changed) select_upper_rom(gate_array.upper_rom_number);
    return changed;
}

std::vector<std::string> expansion_rom_files() {
    std::vector<std::string> names;
    DIR* folder = opendir(settings.rom_dir);
    if (!folder) return names;
    while (const dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        size_t length = std::strlen(name);
        if (name[0] == '.' || length < 5 || length >= SETTINGS_PATH_MAX || strcasecmp(name + length - 4, ".rom") != 0)
            continue;
        bool system = false;
        for (int model = 0; model < MODEL_COUNT; ++model)
            system = system || strcasecmp(base_name(system_rom_path(settings.rom_dir, model).c_str()), name) == 0;
        if (system) continue;
        struct stat st;
        if (stat(rom_file_path(settings.rom_dir, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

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

// A snapshot may hold a tape of its own, which takes the deck's place: what the CPC recorded on
// the tape in the deck is kept first, as the write-back setting says.
void keep_the_deck_recording() { keep_tape_changes(DiskMoment::REPLACED); }

}  // namespace

int load_snapshot(const char* path) {
    keep_the_deck_recording();
    return take_snapshot_read(read_snapshot(path, snapshot_machine()));
}

int load_snapshot_data(const uint8_t* data, size_t length) {
    keep_the_deck_recording();
    return take_snapshot_read(read_snapshot_data(data, length, snapshot_machine()));
}

int load_snapshot_bytes(const uint8_t* data, size_t length, bool packed) {
    keep_the_deck_recording();
    return take_snapshot_read(read_snapshot_bytes(data, length, packed, snapshot_machine()));
}
