/*
 * Keeps one global list of pokes, filled from or written to a cheat file and stored into the
 * emulated RAM on request.
 */
#include "session/cheat_list.h"

#include "session/session.h"
#include "machine/memory.h"
#include "session/save_slots.h"
#include "session/settings.h"

#include <cstdio>
#include <cstring>

Cheat cheats[CHEAT_COUNT];

void clear_cheats() {
    std::memset(cheats, 0, sizeof cheats);
}

int load_cht_file(const char* path) {
    int refused = read_cht_file(path, cheats);
    if (refused)
        std::fprintf(stderr, "ERROR: %s line %d: a cheat's state must be 0, 1 or 2 - line skipped.\n", path, refused);
    return refused;
}

int save_cht_file() {
    char path[SETTINGS_PATH_MAX + GAME_NAME_MAX + 16];
    std::snprintf(path, sizeof path, "%s/cht/%s.cht", settings.base_dir, session.game_name);
    return write_cht_file(path, cheats);
}

void apply_cheats(uint8_t* ram, uint32_t ram_bytes) {
    // A size of 0, as cheat_ram_bytes gives without a RAM block, must leave here, or the modulo
    // below would divide by zero.
    if (!ram || ram_bytes == 0) return;
    for (const Cheat& cheat : cheats)
        if (cheat.state == CHEAT_ENABLED) ram[cheat.address % ram_bytes] = cheat.value;
}

uint32_t cheat_ram_bytes() {
    // The smaller size counts: a setting of 576 with 128 allocated gives 128 * 1024 = 131072
    // bytes.
    int kilobytes = settings.ram_size < ram_allocated_kb ? settings.ram_size : ram_allocated_kb;
    return ram ? static_cast<uint32_t>(kilobytes > 0 ? kilobytes : 0) * 1024u : 0;
}
