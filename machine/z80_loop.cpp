// The processor loop: fetch and dispatch, the end-of-instruction tail with the cycle accounting
// and the interrupt check, and the interrupt acknowledge.
#include <cstring>

#include "machine/chip_clock.h"
#include "machine/z80_step.h"

Z80State z80;
uint8_t instr_cycles;
uint8_t short_ack;
bool cpu_stop_requested;
uint64_t accounted_tstates;

void z80_reset() {
    std::memset(&z80, 0, sizeof z80);
    z80.AF.b.l = FLAG_Z;
    z80.IX.w.w = 0xFFFF;
    z80.IY.w.w = 0xFFFF;
    z80.q_written = Q_LONG_AGO;
}

void account_cycles() {
    chip_clock_hand_over(instr_cycles);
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
    if (!cpu_stop_requested) {
        while (!(z80core::step<true>() && cpu_stop_requested)) {
        }
    }
    cpu_stop_requested = false;
    chip_clock_hand_over(0);
}

void accept_interrupt() {
    chip_clock_plan();
    z80core::acknowledge<true>();
    chip_clock_hand_over(0);
}
