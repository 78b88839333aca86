#include "machine/crtc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/crtc_step.h"
#include "tests/machine/video_fixture.h"

namespace {

constexpr int LINE_US = 64;               // characters per scan line with the reset registers
constexpr int FRAME_US = 312 * LINE_US;   // a 50 Hz frame

using VideoTiming = VideoBench;

// The CRTC of another type, as a machine reset with that setting leaves it.
void use_crtc_type(int type) {
    machine_config.crtc_type = type;
    crtc_reset();
}

// Character times at which the frame ends come, over `us` character times.
std::vector<long> frame_end_times(VideoBench& bench, long us) {
    std::vector<long> times;
    for (long t = 1; t <= us; ++t) {
        int before = bench.frame_ends();
        video_step(1);
        if (bench.frame_ends() != before) times.push_back(t);
    }
    return times;
}

TEST_F(VideoTiming, ResetRegistersGiveA312LineFrameEndingFiveHsyncsIntoVsync) {
    std::vector<long> ends = frame_end_times(*this, 4 * FRAME_US);
    ASSERT_GE(ends.size(), 3u);
    // VSYNC starts with line 240; the fifth HSYNC end after it (line 244, character 60) ends it.
    EXPECT_EQ(ends[0], 244 * LINE_US + 60);
    EXPECT_EQ(ends[1] - ends[0], FRAME_US);
    EXPECT_EQ(ends[2] - ends[1], FRAME_US);
}

TEST_F(VideoTiming, VsyncRunsForItsHeightFromRowR7) {
    run_to_line(239);
    EXPECT_FALSE(crtc.crtc_flags & CRTC_VSYNC);
    run_to_line(240);
    EXPECT_TRUE(crtc.crtc_flags & CRTC_VSYNC);
    run_to_line(247);
    EXPECT_TRUE(crtc.crtc_flags & CRTC_VSYNC);
    run_to_line(248);
    EXPECT_FALSE(crtc.crtc_flags & CRTC_VSYNC) << "R3 bits 7-4 = 8 lines";
    EXPECT_TRUE(crtc.crtc_flags & CRTC_VSYNC_DONE);
}

TEST_F(VideoTiming, FramePeriodFollowsTheVerticalRegisters) {
    struct Case {
        uint8_t r4, r5, r7, r9;
        int lines;
    } cases[] = {
        {38, 0, 30, 7, 312}, {38, 2, 30, 7, 314}, {31, 0, 30, 7, 256}, {19, 6, 10, 15, 326}, {38, 31, 30, 7, 343},
    };
    for (const Case& c : cases) {
        SetUp();
        set_crtc(4, c.r4);
        set_crtc(5, c.r5);
        set_crtc(7, c.r7);
        set_crtc(9, c.r9);
        std::vector<long> ends = frame_end_times(*this, 5L * c.lines * LINE_US);
        ASSERT_GE(ends.size(), 3u) << "R4 " << int(c.r4) << " R5 " << int(c.r5);
        EXPECT_EQ(ends[2] - ends[1], c.lines * LINE_US) << "R4 " << int(c.r4) << " R5 " << int(c.r5);
    }
}

TEST_F(VideoTiming, NoFrameEndBeforeMoreThan240HsyncsSinceReset) {
    set_crtc(7, 10);  // VSYNC at line 80 of every frame
    std::vector<long> ends = frame_end_times(*this, 3 * FRAME_US);
    ASSERT_GE(ends.size(), 1u);
    EXPECT_EQ(ends[0], (312 + 84) * LINE_US + 60) << "the VSYNC at line 80 after the reset ends no frame";
}

TEST_F(VideoTiming, WithoutHsyncOrVsyncFramesStillEndEveryFourFramesTime) {
    struct Case {
        const char* what;
        uint8_t reg, value;
    } cases[] = {{"R3 = 0: no HSYNC, no VSYNC", 3, 0}, {"R7 beyond R4: no VSYNC", 7, 60}};
    for (const Case& c : cases) {
        SetUp();
        set_crtc(c.reg, c.value);
        std::vector<long> ends = frame_end_times(*this, 10 * FRAME_US);
        ASSERT_GE(ends.size(), 2u) << c.what;
        EXPECT_EQ(ends[1] - ends[0], 4 * FRAME_US) << c.what;
    }
}

// Lines (from the reset) at whose HSYNC end the interrupt request is raised, over `frames`.
std::vector<int> interrupt_lines(int frames, bool acknowledge) {
    std::vector<int> lines;
    for (long t = 1; t <= long(frames) * FRAME_US; ++t) {
        video_step(1);
        if (cpu_irq_pending()) {
            lines.push_back(int(t / LINE_US));
            cpu_irq_pending() = 0;
            if (acknowledge) gate_array.interrupt_line_counter &= ~0x20;
        }
    }
    return lines;
}

TEST_F(VideoTiming, InterruptEvery52LinesResynchronisedTwoLinesIntoVsync) {
    std::vector<int> lines = interrupt_lines(2, true);
    std::vector<int> expected = {51, 103, 155, 207, 241, 293,  // first frame from the reset
                                 312 + 33, 312 + 85, 312 + 137, 312 + 189, 312 + 241, 312 + 293};
    EXPECT_EQ(lines, expected);
}

TEST_F(VideoTiming, ResynchronisationBelow32LinesClearsWithoutFiring) {
    // Restart the period 20 lines before VSYNC: the counter stands at 21 when it is cleared.
    run_to_line(220);
    port_out(0x7F00, 0x9C);
    std::vector<int> lines;
    for (long t = 0; t < 100 * LINE_US; ++t) {
        video_step(1);
        if (cpu_irq_pending()) {
            lines.push_back(current_line());
            cpu_irq_pending() = 0;
        }
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], 241 + 52) << "no interrupt at the resynchronisation, the next 52 lines later";
}

