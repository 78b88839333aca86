// Where an OUT falls inside its instruction, seen on the picture: a border ink written by the
// processor changes the border from the character the beam draws at the moment of the write. The
// same write made directly at the instruction's start is the reference; the column where the new
// colour begins moves on by one character (8 pixels) for each microsecond before the write.
#include <cstdint>
#include <vector>

#include "app/frame_loop.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "video_fixture.h"

namespace {

constexpr int OLD_COLOUR = 0x14; // black
constexpr int NEW_COLOUR = 0x0B; // bright white
constexpr uint8_t SET_NEW_INK = GA_SET_INK | NEW_COLOUR;
constexpr int BORDER_LINE = 205; // below the 200 displayed lines: every character is border
constexpr int NOPS_INTO_LINE = 20;
constexpr int PIXELS_PER_MICROSECOND = 8;

class PortWriteOnScreen : public VideoBench {
  protected:
    void SetUp() override {
        VideoBench::SetUp();
        processor_on_test_ram();
        attach_surface();
        settle();
    }
    // From the start of the border line: NOPs, then either the instruction or (with no bytes)
    // the ink write made directly. The column where the new colour starts, -1 if none.
    int new_colour_column(const std::vector<uint8_t>& bytes) {
        set_ink(BORDER_PEN, OLD_COLOUR);
        fill_sentinel();
        run_to_line(BORDER_LINE);
        z80_reset();
        for (int i = 0; i < NOPS_INTO_LINE; i++)
            test_ram[0x4000 + i] = 0x00;
        for (size_t i = 0; i < bytes.size(); i++)
            test_ram[0x4000 + NOPS_INTO_LINE + i] = bytes[i];
        z80.PC.w.w = 0x4000;
        for (int i = 0; i < NOPS_INTO_LINE; i++)
            cpu_step();
        if (bytes.empty()) {
            port_out(0x7F00, SET_NEW_INK);
        } else {
            z80.AF.b.h = SET_NEW_INK; // OUT (n),A: the port's upper byte 0x4B reaches the Gate Array
            z80.BC.w.w = 0x7F00;
            if (bytes[1] == 0xA3) z80.BC.w.w = 0x8000; // OUTI sends with B - 1
            z80.HL.w.w = 0x9000;
            test_ram[0x9000] = SET_NEW_INK;
            cpu_step();
        }
        // A few microseconds more, so that the changed characters are drawn.
        for (int i = 0; i < 8; i++)
            video_step(1);
        uint16_t wanted = colour_of(NEW_COLOUR);
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x)
                if (pixel(x, y) == wanted) return x;
        return -1;
    }
};

TEST_F(PortWriteOnScreen, OutputInstructionsWriteOneMicrosecondBeforeTheirEnd) {
    int reference = new_colour_column({});
    ASSERT_GE(reference, 0) << "the border line is not drawn";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int microseconds_before_write;
    };
    const Case cases[] = {
        {"OUT (n),A", {0xD3, 0x00}, 2},
        {"OUT (C),A", {0xED, 0x79}, 3},
        {"OUTI", {0xED, 0xA3}, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(new_colour_column(c.bytes) - reference,
                  c.microseconds_before_write * PIXELS_PER_MICROSECOND)
            << c.name;
    }
}

} // namespace
