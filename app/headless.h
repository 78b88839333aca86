// The headless runner: the real start-up with SDL's dummy drivers, a given number of emulated
// frames, then a line of figures. Its option parsing and per-frame actions live here so that the
// runner tool and the end-to-end tests drive the program the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/headless_buttons.h"

// A text typed into the CPC keyboard by the auto-typer, starting at an emulated frame.
struct ScheduledText {
    int frame;
    std::string text;  // "\n" is ENTER
};

// A console button held down from an emulated frame for a number of frames.
struct ScheduledPress {
    int frame;
    std::string button;  // button name, as the key map files spell it
    int frames;          // frames held (default 1)
};

struct HeadlessOptions {
    std::string dir;          // run directory; empty = the one staged beside the runner
    std::string roms;         // folder whose ROM files are copied into DIR/rom first; empty = none
    int frames = 300;         // emulated frames to run
    bool no_limit = false;    // speed limiter off for this run only (settings files untouched)
    std::string screenshot;   // PNG written from the display after the last frame; empty = none
    std::vector<ScheduledText> type;    // --type FRAME:TEXT
    std::vector<ScheduledPress> press;  // --press FRAME:BUTTON[:FRAMES]
    std::string wav;          // --wav FILE: produced sound as a 16-bit stereo WAV
    std::string disk;         // --disk FILE: image inserted into drive A after start-up
    std::string disk_b;       // --disk-b FILE: image inserted into drive B
    std::string load;         // --load FILE: snapshot (or disk, or tape image) loaded after start-up
    std::string tape;         // --tape FILE: tape image put into the deck after start-up
    std::vector<ButtonList> buttons;  // --buttons FRAME:LIST, pressed one list after another
    std::string menu_shot;    // --menu-shot FILE.png: the menu waiting after the last button
    // A menu that waits when no button list is left is left (as Y + SELECT), so the run ends: the
    // runner's own setting (a menu opened by --press SELECT); tests that answer menus themselves
    // leave it off.
    bool leave_waiting_menus = false;
};

// Parses the runner's command line into `options`. On an error returns false with a message.
bool parse_headless_options(int argc, char** argv, HeadlessOptions& options, std::string& error);

// The runner: parse, start, run, report. Returns the process status.
int headless_main(int argc, char** argv);

// For tests: the real start-up in options.dir (ROMs copied from options.roms first), stopping
// before the processor loop. 0 on success, else the status the program would end with.
int headless_start(const HeadlessOptions& options);
// Runs `n` more emulated frames through the program's loop (program_step), menus included; false
// once the program has asked to end (Exit, a quit chord, a closed window): no frame runs after.
bool headless_run_frames(int n);
// Whether the program has asked to end since headless_start.
bool headless_ended();
// Emulated frames run since headless_start.
int headless_frame_count();
// Writes the requested outputs (screenshot, WAV) and closes what start-up opened, so that
// headless_start can run again in the same process. False when an output could not be written,
// or what the CPC changed on a disk could not be kept (its write failed).
bool headless_stop();
// The runner's end, as the program's: headless_stop, then finish_program (the disks' changes
// kept, the streams flushed, the normal clock back). 0, or 1 when an output or a disk's changes
// could not be written.
int headless_end();
