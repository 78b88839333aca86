// Arbitrary bytes as a tape file on the card, loaded as the player's choice loads it: as a plain
// ".cdt", ".csw" or ".wav" file, or as the one member of a ZIP archive (stored or deflated). The
// file's path must come to the same verdict as the tape reader on the bytes in memory, and a
// tape that loads lies in the deck within its bounds; the first input byte picks the way.
#include "base/result_codes.h"
#include "fuzz_input.h"
#include "machine/tape.h"
#include "media/tape_image.h"
#include "session/file_loading.h"
#include "session/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static bool prepared = false;
    if (!prepared) {
        fill_builtin_defaults();
        reset_settings();
        std::snprintf(settings.base_dir, sizeof settings.base_dir, "%s", fuzz_folder().c_str());
        prepared = true;
    }
    settings.tape_autostart = 0;
    const uint8_t way = data[0];
    ++data;
    --size;
    static const char* const names[] = {"GAME.CDT", "game.csw", "Game.wav", "game.tzx"};
    const char* name = names[(way >> 2) & 3];
    int result;
    if ((way & 3) == 0) {
        result = load_game_tape(fuzz_file(name, data, size).c_str(), false);
    } else {
        std::vector<uint8_t> archive = fuzz_zip(name, data, size, (way & 3) == 2);
        result = load_game_tape(fuzz_file("GAME.zip", archive.data(), archive.size()).c_str(), true);
    }
    TapePulses expected;
    TapeReadResult read = read_tape_image(data, size, expected);
    bool loads = read.code == RESULT_OK && !expected.codes.empty();
    if (loads != (result == RESULT_OK)) std::abort();
    if (result == RESULT_OK) {
        if (tape_deck.tape.codes.size() != expected.codes.size()) std::abort();
        if (tape_deck.tape.length_ticks != expected.length_ticks ||
            tape_deck.tape.length_ticks > TAPE_TICKS_MAX)
            std::abort();
    }
    tape_eject();
    return 0;
}
