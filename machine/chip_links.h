// The other chips as the ports and the video timing reach them: the processor's interrupt request,
// the memory map and RAM, the sound generator's bus and register file, the disk controller's ports
// and the frame loop. Modules that have not landed yet are reached through marked stand-ins
// (machine/chip_links.cpp) that are replaced by the real modules as they arrive.
#pragma once

#include <cstdint>

#include "machine/fdc.h"

// Processor (machine/z80.h): the maskable interrupt request line.
uint8_t& cpu_irq_pending();

// Memory (machine/memory.h).
void update_memory_map();
void select_upper_rom(uint8_t number);
uint8_t* base_ram();  // the base 64 KB bank the video reads, whatever the RAM configuration

// Sound generator (machine/psg.h): the control latch of its BDIR/BC1 lines, the selected
// register, the register file.
uint8_t& psg_control_latch();
uint8_t& psg_selected_register();
uint8_t psg_register_value(uint8_t reg);
void psg_write(uint8_t reg, uint8_t value);
void psg_reset();

// Disk controller: the four port functions of machine/fdc.h.

// Frame loop (host/frame_loop.h).
void frame_end_hook();
