#include "machine/z80.h"

#include <cstring>

#include "host/settings.h"
#include "machine/crtc.h"
#include "machine/fdc.h"
#include "machine/psg.h"

Z80State z80;
uint8_t instr_cycles;
uint8_t short_ack;
bool cpu_stop_requested;

void z80_reset() {
    std::memset(&z80, 0, sizeof z80);
    z80.AF.b.l = FLAG_Z;
    z80.IX.w.w = 0xFFFF;
    z80.IY.w.w = 0xFFFF;
}

void account_cycles() {
    video_step(instr_cycles / 4);
    if (settings.sound_on) psg_account_cycles(instr_cycles);
    fdc_tick(instr_cycles);
}

// First cut: the processor executes nothing yet, time still runs one microsecond per step.
void cpu_step() {
    instr_cycles = 4;
    account_cycles();
}

void cpu_run() {
    while (!cpu_stop_requested) cpu_step();
    cpu_stop_requested = false;
}

void accept_interrupt() {}
