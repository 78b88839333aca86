#include "media/cheats.h"

#include "base/safe_file.h"
#include "session/settings.h"
#include "machine/memory.h"
#include "session/save_slots.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

Cheat cheats[CHEAT_COUNT];

void clear_cheats() {
    std::memset(cheats, 0, sizeof cheats);
}

namespace {

// Offsets in the largest RAM, 576 KB.
constexpr long long CHEAT_ADDRESS_LIMIT = 576ll * 1024ll;

// One field of a cheat line, parsed the way "%d" or "%x" would, but with its extent known: the
// field must hold a number and nothing after it but blanks.
bool parse_field(const char* begin, const char* end, int base, long long* out) {
    char text[32];
    size_t len = static_cast<size_t>(end - begin);
    if (len >= sizeof text) len = sizeof text - 1;
    std::memcpy(text, begin, len);
    text[len] = 0;
    char* stop = nullptr;
    long long value = std::strtoll(text, &stop, base);
    if (stop == text) return false;
    *out = value;
    return true;
}

} // namespace

int load_cht_file(const char* path) {
    clear_cheats();
    FILE* file = safe_file_open_text(path);
    if (!file) return 0;
    char line[512];
    int count = 0;
    while (count < CHEAT_COUNT && std::fgets(line, sizeof line, file)) {
        line[std::strcspn(line, "\n")] = 0;
        line[std::strcspn(line, "\r")] = 0;
        if (line[0] == '#') continue;
        const char* comma1 = std::strchr(line, ',');
        const char* comma2 = comma1 ? std::strchr(comma1 + 1, ',') : nullptr;
        const char* comma3 = comma2 ? std::strchr(comma2 + 1, ',') : nullptr;
        if (!comma3) continue;
        long long state, address, value;
        if (!parse_field(line, comma1, 10, &state) || !parse_field(comma1 + 1, comma2, 16, &address) ||
            !parse_field(comma2 + 1, comma3, 16, &value))
            continue;
        if (state == 0 || address < 0) continue;  // no negative RAM offsets
        Cheat& cheat = cheats[count++];
        cheat.state = static_cast<uint8_t>(state);
        cheat.address = static_cast<uint32_t>(address % CHEAT_ADDRESS_LIMIT);
        cheat.value = static_cast<uint8_t>(value);
        std::snprintf(cheat.comment, sizeof cheat.comment, "%s", comma3 + 1);
    }
    std::fclose(file);
    return 0;
}

int save_cht_file() {
    char path[SETTINGS_PATH_MAX + GAME_NAME_MAX + 16];
    std::snprintf(path, sizeof path, "%s/cht/%s.cht", settings.base_dir, game_name);
    SafeFile out;
    FILE* stream = safe_file_open_stream(out, path, "w");
    if (!stream) return 1;
    bool ok = true;
    for (const Cheat& cheat : cheats) {
        if (cheat.state == CHEAT_EMPTY) continue;
        if (std::fprintf(stream, "%d,%x,%x,%s\n", cheat.state, cheat.address, cheat.value, cheat.comment) < 0)
            ok = false;
    }
    return safe_file_close_stream(out, stream, ok) ? 0 : 1;
}

void apply_cheats(uint8_t* ram, uint32_t ram_bytes) {
    if (!ram || ram_bytes == 0) return;
    for (const Cheat& cheat : cheats)
        if (cheat.state == CHEAT_ENABLED) ram[cheat.address % ram_bytes] = cheat.value;
}

uint32_t cheat_ram_bytes() {
    int kilobytes = settings.ram_size < ram_allocated_kb ? settings.ram_size : ram_allocated_kb;
    return ram ? static_cast<uint32_t>(kilobytes > 0 ? kilobytes : 0) * 1024u : 0;
}
