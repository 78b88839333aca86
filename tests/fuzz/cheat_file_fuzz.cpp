// Arbitrary bytes as a game's cheat file, read from a file through the reader the card's files go
// through: every entry read has a known state, an address below the largest RAM and a comment
// within its length; what is read, written back and read again is the same list.
#include "fuzz_input.h"
#include "media/cheats.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzz_file("GAME.cht", data, size);
    Cheat list[CHEAT_COUNT];
    if (read_cht_file(path.c_str(), list) != 0) std::abort();
    for (const Cheat& cheat : list) {
        if (cheat.state != CHEAT_EMPTY && cheat.state != CHEAT_ENABLED && cheat.state != CHEAT_DISABLED)
            std::abort();
        if (cheat.address >= CHEAT_ADDRESS_LIMIT) std::abort();
        if (std::memchr(cheat.comment, 0, sizeof cheat.comment) == nullptr) std::abort();
    }
    std::string copy = fuzz_folder() + "/copy.cht";
    if (write_cht_file(copy.c_str(), list) != 0) std::abort();
    Cheat again[CHEAT_COUNT];
    read_cht_file(copy.c_str(), again);
    // The written file holds the entries in use, in order: the same entries come back.
    int k = 0;
    for (const Cheat& cheat : list) {
        if (cheat.state == CHEAT_EMPTY) continue;
        const Cheat& back = again[k++];
        if (back.state != cheat.state || back.address != cheat.address || back.value != cheat.value)
            std::abort();
    }
    return 0;
}
