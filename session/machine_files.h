// The machine's files as the settings name them: at start-up the memory blocks and the ROM files
// (the model's system ROM and the expansion ROMs of the sixteen slots, from settings.rom_dir); the
// snapshots read against the settings' model and RAM size, which take what a snapshot brings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/snapshot.h"
#include "session/settings.h"

struct MachineFiles {
    std::string failed_rom_path;  // the file the last failing load_roms or read_system_rom could not read
    // The file each expansion ROM slot was last loaded from ("" empty), to see what the settings
    // changed since.
    char loaded_rom_names[EXPANSION_ROM_SLOTS][SETTINGS_PATH_MAX];
};
extern MachineFiles machine_files;

// Start-up: the machine's memory blocks (general buffer, RAM of settings.ram_size KB held to
// 64..576, the system ROM), the model's ROM and the expansion ROMs read, the machine reset.
// RESULT_OK, RESULT_NO_MEMORY or RESULT_ROM_MISSING (missing or short). An expansion ROM that does
// not open or is no ROM loses its slot name; one without memory for its block stays out of the
// machine but keeps its name. May be called again: earlier blocks are freed.
int load_roms();
// Brings the expansion ROM slots in line with the settings' names: every slot whose name changed
// since it was loaded is read again (with load_roms' messages and rules). 1 when a slot changed,
// which the firmware sees only after a machine reset (the caller's), else 0.
int take_expansion_rom_settings();
// The files of the ROM folder an expansion slot may take: the regular files ending in ".rom"
// other than the three system ROMs, sorted by name.
std::vector<std::string> expansion_rom_files();
// The file the last failing load_roms or read_system_rom could not read ("" after success).
const char* rom_error_path();

// Reads the 32 KB system ROM of `model` (0 464, 1 664, 2 6128) from settings.rom_dir into
// system_rom: RESULT_OK, or RESULT_ROM_MISSING when the file does not open or is shorter than
// 32 KB (then the path is kept for rom_error_path and system_rom keeps what it held).
int read_system_rom(int model);

// The model, RAM size and ROM directory of the settings, for the snapshot reader and writer.
SnapshotMachine snapshot_machine();

// Reads a snapshot file into the machine (gzip for ".snz") and takes the model and RAM size it
// brought into the settings. RESULT_OK or the failure; on failure nothing changes.
int load_snapshot(const char* path);
// The same from an uncompressed block in memory.
int load_snapshot_data(const uint8_t* data, size_t length);
// The same from a block that is gzip data when `packed` (the file's content, a ZIP member).
int load_snapshot_bytes(const uint8_t* data, size_t length, bool packed);
