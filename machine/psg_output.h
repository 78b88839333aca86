// The CPC's sound output stage, after the AY-3-8912's DACs: the chip's level steps (on the 125 kHz
// tick) band-limited to the host's output rate, the audio jack's coupling capacitor, and the
// limits of the sample range.
//
//   - Band-limited steps. The chip's output is a staircase on its tick. Each change of level is
//     added to the output samples to come as a step seen through a low-pass filter that stops
//     below the output's Nyquist frequency (a Kaiser-windowed sinc, PSG_STEP_TAPS samples long),
//     placed at the step's position between two output samples to 1/PSG_STEP_PHASES of a sample.
//     The samples to come keep what the steps add to each (psg_output_step); a frame takes the
//     next one and sums it into the filtered signal (psg_output_frame). A tone above the filter's
//     band is heard as its average, as through the CPC's own amplifier; nothing folds back below.
//   - The coupling. The CPC's audio output reaches the jack through a capacitor: a first-order
//     high-pass of 3.4 to 3.7 Hz (the capacitor takes 2^-coupling_shift of the difference each
//     sample: psg_coupling_hz), so the signal is centred on zero, a level the program holds (a
//     sample played by volume writes) sounds as a pulse that dies away (time constant about
//     45 ms), and silence is 0. Low enough to leave the lowest tone (period 4095, 15 Hz) its
//     shape within 1 dB, high enough that a pulse is gone within a second.
//   - The sample range. Above `snd_volume` 100 the level sums may pass what a sample holds; they
//     saturate at its ends.
//
// The steps come from the tick by tick levels (the reference: tests/machine/psg_frames_test.cpp
// calls psg_output_step for every tick whose level differs from the one before) or from the
// output frames' spans (machine/psg_spans.cpp), which call it only on the ticks where a heard part
// moves; both give the same samples.
#pragma once

#include <cstdint>

constexpr int PSG_STEP_TAPS = 33;         // output samples one step reaches, the current one first
constexpr int PSG_STEP_PHASE_BITS = 10;
constexpr int PSG_STEP_PHASES = 1 << PSG_STEP_PHASE_BITS;  // positions of a step between two samples
constexpr int PSG_STEP_BITS = 14;         // a whole step of 1 is 2^14 in the step tables
constexpr int PSG_STEP_DELAY = (PSG_STEP_TAPS - 1) / 2;  // samples from a step to its middle
constexpr int PSG_OUTPUT_RUN = 256;       // samples taken before the ones to come move back

// The output stage of the two sides; part of the generator's record (PsgGenerator::output).
struct PsgOutput {
    int32_t level_left;   // the tick sums the steps so far have reached
    int32_t level_right;
    uint32_t next;        // index in `ahead` of the sample the next frame takes
    // What the steps add to the samples to come, 2^14 to a level unit, both sides in one word
    // (see PsgPair). A slot may wrap; the signal the slots add up to never leaves the 32-bit
    // range on either side, so it comes apart again exactly.
    uint64_t ahead[PSG_OUTPUT_RUN + PSG_STEP_TAPS];
    uint64_t signal;      // the band-limited signal, both sides, 2^14 to a level unit
    int32_t charge_left;  // the coupling capacitor's charge: the signal's slow average, same scale
    int32_t charge_right;
    uint32_t samples_per_tick;  // 0.32: output samples per generator tick (psg_output_rates)
    uint32_t coupling_shift;    // the capacitor takes 2^-shift of the difference each sample
    // The `next` from which the last step is all in the signal (at or below `next`: every slot
    // of `ahead` is empty), so that a look at the stage need not read the slots.
    uint32_t stepped_until;
};