TEST_F(VideoTiming, AcknowledgeClearsBitFiveAndDisabledInterruptsKeepTheRequest) {
    run_to_line(60);  // the first interrupt (line 51) is pending and nobody takes it
    EXPECT_EQ(cpu_irq_pending(), 1);
    run_to_line(100);
    EXPECT_EQ(cpu_irq_pending(), 1) << "the request stays raised while interrupts are disabled";
    EXPECT_EQ(gate_array.interrupt_line_counter, 100 - 52);
    run_to_line(103);
    EXPECT_EQ(gate_array.interrupt_line_counter, 51);
    video_step(LINE_US);
    EXPECT_EQ(gate_array.interrupt_line_counter, 0) << "the counter wraps at 52";

    // An acknowledge when the counter stands at 40 leaves 8: the next interrupt 44 lines later.
    cpu_irq_pending() = 0;
    run_to_line(144);
    ASSERT_EQ(gate_array.interrupt_line_counter, 40);
    gate_array.interrupt_line_counter &= ~0x20;
    EXPECT_EQ(gate_array.interrupt_line_counter, 8);
    int start = video_timing.hsync_total;
    while (!cpu_irq_pending()) video_step(1);
    EXPECT_EQ(video_timing.hsync_total - start, 44);
}

TEST_F(VideoTiming, TheFrameAreaReceives239LinesOfBorderAndScreen) {
    attach_surface();
    set_ink(BORDER_PEN, 12);
    set_ink(0, 2);
    settle();
    ASSERT_TRUE(run_to_frame_end());
    uint16_t border = colour_of(12), paper = colour_of(2);
    struct Band {
        int first_row, last_row;
        uint16_t colour;
    } bands[] = {{0, 0, SENTINEL}, {1, 19, border}, {20, 219, paper}, {220, 239, border}, {240, 311, SENTINEL}};
    for (const Band& band : bands)
        for (int y = band.first_row; y <= band.last_row; ++y) {
            for (int x = 0; x < 320; ++x) ASSERT_EQ(pixel(x, y), band.colour) << x << "," << y;
            for (int x = 320; x < 384; ++x) ASSERT_EQ(pixel(x, y), SENTINEL) << x << "," << y;
        }
}

TEST_F(VideoTiming, BorderOffLeavesTheSurfaceUntouchedAroundTheScreen) {
    machine_config.cpc_display_border = 0;
    attach_surface();
    set_ink(0, 2);
    settle();
    ASSERT_TRUE(run_to_frame_end());
    for (int y = 0; y < 312; ++y) {
        bool screen = y >= 20 && y <= 219;
        EXPECT_EQ(pixel(0, y), screen ? colour_of(2) : SENTINEL) << y;
        EXPECT_EQ(pixel(319, y), screen ? colour_of(2) : SENTINEL) << y;
    }
}

TEST_F(VideoTiming, InkAndModeChangesShowFromTheLineWhereTheyHappen) {
    attach_surface();
    std::fill(base_ram() + 0xC000, base_ram() + 0x10000, 0x88);  // mode 1: pens 3,0,0,0; mode 0: 3,0
    set_ink(0, 20);
    set_ink(3, 11);
    settle();
    run_to_line(99);
    video_step(45);  // line 99 is drawn; HSYNC has not ended yet
    port_out(0x7F00, 0x8C);  // mode 0 from the end of this HSYNC
    run_to_line(149);
    video_step(45);
    set_ink(3, 6);  // pen 3 another colour from line 150
    ASSERT_TRUE(run_to_frame_end());

    uint16_t black = colour_of(20), white = colour_of(11), cyan = colour_of(6);
    auto row = [this](int y) {
        std::vector<uint16_t> pixels;
        for (int x = 0; x < 8; ++x) pixels.push_back(pixel(x, y));
        return pixels;
    };
    using Row = std::vector<uint16_t>;
    EXPECT_EQ(row(20 + 99), (Row{white, black, black, black, white, black, black, black}));
    EXPECT_EQ(row(20 + 100), (Row{white, white, black, black, white, white, black, black}));
    EXPECT_EQ(row(20 + 149), (Row{white, white, black, black, white, white, black, black}));
    EXPECT_EQ(row(20 + 150), (Row{cyan, cyan, black, black, cyan, cyan, black, black}));
    EXPECT_EQ(row(20 + 199), (Row{cyan, cyan, black, black, cyan, cyan, black, black}));
}

