#include "machine/psg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "host/audio.h"
#include "machine/psg_start.h"

namespace {

// The envelope positions after each of `ticks` ticks.
std::vector<int> envelope_run(int ticks) {
    // Positions are recorded after the tick, so the restart position itself (-1 or 32) does not
    // appear: a rising shape gives 0 as its first entry, a falling one 31.
    std::vector<int> steps;
    for (int i = 0; i < ticks; i++) {
        psg_tick();
        steps.push_back(psg.env_step);
    }
    return steps;
}

// One full envelope ramp of 32 positions, 0 to 31 when rising and 31 to 0 when falling, in the
// form envelope_run returns it.
std::vector<int> ramp(bool up) {
    std::vector<int> r;
    for (int i = 0; i < 32; i++) r.push_back(up ? i : 31 - i);
    return r;
}

std::vector<int> held(int value, int count) { return std::vector<int>(count, value); }

// Appends the parts in the order given, so an expected run reads as a sequence of ramps and holds;
// join({down, held(0, 40)}) is 72 entries long.
std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The left-sum contribution of each of `ticks` ticks.
std::vector<int32_t> left_per_tick(int ticks) {
    std::vector<int32_t> out;
    for (int i = 0; i < ticks; i++) {
        // Taking the difference leaves the running sum alone, so this also works when earlier
        // ticks have already added to sum_left.
        int32_t before = psg_gen.sum_left;
        psg_tick();
        out.push_back(psg_gen.sum_left - before);
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(PsgRates, FixedPointValuesForEachOutputRate) {
    struct Case {
        int rate_index;
        int speed;
        // Both values are fixed point with 32 fraction bits. At 4 MHz and 44100 Hz a sample lasts
        // 4000000 / 44100 = 90.703 cycles, and 90.703 * 2^32 is the 389566194649 below; the 125
        // kHz tick gives 125000 / 44100 = 2.834 ticks in the same way.
        uint64_t cycles_per_sample;
        uint64_t ticks_per_sample;
    };
    const Case cases[] = {
        {2, 4, 389566194649ull, 12173943583ull},  // defaults: 44100 Hz, 4 MHz
        {4, 4, 178956970667ull, 5592405333ull},   // 96000 Hz
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate index " << int(c.rate_index));
        start_generator(50, c.rate_index);
        // start_generator has just set speed 4, so the speed of the case goes in afterwards and
        // the timing is worked out again.
        machine_config.speed = c.speed;
        psg_compute_tick();
        EXPECT_EQ(psg.cycles_per_sample, c.cycles_per_sample);
        EXPECT_EQ(psg_gen.ticks_per_sample, c.ticks_per_sample);
        // The accumulator starts with one full share, so the first frame already has whole ticks
        // to run: 2 at 44100 Hz, with 0.834 carried into the next.
        EXPECT_EQ(psg_gen.tick_accum, c.ticks_per_sample);
    }
}

TEST(PsgRates, SpeedChangesTheSamplePeriodButNotThePitch) {
    start_generator();
    const uint64_t nominal_ticks = psg_gen.ticks_per_sample;
    // Speed scales the cycles between samples only: at 8 a sample takes 181.4 cycles instead of
    // 90.7. The ticks per sample stay at 2.834, and with them the pitch.
    for (int speed : {2, 8, 32}) {
        SCOPED_TRACE(testing::Message() << "speed " << int(speed));
        machine_config.speed = speed;
        psg_compute_tick();
        EXPECT_NEAR(static_cast<double>(psg.cycles_per_sample),
                    389566194649.0 * speed / 4, 8.0);
        // Equal apart from the last bits of double precision.
        EXPECT_NEAR(static_cast<double>(psg_gen.ticks_per_sample), double(nominal_ticks), 4.0);
    }
}

TEST(PsgRates, SettingsOutsideTheirRangeFallBackInsteadOfStallingTheProcessor) {
    // An index out of range means 48000 Hz; a speed out of range means the nominal 4.
    start_generator(50, 3);
    // The rate of a valid index 3 serves as the reference, so the loop shows that a bad index
    // gives the very same timing and not merely a plausible one.
    const uint64_t at_48000 = psg.cycles_per_sample;
    for (int index : {-1, 5, 99}) {
        start_generator(50, index);
        EXPECT_EQ(psg_rate_for_setting(), 48000);
        EXPECT_EQ(psg_output_rate(), 48000);
        EXPECT_EQ(psg.cycles_per_sample, at_48000);
    }
    start_generator(50, 2);
    // 1 and 33 lie just outside the accepted speeds, whose ends 2 and 32 are used in the test
    // above. Each of these must give the same numbers as speed 4.
    for (int speed : {0, 1, 33, -4}) {
        machine_config.speed = speed;
        psg_compute_tick();
        EXPECT_EQ(psg.cycles_per_sample, 389566194649ull);
        EXPECT_EQ(psg_gen.ticks_per_sample, 12173943583ull);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(PsgLevels, TablesAtVolume50MatchTheAmplitudeCurve) {
    start_generator(50);
    const int32_t a_left[16] = {0,    101,  146,  214,  316,  467,  651,  1064,
                                1253, 2014, 2814, 3532, 4457, 5597, 6655, 7902};
    const int32_t b_both[16] = {0,   67,   97,   142,  210,  311,  434,  709,
                                835, 1343, 1876, 2354, 2972, 3731, 4437, 5268};
    const int32_t c_left[16] = {0, 5, 7, 11, 16, 24, 33, 54, 64, 103, 143, 180, 227, 285, 339, 403};
    for (int i = 0; i < 16; i++) {
        SCOPED_TRACE(testing::Message() << "level " << int(i));
        for (int pos : {2 * i, 2 * i + 1}) {
            EXPECT_EQ(psg_levels.left[0][pos], a_left[i]);
            EXPECT_EQ(psg_levels.left[1][pos], b_both[i]);
            EXPECT_EQ(psg_levels.right[1][pos], b_both[i]);
            EXPECT_EQ(psg_levels.left[2][pos], c_left[i]);
            // The placement is symmetric: C is A mirrored.
            EXPECT_EQ(psg_levels.right[2][pos], a_left[i]);
            EXPECT_EQ(psg_levels.right[0][pos], c_left[i]);
        }
    }
}

TEST(PsgLevels, VolumeScalesTheTables) {
    start_generator(0);
    for (int c = 0; c < PSG_CHANNELS; c++)
        for (int p = 0; p < PSG_LEVEL_POSITIONS; p++) {
            EXPECT_EQ(psg_levels.left[c][p], 0);
            EXPECT_EQ(psg_levels.right[c][p], 0);
        }
    // At 100 the three channels at full level just fit the 16-bit range.
    start_generator(100);
    EXPECT_EQ(psg_levels.left[0][31], 19076);
    EXPECT_EQ(psg_levels.left[0][31] + psg_levels.left[1][31] + psg_levels.left[2][31], 32766);
    EXPECT_EQ(psg_levels.right[0][31] + psg_levels.right[1][31] + psg_levels.right[2][31], 32766);
}

// A settings file may hold any volume: far out of range it gets the tables of the nearer end,
// whose level sums stay inside 32 bits over the longest frame.
TEST(PsgLevels, AVolumeOutOfRangeTakesTheTablesOfTheNearerEnd) {
    struct Case {
        int32_t volume, as;
    } cases[] = {{INT32_MAX, SND_VOLUME_MAX}, {1000, SND_VOLUME_MAX}, {INT32_MIN, SND_VOLUME_MIN}, {-5, SND_VOLUME_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume);
        start_generator(c.as);
        std::vector<int32_t> expected(&psg_levels.left[0][0], &psg_levels.left[0][0] + PSG_CHANNELS * PSG_LEVEL_POSITIONS);
        start_generator(c.volume);
        std::vector<int32_t> got(&psg_levels.left[0][0], &psg_levels.left[0][0] + PSG_CHANNELS * PSG_LEVEL_POSITIONS);
        EXPECT_EQ(got, expected);
    }
    start_generator(SND_VOLUME_MAX);
    const int64_t loudest_tick = int64_t(psg_levels.left[0][31]) + psg_levels.left[1][31] + psg_levels.left[2][31];
    EXPECT_LT(loudest_tick * 4500, int64_t(INT32_MAX));  // 4500 ticks: longer than any frame
}

TEST(PsgLevels, MonoTablesCarryBothSidesOfEachChannel) {
    machine_config.speed = 4;
    machine_config.snd_playback_rate = 2;
    machine_config.snd_volume = 100;
    machine_config.snd_stereo = 0;
    machine_config.snd_16bit = 1;
    psg_init();
    // k = 8355585 / 876; every channel's weights add up to 268.
    const int32_t k = 8355585 / 876;
    EXPECT_EQ(psg_levels.left[0][31], psg_levels.left[2][31]);
    EXPECT_NEAR(psg_levels.left[0][31], 268.0 / 255 * k, 1.0);
    EXPECT_NEAR(psg_levels.left[1][31], 340.0 / 255 * k, 1.0);
    EXPECT_EQ(psg.synth, synth_mono16);
}

// ---------------------------------------------------------------------------------------------

TEST(PsgRegisters, WritesStoreOnlyTheBitsTheChipHas) {
    struct Case {
        uint8_t reg;
        uint8_t value;
        uint8_t stored;
    };
    // Most values have all bits set to show the width of the register; the mixed ones tell masking
    // from clamping. 0x2F to R9 must give 0x2F & 0x1F = 0x0F, where clamping would give 0x1F, and
    // 0xF0 to R10 must keep only the envelope bit, 0x10.
    const Case cases[] = {
        {0, 0xFF, 0xFF}, {1, 0xFF, 0x0F}, {2, 0xAB, 0xAB}, {3, 0xF3, 0x03}, {4, 0x80, 0x80},
        {5, 0xFF, 0x0F}, {6, 0xFF, 0x1F}, {7, 0xFF, 0x3F}, {8, 0xFF, 0x1F}, {9, 0x2F, 0x0F},
        {10, 0xF0, 0x10}, {11, 0xFF, 0xFF}, {12, 0x7E, 0x7E}, {13, 0xFF, 0x0F},
    };
    start_generator();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "R" << int(c.reg));
        psg_write(c.reg, c.value);
        EXPECT_EQ(psg.regs[c.reg], c.stored);
    }
    // The I/O port registers are not part of the sound side.
    psg_write(14, 0x55);
    psg_write(15, 0xAA);
    psg_write(200, 0x12);
    EXPECT_EQ(psg.regs[14], 0);
    EXPECT_EQ(psg.regs[15], 0);
}

TEST(PsgRegisters, MixerAndAmplitudeWritesDeriveTheChannelFlags) {
    start_generator();
    psg_write(PSG_MIXER, 0xC0 | 0x21);  // tone A off, noise C off; bits 7-6 are the I/O direction
    EXPECT_EQ(psg.regs[PSG_MIXER], 0x21);
    // A set mixer bit switches its generator off. Bits 0 to 2 are the tones of A, B and C and bits
    // 3 to 5 their noise, so 0x21 (bits 0 and 5) clears tone_on[0] and noise_on[2] and leaves the
    // other four flags at 1.
    const uint8_t tone_on[3] = {0, 1, 1}, noise_on[3] = {1, 1, 0};
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(psg_gen.tone_on[c], tone_on[c]) << c;
        EXPECT_EQ(psg_gen.noise_on[c], noise_on[c]) << c;
    }
    // Bit 4 selects the envelope and overrides the level bits: 0x1F is an envelope channel just
    // like 0x10, and only 0x0F counts as a fixed amplitude.
    psg_write(8, 0x10);
    psg_write(9, 0x0F);
    psg_write(10, 0x1F);
    EXPECT_EQ(psg_gen.fixed_amp[0], 0);
    EXPECT_EQ(psg_gen.fixed_amp[1], 1);
    EXPECT_EQ(psg_gen.fixed_amp[2], 0);
}

// The chip's reset line is the CPC's system reset: a machine reset clears the whole register file
// (the levels 0: silence), not only the counters, and the envelope starts as from R13 = 0.
TEST(PsgRegisters, ResetClearsTheRegistersAndTheCounters) {
    start_generator();
    psg_write(0, 3);
    psg_write(PSG_MIXER, 0x30);
    psg_write(8, 0x10);
    psg_write(PSG_ENV_SHAPE, 0x0E);
    for (int i = 0; i < 40; i++) psg_tick();
    psg_reset();
    EXPECT_EQ(psg_gen.tone_count[0], 0);
    EXPECT_EQ(psg_gen.tone_bit[0], 0);
    EXPECT_EQ(psg_gen.noise_count, 0);
    EXPECT_EQ(psg_gen.noise_lfsr, 0xFFFFu);
    EXPECT_EQ(psg_gen.env_count, 0u);
    EXPECT_EQ(psg_gen.sum_left, 0);
    EXPECT_EQ(psg_gen.sum_right, 0);
    for (int r = 0; r < PSG_IO_PORT_A; r++) EXPECT_EQ(psg.regs[r], 0) << "R" << r;
    EXPECT_EQ(psg_gen.fixed_amp[0], 1);
    EXPECT_EQ(psg_gen.tone_on[0], 1);
    EXPECT_EQ(psg.env_step, 32);
    EXPECT_EQ(psg.env_flag, 1);
    EXPECT_TRUE(psg_gen.steady);
    EXPECT_NE(psg_gen.tick_accum, 0u);  // the next frame still runs its ticks
}

// ---------------------------------------------------------------------------------------------

TEST(PsgEnvelope, EveryShapeRunsItsPattern) {
    const auto down = ramp(false), up = ramp(true);
    struct Case {
        // Unused entries are zero and would read as shape 0; shape_count keeps the loop from
        // running them.
        uint8_t shapes[5];
        int shape_count;
        std::vector<int> expected;
    };
    // Shapes that behave alike share a row. One-shot shapes are followed for 40 ticks after their
    // ramp, longer than another ramp of 32, so a shape that wrongly repeated would show up. Shapes
    // 11 and 13 hold at 31, the other one-shot shapes at 0, including 15, which drops there from
    // the top.
    const Case cases[] = {
        {{0, 1, 2, 3, 9}, 5, join({down, held(0, 40)})},
        {{4, 5, 6, 7, 15}, 5, join({up, held(0, 40)})},
        {{8}, 1, join({down, down, down})},
        {{10}, 1, join({down, up, down})},
        {{11}, 1, join({down, held(31, 40)})},
        {{12}, 1, join({up, up, up})},
        {{13}, 1, join({up, held(31, 40)})},
        {{14}, 1, join({up, down, up})},
    };
    for (const Case& c : cases) {
        for (int s = 0; s < c.shape_count; s++) {
            SCOPED_TRACE(testing::Message() << "shape " << int(c.shapes[s]));
            start_generator();
            // Period 1 makes one step per tick, so the recorded positions can be compared with the
            // ramps entry by entry.
            psg_write(PSG_ENV_FINE, 1);
            psg_write(PSG_ENV_SHAPE, c.shapes[s]);
            EXPECT_EQ(envelope_run(static_cast<int>(c.expected.size())), c.expected);
        }
    }
}

TEST(PsgEnvelope, PeriodSetsTicksPerStepAndZeroActsAsOne) {
    struct Case {
        uint8_t fine, coarse;
        int ticks_per_step;
    };
    // The period is fine + 256 * coarse, so 0x02 and 0x01 give 258 ticks per step. Period 0 has to
    // behave exactly like 1.
    const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {3, 0, 3}, {0x02, 0x01, 258}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << int(c.fine + 256 * c.coarse));
        start_generator();
        psg_write(PSG_ENV_FINE, c.fine);
        psg_write(PSG_ENV_COARSE, c.coarse);
        psg_write(PSG_ENV_SHAPE, 0x0C);  // repeating attack: 0, 1, 2, ...
        // The first step comes on the first tick after the restart whatever the period is, and
        // every position then lasts a full period: with period 3 the run is 0, 0, 0, 1, 1, 1 and
        // so on.
        std::vector<int> expected;
        for (int step = 0; step < 4; step++)
            for (int t = 0; t < c.ticks_per_step; t++) expected.push_back(step);
        EXPECT_EQ(envelope_run(static_cast<int>(expected.size())), expected);
    }
}

