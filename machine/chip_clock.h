// The time the processor hands the other chips. After every instruction the video timing, the
// sound clock and the disk controller have to move on by its T-states; most instructions change
// nothing any of them shows, so the processor loop keeps their time pending and hands it over in
// batches: at a port access (which must find every chip at its moment), before a write to screen
// bytes the beam has still to draw with their old value, and when the next instruction would run
// past the current beam run (whose characters hold no interrupt request, no frame end and nothing
// else the processor could see, see BeamRun). The chips end up exactly where instruction-by-
// instruction steps would have left them. The sound generator, whose progress nothing in the
// machine reads, gets its share later still: before a PSG register write, at a port access that
// hands over, and at the end of every run.
#pragma once

#include <cstdint>

struct ChipClock {
    // T-states that may still be deferred: the plan sets it to defer_limit and each instruction
    // takes its time off; below zero, the instruction's time is handed over with the rest.
    int32_t budget;
    uint32_t defer_limit;   // the time the plan allowed (0: none deferred); pending = limit - budget
    uint32_t sound_done;    // of the pending time, what the sound clock has had already ...
    uint32_t disk_done;     // ... and what the disk controller has had
    uint32_t sound_owed;    // time handed over to the other chips that the sound clock is still owed
    uintptr_t watch_begin;  // host address of the base-RAM bytes the beam run may still read ...
    uintptr_t watch_bytes;  // ... and their count (0: a write never needs a hand-over)
    bool every_instruction; // hand over after every instruction: the reference the batches are
                            // held to (tests)
    bool passing_halts;     // set by cpu_run, which passes a HALT's quiet repeats in one go
                            // (cpu_step executes one instruction, the CP/M harness counts them)
};
extern ChipClock chip_clock;

// Hands over the pending T-states and `cycles` more (the current instruction's, up to the
// moment of a port access), z80.accounted_tstates included, then works out what the next
// instructions may defer. The sound clock gets all it is owed.
void chip_clock_hand_over(uint32_t cycles);
// The same before a read that reaches only the PPI or the disk controller, neither of which sees
// the sound generator move on: the sound clock's time stays owed.
void chip_clock_hand_over_owing_sound(uint32_t cycles);
// The same before a write into the bytes the beam run reads (and before the Gate Array sees an
// interrupt acknowledge), the sound clock's time still owed.
void chip_clock_hand_over_for_write();
// Works out what may be deferred from where the chips stand (after the host changed the
// machine between two runs, or after a port access changed a chip).
void chip_clock_plan();

// The instruction whose time `cycles` overdrew the budget: the budget is given back and the
// time handed over.
void chip_clock_overdrawn(uint32_t cycles);

// Whether an access `cycles` T-states into the current instruction still falls in the time the
// plan allowed: inside the beam run, which holds no new scan line (the only place VSYNC changes).
// Never in the instruction-by-instruction reference, whose budget stays 0.
inline bool chip_clock_access_in_run(uint32_t cycles) {
    return chip_clock.budget >= static_cast<int32_t>(cycles);
}
// Brings the sound clock alone up to the moment `cycles` T-states into the current instruction
// (before the processor writes a PSG register); the video timing stays behind.
void chip_clock_sound_up_to(uint32_t cycles);

// Brings the disk controller alone up to the moment `cycles` T-states into the current
// instruction, before the processor reaches its ports; the video timing stays behind.
void chip_clock_disk_up_to(uint32_t cycles);
// After that access: in the execution phase the budget stops short of the byte timeout the access
// may have started anew, counted from the access.
void chip_clock_disk_accessed(uint32_t cycles);

// Inside a HALT (its fetch done, its 4 T-states not yet accounted): the HALTs that follow it, one a
// microsecond, up to the one in which something the processor sees happens - an interrupt request
// it accepts, or a frame end - in one go. Each repeat is a fetch (R counts on) and a microsecond
// handed over as an instruction's; the chips are handed their time run by run, never a
// microsecond at a time. It returns with the HALT in which the event came still to finish: its
// time already handed over (z80.instr_cycles 0) when the event came at a hand-over, else its 4
// T-states left for the end-of-instruction accounting. Nothing is passed in the
// instruction-by-instruction reference, outside cpu_run, or while an EI's delay runs.
void chip_clock_pass_halt();

// The end-of-instruction accounting: inline in the processor loop. True when the time was
// handed over (only then can a frame end have asked the processor loop to stop).
inline bool chip_clock_account(uint32_t cycles) {
    chip_clock.budget -= static_cast<int32_t>(cycles);
    if (chip_clock.budget >= 0) return false;
    chip_clock_overdrawn(cycles);
    return true;
}

// Before the processor writes the byte at `target`: a byte the beam run still reads gets its new
// value only after the pending characters have been drawn with the old one.
inline void chip_clock_before_write(const uint8_t* target) {
    if (reinterpret_cast<uintptr_t>(target) - chip_clock.watch_begin < chip_clock.watch_bytes)
        chip_clock_hand_over_for_write();
}

// Whether either byte of the word at `target` is one the beam run still reads: the word form of
// chip_clock_before_write's test (t or t + 1 in [begin, begin + n) when t + 1 - begin <= n, for
// n of 1 or more; with nothing watched the chip clock holds begin and n at 0, and no word is).
inline bool chip_clock_watches_word(const uint8_t* target) {
    return reinterpret_cast<uintptr_t>(target) + 1 - chip_clock.watch_begin <= chip_clock.watch_bytes;
}
