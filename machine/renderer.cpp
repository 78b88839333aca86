#include "machine/renderer.h"

#include <cstring>

#include "machine/chip_links.h"
#include "machine/crtc.h"
#include "machine/gate_array.h"

uint32_t hardware_colours[HARDWARE_COLOUR_COUNT];
ByteColourCache byte_colour_cache;

namespace {

// The CPC's 27 colours as the monitor shows them: each gun off, half or full. Hardware colour
// numbers are the Gate Array's, which is why several numbers repeat a colour.
constexpr uint8_t O = 0, H = 1, F = 2;  // gun levels: off, half, full
constexpr uint8_t COLOUR_GUNS[HARDWARE_COLOUR_COUNT][3] = {
    //  R  G  B         R  G  B         R  G  B         R  G  B
    {H, H, H}, /* 0*/ {H, H, H}, /* 1*/ {O, F, H}, /* 2*/ {F, F, H}, /* 3*/
    {O, O, H}, /* 4*/ {F, O, H}, /* 5*/ {O, H, H}, /* 6*/ {F, H, H}, /* 7*/
    {F, O, H}, /* 8*/ {F, F, H}, /* 9*/ {F, F, O}, /*10*/ {F, F, F}, /*11*/
    {F, O, O}, /*12*/ {F, O, F}, /*13*/ {F, H, O}, /*14*/ {F, H, F}, /*15*/
    {O, O, H}, /*16*/ {O, F, H}, /*17*/ {O, F, O}, /*18*/ {O, F, F}, /*19*/
    {O, O, O}, /*20*/ {O, O, F}, /*21*/ {O, H, O}, /*22*/ {O, H, F}, /*23*/
    {H, O, H}, /*24*/ {H, F, H}, /*25*/ {H, F, O}, /*26*/ {H, F, F}, /*27*/
    {H, O, O}, /*28*/ {H, O, F}, /*29*/ {H, H, O}, /*30*/ {H, H, F}, /*31*/
};
constexpr double GUN_FRACTION[3] = {0.0, 0.5, 1.0};

// The green monitor (GT65): the luminance of each hardware colour.
constexpr double GREEN_LEVELS[HARDWARE_COLOUR_COUNT] = {
    0.5647, 0.5647, 0.7529, 0.9412, 0.1882, 0.3765, 0.4706, 0.6588,  //  0..7
    0.3765, 0.9412, 0.9098, 0.9725, 0.3451, 0.4078, 0.6275, 0.6902,  //  8..15
    0.1882, 0.7529, 0.7216, 0.7843, 0.1569, 0.2196, 0.4392, 0.5020,  // 16..23
    0.2824, 0.8471, 0.8157, 0.8784, 0.2510, 0.3137, 0.5333, 0.5961,  // 24..31
};

uint8_t gun_value(double fraction, int brightness) {
    int value = int(fraction * 25.5 * brightness);
    return uint8_t(value > 255 ? 255 : value < 0 ? 0 : value);
}

constexpr uint32_t LOW_PIXEL = 0x0000FFFF, HIGH_PIXEL = 0xFFFF0000;

// Two adjacent host pixels of two pens (their colours are stored doubled).
inline uint32_t pixel_pair(int left, int right) {
    return (gate_array.ink_colours[left] & LOW_PIXEL) | (gate_array.ink_colours[right] & HIGH_PIXEL);
}

// The host words of two adjacent pixels for every pair of pens they can show, derived from the
// inks by refresh_pen_pairs.
struct PenPairs {
    uint32_t mode1[16];  // pens 0..3, index left x 4 + right
    uint32_t mode2[4];   // pens 0, 1, index left x 2 + right
};
PenPairs pen_pairs;

}  // namespace

const uint32_t* const mode_colours[4] = {gate_array.ink_colours, pen_pairs.mode1, pen_pairs.mode2,
                                         gate_array.ink_colours};

namespace {

// The pens of each pixel of a byte come from the Gate Array's bit order.
constexpr PixelTables pixel_tables_from_bit_order() {
    PixelTables t{};
    for (int byte = 0; byte < 256; ++byte) {
        auto bit = [byte](int n) { return (byte >> n) & 1; };
        t.mode0_pixels[byte][0] = uint8_t(bit(7) + 2 * bit(3) + 4 * bit(5) + 8 * bit(1));
        t.mode0_pixels[byte][1] = uint8_t(bit(6) + 2 * bit(2) + 4 * bit(4) + 8 * bit(0));
        for (int pixel = 0; pixel < 4; ++pixel)
            t.mode1_pixels[byte][pixel] = uint8_t(bit(7 - pixel) + 2 * bit(3 - pixel));

        const uint8_t* m0 = t.mode0_pixels[byte];
        const uint8_t* m1 = t.mode1_pixels[byte];
        t.byte_words[0][byte][0] = m0[0];
        t.byte_words[0][byte][1] = m0[1];
        t.byte_words[1][byte][0] = uint8_t(m1[0] * 4 + m1[1]);
        t.byte_words[1][byte][1] = uint8_t(m1[2] * 4 + m1[3]);
        // Mode 2 shows bits 7, 5, 3 and 1 only, one host pixel each.
        t.byte_words[2][byte][0] = uint8_t(bit(7) * 2 + bit(5));
        t.byte_words[2][byte][1] = uint8_t(bit(3) * 2 + bit(1));
        // The Gate Array's undocumented mode 3: mode 0's wide pixels, but only the two low pen
        // bits (b7 + 2 b3, b6 + 2 b2) reach the palette, so pens 0..3.
        t.byte_words[3][byte][0] = m0[0] & 0x03;
        t.byte_words[3][byte][1] = m0[1] & 0x03;
    }
    return t;
}

}  // namespace