TEST_F(VideoTiming, StartAddressTakesEffectAtTheNextFrame) {
    attach_surface();
    base_ram()[0x8000] = 0xF0;  // mode 1: four pixels of pen 1
    set_ink(0, 20);
    set_ink(1, 11);
    ASSERT_TRUE(run_to_frame_end());
    run_to_line(50);
    set_crtc(12, 0x20);
    set_crtc(13, 0x00);
    EXPECT_EQ(crtc.start_address, 0x8000u);
    EXPECT_NE(crtc.row_address & 0xC000, 0x8000u) << "the current frame goes on from its own start";
    ASSERT_TRUE(run_to_frame_end());
    EXPECT_EQ(pixel(0, 20), colour_of(20)) << "this frame still showed 0xC000";
    ASSERT_TRUE(run_to_frame_end());
    EXPECT_EQ(pixel(0, 20), colour_of(11));
    EXPECT_EQ(pixel(3, 20), colour_of(11));
    EXPECT_EQ(pixel(4, 20), colour_of(20));
}

// The screen address rule on every 14-bit MA and raster line, against the address lines written
// out one by one: A15-14 = MA13-12, A13-11 = RA2-0, A10-1 = MA9-0. The doubled MA the video timing
// keeps moves on by 2 where MA moves on by 1, so the next character's address comes out as MA + 1's,
// the carry out of MA11 into MA12 included.
TEST(ScreenAddress, EveryMaAndRasterLineReachesTheAddressLinesItDrives) {
    auto address_lines = [](uint32_t ma, uint32_t ra) {
        return (((ma >> 12) & 3) << 14) | ((ra & 7) << 11) | ((ma & 0x3FF) << 1);
    };
    for (uint32_t ma = 0; ma < 0x4000; ++ma) {
        const uint32_t doubled = doubled_ma(uint8_t(ma >> 8), uint8_t(ma));
        const uint32_t next = (ma + 1) & 0x3FFF;
        for (uint32_t ra = 0; ra < 8; ++ra) {
            ASSERT_EQ(screen_ram_address(doubled, ra * 8), address_lines(ma, ra)) << std::hex << ma << " " << ra;
            ASSERT_EQ(screen_ram_address(doubled + 2, ra * 8), address_lines(next, ra)) << std::hex << ma << " " << ra;
        }
        ASSERT_EQ(chars_left_in_block(doubled), 0x400 - (ma & 0x3FF)) << std::hex << ma;
    }
}

TEST_F(VideoTiming, ScreenAddressCarriesIntoTheNextPageAndTakesTheRasterLine) {
    attach_surface();
    set_crtc(12, 0x0F);
    set_crtc(13, 0xF8);  // start 0x1FF0: character 8 of row 0 sums to 0x2000
    base_ram()[0x4000] = 0xFF;  // where character 8 of raster 0 reads
    base_ram()[0x4800] = 0xF0;  // character 8 of raster 1
    base_ram()[0x07F0] = 0x0F;  // character 0 of raster 0
    set_ink(0, 20);
    set_ink(1, 12);
    set_ink(2, 18);
    set_ink(3, 11);
    settle();
    ASSERT_TRUE(run_to_frame_end());
    EXPECT_EQ(pixel(0, 20), colour_of(18));
    EXPECT_EQ(pixel(63, 20), colour_of(20));
    EXPECT_EQ(pixel(64, 20), colour_of(11));
    EXPECT_EQ(pixel(67, 20), colour_of(11));
    EXPECT_EQ(pixel(68, 20), colour_of(20));
    EXPECT_EQ(pixel(64, 21), colour_of(12));
    EXPECT_EQ(pixel(64, 22), colour_of(20));
}

TEST_F(VideoTiming, HsyncTooShortStartsNoHostLine) {
    struct Case {
        uint8_t r3;
        bool frame_ends;
    } cases[] = {{0x80, false}, {0x81, true}, {0x82, true}};
    for (const Case& c : cases) {
        SetUp();
        set_crtc(3, c.r3);
        video_step(LINE_US);  // line 0 still has the HSYNC width latched at the reset
        int lines_before = render_target.line_counter;
        std::vector<long> ends = frame_end_times(*this, 2 * FRAME_US);
        EXPECT_EQ(!ends.empty(), c.frame_ends) << "R3 " << int(c.r3);
        EXPECT_EQ(render_target.line_counter, c.frame_ends ? 0 : lines_before) << "R3 " << int(c.r3);
    }

    SetUp();
    attach_surface();
    settle();
    set_crtc(3, 0x82);
    video_step(2 * FRAME_US);
    for (int y = 0; y < 312; ++y)
        for (int x = 0; x < 384; ++x) ASSERT_EQ(pixel(x, y), SENTINEL) << x << "," << y;
}

