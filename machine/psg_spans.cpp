// AY-3-8912 output frames: the ticks of each frame run in spans and quiet stretches rather than
// one by one, with the same result as psg_tick() once per tick (see machine/psg_spans.h).
#include "machine/psg_spans.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "machine/psg.h"

// For three channels GCC's vectorizer packs the left and right sums into vector lanes and spends
// more on shuffling than it saves (callgrind).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-vectorize")
#endif

// What a tick adds for each set of sounding channels, at the envelope position as it stands: the
// frames' spans work it out when they make a plan and when the envelope steps, which is all that
// moves it while the plan holds (anything else that would drops the plan).
static void channel_levels(PsgGenerator& g) {
    const uint32_t env_position = static_cast<uint32_t>(psg.env_step) & (PSG_LEVEL_POSITIONS - 1);
    int32_t left[PSG_CHANNELS], right[PSG_CHANNELS];
    g.spans.tone_pass_bits = g.spans.noise_pass_bits = 0;
    for (int c = 0; c < PSG_CHANNELS; c++) {
        const uint32_t position = g.fixed_amp[c] ? g.fixed_position[c] : env_position;
        left[c] = psg_levels.left[c][position] >> g.tone_halve[c];
        right[c] = psg_levels.right[c][position] >> g.tone_halve[c];
        g.spans.tone_pass_bits |= static_cast<uint8_t>(g.tone_pass[c] << c);
        g.spans.noise_pass_bits |= static_cast<uint8_t>(g.noise_pass[c] << c);
    }
    for (uint32_t set = 0; set < 8; set++) {
        g.spans.sound_left[set] = g.spans.sound_right[set] = 0;
        for (int c = 0; c < PSG_CHANNELS; c++) {
            if ((set >> c) & 1) {
                g.spans.sound_left[set] += left[c];
                g.spans.sound_right[set] += right[c];
            }
        }
    }
}

// The sums tick_levels (machine/psg.cpp) works out for a tick, from what channel_levels worked out.
static inline void span_levels(const PsgGenerator& g, int32_t& left, int32_t& right) {
    const uint32_t tones = g.tone_bit[0] | (g.tone_bit[1] << 1) | (g.tone_bit[2] << 2);
    const uint32_t noise = (g.noise_lfsr >> 16) & 1 ? 7u : g.spans.noise_pass_bits;
    const uint32_t sounding = (tones | g.spans.tone_pass_bits) & noise & 7;
    left = g.spans.sound_left[sounding];
    right = g.spans.sound_right[sounding];
}

// ---------------------------------------------------------------------------------------------
// Output frames. Each routine runs the ticks due for one frame, averages and stores the frame.

// A frame does not run its ticks one by one. Every counter runs on to the end of the frame in
// one step, and what a tick adds changes only on the ticks where a part that is heard moves: a
// tone that gates a sounding level flips, the output of the noise that gates one changes, or
// the envelope a channel plays steps. The ticks between two such moves add the same sums.

// Ticks until the one on which channel c's square wave flips: the next one when the counter
// already stands at or past the period (a period written shorter than the count so far).
static inline uint32_t tone_distance(const PsgGenerator& g, int c) {
    const uint32_t count = g.tone_count[c], period = g.tone_period[c];
    return count + 1 >= period ? 1 : period - count;
}

// `k` ticks of channel c's tone counter and square wave.
static inline void run_tone(PsgGenerator& g, int c, uint32_t k) {
    const uint32_t count = g.tone_count[c], period = g.tone_period[c];
    if (count + k < period) {
        g.tone_count[c] = count + k;
        return;
    }
    if (k == 0) return;
    uint32_t flips;
    if (period <= 1) {
        // Periods 0 and 1 flip the bit on every tick.
        flips = k;
        g.tone_count[c] = 0;
    } else {
        // The first flip, then one every period.
        const uint32_t rest = k - tone_distance(g, c);
        if (rest < period) {
            flips = 1;
            g.tone_count[c] = rest;
        } else {
            flips = 1 + rest / period;
            g.tone_count[c] = rest % period;
        }
    }
    g.tone_bit[c] ^= static_cast<uint8_t>(flips & 1);
}

