// The CRTC types end to end: the real firmware boots on each of the five types chosen in the
// settings file, and a detection program of the kind CPC programs run - here assembled by the
// test - measures what tells the chips apart and prints the type it finds, called from BASIC.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/headless.h"
#include "host/display.h"
#include "machine/crtc.h"
#include "machine/memory.h"
#include "support/cpc_screen.h"
#include "support/headless_fixture.h"
#include "support/test_data.h"
#include "support/z80_assembler.h"

namespace {

constexpr uint16_t PROGRAM_ADDRESS = 0x8000;
constexpr uint16_t TXT_OUTPUT = 0xBB5A;  // the firmware's text output: the character in A
constexpr int BOOT_FRAMES = 150;

// Prints "CRTC n" and returns to BASIC. What it measures, in turn:
// - the VSYNC height (PPI port B bit 0) as the firmware programs it (R3 = &8E: 8 lines): 16 lines
//   on types 1 and 2, which ignore R3 bits 7-4;
// - R12 through the read port (&BFxx): types 1 and 2 read 0 for it, the others the start
//   address's high byte, which the firmware never leaves 0 (the screen page is in it);
// - types 1 and 2: the status port (&BExx), which nothing drives on type 2 (&FF);
// - types 0, 3 and 4: register number 20, whose low three bits (4) read R12 on types 3 and 4,
//   where the number is not fully decoded, and 0 on type 0;
// - types 3 and 4: a PPI mode set, which clears port C on the 8255 beside the pre-ASIC and keeps
//   it in the Plus's ASIC.
// A VSYNC height that does not fit the type the reads found prints "CRTC ?".
std::vector<uint8_t> detection_program() {
    // Turns of the counting loop (9 microseconds each) that tell 8 lines of VSYNC (512 us) from 16.
    constexpr uint8_t LONG_VSYNC_TURNS = 85;
    Z80Assembler a;
    a.di();
    a.ld_b(0xF5);  // PPI port B
    a.label("in_vsync");
    a.in_a_c();
    a.rra();
    a.jr_c("in_vsync");
    a.label("before_vsync");
    a.in_a_c();
    a.rra();
    a.jr_nc("before_vsync");
    a.ld_e(0);
    a.label("count");
    a.inc_e();
    a.in_a_c();
    a.rra();
    a.jr_c("count");
    a.ld_a_e();
    a.cp(LONG_VSYNC_TURNS);
    a.sbc_a_a();  // &FF for a short VSYNC, 0 for a long one
    a.ld_h_a();

    a.ld_bc(0xBC00 | 12);  // select R12
    a.out_c_c();
    a.ld_b(0xBF);
    a.in_a_c();
    a.or_a();
    a.jr_z("one_or_two");

    a.ld_bc(0xBC00 | 20);  // select register number 20
    a.out_c_c();
    a.ld_b(0xBF);
    a.in_a_c();
    a.ld_d(0);
    a.or_a();
    a.jr_z("short_vsync");

    a.ld_bc(0xF600 | 0x05);  // port C: keyboard row 5, the PSG inactive
    a.out_c_c();
    a.ld_bc(0xF782);  // mode set as the firmware makes it: A and C outputs, B input
    a.out_c_c();
    a.ld_b(0xF6);
    a.in_a_c();
    a.ld_d(4);
    a.or_a();
    a.jr_z("short_vsync");  // cleared: an 8255
    a.ld_d(3);
    a.label("short_vsync");  // types 0, 3 and 4 follow R3
    a.ld_a_h();
    a.or_a();
    a.jr_nz("found");
    a.jr("unsure");

    a.label("one_or_two");
    a.ld_b(0xBE);
    a.in_a_c();
    a.inc_a();  // &FF: nothing answered
    a.ld_d(2);
    a.jr_z("long_vsync");
    a.ld_d(1);
    a.label("long_vsync");  // types 1 and 2 always run 16 lines
    a.ld_a_h();
    a.or_a();
    a.jr_z("found");
    a.label("unsure");
    a.ld_d('?' - '0');

    a.label("found");
    a.ld_bc(0xBC00 | 12);  // the select port as the firmware expects it
    a.out_c_c();
    a.ei();
    for (char c : std::string("CRTC ")) {
        a.ld_a(uint8_t(c));
        a.call(TXT_OUTPUT);
    }
    a.ld_a_d();
    a.add_a('0');
    a.call(TXT_OUTPUT);
    a.ret();
    return a.assemble();
}

class CrtcTypeRun : public HeadlessRun {};

TEST_F(CrtcTypeRun, TheDetectionProgramFindsTheTypeOfTheSetting) {
    REQUIRE_CPC_ROMS();
    const std::vector<uint8_t> program = detection_program();
    ASSERT_FALSE(program.empty()) << "the program assembles";
    for (int type = 0; type < CRTC_TYPE_COUNT; ++type) {
        SCOPED_TRACE("crtc_type=" + std::to_string(type));
        run_dir.write("set/default.set", "model=2\ncrtc_type=" + std::to_string(type) + "\n");
        HeadlessOptions o = options();
        o.type = {{BOOT_FRAMES + 10, "CALL &8000\n"}};
        ASSERT_EQ(start(o), 0);
        headless_run_frames(BOOT_FRAMES);
        ASSERT_TRUE(cpc_screen_has_line("Ready")) << cpc_screen_dump();
        EXPECT_EQ(crtc.type, type) << "the machine has the CRTC of the setting";
        std::copy(program.begin(), program.end(), ram + PROGRAM_ADDRESS);
        headless_run_frames(400);
        EXPECT_TRUE(cpc_screen_has_line("CRTC " + std::to_string(type))) << cpc_screen_dump();
        stop();
    }
    // The VSYNC counts: a type 0 programmed for 16 lines of it looks like no type at all.
    run_dir.write("set/default.set", "model=2\ncrtc_type=0\n");
    HeadlessOptions o = options();
    o.type = {{BOOT_FRAMES + 10, "OUT &BC00,3:OUT &BD00,&E:CALL &8000\n"}};
    ASSERT_EQ(start(o), 0);
    headless_run_frames(BOOT_FRAMES);
    std::copy(program.begin(), program.end(), ram + PROGRAM_ADDRESS);
    headless_run_frames(800);
    EXPECT_TRUE(cpc_screen_has_line("CRTC ?")) << cpc_screen_dump();
    stop();
}

// The display as shown after the last frame.
std::vector<uint16_t> shown_picture() {
    std::vector<uint16_t> pixels;
    const SDL_Surface* surface = display.back_buffer;
    if (!surface) return pixels;
    for (int y = 0; y < surface->h; ++y) {
        auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch);
        pixels.insert(pixels.end(), row, row + surface->w);
    }
    return pixels;
}