TEST(PsgEnvelope, APositionFromOutsideTheRangeComesBack) {
    // A snapshot may hold any position; the ramps bring it back into 0..31 (a ramp from far above
    // takes its steps down) and it stays there.
    for (int shape = 0; shape < 16; shape++) {
        for (int32_t start : {-300, -2, 33, 510}) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << " from " << start);
            start_generator();
            psg_write(PSG_ENV_FINE, 1);
            psg_write(PSG_ENV_SHAPE, static_cast<uint8_t>(shape));
            // The position goes in after the shape write, because that write restarts the envelope
            // and would overwrite it with -1 or 32.
            psg.env_step = start;
            // 600 ticks cover the longest way back at one step per tick: from 510 down to 31 takes
            // 479. The 64 ticks checked afterwards span two full ramps.
            envelope_run(600);
            for (int step : envelope_run(64)) {
                ASSERT_GE(step, 0);
                ASSERT_LE(step, 31);
            }
        }
    }
}

TEST(PsgEnvelope, RewritingTheShapeRestartsIt) {
    start_generator();
    psg_write(PSG_ENV_FINE, 1);
    psg_write(PSG_ENV_SHAPE, 0x0D);
    // The shape starts at -1, so ten ticks lead to 9, in the middle of the ramp.
    envelope_run(10);
    EXPECT_EQ(psg.env_step, 9);
    // The write itself is the trigger: storing the value the register already holds must restart
    // the envelope too, so psg_write may not skip unchanged values here.
    psg_write(PSG_ENV_SHAPE, 0x0D);
    EXPECT_EQ(psg.env_step, -1);
    EXPECT_EQ(envelope_run(3), (std::vector<int>{0, 1, 2}));
    psg_write(PSG_ENV_SHAPE, 0x00);
    EXPECT_EQ(psg.env_step, 32);
    EXPECT_EQ(envelope_run(2), (std::vector<int>{31, 30}));
}