// Left and right in one 64-bit word. On a 64-bit host the word is left x 2^32 + right modulo
// 2^64, so that one multiply and one add a tap serve both sides; on a 32-bit host, where a 64-bit
// multiply takes three, its halves are two words of their own (left high, right low), each
// modulo 2^32.
struct PsgPair {
#if UINTPTR_MAX > 0xFFFFFFFFu
    static constexpr bool ONE_WORD = true;
#else
    static constexpr bool ONE_WORD = false;
#endif
    static uint32_t high(uint64_t p) { return static_cast<uint32_t>(p >> 32); }
    static uint32_t low(uint64_t p) { return static_cast<uint32_t>(p); }
    static uint64_t halves(uint32_t high, uint32_t low) { return (uint64_t{high} << 32) | low; }
    static uint64_t make(int32_t left, int32_t right) {
        if constexpr (ONE_WORD) return (static_cast<uint64_t>(int64_t{left}) << 32) + static_cast<uint64_t>(int64_t{right});
        return halves(static_cast<uint32_t>(left), static_cast<uint32_t>(right));
    }
    static uint64_t add(uint64_t a, uint64_t b) {
        if constexpr (ONE_WORD) return a + b;
        return halves(high(a) + high(b), low(a) + low(b));
    }
    static uint64_t scaled(uint64_t p, int32_t by) {
        if constexpr (ONE_WORD) return static_cast<uint64_t>(int64_t{by}) * p;
        return halves(high(p) * static_cast<uint32_t>(by), low(p) * static_cast<uint32_t>(by));
    }
    static int32_t right(uint64_t p) { return static_cast<int32_t>(low(p)); }
    static int32_t left(uint64_t p) {
        // One word: the right side's sign borrowed from the left one when it went in.
        if constexpr (ONE_WORD) return static_cast<int32_t>(high(p - static_cast<uint64_t>(int64_t{right(p)})));
        return static_cast<int32_t>(high(p));
    }
};

// The levels of one output frame, after the coupling, before the format's range.
struct FrameLevels {
    int32_t left, right;
};

// Builds the step tables (once) and clears the stage: silence, the capacitor discharged.
void psg_output_init(PsgOutput& out);
// The two rates of the stage for `ticks_per_sample` (32.32 generator ticks per output frame) and
// the output rate in Hz.
void psg_output_rates(PsgOutput& out, uint64_t ticks_per_sample, int rate);
// The coupling's corner frequency at an output rate, in Hz.
double psg_coupling_hz(int rate);

// The level changes to `left`, `right` at the start of tick `tick` (1 = the first) of the frame
// being built, whose ticks stood at `accum` (32.32, the generator's tick_accum) when it began.
// The steps of one frame come in the order of their ticks, before psg_output_frame.
void psg_output_step(PsgOutput& out, int32_t left, int32_t right, uint64_t accum, uint32_t tick);

// The next output frame: the steps' share of it summed into the signal, then the coupling.
inline FrameLevels psg_output_frame(PsgOutput& out) {
    out.signal = PsgPair::add(out.signal, out.ahead[out.next]);
    out.ahead[out.next] = 0;
    const int32_t left = PsgPair::left(out.signal) - out.charge_left;
    const int32_t right = PsgPair::right(out.signal) - out.charge_right;
    out.charge_left += left >> out.coupling_shift;
    out.charge_right += right >> out.coupling_shift;
    if (++out.next == PSG_OUTPUT_RUN) {
        // The samples to come move back to the start, so that a step adds to one straight run.
        for (int i = 0; i < PSG_STEP_TAPS; i++) {
            out.ahead[i] = out.ahead[PSG_OUTPUT_RUN + i];
            out.ahead[PSG_OUTPUT_RUN + i] = 0;
        }
        out.next = 0;
        out.stepped_until = out.stepped_until > PSG_OUTPUT_RUN ? out.stepped_until - PSG_OUTPUT_RUN : 0;
    }
    return {left >> PSG_STEP_BITS, right >> PSG_STEP_BITS};
}

// True when every frame to come, until the next step, is the same and leaves the stage as it
// stands: all steps taken, and the capacitor charged as far as its resolution goes. Then
// `frame` holds that frame.
bool psg_output_at_rest(const PsgOutput& out, FrameLevels& frame);
