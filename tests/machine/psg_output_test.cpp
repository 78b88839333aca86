// The output stage as heard: band-limited tones with nothing folded back, tones above the band
// heard as their average, the coupling capacitor's zero centre and dying pulses, samples played
// by volume writes, and the sample range at high volumes. All through the frames the program
// stores (psg.synth), one channel at full level.
#include "machine/psg_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "machine/psg.h"
#include "machine/psg_start.h"
#include "tests/support/spectrum.h"

namespace {

constexpr int RATE_INDEX_11025 = 0, RATE_INDEX_22050 = 1, RATE_INDEX_44100 = 2, RATE_INDEX_48000 = 3,
              RATE_INDEX_96000 = 4;

void start(int rate_index, int volume = 100) { start_generator(volume, rate_index); }

void restore_defaults() {
    machine_config.snd_playback_rate = RATE_INDEX_44100;
    machine_config.snd_volume = 50;
    psg_init();
}

// Channel A alone: a tone of `period` at fixed level 15.
void play_tone(uint32_t period) {
    psg_write(0, static_cast<uint8_t>(period & 0xFF));
    psg_write(1, static_cast<uint8_t>(period >> 8));
    psg_write(PSG_MIXER, 0x3E);
    psg_write(PSG_AMPLITUDE_A, 15);
}

// The left samples of `frames` frames, as the program stores them.
std::vector<double> left_frames(uint32_t frames) {
    std::vector<int16_t> stored(2 * static_cast<size_t>(frames) + 2);
    sample_sink.write = reinterpret_cast<uint8_t*>(stored.data());
    sample_sink.end = reinterpret_cast<uint8_t*>(stored.data() + stored.size());
    // In batches, as the processor loop hands them over.
    for (uint32_t done = 0; done < frames; done += std::min<uint32_t>(frames - done, 7))
        psg.synth(std::min<uint32_t>(frames - done, 7));
    sample_sink.write = sample_sink.end = nullptr;
    std::vector<double> left(frames);
    for (uint32_t i = 0; i < frames; i++) left[i] = stored[2 * i];
    return left;
}

// The full level of channel A on the left, in sample units.
double full_level() { return psg_levels.left[0][31]; }

// Fundamental power of the chip's square at full level: amplitude 2 / pi of its swing.
double square_fundamental_power() {
    const double a = 2 / M_PI * full_level();
    return a * a / 2;
}

constexpr uint32_t SPECTRUM_FRAMES = 1 << 15;

struct ToneCase {
    int rate_index;
    uint32_t period;
    double other_db;  // at most this much power away from the tone and its harmonics, relative to the tone
};

}  // namespace

// The tones the filter passes, from low to the top of its band: nothing but the tone and its own
// harmonics may be heard. Periods 284, 62, 16 and 8 are 220 Hz, 1 kHz, 3.9 kHz and 7.8 kHz; the
// top of the band (periods 5-7 at 44.1 kHz, 12.5 to 8.9 kHz; the same frequencies relative to the
// rate elsewhere) has less room for the filter to fall, so a bound 10 dB less strict.
TEST(PsgOutput, TonesCarryNoPowerAwayFromTheirHarmonics) {
    const ToneCase cases[] = {
        {RATE_INDEX_44100, 284, -60}, {RATE_INDEX_44100, 62, -60}, {RATE_INDEX_44100, 16, -60},
        {RATE_INDEX_44100, 8, -60},   {RATE_INDEX_44100, 7, -50},  {RATE_INDEX_44100, 6, -50},
        {RATE_INDEX_44100, 5, -50},   {RATE_INDEX_22050, 284, -60}, {RATE_INDEX_22050, 62, -60},
        {RATE_INDEX_22050, 16, -60},  {RATE_INDEX_22050, 14, -50}, {RATE_INDEX_22050, 12, -50},
        {RATE_INDEX_22050, 10, -50},  {RATE_INDEX_48000, 8, -60},  {RATE_INDEX_48000, 5, -50},
        {RATE_INDEX_96000, 4, -60},   {RATE_INDEX_96000, 3, -50},  {RATE_INDEX_11025, 62, -60},
        {RATE_INDEX_11025, 32, -60},
    };
    for (const ToneCase& c : cases) {
        start(c.rate_index);
        const double rate = PSG_RATES[c.rate_index];
        SCOPED_TRACE(testing::Message() << "period " << c.period << " at " << rate << " Hz");
        play_tone(c.period);
        left_frames(static_cast<uint32_t>(rate / 2));  // the coupling settles
        const ToneSpectrum s = tone_spectrum(left_frames(SPECTRUM_FRAMES), rate, 62500.0 / c.period);
        const double other = decibels(s.other, s.tone);
        RecordProperty("other_db", std::to_string(other));
        std::printf("period %4u at %5.0f Hz: other %6.1f dB, harmonics %6.1f dB, tone %6.1f dB of the square\n",
                    c.period, rate, other, decibels(s.harmonics, s.tone), decibels(s.tone, square_fundamental_power()));
        EXPECT_LE(other, c.other_db);
        // The tone itself stays (the filter's band ends above it).
        EXPECT_GE(decibels(s.tone, square_fundamental_power()), -7);
    }
    restore_defaults();
}