// ---------------------------------------------------------------------------------------------

TEST(PsgTone, PeriodIsTicksBetweenFlips) {
    struct Case {
        uint8_t fine, coarse;
        int ticks_per_flip;
    };
    // The coarse register keeps four bits, so 0xFF, 0xFF is 15 * 256 + 255 = 4095 ticks and not
    // 65535. 0x1C, 0x01 is 256 + 28 = 284.
    const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 0, 2}, {0x1C, 0x01, 284}, {0xFF, 0xFF, 4095}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << int(c.fine + 256 * c.coarse));
        for (int channel = 0; channel < 3; channel++) {
            start_generator();
            psg_write(static_cast<uint8_t>(2 * channel), c.fine);
            psg_write(static_cast<uint8_t>(2 * channel + 1), c.coarse);
            std::vector<int> flips;
            uint8_t last = psg_gen.tone_bit[channel];
            // Counting starts at 1 so that a recorded t is the number of ticks run so far. Three
            // periods must give exactly three flips, which catches a first period of the wrong
            // length as well as a drift later on.
            for (int t = 1; t <= 3 * c.ticks_per_flip; t++) {
                psg_tick();
                if (psg_gen.tone_bit[channel] != last) flips.push_back(t);
                last = psg_gen.tone_bit[channel];
            }
            std::vector<int> expected = {c.ticks_per_flip, 2 * c.ticks_per_flip, 3 * c.ticks_per_flip};
            EXPECT_EQ(flips, expected) << "channel " << channel;
        }
    }
}

