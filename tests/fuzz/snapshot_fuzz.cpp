// Arbitrary bytes as a snapshot taken from memory (the path of ZIP members): every input must end
// in a result code, never a crash, a hang or an access outside the RAM block.
#include "host/settings.h"
#include "machine/memory.h"
#include "media/rom_files.h"
#include "media/snapshot.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The machine once, with stand-in system ROMs of all three models (so model changes are reached).
bool start_machine() {
    char dir[] = "/tmp/handcpc-fuzz-XXXXXX";
    if (!mkdtemp(dir)) return false;
    fill_builtin_defaults();
    for (auto& name : settings.expansion_rom_names)
        name[0] = 0;
    std::snprintf(settings.rom_dir, sizeof settings.rom_dir, "%s", dir);
    for (const char* rom : {"cpc464.rom", "cpc664.rom", "cpc6128.rom"}) {
        std::string path = std::string(dir) + "/" + rom;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        for (int i = 0; i < 32768; ++i)
            std::fputc(0xC9, f);
        std::fclose(f);
    }
    return load_roms() == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = start_machine();
    if (!ready) std::abort();
    int result = load_snapshot_data(data, size);
    switch (result) {
    case RESULT_OK:
    case RESULT_NO_MEMORY:
    case RESULT_ROM_MISSING:
    case RESULT_SNAPSHOT_INVALID:
    case RESULT_SNAPSHOT_RAM_SIZE_ZERO:
    case RESULT_SNAPSHOT_BAD_MODEL: break;
    default: std::abort(); // a code the loader must never give
    }
    if (ram_allocated_kb < settings.ram_size) std::abort();
    return 0;
}