TEST_F(VideoTiming, SkewThreeKeepsTheDisplayOffUntilR8Changes) {
    attach_surface();
    set_ink(BORDER_PEN, 12);
    set_ink(0, 2);
    settle();
    set_crtc(8, 0x30);
    ASSERT_TRUE(run_to_frame_end());
    // The whole screen area is border, its first characters and its last.
    for (int y = 20; y < 220; ++y) {
        EXPECT_EQ(pixel(0, y), colour_of(12)) << y;
        EXPECT_EQ(pixel(319, y), colour_of(12)) << y;
    }
    // R8 = 0: the screen again from the next frame.
    set_crtc(8, 0);
    ASSERT_TRUE(run_to_frame_end());
    ASSERT_TRUE(run_to_frame_end());
    EXPECT_EQ(pixel(0, 26), colour_of(2));
    EXPECT_EQ(pixel(319, 200), colour_of(2));
}

TEST_F(VideoTiming, AResetAtTheFrameEndStartsTheTimingOver) {
    attach_surface();
    // The frame loop's work after a marked frame end may reset the machine.
    std::vector<long> ends;
    for (long t = 1; t <= 3 * FRAME_US; ++t) {
        int before = frame_ends();
        video_step(1);
        if (frame_ends() == before) continue;
        ends.push_back(t);
        crtc_reset();
        video_timing_reset();
        gate_array_reset();
        render_target_rewind();
    }
    ASSERT_GE(ends.size(), 2u);
    EXPECT_EQ(ends[1] - ends[0], 244 * LINE_US + 60) << "after each reset the timing starts over";
}

TEST_F(VideoTiming, NothingIsDrawnAfterAResetUntilTheFirstFrameEnd) {
    attach_surface();
    set_ink(BORDER_PEN, 12);
    set_ink(0, 2);
    video_step(100 * LINE_US);  // a reset in the middle of a frame
    crtc_reset();
    video_timing_reset();
    fill_sentinel();
    ASSERT_TRUE(run_to_frame_end());
    for (int y = 0; y < 312; ++y) ASSERT_EQ(pixel(0, y), SENTINEL) << "row " << y;
    ASSERT_TRUE(run_to_frame_end());
    EXPECT_EQ(pixel(0, 0), SENTINEL);
    EXPECT_EQ(pixel(0, 1), colour_of(12));
    EXPECT_EQ(pixel(0, 20), colour_of(2));
    EXPECT_EQ(pixel(0, 239), colour_of(12));
}

// What the beam leaves behind: the counters, the target's position and the picture.
struct BeamTrace {
    CrtcState crtc;
    VideoTimingState timing;
    int32_t x_words, line_counter;
    ptrdiff_t line_offset;
    uint8_t irq, interrupt_counter, screen_mode;
    std::vector<uint16_t> picture;
    int frame_ends;
};

BeamTrace trace(VideoBench& bench, bool picture = true) {
    BeamTrace t{crtc, video_timing, render_target.x_words, render_target.line_counter,
                render_target.line_pointer - render_target.lower_bound, cpu_irq_pending(),
                gate_array.interrupt_line_counter, uint8_t(gate_array.screen_mode), {}, bench.frame_ends()};
    if (picture)
        for (int y = 0; y < bench.surface->h; ++y)
            for (int x = 0; x < bench.surface->w; ++x) t.picture.push_back(bench.pixel(x, y));
    return t;
}

// One character time through the one-character step alone, the reference of every faster way.
void one_character_step() {
    crtccore::Beam beam;
    beam.load();
    frame_end.step_chars_after = 0;
    crtccore::full_character(beam);
    beam.store();
}

void expect_same(const BeamTrace& a, const BeamTrace& b, const char* what) {
    EXPECT_EQ(std::memcmp(&a.crtc, &b.crtc, sizeof a.crtc), 0) << what;
    EXPECT_EQ(std::memcmp(&a.timing, &b.timing, sizeof a.timing), 0) << what;
    EXPECT_EQ(a.x_words, b.x_words) << what;
    EXPECT_EQ(a.line_counter, b.line_counter) << what;
    EXPECT_EQ(a.line_offset, b.line_offset) << what;
    EXPECT_EQ(a.irq, b.irq) << what;
    EXPECT_EQ(a.interrupt_counter, b.interrupt_counter) << what;
    EXPECT_EQ(a.screen_mode, b.screen_mode) << what;
    EXPECT_EQ(a.frame_ends, b.frame_ends) << what;
    EXPECT_TRUE(a.picture == b.picture) << what;
}

