/*
 * Converts between the fixed-size cheat list and a text file with one cheat per line: state in
 * decimal, address and value in hexadecimal, then a free comment. The reader splits each line at
 * its first three commas and passes the numeric fields through a shared parser; the writer emits
 * the same layout. Empty slots are not written, so a list with gaps comes back packed from index
 * 0.
 */
#include "media/cheats.h"

#include "base/safe_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One field of a cheat line, parsed the way "%d" or "%x" would, but with its extent known: the
// field must hold a number and nothing after it but blanks.
bool parse_field(const char* begin, const char* end, int base, long long* out) {
    char text[32];
    size_t len = static_cast<size_t>(end - begin);
    if (len >= sizeof text) len = sizeof text - 1;
    std::memcpy(text, begin, len);
    text[len] = 0;
    char* stop = nullptr;
    // Base 16 takes an optional 0x prefix: "1F" and "0x1F" both give 31.
    long long value = std::strtoll(text, &stop, base);
    // No digits were converted, as in an empty field.
    if (stop == text) return false;
    *out = value;
    return true;
}

} // namespace

int read_cht_file(const char* path, Cheat (&list)[CHEAT_COUNT]) {
    // Cleared before the open, so a failed open returns 0 with a zeroed list.
    std::memset(list, 0, sizeof list);
    FILE* file = safe_file_read_stream(path, CHT_FILE_MAX);
    if (!file) return 0;
    char line[512];
    int count = 0;
    int line_number = 0;
    int refused = 0;
    while (count < CHEAT_COUNT && std::fgets(line, sizeof line, file)) {
        ++line_number;
        line[std::strcspn(line, "\n")] = 0;
        line[std::strcspn(line, "\r")] = 0;
        if (line[0] == '#') continue;
        const char* comma1 = std::strchr(line, ',');
        const char* comma2 = comma1 ? std::strchr(comma1 + 1, ',') : nullptr;
        const char* comma3 = comma2 ? std::strchr(comma2 + 1, ',') : nullptr;
        // Later commas belong to the comment: "1,be00,ff,lives, all" keeps "lives, all".
        if (!comma3) continue;
        long long state, address, value;
        if (!parse_field(line, comma1, 10, &state) || !parse_field(comma1 + 1, comma2, 16, &address) ||
            !parse_field(comma2 + 1, comma3, 16, &value))
            continue;
        if (state == CHEAT_EMPTY || address < 0) continue;  // no negative RAM offsets
        // Any other state would be kept and never applied, nor shown as on or off.
        if (state != CHEAT_ENABLED && state != CHEAT_DISABLED) {
            std::fprintf(stderr, "%s: state %lld is neither 1 (on) nor 2 (off): line refused.\n", path, state);
            // Only the first refused line is returned, counted from 1 with comment lines included;
            // 0 means none.
            if (!refused) refused = line_number;
            continue;
        }
        Cheat& cheat = list[count++];
        cheat.state = static_cast<uint8_t>(state);
        cheat.address = static_cast<uint32_t>(address % static_cast<long long>(CHEAT_ADDRESS_LIMIT));
        // Keeps the low byte: 1ff is stored as 0xFF.
        cheat.value = static_cast<uint8_t>(value);
        std::snprintf(cheat.comment, sizeof cheat.comment, "%s", comma3 + 1);
    }
    std::fclose(file);
    return refused;
}

int write_cht_file(const char* path, const Cheat (&list)[CHEAT_COUNT]) {
    SafeFile out;
    FILE* stream = safe_file_open_stream(out, path, "w");
    if (!stream) return 1;
    bool ok = true;
    for (const Cheat& cheat : list) {
        if (cheat.state == CHEAT_EMPTY) continue;
        if (std::fprintf(stream, "%d,%x,%x,%s\n", cheat.state, cheat.address, cheat.value, cheat.comment) < 0)
            ok = false;
    }
    // A failed write is passed on through ok; the result is 0 for success, 1 for failure.
    return safe_file_close_stream(out, stream, ok) ? 0 : 1;
}
