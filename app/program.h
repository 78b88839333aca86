// The program: the start-up (the session's steps with the menus' own between them), the one loop
// that runs frames and opens the main menu when a frame asks for it, and the end, which returns
// the program's status instead of calling exit.
#pragma once

#include "session/startup.h"

// Every start-up step up to clearing the display, everything but the loop. 0 when the machine is
// ready to run, otherwise the status the program ends with (1); what start-up opened is closed
// again then.
int program_start_up(StartupProfileHook after_profile);

// What start-up opened closed again: the menus and the virtual keyboard let go of the display's
// pictures, then the session's shut_down. False when a disk's changes could not be kept.
bool program_shut_down();

// One turn of the loop: a frame, and the main menu when the frame asks for it. False when the
// program is to end.
bool program_step();

// main: start-up, the loop until a quit, the end (the screen cleared, what start-up opened
// closed, finish_program). Returns the status: 0, or 1 for a start-up failure.
int run_program();
