// PNG reading into 16-bit surfaces, writing 8-bit RGB, thumbnails and screenshots.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>
#include <sys/resource.h>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/display.h"
#include "host/png_image.h"
#include "support/png_fixture.h"

using namespace png_fixture;

namespace {

// Marks pixels that a load has not touched. It differs from every colour expected in load_cases,
// so a stray write shows.
constexpr uint16_t SENTINEL = 0x1234;

struct SurfaceDeleter {
    // Runs when a Surface leaves scope, so a failed ASSERT that returns early still frees the
    // pixels.
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// The caller owns the result. Pixels hold SENTINEL unless another fill is given.
Surface surface_565(int w, int h, uint16_t fill = SENTINEL) {
    Surface s(make_565_surface(w, h));
    fill_surface(s.get(), fill);
    return s;
}

bool all_pixels_are(SDL_Surface* s, uint16_t value) {
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if (pixel(s, x, y) != value) return false;
    return true;
}

// ---- Writing: the 16-bit to 8-bit conversion leaves the low bits 0. ----

struct SaveCase {
    const char* name;
    uint16_t pixel;
    // The 8-bit values expected in the file. Red and blue are the 5-bit field shifted left by 3,
    // green the 6-bit field shifted by 2, so full white gives 31 << 3 = 248 and 63 << 2 = 252, not
    // 255. 0x0821 has the lowest bit of each field set and gives 8, 4, 8.
    uint8_t r, g, b;
};

TEST(PngSave, ConvertsEach565PixelToItsTopBits) {
    const SaveCase cases[] = {
        {"white", 0xFFFF, 248, 252, 248},
        {"black", 0x0000, 0, 0, 0},
        {"red", 0xF800, 248, 0, 0},
        {"green", 0x07E0, 0, 252, 0},
        {"blue", 0x001F, 0, 0, 248},
        {"lowest bit of each", 0x0821, 8, 4, 8},
        {"CPC bright yellow", rgb565(255, 255, 0), 248, 252, 0},
    };
    TempDir dir;
    // One column for each case, repeated on a second row so that the step from row to row is
    // checked along with the conversion.
    Surface s = surface_565(static_cast<int>(std::size(cases)), 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        pixel(s.get(), static_cast<int>(i), 0) = cases[i].pixel;
        pixel(s.get(), static_cast<int>(i), 1) = cases[i].pixel;
    }
    ASSERT_TRUE(save_png(s.get(), dir.file("out.png").c_str()));
    DecodedPng png = decode_png(dir.file("out.png"));
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, s->w);
    ASSERT_EQ(png.height, 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (int y = 0; y < 2; ++y) {
            const uint8_t* p = png.at(static_cast<int>(i), y);
            EXPECT_EQ(p[0], cases[i].r) << cases[i].name;
            EXPECT_EQ(p[1], cases[i].g) << cases[i].name;
            EXPECT_EQ(p[2], cases[i].b) << cases[i].name;
        }
    }
}

// Nothing is lost on the way although the file has 8-bit channels: saving puts the 5 or 6 bits at
// the top of the byte, and loading takes the same bits back.
TEST(PngSave, RoundTripGivesBackEveryPixel) {
    TempDir dir;
    Surface out = surface_565(400, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 400; ++x) pixel(out.get(), x, y) = static_cast<uint16_t>(x * 167 + y * 4099);
    ASSERT_TRUE(save_png(out.get(), dir.file("screen.png").c_str()));
    Surface in = surface_565(400, 240, 0);
    ASSERT_TRUE(load_png_into(in.get(), dir.file("screen.png").c_str()));
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 400; ++x)
            ASSERT_EQ(pixel(in.get(), x, y), pixel(out.get(), x, y)) << x << "," << y;
}

