// Reading what the CPC shows as text, straight from the machine: the screen RAM the CRTC points
// at, decoded as mode 1 (40 columns, 2 bytes per character) against the font in the lower ROM.
// Independent of the renderer, so a test of the keyboard or of BASIC does not rest on it.
#pragma once

#include <string>
#include <vector>

// The 25 text rows of the screen, trailing blanks cut; a cell that matches no glyph (nor the
// inverted glyph of the cursor) reads as '?'. Empty when the machine has no RAM or ROM yet.
std::vector<std::string> cpc_screen_text();

// All rows joined with '\n', for messages.
std::string cpc_screen_dump();

// Whether some row holds `text`.
bool cpc_screen_shows(const std::string& text);

// Whether some row, trailing blanks cut, equals `line`.
bool cpc_screen_has_line(const std::string& line);
