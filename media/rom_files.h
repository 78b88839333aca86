// The CPC's ROM files: the model's 32 KB system ROM ("cpc464.rom", "cpc664.rom", "cpc6128.rom")
// and the 16 KB expansion ROMs, optionally behind a 128-byte AMSDOS header.
#pragma once

#include <cstdint>
#include <string>

// The system ROM file of `model` (0 464, 1 664, 2 6128; any other number the 6128's) in the
// directory `rom_dir`; a path kept within 255 characters.
std::string system_rom_path(const char* rom_dir, int model);
// A file `name` in the ROM directory `rom_dir`, kept within 255 characters.
std::string rom_file_path(const char* rom_dir, const char* name);

// Reads the 32 KB system ROM of `model` from `rom_dir` into the 32 KB `block`: RESULT_OK, or
// RESULT_ROM_MISSING when the file does not open, is no regular file or is shorter than 32 KB
// (then `block` may hold part of it).
int read_system_rom_into(const char* rom_dir, int model, uint8_t* block);
// Reads a 16 KB expansion ROM file (optionally behind a 128-byte AMSDOS header) into `block`:
// RESULT_OK, RESULT_OPEN_FAILED, or RESULT_NOT_A_ROM (type byte above 3).
int read_expansion_rom(const char* path, uint8_t* block);
