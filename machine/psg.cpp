// AY-3-8912: register file, envelope shapes and the generator tick, one tick at a time. The
// output frames run their ticks in spans (machine/psg_spans.cpp), held equal to this tick.
#include "machine/psg.h"

#include <cstdint>

#include "machine/psg_spans.h"

// For three channels GCC's vectorizer packs the left and right sums into vector lanes and spends
// more on shuffling than it saves: the tick runs about a fifth faster without it (callgrind).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-vectorize")
#endif


static void synth_idle(uint32_t) {}

// Until psg_init has run there is no buffer to write into; the idle routine keeps a stray call
// from the processor loop harmless.
PsgState psg = {0, 0, 0, 0, {}, 32, 1, synth_idle};
PsgLevels psg_levels;

void psg_discard_output() { psg.synth = synth_idle; }

SampleSink sample_sink = {nullptr, nullptr, psg_discard_output};

// ---------------------------------------------------------------------------------------------
// Envelope step routines. Each runs once per envelope period and moves env_step through the
// 32 positions of the chip's 5-bit envelope counter. The ends are tested as ranges, so that a
// position restored from outside (a snapshot) comes back into 0..31 instead of running away.

// Shapes 0-3 and 9: one decay, then silence.
static void env_decay_hold_low() {
    if (psg.env_flag == 1) {
        if (--psg.env_step <= 0) {
            psg.env_step = 0;
            psg.env_flag = 0;
        }
    }
}

// Shapes 4-7 and 15: one attack, then silence (the chip drops to 0 after the top).
static void env_attack_hold_low() {
    if (psg.env_flag == 1) {
        psg.env_step++;
        if (psg.env_step >= 32) {
            psg.env_step = 0;
            psg.env_flag = 0;
        }
    }
}

// Shape 8: saw tooth downwards.
static void env_decay_repeat() { psg.env_step = (psg.env_step - 1) & 31; }

// Shape 10: triangle starting downwards; both ends are held for one step.
static void env_triangle_down() {
    if (psg.env_flag == 1) {
        psg.env_step--;
        if (psg.env_step <= -1) {
            psg.env_step = 0;
            psg.env_flag = 0;
        }
    } else {
        psg.env_step++;
        if (psg.env_step >= 32) {
            psg.env_step = 31;
            psg.env_flag = 1;
        }
    }
}

// Shape 11: one decay, then full level.
static void env_decay_hold_high() {
    if (psg.env_flag == 1) {
        psg.env_step--;
        if (psg.env_step <= -1) {
            psg.env_step = 31;
            psg.env_flag = 0;
        }
    }
}

// Shape 12: saw tooth upwards.
static void env_attack_repeat() { psg.env_step = (psg.env_step + 1) & 31; }

// Shape 13: one attack, then full level.
static void env_attack_hold_high() {
    if (psg.env_flag == 1) {
        psg.env_step++;
        if (psg.env_step >= 32) {
            psg.env_step = 31;
            psg.env_flag = 0;
        }
    }
}

// Shape 14: triangle starting upwards.
static void env_triangle_up() {
    if (psg.env_flag == 1) {
        psg.env_step++;
        if (psg.env_step >= 32) {
            psg.env_step = 31;
            psg.env_flag = 0;
        }
    } else {
        psg.env_step--;
        if (psg.env_step <= -1) {
            psg.env_step = 0;
            psg.env_flag = 1;
        }
    }
}

// R13 bits 3-0 (continue, attack, alternate, hold) -> step routine.
static constexpr EnvelopeRoutine ENVELOPE_ROUTINES[16] = {
    //  x0                   x1                   x2                   x3
    env_decay_hold_low,  env_decay_hold_low,  env_decay_hold_low,  env_decay_hold_low,   // 0-3
    env_attack_hold_low, env_attack_hold_low, env_attack_hold_low, env_attack_hold_low,  // 4-7
    env_decay_repeat,    env_decay_hold_low,  env_triangle_down,   env_decay_hold_high,  // 8-B
    env_attack_repeat,   env_attack_hold_high, env_triangle_up,    env_attack_hold_low,  // C-F
};

