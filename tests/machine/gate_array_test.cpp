#include "machine/gate_array.h"

#include <gtest/gtest.h>

#include <cstring>

#include "machine/crtc.h"
#include "machine/fdc.h"
#include "machine/psg.h"
#include "machine/renderer.h"
#include "tests/machine/video_fixture.h"

namespace {

using Ports = VideoBench;

TEST_F(Ports, PenSelectTakesBitFourAsTheBorder) {
    struct Case {
        uint8_t value;
        uint8_t pen;
    } cases[] = {{0x00, 0}, {0x03, 3}, {0x0F, 15}, {0x10, 16}, {0x1F, 16}, {0x2A, 10}, {0x3F, 16}};
    for (const Case& c : cases) {
        port_out(0x7F00, c.value);
        EXPECT_EQ(gate_array.selected_pen, c.pen) << "value " << int(c.value);
    }
}

TEST_F(Ports, InkWriteSetsTheColourAndItsDisplayPixel) {
    port_out(0x7F00, 0x03);
    port_out(0x7F00, 0x54);  // hardware colour 20: black
    EXPECT_EQ(gate_array.inks[3], 20);
    EXPECT_EQ(gate_array.ink_colours[3], hardware_colours[20]);
    EXPECT_EQ(gate_array.ink_colours[3], 0u);

    port_out(0x7F00, 0x10);
    port_out(0x7F00, 0x4B);  // border white
    EXPECT_EQ(gate_array.inks[BORDER_PEN], 11);
    EXPECT_EQ(gate_array.ink_colours[BORDER_PEN], 0xFFFFFFFFu);
    EXPECT_EQ(gate_array.inks[3], 20) << "other pens keep their ink";
}

TEST_F(Ports, ModeWriteRequestsTheModeResetsTheInterruptAndWaitsForHsyncEnd) {
    gate_array.interrupt_line_counter = 40;
    cpu_irq_pending() = 1;
    port_out(0x7F00, 0x9D);  // mode 1, both ROMs off, interrupt reset
    EXPECT_EQ(gate_array.rom_config, 0x9D);
    EXPECT_EQ(gate_array.requested_mode, 1);
    EXPECT_EQ(gate_array.interrupt_line_counter, 0);
    EXPECT_EQ(cpu_irq_pending(), 0);

    gate_array.interrupt_line_counter = 40;
    cpu_irq_pending() = 1;
    port_out(0x7F00, 0x8C);  // mode 0, no interrupt reset
    EXPECT_EQ(gate_array.interrupt_line_counter, 40);
    EXPECT_EQ(cpu_irq_pending(), 1);
    EXPECT_EQ(gate_array.requested_mode, 0);
    EXPECT_EQ(gate_array.screen_mode, 1) << "the mode changes only at the end of HSYNC";
    while (!(crtc.crtc_flags & CRTC_HSYNC)) video_step(1);
    while (crtc.crtc_flags & CRTC_HSYNC) {
        EXPECT_EQ(gate_array.screen_mode, 1);
        video_step(1);
    }
    EXPECT_EQ(gate_array.screen_mode, 0);
}

TEST_F(Ports, CrtcSelectWriteAndRead) {
    port_out(0xBC00, 12);
    port_out(0xBD00, 0x30);
    EXPECT_EQ(crtc.registers[12], 0x30);
    EXPECT_EQ(port_in(0xBF00), 0x30);
    port_out(0xBC00, 6);
    EXPECT_EQ(port_in(0xBF00), 0) << "registers below 12 read 0";
    EXPECT_EQ(port_in(0xBE00), 0xFF) << "no status register";
    EXPECT_EQ(port_in(0xBC00), 0xFF);
    EXPECT_EQ(port_in(0xBD00), 0xFF);

    crtc.registers[17] = 0x5A;  // light pen: read only, readable
    port_out(0xBC00, 17);
    port_out(0xBD00, 0x11);
    EXPECT_EQ(crtc.registers[17], 0x5A) << "registers 16 and above are not written";
    EXPECT_EQ(port_in(0xBF00), 0x5A);

    port_out(0xBC00, 0xFF);  // the whole byte is kept: no register
    EXPECT_EQ(crtc.selected_register, 0xFF);
    EXPECT_EQ(port_in(0xBF00), 0);
    port_out(0xBD00, 0x22);  // and nothing is written anywhere
    EXPECT_EQ(crtc.registers[15], 0);
}

TEST_F(Ports, CrtcRegisterWritesDeriveTheirValues) {
    struct Case {
        int reg;
        uint8_t value;
        uint8_t CrtcState::*field;
        uint8_t expected;
    } cases[] = {
        {3, 0x8E, &CrtcState::hsync_width, 14},  {3, 0x8E, &CrtcState::vsync_height, 8},
        {3, 0x05, &CrtcState::vsync_height, 16}, {3, 0xF2, &CrtcState::hsync_width, 2},
        {5, 0xFF, &CrtcState::vertical_adjust, 31}, {8, 0x10, &CrtcState::skew, 1},
        {8, 0x20, &CrtcState::skew, 2},          {8, 0x30, &CrtcState::skew, 255},
        {8, 0xCF, &CrtcState::skew, 0},          {9, 7, &CrtcState::max_raster8, 56},
        {9, 0x1F, &CrtcState::max_raster8, 248}, {9, 0x20, &CrtcState::max_raster8, 0},
    };
    for (const Case& c : cases) {
        set_crtc(c.reg, c.value);
        EXPECT_EQ(crtc.*c.field, c.expected) << "R" << c.reg << " = " << int(c.value);
    }

    struct Delay {
        uint8_t r3;
        int32_t delay;
    } delays[] = {{0x80, 4}, {0x81, 4}, {0x82, 0}, {0x84, 2}, {0x86, 4}, {0x87, 4}, {0x8E, 4}, {0x8F, 4}};
    for (const Delay& d : delays) {
        set_crtc(3, d.r3);
        EXPECT_EQ(video_timing.line_start_delay, d.delay) << "R3 = " << int(d.r3);
    }

    struct Start {
        uint8_t r12, r13;
        uint32_t address;
    } starts[] = {{0x30, 0x00, 0xC000}, {0x20, 0x00, 0x8000}, {0x0F, 0xF8, 0x1FF0},
                  {0x3F, 0xFF, 0xDFFE}, {0xC0, 0x00, 0x0000}, {0x13, 0x80, 0x4700}};
    for (const Start& s : starts) {
        set_crtc(12, s.r12);
        set_crtc(13, s.r13);
        EXPECT_EQ(crtc.start_address, s.address) << int(s.r12) << "/" << int(s.r13);
    }
    EXPECT_EQ(crtc.row_address, 0xC000u) << "the row address takes the start only at the next frame";
}

TEST_F(Ports, PortBReadsTheMachineLinesWithVsync) {
    port_out(0xF700, 0x82);  // A out, B in, C out
    EXPECT_EQ(port_in(0xF500), 0x5E);
    crtc.crtc_flags |= CRTC_VSYNC;
    EXPECT_EQ(port_in(0xF500), 0x5F);
    port_out(0xF700, 0x80);  // B an output: the latch reads back
    port_out(0xF500, 0x12);
    EXPECT_EQ(port_in(0xF500), 0x12);
}

TEST_F(Ports, KeyboardRowReadTheFirmwareWay) {
    keyboard_matrix[5] = 0xDF;
    keyboard_matrix[9] = 0x7E;
    port_out(0xF40E, 0x0E);  // port A = 14
    port_out(0xF6C0, 0xC0);  // select: PSG register 14
    port_out(0xF600, 0x00);
    port_out(0xF792, 0x92);  // port A an input; the ports are cleared
    port_out(0xF645, 0x45);  // read function, row 5
    EXPECT_EQ(ppi.keyboard_row, 0x45);
    EXPECT_EQ(port_in(0xF400), 0xDF);
    port_out(0xF649, 0x49);
    EXPECT_EQ(port_in(0xF400), 0x7E);
    port_out(0xF64F, 0x4F);  // rows 10..15 carry no keys
    EXPECT_EQ(port_in(0xF400), 0xFF);
}

TEST_F(Ports, PsgRegisterReadsByRegister) {
    psg.regs[0] = 0xAB;
    psg.regs[7] = 0x3F;
    keyboard_matrix[2] = 0x5F;
    port_out(0xF782, 0x82);
    struct Case {
        uint8_t reg;
        uint8_t expected;
    } cases[] = {{0, 0xAB}, {7, 0x3F}, {14, 0x5F}, {15, 0x77}, {16, 0x77}, {0xFF, 0x77}};
    for (const Case& c : cases) {
        port_out(0xF400, c.reg);
        port_out(0xF600, 0xC2);  // select the register, keyboard row 2
        port_out(0xF600, 0x02);
        port_out(0xF792, 0x92);  // port A in
        port_out(0xF642, 0x42);  // read, row 2
        ppi.port_a = 0x77;       // what port A's latch holds while it is an input
        EXPECT_EQ(port_in(0xF400), c.expected) << "register " << int(c.reg);
        port_out(0xF782, 0x82);
    }
    port_out(0xF792, 0x92);
    port_out(0xF600, 0x00);  // inactive: port A reads its latch
    ppi.port_a = 0x66;
    EXPECT_EQ(port_in(0xF400), 0x66);
}

TEST_F(Ports, PsgWritesThroughPortAAndPortC) {
    port_out(0xF782, 0x82);
    // Select R8 and write 0x0F with the function on port C, then the data on port A.
    port_out(0xF400, 8);
    port_out(0xF6C0, 0xC0);
    port_out(0xF600, 0x00);
    EXPECT_EQ(psg.selected_reg, 8);
    port_out(0xF400, 0x0F);
    port_out(0xF680, 0x80);
    EXPECT_EQ(psg.regs[8], 0x0F);
    port_out(0xF400, 0x0C);  // port A written while the write function stands: written again
    EXPECT_EQ(psg.regs[8], 0x0C);
    port_out(0xF600, 0x00);

    // With register 16 or above selected, a write does nothing.
    uint8_t before[PSG_REGISTER_COUNT];
    std::copy(psg.regs, psg.regs + PSG_REGISTER_COUNT, before);
    for (uint8_t reg : {uint8_t(16), uint8_t(0x48), uint8_t(0xFF)}) {
        port_out(0xF400, reg);
        port_out(0xF6C0, 0xC0);
        port_out(0xF600, 0x00);
        port_out(0xF400, 0x09);
        port_out(0xF680, 0x80);
        port_out(0xF600, 0x00);
        EXPECT_EQ(psg.selected_reg, reg);
        EXPECT_TRUE(std::equal(before, before + PSG_REGISTER_COUNT, psg.regs)) << "register " << int(reg);
    }

    // Port A as an input: the latch is stored, the PSG is not driven from port A.
    port_out(0xF400, 1);
    port_out(0xF6C0, 0xC0);
    port_out(0xF792, 0x92);
    port_out(0xF680, 0x80);  // write function: port_a (0 after the mode set) goes to R1
    EXPECT_EQ(psg.regs[1], 0);
    psg.regs[1] = 0x05;
    port_out(0xF400, 0x0A);
    EXPECT_EQ(psg.regs[1], 0x05);
}

TEST_F(Ports, ModeSetClearsThePortsButNotTheRowOrTheLatch) {
    port_out(0xF782, 0x82);
    port_out(0xF400, 0x11);
    port_out(0xF500, 0x22);
    port_out(0xF6C7, 0xC7);
    ASSERT_EQ(ppi.keyboard_row, 0xC7);
    ASSERT_EQ(psg.control_latch, 0xC7);
    port_out(0xF792, 0x92);
    EXPECT_EQ(ppi.control, 0x92);
    EXPECT_EQ(ppi.port_a, 0);
    EXPECT_EQ(ppi.port_b, 0);
    EXPECT_EQ(ppi.port_c, 0);
    EXPECT_EQ(ppi.keyboard_row, 0xC7);
    EXPECT_EQ(psg.control_latch, 0xC7);
}

TEST_F(Ports, BitSetResetChangesOnePortCBitWithTheFollowUp) {
    port_out(0xF782, 0x82);
    struct Case {
        uint8_t control;
        uint8_t port_c;
    } cases[] = {
        {0x01, 0x01}, {0x0F, 0x81}, {0x0D, 0xC1}, {0x00, 0xC0}, {0x0C, 0x80}, {0x07, 0x88}, {0x06, 0x80},
    };
    for (const Case& c : cases) {
        port_out(0xF700, c.control);
        EXPECT_EQ(ppi.port_c, c.port_c) << "control " << int(c.control);
        EXPECT_EQ(ppi.keyboard_row, c.port_c);
        EXPECT_EQ(psg.control_latch, c.port_c);
    }
    EXPECT_EQ(ppi.control, 0x82) << "a bit set/reset is not a mode set";

    // Halves that are inputs do not reach the row or the latch.
    port_out(0xF789, 0x89);  // C upper and lower in
    ppi.keyboard_row = 3;
    psg.control_latch = 0;
    port_out(0xF70F, 0x0F);
    EXPECT_EQ(ppi.port_c, 0x80);
    EXPECT_EQ(ppi.keyboard_row, 3);
    EXPECT_EQ(psg.control_latch, 0);
}

TEST_F(Ports, PortCReadsByTheDirectionOfItsHalves) {
    struct Case {
        uint8_t control, port_c, expected;
    } cases[] = {
        {0x82, 0xC5, 0xC5},  // both halves out: the latch
        {0x88, 0xC5, 0xAF},  // upper in, lower out: select reads as write, bit 5 set, low bits 1111
        {0x88, 0x45, 0x6F},  // read function reads back
        {0x88, 0x15, 0x2F},  // bit 4 reads clear
        {0x89, 0xC5, 0xA5},  // both in: the low bits of the latch
        {0x81, 0xC5, 0xC5},  // lower in only: the latch
        {0x81, 0x3A, 0x3A},
    };
    for (const Case& c : cases) {
        ppi.control = c.control;
        ppi.port_c = c.port_c;
        EXPECT_EQ(port_in(0xF600), c.expected) << "control " << int(c.control) << " port C " << int(c.port_c);
    }
    EXPECT_EQ(port_in(0xF700), 0xFF) << "the control register cannot be read";
}

TEST_F(Ports, OneWriteReachesEveryDeviceWhoseBitMatches) {
    port_out(0xF782, 0x82);
    port_out(0x0000, 0x8D);  // CRTC select, ROM select and PPI port A at once
    EXPECT_EQ(crtc.selected_register, 0x8D);
    EXPECT_EQ(ppi.port_a, 0x8D);
    EXPECT_EQ(gate_array.rom_config, 0) << "bits 7-6 of 0x00 are not the Gate Array's 01";

    port_out(0x4000, 0x8D);  // Gate Array (01) and PPI port A, not the CRTC (bit 6 set)
    EXPECT_EQ(gate_array.rom_config, 0x8D);
    port_out(0x5F00, 0x03);  // Gate Array pen select and ROM select
    EXPECT_EQ(gate_array.selected_pen, 3);

    port_out(0xEF00, 0x55);  // the printer port alone changes nothing here
    EXPECT_EQ(ppi.port_a, 0x8D);
    EXPECT_EQ(crtc.selected_register, 0x8D);
    EXPECT_EQ(gate_array.selected_pen, 3);
}

TEST_F(Ports, ReadsTakeTheFirstDeviceThatAnswers) {
    port_out(0xF782, 0x82);
    ppi.port_a = 0x21;
    port_out(0xBC00, 12);
    struct Case {
        uint16_t port;
        uint8_t expected;
    } cases[] = {
        {0x3300, 0x30},  // CRTC read (bit 6 clear, bits 1-0 = 11) before the PPI (bit 3 clear)
        {0x3000, 0xFF},  // CRTC select function: 0xFF, the PPI is not looked at
        {0x7400, 0x21},  // bit 6 set, bit 3 clear: the PPI
        {0x7F00, 0xFF},  // the Gate Array cannot be read
        {0xDF00, 0xFF},  // nor the ROM select
        {0xFFFF, 0xFF},
    };
    for (const Case& c : cases) EXPECT_EQ(port_in(c.port), c.expected) << std::hex << c.port;
}

// What the chips that run on time see of the machine: the beam, the interrupt counter, the PSG
// (with the PPI lines that reach it) and the disk controller.
struct TimedView {
    uint8_t inks[17];
    uint32_t ink_colours[17];
    int requested_mode, screen_mode;
    uint8_t interrupt_line_counter, crtc_selected, crtc_registers[CRTC_REGISTER_COUNT];
    PpiState ppi_state;
    uint8_t psg_registers[16];
    FdcState disk;