TEST(PsgNoise, ShiftRegisterStartsLowAndRunsItsFullSequence) {
    start_generator();
    psg_reset();
    EXPECT_EQ(psg_gen.noise_lfsr, 0xFFFFu);
    EXPECT_EQ((psg_gen.noise_lfsr >> 16) & 1, 0u);  // first output bit
    // A maximal-length 17-bit register comes back to its start after 2^17 - 1 shifts, and
    // not before; period 0 shifts every second tick, like period 1. With the inverted feedback
    // the state it never reaches is all ones, so one output of the cycle is short of half.
    int ones = 0;
    int shifts = 0;
    // Two ticks make one shift, so the register is compared with its start value once per shift.
    // The limit of 200000 ends the loop if the sequence never returns to 0xFFFF; the count below
    // then fails.
    for (;;) {
        psg_tick();
        psg_tick();
        shifts++;
        ones += (psg_gen.noise_lfsr >> 16) & 1;
        if (psg_gen.noise_lfsr == 0xFFFFu || shifts > 200000) break;
    }
    // The cycle visits every 17-bit state except all ones. Bit 16 is set in 65536 of the 131072
    // states, one of which is the missing one, so 65535 outputs are high and 65536 low.
    EXPECT_EQ(shifts, 131071);
    EXPECT_EQ(ones, 65535);
}

TEST(PsgNoise, PeriodIsTwiceR6TicksBetweenShifts) {
    struct Case {
        uint8_t r6;
        int ticks_per_shift;
    };
    // R6 keeps five bits, so 0xFF acts as 31 and shifts every 62 ticks; 0 acts as 1.
    const Case cases[] = {{0, 2}, {1, 2}, {5, 10}, {31, 62}, {0xFF, 62}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "R6 " << int(c.r6));
        start_generator();
        psg_write(PSG_NOISE_PERIOD, c.r6);
        std::vector<int> shifts;
        uint32_t last = psg_gen.noise_lfsr;
        for (int t = 1; t <= 3 * c.ticks_per_shift; t++) {
            psg_tick();
            // A changed value is enough to recognise a shift, because no state on the full-length
            // cycle is followed by itself.
            if (psg_gen.noise_lfsr != last) shifts.push_back(t);
            last = psg_gen.noise_lfsr;
        }
        EXPECT_EQ(shifts, (std::vector<int>{c.ticks_per_shift, 2 * c.ticks_per_shift,
                                            3 * c.ticks_per_shift}));
    }
}

// ---------------------------------------------------------------------------------------------

