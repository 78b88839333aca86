#include "machine/chip_clock.h"

#include "machine/crtc.h"
#include "machine/fdc.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "machine/z80.h"

ChipClock chip_clock;

void chip_clock_plan() {
    // The disk controller counts its byte timeout instruction by instruction: while it is in a
    // command's execution phase nothing is deferred.
    const bool deferrable = fdc.phase != FDC_PHASE_EXECUTION && !chip_clock.every_instruction;
    chip_clock.defer_limit = deferrable ? 4u * uint32_t(beam_run.chars) : 0;
    if (deferrable && beam_run.read_bytes != 0 && ram != nullptr) {
        chip_clock.watch_begin = reinterpret_cast<uintptr_t>(ram) + beam_run.read_begin;
        chip_clock.watch_bytes = beam_run.read_bytes;
    } else {
        chip_clock.watch_begin = 0;
        chip_clock.watch_bytes = 0;
    }
}

void chip_clock_hand_over(uint32_t cycles) {
    const uint32_t pending = chip_clock.pending;
    chip_clock.pending = 0;
    // Before the video timing runs: a frame end it marks records the time up to this instruction's end.
    accounted_tstates += pending + cycles;
    // The deferred characters fit the beam run they were deferred in (unless the host replaced
    // the run since: video_step then takes them the long way); this instruction's come after.
    if (pending >= 4) video_step(int(pending / 4));
    if (cycles >= 4) video_step(int(cycles / 4));
    const uint32_t total = pending + cycles;
    if (machine_config.sound_on && total != 0) psg_run_cycles(total);
    // Nothing is deferred while the controller executes, so `total` is this instruction's alone.
    if (fdc.phase == FDC_PHASE_EXECUTION && total != 0) fdc_tick(int(total));
    chip_clock_plan();
}
