/*
 * Checks how screen bytes become pixels, from the lookup tables and palettes up to whole frames.
 * Expected results come from hand-worked tables, from the bit-by-bit slow_pen, or from a second
 * drawing path whose picture must match. The tests work on global state: they set inks, screen
 * mode, RAM and the beam position in render_target, call a drawing function, then read back the
 * surface. A surface must therefore be in place before anything is drawn, either through
 * attach_surface or through HostSurfaces with a render mode. Filling with SENTINEL first lets a
 * test tell drawn pixels from untouched ones.
 */
#include "host/render_modes.h"
#include "machine/renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/machine/video_fixture.h"

namespace {

using Renderer = VideoBench;

// The pens of a screen byte read the slow way: which bits carry which pixel's pen bits.
//   mode 0: pixel 0 pen bits 0..3 in byte bits 7, 3, 5, 1; pixel 1 in bits 6, 2, 4, 0
//   mode 1: pixel p pen bits 0, 1 in byte bits 7 - p, 3 - p
int slow_pen(int mode, int byte, int pixel) {
    // Indexed by pixel, then by pen bit. Byte 0x88 has bits 7 and 3 set, which are pen bits 0 and
    // 1 of pixel 0, so the pens are 3 and 0.
    static const int mode0_bits[2][4] = {{7, 3, 5, 1}, {6, 2, 4, 0}};
    int pen = 0;
    if (mode == 0)
        for (int b = 0; b < 4; ++b) pen |= ((byte >> mode0_bits[pixel][b]) & 1) << b;
    else
        pen = ((byte >> (7 - pixel)) & 1) | (((byte >> (3 - pixel)) & 1) << 1);
    return pen;
}

TEST_F(Renderer, PixelTablesFollowTheGateArrayBitOrder) {
    for (int byte = 0; byte < 256; ++byte) {
        for (int pixel = 0; pixel < 2; ++pixel)
            ASSERT_EQ(pixel_tables.mode0_pixels[byte][pixel], slow_pen(0, byte, pixel)) << byte << " pixel " << pixel;
        for (int pixel = 0; pixel < 4; ++pixel)
            ASSERT_EQ(pixel_tables.mode1_pixels[byte][pixel], slow_pen(1, byte, pixel)) << byte << " pixel " << pixel;
    }
    // Fixed answers that do not go through slow_pen, so a mistake made alike in the tables and in
    // slow_pen still shows. For 0xF0 in mode 0, pixel 0 finds bits 7 and 5 set and bits 3 and 1
    // clear: 1 + 4 = 5.
    struct Case {
        uint8_t byte;
        uint8_t mode0[2];
        uint8_t mode1[4];
    } cases[] = {
        {0x88, {3, 0}, {3, 0, 0, 0}},
        {0xAA, {15, 0}, {3, 0, 3, 0}},
        {0x55, {0, 15}, {0, 3, 0, 3}},
        {0xF0, {5, 5}, {1, 1, 1, 1}},
        {0x0F, {10, 10}, {2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        // The cast makes the failure message print a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(pixel_tables.mode0_pixels[c.byte][0], c.mode0[0]) << int(c.byte);
        EXPECT_EQ(pixel_tables.mode0_pixels[c.byte][1], c.mode0[1]) << int(c.byte);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(pixel_tables.mode1_pixels[c.byte][p], c.mode1[p]) << int(c.byte) << " " << p;
    }
}

TEST_F(Renderer, ColourPaletteFromTheGunLevelsAndBrightness) {
    // Each gun has three levels here, 0, 127 and 255, the same as the brightness 10 row further
    // down. Colours 0 and 1 share one grey, so a colour number cannot always be recovered from its
    // pixel.
    struct Case {
        int colour;
        uint8_t r, g, b;
    } cases[] = {{20, 0, 0, 0},     {11, 255, 255, 255}, {0, 127, 127, 127}, {1, 127, 127, 127},
                 {4, 0, 0, 127},    {12, 255, 0, 0},     {18, 0, 255, 0},    {21, 0, 0, 255},
                 {14, 255, 127, 0}, {25, 127, 255, 127}, {10, 255, 255, 0},  {6, 0, 127, 127}};
    for (const Case& c : cases) {
        EXPECT_EQ(palette.rgb[c.colour][0], c.r) << c.colour;
        EXPECT_EQ(palette.rgb[c.colour][1], c.g) << c.colour;
        EXPECT_EQ(palette.rgb[c.colour][2], c.b) << c.colour;
        // A hardware colour holds the same 16-bit pixel in both halves of a 32-bit word, so one
        // word written to the surface paints two pixels.
        uint32_t pixel = rgb565(c.r, c.g, c.b);
        EXPECT_EQ(hardware_colours[c.colour], pixel | (pixel << 16)) << c.colour;
    }

    // The expected levels scale with brightness / 10, cut down to whole numbers and held at 255.
    // At 12, half is 127.5 * 1.2 = 153 while full would be 306 and stays at 255; at 5 they are 63
    // and 127. Black stays 0 throughout.
    struct Level {
        int brightness;
        uint8_t half, full;
    } levels[] = {{5, 63, 127}, {10, 127, 255}, {12, 153, 255}, {15, 191, 255}};
    for (const Level& l : levels) {
        settings.brightness = l.brightness;
        build_palette(false, settings.brightness);
        EXPECT_EQ(palette.rgb[0][0], l.half) << "brightness " << l.brightness;
        EXPECT_EQ(palette.rgb[11][0], l.full) << "brightness " << l.brightness;
        EXPECT_EQ(palette.rgb[20][0], 0) << "brightness " << l.brightness;
    }
}

TEST_F(Renderer, GreenPaletteHoldsOnlyGreen) {
    const uint8_t expected[32] = {143, 143, 191, 240, 47, 96,  120, 167, 96,  240, 231, 247, 88, 103, 160, 176,
                                  47,  191, 184, 199, 40, 55,  111, 128, 72,  216, 208, 223, 64, 79,  135, 152};
    build_palette(true, settings.brightness);
    for (int n = 0; n < 32; ++n) {
        EXPECT_EQ(palette.rgb[n][0], 0) << n;
        EXPECT_EQ(palette.rgb[n][1], expected[n]) << n;
        EXPECT_EQ(palette.rgb[n][2], 0) << n;
        uint32_t pixel = rgb565(0, expected[n], 0);
        EXPECT_EQ(hardware_colours[n], pixel | (pixel << 16)) << n;
    }
}

TEST_F(Renderer, MonitorSwitchRebuildsTheInksOnlyOnAChange) {
    set_ink(1, 11);
    set_ink(BORDER_PEN, 4);
    // Makes sure the ink starts as colour 11, white in both pixels of the word, so that the later
    // changes can be put down to the monitor switch.
    ASSERT_EQ(gate_array.ink_colours[1], 0xFFFFFFFFu);

    hardware_colours[11] = 0xDEADBEEF;  // a rebuild would overwrite this
    set_green_monitor(false);
    EXPECT_EQ(hardware_colours[11], 0xDEADBEEF) << "the same value does not rebuild the palette";

    set_green_monitor(true);
    EXPECT_TRUE(palette.green);
    // 247 is the green level of colour 11 in the table of the green palette test, and 47 below is
    // that of colour 4. The inks keep their colour numbers across the switch; only the pixel
    // values behind them change.
    uint32_t green_white = rgb565(0, 247, 0);
    EXPECT_EQ(gate_array.ink_colours[1], green_white | (green_white << 16)) << "inks follow without a port write";
    uint32_t green_blue = rgb565(0, 47, 0);
    EXPECT_EQ(gate_array.ink_colours[BORDER_PEN], green_blue | (green_blue << 16));

    set_green_monitor(false);
    EXPECT_FALSE(palette.green);
    // The marker written into hardware_colours[11] must be gone by now: white can only return if
    // the switches recomputed the entry.
    EXPECT_EQ(gate_array.ink_colours[1], 0xFFFFFFFFu);
}

// Sixteen hardware colours that all look different.
constexpr int DISTINCT_COLOURS[16] = {20, 4, 21, 28, 24, 29, 12, 5, 13, 22, 6, 23, 30, 0, 31, 14};

// Draws one character of screen bytes b0, b1 at the start of row 0 and returns its 8 pixels' pens,
// told apart by their colours.
std::vector<int> draw_pens(VideoBench& bench, int mode, uint8_t b0, uint8_t b1) {
    for (int pen = 0; pen < 16; ++pen) VideoBench::set_ink(pen, DISTINCT_COLOURS[pen]);
    gate_array.screen_mode = mode;
    base_ram()[0x4000] = b0;
    base_ram()[0x4001] = b1;
    // Only the column is reset. line_pointer is left alone, so the caller must have it on row 0,
    // where the pixels are read back.
    render_target.x_words = 0;
    draw_screen_char(0x4000);
    std::vector<int> pens;
    for (int x = 0; x < 8; ++x) {
        // Stays -1 when the pixel matches none of the 16 inks, for example when nothing was drawn
        // there. No expected list contains -1, so that fails the comparison.
        int found = -1;
        for (int pen = 0; pen < 16; ++pen)
            if (bench.pixel(x, 0) == VideoBench::colour_of(DISTINCT_COLOURS[pen])) found = pen;
        pens.push_back(found);
    }
    return pens;
}

TEST_F(Renderer, ScreenCharacterPixelsInEveryMode) {
    attach_surface();
    // Each byte covers four surface pixels. Modes 0 and 3 give two pens, each two pixels wide;
    // mode 1 gives four pens; mode 2 has eight one-bit pixels, of which every other one is shown.
    // In mode 3, 0x0C sets bits 3 and 2, which is pen bit 1 of both pixels, hence pen 2 across the
    // byte.
    struct Case {
        int mode;
        uint8_t b0, b1;
        std::vector<int> pens;
    } cases[] = {
        {0, 0xAA, 0x55, {15, 15, 0, 0, 0, 0, 15, 15}},
        {0, 0x88, 0x0F, {3, 3, 0, 0, 10, 10, 10, 10}},
        {1, 0x88, 0xF0, {3, 0, 0, 0, 1, 1, 1, 1}},
        {1, 0xAA, 0x55, {3, 0, 3, 0, 0, 3, 0, 3}},
        {2, 0xAA, 0x55, {1, 1, 1, 1, 0, 0, 0, 0}},   // bits 7, 5, 3, 1 shown
        {2, 0x80, 0x02, {1, 0, 0, 0, 0, 0, 0, 1}},
        {2, 0x20, 0x08, {0, 1, 0, 0, 0, 0, 1, 0}},
        {3, 0xAA, 0xFF, {3, 3, 0, 0, 3, 3, 3, 3}},   // mode 0's pixels, pens 0..3 only
        {3, 0x08, 0x0C, {2, 2, 0, 0, 2, 2, 2, 2}},
        {3, 0x22, 0x08, {0, 0, 0, 0, 2, 2, 0, 0}},   // pen bits 2 and 3 (b5, b1) do not reach the palette
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draw_pens(*this, c.mode, c.b0, c.b1), c.pens)
            << "mode " << c.mode << " bytes " << int(c.b0) << " " << int(c.b1);
        // Four words of two pixels each make up the eight pixels of a character.
        EXPECT_EQ(render_target.x_words, 4);
        EXPECT_EQ(pixel(8, 0), SENTINEL) << "one character is 8 pixels";
    }
}

TEST_F(Renderer, BoundsRuleWritesWholeCharactersOrNothing) {
    attach_surface(16, 2);  // 8 words per row, 16 words in all
    set_ink(0, 11);
    gate_array.screen_mode = 1;
    // The rule looks at the whole surface and not at a single row: word 12 lies in the middle of
    // row 1 and 12 + 4 = 16 just reaches the end, while 13 + 4 = 17 passes it.
    struct Case {
        uint32_t* line;
        int32_t x_words;
        bool written;
    } cases[] = {
        {render_target.lower_bound, 0, true},
        {render_target.lower_bound, 12, true},   // the last whole character of the surface
        {render_target.lower_bound, 13, false},  // would end one word past the upper bound
        {render_target.lower_bound + 16, 0, false},
        {render_target.lower_bound - 1, 0, false},  // starts below the lower bound
    };
    for (const Case& c : cases) {
        // Refilled for every case, because the count below takes any pixel that is not SENTINEL as
        // written by this case.
        fill_sentinel();
        render_target.line_pointer = c.line;
        render_target.x_words = c.x_words;
        draw_screen_char(0x4000);
        // A refused character leaves x_words where it was, unlike the border that is switched off,
        // tested at the end.
        EXPECT_EQ(render_target.x_words, c.x_words + (c.written ? 4 : 0)) << c.x_words;
        int changed = 0;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 16; ++x) changed += pixel(x, y) != SENTINEL;
        EXPECT_EQ(changed, c.written ? 8 : 0) << c.x_words;

        // The screen character may have moved x_words on, so the border character is given the
        // same start again.
        render_target.x_words = c.x_words;
        draw_border_char();
        EXPECT_EQ(render_target.x_words, c.x_words + (c.written ? 4 : 0)) << "border " << c.x_words;
    }

    machine_config.cpc_display_border = 0;
    fill_sentinel();
    render_target.line_pointer = render_target.lower_bound;
    render_target.x_words = 0;
    draw_border_char();
    EXPECT_EQ(render_target.x_words, 4) << "a border not drawn still moves the beam on";
    EXPECT_EQ(pixel(0, 0), SENTINEL);
}

// The display and frame surfaces of the console, as display_open makes them.
struct HostSurfaces {
    // Member initialisers run before the constructor body, so both surfaces exist when the globals
    // are pointed at them. The members hide the global named display, hence the leading :: in the
    // bodies.
    SDL_Surface* display = SDL_CreateRGBSurface(SDL_SWSURFACE, 400, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_Surface* frame = SDL_CreateRGBSurface(SDL_SWSURFACE, 384, 312, 16, 0xF800, 0x07E0, 0x001F, 0);
    HostSurfaces() {
        ::display.back_buffer = display;
        ::display.frame_surface = frame;
    }
    // The globals only borrow the surfaces. They are cleared before the surfaces are freed, so
    // they are not left pointing at released memory.
    ~HostSurfaces() {
        ::display.back_buffer = nullptr;
        ::display.frame_surface = nullptr;
        SDL_FreeSurface(display);
        SDL_FreeSurface(frame);
    }
};

TEST_F(Renderer, RenderModesPointTheBeamAtTheirSurface) {
    HostSurfaces host;
    // A character is 8 pixels of 2 bytes, so 50 characters fill the 800-byte rows of the display
    // and 48 fill the 768-byte rows of the frame surface. That leaves 5 or 4 border characters on
    // each side of the 40.
    struct Case {
        int mode;
        SDL_Surface* surface;
        int origin;
        int first_char, chars_per_line;  // the CPC's 40 characters and the border either side
    } cases[] = {{0, host.display, 0, 6, 50}, {1, host.display, 0, 6, 50}, {2, host.frame, 0, 7, 48}};
    for (const Case& c : cases) {
        EXPECT_EQ(set_render_mode(c.mode), c.mode);
        EXPECT_EQ(render_target.buffer.pixels, c.surface->pixels);
        EXPECT_EQ(render_target.line_stride_words, c.surface->pitch / 4);
        auto* pixels = static_cast<uint8_t*>(c.surface->pixels);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(render_target.line_pointer), pixels + c.origin);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(render_target.lower_bound), pixels);
        // The bound is 240 rows down in every mode, even on the frame surface, which has 312 rows.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(render_target.upper_bound), pixels + 240 * c.surface->pitch);
        EXPECT_EQ(video_timing.first_line, 47);
        EXPECT_EQ(video_timing.line_count, 240);
        EXPECT_EQ(video_timing.first_char, c.first_char);
        EXPECT_EQ(video_timing.chars_per_line, c.chars_per_line);
        EXPECT_EQ(c.chars_per_line * 8 * 2, c.surface->pitch) << "the window fills the picture's rows";
    }

