// AY-3-8912 programmable sound generator: register file, three square-wave tone channels, the
// noise shift register, the envelope generator and the mixer, synthesized into output frames.
//
// The chip runs in ticks of 32 T-states (125 kHz from the 4 MHz clock). For every output frame the
// generator runs the ticks that fall into it and sums the sounding channels through the level
// tables (fixed stereo placement: A left, B centre, C right); each change of those sums reaches the
// output stage (machine/psg_output.h) as a band-limited step, and every frame stores the stage's
// next sample in the sample sink the host hands it.
#pragma once

#include <cstdint>

#include "machine/machine_config.h"
#include "machine/psg_output.h"

constexpr int PSG_REGISTER_COUNT = 16;
constexpr int PSG_CHANNELS = 3;           // A, B, C
constexpr int PSG_LEVEL_POSITIONS = 32;   // 5-bit envelope resolution; AY level i sits at 2i, 2i+1
constexpr int PSG_TICK_CYCLES = 32;       // T-states per generator tick

// Register numbers.
constexpr uint8_t PSG_TONE_FINE_A = 0;    // tone period of channel c: R(2c) + 256 x R(2c+1)
constexpr uint8_t PSG_TONE_COARSE_A = 1;
constexpr uint8_t PSG_NOISE_PERIOD = 6;
constexpr uint8_t PSG_MIXER = 7;          // bits 0-2 tone off A,B,C; bits 3-5 noise off A,B,C
constexpr uint8_t PSG_AMPLITUDE_A = 8;    // R8..R10: bits 3-0 level, bit 4 envelope mode
constexpr uint8_t PSG_ENV_FINE = 11;      // envelope period R11 + 256 x R12
constexpr uint8_t PSG_ENV_COARSE = 12;
constexpr uint8_t PSG_ENV_SHAPE = 13;
constexpr uint8_t PSG_IO_PORT_A = 14;     // the keyboard port on the CPC; not stored here

// Register masks: the bits the chip actually has.
constexpr uint8_t PSG_TONE_COARSE_MASK = 0x0F;
constexpr uint8_t PSG_NOISE_PERIOD_MASK = 0x1F;
constexpr uint8_t PSG_MIXER_MASK = 0x3F;
constexpr uint8_t PSG_AMPLITUDE_MASK = 0x1F;
constexpr uint8_t PSG_ENV_SHAPE_MASK = 0x0F;
constexpr uint8_t PSG_MIXER_TONE_OFF = 0x01;   // shifted left by the channel number
constexpr uint8_t PSG_MIXER_NOISE_OFF = 0x08;  // shifted left by the channel number
constexpr uint8_t PSG_AMPLITUDE_ENVELOPE = 0x10;
constexpr uint8_t PSG_SHAPE_ATTACK = 0x04;

constexpr uint32_t PSG_NOISE_RESET = 0xFFFF;    // 17-bit shift register value after a reset
constexpr uint32_t PSG_NOISE_MASK = 0x1FFFF;
constexpr uint32_t PSG_TONE_AVERAGED_UP_TO = 1;  // tone periods heard as their average (62.5 kHz)

// Where the generator stores its output frames. The host hands it a buffer (write .. end) and
// takes it back full: when `write` reaches `end` the generator calls `buffer_full` once, which
// passes the filled buffer on and points write and end at a free one (or calls
// psg_discard_output when there is none). Until the host hands over a buffer, nothing is stored.
struct SampleSink {
    uint8_t* write;         // where the next frame is stored
    uint8_t* end;           // end of the buffer being filled
    void (*buffer_full)();  // the hand-over, once per full buffer
};
extern SampleSink sample_sink;

// Produces `frames` output frames in a row (at least 1), as many calls of one frame each would.
using SynthRoutine = void (*)(uint32_t frames);
using EnvelopeRoutine = void (*)();

