#include "session/settings.h"

#include "host/host_clock.h"
#include "base/safe_file.h"
#include "machine/memory.h"
#include "host/render_modes.h"
#include "machine/machine_config.h"
#include "session/save_slots.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

Settings settings;

namespace {

// The fifteen keys of a settings file, in the order the writer puts them.
enum class KeyKind { plain, green, render_mode };

struct SettingsKey {
    const char* name;
    KeyKind kind;
    int32_t Settings::*field;  // plain keys only
};

constexpr SettingsKey SETTINGS_KEYS[] = {
    {"model", KeyKind::plain, &Settings::model},
    {"ram_size", KeyKind::plain, &Settings::ram_size},
    {"speed", KeyKind::plain, &Settings::speed},
    {"cpc_speed_limiter", KeyKind::plain, &Settings::cpc_speed_limiter},
    {"cpc_view_fps", KeyKind::plain, &Settings::cpc_view_fps},
    {"cpc_green", KeyKind::green, nullptr},
    {"snd_playback_rate", KeyKind::plain, &Settings::snd_playback_rate},
    {"snd_volume", KeyKind::plain, &Settings::snd_volume},
    {"host_cpu_clock", KeyKind::plain, &Settings::host_cpu_clock},
    {"host_skip_max_frame", KeyKind::plain, &Settings::host_skip_max_frame},
    {"cpc_render_mode", KeyKind::render_mode, nullptr},
    {"cpc_display_border", KeyKind::plain, &Settings::cpc_display_border},
    {"host_explore_disk", KeyKind::plain, &Settings::host_explore_disk},
    {"cpc_reset_load_disk", KeyKind::plain, &Settings::cpc_reset_load_disk},
    {"host_kbd_skin", KeyKind::plain, &Settings::host_kbd_skin},
    {"disk_write_back", KeyKind::plain, &Settings::disk_write_back},
#ifndef HANDCPC_CONSOLE
    {"host_window_scale", KeyKind::plain, &Settings::host_window_scale},
#endif
};

constexpr int MODEL_6128 = 2;
constexpr int RAM_KB_MIN = 64;  // the base 64 KB the memory map always uses
constexpr int RAM_KB_MAX = 576;
constexpr int RAM_KB_6128 = 128;
constexpr int LINE_BUFFER = 512;  // lines of at most 511 characters; longer ones come in pieces

// The memory map and the snapshot writer rely on a RAM block of at least ram_size KB. Before
// start-up has allocated RAM the value is only stored. While the machine runs, a larger value
// grows the block at once, keeping the machine's RAM as it is (a game's settings file is read
// right after its snapshot, which must survive), the new banks empty. A smaller value leaves the
// larger block in place. When there is no memory for the growth, the previous size stays.
void keep_ram_block_large_enough(int32_t previous_kb) {
    if (!ram || settings.ram_size <= ram_allocated_kb) return;
    size_t kept_bytes = static_cast<size_t>(ram_allocated_kb) * 1024;
    std::vector<uint8_t> kept(ram, ram + kept_bytes);
    if (ensure_ram_size(settings.ram_size) != 0) {
        settings.ram_size = previous_kb;
        return;
    }
    std::memcpy(ram, kept.data(), kept_bytes);
}

void copy_text(char* dest, const char* text) {
    std::snprintf(dest, SETTINGS_PATH_MAX, "%s", text);
}

// A decimal integer as the files hold it: leading white space and a sign, digits up to the first
// other character, no digits = 0. Values beyond 32 bits saturate.
int32_t parse_value(const char* text) {
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

void apply_limits() {
    if (static_cast<uint32_t>(settings.model) > MODEL_6128) settings.model = MODEL_6128;
    if (static_cast<uint32_t>(settings.ram_size) > RAM_KB_MAX) settings.ram_size = RAM_KB_MAX;
    if (settings.model == MODEL_6128 && settings.ram_size < RAM_KB_6128) settings.ram_size = RAM_KB_6128;
    // Below 64 KB there would be no base RAM for the memory map to point into.
    if (settings.ram_size < RAM_KB_MIN) settings.ram_size = RAM_KB_MIN;
    if (settings.speed < 2 || settings.speed > 32) settings.speed = 4;
    if (settings.brightness < 5 || settings.brightness > 15) settings.brightness = 10;
    if (static_cast<uint32_t>(settings.snd_playback_rate) > 4) settings.snd_playback_rate = 3;
    if (static_cast<uint32_t>(settings.disk_write_back) > 2) settings.disk_write_back = 1;
    if (settings.host_window_scale < 1 || settings.host_window_scale > 4) settings.host_window_scale = WINDOW_SCALE_DEFAULT;
}

}  // namespace

void apply_machine_settings() {
    machine_config.ram_size = settings.ram_size;
    machine_config.cpc_display_border = settings.cpc_display_border;
    machine_config.sound_on = settings.sound_on;
    machine_config.speed = settings.speed;
    machine_config.snd_playback_rate = settings.snd_playback_rate;
    machine_config.snd_volume = settings.snd_volume;
    machine_config.snd_stereo = settings.snd_stereo;
    machine_config.snd_16bit = settings.snd_16bit;
}

void fill_builtin_defaults() {
    std::memset(&settings, 0, sizeof settings);
    settings.model = 2;
    settings.ram_size = 128;
    settings.speed = 4;
    settings.cpc_speed_limiter = 50;
    settings.cpc_view_fps = 0;
    settings.cpc_green = 0;
    settings.snd_playback_rate = 2;
    settings.snd_volume = 50;
    settings.host_cpu_clock = HOST_CLOCK_NORMAL_MHZ;
    settings.host_skip_max_frame = 0;
    settings.cpc_render_mode = 0;
    settings.cpc_display_border = 1;
    settings.host_explore_disk = 3;
    settings.cpc_reset_load_disk = 1;
    settings.host_kbd_skin = -1;
    settings.disk_write_back = 1;
    settings.host_window_scale = WINDOW_SCALE_DEFAULT;

    copy_text(settings.rom_dir, "./rom");
    copy_text(settings.expansion_rom_names[7], "amsdos.rom");
    copy_text(settings.base_dir, ".");
    copy_text(settings.save_dir, "./save");
    copy_text(settings.kbd_dir, "./kbd");
    copy_text(settings.scr_dir, "./scr");
    settings.brightness = 10;
    settings.sound_on = 1;
    settings.snd_stereo = 1;
    settings.snd_16bit = 1;
    settings.max_format_track_bytes = 5990;

    // The record's clock value starts cleared; the hardware already runs at 336 MHz, so this
    // request is remembered without a register write.
    host_clock.current_mhz = 0;
    apply_cpu_clock(HOST_CLOCK_NORMAL_MHZ);
    apply_machine_settings();
}

void reset_settings() {
    int32_t previous_ram_kb = settings.ram_size;
    settings.model = 2;
    settings.ram_size = 128;
    settings.speed = 4;
    settings.cpc_speed_limiter = 50;
    settings.cpc_view_fps = 0;
    if (settings.cpc_green) set_green_monitor(false);
    settings.cpc_green = 0;
    settings.snd_volume = 50;
    settings.snd_playback_rate = 2;
    settings.host_explore_disk = 3;
    settings.cpc_render_mode = uint8_t(set_render_mode(RENDER_FAST));
    settings.snd_16bit = 1;
    settings.snd_stereo = 1;
    settings.host_cpu_clock = HOST_CLOCK_NORMAL_MHZ;
    settings.host_skip_max_frame = 0;
    settings.cpc_display_border = 1;
    settings.cpc_reset_load_disk = 1;
    settings.disk_write_back = 1;
    settings.host_window_scale = WINDOW_SCALE_DEFAULT;
    apply_cpu_clock(HOST_CLOCK_NORMAL_MHZ);
    keep_ram_block_large_enough(previous_ram_kb);
    apply_machine_settings();
}

int load_settings_file(const char* path) {
    FILE* file = safe_file_open_text(path);
    if (!file) return 0;
    read_settings_stream(file);
    std::fclose(file);
    return 0;
}

void read_settings_stream(FILE* file) {
    int32_t pending_green = settings.cpc_green;
    int32_t previous_ram_kb = settings.ram_size;

    char line[LINE_BUFFER];
    while (std::fgets(line, sizeof line, file)) {
        line[std::strcspn(line, "\n")] = 0;
        line[std::strcspn(line, "\r")] = 0;
        if (line[0] == '#') continue;
        char* equals = std::strchr(line, '=');
        if (!equals) continue;
        *equals = 0;
        int32_t value = parse_value(equals + 1);
        for (const SettingsKey& key : SETTINGS_KEYS) {
            if (strcasecmp(line, key.name) != 0) continue;
            switch (key.kind) {
            case KeyKind::plain: settings.*key.field = value; break;
            case KeyKind::green: pending_green = value; break;
            case KeyKind::render_mode: settings.cpc_render_mode = static_cast<uint8_t>(value); break;
            }
            break;
        }
    }

    apply_limits();
    keep_ram_block_large_enough(previous_ram_kb);
    apply_machine_settings();
    // Rebuilding the palette re-maps the Gate Array's inks; it happens only on a change.
    if (pending_green != settings.cpc_green) {
        settings.cpc_green = pending_green;
        build_palette(pending_green != 0, settings.brightness);
    }
    if (settings.cpc_render_mode > RENDER_NORMAL) settings.cpc_render_mode = RENDER_NORMAL;
    settings.cpc_render_mode = uint8_t(set_render_mode(settings.cpc_render_mode));
    // The value is handed on as it stands: the host clock itself refuses what the hardware cannot
    // run, and the frame-rate text shows what was asked for.
    apply_cpu_clock(settings.host_cpu_clock);
}

int load_game_settings() {
    char path[600];
    std::snprintf(path, sizeof path, "./set/%s.set", game_name);
    return load_settings_file(path);
}

int save_game_settings() {
    char path[600];
    std::snprintf(path, sizeof path, "%s/set/%s.set", settings.base_dir, game_name);
    SafeFile safe;
    FILE* file = safe_file_open_stream(safe, path, "w");
    if (!file) return 1;
    bool ok = write_settings_stream(file);
    return safe_file_close_stream(safe, file, ok) ? 0 : 1;
}

bool write_settings_stream(FILE* file) {
    bool ok = true;
    for (const SettingsKey& key : SETTINGS_KEYS) {
        int32_t value = 0;
        switch (key.kind) {
        case KeyKind::plain: value = settings.*key.field; break;
        case KeyKind::green: value = settings.cpc_green; break;
        case KeyKind::render_mode: value = settings.cpc_render_mode; break;
        }
        if (std::fprintf(file, "%s=%d\n", key.name, value) < 0) ok = false;
    }
    return ok;
}
