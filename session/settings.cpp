#include "session/settings.h"

#include "session/session.h"
#include "base/safe_file.h"
#include "host/audio.h"
#include "host/display.h"
#include "host/host_clock.h"
#include "host/render_modes.h"
#include "machine/crtc.h"
#include "machine/machine_config.h"
#include "machine/machine_reset.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "session/disk_write_back.h"
#include "session/rewind.h"
#include "session/save_slots.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>
#include <vector>

Settings settings;

namespace {

constexpr int MODEL_464 = 0;
constexpr int MODEL_6128 = 2;
constexpr int RAM_KB_6128 = 128;  // a 6128 never has less
constexpr int RAM_KB_464 = 64;    // a 464 or 664 has no second bank
constexpr int LINE_BUFFER = 512;  // lines of at most 511 characters; longer ones come in pieces

#ifdef HANDCPC_CONSOLE
constexpr bool WINDOW_BUILD = false;
#else
constexpr bool WINDOW_BUILD = true;
#endif

// ---- What a change needs ----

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

// The menu's RAM size: a block of the new size, then a fresh machine on it; without the memory
// the machine keeps its block and its size.
void new_ram_block(int32_t previous_kb) {
    if (settings.ram_size == previous_kb) return;
    if (replace_ram_block(settings.ram_size) != 0) settings.ram_size = previous_kb;
    apply_machine_settings();
    reset_machine();
    rewind_clear();
}

// The sound generator's T-states per output sample follow the tick ratio.
void new_sound_timing(int32_t previous) {
    if (settings.speed != previous) psg_compute_tick();
}

// Rebuilding the palette re-maps the Gate Array's inks; it happens only when the monitor changes
// between colour and green.
void palette_of_monitor(int32_t previous) {
    if ((settings.cpc_green != 0) != (previous != 0)) build_palette(settings.cpc_green != 0, settings.brightness);
}

// The device is opened with this period at the next start; a size between those the device
// takes becomes the one below it.
void device_period_of_setting(int32_t) {
    settings.snd_buffer = static_cast<int32_t>(audio_period_frames_of(settings.snd_buffer));
    audio_output.requested_frames = static_cast<uint32_t>(settings.snd_buffer);
}

void render_target_of_mode(int32_t) { settings.cpc_render_mode = set_render_mode(settings.cpc_render_mode); }

// The value is handed on as it stands: the host clock itself refuses what the hardware cannot
// run, and the frame-rate text shows what was asked for.
void host_clock_of_setting(int32_t) { apply_cpu_clock(settings.host_cpu_clock); }

// The console's mixer takes the volume at once; a host without one keeps its own.
void mixer_of_setting(int32_t) {
    audio_output.mixer_volume = settings.host_mixer_volume;
    mixer_volume_apply();
}

#ifdef HANDCPC_CONSOLE
constexpr SettingEffect window_of_scale = nullptr;
#else
void window_of_scale(int32_t) { display_set_window_scale(settings.host_window_scale); }
#endif

// Another CRTC is another machine: a type other than the running one is taken by a machine reset.
// (A settings file or the settings reset only set the value: the machine takes it at its next
// reset, and the menu's values, taken after the reset of the menu too, bring that about.)
void new_crtc_type(int32_t) {
    if (settings.crtc_type == crtc.type) return;
    apply_machine_settings();
    reset_machine();
    rewind_clear();
}

// ---- The table ----

constexpr SettingResetRule AS_BUILT_IN = {SettingReset::built_in, 0};
constexpr SettingResetRule KEPT = {SettingReset::kept, 0};
constexpr SettingResetRule reset_to(int32_t value) { return {SettingReset::value, value}; }

constexpr SettingLimits ANY_VALUE = {INT32_MIN, INT32_MAX, SettingOutside::kept, 0};
// No or yes; any other value in a file counts as yes and stays as it is.
constexpr SettingLimits FLAG = {0, 1, SettingOutside::kept, 0};
// Limits of the menu's steps; a file's value is stored as it is.
constexpr SettingLimits menu_only(int32_t lower, int32_t upper) {
    return {lower, upper, SettingOutside::kept, 0};
}
constexpr SettingLimits or_else(int32_t lower, int32_t upper, int32_t fallback) {
    return {lower, upper, SettingOutside::replaced, fallback};
}
constexpr SettingLimits held(int32_t lower, int32_t upper) { return {lower, upper, SettingOutside::held, 0}; }
constexpr SettingLimits clamped(int32_t lower, int32_t upper) {
    return {lower, upper, SettingOutside::clamped, 0};
}
constexpr SettingLimits low_byte_held(int32_t lower, int32_t upper) {
    return {lower, upper, SettingOutside::low_byte, 0};
}

constexpr const char* NO_YES[] = {"no", "yes"};
constexpr const char* OFF_ON[] = {"off", "on"};
constexpr const char* RENDER_MODE_NAMES[] = {"ultra", "fast", "normal"};  // RENDER_ULTRA .. RENDER_NORMAL
constexpr const char* DISK_STARTUP_NAMES[] = {"manual", "load", "auto", "full"};
// What happens to a disk the CPC changed when it is about to go: DISK_WRITE_NEVER .. ALWAYS.
constexpr const char* DISK_WRITE_BACK_NAMES[] = {"never", "ask", "always"};
constexpr int32_t RAM_SIZES[] = {64, 128, 256, 576};  // the menu's sizes; a 6128 never goes below 128
constexpr int32_t REWIND_SIZES[] = {0, 2, 4, 8, 16, 32};  // MB; a file may hold any up to the most
constexpr const char* HOLD_TOGGLE[] = {"hold", "toggle"};
static_assert(CRTC_TYPE_COUNT == 5, "the CRTC type's limits below are 0..4");

using Step = SettingStep;
using Text = SettingText;

// clang-format off
//  key                    field                           built-in               reset
//      limits (lower, upper; what a file's value beyond them becomes)
//      menu: row, label,                LEFT / RIGHT,  by, through,   value text,  names, width
//      after a file or the reset,   after the menu
constexpr SettingDefinition SETTINGS_TABLE[] = {
    {"model",               &Settings::model,               MODEL_6128,            AS_BUILT_IN,
        or_else(MODEL_464, MODEL_6128, MODEL_6128)},
    {"ram_size",            &Settings::ram_size,            RAM_KB_6128,           AS_BUILT_IN,
        held(RAM_KB_BASE, RAM_KB_LARGEST),
        {4,  "Ram size           :", Step::through, 1,  RAM_SIZES, Text::number, {},                 4},
        keep_ram_block_large_enough, new_ram_block},
    {"speed",               &Settings::speed,               4,                     AS_BUILT_IN,
        or_else(2, 32, 4),
        {9,  "Sound tick ratio   :", Step::count,   1,  {},        Text::number, {},                 4},
        nullptr,                     new_sound_timing},
    {"cpc_speed_limiter",   &Settings::cpc_speed_limiter,   50,                    AS_BUILT_IN,
        menu_only(0, 60),
        {2,  "Speed limiter      :", Step::wrap,    1,  {},        Text::fps,    {},                 7}},
    {"cpc_view_fps",        &Settings::cpc_view_fps,        0,                     AS_BUILT_IN,
        FLAG,
        {1,  "Display fps        :", Step::toggle,  1,  {},        Text::flag,   OFF_ON,             4}},
    {"cpc_green",           &Settings::cpc_green,           0,                     AS_BUILT_IN,
        FLAG,
        {6,  "Green color        :", Step::toggle,  1,  {},        Text::flag,   NO_YES,             4},
        palette_of_monitor,          palette_of_monitor},
    {"snd_playback_rate",   &Settings::snd_playback_rate,   2,                     AS_BUILT_IN,
        or_else(0, 4, 3)},
    // The generator's gain reaches full scale at 100; above it the output saturates.
    {"snd_volume",          &Settings::snd_volume,          50,                    AS_BUILT_IN,
        clamped(SND_VOLUME_MIN, SND_VOLUME_MAX)},
    // A slow device that runs dry at the short period is given 1024 or 2048 frames.
    {"snd_buffer",          &Settings::snd_buffer,          AUDIO_REQUESTED_FRAMES, AS_BUILT_IN,
        clamped(AUDIO_REQUESTED_FRAMES, AUDIO_PERIOD_LARGEST),
        {},
        device_period_of_setting},
    {"host_cpu_clock",      &Settings::host_cpu_clock,      HOST_CLOCK_NORMAL_MHZ, AS_BUILT_IN,
        menu_only(HOST_CLOCK_MIN_MHZ, HOST_CLOCK_MAX_MHZ),
        {8,  "Clock frequency    :", Step::clamp,   10, {},        Text::number, {},                 4},
        host_clock_of_setting,       host_clock_of_setting},
    {"host_skip_max_frame", &Settings::host_skip_max_frame, 0,                     AS_BUILT_IN,
        menu_only(0, 25),
        {3,  "Skip frame         :", Step::count,   1,  {},        Text::number, {},                 4}},
    {"cpc_render_mode",     &Settings::cpc_render_mode,     RENDER_ULTRA,          reset_to(RENDER_FAST),
        low_byte_held(RENDER_ULTRA, RENDER_NORMAL),
        {5,  "Render mode        :", Step::wrap,    1,  {},        Text::name,   RENDER_MODE_NAMES,  13},
        render_target_of_mode,       render_target_of_mode},
    {"cpc_display_border",  &Settings::cpc_display_border,  1,                     AS_BUILT_IN,
        FLAG,
        {7,  "Display border     :", Step::toggle,  1,  {},        Text::flag,   NO_YES,             4}},
    {"host_explore_disk",   &Settings::host_explore_disk,   3,                     AS_BUILT_IN,
        menu_only(0, 3),
        {10, "Disk startup       :", Step::wrap,    1,  {},        Text::name,   DISK_STARTUP_NAMES, 10}},
    {"cpc_reset_load_disk", &Settings::cpc_reset_load_disk, 1,                     AS_BUILT_IN,
        FLAG,
        {11, "Reset on startup   :", Step::toggle,  1,  {},        Text::flag,   NO_YES,             4}},
    {"host_kbd_skin",       &Settings::host_kbd_skin,       -1,                    KEPT,
        ANY_VALUE},
    {"disk_write_back",     &Settings::disk_write_back,     DISK_WRITE_ASK,        AS_BUILT_IN,
        or_else(DISK_WRITE_NEVER, DISK_WRITE_ALWAYS, DISK_WRITE_ASK),
        {12, "Disk write back    :", Step::wrap,    1,  {},        Text::name,   DISK_WRITE_BACK_NAMES, 6}},
    {"crtc_type",           &Settings::crtc_type,           0,                     AS_BUILT_IN,
        or_else(0, CRTC_TYPE_COUNT - 1, 0),
        {13, "CRTC type          :", Step::wrap,    1,  {},        Text::numbered_name, CRTC_CHIP_NAMES, 21},
        nullptr,                     new_crtc_type},
    // Kept in the files and the menu of desktop builds only: the console has no window.
    {WINDOW_BUILD ? "host_window_scale" : nullptr,
                            &Settings::host_window_scale,   2,                     AS_BUILT_IN,
        or_else(WINDOW_SCALE_MIN, WINDOW_SCALE_MAX, 2),
        {WINDOW_BUILD ? 16 : -1,
             "Window scale       :", Step::count,   1,  {},        Text::times,  {},                 4},
        nullptr,                     window_of_scale},
    {"tape_autostart",      &Settings::tape_autostart,      1,                     AS_BUILT_IN,
        or_else(0, 1, 1),
        {14, "Tape autostart     :", Step::toggle,  1,  {},        Text::flag,   NO_YES,             4}},
    {"tape_turbo",          &Settings::tape_turbo,          1,                     AS_BUILT_IN,
        or_else(0, 1, 1),
        {15, "Tape turbo         :", Step::toggle,  1,  {},        Text::flag,   NO_YES,             4}},
    {"rewind_memory",       &Settings::rewind_memory,       8,                     AS_BUILT_IN,
        clamped(0, REWIND_MEMORY_MAX_MB),
        {WINDOW_BUILD ? 17 : 16, "Rewind memory      :", Step::through, 1,  REWIND_SIZES, Text::rewind, {},               14}},
    {"fast_forward_toggle", &Settings::fast_forward_toggle, 0,                     AS_BUILT_IN,
        or_else(0, 1, 0),
        {WINDOW_BUILD ? 18 : 17, "Fast-forward       :", Step::toggle,  1,  {},        Text::flag,   HOLD_TOGGLE,        6}},

    {"snd_enable",          &Settings::sound_on,            1,                     KEPT,
        FLAG,
        {0,  "Sound enable       :", Step::toggle,  1,  {},        Text::flag,   NO_YES,             4}},
    // The main menu's "Volume"; the settings reset leaves it as it is.
    {"host_mixer_volume",   &Settings::host_mixer_volume,   MIXER_VOLUME_DEFAULT,  KEPT,
        clamped(0, 100),
        {},
        mixer_of_setting},

    // Not kept in the files.
    {nullptr,               &Settings::brightness,          10,                    KEPT,
        or_else(5, 15, 10)},
    {nullptr,               &Settings::snd_stereo,          1,                     AS_BUILT_IN,
        FLAG},
    {nullptr,               &Settings::snd_16bit,           1,                     AS_BUILT_IN,
        FLAG},
};
// clang-format on
constexpr int SETTING_COUNT = int(std::size(SETTINGS_TABLE));

constexpr int menu_row_count() {
    int count = 0;
    for (const SettingDefinition& d : SETTINGS_TABLE) count += d.menu.row >= 0;
    return count;
}
// Rows 0 .. count - 1, each once.
constexpr bool menu_rows_are_numbered_in_turn() {
    for (int row = 0; row < menu_row_count(); ++row) {
        int found = 0;
        for (const SettingDefinition& d : SETTINGS_TABLE) found += d.menu.row == row;
        if (found != 1) return false;
    }
    return true;
}
static_assert(menu_rows_are_numbered_in_turn(), "every menu row comes once, from 0 up");

// A decimal integer as the files hold it: leading white space and a sign, digits up to the first
// other character, no digits = 0. Values beyond 32 bits saturate.
int32_t parse_value(const char* text) {
    long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t within_limits(const SettingLimits& limits, int32_t value) {
    switch (limits.outside) {
    case SettingOutside::kept: return value;
    case SettingOutside::replaced:
        return value < limits.lower || value > limits.upper ? limits.fallback : value;
    case SettingOutside::held:
        if (value < 0 || value > limits.upper) return limits.upper;
        return value < limits.lower ? limits.lower : value;
    case SettingOutside::clamped:
        return value < limits.lower ? limits.lower : value > limits.upper ? limits.upper : value;
    case SettingOutside::low_byte: {
        int32_t byte = static_cast<uint8_t>(value);
        return byte > limits.upper ? limits.upper : byte;
    }
    }
    return value;
}

void apply_limits() {
    for (const SettingDefinition& d : SETTINGS_TABLE)
        settings.*d.field = within_limits(d.limits, settings.*d.field);
    // The rule that joins two settings: the model limited first.
    hold_joined_settings(settings);
}

struct PreviousValues {
    int32_t values[SETTING_COUNT];
};

PreviousValues previous_values() {
    PreviousValues previous;
    for (int i = 0; i < SETTING_COUNT; ++i) previous.values[i] = settings.*SETTINGS_TABLE[i].field;
    return previous;
}

void run_load_effects(const PreviousValues& previous) {
    for (int i = 0; i < SETTING_COUNT; ++i)
        if (SETTINGS_TABLE[i].on_load) SETTINGS_TABLE[i].on_load(previous.values[i]);
    apply_machine_settings();
}

void copy_text(char* dest, const char* text) { std::snprintf(dest, SETTINGS_PATH_MAX, "%s", text); }

// ---- The expansion ROM slots: rom_0 .. rom_15 name files in the ROM directory ----

constexpr char ROM_SLOT_KEY[] = "rom_";
constexpr size_t ROM_SLOT_KEY_LENGTH = sizeof ROM_SLOT_KEY - 1;
constexpr int AMSDOS_SLOT = 7;
constexpr char AMSDOS_ROM_NAME[] = "amsdos.rom";

const char* built_in_rom_name(int slot) { return slot == AMSDOS_SLOT ? AMSDOS_ROM_NAME : ""; }

// The slot a key "rom_N" names (N 0..15 in decimal, any letter case), or -1.
int rom_slot_of_key(const char* key) {
    if (strncasecmp(key, ROM_SLOT_KEY, ROM_SLOT_KEY_LENGTH) != 0) return -1;
    const char* digits = key + ROM_SLOT_KEY_LENGTH;
    size_t length = std::strlen(digits);
    if (length == 0 || length > 2 || std::strspn(digits, "0123456789") != length) return -1;
    if (length == 2 && digits[0] == '0') return -1;
    int slot = std::atoi(digits);
    return slot < EXPANSION_ROM_SLOTS ? slot : -1;
}

// A "rom_N=NAME" line: the slot takes NAME (blanks around it cut; nothing empties the slot).
// A name with a "/" would be a file outside the ROM directory: refused, the slot keeps its file.
// True when the key was a slot's.
bool read_rom_slot(const char* key, char* value) {
    int slot = rom_slot_of_key(key);
    if (slot < 0) return false;
    value += std::strspn(value, " \t");
    size_t length = std::strlen(value);
    while (length > 0 && (value[length - 1] == ' ' || value[length - 1] == '\t')) value[--length] = 0;
    if (std::strchr(value, '/')) {
        std::fprintf(stderr, "ERROR: %s%d names %s, which is not a file in the ROM folder - slot left as it was.\n",
                     ROM_SLOT_KEY, slot, value);
        return true;
    }
    copy_text(settings.expansion_rom_names[slot], value);
    return true;
}

}  // namespace

const char* expansion_rom_built_in(int slot) {
    return slot >= 0 && slot < EXPANSION_ROM_SLOTS ? built_in_rom_name(slot) : "";
}

std::span<const SettingDefinition> setting_definitions() { return SETTINGS_TABLE; }

void hold_joined_settings(Settings& values) {
    if (values.model == MODEL_6128 && values.ram_size < RAM_KB_6128) values.ram_size = RAM_KB_6128;
}

const SettingDefinition* setting_in_menu_row(int row) {
    if (row < 0) return nullptr;
    for (const SettingDefinition& d : SETTINGS_TABLE)
        if (d.menu.row == row) return &d;
    return nullptr;
}

int setting_menu_row_count() { return menu_row_count(); }

void apply_machine_settings() {
    machine_config.ram_size = settings.ram_size;
    machine_config.cpc_display_border = settings.cpc_display_border;
    machine_config.sound_on = settings.sound_on;
    machine_config.speed = settings.speed;
    machine_config.snd_playback_rate = settings.snd_playback_rate;
    machine_config.snd_volume = settings.snd_volume;
    machine_config.snd_stereo = settings.snd_stereo;
    machine_config.snd_16bit = settings.snd_16bit;
    machine_config.crtc_type = settings.crtc_type;
}

void fill_builtin_defaults() {
    std::memset(&settings, 0, sizeof settings);
    for (const SettingDefinition& d : SETTINGS_TABLE) settings.*d.field = d.built_in;
    copy_text(settings.rom_dir, "./rom");
    for (int slot = 0; slot < EXPANSION_ROM_SLOTS; ++slot) copy_text(settings.expansion_rom_names[slot], built_in_rom_name(slot));
    copy_text(settings.base_dir, ".");
    copy_text(settings.save_dir, "./save");
    copy_text(settings.kbd_dir, "./kbd");
    copy_text(settings.scr_dir, "./scr");

    // The record's clock value starts cleared; the hardware already runs at 336 MHz, so this
    // request is remembered without a register write.
    host_clock.current_mhz = 0;
    apply_cpu_clock(settings.host_cpu_clock);
    apply_machine_settings();
}

void reset_settings() {
    PreviousValues previous = previous_values();
    for (const SettingDefinition& d : SETTINGS_TABLE) {
        switch (d.reset.kind) {
        case SettingReset::built_in: settings.*d.field = d.built_in; break;
        case SettingReset::value: settings.*d.field = d.reset.value; break;
        case SettingReset::kept: break;
        }
    }
    run_load_effects(previous);
}

void take_menu_settings(const Settings& edited) {
    PreviousValues previous = previous_values();
    for (const SettingDefinition& d : SETTINGS_TABLE)
        if (d.menu.row >= 0) settings.*d.field = edited.*d.field;
    apply_machine_settings();
    for (int i = 0; i < SETTING_COUNT; ++i)
        if (SETTINGS_TABLE[i].menu.row >= 0 && SETTINGS_TABLE[i].on_menu)
            SETTINGS_TABLE[i].on_menu(previous.values[i]);
    settings.frame_skip_restart = 1;
}

int load_settings_file(const char* path) {
    FILE* file = safe_file_read_stream(path, SETTINGS_FILE_MAX);
    if (!file) return 0;
    read_settings_stream(file);
    std::fclose(file);
    return 0;
}

void read_settings_stream(FILE* file) {
    PreviousValues previous = previous_values();
    const int32_t previous_model = settings.model;
    bool ram_named = false;
    char line[LINE_BUFFER];
    while (std::fgets(line, sizeof line, file)) {
        line[std::strcspn(line, "\n")] = 0;
        line[std::strcspn(line, "\r")] = 0;
        if (line[0] == '#') continue;
        char* equals = std::strchr(line, '=');
        if (!equals) continue;
        *equals = 0;
        if (read_rom_slot(line, equals + 1)) continue;
        int32_t value = parse_value(equals + 1);
        for (const SettingDefinition& d : SETTINGS_TABLE) {
            if (!d.key || strcasecmp(line, d.key) != 0) continue;
            settings.*d.field = value;
            ram_named = ram_named || d.field == &Settings::ram_size;
            break;
        }
    }
    // A file that makes the machine a 464 or a 664 without naming its RAM gives it their 64 KB:
    // neither has a second bank.
    if (!ram_named && settings.model != MODEL_6128 && settings.model != previous_model) settings.ram_size = RAM_KB_464;
    // Limits apply once the whole file is read: the order of the lines does not matter.
    apply_limits();
    run_load_effects(previous);
}

int load_game_settings() {
    char path[600];
    std::snprintf(path, sizeof path, "./set/%s.set", session.game_name);
    return load_settings_file(path);
}

int save_game_settings() {
    char path[600];
    std::snprintf(path, sizeof path, "%s/set/%s.set", settings.base_dir, session.game_name);
    SafeFile safe;
    FILE* file = safe_file_open_stream(safe, path, "w");
    if (!file) return 1;
    bool ok = write_settings_stream(file);
    return safe_file_close_stream(safe, file, ok) ? 0 : 1;
}

namespace {

constexpr const char* GLOBAL_PROFILE = "default";
constexpr long PROFILE_READ_MAX = 64 * 1024;  // bytes of a profile kept when changes are merged in

std::string profile_path(const char* game) {
    return std::string(settings.base_dir) + "/set/" + game + ".set";
}

bool game_loaded() { return std::strcmp(session.game_name, GLOBAL_PROFILE) != 0 && session.game_name[0] != 0; }

std::string path_of(SettingsProfile profile) {
    return profile_path(profile == SettingsProfile::game ? session.game_name : GLOBAL_PROFILE);
}

// The key of a settings line as the reader takes it, or empty for a comment or a line without "=".
std::string key_of_line(const std::string& line) {
    if (line.empty() || line[0] == '#') return {};
    size_t equals = line.find('=');
    return equals == std::string::npos ? std::string{} : line.substr(0, equals);
}

// The profile's lines as they are, without their line ends (none for a missing file). False for
// a file larger than 64 KB (a real profile is well under 1 KB): rewriting it would lose its end.
bool read_profile_lines(const std::string& path, std::vector<std::string>& lines) {
    FILE* file = safe_file_open_text(path.c_str());
    if (!file) return true;
    std::string line;
    long read = 0;
    int c;
    while ((c = std::fgetc(file)) != EOF && ++read <= PROFILE_READ_MAX) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += char(c);
        }
    }
    std::fclose(file);
    if (read > PROFILE_READ_MAX) return false;
    if (!line.empty()) lines.push_back(line);
    return true;
}

}  // namespace

