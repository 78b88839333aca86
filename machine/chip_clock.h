// The time the processor hands the other chips. After every instruction the video timing, the
// sound clock and the disk controller have to move on by its T-states; most instructions change
// nothing any of them shows, so the processor loop keeps their time pending and hands it over in
// batches: at a port access (which must find every chip at its moment), before a write to screen
// bytes the beam has still to draw with their old value, and when the next instruction would run
// past the current beam run (whose characters hold no interrupt request, no frame end and nothing
// else the processor could see, see BeamRun). The chips end up exactly where instruction-by-
// instruction steps would have left them.
#pragma once

#include <cstdint>

struct ChipClock {
    uint32_t pending;       // T-states run by the processor and not yet handed over
    uint32_t defer_limit;   // pending may grow up to this without a hand-over (0: none deferred)
    uintptr_t watch_begin;  // host address of the base-RAM bytes the beam run may still read ...
    uintptr_t watch_bytes;  // ... and their count (0: a write never needs a hand-over)
    bool every_instruction; // hand over after every instruction: the reference the batches are
                            // held to (tests)
};
extern ChipClock chip_clock;

// Hands over the pending T-states and `cycles` more (the current instruction's, up to the
// moment of a port access), accounted_tstates included, then works out what the next
// instructions may defer.
void chip_clock_hand_over(uint32_t cycles);
// Works out what may be deferred from where the chips stand (after the host changed the
// machine between two runs, or after a port access changed a chip).
void chip_clock_plan();

// The end-of-instruction accounting: inline in the processor loop.
inline void chip_clock_account(uint32_t cycles) {
    const uint32_t pending = chip_clock.pending + cycles;
    if (pending <= chip_clock.defer_limit) {
        chip_clock.pending = pending;
        return;
    }
    chip_clock_hand_over(cycles);
}

// Before the processor writes the byte at `target`: a byte the beam run still reads gets its new
// value only after the pending characters have been drawn with the old one.
inline void chip_clock_before_write(const uint8_t* target) {
    if (reinterpret_cast<uintptr_t>(target) - chip_clock.watch_begin < chip_clock.watch_bytes)
        chip_clock_hand_over(0);
}
