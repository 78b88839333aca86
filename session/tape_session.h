// The tape deck as the player handles it: a tape put in the deck, its PLAY and STOP keys and its
// rewind, the automatic start that types the firmware's load and answers its "Press PLAY then any
// key:", the turbo that lets a moving tape run the machine flat out, and the tape position in
// words for the menu and the loading line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/tape.h"

// Where the automatic start is.
enum class TapeStartStage : uint8_t {
    idle,     // nothing to do
    ready,    // waiting for BASIC's "Ready" (a machine still starting up gets there)
    typing,   // the load command is being typed
    waiting,  // typed: the firmware shows its prompt before the key is pressed
};

struct TapeSession {
    TapeStartStage start;  // the automatic start's stage
    int wait_frames;       // TapeStartStage::ready and waiting: frames still to wait
};
extern TapeSession tape_session;

// Frames between the end of the typed command and the key pressed at the firmware's prompt: the
// firmware prints it and empties the key buffer first.
constexpr int TAPE_PROMPT_WAIT_FRAMES = 25;
// Frames the automatic start waits for "Ready" before it gives up: a tape put in while a program
// runs (the next part of a game) is left for the program to read.
constexpr int TAPE_READY_WAIT_FRAMES = 250;
// Longest block name shown: a CPC file header's.
constexpr int TAPE_POSITION_TEXT_MAX = 48;

// Puts `pulses` into the deck wound to its start, PLAY down; an automatic start under way ends.
void put_tape_in_deck(TapePulses pulses);
// The automatic start, once BASIC shows "Ready" on the last line of its start-up screen (mode 1)
// with nothing, or only its cursor, below: on the 464 RUN" and RETURN, on the 664 and 6128 |TAPE and RETURN first (the
// disk ROM has taken the cassette's place); a run.txt line of the game names the file after RUN".
// Then a key at the firmware's prompt.
void start_tape_autostart();
// The screen shows BASIC waiting at "Ready", as the automatic start sees it.
bool basic_at_ready();
// Once per emulated frame: the automatic start's next step.
void tape_session_frame();
// The deck's PLAY / STOP key pressed in turn; the tape's start again.
void tape_play_or_stop();
void tape_rewind();
// The machine is to run flat out and silent: tape_turbo set and the tape moving (or recording
// past its end).
bool tape_turbo_wanted();
// The head's block (counted from 1) of the tape's blocks: "3/7", "no tape" without a tape; and
// the name of the CPC file whose record the block holds (a data record: the file of the header
// before it), "" for none.
void tape_block_text(char* text, size_t size);
const char* tape_block_name();
