// The CPC's sound output stage: band-limited level steps, the coupling capacitor, the sample range
// (see machine/psg_output.h). The step tables are worked out once in floating point; the steps and
// frames themselves are integer only.
#include "machine/psg_output.h"

#include <cmath>
#include <cstring>

// GCC's vectorizer turns the taps' 64-bit multiplies into SSE2 sequences that cost twice the
// plain multiplies (callgrind).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-vectorize")
#endif

// The low-pass filter the steps are seen through, relative to the output rate: its response
// falls through -6 dB at PSG_STEP_CUTOFF of the rate and is 70 dB down (Kaiser window, beta 7)
// from about 0.37 of it on, so that the third harmonic of the highest tone it passes (period 5,
// 12.5 kHz at 44.1 kHz) and everything above the Nyquist frequency leave nothing audible behind.
constexpr double PSG_STEP_CUTOFF = 0.30;
constexpr double PSG_STEP_KAISER_BETA = 7.0;
constexpr int PSG_STEP_HALF = (PSG_STEP_TAPS - 1) / 2;  // the filter's delay in samples

// steps[p][m]: what a whole step at p / PSG_STEP_PHASES of a sample before the current output
// sample adds to the m-th sample from it, 2^14 to the step. Each row sums to exactly 2^14, so a
// step taken whole moves the signal by exactly its size.
static int16_t steps[PSG_STEP_PHASES][PSG_STEP_TAPS];
static bool steps_built = false;

// The modified Bessel function I0, by its power series (about twenty terms for the window's range).
static double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 60 && term > 1e-17 * sum; k++) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

static void build_steps() {
    // The step response (the running integral of the impulse response) on a grid of
    // 1 / PSG_STEP_PHASES samples across the window, by Simpson's rule within each grid step. The
    // impulse response is taken at every half grid step, once for its two symmetric halves, the
    // sine of its sinc by rotation: this runs once at start-up, also on a console without a
    // floating-point unit.
    const double h = PSG_STEP_HALF + 0.5;  // the window covers the taps and half a sample beyond
    const int points = static_cast<int>((2 * h) * PSG_STEP_PHASES) + 1;
    const int halves = 2 * (points - 1);  // half steps across the window
    static double impulse[2 * (PSG_STEP_TAPS + 1) * PSG_STEP_PHASES + 1];
    static double rise[(PSG_STEP_TAPS + 1) * PSG_STEP_PHASES + 1];
    const double dx = 1.0 / PSG_STEP_PHASES, w = 2 * PSG_STEP_CUTOFF;
    const double i0_beta = bessel_i0(PSG_STEP_KAISER_BETA);
    // sin(pi w x) from x = -h on, a half step at a time.
    const double turn = M_PI * w * dx / 2, turn_sin = std::sin(turn), turn_cos = std::cos(turn);
    double sine = std::sin(-M_PI * w * h), cosine = std::cos(-M_PI * w * h);
    for (int k = 0; k <= halves / 2; k++) {
        const double x = -h + k * dx / 2;
        const double r = x / h;
        const double window = r <= -1 ? 0 : bessel_i0(PSG_STEP_KAISER_BETA * std::sqrt(1 - r * r)) / i0_beta;
        const double sinc = k == halves / 2 ? 1 : sine / (M_PI * w * x);
        impulse[k] = impulse[halves - k] = w * sinc * window;
        const double next_sine = sine * turn_cos + cosine * turn_sin;
        cosine = cosine * turn_cos - sine * turn_sin;
        sine = next_sine;
    }
    double total = 0;
    rise[0] = 0;
    for (int i = 1; i < points; i++) {
        total += dx / 6 * (impulse[2 * i - 2] + 4 * impulse[2 * i - 1] + impulse[2 * i]);
        rise[i] = total;
    }
    // The response at x samples after the step: 0 before the window, 1 after it.
    auto response = [&](double x) {
        const double at = (x + h) * PSG_STEP_PHASES;
        if (at <= 0) return 0.0;
        if (at >= points - 1) return 1.0;
        const int i = static_cast<int>(at);
        const double f = at - i;
        return (rise[i] + f * (rise[i + 1] - rise[i])) / total;
    };
    for (int p = 0; p < PSG_STEP_PHASES; p++) {
        // Output sample m stands m samples after the current one; a step p / PHASES before the
        // current one, delayed by the filter's half length, is m + p / PHASES - HALF samples old
        // there. Rounded as running sums, so the row adds up to the whole step exactly.
        const double phase = static_cast<double>(p) / PSG_STEP_PHASES;
        int32_t before = 0;
        for (int m = 0; m < PSG_STEP_TAPS; m++) {
            const double x = m + phase - PSG_STEP_HALF;
            const int32_t reached =
                m == PSG_STEP_TAPS - 1 ? (1 << PSG_STEP_BITS)
                                       : static_cast<int32_t>(std::lrint(response(x) * (1 << PSG_STEP_BITS)));
            steps[p][m] = static_cast<int16_t>(reached - before);
            before = reached;
        }
    }
    steps_built = true;
}