TEST(PngSave, RefusesWhatItCannotWriteAndLeavesNoFile) {
    TempDir dir;
    Surface s = surface_565(8, 8);
    // A 32-bit surface; save_png takes 16-bit pixels and has to refuse it before it creates a
    // file.
    Surface deep(SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0));
    EXPECT_FALSE(save_png(nullptr, dir.file("a.png").c_str()));
    EXPECT_FALSE(save_png(deep.get(), dir.file("b.png").c_str()));
    EXPECT_FALSE(save_png(s.get(), (dir.path() + "/missing/c.png").c_str()));
    EXPECT_FALSE(file_exists(dir.file("a.png")));
    EXPECT_FALSE(file_exists(dir.file("b.png")));
    // An empty folder also rules out a leftover under any other name, which the two checks by name
    // would miss.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(PngSave, WritesSurfacesWiderThanTheOldRowLimit) {
    TempDir dir;
    Surface s = surface_565(640, 4, 0xFFFF);
    ASSERT_TRUE(save_png(s.get(), dir.file("wide.png").c_str()));
    DecodedPng png = decode_png(dir.file("wide.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 640);
    // The last pixel of the last row: a row cut short or a wrong row length would show here. 252
    // is the green of a white pixel.
    EXPECT_EQ(png.at(639, 3)[1], 252);
}

// ---- Reading every PNG layout: 8-bit channels, blue first, into the display format. ----

struct LoadCase {
    const char* name;
    PngLayout layout;
    std::vector<uint16_t> expected;  // row by row
};

std::vector<LoadCase> load_cases() {
    std::vector<LoadCase> cases;
    // The initialisers run: width, height, colour type, bit depth, interlaced, the packed bytes of
    // all rows, the palette as RGB triples, and the alpha values of the palette entries.
    PngLayout grey8{3, 1, PNG_COLOR_TYPE_GRAY, 8, false, {0, 128, 255}, {}, {}};
    cases.push_back({"grey 8-bit", grey8, {0, rgb565(128, 128, 128), 0xFFFF}});
    // 1-bit grey: 1 0 1 1 packed in one byte; packing and expansion give 0 or 255.
    PngLayout grey1{4, 1, PNG_COLOR_TYPE_GRAY, 1, false, {0xB0}, {}, {}};
    cases.push_back({"grey 1-bit", grey1, {0xFFFF, 0, 0xFFFF, 0xFFFF}});
    PngLayout grey2{2, 1, PNG_COLOR_TYPE_GRAY, 2, false, {0x60}, {}, {}};  // levels 1, 2 -> 85, 170
    cases.push_back({"grey 2-bit", grey2, {rgb565(85, 85, 85), rgb565(170, 170, 170)}});
    // In the 16-bit rows the second byte of each pair is the one expected on the surface: the pair
    // 0x00, 0x80 gives grey 128. The RGB 16-bit case below follows the same order.
    PngLayout grey16{2, 1, PNG_COLOR_TYPE_GRAY, 16, false, {0x00, 0x80, 0xFF, 0xFF}, {}, {}};
    cases.push_back({"grey 16-bit", grey16, {rgb565(128, 128, 128), 0xFFFF}});
    // The first pixel has alpha 0 and still shows as grey 200: alpha is dropped, not blended with
    // what the surface held.
    PngLayout grey_alpha{2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {200, 0, 40, 255}, {}, {}};
    cases.push_back({"grey with alpha", grey_alpha, {rgb565(200, 200, 200), rgb565(40, 40, 40)}});
    PngLayout rgb8{2, 1, PNG_COLOR_TYPE_RGB, 8, false, {255, 0, 0, 10, 200, 90}, {}, {}};
    cases.push_back({"RGB 8-bit", rgb8, {0xF800, rgb565(10, 200, 90)}});
    PngLayout rgb16{1, 1, PNG_COLOR_TYPE_RGB, 16, false, {0, 0x12, 0, 0x80, 0xFF, 0xFF}, {}, {}};
    cases.push_back({"RGB 16-bit", rgb16, {rgb565(0x12, 0x80, 0xFF)}});
    PngLayout rgba{2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {0, 0, 255, 0, 7, 8, 9, 128}, {}, {}};
    cases.push_back({"RGBA, alpha ignored", rgba, {0x001F, rgb565(7, 8, 9)}});
    // The indices are out of order on purpose for the check: 2, 0, 1 must give the third, first
    // and second palette triples, so a reader that copied the palette straight through would fail.
    PngLayout pal8{3, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {2, 0, 1},
                 {255, 255, 0, 0, 0, 128, 255, 128, 0}, {}};
    cases.push_back({"palette 8-bit", pal8, {rgb565(255, 128, 0), rgb565(255, 255, 0), rgb565(0, 0, 128)}});
    // 0x1B is 00 01 10 11 in binary, four 2-bit indices with the leftmost pixel in the highest
    // bits.
    PngLayout pal2{4, 1, PNG_COLOR_TYPE_PALETTE, 2, false, {0x1B},  // indices 0 1 2 3
                 {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}, {}};
    cases.push_back({"palette 2-bit", pal2, {0, 0xF800, 0x07E0, 0x001F}});
    // Entry 0 is fully transparent, yet its colour 10, 20, 30 is expected on the surface, as with
    // the alpha channel above.
    PngLayout pal_trns{2, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {0, 1}, {10, 20, 30, 40, 50, 60}, {0}};
    cases.push_back({"palette with transparency", pal_trns, {rgb565(10, 20, 30), rgb565(40, 50, 60)}});
    // Interlaced PNG stores the pixels in several passes, so a row is complete only after the last
    // pass that touches it. The chequerboard shows pixels put in the wrong place.
    PngLayout interlaced{3, 3, PNG_COLOR_TYPE_GRAY, 8, true, {0, 255, 0, 255, 0, 255, 0, 255, 0}, {}, {}};
    cases.push_back({"interlaced", interlaced, {0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF, 0}});
    return cases;
}

TEST(PngLoad, ReadsEveryLayoutIntoTheTopLeftCorner) {
    TempDir dir;
    for (const LoadCase& c : load_cases()) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("case.png");
        ASSERT_TRUE(write_png(path, c.layout));
        // Larger than every picture in load_cases, so there are pixels to the right and below that
        // must keep SENTINEL.
        Surface s = surface_565(8, 4);
        ASSERT_TRUE(load_png_into(s.get(), path.c_str()));
        for (int y = 0; y < s->h; ++y) {
            for (int x = 0; x < s->w; ++x) {
                bool inside = x < c.layout.width && y < c.layout.height;
                // expected is stored row by row with the picture's width as its stride, not the
                // surface's: in the 3 by 3 case, x 1 and y 2 read entry 7.
                uint16_t want = inside ? c.expected[y * c.layout.width + x] : SENTINEL;
                EXPECT_EQ(pixel(s.get(), x, y), want) << "pixel " << x << "," << y;
            }
        }
    }
}

