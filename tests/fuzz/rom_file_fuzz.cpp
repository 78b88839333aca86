// Arbitrary bytes as a system ROM file and as an expansion ROM file, read from a file as the
// start-up and the ROM slots read them: a system ROM is taken only whole, an expansion ROM (with
// or without an AMSDOS header) only when its type byte is a ROM type, never past its 16 KB.
#include "base/result_codes.h"
#include "fuzz_input.h"
#include "machine/memory.h"
#include "media/rom_files.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = fuzz_folder();
    std::string path = system_rom_path(folder.c_str(), 2);
    fuzz_file(path.substr(folder.size() + 1).c_str(), data, size);
    std::vector<uint8_t> system(SYSTEM_ROM_BYTES);
    int code = read_system_rom_into(folder.c_str(), 2, system.data());
    if ((code == RESULT_OK) != (size >= SYSTEM_ROM_BYTES)) std::abort();
    std::string expansion = fuzz_file("expansion.rom", data, size);
    std::vector<uint8_t> block(EXPANSION_ROM_BYTES);
    code = read_expansion_rom(expansion.c_str(), block.data());
    if (code != RESULT_OK && code != RESULT_NOT_A_ROM) std::abort();
    return 0;
}