// Ticks until the noise register shifts: on the tick its count reaches an even number at or past
// 2 x R6 (2 at the least).
static inline uint32_t noise_distance(const PsgGenerator& g) {
    const uint32_t count = g.noise_count;
    const uint32_t next_even = (count + 2) & ~1u;
    return (next_even > g.noise_limit ? next_even : g.noise_limit) - count;
}

// The noise register after `shifts` shifts, 1 to 14. Until then the feedback taps (bits 16 and
// 13) still hold bits that were in the register before the first shift, so the next 14 feedback
// bits are known at once: bit 13 of ~(r ^ r >> 3) is the first, bit 0 the fourteenth.
constexpr uint32_t NOISE_SHIFTS_AT_ONCE = 14;
static inline uint32_t noise_shifted_at_once(uint32_t lfsr, uint32_t shifts) {
    const uint32_t ahead = (lfsr << NOISE_SHIFTS_AT_ONCE) | (~(lfsr ^ (lfsr >> 3)) & 0x3FFF);
    return (ahead >> (NOISE_SHIFTS_AT_ONCE - shifts)) & PSG_NOISE_MASK;
}

// Far ahead the register is better moved in jumps. Complemented, it shifts as a plain linear
// register: bit 0 takes bit 16 XOR bit 13 of the complement. So 2^j shifts of the complement are
// a fixed linear map, kept as the images of the 17 single bits; any number of shifts is the maps
// of its set bits one after another.
constexpr int NOISE_BITS = 17;
struct NoiseJumps {
    uint32_t image[32][NOISE_BITS];  // image[j][i]: bit i of the complement after 2^j shifts
};

static constexpr uint32_t noise_map(const uint32_t (&image)[NOISE_BITS], uint32_t bits) {
    uint32_t out = 0;
    for (int i = 0; i < NOISE_BITS; i++)
        if ((bits >> i) & 1) out ^= image[i];
    return out;
}

static constexpr NoiseJumps make_noise_jumps() {
    NoiseJumps jumps{};
    for (int i = 0; i < NOISE_BITS; i++) {
        const uint32_t bit = 1u << i;
        jumps.image[0][i] = ((bit << 1) | (((bit >> 16) ^ (bit >> 13)) & 1)) & PSG_NOISE_MASK;
    }
    for (int j = 1; j < 32; j++)
        for (int i = 0; i < NOISE_BITS; i++) jumps.image[j][i] = noise_map(jumps.image[j - 1], jumps.image[j - 1][i]);
    return jumps;
}
static constexpr NoiseJumps NOISE_JUMPS = make_noise_jumps();
constexpr uint32_t NOISE_JUMPS_FROM = 16 * NOISE_SHIFTS_AT_ONCE;

[[gnu::noinline]] static uint32_t noise_jumped(uint32_t lfsr, uint32_t shifts) {
    uint32_t complement = ~lfsr & PSG_NOISE_MASK;
    for (int j = 0; shifts != 0; j++, shifts >>= 1)
        if (shifts & 1) complement = noise_map(NOISE_JUMPS.image[j], complement);
    return ~complement & PSG_NOISE_MASK;
}

static inline uint32_t noise_shifted(uint32_t lfsr, uint32_t shifts) {
    if (shifts >= NOISE_JUMPS_FROM) [[unlikely]] return noise_jumped(lfsr, shifts);
    for (; shifts > NOISE_SHIFTS_AT_ONCE; shifts -= NOISE_SHIFTS_AT_ONCE)
        lfsr = noise_shifted_at_once(lfsr, NOISE_SHIFTS_AT_ONCE);
    return noise_shifted_at_once(lfsr, shifts);
}