    static TimedView now() {
        TimedView v;
        std::memcpy(v.inks, gate_array.inks, sizeof v.inks);
        std::memcpy(v.ink_colours, gate_array.ink_colours, sizeof v.ink_colours);
        v.requested_mode = gate_array.requested_mode;
        v.screen_mode = gate_array.screen_mode;
        v.interrupt_line_counter = gate_array.interrupt_line_counter;
        v.crtc_selected = crtc.selected_register;
        std::memcpy(v.crtc_registers, crtc.registers, sizeof v.crtc_registers);
        v.ppi_state = ppi;
        std::memcpy(v.psg_registers, psg.regs, sizeof v.psg_registers);
        v.disk = fdc;
        return v;
    }
    bool beam_and_interrupts_equal(const TimedView& o) const {
        return !std::memcmp(inks, o.inks, sizeof inks) && !std::memcmp(ink_colours, o.ink_colours, sizeof ink_colours) &&
               requested_mode == o.requested_mode && screen_mode == o.screen_mode &&
               interrupt_line_counter == o.interrupt_line_counter && crtc_selected == o.crtc_selected &&
               !std::memcmp(crtc_registers, o.crtc_registers, sizeof crtc_registers);
    }
    bool sound_equal(const TimedView& o) const {
        return !std::memcmp(&ppi_state, &o.ppi_state, sizeof ppi_state) &&
               !std::memcmp(psg_registers, o.psg_registers, sizeof psg_registers);
    }
    bool disk_equal(const TimedView& o) const { return !std::memcmp(&disk, &o.disk, sizeof disk); }
};

// The processor loop leaves the chips that run on time behind for the writes that do not need
// them: what port_write_needs claims of a write must be what the write does, for every upper
// address byte and every kind of Gate Array data.
TEST_F(Ports, AWriteChangesOnlyWhatItIsSaidToNeed) {
    const uint8_t values[] = {0x03, 0x10,        // pen select: pen 3, the border
                              0x54, 0x4B,        // an ink: the one pen 3 has, another
                              0x89, 0x8D, 0x99,  // ROMs with mode 1 (as requested), mode 1 + ROMs off, interrupt reset
                              0x8C,              // mode 0
                              0xC0, 0xC4};       // RAM configurations
    for (int hi = 0; hi < 256; ++hi) {
        for (uint8_t value : values) {
            const uint16_t port = uint16_t(hi << 8 | 0x7E);
            gate_array_reset();
            ppi_reset();
            fdc_reset();
            port_out(0x7F03, 0x03);  // pen 3: ink 0x14 (black), as the 0x54 above sets it
            port_out(0x7F54, 0x54);
            port_out(0xF782, 0x82);  // port A out, B in, C out
            gate_array.interrupt_line_counter = 7;
            ppi.port_a = 0x21;
            const TimedView before = TimedView::now();
            const PortWriteNeeds needs = port_write_needs(port, value);
            port_out(port, value);
            const TimedView after = TimedView::now();
            SCOPED_TRACE(testing::Message() << std::hex << "port " << port << ", value " << int(value));
            if (needs == PortWriteNeeds::all_chips) continue;
            EXPECT_TRUE(after.beam_and_interrupts_equal(before));
            if (needs != PortWriteNeeds::sound) EXPECT_TRUE(after.sound_equal(before));
            if (needs != PortWriteNeeds::disk) EXPECT_TRUE(after.disk_equal(before));
        }
    }
    // The ports the firmware and games use most are among those that need little.
    EXPECT_EQ(port_write_needs(0xF400, 0x0E), PortWriteNeeds::sound);
    EXPECT_EQ(port_write_needs(0xF6C0, 0xC0), PortWriteNeeds::sound);
    EXPECT_EQ(port_write_needs(0x7F00, 0x10), PortWriteNeeds::none);
    EXPECT_EQ(port_write_needs(0xDF00, 0x07), PortWriteNeeds::none);
    EXPECT_EQ(port_write_needs(0xFB7F, 0x46), PortWriteNeeds::disk);
    EXPECT_EQ(port_write_needs(0x7F00, 0x4B), PortWriteNeeds::all_chips) << "a new ink for the selected pen";
    EXPECT_EQ(port_write_needs(0xBC00, 0x0C), PortWriteNeeds::all_chips);
}

// Reads the PPI answers, inside a beam run, leave the video timing behind: their answers must be
// the PPI's for every upper address byte they are claimed for.
TEST_F(Ports, TheReadsClaimedForThePpiAloneAreAnsweredByIt) {
    port_out(0xF782, 0x82);  // port A out, B in, C out
    ppi.port_a = 0x21;
    port_out(0xBC00, 12);
    port_out(0xBD00, 0x33);  // the CRTC answers 0x33 to its read function
    for (int hi = 0; hi < 256; ++hi) {
        const uint16_t port = uint16_t(hi << 8 | 0x7E);
        if (port_in_reaches_only_ppi(port))
            EXPECT_EQ(port_in(port), port_in(uint16_t(0xF47E | (hi & 3) << 8))) << std::hex << hi;
    }
    for (uint16_t port : {0xF400, 0xF500, 0xF600, 0xF4FF, 0xF5FF})
        EXPECT_TRUE(port_in_reaches_only_ppi(port)) << std::hex << port;
    EXPECT_FALSE(port_in_reaches_only_ppi(0xBF00)) << "the CRTC answers first";
}

TEST_F(Ports, TheSameInkAgainLeavesTheBeamItsPlannedRun) {
    port_out(0x7F03, 0x03);
    port_out(0x7F4B, 0x4B);
    beam_run.chars = 20;
    port_out(0x7F4B, 0x4B);
    EXPECT_EQ(beam_run.chars, 20);
    port_out(0x7F4C, 0x4C);
    EXPECT_EQ(beam_run.chars, 0) << "a new ink: the beam plans again with it";
    EXPECT_EQ(gate_array.ink_colours[3], hardware_colours[0x0C]);
}

TEST_F(Ports, DiskControllerPortsNeedLowerBitSevenClear) {
    fdc_reset();
    uint8_t status = fdc_status_read();
    EXPECT_EQ(port_in(0xFB7E), status);
    EXPECT_EQ(port_in(0xFBFE), 0xFF) << "lower bit 7 set: not the controller";
    EXPECT_EQ(port_in(0xFA7E), 0xFF) << "the motor port cannot be read";
}

TEST_F(Ports, ResetsPutTheMachineStateBack) {
    port_out(0x7F00, 0x05);
    port_out(0x7F00, 0x4B);
    port_out(0x7F00, 0x8E);
    port_out(0xF782, 0x82);
    port_out(0xF6C0, 0xC0);
    ppi.keyboard_row = 7;
    gate_array_reset();
    ppi_reset();
    EXPECT_EQ(gate_array.selected_pen, 0);
    EXPECT_EQ(gate_array.inks[5], 0);
    EXPECT_EQ(gate_array.ink_colours[5], 0u);
    EXPECT_EQ(gate_array.rom_config, 0);
    EXPECT_EQ(gate_array.requested_mode, 1);
    EXPECT_EQ(gate_array.screen_mode, 1);
    EXPECT_EQ(ppi.control, 0);
    EXPECT_EQ(ppi.port_c, 0);
    EXPECT_EQ(psg.control_latch, 0);
    EXPECT_EQ(ppi.keyboard_row, 7) << "the keyboard row is not reset";
}

}  // namespace