TEST(PsgMixer, WhichChannelsSoundOnEachTick) {
    // A tone of period 0 or 1 flips on every tick, a 62.5 kHz square no output rate can carry:
    // it is heard as its average, half the level, on every tick (an envelope channel too). Any
    // longer period toggles, also at a fixed level (the output stage's filter takes care of the
    // tones above the output's band).
    enum Pattern { SILENT, STEADY, HALF, TOGGLING };
    struct Case {
        const char* name;
        uint8_t mixer;
        uint8_t amplitude;  // of channel A; B and C stay at fixed level 0
        uint8_t period;     // tone period of channel A
        Pattern pattern;
    };
    const Case cases[] = {
        {"everything disabled sounds the fixed level", 0x3F, 15, 100, STEADY},
        {"tone with fixed level toggles", 0x3E, 15, 8, TOGGLING},
        {"fixed level tone period 0 is half the level", 0x3E, 15, 0, HALF},
        {"fixed level tone period 1 is half the level", 0x3E, 15, 1, HALF},
        {"fixed level tone period 2 toggles", 0x3E, 15, 2, TOGGLING},
        {"fixed level tone period 4 toggles", 0x3E, 15, 4, TOGGLING},
        {"fixed level tone period 5 toggles", 0x3E, 15, 5, TOGGLING},
        {"envelope tone period 1 is half the level", 0x3E, 0x10, 1, HALF},
        {"fixed level 0 is silent", 0x3E, 0, 1, SILENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_generator(100);
        psg_write(0, c.period);
        psg_write(PSG_ENV_SHAPE, 0x0B);  // decay then hold at full level: 31 after 32 steps
        psg_write(PSG_ENV_FINE, 1);
        psg_write(PSG_AMPLITUDE_A, c.amplitude);
        psg_write(PSG_MIXER, c.mixer);
        for (int i = 0; i < 40; i++) psg_tick();  // let the envelope reach its hold
        std::vector<int32_t> sums = left_per_tick(40);
        std::vector<int32_t> distinct;
        for (int32_t s : sums)
            if (std::find(distinct.begin(), distinct.end(), s) == distinct.end()) distinct.push_back(s);
        std::sort(distinct.begin(), distinct.end());
        switch (c.pattern) {
        case SILENT: EXPECT_EQ(distinct, (std::vector<int32_t>{0})); break;
        case STEADY: EXPECT_EQ(distinct, (std::vector<int32_t>{psg_levels.left[0][31]})); break;
        case HALF: EXPECT_EQ(distinct, (std::vector<int32_t>{psg_levels.left[0][31] / 2})); break;
        case TOGGLING: EXPECT_EQ(distinct, (std::vector<int32_t>{0, psg_levels.left[0][31]})); break;
        }
    }
}

TEST(PsgMixer, NoiseGatesTheChannel) {
    start_generator(100);
    psg_write(PSG_AMPLITUDE_A, 15);
    psg_write(PSG_MIXER, 0x3F & ~0x08);  // channel A: noise only
    for (int t = 0; t < 200; t++) {
        int32_t before = psg_gen.sum_left;
        psg_tick();
        int32_t expected = ((psg_gen.noise_lfsr >> 16) & 1) ? psg_levels.left[0][31] : 0;
        ASSERT_EQ(psg_gen.sum_left - before, expected) << "tick " << t;
    }
    // Noise and tone together: sounds only while both are high.
    start_generator(100);
    psg_write(0, 7);
    psg_write(PSG_AMPLITUDE_A, 15);
    psg_write(PSG_MIXER, 0x3F & ~0x09);
    for (int t = 0; t < 200; t++) {
        int32_t before = psg_gen.sum_left;
        psg_tick();
        bool on = ((psg_gen.noise_lfsr >> 16) & 1) && psg_gen.tone_bit[0];
        ASSERT_EQ(psg_gen.sum_left - before, on ? psg_levels.left[0][31] : 0) << "tick " << t;
    }
}

TEST(PsgMixer, EnvelopeChannelUsesTheEnvelopePosition) {
    start_generator(100);
    psg_write(PSG_AMPLITUDE_A, 0x10);
    psg_write(PSG_MIXER, 0x3F);
    psg_write(PSG_ENV_FINE, 1);
    psg_write(PSG_ENV_SHAPE, 0x0D);
    std::vector<int32_t> sums = left_per_tick(34);
    for (int t = 0; t < 34; t++) EXPECT_EQ(sums[t], psg_levels.left[0][t < 31 ? t : 31]) << "tick " << t;
    // A position restored from outside the chip's range stays inside the tables.
    psg.env_step = 1000;
    psg.env_flag = 0;
    EXPECT_EQ(left_per_tick(1)[0], psg_levels.left[0][1000 & 31]);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Memory for the synthesizer to write into, filled with 0xEE so that bytes it never touched can be
// recognised. sample_sink keeps raw pointers into the vector, so the object must stay alive and
// unchanged in size while frames are being made.
struct FrameBuffer {
    std::vector<uint8_t> bytes;
    void attach(size_t frame_bytes, size_t frames) {
        // Room for one frame more than the test writes: the synthesizer only swaps at the end.
        bytes.assign(frame_bytes * (frames + 1), 0xEE);
        sample_sink.write = bytes.data();
        sample_sink.end = bytes.data() + bytes.size();
    }
};

}  // namespace

// Each format stores the output stage's frame its own way: 16-bit signed little-endian (saturated),
// 8-bit offset by 0x80, stereo left first, mono the left table alone. Channel A alone switched to
// fixed level 15: the stage's step up, frame by frame (A left, A right: its right table holds C's
// values).
TEST(PsgSynth, EachOutputFormatStoresTheStagesFrame) {
    struct Case {
        int stereo, bits16;
        SynthRoutine routine;
        int bytes;
    };
    const Case cases[] = {
        {1, 1, synth_stereo16, 4},
        {1, 0, synth_stereo8, 2},
        {0, 1, synth_mono16, 2},
        {0, 0, synth_mono8, 1},
    };
    constexpr int FRAMES = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stereo " << int(c.stereo) << " 16-bit " << int(c.bits16));
        machine_config.speed = 4;
        machine_config.snd_playback_rate = 2;
        machine_config.snd_volume = 100;
        machine_config.snd_stereo = c.stereo;
        machine_config.snd_16bit = c.bits16;
        psg_init();
        ASSERT_EQ(psg.synth, c.routine);
        psg_write(PSG_AMPLITUDE_A, 15);
        psg_write(PSG_AMPLITUDE_A + 1, 0);
        psg_write(PSG_AMPLITUDE_A + 2, 0);
        psg_write(PSG_MIXER, 0x3F);
        // The stage's frames for that step, taken from a copy of it.
        PsgOutput stage = psg_gen.output;
        psg_output_step(stage, psg_levels.left[0][31], psg_levels.right[0][31], psg_gen.tick_accum, 1);
        std::vector<uint8_t> expected;
        for (int i = 0; i < FRAMES; i++) {
            const FrameLevels f = psg_output_frame(stage);
            const uint16_t l16 = static_cast<uint16_t>(std::clamp(f.left, -32768, 32767));
            const uint16_t r16 = static_cast<uint16_t>(std::clamp(f.right, -32768, 32767));
            const uint8_t l8 = static_cast<uint8_t>(std::clamp(f.left, -128, 127) + 0x80);
            const uint8_t r8 = static_cast<uint8_t>(std::clamp(f.right, -128, 127) + 0x80);
            if (c.stereo && c.bits16) expected.insert(expected.end(), {uint8_t(l16), uint8_t(l16 >> 8), uint8_t(r16), uint8_t(r16 >> 8)});
            if (c.stereo && !c.bits16) expected.insert(expected.end(), {l8, r8});
            if (!c.stereo && c.bits16) expected.insert(expected.end(), {uint8_t(l16), uint8_t(l16 >> 8)});
            if (!c.stereo && !c.bits16) expected.push_back(l8);
        }
        // Past the step's delay the frames hold the level (less what the coupling has taken).
        const FrameLevels settled = psg_output_frame(stage);
        EXPECT_NEAR(settled.left, psg_levels.left[0][31], psg_levels.left[0][31] / 50 + 1);
        FrameBuffer out;
        out.attach(c.bytes, FRAMES);
        for (int i = 0; i < FRAMES; i++) psg.synth(1);
        EXPECT_EQ(sample_sink.write, out.bytes.data() + FRAMES * c.bytes);
        EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + FRAMES * c.bytes), expected);
        EXPECT_EQ(out.bytes[FRAMES * c.bytes], 0xEE);
    }
    machine_config.snd_stereo = 1;
    machine_config.snd_16bit = 1;
}