// `k` ticks of the noise counter and register.
static inline void run_noise(PsgGenerator& g, uint32_t k) {
    const uint32_t first = noise_distance(g);
    if (k < first) {
        g.noise_count += k;
        return;
    }
    // The first shift, then one every period.
    const uint32_t rest = k - first;
    uint32_t shifts;
    if (g.noise_limit <= 2) {
        // R6 0 and 1: a shift on every second tick.
        shifts = 1 + (rest >> 1);
        g.noise_count = rest & 1;
    } else if (rest < g.noise_limit) {
        shifts = 1;
        g.noise_count = rest;
    } else {
        shifts = 1 + rest / g.noise_limit;
        g.noise_count = rest % g.noise_limit;
    }
    g.noise_lfsr = noise_shifted(g.noise_lfsr, shifts);
}

// Ticks until the one on which the noise output (bit 16) next changes. The register's own bits
// tell it for 16 shifts: the output takes bit 16 - j after j shifts. When they are all alike,
// the 17th shift is taken as a change.
static inline uint32_t noise_change_distance(const PsgGenerator& g) {
    const uint32_t lfsr = g.noise_lfsr;
    // Bit i set where bits i and i + 1 differ.
    const uint32_t edges = (lfsr ^ (lfsr >> 1)) & 0xFFFF;
    const uint32_t shifts = edges == 0 ? 17 : 16 - (31 - static_cast<uint32_t>(std::countl_zero(edges)));
    const uint32_t period = g.noise_limit > 2 ? g.noise_limit : 2;
    return noise_distance(g) + (shifts - 1) * period;
}

// The envelope steps on a tick that starts with its count at 0; the count goes back to 0 on the
// tick that takes it to the period (the next one when it already stands at or past it).
static inline uint32_t env_reset_distance(uint32_t count, uint32_t period) {
    return count + 1 >= period ? 1 : period - count;
}

// Ticks until the envelope next does more than count on: it steps, or its count goes back to 0.
static inline uint32_t env_distance(const PsgGenerator& g) {
    const uint32_t count = g.env_count;
    return count == 0 ? 1 : env_reset_distance(count, g.env_period);
}

// A one-shot shape that has ended: its steps change nothing any more.
static inline bool env_finished(const PsgGenerator& g) { return g.env_holds && psg.env_flag != 1; }

// `k` ticks of the envelope counter and its steps.
static inline void run_envelope(PsgGenerator& g, uint32_t k) {
    const uint32_t period = g.env_period;
    uint32_t count = g.env_count;
    if (env_finished(g)) {
        // Only the counter runs.
        if (count + k < period) {
            g.env_count = count + k;
        } else if (k != 0) {
            if (period <= 1) {
                g.env_count = 0;
            } else {
                const uint32_t rest = k - env_reset_distance(count, period);
                g.env_count = rest < period ? rest : rest % period;
            }
        }
        return;
    }
    while (k != 0) {
        if (count == 0) {
            g.env_routine();
            k--;
            count = period > 1 ? 1 : 0;
            continue;
        }
        const uint32_t reset = env_reset_distance(count, period);
        if (k < reset) {
            count += k;
            break;
        }
        k -= reset;
        count = 0;
    }
    g.env_count = count;
}

// The parts a frame follows span by span, counting on between their moves: the heard ones, and
// the unheard ones that move so seldom that doing the same costs less than working out each
// frame where they stand. The rest run on to the end of each frame in one step. For the noise
// the move that counts is a change of its output: the register shifts on in one step within
// the spans, which costs less than a span for every shift.
constexpr uint32_t COUNTED_NOISE = 1u << PSG_CHANNELS;
constexpr uint32_t COUNTED_ENVELOPE = 2u << PSG_CHANNELS;
constexpr uint32_t COUNTED_ALL = (4u << PSG_CHANNELS) - 1;
constexpr uint32_t COUNTED_FROM_PERIOD = 256;

static inline uint32_t counted_parts(const PsgGenerator& g) {
    uint32_t counted = g.tone_live;
    for (int c = 0; c < PSG_CHANNELS; c++)
        if (g.tone_period[c] >= COUNTED_FROM_PERIOD) counted |= 1u << c;
    if (g.noise_live) counted |= COUNTED_NOISE;
    if ((g.env_used && !env_finished(g)) || g.env_period >= COUNTED_FROM_PERIOD) counted |= COUNTED_ENVELOPE;
    return counted;
}