struct SizeCase {
    int width, height;
    bool fits;
};

// The width and the height are each exceeded by one pixel on their own, so a check that looked at
// one side or at the total area would not pass.
TEST(PngLoad, AcceptsPicturesUpToTheSurfaceSizeOnly) {
    const SizeCase cases[] = {
        {THUMB_WIDTH, THUMB_HEIGHT, true},      {1, 1, true},
        {THUMB_WIDTH + 1, THUMB_HEIGHT, false}, {THUMB_WIDTH, THUMB_HEIGHT + 1, false},
        {400, 240, false},
    };
    TempDir dir;
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        PngLayout layout{c.width, c.height, PNG_COLOR_TYPE_GRAY, 8, false,
                     std::vector<uint8_t>(static_cast<size_t>(c.width) * c.height, 255), {}, {}};
        ASSERT_TRUE(write_png(dir.file("size.png"), layout));
        Surface thumb = surface_565(THUMB_WIDTH, THUMB_HEIGHT);
        EXPECT_EQ(load_png_into(thumb.get(), dir.file("size.png").c_str()), c.fits);
        // A refused picture must not be drawn in part or cropped. For an accepted one the far
        // corner is checked, which is the last pixel written when rows are filled in order.
        if (!c.fits) EXPECT_TRUE(all_pixels_are(thumb.get(), SENTINEL)) << "nothing drawn";
        else EXPECT_EQ(pixel(thumb.get(), c.width - 1, c.height - 1), 0xFFFF);
    }
}

// A valid little PNG to cut and corrupt.
std::vector<uint8_t> good_png_bytes(const TempDir& dir) {
    // Besides returning the bytes, this leaves good.png in dir, which
    // RefusesMissingFilesAndSurfacesItCannotFill loads later. The varied pixel bytes keep the
    // compressed data long enough for the cuts made below.
    PngLayout layout{16, 16, PNG_COLOR_TYPE_RGB, 8, false, std::vector<uint8_t>(16 * 16 * 3), {}, {}};
    for (size_t i = 0; i < layout.rows.size(); ++i) layout.rows[i] = static_cast<uint8_t>(i * 31);
    write_png(dir.file("good.png"), layout);
    return read_file(dir.file("good.png"));
}

