// The processor loop: fetch and dispatch, the end-of-instruction tail with the cycle accounting
// and the interrupt check, and the interrupt acknowledge.
#include <cstring>

#include "machine/crtc.h"
#include "machine/fdc.h"
#include "machine/psg.h"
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
    z80core::account_instruction_cycles();
}

void cpu_step() {
    z80core::step<true>();
}

void cpu_run() {
    while (!cpu_stop_requested)
        z80core::step<true>();
    cpu_stop_requested = false;
}

void accept_interrupt() {
    z80core::acknowledge<true>();
}
