#include "menu/virtual_keyboard_art.h"

#include <cstring>

#include "menu/font.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// A skin's colours. The faces keep one colour each on every group, so the eye learns that the
// top character is X's, the left one Y's, and so on.
struct SkinStyle {
    const char* folder;  // "graphics/NAME/"
    Rgb panel;           // behind the groups
    Rgb frame;           // the keyboard's outline
    Rgb tile;            // a group
    Rgb tile_edge;
    Rgb centre_tile;     // the centre group while it is the selected one
    Rgb cell;            // the selected group, drawn larger over the keyboard
    Rgb cell_edge;
    Rgb face[VKB_FACES];       // legends on a group, X Y B A
    Rgb cell_face[VKB_FACES];  // legends on the selected group
};

//                   folder              panel          frame            tile           tile edge
constexpr SkinStyle SKIN_STYLES[VKB_SKIN_ARTWORK_SKINS] = {
    {"graphics/default/", {16, 22, 48}, {110, 140, 220}, {36, 48, 96}, {70, 90, 160},
     /* centre tile, cell, cell edge */ {70, 84, 150}, {250, 236, 200}, {255, 200, 40},
     /* legends   X Y B A */ {{140, 200, 255}, {140, 240, 140}, {255, 150, 150}, {255, 225, 110}},
     /* on the cell X Y B A */ {{0, 60, 170}, {0, 110, 0}, {180, 0, 0}, {130, 80, 0}}},
    {"graphics/green/", {0, 10, 0}, {60, 200, 60}, {0, 36, 0}, {0, 90, 0},
     /* centre tile, cell, cell edge */ {0, 70, 0}, {40, 200, 40}, {180, 255, 180},
     /* legends   X Y B A */ {{120, 255, 120}, {120, 255, 120}, {120, 255, 120}, {120, 255, 120}},
     /* on the cell X Y B A */ {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
};

constexpr int WHOLE_PITCH = VKB_PICTURE_SIZE / 3;  // 50: a group's square in the whole picture

uint16_t pixel_of(const SDL_Surface* s, Rgb c) { return uint16_t(SDL_MapRGB(s->format, c.r, c.g, c.b)); }

void fill(SDL_Surface* s, int x, int y, int w, int h, Rgb c) {
    SDL_Rect area = {Sint16(x), Sint16(y), Uint16(w), Uint16(h)};
    SDL_FillRect(s, &area, pixel_of(s, c));
}

// A square with a one-pixel edge and its corner pixels cut, so groups read as keys.
void key_square(SDL_Surface* s, int x, int y, int size, Rgb face, Rgb edge) {
    fill(s, x + 1, y, size - 2, size, edge);
    fill(s, x, y + 1, size, size - 2, edge);
    fill(s, x + 1, y + 1, size - 2, size - 2, face);
}

void text(SDL_Surface* s, int x, int y, const char* t, int scale, Rgb c) {
    draw_artwork_text(s, x, y, t, scale, c.r, c.g, c.b);
}

// The four legends of a group around (cx, cy): X above, Y left, B below, A right. A single
// character is drawn `scale` times the font size, a longer legend at the font size.
void group_legends(SDL_Surface* s, int combination, int group, int cx, int cy, int scale, int spread,
                   const Rgb (&colours)[VKB_FACES]) {
    for (int face = 0; face < VKB_FACES; ++face) {
        const char* legend = vkb_legend(vkb_characters[VKB_GROUP_BYTES * (VKB_GROUPS * combination + group) + face]);
        int n = int(std::strlen(legend));
        if (n == 0) continue;
        int k = n == 1 ? scale : 1;
        int w = FONT_WIDTH * k * n;
        // Where the legend's centre goes.
        int dx = face == VKB_FACE_Y ? -spread : face == VKB_FACE_A ? spread : 0;
        int dy = face == VKB_FACE_X ? -spread : face == VKB_FACE_B ? spread : 0;
        // Letters stand on rows 1..7 of their cell: centre on row 4.
        text(s, cx + dx - w / 2, cy + dy - (4 * k + k / 2), legend, k, colours[face]);
    }
}

// The whole keyboard: nine groups on a 50-pixel grid; with `centre_selected` the centre group
// is lit.
void draw_whole(SDL_Surface* s, const SkinStyle& style, int combination, bool centre_selected) {
    fill(s, 0, 0, s->w, s->h, style.frame);
    fill(s, 1, 1, s->w - 2, s->h - 2, style.panel);
    for (int group = 0; group < VKB_GROUPS; ++group) {
        int column = group % 3, row = group / 3;
        bool lit = centre_selected && group == 4;
        key_square(s, WHOLE_PITCH * column + 2, WHOLE_PITCH * row + 2, WHOLE_PITCH - 4,
                   lit ? style.centre_tile : style.tile, style.tile_edge);
        group_legends(s, combination, group, WHOLE_PITCH * column + WHOLE_PITCH / 2,
                      WHOLE_PITCH * row + WHOLE_PITCH / 2, 1, 12, style.face);
    }
}

// The selected-group cells: each group large on its own 64 x 64 cell, the single characters
// twice the font size.
void draw_cells(SDL_Surface* s, const SkinStyle& style, int combination) {
    for (int group = 0; group < VKB_GROUPS; ++group) {
        int x = VKB_CELL_SIZE * (group % 3), y = VKB_CELL_SIZE * (group / 3);
        fill(s, x, y, VKB_CELL_SIZE, VKB_CELL_SIZE, style.cell_edge);
        fill(s, x + 2, y + 2, VKB_CELL_SIZE - 4, VKB_CELL_SIZE - 4, style.cell);
        group_legends(s, combination, group, x + VKB_CELL_SIZE / 2, y + VKB_CELL_SIZE / 2, 2, 19,
                      style.cell_face);
    }
}

template <int skin, int combination, int role>
void draw_skin_picture(SDL_Surface* s) {
    const SkinStyle& style = SKIN_STYLES[skin];
    if (role == VKB_ROLE_CELLS)
        draw_cells(s, style, combination);
    else
        draw_whole(s, style, combination, role == VKB_ROLE_CENTRE);
}

// "graphics/NAME/PICTURE.png" for every picture of the table, as lasting texts.
template <int skin, int combination, int role>
const char* skin_picture_path() {
    static char path[96];
    if (!path[0]) {
        std::strcat(path, SKIN_STYLES[skin].folder);
        std::strcat(path, vkb_picture_names[combination][role]);
    }
    return path;
}

template <int skin, int combination, int role>
Artwork skin_artwork() {
    int side = role == VKB_ROLE_CELLS ? VKB_CELLS_PICTURE_SIZE : VKB_PICTURE_SIZE;
    return {skin_picture_path<skin, combination, role>(), side, side, draw_skin_picture<skin, combination, role>};
}

template <int skin, int combination>
void add_combination(Artwork*& out) {
    *out++ = skin_artwork<skin, combination, VKB_ROLE_CENTRE>();
    *out++ = skin_artwork<skin, combination, VKB_ROLE_OTHER>();
    *out++ = skin_artwork<skin, combination, VKB_ROLE_CELLS>();
}

template <int skin>
void add_skin(Artwork*& out) {
    add_combination<skin, 0>(out);
    add_combination<skin, 1>(out);
    add_combination<skin, 2>(out);
    add_combination<skin, 3>(out);
}

struct SkinArtworks {
    Artwork list[VKB_SKIN_ARTWORK_COUNT];
    SkinArtworks() {
        Artwork* out = list;
        add_skin<0>(out);
        add_skin<1>(out);
    }
};

const SkinArtworks skin_artworks;

}  // namespace

const Artwork (&keyboard_skin_artworks)[VKB_SKIN_ARTWORK_COUNT] = skin_artworks.list;

const char* vkb_legend(uint8_t character) {
    // Names of the codes below 33, by code.
    static const char* const special[33] = {
        "",    "",    "",    "CTL", "CPY", "BOT", "HOM", "END", "TOP", "DEL", "ENT",
        "ESC", "F0",  "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",
        "SHF", "RET", "SHF", "TAB", "^EN", "CAP", "CLR", "",    "",    "",    "SPC",
    };
    static char printable[128][2];
    if (character <= 32) return special[character];
    if (character >= 127) return "";
    printable[character][0] = char(character);
    return printable[character];
}