void psg_output_init(PsgOutput& out) {
    if (!steps_built) build_steps();
    const uint32_t samples_per_tick = out.samples_per_tick, coupling_shift = out.coupling_shift;
    std::memset(&out, 0, sizeof out);
    out.samples_per_tick = samples_per_tick;
    out.coupling_shift = coupling_shift;
}

// The shift that puts the corner nearest 3.5 Hz: 11 at 44.1 and 48 kHz, one less or more per
// halving or doubling of the rate.
static uint32_t coupling_shift_for(int rate) {
    uint32_t shift = 11;
    for (int r = rate; r < 33000 && shift > 1; r *= 2) shift--;
    for (int r = rate; r > 66000 && shift < 20; r /= 2) shift++;
    return shift;
}

double psg_coupling_hz(int rate) {
    return -std::log(1 - std::ldexp(1.0, -static_cast<int>(coupling_shift_for(rate)))) * rate / (2 * M_PI);
}

bool psg_output_at_rest(const PsgOutput& out, FrameLevels& frame) {
    const int32_t left = PsgPair::left(out.signal) - out.charge_left;
    const int32_t right = PsgPair::right(out.signal) - out.charge_right;
    if ((left >> out.coupling_shift) != 0 || (right >> out.coupling_shift) != 0) return false;
    if (out.next < out.stepped_until) return false;
    frame = {left >> PSG_STEP_BITS, right >> PSG_STEP_BITS};
    return true;
}

void psg_output_rates(PsgOutput& out, uint64_t ticks_per_sample, int rate) {
    // Below one tick per frame no table rate goes; a frame length set from outside still gets a
    // position within its sample (the step's phase is kept below 1).
    out.samples_per_tick = ticks_per_sample > (uint64_t(1) << 32) ? static_cast<uint32_t>(UINT64_MAX / ticks_per_sample)
                                                                   : UINT32_MAX;
    out.coupling_shift = coupling_shift_for(rate);
}

void psg_output_step(PsgOutput& out, int32_t left, int32_t right, uint64_t accum, uint32_t tick) {
    const uint64_t delta = PsgPair::make(static_cast<int32_t>(static_cast<uint32_t>(left) - static_cast<uint32_t>(out.level_left)),
                                         static_cast<int32_t>(static_cast<uint32_t>(right) - static_cast<uint32_t>(out.level_right)));
    out.level_left = left;
    out.level_right = right;
    // The frame's sample stands `accum` ticks after the start of its first tick. A step is put
    // at the end of the tick that makes it (the whole output comes 8 microseconds late), which
    // keeps every step of a frame after the sample the frame before took and less than one
    // sample before this frame's. Ticks from the step to the sample (16.16), then samples: the
    // phase is the top bits of the fraction.
    const uint32_t before = static_cast<uint32_t>(accum >> 16) - (tick << 16);
    uint32_t phase =
        static_cast<uint32_t>((static_cast<uint64_t>(before) * out.samples_per_tick) >> (48 - PSG_STEP_PHASE_BITS));
    if (phase >= PSG_STEP_PHASES) phase = PSG_STEP_PHASES - 1;
    const int16_t* row = steps[phase];
    uint64_t* to = out.ahead + out.next;
    out.stepped_until = out.next + PSG_STEP_TAPS;
#pragma GCC unroll 32
    for (int m = 0; m < PSG_STEP_TAPS; m++) to[m] = PsgPair::add(to[m], PsgPair::scaled(delta, row[m]));
}
