#include "machine/gate_array.h"

#include "machine/crtc.h"
#include "machine/chip_links.h"
#include "machine/renderer.h"
#include "machine/tape.h"

GateArrayState gate_array;
PpiState ppi;
uint8_t keyboard_matrix[16];

namespace {

constexpr uint8_t HI_FUNCTION = 0x03;                               // bits 1-0: function of CRTC, PPI
constexpr uint8_t LO_FDC_OFF = 0x80;   // lower bit 7 clear for the disk controller
constexpr uint8_t LO_FDC_DATA = 0x01;  // lower bit 0: data register rather than status

constexpr uint8_t CRTC_SELECT = 0, CRTC_WRITE = 1, CRTC_READ = 3;
constexpr uint8_t PPI_A = 0, PPI_B = 1, PPI_C = 2, PPI_CONTROL = 3;
constexpr uint8_t PPI_BIT_SET = 0x01;  // single bit set/reset: bit 0 is the new value, bits 3-1 the bit

void gate_array_write(uint8_t value) {
    switch (value & GA_FUNCTION_MASK) {
    case GA_SELECT_PEN:
        gate_array.selected_pen = (value & GA_PEN_BORDER) ? BORDER_PEN : (value & 0x0F);
        break;
    case GA_SET_INK: {
        uint8_t colour = value & 0x1F;
        // The firmware sets every ink again now and then: the same ink changes nothing, and the
        // beam's planned run and ready-made colours stay good.
        if (gate_array.inks[gate_array.selected_pen] == colour &&
            gate_array.ink_colours[gate_array.selected_pen] == hardware_colours[colour])
            break;
        gate_array.inks[gate_array.selected_pen] = colour;
        gate_array.ink_colours[gate_array.selected_pen] = hardware_colours[colour];
        // The border's colour is looked up as each border character is drawn; the pen pairs and
        // the ready-made byte colours hold pens 0..15 only.
        if (gate_array.selected_pen != BORDER_PEN) refresh_pen_pairs();
        break;
    }
    case GA_MODE_ROMS:
        gate_array.requested_mode = value & GA_MODE_MASK;
        gate_array.rom_config = value;
        update_memory_map();
        if (value & GA_INTERRUPT_RESET) {
            gate_array.interrupt_line_counter = 0;
            cpu_irq_pending() = 0;
        }
        break;
    case GA_RAM_CONFIG:
        gate_array.ram_config = value;
        update_memory_map();
        break;
    }
}

// What the PSG's data bus carries back when the PPI reads port A in the read function.
uint8_t psg_register_read() {
    uint8_t reg = psg_selected_register();
    if (reg >= 16 || reg == 15) return ppi.port_a;
    if (reg == PSG_IO_PORT_A) return keyboard_matrix[ppi.keyboard_row & 0x0F];
    return psg_register_value(reg);
}

// The PSG acts on the function its control lines (BDIR, BC1) show, with the data on port A.
void psg_bus_function() {
    switch (psg_control_latch() & PSG_FUNCTION_MASK) {
    case PSG_FUNCTION_SELECT: psg_selected_register() = ppi.port_a; break;
    case PSG_FUNCTION_WRITE:
        if (psg_selected_register() < 16) psg_write(psg_selected_register(), ppi.port_a);
        break;
    }
}

void ppi_port_c_follow_up() {
    if (!(ppi.control & PPI_PORT_C_LOWER_INPUT)) ppi.keyboard_row = ppi.port_c;
    if (!(ppi.control & PPI_PORT_C_UPPER_INPUT)) {
        psg_control_latch() = ppi.port_c;
        psg_bus_function();
    }
    tape_port_c_written(ppi.control & PPI_PORT_C_UPPER_INPUT ? 0 : ppi.port_c);
}

void ppi_write(uint8_t function, uint8_t value) {
    switch (function) {
    case PPI_A:
        ppi.port_a = value;
        if (!(ppi.control & PPI_PORT_A_INPUT)) psg_bus_function();
        break;
    case PPI_B: ppi.port_b = value; break;
    case PPI_C:
        ppi.port_c = value;
        ppi_port_c_follow_up();
        break;
    case PPI_CONTROL:
        if (value & PPI_MODE_SET) {
            // A mode set clears the output latches; the keyboard row and the PSG latch keep what
            // they last saw, since nothing is written to port C here. (The PPI inside the Plus's
            // ASIC keeps them.)
            ppi.control = value;
            // The Plus ASIC's own PPI keeps its outputs through a mode set.
            if (!CRTC_TYPES[crtc.type].asic_ppi) {
                ppi.port_a = ppi.port_b = ppi.port_c = 0;
                tape_port_c_written(0);
            }
        } else {
            uint8_t bit = 1u << ((value >> 1) & 0x07);
            if (value & PPI_BIT_SET)
                ppi.port_c |= bit;
            else
                ppi.port_c &= ~bit;
            ppi_port_c_follow_up();
        }
        break;
    }
}

uint8_t ppi_read(uint8_t function) {
    switch (function) {
    case PPI_A:
        if ((ppi.control & PPI_PORT_A_INPUT) && (psg_control_latch() & PSG_FUNCTION_MASK) == PSG_FUNCTION_READ)
            return psg_register_read();
        return ppi.port_a;
    case PPI_B:
        if (ppi.control & PPI_PORT_B_INPUT)
            return PPI_PORT_B_INPUTS | (crtc.crtc_flags & CRTC_VSYNC) | tape_port_b_bits();
        return ppi.port_b;
    case PPI_C: {
        if (!(ppi.control & (PPI_PORT_C_UPPER_INPUT | PPI_PORT_C_LOWER_INPUT))) return ppi.port_c;
        uint8_t result = ppi.port_c;
        if (ppi.control & PPI_PORT_C_UPPER_INPUT) {
            // The PSG control lines read back as driven, except that the select function (11)
            // reads as write (10); bit 5 reads set and bit 4 (tape motor) clear.
            uint8_t function = ppi.port_c & PSG_FUNCTION_MASK;
            if (function == PSG_FUNCTION_SELECT) function = PSG_FUNCTION_WRITE;
            result = function | 0x20 | (result & 0x0F);
            if (!(ppi.control & PPI_PORT_C_LOWER_INPUT)) result |= 0x0F;
        }
        return result;
    }
    default: return 0xFF;
    }
}

}  // namespace