struct PsgState {
    uint64_t sample_clock;  // 32.32: T-states accumulated towards the next output frame
    uint64_t cycles_per_sample;  // 32.32: T-states per output frame (psg_compute_tick)
    uint8_t control_latch;  // last PPI port C value written while its upper half is an output;
                            // bits 7-6 drive BDIR, BC1: 00 inactive, 01 read, 10 write, 11 select
    uint8_t selected_reg;   // register number last selected (any byte; only 0..15 are written)
    uint8_t regs[PSG_REGISTER_COUNT];  // R0..R15, masked as the chip stores them; R14/R15 stay 0
    int32_t env_step;       // envelope position 0..31 (-1 or 32 just after an R13 write)
    uint8_t env_flag;       // envelope phase, 0 or 1; meaning depends on the shape
    SynthRoutine synth;     // produces output frames in the chosen output format
};

// What the output frames (machine/psg_spans.h) worked out about the ticks to come, and what
// their quiet stretches still owe the counters. Part of the generator's record, so that a copy or
// a comparison of the generator takes it along.
struct PsgSpans {
    // What the frames to come can count on until a counted part next moves, worked out by the
    // frame in which one last moved. Dropped (quiet 0) by every register write, a new level
    // table, a reset, psg_tick and psg_state_changed.
    uint8_t quiet_counted;              // the parts that only count on until then (bits 0-2 the
                                        // tones, 3 the noise output, 4 the envelope); the others
                                        // run on in one step each frame
    uint8_t quiet_idle;                 // 1: the firmware at rest: nothing heard, all three tones
                                        // flip every tick, the noise shifts every second one and
                                        // the envelope has ended with a period of 0 or 1
    uint32_t quiet;                     // ticks until the next one on which a counted part moves
    int32_t quiet_left;                 // the sums each tick adds until then
    int32_t quiet_right;
    // Ticks are counted here from where the plan was made (the frame that made it, or an earlier
    // one whose plan it carried on).
    uint32_t quiet_start;               // the tick of that next move: quiet_start - quiet is where
                                        // the frames stand
    uint32_t quiet_due[PSG_CHANNELS + 2];  // the tick on which each counted part next moves
                                           // (UINT32_MAX for the others): the tones, the noise,
                                           // the envelope (in the order of the bits of
                                           // quiet_counted)
    // In the three usual quiet stretches (every part counted; nothing heard with the envelope at
    // its end, which the firmware at rest is a case of; a silent chip whose counters run with
    // any periods) the frames leave the counters where they are and only add up their ticks
    // here; whatever reads or changes the generator settles them first (psg_settle). The
    // envelope position and phase do not move in any of them, so the chip's record (PsgState)
    // is always up to date.
    uint32_t lazy_mask;                 // all ones: the stretch planned is one of them; else 0
    uint32_t pending;                   // ticks of the stretch the counters have not run yet
    // Further on in such a stretch the frames leave even the accumulator, `quiet` and `pending`
    // behind: a run of them stores the frame worked out for the stretch and counts itself off
    // lazy_frames; psg_settle (and anything that reads or changes the generator) catches up.
    uint32_t lazy_frames;               // frames still allowed so
    uint32_t lazy_granted;              // lazy_frames as last worked out: the difference is owed
    uint8_t quiet_frame[4];             // the stretch's frame as the output format stores it
    // What a tick adds with the channels of bit set c sounding, at the envelope position as it
    // stands (worked out with the plan and at each step of the envelope while it holds), and the
    // channels that tone_pass and noise_pass let through, as bit sets.
    int32_t sound_left[1 << PSG_CHANNELS];
    int32_t sound_right[1 << PSG_CHANNELS];
    uint8_t tone_pass_bits;
    uint8_t noise_pass_bits;
};