// PNG stores its numbers with the highest byte first: the shifts are 24, 16, 8 and 0. The four
// bytes must already exist, as nothing is appended.
void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Re-seals a chunk after its contents were changed, so that only the contents are wrong.
void fix_crc(std::vector<uint8_t>& b, size_t chunk_start) {
    // A chunk is a 4-byte length, a 4-byte type, the contents and a 4-byte checksum. The length
    // field is trusted here to find the end, so a caller may change the contents but not the
    // length.
    uint32_t length = (b[chunk_start] << 24) | (b[chunk_start + 1] << 16) |
                      (b[chunk_start + 2] << 8) | b[chunk_start + 3];
    // The checksum covers type and contents but not the length field. For the header chunk that is
    // 13 + 4 = 17 bytes from offset 12, and the result goes to offset 8 + 8 + 13 = 29.
    uLong crc = crc32(0, &b[chunk_start + 4], length + 4);
    put_be32(b, chunk_start + 8 + length, static_cast<uint32_t>(crc));
}

constexpr size_t IHDR_AT = 8;             // chunk start after the signature
// Skips the chunk's length and type. From here the height is at +4, the bit depth at +8 and the
// colour type at +9.
constexpr size_t IHDR_WIDTH = IHDR_AT + 8;
// The header chunk takes 4 + 4 + 13 + 4 = 25 bytes, so the image data chunk starts at offset 33.
constexpr size_t IDAT_AT = IHDR_AT + 25;  // the writer puts IDAT straight after IHDR

// A suggested-palette chunk before the image data that claims `length` bytes, of which the file
// holds four.
std::vector<uint8_t> claiming_chunk(const std::vector<uint8_t>& good, uint32_t length) {
    // Keeps the signature and the intact header chunk, 33 bytes, so that a reader gets as far as
    // the false length. With the 12 bytes added below the file is 45 bytes long and has no
    // checksum for the last chunk.
    std::vector<uint8_t> b(good.begin(), good.begin() + IDAT_AT);
    const uint8_t chunk[] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length),
                             's', 'P', 'L', 'T', 'p', 'a', 'l', 0};
    b.insert(b.end(), chunk, chunk + sizeof chunk);
    return b;
}