// `n` ticks of the parts that are not counted.
static inline void run_uncounted(PsgGenerator& g, uint32_t n, uint32_t counted) {
    if ((counted & 7) == 0 && g.tones_flip) {
        // All three bits flip on every tick (the firmware leaves the periods at 0).
        const uint8_t flips = static_cast<uint8_t>(n & 1);
        for (int c = 0; c < PSG_CHANNELS; c++) {
            g.tone_count[c] = 0;
            g.tone_bit[c] ^= flips;
        }
    } else {
        for (int c = 0; c < PSG_CHANNELS; c++)
            if (!((counted >> c) & 1)) run_tone(g, c, n);
    }
    if (!(counted & COUNTED_NOISE)) run_noise(g, n);
    if (!(counted & COUNTED_ENVELOPE)) run_envelope(g, n);
}

// `n` quiet ticks with some parts counted and others not. Out of line, so that the two usual
// quiet frames below keep to a few registers.
[[gnu::noinline]] static void quiet_ticks_mixed(PsgGenerator& g, uint32_t n, uint32_t counted) {
    for (int c = 0; c < PSG_CHANNELS; c++) {
        if ((counted >> c) & 1)
            g.tone_count[c] += n;
        else
            run_tone(g, c, n);
    }
    run_noise(g, n);
    if (counted & COUNTED_ENVELOPE)
        g.env_count += n;
    else
        run_envelope(g, n);
}

// `n` ticks of a lazy stretch (PsgGenerator::lazy_mask), run on the counters.
static void run_lazy(PsgGenerator& g, uint32_t n) {
    if (g.spans.quiet_counted == COUNTED_ALL) {
        for (int c = 0; c < PSG_CHANNELS; c++) g.tone_count[c] += n;
        run_noise(g, n);
        g.env_count += n;
        return;
    }
    if (!g.spans.quiet_idle) {
        // Nothing heard and the envelope at its end: every part runs on by itself.
        run_uncounted(g, n, 0);
        return;
    }
    // The firmware at rest: the tone counters stand at 0 already.
    const uint8_t flips = static_cast<uint8_t>(n & 1);
    for (int c = 0; c < PSG_CHANNELS; c++) g.tone_bit[c] ^= flips;
    const uint32_t total = g.noise_count + n;
    g.noise_count = total & 1;
    if (total >= 2) g.noise_lfsr = noise_shifted(g.noise_lfsr, total >> 1);
    g.env_count = 0;
}

// The frames the usual call stored without a look at the generator (PsgGenerator::lazy_frames):
// their ticks, taken off the stretch and added to those owed, the accumulator moved on.
static void catch_up(PsgGenerator& g) {
    const uint32_t frames = g.spans.lazy_granted - g.spans.lazy_frames;
    if (frames == 0) return;
    g.spans.lazy_granted = g.spans.lazy_frames;
    const uint64_t last = g.tick_accum + static_cast<uint64_t>(frames - 1) * g.ticks_per_sample;
    const uint32_t ticks = static_cast<uint32_t>(last >> 32);
    g.tick_accum = (last & 0xFFFFFFFFu) + g.ticks_per_sample;
    g.spans.quiet -= ticks;
    g.spans.pending += ticks;
}

static void settle(PsgGenerator& g) {
    catch_up(g);
    if (g.spans.pending == 0) return;
    run_lazy(g, g.spans.pending);
    g.spans.pending = 0;
}

void psg_settle() { settle(psg_gen); }

void psg_drop_plan() {
    PsgGenerator& g = psg_gen;
    settle(g);
    g.spans.quiet = 0;
    g.spans.lazy_frames = g.spans.lazy_granted = 0;
}