TEST_F(VideoTiming, InstructionSizedStepsMatchSingleCharacterSteps) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint8_t>> registers;
        bool border;
        int type = 0;  // the CRTC type
        int side_chars = 0;  // border characters either side of the CPC's 40 (the render modes' window)
    } cases[] = {
        {"reset registers", {}, true},
        {"border off", {}, false},
        {"HSYNC width 5", {{3, 0x85}}, true},
        {"HSYNC width 2, no host lines", {{3, 0x82}}, true},
        {"HSYNC inside the display", {{2, 20}}, true},
        {"wide display", {{1, 48}, {2, 50}}, true},
        {"skew and vertical adjust", {{8, 0x10}, {5, 3}}, true},
        {"scrolled start", {{12, 0x2C}, {13, 0x7F}}, true},
        {"type 1: reset registers", {}, true, 1},
        {"type 1: skew ignored, vertical adjust", {{8, 0x10}, {5, 3}}, true, 1},
        {"type 2: HSYNC width 0 is 16", {{3, 0x80}}, true, 2},
        {"type 2: border off, wide display", {{1, 48}, {2, 50}}, false, 2},
        {"type 3: skew and vertical adjust", {{8, 0x10}, {5, 3}}, true, 3},
        {"type 3: HSYNC width 0 is 16, VSYNC 0 is 16", {{3, 0x00}}, true, 3},
        {"type 4: scrolled start", {{12, 0x2C}, {13, 0x7F}}, true, 4},
        {"type 4: HSYNC inside the display", {{2, 20}}, true, 4},
        {"interlace sync", {{8, 0x01}}, true},
        {"interlace sync and video, R9 6", {{8, 0x03}, {9, 6}}, true},
        {"type 1: interlace sync and video", {{8, 0x03}, {9, 6}}, true, 1},
        {"type 2: interlace sync, VSYNC at the half line beside HSYNC", {{8, 0x01}, {2, 30}}, true, 2},
        {"type 3: interlace sync and video, odd R0", {{8, 0x13}, {0, 62}}, true, 3},
        {"type 4: interlace sync and video, R9 7", {{8, 0x03}}, true, 4},
        {"side borders", {}, true, 0, 5},
        {"side borders off", {}, false, 0, 5},
        {"side borders, HSYNC inside the display", {{2, 20}}, true, 0, 5},
        {"side borders, type 2: wide display", {{1, 48}, {2, 50}}, true, 2, 4},
        {"side borders, type 4: skew and vertical adjust", {{8, 0x10}, {5, 3}}, true, 4, 5},
    };
    // Pass 0, the reference, takes the slow path one character at a time (video_step_full(1)).
    // Pass 1 steps in instruction-sized steps, pass 2 too but without the ready-made byte
    // colours, so that screen runs draw from the pen pairs, pass 3 always takes the full step in
    // instruction-sized steps, never the planned runs of the inline one, and pass 4 takes the
    // inline step one character at a time. Pass 5 takes the one-character step itself
    // (full_character) for every character, so that video_step_full's own quick way over the
    // characters between two horizontal matches is held to it as well.
    for (const Case& c : cases) {
        constexpr int PASSES = 6;
        std::vector<BeamTrace> traces[PASSES];
        for (int pass = 0; pass < PASSES; ++pass) {
            SetUp();
            use_crtc_type(c.type);
            attach_surface(c.side_chars ? 400 : 384);
            video_timing.first_char = DRAW_FIRST_CHAR - c.side_chars;
            video_timing.chars_per_line = DRAW_CHARS_PER_LINE + 2 * c.side_chars;
            machine_config.cpc_display_border = c.border;
            for (int i = 0; i < 0x4000; ++i) base_ram()[0xC000 + i] = uint8_t(i * 37 + (i >> 5));
            for (int i = 0; i < 0x4000; ++i) base_ram()[0x8000 + i] = uint8_t(i * 11);
            for (int pen = 0; pen <= BORDER_PEN; ++pen) set_ink(pen, (pen * 7 + 3) & 31);
            for (auto [reg, value] : c.registers) set_crtc(reg, value);
            // Every 997 character times a Gate Array write (mode, an ink) and a look at the state;
            // the steps of the second pass end exactly there, as an instruction's port access does.
            uint32_t random = 12345;
            for (long us = 0, next = 997; us < 3 * FRAME_US;) {
                random = random * 1103515245 + 12345;
                int step = (pass == 0 || pass == 4 || pass == 5) ? 1 : 1 + int((random >> 16) % 7);
                if (us + step > next) step = int(next - us);
                if (us + step > 3 * FRAME_US) step = int(3 * FRAME_US - us);
                if (pass == 2) {
                    for (uint8_t& ready : byte_colour_cache.ready) ready = 0;
                    byte_colour_cache.builds = BYTE_COLOUR_BUILDS_PER_FRAME;
                }
                if (pass == 0 || pass == 3)
                    video_step_full(step);
                else if (pass == 5)
                    one_character_step();
                else
                    video_step(step);
                us += step;
                if (us == next) {
                    port_out(0x7F00, uint8_t(0x8C | ((us / 997) & 3)));
                    set_ink(1, int(us / 997) & 31);
                    traces[pass].push_back(trace(*this));
                    next += 997;
                }
            }
            traces[pass].push_back(trace(*this));
            TearDown();
        }
        for (int pass = 1; pass < PASSES; ++pass) {
            ASSERT_EQ(traces[0].size(), traces[pass].size()) << c.name;
            for (size_t i = 0; i < traces[0].size(); ++i) expect_same(traces[0][i], traces[pass][i], c.name);
        }
    }
    machine_config.crtc_type = 0;
}