TEST_F(CrtcTypeRun, ABasicProgramThatWritesTheCrtcShowsTheSamePictureOnEveryType) {
    REQUIRE_CPC_ROMS();
    // A mode change, a narrower picture with HSYNC moved (R1, R2) and a new start address (R13)
    // from BASIC: every type shows them alike once the next frame has begun. (The line stays
    // within what the auto-typer takes at once.)
    const std::string program =
        "MODE 0:BORDER 6:OUT &BC00,1:OUT &BD00,32:OUT &BC00,2:OUT &BD00,42:OUT &BC00,13:OUT &BD00,20:"
        "PRINT \"TYPES\"\n";
    std::vector<uint16_t> type_0;
    for (int type = 0; type < CRTC_TYPE_COUNT; ++type) {
        SCOPED_TRACE("crtc_type=" + std::to_string(type));
        run_dir.write("set/default.set", "model=2\ncrtc_type=" + std::to_string(type) + "\n");
        HeadlessOptions o = options();
        o.type = {{BOOT_FRAMES, program}};
        ASSERT_EQ(start(o), 0);
        headless_run_frames(BOOT_FRAMES + 2000);
        EXPECT_EQ(crtc.type, type);
        EXPECT_EQ(crtc.registers[13], 20) << "the program ran";
        std::vector<uint16_t> picture = shown_picture();
        ASSERT_FALSE(picture.empty());
        if (type == 0)
            type_0 = picture;
        else
            EXPECT_TRUE(picture == type_0) << "the picture differs from type 0's";
        stop();
    }
}

}  // namespace