// `n` ticks before the next one on which a counted part moves: those only count on, and every
// tick adds the same sums (left to the caller).
static inline void quiet_ticks(PsgGenerator& g, uint32_t n) {
    g.spans.quiet -= n;
    if (g.spans.lazy_mask) {
        g.spans.pending += n;
        return;
    }
    quiet_ticks_mixed(g, n, g.spans.quiet_counted);
}

// `n` ticks as `n` calls of tick() run them, when a counted part moves among them (or nothing is
// known yet about the ticks to come). The other parts run on to the end at once; the counted
// ones in spans up to the next tick on which one of them moves, each span's ticks adding the
// sums of its first tick: where those differ from the ticks before, the output stage takes a
// step there. What is left of the last span is handed on to the frames after. Times are counted
// from where the plan was made, so that the frames after take it up as it stands. `accum` is
// the frame's tick_accum as it began (where its sample stands).
static inline void run_ticks(uint32_t n, uint64_t accum) {
    PsgGenerator& g = psg_gen;
    constexpr uint32_t NEVER = UINT32_MAX;
    constexpr int NOISE = PSG_CHANNELS, ENVELOPE = PSG_CHANNELS + 1, PARTS = PSG_CHANNELS + 2;
    // The tick on which each counted part next moves (NEVER for the others), and the frame's
    // start, in ticks from where the plan was made.
    uint32_t due[PARTS];
    uint32_t now;
    uint32_t counted;
    int32_t left, right;
    // Ticks the noise register still owes the frames before: run with its first span.
    uint32_t noise_owed = 0;
    if (g.spans.quiet != 0) {
        // The plan of the frames before still holds; the ticks they owe the counters are run.
        counted = g.spans.quiet_counted;
        if (g.spans.pending != 0) {
            if (counted == COUNTED_ALL) {
                for (int c = 0; c < PSG_CHANNELS; c++) g.tone_count[c] += g.spans.pending;
                g.env_count += g.spans.pending;
                noise_owed = g.spans.pending;
            } else {
                run_lazy(g, g.spans.pending);
            }
            g.spans.pending = 0;
        }
        now = g.spans.quiet_start - g.spans.quiet;
        for (int p = 0; p < PARTS; p++) due[p] = g.spans.quiet_due[p];
        if (now >= (1u << 31)) [[unlikely]] {
            // Hours into a plan (the firmware at rest): counted from here on, so that the frame's
            // end stays clear of NEVER.
            for (int p = 0; p < PARTS; p++)
                if ((counted >> p) & 1) due[p] -= now;
            now = 0;
        }
        left = g.spans.quiet_left;
        right = g.spans.quiet_right;
    } else {
        counted = counted_parts(g);
        now = 0;
        for (int c = 0; c < PSG_CHANNELS; c++) due[c] = ((counted >> c) & 1) ? tone_distance(g, c) : NEVER;
        due[NOISE] = (counted & COUNTED_NOISE) ? noise_change_distance(g) : NEVER;
        due[ENVELOPE] = (counted & COUNTED_ENVELOPE) ? env_distance(g) : NEVER;
        channel_levels(g);
        span_levels(g, left, right);
    }
    if (counted != COUNTED_ALL) run_uncounted(g, n, counted);

    const uint32_t start = now, end = now + n;
    PsgOutput& out = g.output;
    // A step where the ticks from `tick` of the frame on add other sums than the ticks before.
    auto step_if_changed = [&](uint32_t tick) {
        if (left != out.level_left || right != out.level_right) psg_output_step(out, left, right, accum, tick);
    };
    auto first_move = [&due] {
        return std::min(std::min(std::min(due[0], due[1]), std::min(due[2], due[NOISE])), due[ENVELOPE]);
    };
    uint32_t next = first_move();
    // The frame's first tick: unless a part moves on it, its sums are those worked out so far.
    if (next != start + 1) step_if_changed(1);
    while (next <= end) {
        // The span's last tick moves the parts whose time has come; the others count on. Only a
        // heard part that moves changes what the ticks add.
        const uint32_t span = next - now;
        bool heard_move = false;
        for (int c = 0; c < PSG_CHANNELS; c++) {
            if (due[c] == next) {
                g.tone_count[c] = 0;
                g.tone_bit[c] ^= 1;
                due[c] = next + (g.tone_period[c] > 1 ? g.tone_period[c] : 1);
                heard_move |= (g.tone_live >> c) & 1;
            } else if ((counted >> c) & 1) {
                g.tone_count[c] += span;
            }
        }
        if (counted & COUNTED_NOISE) {
            // The register may shift within the span; its output changes on the last tick at most.
            const uint32_t old = g.noise_lfsr;
            run_noise(g, span + noise_owed);
            noise_owed = 0;
            if (due[NOISE] == next) {
                due[NOISE] = next + noise_change_distance(g);
                heard_move |= g.noise_live && ((old ^ g.noise_lfsr) & (1u << 16)) != 0;
            }
        }
        if (due[ENVELOPE] == next) {
            if (g.env_count == 0) {
                const int32_t old = psg.env_step;
                g.env_routine();
                g.env_count = g.env_period > 1 ? 1 : 0;
                if (g.env_used && psg.env_step != old) {
                    channel_levels(g);
                    heard_move = true;
                }
            } else {
                g.env_count = 0;
            }
            due[ENVELOPE] = next + env_distance(g);
            if (env_finished(g) && g.env_period < COUNTED_FROM_PERIOD) {
                // A one-shot that has ended: from here on its counter runs on by itself.
                counted &= ~COUNTED_ENVELOPE;
                due[ENVELOPE] = NEVER;
                run_envelope(g, end - next);
            }
        } else if (counted & COUNTED_ENVELOPE) {
            g.env_count += span;
        }
        if (heard_move) span_levels(g, left, right);
        if (heard_move || next == start + 1) step_if_changed(next - start);
        now = next;
        next = first_move();
    }
    // The rest of the frame, and the plan for the frames after. With every part counted they
    // only count on, as in the quiet frames to come: the rest is owed with theirs.
    const uint32_t rest = end - now;
    if (noise_owed != 0) run_noise(g, noise_owed);
    if (counted == COUNTED_ALL) {
        g.spans.pending = rest;
    } else {
        for (int c = 0; c < PSG_CHANNELS; c++)
            if ((counted >> c) & 1) g.tone_count[c] += rest;
        if (counted & COUNTED_NOISE) run_noise(g, rest);
        if (counted & COUNTED_ENVELOPE) g.env_count += rest;
    }
    g.spans.quiet = next - end;
    g.spans.quiet_start = next;
    for (int p = 0; p < PARTS; p++) g.spans.quiet_due[p] = due[p];
    g.spans.quiet_left = left;
    g.spans.quiet_right = right;
    g.spans.quiet_counted = static_cast<uint8_t>(counted);
    g.spans.quiet_idle = counted == 0 && g.tones_flip && (g.tone_count[0] | g.tone_count[1] | g.tone_count[2]) == 0 &&
                   g.noise_limit <= 2 && g.noise_count <= 1 && env_finished(g) && g.env_period <= 1;
    // Nothing heard and the envelope at its end: the stretch ends at the next move of a part
    // counted for its long period all the same, and until then every part runs on by itself.
    const bool unheard = g.tone_live == 0 && !g.noise_live && env_finished(g);
    g.spans.lazy_mask = counted == COUNTED_ALL || unheard ? UINT32_MAX : 0;
}

