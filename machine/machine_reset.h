// The machine reset, which puts every chip in its power-on state, and the change of the RAM size,
// which needs one.
#pragma once

// The machine reset: processor, CRTC, keyboard, video timing, Gate Array, PPI and PSG latch, disk
// controller, RAM cleared, both ROMs enabled with BASIC as upper ROM.
void reset_machine();
// A new RAM size in KB, held to 64..576: RESULT_OK (the same size does nothing; otherwise the new
// block, machine_config.ram_size and a reset), or RESULT_NO_MEMORY when the new block cannot be
// allocated: the old block, the size and the whole machine state stay as they were.
int set_ram_size(int kilobytes);