TEST(PsgSynth, FramesRunTheTicksOfTheirShareOf125kHz) {
    struct Case {
        int rate_index;
        int frames;
        int min_ticks_per_frame, max_ticks_per_frame;
    };
    // At 44100 Hz a frame is due 2.834 ticks, so it runs 2 or 3; at 96000 Hz it is 1.302, so 1 or
    // 2. Both the smallest and the largest count must occur, otherwise the fraction would not be
    // carried over.
    const Case cases[] = {{2, 441, 2, 3}, {4, 960, 1, 2}, {0, 441, 11, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << int(PSG_RATES[c.rate_index]));
        start_generator(50, c.rate_index);
        psg_write(PSG_ENV_FINE, 0xFF);
        psg_write(PSG_ENV_COARSE, 0xFF);  // longest envelope period: env_count counts every tick
        FrameBuffer out;
        out.attach(4, c.frames);
        int low = 1000, high = 0;
        for (int i = 0; i < c.frames; i++) {
            int before = static_cast<int>(psg_gen.env_count);
            psg.synth(1);
            // The synthesizer may put off moving the counters, so env_count is only up to date
            // after psg_settle. Without it the difference would not be the ticks of this frame.
            psg_settle();
            int ran = static_cast<int>(psg_gen.env_count) - before;
            low = std::min(low, ran);
            high = std::max(high, ran);
        }
        // Exactly 125000 ticks per second of output, to within the fraction carried over.
        double expected = 125000.0 * c.frames / PSG_RATES[c.rate_index];
        EXPECT_NEAR(psg_gen.env_count, expected, 1.0);
        EXPECT_EQ(low, c.min_ticks_per_frame);
        EXPECT_EQ(high, c.max_ticks_per_frame);
    }
}

TEST(PsgSynth, ATonePastEveryOutputRateIsHeardAsItsAverage) {
    // A tone flipping every tick (period 1, here on an envelope channel) sounds on every other
    // tick, 62.5 kHz: the frames carry its average, half the level, once the stage's step has
    // risen (less the little the coupling has taken by then).
    start_generator(100);
    psg_write(0, 1);
    psg_write(PSG_AMPLITUDE_A, 0x10);
    psg_write(PSG_ENV_FINE, 0xFF);
    psg_write(PSG_ENV_COARSE, 0xFF);
    psg_write(PSG_ENV_SHAPE, 0x0B);    // first step gives 31, the next comes 65535 ticks later
    psg_write(PSG_MIXER, 0x3E);
    FrameBuffer out;
    out.attach(4, 100);
    const int32_t full = psg_levels.left[0][31];
    for (int i = 0; i < 100; i++) {
        uint8_t* frame = sample_sink.write;
        psg.synth(1);
        const int16_t left = static_cast<int16_t>(frame[0] | (frame[1] << 8));
        if (i >= 2 * PSG_STEP_DELAY) ASSERT_NEAR(left, full / 2, full / 40) << "frame " << i;
    }
}

TEST(PsgSynth, SampleClockProducesOneFramePerSamplePeriod) {
    start_generator();
    FrameBuffer out;
    out.attach(4, 50000);
    psg.sample_clock = 0;
    // One emulated second in 4 T-state instructions with a few long ones.
    uint64_t cycles = 0;
    // Even the longest entry, 24 cycles, is far below the 90.7 cycles of a sample, so a single
    // call never has more than one frame due. The uneven lengths make the samples fall at changing
    // points within an instruction.
    const uint32_t pattern[] = {4, 4, 8, 12, 4, 16, 4, 24};
    int i = 0;
    while (cycles < 4000000) {
        uint32_t c = pattern[i++ % 8];
        psg_account_cycles(c);
        cycles += c;
    }
    // A frame is 4 bytes in stereo 16-bit. The tolerance of 1 covers the fraction of a sample left
    // in the clock at the end and the few cycles by which the last instruction may overrun the
    // second.
    const long frames = (sample_sink.write - out.bytes.data()) / 4;
    EXPECT_NEAR(frames, 44100, 1);
}