// A frame in which a heard part moves, or which follows a change: its ticks through run_ticks.
// Out of line, so that a quiet frame keeps to a few registers. The sums of ticks psg_tick ran
// before have no say in the output: the frame clears them.
[[gnu::noinline]] static void moving_frame(uint32_t n, uint64_t accum) {
    PsgGenerator& g = psg_gen;
    run_ticks(n, accum);
    g.sum_left = g.sum_right = 0;
}

// Runs the ticks of one frame (never 0 at any table rate) and takes the output stage's sample.
[[gnu::always_inline]] static inline FrameLevels run_frame() {
    PsgGenerator& g = psg_gen;
    // The whole ticks due now; the fraction carries over into the next frame.
    const uint64_t accum = g.tick_accum;
    const uint32_t n = static_cast<uint32_t>(accum >> 32);
    g.tick_accum = (accum & 0xFFFFFFFFu) + g.ticks_per_sample;
    if (n >= g.spans.quiet)
        moving_frame(n, accum);
    else
        quiet_ticks(g, n);
    return psg_output_frame(g.output);
}

// How each format stores a frame: little-endian 16-bit samples, or 8-bit ones offset by 0x80;
// stereo left first, mono the left table alone. Above `snd_volume` 100 the levels may pass the
// sample's range: they saturate at its ends.
static inline int32_t saturate16(int32_t level) { return std::clamp(level, -32768, 32767); }
static inline uint8_t offset8(int32_t level) { return static_cast<uint8_t>(std::clamp(level, -128, 127) + 0x80); }
struct Stereo16 {
    static constexpr int BYTES = 4;
    static void put(uint8_t* to, FrameLevels frame) {
        const uint16_t left = static_cast<uint16_t>(saturate16(frame.left));
        const uint16_t right = static_cast<uint16_t>(saturate16(frame.right));
        const uint8_t bytes[BYTES] = {uint8_t(left & 0xFF), uint8_t(left >> 8), uint8_t(right & 0xFF),
                                      uint8_t(right >> 8)};
        std::memcpy(to, bytes, BYTES);
    }
};
struct Stereo8 {
    static constexpr int BYTES = 2;
    static void put(uint8_t* to, FrameLevels frame) {
        to[0] = offset8(frame.left);
        to[1] = offset8(frame.right);
    }
};
struct Mono16 {
    static constexpr int BYTES = 2;
    static void put(uint8_t* to, FrameLevels frame) {
        const uint16_t level = static_cast<uint16_t>(saturate16(frame.left));
        to[0] = level & 0xFF;
        to[1] = level >> 8;
    }
};
struct Mono8 {
    static constexpr int BYTES = 1;
    static void put(uint8_t* to, FrameLevels frame) { to[0] = offset8(frame.left); }
};

