// PNG files of the program: save-slot thumbnails read into 16-bit surfaces, screenshots and
// thumbnails written as 8-bit RGB. Every file read comes from outside and is checked.
#pragma once

#include <SDL.h>
#include <cstddef>
#include <cstdint>

// Loads a PNG into the top-left corner of a 16-bit surface. False (surface untouched) when the
// file does not open, is not a regular file, is larger than PICTURE_FILE_MAX, is not a readable
// PNG (its chunks must lie whole in the file, up to the end chunk), or is wider or taller than
// the surface.
bool load_png_into(SDL_Surface* surface, const char* path);

// True when `size` bytes at `data` are a PNG signature and chunks that each lie whole inside
// them, the last one the end chunk: the PNG readers claim memory for a chunk as long as the chunk
// says, whatever the file holds.
bool png_chunks_are_whole(const uint8_t* data, size_t size);

// Writes a 16-bit surface as an 8-bit RGB PNG. The file is replaced
// only once it is complete: a failed write leaves an earlier file as it was.
bool save_png(SDL_Surface* surface, const char* path);

// save_png of the back buffer (the headless runner's screenshot).
bool save_display_png(const char* path);

// Scales the frame surface down into the thumbnail (every third pixel of every third line) and
// writes it as a PNG.
bool write_slot_thumbnail(SDL_Surface* thumbnail, const char* path);

// The screenshot files' numbering: a screenshot never replaces a file, of this run or an earlier
// one; it takes the lowest number from `next_number` up that no file in the folder has.
struct Screenshots {
    int next_number;  // no number below it is tried again in this run (0 at every start)
};

extern Screenshots screenshots;

// Writes the back buffer as "`folder`/screenshot_N.png" with the next free N: that N, or -1
// when nothing was written (a missing folder, a full card, every number up to 99999 taken).
int write_screenshot(const char* folder);
// The number the next screenshot into `folder` gets; -1 when every number is taken.
int next_screenshot_number(const char* folder);
void reset_screenshot_counter();
