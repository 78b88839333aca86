// The other chips as the ports and the video timing reach them: the processor's interrupt request,
// the memory map and RAM, the sound generator's bus and register file, the disk controller's ports
// and the frame loop. Modules that have not landed yet are reached through marked stand-ins
// (machine/chip_links.cpp) that are replaced by the real modules as they arrive.
#pragma once

#include <cstdint>

// Processor (machine/z80.h): the maskable interrupt request line.
uint8_t& cpu_irq_pending();

// Memory (machine/memory.h).
void update_memory_map();
void select_upper_rom(uint8_t number);
uint8_t* base_ram();  // the base 64 KB bank the video reads, whatever the RAM configuration

#include "machine/psg.h"

// Sound generator: the control latch of its BDIR/BC1 lines, the selected register, the register file.
inline uint8_t& psg_control_latch() { return psg.control_latch; }
inline uint8_t& psg_selected_register() { return psg.selected_reg; }
inline uint8_t psg_register_value(uint8_t reg) { return psg.regs[reg]; }

#include "machine/fdc.h"

#include "host/frame_loop.h"