// Of `k` frames from where the generator stands, how many fall before the next tick on which a
// counted part moves (frames i < m take (tick_accum + i x ticks_per_sample) >> 32 ticks in all).
static inline uint32_t quiet_frames(const PsgGenerator& g, uint32_t k) {
    const uint64_t quiet_end = static_cast<uint64_t>(g.spans.quiet) << 32;
    if (g.tick_accum >= quiet_end) return 0;
    const uint64_t m = (quiet_end - g.tick_accum - 1) / g.ticks_per_sample + 1;
    return m < k ? static_cast<uint32_t>(m) : k;
}

// `k` frames stored from `to` on (the generator caught up: catch_up); returns where the next one
// goes. The frames that fall before the next tick on which a counted part moves are one quiet
// run: their ticks together, then the output stage's samples (the same frame for all of them
// when the stage is at rest); the frame in which a part moves runs on its own, and the frames
// after it again as a quiet run.
template <class Format>
static inline uint8_t* frames_into(uint8_t* to, uint32_t k) {
    PsgGenerator& g = psg_gen;
    while (k != 0) {
        const uint32_t m = k == 1 ? 0 : quiet_frames(g, k);
        if (m < 2) {
            Format::put(to, run_frame());
            to += Format::BYTES;
            k--;
            continue;
        }
        k -= m;
        // The frames' ticks: the whole part of the accumulator after m - 1 more frame lengths.
        const uint64_t last = g.tick_accum + static_cast<uint64_t>(m - 1) * g.ticks_per_sample;
        const uint32_t ticks = static_cast<uint32_t>(last >> 32);
        g.tick_accum = (last & 0xFFFFFFFFu) + g.ticks_per_sample;
        quiet_ticks(g, ticks);
        FrameLevels rest;
        if (!psg_output_at_rest(g.output, rest)) {
            for (uint32_t i = 0; i < m; i++, to += Format::BYTES) Format::put(to, psg_output_frame(g.output));
            continue;
        }
        uint8_t frame[Format::BYTES];
        Format::put(frame, rest);
        for (uint32_t i = 0; i < m; i++, to += Format::BYTES) std::memcpy(to, frame, Format::BYTES);
    }
    return to;
}