// Tones above the filter's band: at 44.1 kHz periods 1-4 (62.5 to 15.6 kHz), at 22.05 kHz periods
// 1-8 (up to 7.8 kHz, a third of the rate), the same share of the rate at the others. What is heard
// is the square's average, half its swing, as a step when the tone starts; the tone itself is
// 60 dB below the square's fundamental, 38 dB where it stands at the foot of the filter's slope
// (a third of the rate).
TEST(PsgOutput, TonesAboveTheBandAreHeardAsTheirAverage) {
    struct Case {
        int rate_index;
        uint32_t period;
        double heard_db;  // at most this much power, relative to the square's fundamental
    };
    const Case cases[] = {
        {RATE_INDEX_44100, 0, -60},  {RATE_INDEX_44100, 1, -60}, {RATE_INDEX_44100, 2, -60},
        {RATE_INDEX_44100, 3, -60},  {RATE_INDEX_44100, 4, -38}, {RATE_INDEX_22050, 1, -60},
        {RATE_INDEX_22050, 3, -60},  {RATE_INDEX_22050, 5, -60}, {RATE_INDEX_22050, 7, -60},
        {RATE_INDEX_22050, 8, -38},  {RATE_INDEX_11025, 16, -38}, {RATE_INDEX_11025, 9, -60},
        {RATE_INDEX_48000, 3, -60},  {RATE_INDEX_96000, 1, -60},
    };
    for (const Case& c : cases) {
        start(c.rate_index);
        const double rate = PSG_RATES[c.rate_index];
        SCOPED_TRACE(testing::Message() << "period " << c.period << " at " << rate << " Hz");
        play_tone(c.period);
        // Just after the filter's delay, less what the coupling has pulled back.
        const std::vector<double> onset = left_frames(40);
        double mean = 0, expected = 0;
        const double fall = 2 * M_PI * psg_coupling_hz(PSG_RATES[c.rate_index]) / rate;
        for (int i = 24; i < 40; i++) {
            mean += onset[i] / 16;
            expected += full_level() / 2 * std::exp(-fall * (i - PSG_STEP_DELAY)) / 16;
        }
        EXPECT_NEAR(mean, expected, full_level() * 0.02);
        left_frames(static_cast<uint32_t>(rate / 2));
        const ToneSpectrum s = tone_spectrum(left_frames(SPECTRUM_FRAMES), rate, 62500.0 / std::max(c.period, 1u));
        const double heard = decibels(s.total, square_fundamental_power());
        std::printf("period %4u at %5.0f Hz: %6.1f dB of the square's fundamental\n", c.period, rate, heard);
        EXPECT_LE(heard, c.heard_db);
    }
    restore_defaults();
}

// The coupling capacitor centres the sound on zero: silence is 0, a tone swings evenly about 0,
// and once it stops the output comes back to 0 and stays there, taking no more work per frame.
TEST(PsgOutput, TheOutputIsCentredOnZero) {
    start(RATE_INDEX_44100);
    for (double v : left_frames(4410)) ASSERT_EQ(v, 0);
    play_tone(284);
    left_frames(22050);
    const std::vector<double> tone = left_frames(44100);
    double mean = 0;
    for (double v : tone) mean += v / static_cast<double>(tone.size());
    EXPECT_NEAR(mean, 0, full_level() * 0.002);
    // Half the swing either side, and the band-limited square's overshoot (9 % of the swing).
    EXPECT_NEAR(*std::max_element(tone.begin(), tone.end()), full_level() * 0.59, full_level() * 0.02);
    EXPECT_NEAR(*std::min_element(tone.begin(), tone.end()), -full_level() * 0.59, full_level() * 0.02);
    psg_write(PSG_AMPLITUDE_A, 0);
    left_frames(2 * 44100);
    for (double v : left_frames(4410)) ASSERT_EQ(v, 0);
    FrameLevels rest;
    EXPECT_TRUE(psg_output_at_rest(psg_gen.output, rest));
    restore_defaults();
}