SettingsProfile settings_profile() {
    if (!game_loaded()) return SettingsProfile::all_games;
    FILE* own = safe_file_open_text(profile_path(session.game_name).c_str());
    if (!own) return SettingsProfile::all_games;
    std::fclose(own);
    return SettingsProfile::game;
}

int keep_changed_settings(const Settings& before, const Settings& after) {
    std::vector<const SettingDefinition*> changed;
    for (const SettingDefinition& d : SETTINGS_TABLE)
        if (d.key && before.*d.field != after.*d.field) changed.push_back(&d);
    if (changed.empty()) return 0;
    const std::string path = path_of(settings_profile());
    std::vector<std::string> lines;
    if (!read_profile_lines(path, lines)) return 1;
    // Every line of a changed key takes the new value (the reader keeps the last); a key the file
    // does not hold yet is added at its end.
    for (const SettingDefinition* d : changed) {
        const std::string line = std::string(d->key) + "=" + std::to_string(after.*d->field);
        bool found = false;
        for (std::string& existing : lines)
            if (strcasecmp(key_of_line(existing).c_str(), d->key) == 0) {
                existing = line;
                found = true;
            }
        if (!found) lines.push_back(line);
    }
    SafeFile safe;
    FILE* file = safe_file_open_stream(safe, path.c_str(), "w");
    if (!file) return 1;
    bool ok = true;
    // Byte for byte: whatever else the file held goes back as it was.
    for (const std::string& line : lines)
        ok = std::fwrite(line.data(), 1, line.size(), file) == line.size() && std::fputc('\n', file) != EOF && ok;
    return safe_file_close_stream(safe, file, ok) ? 0 : 1;
}

int save_settings_for(SettingsProfile profile) {
    SafeFile safe;
    FILE* file = safe_file_open_stream(safe, path_of(profile).c_str(), "w");
    if (!file) return 1;
    bool ok = write_settings_stream(file);
    return safe_file_close_stream(safe, file, ok) ? 0 : 1;
}

bool write_settings_stream(FILE* file) {
    bool ok = true;
    for (const SettingDefinition& d : SETTINGS_TABLE)
        if (d.key && std::fprintf(file, "%s=%d\n", d.key, settings.*d.field) < 0) ok = false;
    // The slots that differ from the built-in ones (AMSDOS in slot 7, the others empty).
    for (int slot = 0; slot < EXPANSION_ROM_SLOTS; ++slot) {
        const char* name = settings.expansion_rom_names[slot];
        if (std::strcmp(name, built_in_rom_name(slot)) == 0) continue;
        if (std::fprintf(file, "%s%d=%s\n", ROM_SLOT_KEY, slot, name) < 0) ok = false;
    }
    return ok;
}