// After a call the whole way: how many frames the usual call may store without a look at the
// generator, and the frame it stores. They must all fall before the next tick on which a counted
// part moves, so the count is worked out with each frame taken at its most ticks (the whole part
// of the frame length, plus one); the stretch goes on the whole way when they are used up. The
// output stage must be at rest, its frames all the same (the last steps taken, the capacitor
// charged).
template <class Format>
static void grant_frames(PsgGenerator& g) {
    g.spans.lazy_frames = g.spans.lazy_granted = 0;
    const uint32_t first = static_cast<uint32_t>(g.tick_accum >> 32);
    if (!g.spans.lazy_mask || g.spans.quiet <= first) return;
    FrameLevels rest;
    if (!psg_output_at_rest(g.output, rest)) return;
    const uint32_t most = static_cast<uint32_t>(g.ticks_per_sample >> 32) + 1;
    g.spans.lazy_frames = g.spans.lazy_granted = (g.spans.quiet - first - 1) / most + 1;
    Format::put(g.spans.quiet_frame, rest);
}

// `frames` frames into the sample sink, handing each buffer on as it fills; `self` is the
// routine that called.
template <class Format>
[[gnu::noinline]] static void synth_frames_into_buffers(uint32_t frames, SynthRoutine self) {
    constexpr int64_t BYTES = Format::BYTES;
    PsgGenerator& g = psg_gen;
    catch_up(g);
    do {
        uint8_t* to = sample_sink.write;
        const int64_t room = sample_sink.end - to;
        uint32_t k = frames;
        // Up to the frame that fills the buffer (one, should a buffer come back full).
        if (room < static_cast<int64_t>(frames) * BYTES) k = room > 0 ? static_cast<uint32_t>((room + BYTES - 1) / BYTES) : 1;
        frames -= k;
        to = frames_into<Format>(to, k);
        sample_sink.write = to;
        if (to >= sample_sink.end) {
            sample_sink.buffer_full();
            // With no buffer free to follow, the frames still due go where the routine now
            // sends them (nowhere, and the generator stands still meanwhile).
            if (psg.synth != self) {
                grant_frames<Format>(g);
                if (frames != 0) psg.synth(frames);
                return;
            }
        }
    } while (frames != 0);
    grant_frames<Format>(g);
}

// The usual call at rest: frames within what grant_frames allowed, with room in the buffer. They
// store the same frame and leave the generator alone (settle and catch_up account for them
// later); anything else goes the whole way.
template <class Format>
static inline void synth_frames(uint32_t frames, SynthRoutine self) {
    PsgGenerator& g = psg_gen;
    uint8_t* to = sample_sink.write;
    if (frames <= g.spans.lazy_frames && sample_sink.end - to > static_cast<int64_t>(frames) * Format::BYTES) [[likely]] {
        g.spans.lazy_frames -= frames;
        uint8_t* const end = to + static_cast<size_t>(frames) * Format::BYTES;
        do {
            std::memcpy(to, g.spans.quiet_frame, Format::BYTES);
            to += Format::BYTES;
        } while (to != end);
        sample_sink.write = to;
        return;
    }
    synth_frames_into_buffers<Format>(frames, self);
}

void synth_stereo16(uint32_t frames) { synth_frames<Stereo16>(frames, synth_stereo16); }
void synth_stereo8(uint32_t frames) { synth_frames<Stereo8>(frames, synth_stereo8); }
void synth_mono16(uint32_t frames) { synth_frames<Mono16>(frames, synth_mono16); }
void synth_mono8(uint32_t frames) { synth_frames<Mono8>(frames, synth_mono8); }