// The generator's internal counters, which the register file does not show.
struct PsgGenerator {
    uint32_t tone_count[PSG_CHANNELS];  // ticks since the channel's square wave last flipped (< 4096)
    uint8_t tone_bit[PSG_CHANNELS];     // current square-wave output, 0 or 1
    uint32_t noise_count;               // ticks since the noise register last shifted (< 64)
    uint32_t noise_lfsr;                // 17-bit shift register; bit 16 is the noise output
    uint32_t env_count;                 // ticks since the last envelope step
    EnvelopeRoutine env_routine;        // step routine of the current envelope shape
    uint64_t tick_accum;                // 32.32: ticks still to run for the current frame
    uint64_t ticks_per_sample;          // 32.32: ticks per output frame (125 kHz / rate)
    int32_t output_rate;                // Hz of the frames, fixed by psg_init (0 before)
    int32_t sum_left;                   // level sums of the ticks psg_tick ran (the frames clear them)
    int32_t sum_right;
    // Derived from the registers on every write.
    uint8_t tone_on[PSG_CHANNELS];      // R7 tone bit clear
    uint8_t noise_on[PSG_CHANNELS];     // R7 noise bit clear
    uint8_t fixed_amp[PSG_CHANNELS];    // R8..R10 bit 4 clear: fixed level, not the envelope
    // Also derived on every write, so that the tick reads no register.
    uint32_t tone_period[PSG_CHANNELS]; // R(2c) + 256 x R(2c+1)
    uint8_t tone_pass[PSG_CHANNELS];    // 1: the tone never silences the channel (tone off, or a
                                        // period of 0 or 1)
    uint8_t tone_halve[PSG_CHANNELS];   // 1: the tone is on with a period of 0 or 1: a 62.5 kHz
                                        // square, above every output rate, heard as its average,
                                        // half the level (the level shifted right by this)
    uint8_t noise_pass[PSG_CHANNELS];   // 1: the noise never silences the channel (noise off)
    uint8_t fixed_position[PSG_CHANNELS];  // level position of the fixed level: 2 x level + 1
    uint32_t noise_limit;               // 2 x R6: ticks between shifts of the noise register
    uint32_t env_period;                // R11 + 256 x R12
    uint8_t env_holds;                  // 1: the shape's routine stands still once env_flag is 0
    // The parts that can change what a tick adds. The others run on without being looked at tick
    // by tick: a tone that is off or too short to be heard, the tone and noise of a silent
    // channel, an envelope no channel plays. Derived with the flags above and whenever the level
    // tables are built.
    uint8_t tone_live;                  // bit c: channel c's square wave gates a sounding level
    uint8_t noise_live;                 // 1: the noise bit gates a sounding level
    uint8_t env_used;                   // 1: a channel plays the envelope
    // The usual state of a program that makes no sound: none of the three, so every tick adds
    // the same sums and a frame only moves the counters on.
    uint8_t steady;
    uint8_t tones_flip;                 // 1: all three tone periods are 0 or 1 (a flip every tick)
    PsgSpans spans;                     // the output frames' plan (machine/psg_spans.h)
    PsgOutput output;                   // the output stage the level steps go through
};

extern PsgState psg;
extern PsgGenerator psg_gen;

// Output level of each channel and side by 5-bit level position, built by build_level_tables
// from the amplitude curve, the stereo placement and `snd_volume` (mono: both sides in `left`).
struct PsgLevels {
    int32_t left[PSG_CHANNELS][PSG_LEVEL_POSITIONS];
    int32_t right[PSG_CHANNELS][PSG_LEVEL_POSITIONS];
};
extern PsgLevels psg_levels;

// The `snd_volume` values the level tables follow (100: full scale); others are taken as the
// nearer of the two.
constexpr int32_t SND_VOLUME_MIN = 0;
constexpr int32_t SND_VOLUME_MAX = 200;

// Output rates selected by `snd_playback_rate`.
constexpr int PSG_RATE_COUNT = 5;
constexpr int PSG_RATES[PSG_RATE_COUNT] = {11025, 22050, 44100, 48000, 96000};
// The rate in Hz that `snd_playback_rate` selects (an index out of range means 48000 Hz).
int psg_rate_for_setting();
// The rate the generator produces: fixed by psg_init to the rate the device was opened at, so a
// settings file read later (a game's) changes it only at the next start, as with `snd_volume`.
int psg_output_rate();

