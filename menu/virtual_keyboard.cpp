#include "menu/virtual_keyboard.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "host/display.h"
#include "session/settings.h"
#include "menu/file_requester.h"

// The four layout and shift combinations, nine groups each in the order row 0 columns 0..2,
// row 1, row 2; a group lists what X, Y, B and A type, then a 0. Codes below 32 are the special
// keys of the character table: 3 CONTROL, 4 COPY, 5..8 the CONTROL cursor moves, 9 DEL, 10 ENTER,
// 11 ESC, 13..21 F1..F9, 22 / 24 the SHIFT keys, 23 RETURN, 25 TAB, 26 CONTROL + ENTER,
// 27 CAPS LOCK, 28 CLR; 32 is the space bar.
//
//          column 0                   column 1                   column 2
const uint8_t vkb_characters[VKB_TABLE_SIZE] = {
    // letters
    /* r0 */ ',', 'a', 'b', 'c', 0,    '.', 'd', 'e', 'f', 0,    '!', 'g', 'h', 'i', 0,
    /* r1 */ '-', 'j', 'k', 'l', 0,    9,   'm', 32,  'n', 0,    '?', 'o', 'p', 'q', 0,
    /* r2 */ '(', 'r', 's', 't', 0,    ':', 'u', 'v', 'w', 0,    ')', 'x', 'y', 'z', 0,
    // letters, shifted
    /* r0 */ '^', 'A', 'B', 'C', 0,    '@', 'D', 'E', 'F', 0,    '*', 'G', 'H', 'I', 0,
    /* r1 */ '_', 'J', 'K', 'L', 0,    9,   'M', 32,  'N', 0,    '"', 'O', 'P', 'Q', 0,
    /* r2 */ '=', 'R', 'S', 'T', 0,    ';', 'U', 'V', 'W', 0,    '/', 'X', 'Y', 'Z', 0,
    // numbers
    /* r0 */ 3,   13,  22,  '1', 0,    11,  14,  27,  '2', 0,    4,   15,  24,  '3', 0,
    /* r1 */ 25,  16,  28,  '4', 0,    9,   17,  32,  '5', 0,    23,  18,  10,  '6', 0,
    /* r2 */ 8,   19,  6,   '7', 0,    5,   20,  7,   '8', 0,    26,  21,  '0', '9', 0,
    // numbers, shifted
    /* r0 */ ',', '(', '.', ')', 0,    '"', '<', '\'', '>', 0,   '-', '[', '_', ']', 0,
    /* r1 */ '!', '{', '?', '}', 0,    8,   0,   32,  0,   0,    '+', '\\', '=', '/', 0,
    /* r2 */ ':', '@', ';', '#', 0,    '~', '$', '`', '%', 0,    '*', '^', '|', '&', 0,
};

//                                                centre selected  other selected  selected cells
const char* const vkb_picture_names[VKB_COMBINATIONS][VKB_ROLES] = {
    /* letters           */ {"keys.png",       "keys_t.png",     "keys_s.png"},
    /* letters, shifted  */ {"keys_c.png",     "keys_c_t.png",   "keys_s_c.png"},
    /* numbers           */ {"nums.png",       "nums_t.png",     "nums_s.png"},
    /* numbers, shifted  */ {"nums_c.png",     "nums_c_t.png",   "nums_s_c.png"},
};

VirtualKeyboardState virtual_keyboard = {1, 1, false, VKB_LETTERS, 0, true, 0, 0};
KeyboardSkins keyboard_skins;