TEST(PsgRates, TheGeneratorFollowsTheRateTheDeviceGranted) {
    struct Case {
        int granted;
        int used;
    };
    // A rate outside the table's range would leave frames without a tick: the setting's is used.
    const Case cases[] = {{22050, 22050}, {32000, 32000}, {0, 44100}, {8000, 44100}, {192000, 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "granted " << c.granted);
        machine_config.snd_playback_rate = 2;
        // The granted rate takes precedence over the setting when it is usable. At 192000 Hz a
        // frame would get 125000 / 192000 = 0.651 ticks, so some frames would have none to
        // average, and the 44100 of the setting is used instead.
        psg_init(c.granted);
        EXPECT_EQ(psg_output_rate(), c.used);
        // Dividing by 2^32 turns the fixed-point value back into ticks per sample.
        EXPECT_NEAR(double(psg_gen.ticks_per_sample) / 4294967296.0, 125000.0 / c.used, 1e-6);
    }
    start_generator(50, 2);
}

TEST(PsgRates, ALaterRateSettingWaitsForTheNextStart) {
    // The device runs at the rate it was opened with; recomputing the timing (the settings menu
    // after a `speed` change) keeps to it even when a game's settings file named another rate.
    start_generator(50, 2);
    machine_config.snd_playback_rate = 4;
    // psg_compute_tick works from the rate that psg_init settled on and does not read the setting
    // again, whereas a new speed is taken up here at once.
    psg_compute_tick();
    EXPECT_EQ(psg_output_rate(), 44100);
    EXPECT_EQ(psg.cycles_per_sample, 389566194649ull);
    start_generator(50, 4);
    EXPECT_EQ(psg_output_rate(), 96000);
    EXPECT_EQ(psg.cycles_per_sample, 178956970667ull);
    start_generator(50, 2);
}

TEST(PsgSynth, WithoutTheDeviceBuffersOutputStopsAtTheBufferEnd) {
    // A generator primed with a buffer of its own but no device behind it: when the buffer is
    // full there is no next one, so it stops storing rather than write past the end.
    audio_close();
    start_generator(100);
    psg_write(PSG_AMPLITUDE_A, 15);
    psg_write(PSG_MIXER, 0x3F);
    // Room for 8 frames and 16 guard bytes behind them. The loop asks for 20 frames, well past the
    // end given to the sink.
    std::vector<uint8_t> memory(4 * 8 + 16, 0xEE);
    sample_sink.write = memory.data();
    sample_sink.end = memory.data() + 4 * 8;
    for (int i = 0; i < 20; i++) psg.synth(1);
    // The last byte of the buffer must have been written, so stopping a frame too early fails just
    // like running over the end.
    EXPECT_NE(memory[4 * 8 - 1], 0xEE);
    for (size_t i = 4 * 8; i < memory.size(); i++) EXPECT_EQ(memory[i], 0xEE) << i;
    // The buffer is released when the test ends, so the sink must not keep pointers into it.
    sample_sink.write = sample_sink.end = nullptr;
}

