// The sound generator as the CPC's firmware reaches it: through the PPI, with port A carrying the
// data and port C bits 7-6 driving the chip's bus control lines.
#include <gtest/gtest.h>

#include <string>

#include "machine/gate_array.h"
#include "machine/psg.h"

namespace {

constexpr uint16_t PORT_A = 0xF400, PORT_C = 0xF600, PORT_CONTROL = 0xF700;

// The firmware's register write (MC SOUND REGISTER): select, inactive, data, write, inactive.
void firmware_write(uint8_t reg, uint8_t value) {
    port_out(PORT_A, reg);
    port_out(PORT_C, 0xC0);
    port_out(PORT_C, 0x00);
    port_out(PORT_A, value);
    port_out(PORT_C, 0x80);
    port_out(PORT_C, 0x00);
}

// The same through the control port's single-bit set/reset of port C bits 7 and 6, in an order
// that passes only through harmless functions (read with port A an output does nothing).
void bit_set_write(uint8_t reg, uint8_t value) {
    port_out(PORT_A, reg);
    port_out(PORT_CONTROL, 0x0D);  // bit 6 set: read
    port_out(PORT_CONTROL, 0x0F);  // bit 7 set: select
    port_out(PORT_CONTROL, 0x0E);  // bit 7 clear: read
    port_out(PORT_CONTROL, 0x0C);  // bit 6 clear: inactive
    port_out(PORT_A, value);
    port_out(PORT_CONTROL, 0x0F);  // bit 7 set: write
    port_out(PORT_CONTROL, 0x0E);  // inactive
}

// Reading a register back: port A becomes an input, read function, IN, port A an output again.
uint8_t firmware_read(uint8_t reg) {
    port_out(PORT_A, reg);
    port_out(PORT_C, 0xC0);
    port_out(PORT_C, 0x00);
    port_out(PORT_CONTROL, 0x92);
    port_out(PORT_C, 0x40);
    uint8_t value = port_in(PORT_A);
    port_out(PORT_CONTROL, 0x82);
    port_out(PORT_C, 0x00);
    return value;
}

void start_machine_side() {
    ppi_reset();
    port_out(PORT_CONTROL, 0x82);  // the firmware's PPI mode: A out, B in, C out
    for (int r = 0; r < PSG_REGISTER_COUNT; r++) psg.regs[r] = 0;
}

}  // namespace

TEST(PsgPorts, RegisterWritesThroughThePpiReachTheGenerator) {
    struct Case {
        const char* name;
        void (*write)(uint8_t, uint8_t);
    };
    const Case cases[] = {{"port C byte writes", firmware_write}, {"port C bit set/reset", bit_set_write}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_machine_side();
        c.write(0, 0x1C);
        c.write(1, 0xF1);
        c.write(PSG_MIXER, 0x3E);
        c.write(PSG_AMPLITUDE_A, 0x1F);
        c.write(PSG_ENV_SHAPE, 0x0A);
        EXPECT_EQ(psg.regs[0], 0x1C);
        EXPECT_EQ(psg.regs[1], 0x01);  // masked as the chip stores it
        EXPECT_EQ(psg.regs[PSG_MIXER], 0x3E);
        EXPECT_EQ(psg_gen.tone_on[0], 1);
        EXPECT_EQ(psg_gen.tone_on[1], 0);
        EXPECT_EQ(psg_gen.fixed_amp[0], 0);
        EXPECT_EQ(psg.env_step, 32);  // shape 10 restarted, starting downwards
        EXPECT_EQ(psg.selected_reg, PSG_ENV_SHAPE);
    }
}

TEST(PsgPorts, RegistersReadBackThroughPortA) {
    start_machine_side();
    firmware_write(2, 0xAB);
    firmware_write(3, 0xFF);
    firmware_write(PSG_NOISE_PERIOD, 0xFF);
    EXPECT_EQ(firmware_read(2), 0xAB);
    EXPECT_EQ(firmware_read(3), 0x0F);
    EXPECT_EQ(firmware_read(PSG_NOISE_PERIOD), 0x1F);
}

TEST(PsgPorts, WritesWithoutTheWriteFunctionOrToRegister16AndUpChangeNothing) {
    start_machine_side();
    // Data on port A while the lines are inactive or in read: no write.
    port_out(PORT_A, 4);
    port_out(PORT_C, 0xC0);
    port_out(PORT_C, 0x00);
    port_out(PORT_A, 0x55);
    port_out(PORT_C, 0x40);
    EXPECT_EQ(psg.regs[4], 0);
    // Register 16 selected: the write function stores nothing anywhere.
    firmware_write(16, 0x77);
    for (int r = 0; r < PSG_REGISTER_COUNT; r++) EXPECT_EQ(psg.regs[r], 0) << "R" << r;
    // A machine reset clears the latch and, the chip's reset line being the system reset, the
    // registers.
    firmware_write(5, 0x03);
    port_out(PORT_C, 0xC0);
    ppi_reset();
    EXPECT_EQ(psg.control_latch, 0);
    EXPECT_EQ(psg.regs[5], 0);
}
