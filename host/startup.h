// Program entry: the start-up sequence in its order, the exit hook, the hand-over to the frame
// loop; and the machine reset, which puts every chip in its power-on state.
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

// The machine reset: processor, CRTC, keyboard, video timing, Gate Array, PPI and PSG latch, disk
// controller, RAM cleared, both ROMs enabled with BASIC as upper ROM.
void reset_machine();
// A new RAM size in KB, held to 64..576: RESULT_OK (the same size does nothing; otherwise the new
// block, the setting and a reset), or RESULT_NO_MEMORY when the new block cannot be allocated: the
// old block, the size and the whole machine state stay as they were.
int set_ram_size(int kilobytes);
