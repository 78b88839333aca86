// The CPC's ROM files: the model's 32 KB system ROM and the 16 KB expansion ROMs of the sixteen
// slots, read from the ROM directory (settings.rom_dir) into the machine's ROM blocks.
#pragma once

#include <cstdint>

// Start-up: the machine's memory blocks (general buffer, RAM of settings.ram_size KB held to
// 64..576, the system ROM), the model's ROM and the expansion ROMs read, the machine reset.
// RESULT_OK, RESULT_NO_MEMORY or RESULT_ROM_MISSING (missing or short). An expansion ROM that does
// not open or is no ROM loses its slot name; one without memory for its block stays out of the
// machine but keeps its name. May be called again: earlier blocks are freed.
int load_roms();
// The file the last failing load_roms or read_system_rom could not read ("" after success).
const char* rom_error_path();

// Reads the 32 KB system ROM of `model` (0 464, 1 664, 2 6128) from settings.rom_dir into
// system_rom: RESULT_OK, or RESULT_ROM_MISSING when the file does not open or is shorter than
// 32 KB (then the path is kept for rom_error_path and system_rom keeps what it held).
int read_system_rom(int model);
// The same into the 32 KB `block` (system_rom stays as it is): another model's ROM read aside.
int read_system_rom_into(int model, uint8_t* block);
// Reads a 16 KB expansion ROM file (optionally behind a 128-byte AMSDOS header) into `block`:
// RESULT_OK, RESULT_OPEN_FAILED, or RESULT_NOT_A_ROM (type byte above 3).
int read_expansion_rom(const char* path, uint8_t* block);