// The generator as it stands with every register 0 (R13 = 0 selects the decay routine).
PsgGenerator psg_gen = {
    .tone_count = {}, .tone_bit = {}, .noise_count = 0, .noise_lfsr = PSG_NOISE_RESET, .env_count = 0,
    .env_routine = env_decay_hold_low, .tick_accum = 0, .ticks_per_sample = 0, .output_rate = 0, .sum_left = 0, .sum_right = 0,
    .tone_on = {1, 1, 1}, .noise_on = {1, 1, 1}, .fixed_amp = {1, 1, 1},
    .tone_period = {0, 0, 0}, .tone_pass = {1, 1, 1}, .tone_halve = {1, 1, 1}, .noise_pass = {0, 0, 0},
    .fixed_position = {1, 1, 1},
    .noise_limit = 0, .env_period = 0, .env_holds = 1,
    .tone_live = 0, .noise_live = 0, .env_used = 0, .steady = 1, .tones_flip = 1,
    .spans = {},  // no plan yet
    .output = {},  // silence (psg_init works out the rates)
};

// The shapes that end in a hold: their routine changes nothing once env_flag has dropped to 0.
static bool envelope_holds(EnvelopeRoutine routine) {
    return routine == env_decay_hold_low || routine == env_attack_hold_low ||
           routine == env_decay_hold_high || routine == env_attack_hold_high;
}

// ---------------------------------------------------------------------------------------------
// Steady output. A channel adds the same to every tick when it plays a fixed level that neither
// the tone nor the noise can silence, or a fixed level whose table entries are 0 (AY level 0 is
// silent at any volume); with all three like that, the tone bits, the noise and the envelope
// have no say in the output.

void psg_derive_steady() {
    PsgGenerator& g = psg_gen;
    uint8_t tone_live = 0, noise_live = 0, env_used = 0;
    for (int c = 0; c < PSG_CHANNELS; c++) {
        const int position = g.fixed_position[c] & (PSG_LEVEL_POSITIONS - 1);
        const int32_t l = psg_levels.left[c][position], r = psg_levels.right[c][position];
        const bool silent = g.fixed_amp[c] && l == 0 && r == 0;
        if (!g.fixed_amp[c]) env_used = 1;
        if (!silent && !g.tone_pass[c]) tone_live |= static_cast<uint8_t>(1 << c);
        if (!silent && !g.noise_pass[c]) noise_live = 1;
    }
    g.tone_live = tone_live;
    g.noise_live = noise_live;
    g.env_used = env_used;
    g.steady = !tone_live && !noise_live && !env_used;
    g.tones_flip = (g.tone_period[0] | g.tone_period[1] | g.tone_period[2]) <= 1;
    psg_drop_plan();
}

void psg_state_changed() { psg_drop_plan(); }

// ---------------------------------------------------------------------------------------------
// Register file.

// What the tick needs of one channel, from its tone period, mixer bits and amplitude.
static void derive_channel(int c) {
    PsgGenerator& g = psg_gen;
    g.tone_period[c] = psg.regs[2 * c] + 256u * psg.regs[2 * c + 1];
    // Periods 0 and 1 flip the square on every tick: 62.5 kHz, above the Nyquist frequency of
    // every output rate and stopped by the output stage's filter, so what is heard is its
    // average, half the level, steady. Taken so here, the fastest tone costs no steps at all.
    const bool averaged = g.tone_on[c] && g.tone_period[c] <= PSG_TONE_AVERAGED_UP_TO;
    g.tone_pass[c] = !g.tone_on[c] || averaged;
    g.tone_halve[c] = averaged;
    g.noise_pass[c] = !g.noise_on[c];
    g.fixed_position[c] = static_cast<uint8_t>(2 * (psg.regs[PSG_AMPLITUDE_A + c] & 0x0F) + 1);
    psg_derive_steady();
}