    // The lower half starts 120 rows of 800 bytes into the display and 120 lines later in the
    // frame, 47 + 120 = 167. The loop above ended in mode 2 on the frame surface, so
    // set_render_half has to bring the beam back to the display by itself. The upper bound remains
    // that of the whole picture for both halves.
    struct Half {
        int half;
        int origin;
        int first_line;
    } halves[] = {{0, 0, 47}, {1, 120 * 800, 167}};
    for (const Half& h : halves) {
        set_render_half(h.half);
        auto* pixels = static_cast<uint8_t*>(host.display->pixels);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(render_target.line_pointer), pixels + h.origin);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(render_target.upper_bound), pixels + 240 * 800);
        EXPECT_EQ(video_timing.first_line, h.first_line);
        EXPECT_EQ(video_timing.line_count, 120);
        EXPECT_EQ(video_timing.first_char, 6);
        EXPECT_EQ(video_timing.chars_per_line, 50);
    }
}

TEST_F(Renderer, UltraModeHalvesTogetherMakeTheFastModePicture) {
    HostSurfaces host;
    // The shift term changes the pattern every 64 bytes, so that misplaced rows are likely to
    // show. The sum wraps to 8 bits, and the byte at 0xC000 is 0.
    for (int i = 0; i < 0x4000; ++i) base_ram()[0xC000 + i] = uint8_t(i * 7 + (i >> 6));
    for (int pen = 0; pen < 4; ++pen) set_ink(pen, pen * 7 + 1);
    set_ink(BORDER_PEN, 12);

    auto fill = [&] { SDL_FillRect(host.display, nullptr, SENTINEL); };
    // Copies row by row, because the surface steps by its pitch while the copy is packed at 400
    // pixels a row.
    auto capture = [&] {
        std::vector<uint16_t> out(400 * 240);
        for (int y = 0; y < 240; ++y)
            std::memcpy(&out[y * 400], static_cast<uint8_t*>(host.display->pixels) + y * host.display->pitch, 800);
        return out;
    };

    set_render_mode(RENDER_FAST);
    ASSERT_TRUE(run_to_frame_end());
    ASSERT_TRUE(run_to_frame_end());
    // Filled at a frame end, so the captured picture comes from one full frame, run from one frame
    // end to the next.
    fill();
    ASSERT_TRUE(run_to_frame_end());
    std::vector<uint16_t> fast = capture();

    // As the frame loop drives render mode 0: each frame end prepares the other half.
    int phase = 0;
    set_render_mode(RENDER_ULTRA);
    fill();
    // The phases run 0, 1, 0, 1, so each half is drawn twice. The fill is done once before the
    // loop; filling for each frame would wipe the half drawn before.
    for (int frame = 0; frame < 4; ++frame) {
        set_render_half(phase);
        phase ^= 1;
        render_target_rewind();
        ASSERT_TRUE(run_to_frame_end());
    }
    EXPECT_TRUE(capture() == fast) << "two half frames give the whole picture";
    // The border fills the display's width either side of the CPC's screen at columns 40..359.
    EXPECT_EQ(fast[20 * 400 + 0], colour_of(12)) << "the left border";
    EXPECT_EQ(fast[20 * 400 + 39], colour_of(12)) << "the left border";
    // Column 40 shows the first pixel of the byte at 0xC000. Pen * 7 + 1 repeats the ink formula
    // above: byte 0 gives pen 0 and so colour 1, which differs from the border's 12.
    EXPECT_EQ(fast[20 * 400 + 40], colour_of(pixel_tables.mode1_pixels[base_ram()[0xC000]][0] * 7 + 1));
    EXPECT_EQ(fast[20 * 400 + 360], colour_of(12)) << "the right border";
    EXPECT_EQ(fast[20 * 400 + 399], colour_of(12)) << "the right border";
}

}  // namespace