namespace {

constexpr ButtonMask DIRECTIONS = button_bit(BUTTON_UP) | button_bit(BUTTON_RIGHT) |
                                  button_bit(BUTTON_DOWN) | button_bit(BUTTON_LEFT);

SDL_Surface* pictures[VKB_COMBINATIONS][VKB_ROLES] = {};
bool pictures_loaded = false;
int loaded_skin = -1;

int picture_size(int role) { return role == VKB_ROLE_CELLS ? VKB_CELLS_PICTURE_SIZE : VKB_PICTURE_SIZE; }

void free_set(SDL_Surface* (&set)[VKB_COMBINATIONS][VKB_ROLES]) {
    for (auto& combination : set)
        for (SDL_Surface*& picture : combination) free_picture(picture);
}

// The twelve pictures of a skin into `set`, in the order of the table. A picture that is missing,
// unreadable or not of its size stops the load: the path is left in `failed`.
bool load_set(const char* skin, SDL_Surface* (&set)[VKB_COMBINATIONS][VKB_ROLES], char* failed, size_t size) {
    for (int c = 0; c < VKB_COMBINATIONS; ++c) {
        for (int role = 0; role < VKB_ROLES; ++role) {
            std::snprintf(failed, size, "%s%s%s", VKB_SKIN_DIR, skin, vkb_picture_names[c][role]);
            SDL_Surface* picture = load_picture(failed);
            int side = picture_size(role);
            if (!picture || picture->w != side || picture->h != side) {
                free_picture(picture);
                free_set(set);
                return false;
            }
            set[c][role] = picture;
        }
    }
    return true;
}

bool is_directory(const char* dir, const char* name) {
    char path[1024];
    std::snprintf(path, sizeof path, "%s%s", dir, name);
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

uint8_t vkb_character(int layout, int shift, int row, int column, int face) {
    int at = 45 * (2 * layout + shift) + 15 * row + 5 * column + face;
    return at >= 0 && at < VKB_TABLE_SIZE ? vkb_characters[at] : 0;
}

void list_keyboard_skins(const char* dir) {
    keyboard_skins.count = 0;
    DIR* listing = opendir(dir);
    if (!listing) return;
    while (dirent* entry = readdir(listing)) {
        if (keyboard_skins.count >= VKB_SKIN_MAX) break;
        const char* name = entry->d_name;
        size_t length = std::strlen(name);
        // The name and its '/' must fit the list.
        if (name[0] == '.' || length + 2 > VKB_SKIN_NAME_MAX || !is_directory(dir, name)) continue;
        char* stored = keyboard_skins.names[keyboard_skins.count++];
        std::memcpy(stored, name, length);
        stored[length] = '/';
        stored[length + 1] = 0;
    }
    closedir(listing);
    // In the file requester's order for folders; an insertion sort, for at most 128 names.
    for (int i = 1; i < keyboard_skins.count; ++i) {
        for (int j = i; j > 0 && compare_sort_keys(keyboard_skins.names[j], keyboard_skins.names[j - 1]) < 0; --j) {
            char swap[VKB_SKIN_NAME_MAX];
            std::memcpy(swap, keyboard_skins.names[j], VKB_SKIN_NAME_MAX);
            std::memcpy(keyboard_skins.names[j], keyboard_skins.names[j - 1], VKB_SKIN_NAME_MAX);
            std::memcpy(keyboard_skins.names[j - 1], swap, VKB_SKIN_NAME_MAX);
        }
    }
}

int choose_keyboard_skin(int host_kbd_skin) {
    if (keyboard_skins.count == 0) return -1;
    if (host_kbd_skin >= 0 && host_kbd_skin < keyboard_skins.count) return host_kbd_skin;
    for (int i = 0; i < keyboard_skins.count; ++i)
        if (strcasecmp(keyboard_skins.names[i], "default/") == 0) return i;
    return 0;
}

char failed_path[1024];

int virtual_keyboard_load() {
    if (pictures_loaded) return 0;
    list_keyboard_skins(VKB_SKIN_DIR);
    if (keyboard_skins.count == 0) {
        std::fprintf(stderr, "no keyboard skin in %s directory !\n", VKB_SKIN_DIR);
        std::snprintf(failed_path, sizeof failed_path, "%s", VKB_SKIN_DIR);
        return 1;
    }
    int skin = choose_keyboard_skin(settings.host_kbd_skin);
    char path[1024];
    if (!load_set(keyboard_skins.names[skin], pictures, path, sizeof path)) {
        std::fprintf(stderr, "can't load image %s\n", path);
        std::snprintf(failed_path, sizeof failed_path, "%s", path);
        return 1;
    }
    pictures_loaded = true;
    loaded_skin = skin;
    // A fresh start: the centre group of the letters, nothing held.
    virtual_keyboard = {1, 1, false, VKB_LETTERS, 0, true, 0, 0};
    virtual_keyboard_link = {virtual_keyboard_select, virtual_keyboard_prime, virtual_keyboard_observe};
    return 0;
}

const char* virtual_keyboard_failed_path() { return failed_path; }

int virtual_keyboard_reload() {
    list_keyboard_skins(VKB_SKIN_DIR);
    int skin = choose_keyboard_skin(settings.host_kbd_skin);
    SDL_Surface* fresh[VKB_COMBINATIONS][VKB_ROLES] = {};
    char path[1024];
    if (skin < 0 || !load_set(keyboard_skins.names[skin], fresh, path, sizeof path)) {
        if (skin < 0) std::snprintf(path, sizeof path, "%s", VKB_SKIN_DIR);
        std::fprintf(stderr, "can't load image %s\n", path);
        // The pictures on show stay, and so does the index they were loaded under.
        settings.host_kbd_skin = loaded_skin;
        return 1;
    }
    free_set(pictures);
    std::memcpy(pictures, fresh, sizeof pictures);
    pictures_loaded = true;
    loaded_skin = skin;
    settings.host_kbd_skin = skin;
    virtual_keyboard.redraw = true;
    return 0;
}

void virtual_keyboard_free() {
    virtual_keyboard_link = {nullptr, nullptr, nullptr};
    free_set(pictures);
    pictures_loaded = false;
    loaded_skin = -1;
}

bool virtual_keyboard_loaded() { return pictures_loaded; }
int virtual_keyboard_skin() { return loaded_skin; }

int virtual_keyboard_select(ButtonMask mask, uint32_t) {
    VirtualKeyboardState& k = virtual_keyboard;
    auto axis = [mask](int low_button, int high_button) {
        bool low = mask & button_bit(low_button), high = mask & button_bit(high_button);
        return low && !high ? 0 : high && !low ? 2 : 1;
    };
    int column = axis(BUTTON_LEFT, BUTTON_RIGHT);
    int row = axis(BUTTON_UP, BUTTON_DOWN);
    if (column != k.column || row != k.row) {
        k.column = column;
        k.row = row;
        k.redraw = true;
    }
    bool shift = mask & button_bit(BUTTON_RTRIGGER);
    if (shift != k.shift) k.redraw = true;
    k.shift = shift;

    ButtonMask held = mask & ~(DIRECTIONS | button_bit(BUTTON_RTRIGGER));
    int result = VKB_NOTHING;
    if (k.held == 0) {
        // One face button types, the first of X, Y, B, A that is held.
        static constexpr int faces[VKB_FACES] = {BUTTON_X, BUTTON_Y, BUTTON_B, BUTTON_A};
        int face = -1;
        for (int f = 0; f < VKB_FACES && face < 0; ++f)
            if (held & button_bit(faces[f])) face = f;
        if (face >= 0) {
            result = vkb_character(k.layout, k.shift, k.row, k.column, face);
        } else if (held & button_bit(BUTTON_LTRIGGER)) {
            k.layout ^= 1;
            k.redraw = true;
        } else if (held & button_bit(BUTTON_SELECT)) {
            result = VKB_MAIN_MENU;
        } else if (held & button_bit(BUTTON_START)) {
            result = VKB_CLOSE;
        }
    }
    k.held = held;
    return result;
}

void virtual_keyboard_prime(ButtonMask held) {
    virtual_keyboard.held = held & ~(DIRECTIONS | button_bit(BUTTON_RTRIGGER));
    // Whoever shows it (the CPC, the keyboard menu, the requester's letter jump) wants letters
    // first, whatever layout it was left in.
    virtual_keyboard.layout = VKB_LETTERS;
    virtual_keyboard.redraw = true;
}

void virtual_keyboard_observe(ButtonMask mask) { virtual_keyboard.held &= mask; }

void virtual_keyboard_place(int dx, int dy) {
    virtual_keyboard.x = DISPLAY_WIDTH - VKB_PICTURE_SIZE + dx;
    virtual_keyboard.y = DISPLAY_HEIGHT - VKB_PICTURE_SIZE + dy;
}

void virtual_keyboard_draw() {
    VirtualKeyboardState& k = virtual_keyboard;
    k.redraw = false;
    if (!display.back_buffer || !pictures_loaded) return;
    int combination = 2 * k.layout + (k.shift ? 1 : 0);
    bool centre = k.column == 1 && k.row == 1;
    SDL_Rect place = {Sint16(k.x), Sint16(k.y), 0, 0};
    SDL_BlitSurface(pictures[combination][centre ? VKB_ROLE_CENTRE : VKB_ROLE_OTHER], nullptr, display.back_buffer, &place);
    SDL_Rect cell = {Sint16(VKB_CELL_SIZE * k.column), Sint16(VKB_CELL_SIZE * k.row), Uint16(VKB_CELL_SIZE),
                     Uint16(VKB_CELL_SIZE)};
    SDL_Rect at = {Sint16(k.x + VKB_CELL_PITCH * k.column), Sint16(k.y + VKB_CELL_PITCH * k.row), 0, 0};
    SDL_BlitSurface(pictures[combination][VKB_ROLE_CELLS], &cell, display.back_buffer, &at);
}
