#include "support/test_data.h"

#include <cstdlib>
#include <sys/stat.h>

// Every test runs SDL headless unless the caller chose drivers: the dummy video driver, and the
// dummy audio driver that accepts the device without a sound card.
static const bool sdl_drivers_chosen = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();

std::string test_rom_dir() {
    const char* dir = std::getenv("CPC_TEST_ROMS");
    if (dir && *dir) return dir;
    return std::string(HANDCPC_DEFAULT_SHARED_DIR) + "/roms";
}

std::string test_z80_dir() {
    const char* dir = std::getenv("CPC_TEST_Z80");
    if (dir && *dir) return dir;
    const char* roms = std::getenv("CPC_TEST_ROMS");
    if (roms && *roms) return std::string(roms) + "/../z80";
    return std::string(HANDCPC_DEFAULT_SHARED_DIR) + "/z80";
}

std::string missing_test_files(const std::string& dir, std::initializer_list<const char*> names) {
    std::string missing;
    for (const char* name : names) {
        struct stat st;
        std::string path = dir + "/" + name;
        if (stat(path.c_str(), &st) != 0) missing += (missing.empty() ? "" : ", ") + path;
    }
    if (missing.empty()) return missing;
    return "test data missing: " + missing +
           " (set CPC_TEST_ROMS to the folder with the CPC ROMs, CPC_TEST_Z80 for the exercisers)";
}

bool test_data_required() {
    const char* dir = std::getenv("CPC_TEST_ROMS");
    return dir && *dir;
}