// A repeatable sequence of small numbers, the same in every pass.
struct Sequence {
    uint32_t state;
    int below(int n) {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) % uint32_t(n));
    }
};

TEST_F(VideoTiming, DeferredAndSplitStepsMatchSingleCharacterSteps) {
    // Where the beam draws in the three render modes: 0 draws half the lines of a frame into the
    // 400 x 240 display (here the lower half), 1 all of them, 2 into the 384 x 312 frame surface.
    // The beam's window: the CPC's 40 characters alone, or with the border either side that
    // fills the picture's width, as the render modes set it (host/render_modes).
    struct Render {
        int width, height, origin, first_line, line_count;
        int first_char = DRAW_FIRST_CHAR, chars_per_line = DRAW_CHARS_PER_LINE;
    };
    constexpr Render MODE0{400, 240, 120 * 800 + 84, DRAW_FIRST_LINE + 120, 120};
    constexpr Render MODE1{400, 240, 84, DRAW_FIRST_LINE, 240};
    constexpr Render MODE2{384, 312, 0, DRAW_FIRST_LINE, 240};
    constexpr Render WIDE0{400, 240, 120 * 800, DRAW_FIRST_LINE + 120, 120, DRAW_FIRST_CHAR - 5, 50};
    constexpr Render WIDE1{400, 240, 0, DRAW_FIRST_LINE, 240, DRAW_FIRST_CHAR - 5, 50};
    constexpr Render WIDE2{384, 312, 0, DRAW_FIRST_LINE, 240, DRAW_FIRST_CHAR - 4, 48};
    struct Case {
        const char* name;
        std::vector<std::pair<int, uint8_t>> registers;
        Render render;
        bool border;
        int action_gap;       // character times between two looks (at most)
        bool counter_resets;  // the looks also restart the interrupt period now and then
        bool crtc_writes;     // and move HSYNC by one character now and then
        bool total_writes = false;  // or the line's end (R0 62 or 63)
        int frames = 4;             // frames' time to run
        int type = 0;               // the CRTC type
        bool border_writes = false; // and set R6 to 0 or 25 now and then
    } cases[] = {
        {"reset registers", {}, MODE1, true, 1500, false, false},
        {"render mode 0, prompt acknowledges", {}, MODE0, true, 150, false, false},
        {"render mode 2, border off", {}, MODE2, false, 700, false, false},
        {"odd R0, R1, R2", {{0, 62}, {1, 41}, {2, 45}}, MODE1, true, 300, false, false},
        {"narrow screen: the drawing goes past R1", {{1, 32}, {2, 42}}, MODE1, true, 300, false, false},
        // The line's drawing is armed before R0: its border characters up to R0 come in the run
        // the arming ends, unless the picture ends first or the display is still on.
        {"arming before R0, render mode 0: the picture's last row cuts the border", {{1, 32}, {2, 42}}, MODE0, true,
         200, true, false},
        {"arming before R0, border off", {{1, 32}, {2, 42}}, MODE2, false, 350, true, false},
        {"arming before R0 with the display on", {{1, 62}, {2, 42}}, MODE1, true, 300, false, false},
        {"arming before R0, vertical adjust 3, VSYNC at the last row", {{2, 42}, {5, 3}, {7, 38}}, MODE2, true, 300,
         false, false},
        {"arming before R0, R0 rewritten mid-line", {{1, 32}, {2, 42}}, MODE1, true, 150, true, false, true},
        {"arming before R0, no VSYNC: the fallback frame end", {{1, 32}, {2, 42}, {7, 60}}, MODE1, true, 500, false,
         false, false, 5},
        {"long line, HSYNC 9", {{0, 65}, {1, 39}, {2, 49}, {3, 0x89}}, MODE2, true, 300, false, false},
        {"HSYNC 1", {{3, 0x81}}, MODE1, true, 400, false, false},
        {"HSYNC 3", {{3, 0x83}}, MODE1, true, 400, false, false},
        {"HSYNC 6", {{3, 0x86}}, MODE1, true, 400, false, false},
        {"HSYNC 15", {{3, 0x8F}}, MODE2, true, 400, false, false},
        {"no HSYNC", {{3, 0x80}}, MODE1, true, 900, false, false},
        {"HSYNC beyond R0", {{2, 66}}, MODE1, true, 900, false, false},
        {"HSYNC inside the display", {{2, 20}}, MODE2, true, 500, false, false},
        {"interlace sync, R0 rewritten mid-line", {{8, 0x01}}, MODE1, true, 300, false, false, true},
        // The side borders: the line's drawing armed inside HSYNC, R1 inside the drawing.
        {"side borders: reset registers", {}, WIDE1, true, 1500, false, false},
        {"side borders, render mode 0, prompt acknowledges", {}, WIDE0, true, 150, false, false},
        {"side borders, render mode 2, border off", {}, WIDE2, false, 700, false, false},
        {"side borders: HSYNC moved mid-frame", {}, WIDE1, true, 350, true, true},
        {"side borders: R0 rewritten mid-line", {{1, 32}, {2, 42}}, WIDE1, true, 150, true, false, true},
        {"side borders: wide display, HSYNC 5", {{1, 48}, {2, 50}, {3, 0x85}}, WIDE2, true, 300, false, false},
        {"side borders: vertical adjust 3, VSYNC at the last row", {{5, 3}, {7, 38}}, WIDE0, true, 300, false, false},
        {"side borders, type 1: R6 rewritten mid-frame", {}, WIDE1, true, 300, false, false, false, 4, 1, true},
        {"side borders, type 3: interlace video", {{8, 0x03}, {9, 6}}, WIDE2, true, 300, false, false, false, 4, 3},
        {"interlace sync and video", {{8, 0x03}, {9, 6}}, MODE0, true, 300, true, false},
        {"type 1: interlace sync and video, splits", {{8, 0x03}, {9, 6}}, MODE1, true, 300, false, true, false, 4, 1},
        {"R1 beyond R0", {{1, 70}}, MODE2, true, 500, false, false},
        {"R1 and R2 together", {{1, 46}, {2, 46}}, MODE1, true, 500, false, false},
        {"R2 at R0", {{2, 63}, {3, 0x84}}, MODE1, true, 500, false, false},
        {"skew 1", {{8, 0x10}}, MODE1, true, 400, false, false},
        {"skew 2, vertical adjust 5", {{8, 0x20}, {5, 5}}, MODE2, true, 400, false, false},
        {"skew 3: no display", {{8, 0x30}}, MODE1, true, 400, false, false},
        {"VSYNC at row 5 for 3 lines", {{7, 5}, {3, 0x3E}}, MODE1, true, 200, false, false},
        {"VSYNC at the last row", {{7, 38}}, MODE2, true, 300, false, false},
        {"VSYNC at row 0", {{7, 0}}, MODE0, true, 300, false, false},
        {"four-line rows", {{9, 3}, {4, 77}, {6, 50}, {7, 60}}, MODE1, true, 300, false, false},
        {"scrolled start", {{12, 0x2C}, {13, 0x7F}}, MODE1, true, 600, false, false},
        {"interrupt period restarts", {}, MODE1, true, 250, true, false},
        {"HSYNC moved mid-frame", {}, MODE2, true, 350, true, true},
        // The other CRTC types: the same kinds of frame, and the writes whose effect differs.
        {"type 1: reset registers", {}, MODE1, true, 1500, false, false, false, 4, 1},
        {"type 1: R0 rewritten mid-line", {{1, 32}, {2, 42}}, MODE1, true, 150, true, false, true, 4, 1},
        {"type 1: R6 rewritten mid-frame: border at once", {}, MODE2, true, 300, false, false, false, 4, 1, true},
        {"type 1: skew ignored, vertical adjust 5", {{8, 0x20}, {5, 5}}, MODE2, true, 400, false, false, false, 4, 1},
        {"type 2: no HSYNC width: 16", {{3, 0x80}}, MODE1, true, 400, false, false, false, 4, 2},
        {"type 2: one-line frames go on row by row", {{4, 0}, {9, 0}, {7, 0}}, MODE1, true, 500, false, false, false,
         4, 2},
        {"type 2: HSYNC moved mid-frame, render mode 0", {}, MODE0, true, 200, true, true, false, 4, 2},
        {"type 3: R0 rewritten mid-line ends the line", {{1, 32}, {2, 42}}, MODE1, true, 150, true, false, true, 4, 3},
        {"type 3: R6 rewritten mid-frame", {{7, 5}, {3, 0x3E}}, MODE1, true, 200, false, false, false, 4, 3, true},
        {"type 3: one-line frames", {{4, 0}, {9, 0}, {7, 0}}, MODE2, true, 500, false, false, false, 4, 3},
        {"type 4: HSYNC 0 is 16, skew 2", {{3, 0x80}, {8, 0x20}}, MODE1, true, 400, false, false, false, 4, 4},
        {"type 4: R0 rewritten mid-line, border off", {{1, 32}, {2, 42}}, MODE2, false, 150, true, false, true, 4,
         4},
    };
    // Pass 0, the reference, takes the slow path one character at a time. Pass 1 steps an
    // instruction at a time, pass 2 hands the instructions over as the processor loop defers them
    // (all that fits the beam run at once, the instruction that does not fit on its own), and
    // pass 3 steps in random splits of the run.
    for (const Case& c : cases) {
        constexpr int PASSES = 4;
        std::vector<BeamTrace> traces[PASSES];
        for (int pass = 0; pass < PASSES; ++pass) {
            SetUp();
            use_crtc_type(c.type);
            attach_surface(c.render.width, c.render.height, c.render.origin);
            video_timing.first_line = c.render.first_line;
            video_timing.line_count = c.render.line_count;
            video_timing.first_char = c.render.first_char;
            video_timing.chars_per_line = c.render.chars_per_line;
            machine_config.cpc_display_border = c.border;
            for (int i = 0; i < 0x4000; ++i) base_ram()[0xC000 + i] = uint8_t(i * 37 + (i >> 5));
            for (int i = 0; i < 0x4000; ++i) base_ram()[0x8000 + i] = uint8_t(i * 11);
            for (int pen = 0; pen <= BORDER_PEN; ++pen) set_ink(pen, (pen * 7 + 3) & 31);
            for (auto [reg, value] : c.registers) set_crtc(reg, value);
            // Characters inside a beam run raise no interrupt request, mark no frame end and
            // never ask the processor loop to stop, however they are split.
            auto step_in_run = [this, &c](int characters) {
                const uint8_t irq = cpu_irq_pending();
                const int ends = frame_ends();
                z80.stop_requested = false;
                video_step(characters);
                ASSERT_FALSE(cpu_irq_pending() && !irq) << c.name << ": a request inside a run";
                ASSERT_EQ(frame_ends(), ends) << c.name << ": a frame end inside a run";
                ASSERT_FALSE(z80.stop_requested) << c.name << ": a stop inside a run";
            };
            Sequence steps{uint32_t(pass) * 7919u + 1u}, actions{4242u};
            const long end = long(c.frames) * FRAME_US;
            long now = 0;   // character times the processor has run
            int pending = 0;  // of them not yet handed over (pass 2)
            long next = 1 + actions.below(c.action_gap);
            for (int look = 0; now < end; ++look) {
                while (now < next && now < end) {
                    const long limit = (next < end ? next : end) - now;
                    int step = 1 + steps.below(6);
                    if (pass == 3 && beam_run.chars > 0) step = 1 + steps.below(beam_run.chars);
                    if (step > limit) step = int(limit);
                    if (pass == 0) {
                        for (int i = 0; i < step; ++i) video_step_full(1);
                    } else if (pass == 2) {
                        if (pending + step > beam_run.chars) {
                            if (pending) step_in_run(pending);
                            pending = 0;
                            video_step(step);
                        } else {
                            pending += step;
                        }
                    } else if (step <= beam_run.chars) {
                        step_in_run(step);
                    } else {
                        video_step(step);
                    }
                    now += step;
                }
                if (pending) video_step(pending);
                pending = 0;
                // The look: the processor takes a raised request, writes the Gate Array and
                // maybe the CRTC, exactly as on every pass.
                const int what = actions.below(64);
                if (cpu_irq_pending()) {
                    cpu_irq_pending() = 0;
                    gate_array.interrupt_line_counter &= ~0x20;
                }
                const bool restart = c.counter_resets && (what & 3) == 0;
                port_out(0x7F00, uint8_t(0x8C | (restart ? 0x10 : 0) | ((what >> 2) & 3)));
                if (what & 16) set_ink(what & 1, (what >> 1) & 31);
                if (c.crtc_writes && (what & 32)) set_crtc(2, uint8_t(45 + (what & 1)));
                if (c.total_writes && (what & 32)) set_crtc(0, uint8_t(62 + (what & 1)));
                if (c.border_writes && (what & 8)) set_crtc(6, (what & 1) ? 25 : 0);
                traces[pass].push_back(trace(*this, look % 16 == 0));
                next = now + 1 + actions.below(c.action_gap);
            }
            traces[pass].push_back(trace(*this));
            TearDown();
        }
        for (int pass = 1; pass < PASSES; ++pass) {
            ASSERT_EQ(traces[0].size(), traces[pass].size()) << c.name;
            for (size_t i = 0; i < traces[0].size(); ++i) {
                expect_same(traces[0][i], traces[pass][i], c.name);
                if (HasFailure()) FAIL() << c.name << ", pass " << pass << ", look " << i;
            }
        }
    }
    machine_config.crtc_type = 0;
}

TEST_F(VideoTiming, DrawingStaysInsideTheSurfaceBounds) {
    // A surface lower than 240 rows and a target placed at its last row: the beam draws nothing
    // outside it (AddressSanitizer watches), including lines that do not advance.
    attach_surface(384, 100, 99 * 768);
    set_ink(0, 2);
    for (uint8_t r3 : {uint8_t(0x8E), uint8_t(0x82)}) {
        set_crtc(3, r3);
        video_step(3 * FRAME_US);
    }
    for (int y = 0; y < 99; ++y) ASSERT_EQ(pixel(0, y), SENTINEL) << "above the origin: row " << y;
}

}  // namespace
