// Arbitrary bytes as the cheat database "cheat.txt", read from a file as the cheat menu reads it:
// at most 8192 lines of at most 511 characters come in, and importing any of them into any entry
// gives a cheat inside the largest RAM with a bounded comment; applying the cheats writes only
// inside the RAM.
#include "fuzz_input.h"
#include "media/cheats.h"
#include "menu/cheat_search.h"
#include "session/cheat_list.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_file("cheat.txt", data, size);
    CheatDatabase database;
    cheat_database_load(database, path.c_str());
    if (database.lines.size() > size_t(CHEAT_DATABASE_LINES)) std::abort();
    clear_cheats();
    int target = 0;
    for (const std::string& line : database.lines) {
        if (line.size() > 511) std::abort();
        import_cheat_line(line, target);
        target = (target + 1) % CHEAT_COUNT;
    }
    for (const Cheat& cheat : cheats) {
        if (cheat.address >= CHEAT_ADDRESS_LIMIT) std::abort();
        if (std::memchr(cheat.comment, 0, sizeof cheat.comment) == nullptr) std::abort();
    }
    static std::vector<uint8_t> ram(64 * 1024);
    apply_cheats(ram.data(), uint32_t(ram.size()));
    return 0;
}
