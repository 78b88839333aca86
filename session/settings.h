// The user's emulator settings: machine model and RAM, pacing, sound, display, host clock and
// disk start-up behaviour, with the directories the program works in. Fifteen of them are kept in
// per-game settings files of key=value lines ("./set/GAME.set"; "default" is the global profile).
#pragma once

#include <cstdint>
#include <cstdio>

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
    int32_t host_cpu_clock;       // host processor clock in MHz
    int32_t host_skip_max_frame;  // frames skipped after each displayed frame
    uint8_t cpc_render_mode;      // 0 "ultra", 1 "fast", 2 "normal"
    int32_t cpc_display_border;   // non-zero: draw the border
    int32_t host_explore_disk;    // what happens after a disk is loaded into drive A, 0..3
    int32_t cpc_reset_load_disk;  // non-zero: reset the machine before loading drive A
    int32_t host_kbd_skin;        // virtual keyboard skin index, -1 = the "default/" skin
    int32_t disk_write_back;      // a disk the CPC changed: 0 never written, 1 ask, 2 written back
    int32_t host_window_scale;    // desktop window: the picture 1..4 times as large (kept in the
                                  // files of desktop builds only; the console has no window)

    // Not persisted.
    char rom_dir[SETTINGS_PATH_MAX];   // "./rom"
    char expansion_rom_names[EXPANSION_ROM_SLOTS][SETTINGS_PATH_MAX];  // slot 7 "amsdos.rom"
    char base_dir[SETTINGS_PATH_MAX];  // "." - base of joy/, cht/, set/, txt/, save/
    char save_dir[SETTINGS_PATH_MAX];  // "./save"
    char kbd_dir[SETTINGS_PATH_MAX];   // "./kbd"
    char scr_dir[SETTINGS_PATH_MAX];   // "./scr"
    int32_t brightness;                // palette brightness 5..15, 10 nominal
    int32_t sound_on;                  // sound generation and output enabled
    int32_t snd_stereo;                // output format: stereo
    int32_t snd_16bit;                 // output format: 16-bit samples
    int32_t max_format_track_bytes;    // 5990: longest track a Format Track may write
};

extern Settings settings;

// A desktop window shows the 400 x 240 picture twice as large unless the settings say otherwise.
constexpr int32_t WINDOW_SCALE_DEFAULT = 2;

// Hands the values the emulated machine reads (machine/machine_config.h) over from the settings:
// the RAM size, the border, sound on, the sound speed, rate, volume and format. Done by the
// functions here that change them, before every frame, and before the sound generator is set up;
// code that changes one of them and then calls into the machine at once calls it first.
void apply_machine_settings();

// Start-up fill: everything zero, then the built-in values (render mode 0, skin -1, clock 336).
void fill_builtin_defaults();
// The settings reset of the start profile and the settings menu.
void reset_settings();
// Reads key=value lines from `path`, applies limits and actions; always returns 0.
int load_settings_file(const char* path);
// The reading and writing of a settings file on an open stream (the files above, and memory).
void read_settings_stream(FILE* file);
bool write_settings_stream(FILE* file);
// load_settings_file("./set/GAME.set") for the current game.
int load_game_settings();
// Writes the fifteen persisted keys to "BASE/set/GAME.set": 0 written, 1 not written.
int save_game_settings();
