// Help viewer: the text of "./help.txt" as a list of lines scrolled with the D-pad, 24 lines of
// 53 characters at a time, until SELECT.
#pragma once

#include <string>
#include <vector>

#include "session/controls.h"
#include "menu/menu_loop.h"

constexpr int HELP_MAX_LINES = 4096;
constexpr int HELP_LINE_BYTES = 512;   // a longer line keeps its first 511 bytes
// Most bytes of the help file read: as many as the lines kept can hold; the rest of a larger
// file is never read.
constexpr size_t HELP_FILE_MAX = size_t(HELP_MAX_LINES) * HELP_LINE_BYTES;
constexpr int HELP_ROWS = 24;          // lines on the screen
constexpr int HELP_COLUMNS = 53;       // characters of a line on the screen
constexpr const char* HELP_FILE = "./help.txt";

struct HelpText {
    std::vector<std::string> lines;
    int top;        // help_top: the first line shown
    bool loaded;    // read once and kept; an empty file is tried again
};

extern HelpText help_text;

// Reads the file (at most 4096 lines, each cut at its first line feed or carriage return);
// without the file the text is the one line "no help file found !", and a name that is there but
// no regular file (a folder, FIFO or device) adds why on a second line.
void load_help_text(const char* path);
// Forgets the text, so the next opening reads the file again (tests).
void forget_help_text();

// One accepted combination: UP / DOWN a line, LEFT / RIGHT a page of 24. True for SELECT (leave).
bool help_scroll(ButtonMask combination);

// Line `row` of the screen as drawn: the text cut or filled with blanks to 53 characters.
std::string help_screen_line(int row);

// The page on the back buffer: the menu background and 24 lines in cyan from x = 40. No flip.
void help_draw();

// Runs the viewer until SELECT; quit when the program is to end meanwhile.
ScreenEnd help_viewer();
