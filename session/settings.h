// The user's emulator settings: machine model and RAM, pacing, sound, display, host clock, disk
// start-up behaviour, the CRTC type and the tape, with the directories the program works in.
// Those with a key in the settings table are kept in per-game settings files of key=value lines
// ("./set/GAME.set"; "default" is the global profile; the README lists every key).
// Every setting held as a number is one row of the settings table (session/settings.cpp): its key
// in the files, its built-in and reset values, its limits, its row in the settings menu and what
// a change of it needs. The file reader and writer, the built-in fill, the reset, the limits and
// the settings menu all work from that table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

constexpr int SETTINGS_PATH_MAX = 257;     // a directory or ROM file name, NUL included
constexpr int EXPANSION_ROM_SLOTS = 16;

struct Settings {
    // Persisted, in the order the settings file is written.
    int32_t model;                // 0 = 464, 1 = 664, 2 = 6128
    int32_t ram_size;             // KB, 64..576
    int32_t speed;                // sound tick ratio, 4 = the nominal 4 MHz clock
    int32_t cpc_speed_limiter;    // frames per second the frame loop paces to, 0 = flat out
    int32_t cpc_view_fps;         // non-zero: frame-rate text in the top left corner
    int32_t cpc_green;            // non-zero: green monitor palette
    int32_t snd_playback_rate;    // output rate index 0..4
    int32_t snd_volume;           // output volume
    int32_t snd_buffer;           // frames per audio device period: 512, 1024 or 2048 (from the next start)
    int32_t host_cpu_clock;       // host processor clock in MHz
    int32_t host_skip_max_frame;  // frames skipped after each displayed frame
    int32_t cpc_render_mode;      // 0 "ultra", 1 "fast", 2 "normal" (a file's value is read as a byte)
    int32_t cpc_display_border;   // non-zero: draw the border
    int32_t host_explore_disk;    // what happens after a disk is loaded into drive A, 0..3
    int32_t cpc_reset_load_disk;  // non-zero: reset the machine before loading drive A
    int32_t host_kbd_skin;        // virtual keyboard skin index, -1 = the "default/" skin
    int32_t disk_write_back;      // a disk the CPC changed: 0 never written, 1 ask, 2 written back
    int32_t crtc_type;            // the CRTC the CPC has, 0..4 (machine/crtc.h CRTC_TYPES)
    int32_t host_window_scale;    // desktop window: the picture 1..4 times as large (kept in the
                                  // files of desktop builds only; the console has no window)
    int32_t tape_autostart;       // non-zero: a tape put in the deck is started by typing its load
    int32_t tape_turbo;           // non-zero: unpaced and silent while the tape moves
    int32_t sound_on;             // sound generation and output enabled ("Sound enable")
    int32_t host_mixer_volume;    // the console's hardware volume in percent (the main menu's "Volume")
    int32_t rewind_memory;        // MB the rewind history may take, 0 = no history
    int32_t fast_forward_toggle;  // 0: fast-forward while its buttons are held; 1: a press switches it

    // Not persisted.
    char rom_dir[SETTINGS_PATH_MAX];   // "./rom"
    char expansion_rom_names[EXPANSION_ROM_SLOTS][SETTINGS_PATH_MAX];  // slot 7 "amsdos.rom"
    char base_dir[SETTINGS_PATH_MAX];  // "." - base of joy/, cht/, set/, txt/, save/
    char save_dir[SETTINGS_PATH_MAX];  // "./save"
    char kbd_dir[SETTINGS_PATH_MAX];   // "./kbd"
    char scr_dir[SETTINGS_PATH_MAX];   // "./scr"
    int32_t brightness;                // palette brightness 5..15, 10 nominal
    int32_t snd_stereo;                // output format: stereo
    int32_t snd_16bit;                 // output format: 16-bit samples
    // Set when the settings menu's values are taken: the frame loop drops the frames it still had
    // to skip, so the next frame shows the result, and clears this.
    int32_t frame_skip_restart;
};

extern Settings settings;

// ---- The table of definitions ----

// What the file reader does with a value beyond a setting's limits.
enum class SettingOutside : uint8_t {
    kept,      // stored as read: the limits are those of the menu's steps only
    replaced,  // the row's `fallback` instead
    held,      // the nearer limit; a negative value counts as beyond the upper one
    low_byte,  // the value's low byte, held to the upper limit
    clamped,   // the nearer limit
};

struct SettingLimits {
    int32_t lower, upper;    // both included
    SettingOutside outside;  // a value beyond them read from a file
    int32_t fallback;        // SettingOutside::replaced: the value put instead
};

// What the settings reset does with a setting.
enum class SettingReset : uint8_t {
    built_in,  // the built-in value
    value,     // a reset value of its own
    kept,      // nothing: the value stays as it is
};

struct SettingResetRule {
    SettingReset kind;
    int32_t value;  // SettingReset::value
};

