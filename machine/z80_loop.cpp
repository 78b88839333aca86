// The processor loop: fetch and dispatch, the end-of-instruction tail with the cycle accounting
// and the interrupt check, and the interrupt acknowledge.
#include "machine/chip_clock.h"
#include "machine/z80_step.h"

Z80State z80;

void z80_reset() {
    const Z80State kept = z80;
    z80 = Z80State{};
    z80.instr_cycles = kept.instr_cycles;
    z80.short_ack = kept.short_ack;
    z80.stop_requested = kept.stop_requested;
    z80.accounted_tstates = kept.accounted_tstates;
    z80.AF.b.l = FLAG_Z;
    z80.IX.w.w = 0xFFFF;
    z80.IY.w.w = 0xFFFF;
    z80.q_written = Q_LONG_AGO;
}

void account_cycles() {
    chip_clock_hand_over(z80.instr_cycles);
}

// The host may have changed the machine since the last run (a snapshot, a reset, a new picture):
// each run starts from the chips as they stand and leaves nothing pending behind it.
void cpu_step() {
    chip_clock_plan();
    z80core::step<true>();
    chip_clock_hand_over(0);
}

void cpu_run() {
    chip_clock_plan();
    // The frame end asks for the stop while the chips are handed their time, and the hand-over
    // leaves the budget overdrawn while a stop is asked for (the next instruction hands over
    // too): so the stop needs looking at only after a step that handed over.
    if (!z80.stop_requested) {
        chip_clock.passing_halts = true;
        while (!(z80core::step<true>() && z80.stop_requested)) {
        }
        chip_clock.passing_halts = false;
    }
    z80.stop_requested = false;
    chip_clock_hand_over(0);
}

void accept_interrupt() {
    chip_clock_plan();
    z80core::acknowledge<true>();
    chip_clock_hand_over(0);
}