void psg_write(uint8_t reg, uint8_t value) {
    if (reg < PSG_IO_PORT_A) psg_drop_plan();
    switch (reg) {
    case 0: case 2: case 4:
        psg.regs[reg] = value;
        derive_channel(reg / 2);
        break;
    case 1: case 3: case 5:
        psg.regs[reg] = value & PSG_TONE_COARSE_MASK;
        derive_channel(reg / 2);
        break;
    case PSG_NOISE_PERIOD:
        psg.regs[reg] = value & PSG_NOISE_PERIOD_MASK;
        psg_gen.noise_limit = 2u * psg.regs[reg];
        break;
    case PSG_MIXER:
        psg.regs[reg] = value & PSG_MIXER_MASK;
        for (int c = 0; c < PSG_CHANNELS; c++) {
            psg_gen.tone_on[c] = (value & (PSG_MIXER_TONE_OFF << c)) == 0;
            psg_gen.noise_on[c] = (value & (PSG_MIXER_NOISE_OFF << c)) == 0;
            derive_channel(c);
        }
        break;
    case PSG_AMPLITUDE_A: case PSG_AMPLITUDE_A + 1: case PSG_AMPLITUDE_A + 2:
        psg.regs[reg] = value & PSG_AMPLITUDE_MASK;
        psg_gen.fixed_amp[reg - PSG_AMPLITUDE_A] = (value & PSG_AMPLITUDE_ENVELOPE) == 0;
        derive_channel(reg - PSG_AMPLITUDE_A);
        break;
    case PSG_ENV_FINE: case PSG_ENV_COARSE:
        psg.regs[reg] = value;
        psg_gen.env_period = psg.regs[PSG_ENV_FINE] + 256u * psg.regs[PSG_ENV_COARSE];
        break;
    case PSG_ENV_SHAPE:
        // Any write to the shape register restarts the envelope, even with the same shape.
        psg.regs[reg] = value & PSG_ENV_SHAPE_MASK;
        psg_gen.env_count = 0;
        psg.env_flag = 1;
        psg.env_step = (value & PSG_SHAPE_ATTACK) ? -1 : 32;
        psg_gen.env_routine = ENVELOPE_ROUTINES[value & PSG_ENV_SHAPE_MASK];
        psg_gen.env_holds = envelope_holds(psg_gen.env_routine);
        break;
    default:  // R14, R15: the I/O port, served by the keyboard side of the PPI
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// The tick.

// One tick's counters: tone, noise, envelope. True when a tone bit flipped, the noise register
// shifted or the envelope stepped, which changes what the tick adds.
static inline bool count_tick(PsgGenerator& g) {
    bool changed = false;
    for (int c = 0; c < PSG_CHANNELS; c++) {
        if (++g.tone_count[c] >= g.tone_period[c]) {
            g.tone_count[c] = 0;
            g.tone_bit[c] ^= 1;
            changed = true;
        }
    }

    // The noise period counts in half-rate steps: the register shifts every 2 x R6 ticks.
    g.noise_count++;
    if ((g.noise_count & 1) == 0 && g.noise_count >= g.noise_limit) {
        g.noise_count = 0;
        uint32_t old = g.noise_lfsr;
        uint32_t feedback = 1 ^ ((old >> 16) & 1) ^ ((old >> 13) & 1);
        g.noise_lfsr = ((old << 1) | feedback) & PSG_NOISE_MASK;
        changed = true;
    }

    if (g.env_count == 0) {
        g.env_routine();
        changed = true;
    }
    if (++g.env_count >= g.env_period) g.env_count = 0;
    return changed;
}

// The sums one tick adds for the current tone bits, noise bit and envelope position.
static inline void tick_levels(const PsgGenerator& g, int32_t& left, int32_t& right) {
    const uint32_t noise_bit = (g.noise_lfsr >> 16) & 1;
    // The mask keeps a position restored from outside (a snapshot) inside the tables.
    const uint32_t env_position = static_cast<uint32_t>(psg.env_step) & (PSG_LEVEL_POSITIONS - 1);
    left = right = 0;
    for (int c = 0; c < PSG_CHANNELS; c++) {
        const uint32_t sounding = (g.tone_bit[c] | g.tone_pass[c]) & (noise_bit | g.noise_pass[c]);
        const uint32_t position = g.fixed_amp[c] ? g.fixed_position[c] : env_position;
        const int32_t mask = -static_cast<int32_t>(sounding);
        left += (psg_levels.left[c][position] >> g.tone_halve[c]) & mask;
        right += (psg_levels.right[c][position] >> g.tone_halve[c]) & mask;
    }
}

// The whole tick, every part worked out: the reference the output frames' spans
// (machine/psg_spans.cpp) are held to.
static inline void tick() {
    PsgGenerator& g = psg_gen;
    count_tick(g);
    int32_t left, right;
    tick_levels(g, left, right);
    g.sum_left += left;
    g.sum_right += right;
}

void psg_tick() {
    psg_settle();
    tick();
    psg_drop_plan();
}

