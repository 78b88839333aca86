// Gate Array and 8255 PPI: pens and inks, screen mode, ROM enables, RAM banking, the scan-line
// interrupt counter; the port decoding that reaches them, the CRTC, the PSG and the disk controller.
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
};

extern GateArrayState gate_array;
extern PpiState ppi;
extern int keyboard_row;             // bits 3-0 select the keyboard_matrix row read through the PSG
extern uint8_t keyboard_matrix[16];  // one byte per keyboard row, bit clear while the key is down

void port_out(uint16_t port, uint8_t value);
uint8_t port_in(uint16_t port);
