// The session's start-up steps in their order and its shut-down: the display, the start profile,
// the machine; and the work of the program's end. app/ runs these with the menus' own steps
// (skin, disk questions, failure screen) between them.
#pragma once

// Called between loading the start profile and building the tables (the headless runner's
// overrides of the profile, such as the speed limiter); null for none.
using StartupProfileHook = void (*)();

// What ended a start-up, for the player who reads no standard error: a message and the file it
// is about (or null).
struct StartupFailure {
    const char* message;
    const char* path;
};

// The host clock windows, the built-in settings, the display with the splash screen: 0, or the
// status the program ends with (the display did not open; nothing to show it on).
int start_display();
// The start profile of the game "default": run commands, settings, joystick options, key map and
// cheat file.
void load_start_profile();
// Saves cut short by a power loss leave their temporary files beside the good ones: they go. The
// desktop window takes the scale the global settings name.
void prepare_storage_and_window();
// The processor and pixel tables, the controls, the palette, sound, the render mode, memory and
// ROMs, both drives empty: 0, or 1 with what failed in `failure`.
int start_machine(StartupFailure& failure);
// Last: playback starts.
void start_playback();

// Closes what start-up opened (tests and the headless runner start again in one process). False
// when what the CPC changed on a disk could not be kept (its write failed).
bool shut_down();

// The program's end, on the return path of the loop: what the CPC changed on its disks is kept
// (nobody is asked any more), the standard streams are closed (flushed in a headless run), the
// console's normal clock comes back and what was written reaches the SD card before the player
// switches off (a headless run leaves the sync to the system).
void finish_program();

// True once start-up is running for the headless runner or a test: the program's end then
// flushes the standard streams instead of closing them and skips the storage sync; nobody waits
// at a failure screen.
extern bool startup_headless;
