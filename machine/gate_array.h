// Gate Array and 8255 PPI: pens and inks, screen mode, ROM enables, RAM banking, the scan-line
// interrupt counter; the port decoding that reaches them, the CRTC, the PSG and the disk controller.
//
// The CPC decodes I/O ports by single bits of the upper address byte, so one OUT can reach several
// devices at once: port_out makes every test independently and in a fixed order, port_in takes the
// first device that answers.
//
//   upper byte   device                       functions (by the bits named)
//   01xx xxxx    Gate Array        0x7Fxx     data bits 7-6: pen, ink, mode/ROMs, RAM configuration
//   x0xx xxxx    CRTC              0xBCxx..   upper bits 1-0: select, write, status, read
//   xx0x xxxx    upper ROM select  0xDFxx     write only
//   xxx0 xxxx    printer           0xEFxx     no effect
//   xxxx 0xxx    PPI               0xF4xx..   upper bits 1-0: port A, port B, port C, control
//   1111 1010    disk motor        0xFA7E     lower bit 7 clear
//   1111 1011    disk controller   0xFB7E/7F  lower bit 7 clear; bit 0 status / data
#pragma once

#include <cstdint>

struct GateArrayState {
    // Memory control (acted on by update_memory_map and select_upper_rom).
    uint8_t rom_config;        // last "10" write: bits 1-0 mode, bit 2 lower ROM off, bit 3 upper ROM off, bit 4 irq reset
    uint8_t ram_config;        // last "11" write: bits 2-0 RAM configuration, bits 5-3 expansion bank
    uint8_t ram_bank;          // expansion bank currently mapped
    uint8_t upper_rom_number;  // last value written to the ROM select port
    // Display.
    int requested_mode;        // mode last written; takes effect at the end of the next HSYNC
    int screen_mode;           // mode used for drawing
    uint8_t selected_pen;      // 0..15, 16 = border
    uint8_t inks[17];          // hardware colour 0..31 of each pen and of the border
    uint32_t ink_colours[17];  // display pixel of each pen, repeated in both 16-bit halves
    // Interrupts.
    uint8_t interrupt_line_counter;  // scan lines towards the next interrupt (every 52)
    uint8_t interrupt_delay;         // HSYNC ends left before the counter resynchronises after VSYNC
};

struct PpiState {
    uint8_t control;  // last control word written with bit 7 set
    uint8_t port_a;   // output latches
    uint8_t port_b;
    uint8_t port_c;
    // Port C's last output while its lower half is an output: bits 3-0 select the row of
    // keyboard_matrix that the PSG's port A reads (the reset keeps it, as on the real machine).
    uint8_t keyboard_row;
};

extern GateArrayState gate_array;
extern PpiState ppi;
extern uint8_t keyboard_matrix[16];  // one byte per keyboard row, bit clear while the key is down

constexpr int BORDER_PEN = 16;  // index of the border in inks and ink_colours

// Gate Array data byte: bits 7-6 choose the function.
constexpr uint8_t GA_FUNCTION_MASK = 0xC0;
constexpr uint8_t GA_SELECT_PEN = 0x00;
constexpr uint8_t GA_SET_INK = 0x40;
constexpr uint8_t GA_MODE_ROMS = 0x80;
constexpr uint8_t GA_RAM_CONFIG = 0xC0;
constexpr uint8_t GA_PEN_BORDER = 0x10;       // pen select: the border instead of pen bits 3-0
constexpr uint8_t GA_MODE_MASK = 0x03;        // mode/ROMs: screen mode
constexpr uint8_t GA_LOWER_ROM_OFF = 0x04;    // mode/ROMs: lower ROM disabled
constexpr uint8_t GA_UPPER_ROM_OFF = 0x08;    // mode/ROMs: upper ROM disabled
constexpr uint8_t GA_INTERRUPT_RESET = 0x10;  // mode/ROMs: restart the 52-line interrupt period

// PPI control word (mode set, bit 7 = 1): a set bit makes that port (half) an input.
constexpr uint8_t PPI_MODE_SET = 0x80;
constexpr uint8_t PPI_PORT_A_INPUT = 0x10;
constexpr uint8_t PPI_PORT_B_INPUT = 0x02;
constexpr uint8_t PPI_PORT_C_UPPER_INPUT = 0x08;
constexpr uint8_t PPI_PORT_C_LOWER_INPUT = 0x01;

// PSG bus function in bits 7-6 of the control latch (PPI port C bits 7-6 drive BDIR, BC1).
constexpr uint8_t PSG_FUNCTION_MASK = 0xC0;
constexpr uint8_t PSG_FUNCTION_INACTIVE = 0x00;
constexpr uint8_t PSG_FUNCTION_READ = 0x40;
constexpr uint8_t PSG_FUNCTION_WRITE = 0x80;
constexpr uint8_t PSG_FUNCTION_SELECT = 0xC0;

// PPI port B when it is an input: bits 3-1 manufacturer code (7, Amstrad), bit 4 50 Hz, bit 6
// printer not ready; bit 5 (expansion) clear; bit 0 is the CRTC's VSYNC, bit 7 the tape's signal.
constexpr uint8_t PPI_PORT_B_INPUTS = 0x5E;

// Upper address byte decoding: a device answers when its bit has the value shown.
constexpr uint8_t HI_GATE_ARRAY_MASK = 0xC0, HI_GATE_ARRAY = 0x40;  // 01xx xxxx
constexpr uint8_t HI_CRTC_OFF = 0x40;                               // bit 6 clear
constexpr uint8_t HI_ROM_SELECT_OFF = 0x20;                         // bit 5 clear
constexpr uint8_t HI_PPI_OFF = 0x08;                                // bit 3 clear
constexpr uint8_t HI_FDC_MOTOR = 0xFA;
constexpr uint8_t HI_FDC = 0xFB;

void port_out(uint16_t port, uint8_t value);
uint8_t port_in(uint16_t port);

// Whether port_in answers `port` from the PPI (the CRTC, which answers first, is not selected).
inline bool port_in_reaches_only_ppi(uint16_t port) {
    return ((port >> 8) & (HI_CRTC_OFF | HI_PPI_OFF)) == HI_CRTC_OFF;
}
// Whether an access to `port` can reach the disk controller (or its motor latch) alone: its two
// upper bytes leave every other device unselected.
inline bool port_reaches_only_fdc(uint16_t port) { return ((port >> 8) & ~1) == HI_FDC_MOTOR; }

// What a write needs of the chips that run on time (the processor loop may leave them behind
// until the next hand-over, see machine/chip_clock.h):
enum class PortWriteNeeds : uint8_t {
    all_chips,   // it changes what the beam draws or when the Gate Array interrupts (or the CRTC)
    sound,       // it reaches the PPI, and through it perhaps the PSG: the sound clock up to it
    disk,        // the disk controller alone: its own time up to it
    none,        // only what the processor itself sees: the pen selected, the ROMs and RAM mapped
};
PortWriteNeeds port_write_needs(uint16_t port, uint8_t value);

// Machine reset, Gate Array side: every field 0 (all inks black), both screen modes 1.
void gate_array_reset();
// Machine reset, PPI side: control and the three ports 0, the PSG control latch 0 and the sound
// generator's counters reset. ppi.keyboard_row keeps its value, as on the real machine.
void ppi_reset();
// Re-derives all 17 ink_colours from inks (after the palette changes).
void gate_array_refresh_inks();