// A level the program holds (the start of a sample played by volume writes, or a channel switched
// to a fixed level) is heard as a pulse: it dies away with the capacitor's time constant,
// 1 / (2 pi x 3.5 Hz), about 45 ms, and is gone after a second.
TEST(PsgOutput, AHeldLevelSoundsAsAPulseThatDiesAway) {
    for (int rate_index : {RATE_INDEX_11025, RATE_INDEX_22050, RATE_INDEX_44100, RATE_INDEX_48000, RATE_INDEX_96000}) {
        start(rate_index);
        const double rate = PSG_RATES[rate_index];
        const double corner = psg_coupling_hz(PSG_RATES[rate_index]);
        SCOPED_TRACE(rate);
        EXPECT_GE(corner, 3.3);
        EXPECT_LE(corner, 3.8);
        psg_write(PSG_MIXER, 0x3F);
        psg_write(PSG_AMPLITUDE_A, 15);
        const std::vector<double> pulse = left_frames(static_cast<uint32_t>(rate));
        // Past the step's ripple: the level, less what the capacitor has taken.
        const int after = 2 * PSG_STEP_DELAY;
        EXPECT_NEAR(pulse[after], full_level() * std::exp(-2 * M_PI * corner * (after - PSG_STEP_DELAY) / rate),
                    full_level() * 0.01);
        // Where it has fallen to half: ln 2 time constants after the step.
        const size_t half = static_cast<size_t>(
            std::find_if(pulse.begin() + after, pulse.end(), [&](double v) { return v < full_level() / 2; }) -
            pulse.begin());
        EXPECT_NEAR((static_cast<double>(half) - PSG_STEP_DELAY) / rate, std::log(2.0) / (2 * M_PI * corner), 0.0005);
        for (double v : left_frames(static_cast<uint32_t>(rate / 10))) ASSERT_EQ(v, 0);
    }
    restore_defaults();
}

// Samples played by writing the volume register, as programs do for speech and drums: a 1 kHz
// sine of eight 4-bit samples written at 8 kHz comes back at the output rate with the spectrum of
// the chip's staircase (the level table's values held for 125 us each), harmonic by harmonic
// within 1 dB, up to the images around the sample rate.
TEST(PsgOutput, SamplesPlayedByVolumeWritesKeepTheirWaveform) {
    const uint8_t sine[8] = {8, 13, 15, 13, 8, 2, 0, 2};
    for (int rate_index : {RATE_INDEX_44100, RATE_INDEX_22050, RATE_INDEX_48000}) {
        start(rate_index);
        const double rate = PSG_RATES[rate_index];
        SCOPED_TRACE(rate);
        psg_write(PSG_MIXER, 0x3F);
        std::vector<int16_t> stored(2 * static_cast<size_t>(rate) * 3);
        sample_sink.write = reinterpret_cast<uint8_t*>(stored.data());
        sample_sink.end = reinterpret_cast<uint8_t*>(stored.data() + stored.size());
        // 2.5 s of writes every 500 T-states (8 kHz at 4 MHz), the processor's time between them.
        for (int i = 0; i < 20000; i++) {
            psg_write(PSG_AMPLITUDE_A, sine[i % 8]);
            psg_run_cycles(500);
        }
        const size_t frames = static_cast<size_t>(sample_sink.write - reinterpret_cast<uint8_t*>(stored.data())) / 4;
        sample_sink.write = sample_sink.end = nullptr;
        ASSERT_GE(frames, static_cast<size_t>(rate / 2) + SPECTRUM_FRAMES);
        std::vector<double> left(SPECTRUM_FRAMES);
        for (size_t i = 0; i < SPECTRUM_FRAMES; i++) left[i] = stored[2 * (frames - SPECTRUM_FRAMES + i)];
        const std::vector<double> power = power_spectrum(left);
        const double bin_hz = rate / SPECTRUM_FRAMES;
        for (int k = 1; k <= 9; k++) {
            // The staircase's k-th harmonic: the samples' own, times the hold's sinc.
            double re = 0, im = 0;
            for (int i = 0; i < 8; i++) {
                re += psg_levels.left[0][2 * sine[i] + 1] * std::cos(2 * M_PI * k * i / 8) / 8;
                im -= psg_levels.left[0][2 * sine[i] + 1] * std::sin(2 * M_PI * k * i / 8) / 8;
            }
            const double hold = std::sin(M_PI * k / 8) / (M_PI * k / 8);
            const double amplitude = 2 * std::hypot(re, im) * hold;
            // The harmonics that carry the waveform (30 dB below the fundamental or more; the
            // rest, the samples' rounding to 4 bits, is too faint to measure to 1 dB).
            if (amplitude < full_level() / 60) continue;
            const double frequency = 1000.0 * k;
            if (frequency > 0.25 * rate) continue;  // above the filter's flat band
            double heard = 0;
            const int centre = static_cast<int>(std::lround(frequency / bin_hz));
            for (int b = centre - 5; b <= centre + 5; b++) heard += power[b];
            std::printf("%5.0f Hz: harmonic %d %6.2f dB of the staircase's\n", rate, k,
                        decibels(heard, amplitude * amplitude / 2));
            EXPECT_NEAR(decibels(heard, amplitude * amplitude / 2), 0, 1) << "harmonic " << k;
        }
    }
    restore_defaults();
}