TEST(PngLoad, RejectsMalformedFilesWithoutTouchingTheSurface) {
    TempDir dir;
    const std::vector<uint8_t> good = good_png_bytes(dir);
    // The cuts and edits below reach up to 20 bytes into the image data chunk; a shorter file
    // would put those iterators past the end.
    ASSERT_GT(good.size(), IDAT_AT + 20);
    // IDAT_AT assumes that the writer puts no other chunk in between. If it did, the edits below
    // would damage the wrong chunk and the case names would no longer be true.
    ASSERT_EQ(std::memcmp(&good[IDAT_AT + 4], "IDAT", 4), 0);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty file", {}});
    cases.push_back({"seven bytes of signature", std::vector<uint8_t>(good.begin(), good.begin() + 7)});
    cases.push_back({"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)});
    cases.push_back({"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 20)});
    cases.push_back({"cut inside the image data", std::vector<uint8_t>(good.begin(), good.begin() + IDAT_AT + 20)});
    // The end chunk has no contents, so it is 4 + 4 + 4 = 12 bytes. All pixel data is still
    // present in this file, and it must be refused all the same.
    cases.push_back({"cut before the end chunk", std::vector<uint8_t>(good.begin(), good.end() - 12)});
    cases.push_back({"text file", {'h', 'e', 'l', 'l', 'o', ' ', 'p', 'n', 'g', '\n'}});
    {
        std::vector<uint8_t> b = good;
        // The lowest byte of the width: 16 becomes 17, a legal value, so the checksum alone gives
        // the change away.
        b[IHDR_WIDTH + 3] ^= 0x01;  // header changed, checksum not
        cases.push_back({"header checksum wrong", b});
    }
    {
        std::vector<uint8_t> b = good;
        put_be32(b, IHDR_WIDTH, 0);
        // Without a fresh checksum the file would be refused for that reason, and the zero width
        // would never be looked at.
        fix_crc(b, IHDR_AT);
        cases.push_back({"width 0", b});
    }
    {
        std::vector<uint8_t> b = good;
        // The largest width and height PNG allows, 2^31 - 1. Multiplying either by 3 bytes a pixel
        // no longer fits in 32 bits.
        put_be32(b, IHDR_WIDTH, 0x7FFFFFFF);
        put_be32(b, IHDR_WIDTH + 4, 0x7FFFFFFF);
        fix_crc(b, IHDR_AT);
        cases.push_back({"two thousand million pixels square", b});
    }
    {
        std::vector<uint8_t> b = good;
        // Legal for PNG, but 100000 rows of 300000 bytes would come to 30 thousand million bytes;
        // the size has to be refused before memory is claimed for the picture.
        put_be32(b, IHDR_WIDTH, 100000);
        put_be32(b, IHDR_WIDTH + 4, 100000);
        fix_crc(b, IHDR_AT);
        cases.push_back({"huge but legal size", b});
    }
    {
        std::vector<uint8_t> b = good;
        b[IHDR_WIDTH + 8] = 3;  // bit depth 3 does not exist
        fix_crc(b, IHDR_AT);
        cases.push_back({"impossible bit depth", b});
    }
    {
        std::vector<uint8_t> b = good;
        b[IHDR_WIDTH + 9] = 3;  // paletted, but there is no palette
        fix_crc(b, IHDR_AT);
        cases.push_back({"palette image without palette", b});
    }
    {
        std::vector<uint8_t> b = good;
        // Starts after the chunk's length and type. The checksum is made right again below, so the
        // file passes that check and fails when the data is decompressed.
        for (size_t i = IDAT_AT + 8; i < IDAT_AT + 18; ++i) b[i] = 0xFF;  // not a zlib stream
        fix_crc(b, IDAT_AT);
        cases.push_back({"image data not compressed data", b});
    }

    cases.push_back({"no end chunk", std::vector<uint8_t>(good.begin(), good.end() - 12)});
    cases.push_back({"a chunk claiming 2 GB", claiming_chunk(good, 0x7FFFFFF0u)});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_file(dir.file("bad.png"), c.bytes));
        // The same size as the good picture, so the files that keep its header are not refused
        // merely for being too large.
        Surface s = surface_565(16, 16);
        EXPECT_FALSE(load_png_into(s.get(), dir.file("bad.png").c_str()));
        // Some of these files hold readable rows before the fault, so the surface may be filled
        // only once the whole file has been read.
        EXPECT_TRUE(all_pixels_are(s.get(), SENTINEL));
    }
}

long peak_kilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The highest resident memory of the process so far, in kilobytes on Linux. It never goes
    // down, so memory that was claimed, used and freed again still counts.
    return usage.ru_maxrss;
}

// Both PNG readers claim memory for a chunk as long as the chunk says: a file of a few dozen bytes
// that claims 2 GB is refused before that, with the program's memory as it was.
TEST(PngLoad, AChunkClaimingMoreThanTheFileHoldsTakesNoMemory) {
    TempDir dir;
    std::vector<uint8_t> good = good_png_bytes(dir);
    // A claim of 1795162136 bytes in a 45-byte file. The number is within PNG's limit for a chunk
    // length, so it cannot be refused as malformed by its value alone.
    ASSERT_TRUE(write_file(dir.file("claim.png"), claiming_chunk(good, 0x6B000018u)));
    const long before = peak_kilobytes();
    Surface s = surface_565(16, 16);
    EXPECT_FALSE(load_png_into(s.get(), dir.file("claim.png").c_str()));
    Surface screen = surface_565(DISPLAY_WIDTH, DISPLAY_HEIGHT);
    SDL_Surface* saved = display.back_buffer;
    // Lends load_picture a back buffer without opening the display. The old pointer goes back
    // right after the call, because screen is freed at the end of the test while display lives on.
    display.back_buffer = screen.get();
    SDL_Surface* picture = load_picture(dir.file("claim.png").c_str());
    display.back_buffer = saved;
    EXPECT_EQ(picture, nullptr);
    free_picture(picture);
    // 64 MB leaves room for the surfaces and the libraries' own buffers and is still far below the
    // claimed size.
    EXPECT_LT(peak_kilobytes() - before, 64 * 1024) << "kilobytes more at the peak";
}

TEST(PngLoad, RefusesMissingFilesAndSurfacesItCannotFill) {
    TempDir dir;
    good_png_bytes(dir);
    Surface s = surface_565(16, 16);
    Surface deep(SDL_CreateRGBSurface(SDL_SWSURFACE, 16, 16, 32, 0xFF0000, 0xFF00, 0xFF, 0));
    EXPECT_FALSE(load_png_into(s.get(), dir.file("absent.png").c_str()));
    // On Linux a directory can be opened for reading, and it is the read that fails, so checking
    // the open alone would not catch this.
    EXPECT_FALSE(load_png_into(s.get(), dir.path().c_str()));  // a directory
    EXPECT_FALSE(load_png_into(nullptr, dir.file("good.png").c_str()));
    EXPECT_FALSE(load_png_into(deep.get(), dir.file("good.png").c_str()));
    // Shows that good.png itself loads, so the two refusals before it come from the surface and
    // not from the file.
    EXPECT_TRUE(load_png_into(s.get(), dir.file("good.png").c_str()));
}

// ---- Thumbnails and screenshots: these use the display's surfaces. ----

class PngWithDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        display.splash_wait_ms = 0;
        // When this fails, the test body is skipped, so the tests can use the display's surfaces
        // without checking them; TearDown still runs.
        ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
        // The counter outlives a single test, and the screenshot tests expect numbering to start
        // at 0.
        reset_screenshot_counter();
    }
    void TearDown() override { display_close(); }
    TempDir scratch;
};

