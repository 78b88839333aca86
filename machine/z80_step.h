// One Z80 step as cpu_run and the CP/M harness run it: fetch, dispatch, end-of-instruction tail.
// `Attached` selects whether the tail advances the other chips (the real machine) or not (a bare
// processor with all-RAM memory, as the harness runs it). Internal to the processor core.
#pragma once

#include <cstddef>
#include <cstring>

#include "machine/chip_clock.h"
#include "machine/z80_ops.h"

namespace z80core {

// account_cycles, inlined into the loop: it runs after every instruction. The other chips (and
// z80.accounted_tstates) get the time as the chip clock hands it over: at once, or in a batch a
// little later. An instruction that ended in a port read has nothing left (0 T-states).
inline bool account_instruction_cycles() {
    return chip_clock_account(z80.instr_cycles);
}

// The Gate Array sees the acknowledge and clears bit 5 of its line counter, which holds off its
// next request; the low five bits count on.
constexpr uint8_t GA_LINE_COUNTER_ACK_BIT = 0x20;
// Acknowledge lengths in T-states: push and jump (modes 0/1), push and vector read (mode 2); one
// microsecond less after an instruction whose last internal cycle the acknowledge overlaps.
constexpr uint8_t ACK_RESTART = 20, ACK_RESTART_SHORT = 16;
constexpr uint8_t ACK_VECTORED = 28, ACK_VECTORED_SHORT = 24;
constexpr uint16_t RESTART_ADDRESS = 0x0038;
constexpr uint8_t VECTOR_LOW_BYTE = 0xFF; // the CPC's idle data bus during the acknowledge

template <bool Attached> inline void acknowledge() {
    // The video timing reaches the acknowledge first: a beam run may pass HSYNC ends while a
    // request is raised, and the line counter must count them before its bit 5 is cleared.
    if constexpr (Attached) chip_clock_hand_over_for_write();
    z80.R++;
    gate_array.interrupt_line_counter &= static_cast<uint8_t>(~GA_LINE_COUNTER_ACK_BIT);
    z80.iff1 = z80.iff2 = 0;
    z80.irq_pending = 0;
    if (z80.halted) {
        z80.halted = 0;
        z80.PC.w.w++;
    }
    push(z80.PC.w.w);
    if (z80.im == 2) {
        z80.instr_cycles = z80.short_ack ? ACK_VECTORED_SHORT : ACK_VECTORED;
        z80.PC.w.w = z80.WZ.w.w = rd16(static_cast<uint16_t>((z80.I << 8) | VECTOR_LOW_BYTE));
    } else {
        // Mode 0 executes the idle bus's 0xFF, RST 38h: the same as mode 1.
        z80.instr_cycles = z80.short_ack ? ACK_RESTART_SHORT : ACK_RESTART;
        z80.PC.w.w = z80.WZ.w.w = RESTART_ADDRESS;
    }
    if constexpr (Attached) account_instruction_cycles();
}

static_assert(offsetof(Z80State, irq_pending) == offsetof(Z80State, ei_delay) + 1);

// True when the chips were handed their time (the instruction's or the acknowledge's).
template <bool Attached> inline bool instruction_tail() {
    bool handed_over = false;
    if constexpr (Attached) handed_over = account_instruction_cycles();
    // After most instructions no EI delay runs and no request is raised: one test for both (the
    // two bytes sit side by side).
    uint16_t delay_or_request;
    std::memcpy(&delay_or_request, &z80.ei_delay, sizeof delay_or_request);
    if (delay_or_request == 0) return handed_over;
    // EI has set the flip-flops already; a request waits until the instruction after it is done.
    if (z80.ei_delay && --z80.ei_delay) return handed_over;
    if (z80.irq_pending && z80.iff1) {
        acknowledge<Attached>();
        return true;
    }
    return handed_over;
}

// One instruction; true when the chips were handed their time on the way out of it.
template <bool Attached> inline bool step() {
    z80.short_ack = 0;
    uint8_t op = fetch();
    z80.R++;
    z80.instr_cycles = cycles_main[op];
    main_handlers[op]();
    return instruction_tail<Attached>();
}

} // namespace z80core
