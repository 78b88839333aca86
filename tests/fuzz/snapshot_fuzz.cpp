// Arbitrary bytes as a snapshot: as the content of a ".sna" file, of a ".snz" file, and
// gzip-packed whole or cut short (the first input byte picks the way), through the reader files
// and archive members go through. Every input must end in a result code, never a crash, a hang or
// an access outside the RAM block; a failed load must leave the machine exactly as it was; a cut
// gzip stream must fail.
#include "fuzz_input.h"
#include "session/settings.h"
#include "machine/crtc.h"
#include "machine/gate_array.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "media/rom_files.h"
#include "session/machine_files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string rom_dir;

// Removes the stand-in ROMs when the fuzzer ends.
void remove_roms() {
    for (const char* rom : {"cpc464.rom", "cpc664.rom", "cpc6128.rom"})
        std::remove((rom_dir + "/" + rom).c_str());
    rmdir(rom_dir.c_str());
}

// The machine once, with stand-in system ROMs of all three models (so model changes are reached).
bool start_machine() {
    char dir[] = "/tmp/handcpc-fuzz-XXXXXX";
    if (!mkdtemp(dir)) return false;
    rom_dir = dir;
    std::atexit(remove_roms);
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

bool result_known(int result) {
    switch (result) {
    case RESULT_OK:
    case RESULT_NO_MEMORY:
    case RESULT_ROM_MISSING:
    case RESULT_SNAPSHOT_INVALID:
    case RESULT_SNAPSHOT_RAM_SIZE_ZERO:
    case RESULT_SNAPSHOT_BAD_MODEL:
    case RESULT_SNAPSHOT_CHUNK_INVALID:
    case RESULT_TRUNCATED:
    case RESULT_BAD_COMPRESSION:
    case RESULT_TOO_LARGE: return true;
    default: return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = start_machine();
    if (!ready) std::abort();
    if (size < 1) return 0;
    uint8_t way = data[0];
    const uint8_t* snapshot = data + 1;
    size_t length = size - 1;

    // Marks in the machine that any change would disturb.
    z80.PC.d = 0x1234;
    ram[0x100] = 0xA5;
    gate_array.inks[0] = 0x14;
    int ram_kb = settings.ram_size;
    int model = settings.model;

    int result;
    bool cut = false;
    switch (way & 3) {
    case 0: result = load_snapshot_bytes(snapshot, length, false); break;
    case 1: result = load_snapshot_bytes(snapshot, length, true); break;
    case 2: {
        std::vector<uint8_t> packed = fuzz_gzip(snapshot, length);
        result = load_snapshot_bytes(packed.data(), packed.size(), true);
        break;
    }
    default: {
        std::vector<uint8_t> packed = fuzz_gzip(snapshot, length);
        size_t end = (static_cast<size_t>(way >> 2) * packed.size()) / 64;
        cut = end >= 2;
        result = load_snapshot_bytes(packed.data(), end, true);
        break;
    }
    }
    if (!result_known(result)) std::abort();
    if (cut && result == RESULT_OK) std::abort();
    if (result != RESULT_OK &&
        (z80.PC.d != 0x1234 || ram[0x100] != 0xA5 || gate_array.inks[0] != 0x14 || settings.ram_size != ram_kb ||
         settings.model != model))
        std::abort();
    if (ram_allocated_kb < settings.ram_size) std::abort();
    return 0;
}