// Whether a Gate Array write changes nothing the beam or the interrupt counter use: a pen
// selected, the same ink again, the ROM enables with the same screen mode and without the
// interrupt reset, a RAM configuration (the CRTC reads the base RAM whatever is mapped).
static bool gate_array_write_unseen(uint8_t value) {
    switch (value & GA_FUNCTION_MASK) {
    case GA_SELECT_PEN: return true;
    case GA_SET_INK: {
        const uint8_t colour = value & 0x1F;
        return gate_array.inks[gate_array.selected_pen] == colour &&
               gate_array.ink_colours[gate_array.selected_pen] == hardware_colours[colour];
    }
    case GA_MODE_ROMS:
        return (value & GA_MODE_MASK) == gate_array.requested_mode && !(value & GA_INTERRUPT_RESET);
    default: return true;
    }
}

PortWriteNeeds port_write_needs(uint16_t port, uint8_t value) {
    const uint8_t hi = port >> 8;
    if (!(hi & HI_CRTC_OFF)) return PortWriteNeeds::all_chips;
    if ((hi & ~1) == HI_FDC_MOTOR) return PortWriteNeeds::disk;
    if ((hi & HI_GATE_ARRAY_MASK) == HI_GATE_ARRAY && !gate_array_write_unseen(value))
        return PortWriteNeeds::all_chips;
    if (!(hi & HI_PPI_OFF)) return PortWriteNeeds::sound;
    return PortWriteNeeds::none;  // the ROM select, the printer port
}

void port_out(uint16_t port, uint8_t value) {
    uint8_t hi = port >> 8, lo = port & 0xFF;
    if ((hi & HI_GATE_ARRAY_MASK) == HI_GATE_ARRAY) gate_array_write(value);
    if (!(hi & HI_CRTC_OFF)) {
        switch (hi & HI_FUNCTION) {
        case CRTC_SELECT: crtc.selected_register = value; break;
        case CRTC_WRITE: crtc_write_selected(value); break;
        }
    }
    if (!(hi & HI_ROM_SELECT_OFF)) select_upper_rom(value);
    if (!(hi & HI_PPI_OFF)) ppi_write(hi & HI_FUNCTION, value);
    if (hi == HI_FDC_MOTOR && !(lo & LO_FDC_OFF)) fdc_motor_write(value);
    if (hi == HI_FDC && !(lo & LO_FDC_OFF)) fdc_data_write(value);
}

uint8_t port_in(uint16_t port) {
    uint8_t hi = port >> 8, lo = port & 0xFF;
    if (!(hi & HI_CRTC_OFF)) return crtc_read_port(hi & HI_FUNCTION);
    if (!(hi & HI_PPI_OFF)) return ppi_read(hi & HI_FUNCTION);
    if (hi == HI_FDC && !(lo & LO_FDC_OFF)) return (lo & LO_FDC_DATA) ? fdc_data_read() : fdc_status_read();
    return 0xFF;
}

void gate_array_reset() {
    gate_array.rom_config = 0;
    gate_array.ram_bank = 0;
    gate_array.ram_config = 0;
    gate_array.upper_rom_number = 0;
    gate_array.selected_pen = 0;
    for (int pen = 0; pen <= BORDER_PEN; ++pen) {
        gate_array.inks[pen] = 0;
        gate_array.ink_colours[pen] = 0;
    }
    refresh_pen_pairs();
    gate_array.interrupt_line_counter = 0;
    gate_array.interrupt_delay = 0;
    gate_array.requested_mode = 1;
    gate_array.screen_mode = 1;
}

void ppi_reset() {
    ppi.control = 0;
    ppi.port_a = 0;
    ppi.port_b = 0;
    ppi.port_c = 0;
    tape_port_c_written(0);
    psg_control_latch() = 0;
    psg_reset();
}

void gate_array_refresh_inks() {
    for (int pen = 0; pen <= BORDER_PEN; ++pen)
        gate_array.ink_colours[pen] = hardware_colours[gate_array.inks[pen] & 0x1F];
    refresh_pen_pairs();
}
