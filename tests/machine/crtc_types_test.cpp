// The five CRTC types, one rule family a test: each row a type and a register program with what
// the beam does or what the ports read back.
#include "machine/crtc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/machine_config.h"
#include "tests/machine/video_fixture.h"

namespace {

constexpr int LINE_US = 64;              // characters per scan line with the reset registers
constexpr int FRAME_US = 312 * LINE_US;  // a 50 Hz frame
constexpr int GUARD = 8 * FRAME_US;      // no measurement here runs longer

class CrtcTypes : public VideoBench {
public:
    void TearDown() override {
        machine_config.crtc_type = 0;
        VideoBench::TearDown();
    }
    // A fresh bench whose CRTC is of `type`, as a machine reset with that setting leaves it.
    void use_type(int type) {
        render_target_attach(PixelBuffer{}, 0);  // the previous case's picture goes
        if (surface) SDL_FreeSurface(surface);
        surface = nullptr;
        SetUp();
        machine_config.crtc_type = type;
        crtc_reset();
        ASSERT_EQ(crtc.type, type);
    }
    static uint8_t read_register(uint8_t number) {
        port_out(0xBC00, number);
        return port_in(0xBF00);
    }
    static uint8_t read_status() { return port_in(0xBE00); }
    // One character time, and whether a new scan line started with it: the one after R0's match
    // (a character count wrapping round to 0 is none).
    static bool step_is_new_line() {
        const bool total = crtc.crtc_flags & CRTC_H_TOTAL;
        video_step(1);
        return total;
    }
    // Character times up to and including the next one that starts a scan line.
    static int chars_to_new_line() {
        for (int chars = 1; chars <= GUARD; ++chars)
            if (step_is_new_line()) return chars;
        return -1;
    }
    // Scan lines started until `done` holds at a line start.
    template <typename Done>
    static int lines_until(Done done) {
        for (int lines = 1; lines <= GUARD / LINE_US; ++lines) {
            if (chars_to_new_line() < 0) return -1;
            if (done()) return lines;
        }
        return -1;
    }
    static bool frame_starts() { return crtc.row_count == 0 && crtc.raster8 == 0; }
};

std::string type_name(int type) { return "type " + std::to_string(type); }

// ---- What the ports read back ----

TEST_F(CrtcTypes, RegisterAndStatusPortsReadAsTheTypeAnswersThem) {
    struct Case {
        int type;
        uint8_t number;    // the register number selected
        uint8_t bfxx;      // what the register read port gives
        uint8_t bexx;      // what the status port gives
    };
    // R12 0x31, R13 0x42, R14 0x23, R15 0x54; the light pen registers 0; the display is on.
    const Case cases[] = {
        // Type 0: R12-R17 read back, the rest 0; the status port is not driven.
        {0, 12, 0x31, 0xFF}, {0, 13, 0x42, 0xFF}, {0, 14, 0x23, 0xFF}, {0, 15, 0x54, 0xFF},
        {0, 17, 0x00, 0xFF}, {0, 1, 0x00, 0xFF},  {0, 20, 0x00, 0xFF}, {0, 31, 0x00, 0xFF},
        {0, 12 + 32, 0x31, 0xFF},  // five bits of the number count
        // Type 1: only R14-R17; R31 is not driven; a status register.
        {1, 12, 0x00, 0x00}, {1, 13, 0x00, 0x00}, {1, 14, 0x23, 0x00}, {1, 15, 0x54, 0x00},
        {1, 4, 0x00, 0x00},  {1, 31, 0xFF, 0x00},
        // Type 2: only R14-R17, no status.
        {2, 12, 0x00, 0xFF}, {2, 14, 0x23, 0xFF}, {2, 15, 0x54, 0xFF}, {2, 31, 0x00, 0xFF},
        // Types 3 and 4: the number's low three bits; the status port mirrors the read port.
        {3, 0, 0x00, 0x00}, {3, 2, 0x00, 0x00}, {3, 3, 0x00, 0x00}, {3, 4, 0x31, 0x31},
        {3, 5, 0x42, 0x42}, {3, 6, 0x23, 0x23}, {3, 7, 0x54, 0x54}, {3, 12, 0x31, 0x31},
        {3, 13, 0x42, 0x42}, {3, 20, 0x31, 0x31}, {3, 31, 0x54, 0x54}, {3, 1, 0x00, 0x00},
        {4, 4, 0x31, 0x31}, {4, 12, 0x31, 0x31}, {4, 15, 0x54, 0x54}, {4, 23, 0x54, 0x54},
        {4, 9, 0x00, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(type_name(c.type) + ", register " + std::to_string(c.number));
        use_type(c.type);
        set_crtc(12, 0x31);
        set_crtc(13, 0x42);
        set_crtc(14, 0x23);
        set_crtc(15, 0x54);
        EXPECT_EQ(read_register(c.number), c.bfxx);
        EXPECT_EQ(read_status(), c.bexx);
        EXPECT_EQ(port_in(0xBC00), 0xFF) << "the select port drives nothing";
        EXPECT_EQ(port_in(0xBD00), 0xFF) << "nor does the write port";
    }
}

TEST_F(CrtcTypes, StatusBitsAndThePpiTellTheTypesApart) {
    // The signatures detection programs look for, at a scan line of the reset frame (VSYNC on
    // lines 240-247, the vertical border from line 200).
    struct Case {
        const char* what;
        int type;
        int line;
        uint8_t number;  // selected before the status port is read
        uint8_t status;
    };
    const Case cases[] = {
        {"type 1: the vertical border's bit", 1, 199, 0, 0x00},
        {"type 1: the vertical border's bit", 1, 200, 0, 0x20},
        {"type 1: the vertical border's bit", 1, 311, 0, 0x20},
        {"type 3: the last VSYNC line (status 1)", 3, 246, 2, 0x00},
        {"type 3: the last VSYNC line (status 1)", 3, 247, 2, 0x20},
        {"type 3: the last VSYNC line (status 1)", 3, 248, 2, 0x00},
        {"type 4: the last VSYNC line, register 10", 4, 247, 10, 0x20},
        {"type 4: outside VSYNC", 4, 100, 10, 0x00},
        {"type 0: nothing at the status port", 0, 247, 2, 0xFF},
        {"type 2: nothing at the status port", 2, 200, 0, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", line " + std::to_string(c.line));
        use_type(c.type);
        run_to_line(c.line);
        port_out(0xBC00, c.number);
        EXPECT_EQ(read_status(), c.status);
    }
    // A PPI mode set clears port C on the 8255 and keeps it in the Plus's ASIC (type 3).
    for (int type = 0; type < CRTC_TYPE_COUNT; ++type) {
        SCOPED_TRACE(type_name(type));
        use_type(type);
        port_out(0xF600, 0x05);
        port_out(0xF700, 0x82);
        EXPECT_EQ(port_in(0xF600), type == 3 ? 0x05 : 0x00);
    }
}

// ---- Sync widths ----

TEST_F(CrtcTypes, SyncWidthsFollowR3AsTheTypeReadsIt) {
    struct Case {
        int type;
        uint8_t r3;
        int vsync_lines;
        int hsync_chars;  // per line
    };
    const Case cases[] = {
        {0, 0x8E, 8, 14},  {0, 0x0E, 16, 14}, {0, 0x25, 2, 5},  {0, 0x20, 2, 0},
        {1, 0x8E, 16, 14}, {1, 0x25, 16, 5},  {1, 0x20, 16, 0},
        {2, 0x8E, 16, 14}, {2, 0x25, 16, 5},  {2, 0x20, 16, 16},
        {3, 0x8E, 8, 14},  {3, 0x00, 16, 16}, {3, 0x25, 2, 5},
        {4, 0x3E, 3, 14},  {4, 0x20, 2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(type_name(c.type) + ", R3 " + std::to_string(c.r3));
        use_type(c.type);
        set_crtc(3, c.r3);
        // The HSYNC width is latched as a line starts: one frame's time from the next line on,
        // with VSYNC wholly inside it.
        ASSERT_GT(chars_to_new_line(), 0);
        int vsync_chars = 0, hsync_chars = 0;
        for (int us = 0; us < FRAME_US; ++us) {
            video_step(1);
            vsync_chars += (crtc.crtc_flags & CRTC_VSYNC) != 0;
            hsync_chars += (crtc.crtc_flags & CRTC_HSYNC) != 0;
        }
        EXPECT_EQ(vsync_chars, c.vsync_lines * LINE_US);
        EXPECT_EQ(hsync_chars, c.hsync_chars * 312);
    }
}

// ---- R8: display skew ----

TEST_F(CrtcTypes, SkewDelaysOrTurnsOffTheDisplayOnTheTypesThatHaveIt) {
    struct Case {
        int type;
        uint8_t r8;
        uint8_t skew;    // the countdown R8 leaves
        bool screen;     // a frame shows screen characters
    };
    const Case cases[] = {
        {0, 0x10, 1, true}, {0, 0x30, 255, false}, {1, 0x10, 0, true}, {1, 0x30, 0, true},
        {2, 0x20, 0, true}, {2, 0x30, 0, true},    {3, 0x20, 2, true}, {3, 0x30, 255, false},
        {4, 0x30, 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(type_name(c.type) + ", R8 " + std::to_string(c.r8));
        use_type(c.type);
        attach_surface();
        for (int pen = 0; pen < 16; ++pen) set_ink(pen, 4);
        set_ink(BORDER_PEN, 12);
        set_crtc(8, c.r8);
        EXPECT_EQ(crtc.skew, c.skew);
        settle();
        ASSERT_TRUE(run_to_frame_end());
        int screen_pixels = 0;
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x) screen_pixels += pixel(x, y) == colour_of(4);
        EXPECT_EQ(screen_pixels > 0, c.screen) << screen_pixels;
    }
}

// ---- R6: the vertical display enable ----

TEST_F(CrtcTypes, R6LoweredAndRaisedMidFrameGivesBorderAndPictureOnTheTypesThatFollowIt) {
    struct Case {
        int type;
        bool border_at_once;  // R6 below the row: border from the write on
        bool picture_again;   // R6 raised above the row again: the picture back
    };
    const Case cases[] = {{0, false, true}, {1, true, true}, {2, false, true}, {3, true, true}, {4, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(type_name(c.type));
        use_type(c.type);
        run_to_line(80);  // row 10
        set_crtc(6, 5);
        EXPECT_EQ((crtc.crtc_flags & CRTC_V_DISPLAY) == 0, c.border_at_once) << "at the write";
        run_to_line(81);
        EXPECT_EQ((crtc.crtc_flags & CRTC_V_DISPLAY) == 0, c.border_at_once) << "on the next line";
        run_to_line(120);
        set_crtc(6, 25);
        run_to_line(121);
        EXPECT_EQ((crtc.crtc_flags & CRTC_V_DISPLAY) != 0, c.picture_again);
        run_to_line(200);
        EXPECT_FALSE(crtc.crtc_flags & CRTC_V_DISPLAY) << "row 25 ends the display on every type";
    }
    // The row counter reaching R6 ends it for the frame on types 0 and 2: raised later, R6 brings
    // no picture back.
    for (int type : {0, 2}) {
        SCOPED_TRACE(type_name(type));
        use_type(type);
        run_to_line(208);
        set_crtc(6, 30);
        run_to_line(209);
        EXPECT_FALSE(crtc.crtc_flags & CRTC_V_DISPLAY);
    }
}

// ---- When R12/R13 are taken ----

TEST_F(CrtcTypes, TheStartAddressIsTakenInTheFirstRowOnType1AndAtTheFrameStartOnTheOthers) {
    constexpr uint32_t OLD = 0xC000, NEW = 0x8020;  // doubled MA of R12 0x30 / R13 0, 0x20 / 0x10
    for (int type = 0; type < CRTC_TYPE_COUNT; ++type) {
        SCOPED_TRACE(type_name(type));
        use_type(type);
        run_to_line(2);  // row 0, raster 2
        set_crtc(12, 0x20);
        set_crtc(13, 0x10);
        run_to_line(3);
        EXPECT_EQ(crtc.row_address, type == 1 ? NEW : OLD) << "the next line of the first row";
        ASSERT_TRUE(run_to_frame_end());
        run_to_line(0);
        EXPECT_EQ(crtc.row_address, NEW) << "the next frame";

        // Written in the second row, it waits for the next frame on every type.
        run_to_line(9);
        const uint32_t row_1 = crtc.row_address;
        set_crtc(13, 0x50);
        run_to_line(10);
        EXPECT_EQ(crtc.row_address, row_1);
    }
}

TEST_F(CrtcTypes, AStartAddressWrittenMidLineInTheFirstRowCountsFromTheNextLatch) {
    // R12/R13 written at character 20 of a line of row 0. The line itself runs on from the
    // address it started with (the chip's address counter is loaded at the line start); type 1
    // takes the new address at the next line start while row 0 runs. The next row's start is
    // latched from the running address where R1 ends the display on row 0's last line, so a
    // write during that line reaches row 1 on no type.
    constexpr uint32_t OLD = 0xC000, NEW = 0x8020, ROW_BYTES = 2 * 40;
    struct Case {
        int type;
        int line;           // of row 0
        uint32_t next_line; // row_address at the next line start
    };
    const Case cases[] = {
        {1, 0, NEW}, {1, 3, NEW}, {1, 7, OLD + ROW_BYTES}, {0, 0, OLD}, {0, 7, OLD + ROW_BYTES},
        {2, 3, OLD}, {3, 0, OLD},    {4, 7, OLD + ROW_BYTES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(type_name(c.type) + ", line " + std::to_string(c.line));
        use_type(c.type);
        run_to_line(c.line);
        for (int i = 0; i < 20; ++i) video_step(1);
        set_crtc(12, 0x20);
        set_crtc(13, 0x10);
        EXPECT_EQ(crtc.row_address, OLD) << "the line runs on from its own start";
        ASSERT_GT(chars_to_new_line(), 0);
        EXPECT_EQ(crtc.row_address, c.next_line);
    }
}

// ---- R9 and R4: latched as a line starts, or compared as it ends ----

TEST_F(CrtcTypes, R9AndR4WrittenDuringALineCountAtOnceOnType1) {
    struct Case {
        int type;
        uint8_t reg, value;
        int line;              // where the write comes (its start)
        uint8_t row, raster;   // the counters on the next line
    };
    const Case cases[] = {
        // R9 raised on the last raster of row 0: the row goes on only where it counts at once.
        {0, 9, 9, 7, 1, 0}, {1, 9, 9, 7, 0, 8}, {2, 9, 9, 7, 1, 0}, {3, 9, 9, 7, 1, 0}, {4, 9, 9, 7, 1, 0},
        // R9 lowered to the raster in progress: a row end only where it counts at once (types 0-2
        // otherwise count on to 31 first) or where a value at or below the raster ends the row.
        {0, 9, 3, 3, 0, 4}, {1, 9, 3, 3, 1, 0}, {2, 9, 3, 3, 0, 4}, {3, 9, 3, 3, 1, 0}, {4, 9, 3, 3, 1, 0},
        // R4 raised on the frame's last line.
        {0, 4, 39, 311, 0, 0}, {1, 4, 39, 311, 39, 0}, {2, 4, 39, 311, 0, 0}, {3, 4, 39, 311, 0, 0},
        {4, 4, 39, 311, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(type_name(c.type) + ", R" + std::to_string(c.reg) + " = " + std::to_string(c.value));
        use_type(c.type);
        run_to_line(c.line);
        set_crtc(c.reg, c.value);
        ASSERT_GT(chars_to_new_line(), 0);
        EXPECT_EQ(crtc.row_count, c.row);
        EXPECT_EQ(crtc.raster8 / 8, c.raster);
    }
}

// ---- Registers set below their running counter ----

TEST_F(CrtcTypes, ACounterPastItsNewRegisterRunsOnAndWrapsOrEndsAtOnce) {
    struct Case {
        const char* what;
        int type;
        int expected;
    };
    // R0 = 20 written at character 40: types 0-2 count on to 255, wrap and end the line at 20
    // (237 characters on); types 3 and 4 end it with the next character.
    const Case r0_cases[] = {{"R0", 0, 237}, {"R0", 1, 237}, {"R0", 2, 237}, {"R0", 3, 1}, {"R0", 4, 1}};
    for (const Case& c : r0_cases) {
        SCOPED_TRACE(type_name(c.type));
        use_type(c.type);
        run_to_line(10);
        for (int i = 0; i < 40; ++i) video_step(1);
        set_crtc(0, 20);
        EXPECT_EQ(chars_to_new_line(), c.expected);
    }
    // R9 = 2 written on raster 5: types 0-2 count on to 31, wrap and end the row at 2 (30 lines
    // on); types 3 and 4 end it with this line.
    const Case r9_cases[] = {{"R9", 0, 30}, {"R9", 1, 30}, {"R9", 2, 30}, {"R9", 3, 1}, {"R9", 4, 1}};
    for (const Case& c : r9_cases) {
        SCOPED_TRACE(type_name(c.type));
        use_type(c.type);
        run_to_line(5);
        set_crtc(9, 2);
        EXPECT_EQ(lines_until([] { return crtc.row_count == 1; }), c.expected);
    }
    // R4 = 5 written in row 10: every type counts on to row 127, wraps and ends the frame at
    // row 5 (118 + 6 rows of 8 lines on).
    for (int type = 0; type < CRTC_TYPE_COUNT; ++type) {
        SCOPED_TRACE(type_name(type));
        use_type(type);
        run_to_line(80);
        set_crtc(4, 5);
        int wrapped = lines_until([] { return frame_starts(); });
        EXPECT_EQ(wrapped, 118 * 8) << "the row counter's wrap";
        EXPECT_EQ(lines_until([] { return frame_starts(); }), 6 * 8) << "the frame end at R4";
    }
}

TEST_F(CrtcTypes, R0ZeroRunsTwoCharacterLinesOnType0AndOneOnTheOthers) {
    for (int type = 0; type < CRTC_TYPE_COUNT; ++type) {
        SCOPED_TRACE(type_name(type));
        use_type(type);
        set_crtc(2, 100);  // HSYNC out of the way
        set_crtc(0, 0);
        ASSERT_GT(chars_to_new_line(), 0);
        EXPECT_EQ(chars_to_new_line(), type == 0 ? 2 : 1);
        EXPECT_EQ(chars_to_new_line(), type == 0 ? 2 : 1);
    }
}

TEST_F(CrtcTypes, R9AndR4ZeroMakeEveryLineAFrameExceptOnType2) {
    for (int type = 0; type < CRTC_TYPE_COUNT; ++type) {
        SCOPED_TRACE(type_name(type));
        use_type(type);
        set_crtc(4, 0);
        set_crtc(9, 0);
        for (int line = 0; line < 40; ++line) ASSERT_GT(chars_to_new_line(), 0);
        // Each line a frame of its own: the start address again (a line-to-line split), or on
        // type 2 the next row's.
        std::vector<uint32_t> starts;
        for (int line = 0; line < 3; ++line) {
            ASSERT_GT(chars_to_new_line(), 0);
            EXPECT_TRUE(frame_starts());
            starts.push_back(crtc.row_address);
        }
        if (type == 2) {
            EXPECT_EQ(starts[1], starts[0] + 80);
            EXPECT_EQ(starts[2], starts[1] + 80);
        } else {
            EXPECT_EQ(starts, std::vector<uint32_t>(3, 0xC000));
        }
    }
}

// ---- R5: the vertical adjust ----

TEST_F(CrtcTypes, R5WrittenDuringTheAdjustMovesItsEndOnTypes1And2) {
    // R5 = 6: the adjust lines are 312-317. Two of them run, then R5 = 3.
    struct Case {
        int type;
        int lines_to_frame_start;
    };
    const Case cases[] = {{0, 4}, {1, 1}, {2, 1}, {3, 4}, {4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(type_name(c.type));
        use_type(c.type);
        set_crtc(5, 6);
        run_to_line(314);
        ASSERT_NE(crtc.vertical_adjust_count, 0) << "inside the adjust";
        set_crtc(5, 3);
        EXPECT_EQ(lines_until([] { return frame_starts(); }), c.lines_to_frame_start);
    }
}

// ---- R8 bits 1-0: interlace ----

TEST_F(CrtcTypes, InterlaceSyncMovesTheOddFieldsVsyncByHalfALine) {
    struct Case {
        int type;
        uint8_t r8;
        bool interlaced;  // the fields' VSYNCs alternate between the line start and mid-line
    };
    const Case cases[] = {
        {0, 0x00, false}, {0, 0x01, true}, {0, 0x02, false}, {0, 0x03, true}, {0, 0x31, true},
        {1, 0x01, true},  {1, 0x02, false}, {2, 0x01, true}, {2, 0x03, true}, {3, 0x01, true},
        {4, 0x01, true},  {4, 0x00, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(type_name(c.type) + ", R8 " + std::to_string(c.r8));
        use_type(c.type);
        set_crtc(8, c.r8);
        if (c.r8 & 2) set_crtc(9, 6);  // interlace video: rows of 8 rasters, 4 a field
        // Where VSYNC rises and falls (the character of its line) and how long it runs, for
        // four VSYNCs in a row.
        std::vector<int> rises, falls, lengths;
        bool was = crtc.crtc_flags & CRTC_VSYNC;
        int length = 0;
        for (int us = 0; us < 5 * FRAME_US && falls.size() < 4; ++us) {
            video_step(1);
            const bool now = crtc.crtc_flags & CRTC_VSYNC;
            if (now && !was) rises.push_back(crtc.char_count), length = 0;
            if (!now && was && !rises.empty()) falls.push_back(crtc.char_count), lengths.push_back(length);
            length += now;
            was = now;
        }
        ASSERT_EQ(falls.size(), 4u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(falls[size_t(k)], rises[size_t(k)]) << "it ends where it began, " << k;
            // The reset's R3 asks for 8 lines; types 1 and 2 always give 16.
            EXPECT_EQ(lengths[size_t(k)], (CRTC_TYPES[c.type].vsync_programmable ? 8 : 16) * LINE_US) << k;
            if (c.interlaced) {
                EXPECT_NE(rises[size_t(k)], k ? rises[size_t(k - 1)] : rises[1]) << "the fields in turn, " << k;
                EXPECT_TRUE(rises[size_t(k)] == 0 || rises[size_t(k)] == 32) << rises[size_t(k)];
            } else {
                EXPECT_EQ(rises[size_t(k)], 0) << k;
            }
        }
    }
}

TEST_F(CrtcTypes, InterlaceVideoCountsTheRastersInTwosFromTheFieldsOwnFirst) {
    struct Case {
        int type;
        uint8_t r8, r9;
        std::vector<int> field_a, field_b;  // the rasters of the first row in two fields in turn
        int lines;                          // per field
    };
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7}, even = {0, 2, 4, 6}, odd = {1, 3, 5, 7};
    const Case cases[] = {
        {0, 0x03, 6, odd, even, 39 * 4}, {0, 0x03, 7, odd, even, 39 * 4}, {0, 0x01, 7, all, all, 312},
        {0, 0x00, 7, all, all, 312},     {1, 0x03, 6, odd, even, 39 * 4}, {2, 0x03, 6, odd, even, 39 * 4},
        {3, 0x03, 7, odd, even, 39 * 4}, {4, 0x03, 6, odd, even, 39 * 4}, {4, 0x02, 7, all, all, 312},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(type_name(c.type) + ", R8 " + std::to_string(c.r8) + ", R9 " + std::to_string(c.r9));
        use_type(c.type);
        set_crtc(8, c.r8);
        set_crtc(9, c.r9);
        // To the next frame start, the first that takes the new mode's field.
        auto at_frame_start = [] { return crtc.row_count == 0 && crtc.raster8 == crtc.first_raster8 && crtc.char_count == 0; };
        ASSERT_GT(lines_until(at_frame_start), 0);
        for (const std::vector<int>* expected : {&c.field_a, &c.field_b}) {
            std::vector<int> rasters;
            int lines = 0;
            do {
                if (crtc.row_count == 0) rasters.push_back(crtc.raster8 / 8);
                ++lines;
                ASSERT_GT(chars_to_new_line(), 0);
            } while (!at_frame_start() && lines < 1000);
            EXPECT_EQ(rasters, *expected);
            EXPECT_EQ(lines, c.lines);
        }
    }
}

// ---- Bad register values ----

TEST_F(CrtcTypes, AnyRegisterProgramKeepsFramesEndingAndTheBeamInsideThePicture) {
    struct Program {
        const char* what;
        std::vector<std::pair<int, uint8_t>> registers;
    };
    const Program programs[] = {
        {"R0 = 0", {{0, 0}}},
        {"R4 = 0", {{4, 0}}},
        {"R9 = 31", {{9, 31}}},
        {"R3 = 0: no sync widths", {{3, 0}}},
        {"R0 = R4 = R9 = 0", {{0, 0}, {4, 0}, {9, 0}}},
        {"R1 and R2 beyond R0, R6 beyond R4", {{1, 255}, {2, 200}, {6, 127}}},
        {"R7 never reached, R5 31", {{7, 127}, {5, 31}}},
        {"register numbers 16-31", {{16, 1}, {17, 2}, {20, 0}, {31, 0}}},
    };
    for (int type = 0; type < CRTC_TYPE_COUNT; ++type) {
        for (const Program& p : programs) {
            SCOPED_TRACE(type_name(type) + ": " + p.what);
            use_type(type);
            attach_surface(384, 100, 99 * 768);  // a short picture, its origin at the last row
            for (auto [reg, value] : p.registers) set_crtc(reg, value);
            uint8_t registers[CRTC_REGISTER_COUNT];
            std::memcpy(registers, crtc.registers, sizeof registers);
            // Ten frames' time in instruction-sized steps; on the frame's last line R9 and R4 are
            // written again (with the values they hold).
            for (int us = 0, step = 1; us < 10 * FRAME_US; us += step, step = 1 + us % 7) {
                video_step(step);
                if (crtc.row_count == crtc.registers[4] && crtc.raster8 == crtc.max_raster8 && us % 5 == 0) {
                    set_crtc(9, crtc.registers[9]);
                    set_crtc(4, crtc.registers[4]);
                }
            }
            EXPECT_GE(frame_ends(), 2) << "a frame always ends";
            if (p.registers.front().first >= 16) {
                EXPECT_EQ(std::memcmp(registers, crtc.registers, sizeof registers), 0) << "nothing written";
            }
            for (int y = 0; y < 99; ++y) ASSERT_EQ(pixel(0, y), SENTINEL) << "above the origin: row " << y;
        }
    }
}

}  // namespace