// Above `snd_volume` 100 the level sums pass the sample range: they saturate at its ends instead
// of wrapping round to the other sign. A held level at 120 (three channels at full level:
// 42,500) stays at the top while it lasts; a tone of all three at 200 (a swing of 98,300) spends
// its half periods at the two ends.
TEST(PsgOutput, LevelsBeyondTheSampleRangeSaturate) {
    start(RATE_INDEX_44100, 120);
    psg_write(PSG_MIXER, 0x3F);
    for (int c = 0; c < PSG_CHANNELS; c++) psg_write(static_cast<uint8_t>(PSG_AMPLITUDE_A + c), 15);
    const std::vector<double> held = left_frames(441);
    for (int i = 2 * PSG_STEP_DELAY; i < 441; i++) ASSERT_EQ(held[i], 32767) << "frame " << i;

    start(RATE_INDEX_44100, 200);
    for (int c = 0; c < PSG_CHANNELS; c++) {
        psg_write(static_cast<uint8_t>(2 * c), 284 & 0xFF);
        psg_write(static_cast<uint8_t>(2 * c + 1), 284 >> 8);
        psg_write(static_cast<uint8_t>(PSG_AMPLITUDE_A + c), 15);
    }
    psg_write(PSG_MIXER, 0x38);
    left_frames(22050);
    const std::vector<double> tone = left_frames(4410);
    const auto at = [&](double v) { return std::count(tone.begin(), tone.end(), v); };
    EXPECT_GE(at(32767), 4410 * 4 / 10);
    EXPECT_GE(at(-32768), 4410 * 4 / 10);
    restore_defaults();
}

namespace {

// The slow look at the stage: every slot of the samples to come empty, the capacitor charged.
bool at_rest_by_its_slots(const PsgOutput& out) {
    for (int m = 0; m < PSG_STEP_TAPS; m++)
        if (out.ahead[out.next + m] != 0) return false;
    const int32_t left = PsgPair::left(out.signal) - out.charge_left;
    const int32_t right = PsgPair::right(out.signal) - out.charge_right;
    return (left >> out.coupling_shift) == 0 && (right >> out.coupling_shift) == 0;
}

}  // namespace

// The stage keeps the frame up to which its last step reaches, so its look at rest reads no
// slot: it may say "not at rest" only where a slot holds a step, and says what the slots say once
// the last step is all taken - after single steps, steps that cancel, and a run past the move back.
TEST(PsgOutput, TheLookAtRestAgreesWithTheSlots) {
    PsgOutput out{};
    psg_output_init(out);
    psg_output_rates(out, (uint64_t(125000) << 32) / 44100, 44100);
    uint64_t accum = 0;
    const uint64_t per_frame = (uint64_t(125000) << 32) / 44100;
    const struct {
        int frame;            // the frame before which the steps come
        int32_t left, right;  // the levels they step to
        int count;            // steps in the frame (each to the levels, the last back to 0 when even)
    } steps[] = {{10, 4000, 2000, 1}, {60, 0, 0, 1}, {300, 3000, -3000, 2}, {301, 100, 100, 1}, {700, 0, 0, 1}};
    size_t next_step = 0;
    for (int frame = 0; frame < 2 * 44100; frame++) {
        while (next_step < std::size(steps) && steps[next_step].frame == frame) {
            const auto& s = steps[next_step++];
            for (int k = 0; k < s.count; k++) {
                const bool back = s.count % 2 == 0 && k == s.count - 1;
                psg_output_step(out, back ? 0 : s.left, back ? 0 : s.right, accum, uint32_t(k + 1));
            }
        }
        FrameLevels rest{};
        const bool quick = psg_output_at_rest(out, rest);
        if (quick) ASSERT_TRUE(at_rest_by_its_slots(out)) << "frame " << frame;
        if (out.next >= out.stepped_until) ASSERT_EQ(quick, at_rest_by_its_slots(out)) << "frame " << frame;
        psg_output_frame(out);
        accum += per_frame;
    }
    FrameLevels rest{};
    EXPECT_TRUE(psg_output_at_rest(out, rest));
}