// Every screen byte in turn, drawn as runs of 16 characters the way the beam draws a line (from
// the ready-made byte colours, or from the pen pairs once a frame has used up its builds) into
// rows 0..15, and character by character from the pen pairs into rows 16..31: alike, also after
// an ink change.
TEST_F(Renderer, ScreenRunsDrawWhatSingleCharactersDraw) {
    struct Case {
        const char* name;
        bool builds_used_up;
    } cases[] = {{"byte colours", false}, {"pen pairs", true}};
    for (const Case& c : cases) {
        for (int mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << mode);
            attach_surface(128, 32);
            for (int pen = 0; pen < 16; ++pen) set_ink(pen, DISTINCT_COLOURS[pen]);
            // Counts up from 0 to 255, then down from 255 to 0. Going up, even values fall on a
            // character's first byte and odd ones on its second; going down they swap, so every
            // value is drawn in both positions.
            for (int i = 0; i < 512; ++i) base_ram()[i] = uint8_t(i < 256 ? i : 511 - i);
            gate_array.screen_mode = mode;
            // With the count already at the frame's limit, the run has to draw from the pen pairs;
            // from 0 it may build the byte colours.
            byte_colour_cache.builds = c.builds_used_up ? BYTE_COLOUR_BUILDS_PER_FRAME : 0;
            auto draw_and_compare = [&](const char* when) {
                fill_sentinel();
                for (int row = 0; row < 16; ++row) {
                    uint32_t* line = render_target.lower_bound + row * render_target.line_stride_words;
                    draw_screen_run(line, uint32_t(row * 32), 16);
                    // The single characters go 16 rows below the run and read the same RAM, so row
                    // and row + 16 must match.
                    render_target.line_pointer = line + 16 * render_target.line_stride_words;
                    render_target.x_words = 0;
                    for (int ch = 0; ch < 16; ++ch) draw_screen_char(uint16_t(row * 32 + 2 * ch));
                }
                // Without this, two paths that both drew nothing would compare equal, SENTINEL
                // against SENTINEL.
                EXPECT_NE(pixel(0, 0), SENTINEL) << when;
                for (int row = 0; row < 16; ++row)
                    for (int x = 0; x < 128; ++x)
                        ASSERT_EQ(pixel(x, row), pixel(x, row + 16)) << when << " row " << row << " x " << x;
            };
            draw_and_compare("first inks");
            set_ink(1, 11);
            set_ink(2, 26);
            draw_and_compare("after an ink change");
            // One build for each drawing pass: the 16 runs of a pass share it, and the two ink
            // changes together cost a single rebuild. When the builds are used up, the count stays
            // at its limit.
            EXPECT_EQ(byte_colour_cache.builds, c.builds_used_up ? BYTE_COLOUR_BUILDS_PER_FRAME : 2);
            // Gives each mode a fresh fixture. Tearing down first keeps the calls paired with the
            // SetUp that the framework ran before the test and the TearDown it runs after.
            TearDown();
            SetUp();
        }
    }
}
