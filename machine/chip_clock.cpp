#include "machine/chip_clock.h"

#include "machine/crtc.h"
#include "machine/fdc.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "machine/z80.h"

ChipClock chip_clock;

// T-states deferred and not yet handed over.
static uint32_t pending_time() { return chip_clock.defer_limit - static_cast<uint32_t>(chip_clock.budget); }

// The time the disk controller may go on in its execution phase without its byte timeout
// running out.
static inline uint32_t time_before_timeout() { return fdc.timeout > 1 ? uint32_t(fdc.timeout - 1) : 0; }

// The plan from where the chips stand with `pending` T-states still to hand over: what is
// pending stays so, and a limit below it makes the next instruction hand it over.
static inline void plan_with(uint32_t pending) {
    if (z80.stop_requested) {
        // The budget stands overdrawn: the next instruction hands over (nothing, most likely)
        // and so shows the processor loop the stop, even one that took no time (a port read's).
        chip_clock.budget = -1;
        chip_clock.defer_limit = pending - 1u;
        chip_clock.watch_begin = 0;
        chip_clock.watch_bytes = 0;
        return;
    }
    if (chip_clock.every_instruction) {
        chip_clock.defer_limit = pending;
        chip_clock.budget = 0;
        chip_clock.watch_begin = 0;
        chip_clock.watch_bytes = 0;
        return;
    }
    uint32_t limit = 4u * uint32_t(beam_run.chars);
    if (fdc.phase == FDC_PHASE_EXECUTION) {
        // The disk controller's byte timeout must run out in the instruction in which it would
        // run out instruction by instruction (what is left of that instruction is not carried
        // over to the next byte): the batch stops short of it.
        if (limit > time_before_timeout()) limit = time_before_timeout();
    }
    chip_clock.defer_limit = limit > pending ? limit : pending;
    chip_clock.budget = static_cast<int32_t>(limit > pending ? limit - pending : 0);
    if (beam_run.read_bytes != 0 && ram != nullptr) {
        chip_clock.watch_begin = reinterpret_cast<uintptr_t>(ram) + beam_run.read_begin;
        chip_clock.watch_bytes = beam_run.read_bytes;
    } else {
        chip_clock.watch_begin = 0;
        chip_clock.watch_bytes = 0;
    }
}

void chip_clock_plan() { plan_with(pending_time()); }

// The sound clock's time is owed from one port access to the next: nothing inside the machine
// sees the sound generator move on except a PSG register write, which pays it first. The rest of
// what the chip clock hands over is paid at a port access and at the end of every run.
static inline void pay_sound(uint32_t more) {
    const uint32_t due = chip_clock.sound_owed + more;
    chip_clock.sound_owed = 0;
    if (machine_config.sound_on && due != 0) psg_run_cycles(due);
}

// A frame's time at a few million T-states a second: far from what a 32-bit count holds.
constexpr uint32_t SOUND_OWED_MOST = 1u << 24;

// Hands the pending time and `cycles` more to the video timing and the disk controller; the sound
// clock's share is owed (paid at once in the instruction-by-instruction reference).
static void hand_over_owing_sound(uint32_t cycles) {
    const uint32_t pending = pending_time();
    chip_clock.defer_limit = 0;
    chip_clock.budget = 0;
    // Before the video timing runs: a frame end it marks records the time up to this instruction's end.
    z80.accounted_tstates += pending + cycles;
    // The deferred characters fit the beam run they were deferred in (unless the host replaced
    // the run since: video_step then takes them the long way); this instruction's come after.
    if (pending >= 4) video_step(int(pending / 4));
    if (cycles >= 4) video_step(int(cycles / 4));
    const uint32_t total = pending + cycles;
    chip_clock.sound_owed += total - chip_clock.sound_done;
    chip_clock.sound_done = 0;
    if (chip_clock.every_instruction || chip_clock.sound_owed >= SOUND_OWED_MOST) pay_sound(0);
    // The controller's phase changes only at a port access or in its own tick, so the time
    // deferred since it last had its time is all spent in its present phase; in the execution
    // phase its timeout runs out, if at all, in this instruction's part, as it would step by step.
    const uint32_t disk_due = total - chip_clock.disk_done;
    chip_clock.disk_done = 0;
    if (fdc.phase == FDC_PHASE_EXECUTION && disk_due != 0) fdc_tick(int(disk_due));
    plan_with(0);
}

void chip_clock_overdrawn(uint32_t cycles) {
    chip_clock.budget += static_cast<int32_t>(cycles);
    hand_over_owing_sound(cycles);
}

void chip_clock_hand_over_for_write() { hand_over_owing_sound(0); }

void chip_clock_hand_over_owing_sound(uint32_t cycles) { hand_over_owing_sound(cycles); }

void chip_clock_sound_up_to(uint32_t cycles) {
    const uint32_t due = pending_time() + cycles;
    pay_sound(due - chip_clock.sound_done);
    chip_clock.sound_done = due;
}

void chip_clock_disk_up_to(uint32_t cycles) {
    const uint32_t due = pending_time() + cycles;
    // Inside the budget, which stops short of the byte timeout: the tick cannot overrun here.
    if (fdc.phase == FDC_PHASE_EXECUTION && due != chip_clock.disk_done) fdc_tick(int(due - chip_clock.disk_done));
    chip_clock.disk_done = due;
}

void chip_clock_disk_accessed(uint32_t cycles) {
    if (fdc.phase != FDC_PHASE_EXECUTION) return;
    const int32_t most = static_cast<int32_t>(cycles + time_before_timeout());
    if (chip_clock.budget <= most) return;
    // What is pending stays so: the limit comes down with the budget.
    chip_clock.defer_limit -= static_cast<uint32_t>(chip_clock.budget - most);
    chip_clock.budget = most;
}

void chip_clock_hand_over(uint32_t cycles) {
    hand_over_owing_sound(cycles);
    pay_sound(0);
}

void chip_clock_pass_halt() {
    if (!chip_clock.passing_halts || chip_clock.every_instruction || z80.ei_delay != 0) return;
    constexpr uint32_t HALT_TSTATES = 4;
    for (;;) {
        // The end of the HALT in hand accepts a request (or shows the processor loop its stop).
        if ((z80.irq_pending && z80.iff1) || z80.stop_requested) return;
        if (chip_clock.budget >= static_cast<int32_t>(HALT_TSTATES)) {
            // This HALT and the repeats that fit the budget end without a hand-over: only R and
            // the time move on. The last of them is the HALT in hand.
            const uint32_t repeats = static_cast<uint32_t>(chip_clock.budget) / HALT_TSTATES;
            chip_clock.budget -= static_cast<int32_t>(repeats * HALT_TSTATES);
            z80.R += repeats;
            continue;
        }
        // This HALT's end hands over: the beam run is done, the next one planned. An event in it
        // is seen at the end of this HALT, with its time accounted.
        chip_clock.budget -= static_cast<int32_t>(HALT_TSTATES);
        if (chip_clock.budget < 0) chip_clock_overdrawn(HALT_TSTATES);
        if ((z80.irq_pending && z80.iff1) || z80.stop_requested) {
            z80.instr_cycles = 0;
            return;
        }
        // The next repeat's fetch.
        z80.R++;
    }
}
