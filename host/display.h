// Host display: the console's 400 x 240 x 16 screen (`back_buffer`), the 384 x 312 off-screen
// CPC frame (`frame_surface`), the six 106 x 80 thumbnail surfaces, the copies between them,
// boxes and fills for the menus, and the pictures the menus show.
#pragma once

#include <SDL.h>
#include <cstdint>

// The console's screen. Everything that draws into it relies on rows of exactly 400 pixels.
constexpr int DISPLAY_WIDTH = 400;
constexpr int DISPLAY_HEIGHT = 240;
constexpr int DISPLAY_BPP = 16;

// A whole CPC frame as render mode 2 draws it, and the source of save-slot thumbnails.
constexpr int FRAME_WIDTH = 384;
constexpr int FRAME_HEIGHT = 312;

// Where the pictures sit: the CPC's 40-character screen (320 pixels) starts at display column 40
// in every render mode, with as much of the border on either side as the picture is wide - the
// whole display's 400 pixels in render modes 0 and 1, the frame surface's 384 in mode 2, which
// lies on the display from column 8 (the copies both ways take that place).
constexpr int DISPLAY_WINDOW_X = 40;
constexpr int FRAME_WINDOW_X = 32;
constexpr int DISPLAY_FRAME_X = DISPLAY_WINDOW_X - FRAME_WINDOW_X;

// Save-slot thumbnails: every third pixel of every third line of the frame's 318 x 240 from the
// CPC screen's left edge (FRAME_WINDOW_X) on.
constexpr int THUMB_WIDTH = 106;
constexpr int THUMB_HEIGHT = 80;
constexpr int THUMB_STEP = 3;
constexpr int SLOT_THUMBNAILS = 5;  // one per save slot; a sixth surface is the file preview

struct Display {
    SDL_Surface* back_buffer;                       // 400 x 240 x 16, rows of 800 bytes
    SDL_Surface* screen;                            // the video mode's surface, presented
    SDL_Surface* frame_surface;                     // 384 x 312, the display's pixel format
    SDL_Surface* slot_thumbnails[SLOT_THUMBNAILS];  // 106 x 80, one per save slot
    SDL_Surface* preview_thumbnail;                 // 106 x 80, the file requester's preview
    // The back buffer when the video surface cannot be drawn into (another depth or shape, a
    // scaled window); null when the back buffer is the screen itself.
    SDL_Surface* shadow;
    int window_scale;  // 0: no desktop window; else each back buffer pixel is this many wide
    // The desktop's size as the media layer found it when the display opened (0 x 0: not known,
    // as on the console and headless).
    int desktop_width, desktop_height;

    // Pictures loaded through SDL_image, each on first use; null while absent or unreadable.
    SDL_Surface* background_picture;  // "./background.png": menu background
    SDL_Surface* thumb_picture;       // "./thumb.png": a save slot without thumbnail
    SDL_Surface* help_picture;        // "./help.png": help page, backdrop of the sub-menus
    SDL_Surface* splash_picture;      // "./splash.png": start-up splash
    bool menu_pictures_loaded;        // background and thumb were looked for since the opening
    bool help_picture_loaded;         // help was looked for since the opening

    SDL_Joystick* joystick;  // the first joystick, held open for its events; null for none

    // Milliseconds the splash screen stays up before the buttons are read; headless runs use 0.
    int splash_wait_ms;
};

extern Display display;

// Opens the media layer (video, audio, joystick), the 400 x 240 x 16 display (in a desktop
// window `window_scale` times as large, 1..4), the frame and thumbnail surfaces, and hides the
// cursor. Closes an earlier display first. False when the media layer, the video mode or a
// surface cannot be had.
bool display_open(int window_scale);
// Frees the surfaces and pictures and shuts the media layer down (tests open it again). Whoever
// holds a picture of the display's drops it first.
void display_close();

// Makes `video` the presented surface. On the console it is 400 x 240 x 16 with 800-byte rows
// and is itself the back buffer; any other shape or depth gets a 5-6-5 back buffer of the
// console's shape that every flip blits, centred, onto it. A desktop window (`window_scale` 1..4)
// always gets that back buffer, and each flip draws it `window_scale` times as large, every
// pixel a sharp square. False when no back buffer results.
bool display_attach_screen(SDL_Surface* video, int window_scale = 0);

// Desktop windows: the picture is shown 1..4 times as large, as the player chose. The console's
// frame buffer and headless runs always show it as it is.
constexpr int WINDOW_SCALE_MIN = 1;
constexpr int WINDOW_SCALE_MAX = 4;
#ifdef HANDCPC_CONSOLE
constexpr bool display_in_window() { return false; }
#else
// True when the video driver opens a desktop window (X11).
bool display_in_window();
// Opens the window again at another scale (the settings menu); nothing outside a window.
void display_set_window_scale(int scale);
#endif
// The factor the picture is shown at now (1 on the console and headless).
int display_window_scale();
// The largest scale whose window fits a desktop of `width` x `height` (1 at least; every scale
// up to WINDOW_SCALE_MAX when the size is not known).
int largest_window_scale(int width, int height);
// The same for the desktop the display opened on: the scales the settings menu offers.
int display_largest_window_scale();

// Presents the back buffer (converted onto the screen first when it is a stand-in).
void display_flip();

// Entries 0..31 of the display's logical and physical palette from the CPC's colour triples.
void set_display_palette(const uint8_t triples[32][3]);

// A colour as a pixel value of the display's format.
uint16_t display_map_rgb(uint8_t r, uint8_t g, uint8_t b);

void fill_display(uint16_t colour);        // all 400 x 240 pixels
void fill_frame_surface(uint16_t colour);  // all 384 x 312 pixels

// (w + 1) x (h + 1) pixels at (x, y) on the back buffer, both bounds included; with `xor_mode`
// the pixels are XORed with the colour except the four corners (a reversible highlight).
// Pixels that would fall outside the screen are left out.
void draw_box(int x, int y, int w, int h, uint16_t colour, bool xor_mode);

// Render mode 2's presentation: frame rows 0..239, 384 pixels each, to display columns 8..391.
void copy_frame_to_display();
// The picture on the display (columns 8..391 of rows 0..239) back into the frame surface, so
// a thumbnail shows the game; does nothing in render mode 2, where the frame already holds it.
void copy_display_to_frame();

// Loads "./background.png" and "./thumb.png" (each once while the display is open).
void load_menu_pictures();
// Loads "./help.png" (once while the display is open); the help picture, or null.
SDL_Surface* load_help_picture();

// Releases a picture loaded by SDL_image and clears the reference.
void free_picture(SDL_Surface*& picture);
// Largest picture file read, and the largest side a picture may have: a picture of the screen's
// size packs to a few hundred KB, and one of 1024 x 1024 already takes 4 MB once decoded.
constexpr size_t PICTURE_FILE_MAX = 1024u * 1024;
constexpr int PICTURE_MAX_SIDE = 1024;
// A PNG picture through SDL_image, in the back buffer's format; null when the file is missing,
// not a regular file, larger than PICTURE_FILE_MAX, not a PNG or larger than PICTURE_MAX_SIDE
// on a side. The file is read whole through the checked reader, then decoded from memory.
SDL_Surface* load_picture(const char* path);
// The decoding of load_picture from `size` bytes at `data`, in the format SDL_image gives: the
// header and the chunks are looked at first, so a picture that claims a vast size, or a chunk
// that runs past the end of the file (or no end chunk), is never decoded.
SDL_Surface* decode_picture(const uint8_t* data, size_t size);
