// The menu font's layout and coverage, and the decoding of texts into glyph codes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "menu/font.h"

namespace {

// Rows run from top to bottom, one byte each. Bit 5 is the leftmost column and bit 0 the
// rightmost.
struct FixedGlyph {
    int code;
    uint8_t rows[FONT_HEIGHT];
};

TEST(MenuFont, KeepsTheGlyphsOthersDependOn) {
    // The crossbar of A, 0x3E, sets columns 0 to 4 and leaves column 5 clear as the gap to the
    // next letter. The checkerboard alternates 0x2A and 0x15, so it reaches both side columns and
    // neighbouring cells join up.
    const FixedGlyph glyphs[] = {
        {65, {0x00, 0x08, 0x14, 0x22, 0x22, 0x3E, 0x22, 0x22, 0x00, 0x00}},   // A
        {103, {0x00, 0x00, 0x00, 0x1E, 0x22, 0x22, 0x1E, 0x02, 0x22, 0x1C}},  // g
        {1, {0x00, 0x00, 0x08, 0x1C, 0x3E, 0x1C, 0x08, 0x00, 0x00, 0x00}},    // diamond
        {2, {0x2A, 0x15, 0x2A, 0x15, 0x2A, 0x15, 0x2A, 0x15, 0x2A, 0x15}},    // checkerboard
    };
    for (const FixedGlyph& g : glyphs)
        for (int row = 0; row < FONT_HEIGHT; ++row)
            EXPECT_EQ(menu_font[g.code][row], g.rows[row]) << "glyph " << g.code << " row " << row;
}

// The code indexes the font directly, so it must lie between 0 and FONT_GLYPHS - 1.
bool blank(int code) {
    for (int row = 0; row < FONT_HEIGHT; ++row)
        if (menu_font[code][row]) return false;
    return true;
}

TEST(MenuFont, CoversTheCodesItShouldAndLeavesTheRestBlank) {
    for (int code = 0; code < FONT_GLYPHS; ++code) {
        // Besides 0 and the space these are the delete code 127, the control codes 128 to 159 and
        // the no-break space 160. The comparison works both ways: a missing glyph fails as much as
        // an unexpected one.
        bool should_be_blank = code == 0 || code == 32 || (code >= 127 && code <= 160);
        EXPECT_EQ(blank(code), should_be_blank) << "glyph " << code;
        for (int row = 0; row < FONT_HEIGHT; ++row)
            EXPECT_EQ(menu_font[code][row] & 0xC0, 0) << "bits 6-7 of glyph " << code;
    }
}

std::vector<int> letters_and_digits() {
    std::vector<int> codes;
    for (int c = '0'; c <= '9'; ++c) codes.push_back(c);
    for (int c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
    for (int c = 'a'; c <= 'z'; ++c) codes.push_back(c);
    for (int c = 192; c <= 255; ++c)
        if (c != 215 && c != 247) codes.push_back(c);  // multiplication and division signs
    return codes;
}

TEST(MenuFont, LettersStandOnePixelApartOnACommonLine) {
    const std::string descenders = "gjpqy";
    for (int code : letters_and_digits()) {
        SCOPED_TRACE(code);
        for (int row = 0; row < FONT_HEIGHT; ++row)
            EXPECT_EQ(menu_font[code][row] & 0x01, 0) << "rightmost column, row " << row;
        // Accented letters are held only to the free right column; rows 0 and 9 are open to them.
        if (code < 128) {
            EXPECT_EQ(menu_font[code][0], 0) << "row 0 is the gap above ASCII letters";
            bool descends = descenders.find(static_cast<char>(code)) != std::string::npos;
            // Equality demands both directions: g, j, p, q and y must reach row 9, and no other
            // ASCII letter or digit may.
            EXPECT_EQ(menu_font[code][9] != 0, descends) << "only descenders reach row 9";
        }
    }
}

TEST(MenuFont, PrintingCharactersAreAllDifferent) {
    std::set<std::string> seen;
    for (int code = 33; code <= 126; ++code) {
        // The length is given because rows may be zero: read as a C string, a glyph with an empty
        // top row would end at once, and all of those would look the same.
        std::string rows(reinterpret_cast<const char*>(menu_font[code]), FONT_HEIGHT);
        EXPECT_TRUE(seen.insert(rows).second) << "glyph " << code << " repeats an earlier one";
    }
    // Accented capitals differ from their plain letters and from each other.
    std::set<std::string> latin;
    for (int code = 192; code <= 255; ++code) {
        std::string rows(reinterpret_cast<const char*>(menu_font[code]), FONT_HEIGHT);
        EXPECT_TRUE(latin.insert(rows).second) << "glyph " << code;
    }
}

struct DecodeCase {
    const char* name;
    std::string text;
    std::vector<int> glyphs;
};

TEST(MenuFont, DecodesLatinOneFromUtf8AndPlainBytes) {
    // After 0xC2 the second byte is the glyph itself, 0xA3 = 163. After 0xC3 it is raised by 0x40:
    // 0x80 becomes 192 and 0xA9 becomes 233. A lead byte with nothing after it stands for itself.
    const DecodeCase cases[] = {
        {"plain ASCII", "Ab", {'A', 'b'}},
        {"UTF-8 small e acute", "\xC3\xA9", {233}},
        {"Latin-1 small e acute", "\xE9", {233}},
        {"UTF-8 pound sign", "\xC2\xA3", {163}},
        {"UTF-8 capital A grave", "\xC3\x80", {192}},
        {"mixed", "x\xC3\xBCy", {'x', 252, 'y'}},
        {"lead byte at the end", "a\xC3", {'a', 0xC3}},
        {"lone C2 at the end", "\xC2", {0xC2}},
        {"other bytes are their own glyph", "\xE2\x82\xAC", {0xE2, 0x82, 0xAC}},
        {"empty", "", {}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> got;
        const char* p = c.text.c_str();
        uint8_t glyph;
        // next_glyph returns the number of bytes it used, two for a UTF-8 pair and 0 at the end of
        // the text, which ends the loop.
        for (int used; (used = next_glyph(p, glyph)) != 0; p += used) got.push_back(glyph);
        EXPECT_EQ(got, c.glyphs);
    }
}

}  // namespace
