// One Z80 step as cpu_run and the CP/M harness run it: fetch, dispatch, end-of-instruction tail.
// `Attached` selects whether the tail advances the other chips (the real machine) or not (a bare
// processor with all-RAM memory, as the harness runs it). Internal to the processor core.
#pragma once

#include "machine/z80_ops.h"

namespace z80core {

template <bool Attached> inline void acknowledge() {
    z80.R++;
    // The Gate Array's acknowledge: clearing bit 5 of its line counter holds off the next request.
    gate_array.interrupt_line_counter &= static_cast<uint8_t>(~0x20);
    z80.iff1 = z80.iff2 = 0;
    z80.irq_pending = 0;
    if (z80.halted) {
        z80.halted = 0;
        z80.PC.w.w++;
    }
    push(z80.PC.w.w);
    if (z80.im == 2) {
        instr_cycles = short_ack ? 24 : 28;
        z80.PC.w.w = rd16(static_cast<uint16_t>((z80.I << 8) | 0xFF));
    } else {
        // Mode 0 takes the CPC's idle data bus (0xFF, RST 38h): the same as mode 1.
        instr_cycles = short_ack ? 16 : 20;
        z80.PC.w.w = 0x0038;
    }
    if constexpr (Attached) account_cycles();
}

template <bool Attached> inline void instruction_tail() {
    if constexpr (Attached) {
        if (instr_cycles) account_cycles();
    }
    if (z80.ei_delay) {
        if (--z80.ei_delay) return;
        // The delay has run out: interrupts are on, and a waiting request is taken at once.
        z80.iff1 = z80.iff2 = IFF_ENABLED;
        if (z80.irq_pending) acknowledge<Attached>();
        return;
    }
    if (z80.irq_pending && z80.iff1) acknowledge<Attached>();
}

template <bool Attached> inline void step() {
    short_ack = 0;
    uint8_t op = fetch();
    z80.R++;
    instr_cycles = cycles_main[op];
    main_handlers[op]();
    instruction_tail<Attached>();
}

}  // namespace z80core
