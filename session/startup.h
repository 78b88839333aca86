// Program entry: the start-up sequence in its order, the exit hook, the hand-over to the frame
// loop.
#pragma once

// Called between loading the start profile and building the tables (the headless runner's
// overrides of the profile, such as the speed limiter); null for none.
using StartupProfileHook = void (*)();

// Start-up steps up to clearing the display, everything but entering the processor loop.
// 0 when the machine is ready to run, otherwise the status the program ends with.
int start_up(StartupProfileHook after_profile);

// Closes what start-up opened (tests and the headless runner start again in one process).
void shut_down();

// True once start_up is running for the headless runner or a test: the exit hook then flushes the
// standard streams instead of closing them and skips the storage sync.
extern bool startup_headless;

// Runs the start-up sequence and the emulation; returns only for a start-up failure.
int program_main();

// Ends the program with status 0 once the buttons have brought a quit request (host/buttons.h):
// called where a screen waits for the player, as the frame loop does after the frame's reading.
void end_program_on_quit_request();