// Neighbours differ by 131 across and 977 down, so a thumbnail sampled one column or line off
// gives other values: pixel 0,0 is 5 and pixel 3,0 is 398.
uint16_t frame_pattern(int x, int y) { return static_cast<uint16_t>(x * 131 + y * 977 + 5); }

// From the CPC screen's left edge: the border left of it is not part of a thumbnail.
TEST_F(PngWithDisplay, SlotThumbnailTakesEveryThirdPixelOfEveryThirdLine) {
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) pixel(display.frame_surface, x, y) = frame_pattern(x, y);
    SDL_Surface* thumb = display.slot_thumbnails[2];
    std::string path = scratch.file("sav_game_2.png");
    // One call does both steps: it fills thumb from the frame surface and writes it to the file,
    // so both are checked below.
    ASSERT_TRUE(write_slot_thumbnail(thumb, path.c_str()));

    for (int y = 0; y < THUMB_HEIGHT; ++y)
        for (int x = 0; x < THUMB_WIDTH; ++x)
            ASSERT_EQ(pixel(thumb, x, y), frame_pattern(FRAME_WINDOW_X + 3 * x, 3 * y)) << x << "," << y;
    DecodedPng png = decode_png(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, THUMB_WIDTH);
    EXPECT_EQ(png.height, THUMB_HEIGHT);
    uint16_t p = frame_pattern(FRAME_WINDOW_X + 3 * 105, 3 * 79);
    EXPECT_EQ(png.at(105, 79)[0], ((p >> 11) & 0x1F) << 3);
    EXPECT_EQ(png.at(105, 79)[1], ((p >> 5) & 0x3F) << 2);
    EXPECT_EQ(png.at(105, 79)[2], (p & 0x1F) << 3);

    // And the save slots read it back into a thumbnail surface.
    fill_surface(display.preview_thumbnail, 0);
    ASSERT_TRUE(load_png_into(display.preview_thumbnail, path.c_str()));
    EXPECT_EQ(pixel(display.preview_thumbnail, 50, 40), frame_pattern(FRAME_WINDOW_X + 150, 120));
}