// Stores a register as the chip keeps it and derives the mixer flags / restarts the envelope.
// Registers 14 and up are not stored.
void psg_write(uint8_t reg, uint8_t value);
// Once the sample buffers exist: level tables, rates, a cleared generator, the synth routine.
// `device_rate` is the rate the device granted; 0 (or a rate outside the table's range, where a
// frame could get no tick at all) means the one `snd_playback_rate` selects.
void psg_init(int device_rate = 0);
// Makes `synth` a routine that stores nothing (no sample buffer exists: before audio start-up and
// after the device is closed).
void psg_discard_output();
// Machine reset (the chip's reset line is the system reset): registers 0-13 to 0, with what they
// derive (the envelope restarted as an R13 write of 0 does); the counters, tone bits and sums
// cleared, the noise register reloaded. The level tables and the output stage (the analogue side)
// stay.
void psg_reset();
// Recomputes `cycles_per_sample` and `ticks_per_sample` from `speed` and the output rate.
void psg_compute_tick();
// Fills psg_levels from the AY amplitude curve, the pan weights and `snd_volume`.
void build_level_tables();
// Works out which parts are heard and whether the output is steady (see PsgGenerator::steady)
// from the derived flags and the level tables; psg_write and build_level_tables keep it up to
// date.
void psg_derive_steady();
// Runs the ticks the counters still owe the frames of a quiet stretch, so that the tone counters
// and bits, the noise counter and register, the envelope counter and the tick accumulator stand
// where the frames so far have taken them. Register writes, psg_tick, psg_state_changed and the
// set-up calls settle by themselves; a reader of those (a test, a state digest) calls it first,
// as does anything that sets them.
void psg_settle();
// To be called after the counters, the tone bits, the noise register, the envelope position and
// phase or the sums were set from outside (a snapshot; settle before setting them): the next
// frame works out its spans again.
void psg_state_changed();
// One 125 kHz generator tick: tone, noise, envelope, mixer, level sums (exposed for tests).
void psg_tick();

// The four output formats; psg_init picks one from `snd_stereo` and `snd_16bit`.
void synth_stereo16(uint32_t frames);
void synth_stereo8(uint32_t frames);
void synth_mono16(uint32_t frames);
void synth_mono8(uint32_t frames);

// The processor's accounting step for sound: adds `cycles` T-states to the sample clock and
// produces at most one output frame when a whole frame period has elapsed. The subtraction may
// borrow below zero; the next addition brings the 64-bit count back round, so nothing is lost.
inline void psg_account_cycles(uint32_t cycles) {
    psg.sample_clock += static_cast<uint64_t>(cycles) << 32;
    // The integer halves compared: the clock against the period with its fraction cleared.
    if (psg.sample_clock >= (psg.cycles_per_sample & ~uint64_t(0xFFFFFFFF))) {
        psg.sample_clock -= psg.cycles_per_sample;
        psg.synth(1);
    }
}

// Any number of T-states at once (the processor loop hands the sound clock its time in batches):
// every output frame that falls due, in order, leaving the clock where the same time given as
// psg_account_cycles steps of at most one frame period each would leave it: the last frame is
// the one after which the clock stands below the period (just below zero at worst).
inline void psg_run_cycles(uint32_t cycles) {
    const uint64_t period = psg.cycles_per_sample;
    const uint64_t clock = psg.sample_clock + (static_cast<uint64_t>(cycles) << 32);
    const uint64_t due = period & ~uint64_t(0xFFFFFFFF);
    if (clock < due) {
        psg.sample_clock = clock;
        return;
    }
    // Most hand-overs bring one frame (also what one step brings with no rate worked out yet).
    const uint64_t beyond = clock - due;
    if (beyond < period) {
        psg.sample_clock = clock - period;
        psg.synth(1);
        return;
    }
    if (period < (uint64_t(1) << 32) || static_cast<int64_t>(clock) < 0) {
        // No rate worked out yet (a period below one T-state), or a clock set far out of its
        // range: one frame at most, as one step.
        psg_account_cycles(cycles);
        return;
    }
    // The division is a library call on 32-bit hosts. A hand-over of 32-bit T-states brings
    // fewer than 2^32 frames at any rate and speed.
    const uint64_t frames = beyond / period + 1;
    psg.sample_clock = clock - frames * period;
    psg.synth(static_cast<uint32_t>(frames));
}
