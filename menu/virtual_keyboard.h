// Virtual keyboard: a 3 x 3 grid of key groups drawn over the screen. The D-pad chooses a group,
// X, Y, B and A type its four characters, RTRIGGER held shifts, LTRIGGER toggles letters and
// numbers. Its pictures come from a skin folder below "./graphics/" (setting host_kbd_skin).
#pragma once

#include <SDL.h>
#include <cstdint>

#include "session/controls.h"

// Layout and shift combinations, in the order of the character table and of the pictures.
constexpr int VKB_LETTERS = 0;
constexpr int VKB_NUMBERS = 1;
constexpr int VKB_COMBINATIONS = 4;  // 2 x layout + shift
constexpr int VKB_GROUPS = 9;        // 3 rows x 3 columns
constexpr int VKB_GROUP_BYTES = 5;   // X, Y, B, A and a 0
constexpr int VKB_TABLE_SIZE = VKB_COMBINATIONS * VKB_GROUPS * VKB_GROUP_BYTES;

// Face buttons in the order of a group's characters.
constexpr int VKB_FACE_X = 0;
constexpr int VKB_FACE_Y = 1;
constexpr int VKB_FACE_B = 2;
constexpr int VKB_FACE_A = 3;
constexpr int VKB_FACES = 4;

// What virtual_keyboard_select answers besides a character: VKB_NOTHING, VKB_MAIN_MENU (SELECT),
// VKB_CLOSE (START), in session/controls.h beside the mapping that acts on them.

// Picture geometry: the whole keyboard is 150 x 150; a selected group is a 64 x 64 cell at
// (64 x column, 64 x row) of its 192 x 192 picture, drawn 43 pixels apart over the keyboard.
constexpr int VKB_PICTURE_SIZE = 150;
constexpr int VKB_CELL_SIZE = 64;
constexpr int VKB_CELLS_PICTURE_SIZE = 3 * VKB_CELL_SIZE;
constexpr int VKB_CELL_PITCH = 43;

// Picture roles, the columns of the picture table.
constexpr int VKB_ROLE_CENTRE = 0;  // whole keyboard, centre group selected
constexpr int VKB_ROLE_OTHER = 1;   // whole keyboard, another group selected
constexpr int VKB_ROLE_CELLS = 2;   // the selected-group cells
constexpr int VKB_ROLES = 3;

constexpr int VKB_SKIN_MAX = 128;
constexpr int VKB_SKIN_NAME_MAX = 256;  // with the trailing '/' and the NUL
constexpr const char* VKB_SKIN_DIR = "./graphics/";

// Character at 45 x (2 x layout + shift) + 15 x row + 5 x column + face; 0 = no key.
extern const uint8_t vkb_characters[VKB_TABLE_SIZE];
// "keys.png" ... "nums_s_c.png", [2 x layout + shift][role].
extern const char* const vkb_picture_names[VKB_COMBINATIONS][VKB_ROLES];

struct VirtualKeyboardState {
    int column;         // 0 LEFT held, 1 neither or both, 2 RIGHT held
    int row;            // 0 UP held, 1 neither or both, 2 DOWN held
    bool shift;         // RTRIGGER was held at the last reading
    int layout;         // VKB_LETTERS or VKB_NUMBERS
    ButtonMask held;    // buttons other than the directions and RTRIGGER at the last reading
    bool redraw;        // the picture changed since the last draw
    int x, y;           // drawing position on the display
};

extern VirtualKeyboardState virtual_keyboard;

// Names of the skin folders (each with a trailing '/'), sorted as the file requester sorts folders.
struct KeyboardSkins {
    int count;
    char names[VKB_SKIN_MAX][VKB_SKIN_NAME_MAX];
};

extern KeyboardSkins keyboard_skins;

// The character of a position, 0 for none.
uint8_t vkb_character(int layout, int shift, int row, int column, int face);

// Lists the sub-folders of `dir` (names starting with '.' and files are left out).
void list_keyboard_skins(const char* dir);
// The skin a host_kbd_skin value stands for: the value when it names a listed skin, else the
// skin named "default/" (any letter case), else the first one; -1 when there is none.
int choose_keyboard_skin(int host_kbd_skin);

// Start-up: lists the skins and loads the twelve pictures of the chosen one (once). 0 when they
// are there; otherwise the message is on standard error ("no keyboard skin in ./graphics/
// directory !" or "can't load image PATH") and the result is 1, the program's exit status.
int virtual_keyboard_load();
// After a failed load: the picture that did not load, or the skin folder when it holds no skin.
const char* virtual_keyboard_failed_path();
// After a skin change: the pictures of settings.host_kbd_skin. When one of them cannot be had the
// pictures already loaded stay, host_kbd_skin goes back to their skin, and the result is 1.
int virtual_keyboard_reload();
// Frees the pictures (the display is closing).
void virtual_keyboard_free();
bool virtual_keyboard_loaded();
// The skin whose pictures are loaded, -1 for none.
int virtual_keyboard_skin();

// One button reading: 0 nothing, 1 SELECT, 2 START, or the character a face button typed. A
// character comes once per press; the time is not used.
int virtual_keyboard_select(ButtonMask mask, uint32_t time_us);
// Whoever shows the keyboard passes the buttons held at that moment, so the button that showed
// it (START) is not taken for a new press at the first reading. It opens on the letters.
void virtual_keyboard_prime(ButtonMask held);
// A reading between the keyboard's looks at the buttons (it looks every 150 ms while the CPC
// runs): buttons let go since the last look no longer count as held. Types nothing.
void virtual_keyboard_observe(ButtonMask mask);

// Drawing position (display width - 150 + dx, display height - 150 + dy).
void virtual_keyboard_place(int dx, int dy);
// Draws the keyboard onto the back buffer at the current position.
void virtual_keyboard_draw();
