/*
 * Resets the machine by running the chips' own resets in turn, and ends a successful change of RAM
 * size with that same reset.
 */
#include "machine/machine_reset.h"

#include "base/result_codes.h"
#include "machine/cpc_keys.h"
#include "machine/crtc.h"
#include "machine/fdc.h"
#include "machine/gate_array.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "machine/z80.h"

#include <cstring>

void reset_machine() {
    z80_reset();
    crtc_reset();
    // A set bit means a key is up, so this releases the whole keyboard.
    std::memset(keyboard_matrix, 0xFF, sizeof keyboard_matrix);
    video_timing_reset();
    gate_array_reset();
    ppi_reset();
    fdc_reset();
    memory_reset();
}

int set_ram_size(int kilobytes) {
    if (kilobytes < RAM_KB_BASE) kilobytes = RAM_KB_BASE;
    if (kilobytes > RAM_KB_LARGEST) kilobytes = RAM_KB_LARGEST;
    // The host can set ram_size without allocating anything, so the block's real size must match
    // too.
    if (kilobytes == machine_config.ram_size && kilobytes == ram_allocated_kb) return RESULT_OK;
    if (replace_ram_block(kilobytes) != RESULT_OK) return RESULT_NO_MEMORY;
    machine_config.ram_size = kilobytes;
    reset_machine();
    return RESULT_OK;
}
