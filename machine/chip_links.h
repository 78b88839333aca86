// The other chips as the ports and the video timing reach them: the processor's interrupt request,
// the memory map and RAM, the sound generator's bus and register file, the disk controller's ports.
#pragma once

#include <cstdint>

#include "machine/fdc.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "machine/z80.h"

// The maskable interrupt request line of the processor.
inline uint8_t& cpu_irq_pending() { return z80.irq_pending; }

// The base 64 KB bank the video reads, whatever the RAM configuration.
inline uint8_t* base_ram() { return ram; }

// Sound generator: the control latch of its BDIR/BC1 lines, the selected register, the register file.
inline uint8_t& psg_control_latch() { return psg.control_latch; }
inline uint8_t& psg_selected_register() { return psg.selected_reg; }
inline uint8_t psg_register_value(uint8_t reg) { return psg.regs[reg & 0x0F]; }