// A frame of a steady generator moves the counters on without running its ticks one by one, and
// the ticks of a sounding one work out their sums only when a bit flips or the envelope steps;
// the frames and the generator state they leave must be those of the tick-by-tick run, also
// across a register write that ends (or starts) the steady state.
TEST(PsgSynth, FramesEqualTheTickByTickRun) {
    struct Write {
        uint8_t reg, value;
    };
    struct Case {
        const char* name;
        std::vector<Write> setup;
        bool steady;
        std::vector<Write> halfway;  // written after half the frames
    };
    const Case cases[] = {
        {"firmware idle: all off, level 0", {{PSG_MIXER, 0x3F}}, true, {{PSG_NOISE_PERIOD, 1}}},
        {"noise period shortened", {{PSG_MIXER, 0x3F}, {PSG_NOISE_PERIOD, 9}}, true, {{PSG_NOISE_PERIOD, 0}}},
        {"tones and noise on at level 0",
         {{PSG_MIXER, 0x00}, {0, 3}, {2, 0x2C}, {3, 1}, {PSG_NOISE_PERIOD, 7}}, true, {{PSG_AMPLITUDE_A, 12}}},
        {"fixed levels, all off",
         {{PSG_MIXER, 0x3F}, {PSG_AMPLITUDE_A, 15}, {PSG_AMPLITUDE_A + 1, 7}, {PSG_AMPLITUDE_A + 2, 3}}, true, {{PSG_MIXER, 0x3E}}},
        {"short fixed tones toggle, period 1 at its average",
         {{PSG_MIXER, 0x38}, {0, 4}, {2, 1}, {4, 2}, {PSG_AMPLITUDE_A, 9}}, false, {{0, 200}}},
        {"fixed tones of period 0 and 1 are steady",
         {{PSG_MIXER, 0x38}, {0, 0}, {2, 1}, {4, 1}, {PSG_AMPLITUDE_A, 9}, {PSG_AMPLITUDE_A + 1, 3}}, true, {{0, 200}}},
        {"tone periods around the frame length",
         {{PSG_MIXER, 0x3F}, {0, 2}, {2, 3}, {4, 5}, {PSG_AMPLITUDE_A, 4}}, true, {{PSG_MIXER, 0x3C}}},
        {"running envelope on a silent channel",
         {{PSG_MIXER, 0x3F}, {PSG_ENV_FINE, 3}, {PSG_ENV_SHAPE, 0x0E}}, true, {{PSG_AMPLITUDE_A + 1, 0x10}}},
        {"one-shot envelope runs out", {{PSG_MIXER, 0x3F}, {PSG_ENV_FINE, 2}, {PSG_ENV_SHAPE, 0x00}}, true,
         {{PSG_ENV_SHAPE, 0x0D}}},
        {"envelope channel is not steady",
         {{PSG_MIXER, 0x3E}, {0, 0x40}, {PSG_AMPLITUDE_A, 0x10}, {PSG_ENV_SHAPE, 0x0C}}, false, {{PSG_AMPLITUDE_A, 0x00}}},
        {"gated level is not steady", {{PSG_MIXER, 0x37}, {PSG_NOISE_PERIOD, 1}, {PSG_AMPLITUDE_A, 15}}, false,
         {{PSG_MIXER, 0x3F}}},
        {"three tones, noise on two, an envelope on one",
         {{PSG_MIXER, 0x20}, {0, 0x55}, {1, 1}, {2, 0xAA}, {3, 2}, {4, 0xD5}, {PSG_NOISE_PERIOD, 0x10},
          {PSG_AMPLITUDE_A, 0x10}, {PSG_AMPLITUDE_A + 1, 0x0C}, {PSG_AMPLITUDE_A + 2, 0x0A},
          {PSG_ENV_COARSE, 0x04}, {PSG_ENV_SHAPE, 0x0E}},
         false, {{0, 0x40}, {PSG_ENV_SHAPE, 0x0E}, {PSG_NOISE_PERIOD, 0x03}}},
        {"tone periods 0, 1 and 2 flip at once",
         {{PSG_MIXER, 0x38}, {0, 0}, {2, 1}, {4, 2}, {PSG_AMPLITUDE_A, 15}, {PSG_AMPLITUDE_A + 1, 9},
          {PSG_AMPLITUDE_A + 2, 0x10}, {PSG_ENV_FINE, 1}, {PSG_ENV_SHAPE, 0x0A}},
         false, {{PSG_MIXER, 0x00}, {PSG_NOISE_PERIOD, 0}}},
        {"envelope period 0 steps on every tick, noise on every channel",
         {{PSG_MIXER, 0x00}, {0, 7}, {2, 11}, {4, 13}, {PSG_AMPLITUDE_A, 0x10}, {PSG_AMPLITUDE_A + 1, 0x10},
          {PSG_AMPLITUDE_A + 2, 0x10}, {PSG_ENV_SHAPE, 0x08}},
         false, {{PSG_MIXER, 0x07}, {PSG_ENV_SHAPE, 0x0D}}},
        {"long tones at fixed levels, a period shortened below the counter",
         {{PSG_MIXER, 0x3C}, {0, 0xFF}, {1, 0x0F}, {2, 0x00}, {3, 0x08}, {PSG_AMPLITUDE_A, 12},
          {PSG_AMPLITUDE_A + 1, 6}},
         false, {{1, 0x00}, {3, 0x00}, {2, 0x03}}},
    };
    const int frames = 400;
    for (const int rate_index : {0, 2, 4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << PSG_RATES[rate_index] << " Hz");
            start_generator(100, rate_index);
            for (const Write& w : c.setup) psg_write(w.reg, w.value);
            EXPECT_EQ(psg_gen.steady, c.steady);
            const PsgState psg_start = psg;
            const PsgGenerator gen_start = psg_gen;

            FrameBuffer out;
            out.attach(4, frames);
            for (int f = 0; f < frames; f++) {
                if (f == frames / 2)
                    for (const Write& w : c.halfway) psg_write(w.reg, w.value);
                psg.synth(1);
            }
            psg_settle();
            const PsgState psg_fast = psg;
            const PsgGenerator gen_fast = psg_gen;

            psg = psg_start;
            psg_gen = gen_start;
            std::vector<uint8_t> expected;
            for (int f = 0; f < frames; f++) {
                if (f == frames / 2)
                    for (const Write& w : c.halfway) psg_write(w.reg, w.value);
                // The frame's ticks one by one, a step into the output stage where a tick's
                // sums differ from the tick's before.
                const uint64_t accum = psg_gen.tick_accum;
                const int ticks = static_cast<int>(accum >> 32);
                psg_gen.tick_accum = (accum & 0xFFFFFFFFu) + psg_gen.ticks_per_sample;
                for (int t = 0; t < ticks; t++) {
                    const int32_t l0 = psg_gen.sum_left, r0 = psg_gen.sum_right;
                    psg_tick();
                    const int32_t l = psg_gen.sum_left - l0, r = psg_gen.sum_right - r0;
                    if (l != psg_gen.output.level_left || r != psg_gen.output.level_right)
                        psg_output_step(psg_gen.output, l, r, accum, static_cast<uint32_t>(t + 1));
                }
                psg_gen.sum_left = psg_gen.sum_right = 0;
                const FrameLevels frame = psg_output_frame(psg_gen.output);
                const uint16_t left = static_cast<uint16_t>(std::clamp(frame.left, -32768, 32767));
                const uint16_t right = static_cast<uint16_t>(std::clamp(frame.right, -32768, 32767));
                expected.insert(expected.end(),
                                {uint8_t(left), uint8_t(left >> 8), uint8_t(right), uint8_t(right >> 8)});
            }
            EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + 4 * frames), expected);
            for (int ch = 0; ch < PSG_CHANNELS; ch++) {
                EXPECT_EQ(gen_fast.tone_count[ch], psg_gen.tone_count[ch]) << "channel " << ch;
                EXPECT_EQ(gen_fast.tone_bit[ch], psg_gen.tone_bit[ch]) << "channel " << ch;
            }
            EXPECT_EQ(gen_fast.noise_count, psg_gen.noise_count);
            EXPECT_EQ(gen_fast.noise_lfsr, psg_gen.noise_lfsr);
            EXPECT_EQ(gen_fast.env_count, psg_gen.env_count);
            EXPECT_EQ(gen_fast.tick_accum, psg_gen.tick_accum);
            EXPECT_EQ(psg_fast.env_step, psg.env_step);
            EXPECT_EQ(psg_fast.env_flag, psg.env_flag);
        }
    }
}
