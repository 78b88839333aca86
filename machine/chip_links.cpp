#include "machine/chip_links.h"

#include "machine/psg.h"

// Stand-ins for modules that have not landed yet. Each is weak, so the real definition wins as
// soon as its module is linked; the accessors switch to the real records when their headers land.

namespace {
uint8_t irq_pending_stand_in;
uint8_t ram_stand_in[65536];
}  // namespace

uint8_t& cpu_irq_pending() { return irq_pending_stand_in; }
uint8_t& psg_control_latch() { return psg.control_latch; }
uint8_t& psg_selected_register() { return psg.selected_reg; }
uint8_t psg_register_value(uint8_t reg) { return psg.regs[reg & 0x0F]; }
uint8_t* base_ram() { return ram_stand_in; }

__attribute__((weak)) void update_memory_map() {}
__attribute__((weak)) void select_upper_rom(uint8_t) {}
__attribute__((weak)) void frame_end_hook() {}