// How LEFT and RIGHT in the settings menu change a value.
enum class SettingStep : uint8_t {
    none,     // not in the menu
    toggle,   // either button: no <-> yes (any non-zero value counts as yes)
    wrap,     // one down or up, from one limit round to the other
    count,    // one down or up, stopping at the limits
    clamp,    // `by` down or up, the result held to the limits
    through,  // to the previous or next of `sizes`, stopping at the ends; any other value stays
};

// How the settings menu shows a value.
enum class SettingText : uint8_t {
    flag,    // names[0] for zero, names[1] for any other value
    name,    // names[value]; nothing for a value without a name
    number,  // "%d"
    fps,     // "no" for 0, else "%d fps"
    times,   // "%dx"
    numbered_name,  // "%d " and names[value]; the number alone for a value without a name
    rewind,  // "off" for 0, else "%d MB" and the seconds the rewind history holds now
};

// A setting's row in the settings menu.
struct SettingMenuRow {
    int row = -1;                        // place among the menu's value items; -1: not in the menu
    const char* label = nullptr;         // as drawn, with its colon
    SettingStep step = SettingStep::none;
    int32_t by = 1;                      // SettingStep::clamp: one step's size
    std::span<const int32_t> sizes = {}; // SettingStep::through: the values gone through
    SettingText text = SettingText::number;
    std::span<const char* const> names = {};  // SettingText::flag and name
    int width = 0;                       // the value text is filled with blanks to this many characters
};

// What a setting needs done once a new value is in the record; `previous` is the value before.
using SettingEffect = void (*)(int32_t previous);

struct SettingDefinition {
    const char* key;            // as the settings files spell it; null: not kept in the files
    int32_t Settings::*field;
    int32_t built_in;           // the start-up fill
    SettingResetRule reset;
    SettingLimits limits;
    SettingMenuRow menu = {};
    SettingEffect on_load = nullptr;  // after a settings file is read and after the reset
    SettingEffect on_menu = nullptr;  // after the settings menu's values are taken
};

// The table, in the order the settings file is written (the rows without a key come last).
std::span<const SettingDefinition> setting_definitions();
// The definition whose menu row is `row`; null for none.
const SettingDefinition* setting_in_menu_row(int row);
// The number of menu rows the table has: rows 0 .. count - 1.
int setting_menu_row_count();

// Hands the values the emulated machine reads (machine/machine_config.h) over from the settings:
// the RAM size, the border, sound on, the sound speed, rate, volume and format, the CRTC type. Done by the
// functions here that change them, before every frame, and before the sound generator is set up;
// code that changes one of them and then calls into the machine at once calls it first.
void apply_machine_settings();

// The file expansion ROM slot `slot` holds unless the settings name another: "amsdos.rom" for
// slot 7, none ("") for the others. Settings files name them as rom_0 .. rom_15.
const char* expansion_rom_built_in(int slot);

// The rule that joins two settings, on any set of values (the live ones, the settings menu's
// working copy): a 6128 has at least its 128 KB.
void hold_joined_settings(Settings& values);

// Start-up fill: everything zero, then the built-in values (render mode 0, skin -1, clock 336).
void fill_builtin_defaults();
// The settings reset of the start profile and the settings menu.
void reset_settings();
// The values of the settings menu's rows from `edited` into the live settings, each with what
// its change needs (palette, render mode, sound timing, a new RAM block with a machine reset,
// host clock, window scale, a machine reset for a new CRTC type); the frame loop then shows the
// next frame.
void take_menu_settings(const Settings& edited);
// Largest settings file read: every key many times over; a larger file is not read.
constexpr size_t SETTINGS_FILE_MAX = 64u * 1024;
// Reads key=value lines from `path`, applies limits and actions; always returns 0. The lines
// rom_0 .. rom_15 name the expansion ROM slots' files, taken by the machine's next reset.
int load_settings_file(const char* path);
// The reading and writing of a settings file on an open stream (the files above, and memory).
void read_settings_stream(FILE* file);
bool write_settings_stream(FILE* file);
// load_settings_file("./set/GAME.set") for the current game.
int load_game_settings();
// Writes every persisted key to "BASE/set/GAME.set", then a rom_N line for each slot that differs
// from its built-in file: 0 written, 1 not written.
int save_game_settings();

// ---- What the player changes is kept ----
// A setting the player changes in a menu is written when that menu is left (or the program ends
// from inside it), key by key, into the profile in force: the loaded game's own settings file
// when it has one, else the global profile "BASE/set/default.set". Only the changed keys go in;
// the file's other lines, comments and keys of other versions stay as they were.

enum class SettingsProfile : uint8_t {
    game,       // "BASE/set/GAME.set" of the loaded game
    all_games,  // "BASE/set/default.set"
};

// The profile a change goes to now: the game's when a game is loaded and has its own file.
SettingsProfile settings_profile();
// Writes the keys whose values differ between `before` and `after` into the profile in force:
// 0 written or nothing to write, 1 the file could not be written (nothing is lost of it).
int keep_changed_settings(const Settings& before, const Settings& after);
// Every persisted key into a profile ("Save settings", "Save for all games"): 0 written, 1 not.
int save_settings_for(SettingsProfile profile);