constexpr PixelTables pixel_tables = pixel_tables_from_bit_order();

void refresh_pen_pairs() {
    for (int left = 0; left < 4; ++left)
        for (int right = 0; right < 4; ++right) pen_pairs.mode1[left * 4 + right] = pixel_pair(left, right);
    for (int left = 0; left < 2; ++left)
        for (int right = 0; right < 2; ++right) pen_pairs.mode2[left * 2 + right] = pixel_pair(left, right);
    for (uint8_t& ready : byte_colour_cache.ready) ready = 0;
    // A planned screen run draws through the old colours: the beam plans afresh.
    beam_run.chars = 0;
}

namespace {

[[gnu::noinline]] void build_byte_colours(int mode) {
    const uint32_t* colours = mode_colours[mode];
    for (int byte = 0; byte < 256; ++byte) {
        byte_colour_cache.words[mode][byte][0] = colours[pixel_tables.byte_words[mode][byte][0]];
        byte_colour_cache.words[mode][byte][1] = colours[pixel_tables.byte_words[mode][byte][1]];
    }
    byte_colour_cache.ready[mode] = 1;
}

}  // namespace

bool prepare_byte_colours(int mode) {
    if (byte_colour_cache.builds >= BYTE_COLOUR_BUILDS_PER_FRAME) return false;
    ++byte_colour_cache.builds;
    build_byte_colours(mode);
    return true;
}

void draw_byte_colours(uint32_t* out, const uint8_t* bytes, const uint32_t (*byte_colours)[2], int count) {
    // Whole lines of 40 and more characters come here at once: the loop's own count and test
    // are shared by four characters.
#pragma GCC unroll 4
    for (int i = 0; i < count; ++i) {
        copy_two_words(out + 4 * i, byte_colours[bytes[2 * i]]);
        copy_two_words(out + 4 * i + 2, byte_colours[bytes[2 * i + 1]]);
    }
}

void cpc_colour_rgb(int n, bool green, int brightness, uint8_t rgb[3]) {
    n &= HARDWARE_COLOUR_COUNT - 1;
    if (green) {
        rgb[0] = 0;
        rgb[1] = gun_value(GREEN_LEVELS[n], brightness);
        rgb[2] = 0;
    } else {
        for (int gun = 0; gun < 3; ++gun) rgb[gun] = gun_value(GUN_FRACTION[COLOUR_GUNS[n][gun]], brightness);
    }
}

void set_hardware_colours(const uint16_t pixels[HARDWARE_COLOUR_COUNT]) {
    for (int n = 0; n < HARDWARE_COLOUR_COUNT; ++n) hardware_colours[n] = pixels[n] | (uint32_t(pixels[n]) << 16);
    gate_array_refresh_inks();
}

void draw_border_char() {
    if (!machine_config.cpc_display_border) {
        render_target.x_words += 4;
        return;
    }
    uint32_t* out = beam_position();
    if (!out) return;
    uint32_t colour = gate_array.ink_colours[BORDER_PEN];
    out[0] = out[1] = out[2] = out[3] = colour;
    render_target.x_words += 4;
}

namespace {

template <typename Draw> inline void for_each_screen_char(uint32_t ma, int count, Draw draw) {
    const uint8_t* const memory = ram;
    const uint32_t raster8 = crtc.raster8;
    auto address_of = [raster8](uint32_t ma) { return screen_ram_address(ma, raster8); };
    if (uint32_t(count) <= chars_left_in_block(ma)) {
        // Within one 2 KB block (the usual case: a whole line of the screen): consecutive bytes.
        const uint8_t* bytes = memory + address_of(ma);
        for (int i = 0; i < count; ++i, bytes += 2) draw(bytes[0], bytes[1]);
    } else {
        for (int i = 0; i < count; ++i, ma += 2) {
            uint32_t address = address_of(ma);
            draw(memory[address], memory[(address + 1) & 0xFFFF]);
        }
    }
}

}  // namespace

void draw_screen_run(uint32_t* out, uint32_t ma, int count) {
    const int mode = gate_array.screen_mode & 3;
    if (byte_colour_cache.ready[mode] || prepare_byte_colours(mode)) {
        // Both words of a screen byte in one look-up.
        const uint32_t(*const pairs)[2] = byte_colour_cache.words[mode];
        for_each_screen_char(ma, count, [&out, pairs](uint8_t byte0, uint8_t byte1) {
            copy_two_words(out, pairs[byte0]);
            copy_two_words(out + 2, pairs[byte1]);
            out += 4;
        });
        return;
    }
    const uint32_t* const colours = mode_colours[mode];
    const uint8_t(*const words)[2] = pixel_tables.byte_words[mode];
    for_each_screen_char(ma, count, [&out, colours, words](uint8_t byte0, uint8_t byte1) {
        const uint8_t* first = words[byte0];
        const uint8_t* second = words[byte1];
        out[0] = colours[first[0]];
        out[1] = colours[first[1]];
        out[2] = colours[second[0]];
        out[3] = colours[second[1]];
        out += 4;
    });
}