TEST_F(PngWithDisplay, FailedThumbnailWriteKeepsTheOldFile) {
    fill_frame_surface(0xF800);
    std::string path = scratch.file("sav_game_0.png");
    ASSERT_TRUE(write_slot_thumbnail(display.slot_thumbnails[0], path.c_str()));
    // Kept in memory for a byte by byte comparison. The frame gets another picture before the
    // second write, so a file that was replaced could not match by chance.
    const std::vector<uint8_t> old_file = read_file(path);

    // A card that fills up part-way: writes past a few bytes fail (root is not exempt).
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x) pixel(display.frame_surface, x, y) = frame_pattern(x, y);
    // Going over the file size limit raises this signal, which ends the process by default. When
    // it is ignored, the write returns an error instead, as on a full card.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Lowers just the soft limit; with the hard limit unchanged the process may raise it again.
    // Signature and header already take 33 bytes, so the write fails early in the image data.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = write_slot_thumbnail(display.slot_thumbnails[0], path.c_str());
    // The limit holds for the whole process, so it is lifted before the checks and whatever the
    // tests after this one write.
    setrlimit(RLIMIT_FSIZE, &old_limit);

    EXPECT_FALSE(written);
    // Writing straight over the old file would have cut it to 64 bytes at most, so the new picture
    // must not take its name until it is complete.
    EXPECT_EQ(read_file(path), old_file);
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        EXPECT_EQ(entry.path().filename(), "sav_game_0.png") << "no temporary left behind";
}

// A screenshot never replaces a file: the numbering starts at 0 in every run and passes over the
// numbers an earlier run left (screenshot_0 and screenshot_2 here, and a folder named like one);
// the eleventh shot of a run is screenshot_12, not screenshot_0 again.
TEST_F(PngWithDisplay, ScreenshotsTakeTheNextFreeNumberAndNeverReplaceAFile) {
    scratch.write("screenshot_0.png", "earlier run");
    scratch.write("screenshot_2.png", "earlier run");
    scratch.make_dir("screenshot_5.png");
    const int expected[] = {1, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13};
    int shot = 0;
    for (int number : expected) {
        fill_display(rgb565(shot * 20, shot * 20, shot * 20));
        // Asking does not use the number up: the write that follows must return the same one.
        EXPECT_EQ(next_screenshot_number(scratch.path().c_str()), number);
        EXPECT_EQ(write_screenshot(scratch.path().c_str()), number);
        DecodedPng png = decode_png(scratch.file("screenshot_" + std::to_string(number) + ".png"));
        ASSERT_TRUE(png.ok) << number;
        EXPECT_EQ(png.width, DISPLAY_WIDTH);
        EXPECT_EQ(png.height, DISPLAY_HEIGHT);
        // A different grey for each shot shows that the file holds this shot: shot 3 has level 60,
        // stored as 56 once the low three bits are gone.
        EXPECT_EQ(png.at(200, 120)[0], ((shot * 20) >> 3) << 3) << number;
        ++shot;
    }
    EXPECT_EQ(scratch.read("screenshot_0.png"), "earlier run");
    EXPECT_EQ(scratch.read("screenshot_2.png"), "earlier run");

    // The next run starts at 0 again and finds the same files.
    reset_screenshot_counter();
    // The three names made at the start and the eleven shots fill 0 to 13 without a gap.
    EXPECT_EQ(next_screenshot_number(scratch.path().c_str()), 14);
}

TEST_F(PngWithDisplay, ScreenshotIntoAMissingFolderIsLostQuietly) {
    EXPECT_EQ(write_screenshot((scratch.path() + "/nowhere").c_str()), -1);
    // The failed shot has used up number 0, so the counter moves on even when nothing was written.
    EXPECT_EQ(next_screenshot_number((scratch.path() + "/nowhere").c_str()), 1);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

TEST_F(PngWithDisplay, DisplayScreenshotHoldsTheBackBuffer) {
    fill_display(0);
    for (int x = 0; x < DISPLAY_WIDTH; ++x) pixel(display.back_buffer, x, 239) = 0xFFFF;
    ASSERT_TRUE(save_display_png(scratch.file("shot.png").c_str()));
    DecodedPng png = decode_png(scratch.file("shot.png"));
    ASSERT_TRUE(png.ok);
    // White on the last line and black on the one above show that the rows are neither shifted nor
    // upside down.
    EXPECT_EQ(png.at(399, 239)[1], 252);
    EXPECT_EQ(png.at(399, 238)[1], 0);
}

}  // namespace
