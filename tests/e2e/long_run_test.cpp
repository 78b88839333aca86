// A long run of the whole machine against figures recorded once and kept: the firmware boots to
// "Ready", then a program changes an ink and the screen mode mid-frame for a while. The T-states
// accounted, where each frame ended, the frames counted and shown, the processor, RAM and the
// displayed picture must come out the same to the last T-state and pixel in every render mode,
// whatever is reorganised around the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/display.h"
#include "app/frame_loop.h"
#include "app/headless.h"
#include "machine/crtc.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "support/cpc_screen.h"
#include "support/headless_fixture.h"
#include "support/state_hash.h"
#include "support/raster_program.h"
#include "support/test_data.h"

namespace {

constexpr int BOOT_FRAMES = 150;
constexpr int RASTER_FRAMES = 60;

using Hash = StateHash;

// What one stretch of the run leaves behind.
struct Figures {
    uint64_t tstates;       // accounted since the start
    uint64_t frame_ends;    // hash of every frame end's place: T-states accounted and HSYNC ends
    int frames;             // frame ends seen by the frame loop
    uint32_t displayed;     // frames presented
    uint64_t processor;     // hash of the register record
    uint64_t memory;        // hash of all RAM
    uint64_t picture;       // hash of the displayed 400 x 240 picture
    bool operator==(const Figures&) const = default;
};

void PrintTo(const Figures& f, std::ostream* out) {
    char text[256];
    std::snprintf(text, sizeof text, "{%lluull, 0x%016llXull, %d, %u, 0x%016llXull, 0x%016llXull, 0x%016llXull}",
                  (unsigned long long)f.tstates, (unsigned long long)f.frame_ends, f.frames, f.displayed,
                  (unsigned long long)f.processor, (unsigned long long)f.memory, (unsigned long long)f.picture);
    *out << text;
}

uint64_t start_tstates;
Hash frame_end_places;

// Where the frame just ended: the T-states accounted up to the end of the step in which it came
// (the processor accounts an instruction's time in one step, or two around a port access) and
// the HSYNC ends since the reset.
FrameHook headless_hook;
void record_frame_end() {
    frame_end_places.add(frame_end.at_tstates - start_tstates);
    frame_end_places.add(frame_end.hsync_total);
    headless_hook();
}

// The registers as the program sees them, laid out as when the figures were recorded; the
// processor's hidden state (MEMPTR, the fetch count behind the Q latch) is not among them.
uint64_t registers_hash() {
    struct {
        Z80Pair pairs[12];
        uint8_t I, R, r_bit7, iff1, iff2, im, halted, ei_delay, irq_pending;
    } seen;
    std::memset(&seen, 0, sizeof seen);
    const Z80Pair* pairs[12] = {&z80.AF,     &z80.BC,     &z80.DE,     &z80.HL,     &z80.PC, &z80.SP,
                                &z80.AF_alt, &z80.BC_alt, &z80.DE_alt, &z80.HL_alt, &z80.IX, &z80.IY};
    for (int i = 0; i < 12; ++i)
        seen.pairs[i] = *pairs[i];
    seen.I = z80.I;
    seen.R = static_cast<uint8_t>(z80.R);
    seen.r_bit7 = z80.r_bit7;
    seen.iff1 = z80.iff1;
    seen.iff2 = z80.iff2;
    seen.im = z80.im;
    seen.halted = z80.halted;
    seen.ei_delay = z80.ei_delay;
    seen.irq_pending = z80.irq_pending;
    Hash processor;
    processor.add(seen);
    return processor.value;
}

Figures figures() {
    Figures f{};
    f.tstates = z80.accounted_tstates - start_tstates;
    f.frame_ends = frame_end_places.value;
    f.frames = headless_frame_count();
    f.displayed = frame_loop.frames_displayed;
    f.processor = registers_hash();
    Hash memory;
    memory.add(ram, size_t(ram_allocated_kb) * 1024);
    f.memory = memory.value;
    Hash picture;
    for (int y = 0; y < DISPLAY_HEIGHT; ++y)
        picture.add(static_cast<const uint8_t*>(display.back_buffer->pixels) + y * display.back_buffer->pitch, DISPLAY_WIDTH * 2);
    f.picture = picture.value;
    return f;
}

class LongRun : public HeadlessRun {};

TEST_F(LongRun, BootAndMidFrameChangesMatchTheRecordedRun) {
    REQUIRE_CPC_ROMS();
    struct Case {
        const char* settings;
        Figures booted, raster;
    } cases[] = {
        {"cpc_render_mode=0\n",
         {11963640ull, 0x447E3621ABB7C559ull, 150, 75, 0x377D02ED2778128Bull, 0x26D4100F89B1ABC2ull, 0x6581AE84E0B4449Full},
         {16755952ull, 0x7C71D8F975FB1533ull, 210, 105, 0x76BD5D64C0287F90ull, 0xEC219F6E200FE4F9ull, 0x0376691969A5D87Full}},
        {"cpc_render_mode=1\n",
         {11963640ull, 0x447E3621ABB7C559ull, 150, 150, 0x377D02ED2778128Bull, 0x26D4100F89B1ABC2ull, 0x6581AE84E0B4449Full},
         {16755952ull, 0x7C71D8F975FB1533ull, 210, 210, 0x76BD5D64C0287F90ull, 0xEC219F6E200FE4F9ull, 0x0376691969A5D87Full}},
        {"cpc_render_mode=2\n",
         {11963640ull, 0x447E3621ABB7C559ull, 150, 150, 0x377D02ED2778128Bull, 0x26D4100F89B1ABC2ull, 0x2FE6BD950570835Full},
         {16755952ull, 0x7C71D8F975FB1533ull, 210, 210, 0x76BD5D64C0287F90ull, 0xEC219F6E200FE4F9ull, 0x12BCF43BBB74FF3Full}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        run_dir.write("set/default.set", c.settings);
        HeadlessOptions o = options();
        ASSERT_EQ(start(o), 0);
        start_tstates = z80.accounted_tstates;
        frame_end_places = Hash{};
        headless_hook = frame_loop.frame_hook;
        frame_loop.frame_hook = record_frame_end;

        headless_run_frames(BOOT_FRAMES);
        EXPECT_TRUE(cpc_screen_has_line("Ready")) << cpc_screen_dump();
        EXPECT_EQ(figures(), c.booted) << "after the boot";

        // Between two frames the processor stands between two instructions: jump into the program.
        std::copy(RASTER_PROGRAM, RASTER_PROGRAM + RASTER_PROGRAM_SIZE, ram + RASTER_PROGRAM_ADDRESS);
        z80.PC.w.w = RASTER_PROGRAM_ADDRESS;
        headless_run_frames(RASTER_FRAMES);
        EXPECT_EQ(figures(), c.raster) << "after the mid-frame changes";
        frame_loop.frame_hook = headless_hook;
        stop();
    }
}

}  // namespace
