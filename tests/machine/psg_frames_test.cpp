// The output frames against the tick-by-tick run: every frame the synthesizer stores, and the
// generator state it leaves (once the ticks a quiet stretch still owes are settled), must be those
// of psg_tick() run once per tick of the frame, whether the frames come one by one or in batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "machine/psg.h"

namespace {

struct Format {
    const char* name;
    int stereo, bits16;
    int frame_bytes;
};
constexpr Format FORMATS[] = {
    {"stereo 16-bit", 1, 1, 4},
    {"stereo 8-bit", 1, 0, 2},
    {"mono 16-bit", 0, 1, 2},
    {"mono 8-bit", 0, 0, 1},
};

// A generator as the program starts it, in one output format, all registers 0.
void start(const Format& format, int volume, int rate_index) {
    machine_config.speed = 4;
    machine_config.snd_playback_rate = rate_index;
    machine_config.snd_volume = volume;
    machine_config.snd_stereo = format.stereo;
    machine_config.snd_16bit = format.bits16;
    psg_init();
    for (int r = 0; r < PSG_REGISTER_COUNT; r++) psg.regs[r] = 0;
    for (int r = 0; r < PSG_REGISTER_COUNT; r++) psg_write(static_cast<uint8_t>(r), 0);
}

void restore_default_format() {
    machine_config.snd_stereo = 1;
    machine_config.snd_16bit = 1;
    machine_config.snd_volume = 50;
    machine_config.snd_playback_rate = 2;
}

// One frame the slow way: its ticks through psg_tick(), a step into the output stage on every tick
// whose level differs from the tick before, then the stage's sample stored as the format stores
// it (saturated at the ends of its range).
std::vector<uint8_t> reference_frame(const Format& format) {
    const uint64_t accum = psg_gen.tick_accum;
    const int ticks = static_cast<int>(accum >> 32);
    psg_gen.tick_accum = (accum & 0xFFFFFFFFu) + psg_gen.ticks_per_sample;
    PsgOutput& out = psg_gen.output;
    for (int t = 0; t < ticks; t++) {
        const int32_t left_before = psg_gen.sum_left, right_before = psg_gen.sum_right;
        psg_tick();
        const int32_t left = psg_gen.sum_left - left_before, right = psg_gen.sum_right - right_before;
        if (left != out.level_left || right != out.level_right)
            psg_output_step(out, left, right, accum, static_cast<uint32_t>(t + 1));
    }
    psg_gen.sum_left = psg_gen.sum_right = 0;
    const FrameLevels frame = psg_output_frame(out);
    const int32_t left = std::clamp(frame.left, -32768, 32767), right = std::clamp(frame.right, -32768, 32767);
    const uint16_t l16 = static_cast<uint16_t>(left), r16 = static_cast<uint16_t>(right);
    const uint8_t l8 = static_cast<uint8_t>(std::clamp(frame.left, -128, 127) + 0x80);
    const uint8_t r8 = static_cast<uint8_t>(std::clamp(frame.right, -128, 127) + 0x80);
    if (format.stereo && format.bits16) return {uint8_t(l16), uint8_t(l16 >> 8), uint8_t(r16), uint8_t(r16 >> 8)};
    if (format.stereo) return {l8, r8};
    if (format.bits16) return {uint8_t(l16), uint8_t(l16 >> 8)};
    return {l8};
}

// `batch` frames through the synthesizer the program uses, in one call.
std::vector<uint8_t> synth_frames(const Format& format, uint32_t batch) {
    const size_t size = size_t(format.frame_bytes) * batch;
    std::vector<uint8_t> bytes(size + 1, 0xEE);
    sample_sink.write = bytes.data();
    sample_sink.end = bytes.data() + bytes.size();
    psg.synth(batch);
    EXPECT_EQ(sample_sink.write, bytes.data() + size);
    EXPECT_EQ(bytes.back(), 0xEE);
    sample_sink.write = sample_sink.end = nullptr;
    bytes.pop_back();
    return bytes;
}

// The state a frame leaves, as text, so that a difference shows which part went wrong.
std::string generator_state() {
    const PsgGenerator& g = psg_gen;
    std::string s;
    for (int c = 0; c < PSG_CHANNELS; c++)
        s += "tone" + std::to_string(c) + " " + std::to_string(g.tone_count[c]) + "/" + std::to_string(g.tone_bit[c]) + ", ";
    s += "noise " + std::to_string(g.noise_count) + "/" + std::to_string(g.noise_lfsr);
    s += ", envelope " + std::to_string(g.env_count) + " step " + std::to_string(psg.env_step) + " flag " +
         std::to_string(psg.env_flag);
    s += ", sums " + std::to_string(g.sum_left) + " " + std::to_string(g.sum_right);
    s += ", accum " + std::to_string(g.tick_accum);
    // The output stage, its samples to come counted from the next one (where they stand in its
    // run has no say).
    const PsgOutput& out = g.output;
    s += ", output level " + std::to_string(out.level_left) + " " + std::to_string(out.level_right) + " signal " +
         std::to_string(out.signal) + " charge " +
         std::to_string(out.charge_left) + " " + std::to_string(out.charge_right) + " ahead";
    for (int m = 0; m < PSG_STEP_TAPS; m++)
        s += " " + std::to_string(out.ahead[out.next + m]);
    return s;
}

// The state once settled, read from a copy: the run goes on with the ticks still owed.
std::string settled_state() {
    const PsgState psg_kept = psg;
    const PsgGenerator gen_kept = psg_gen;
    psg_settle();
    const std::string s = generator_state();
    psg = psg_kept;
    psg_gen = gen_kept;
    return s;
}

// How many frames the next call asks for: often one, as the processor loop mostly hands them
// over, else two to four, now and then up to `most` (from a generator of its own, so that the
// register sequences stay those drawn for them).
uint32_t next_batch(std::mt19937& rng, uint32_t most = 24) {
    const uint32_t r = static_cast<uint32_t>(rng());
    if (r % 2) return 1;
    return r % 7 == 0 ? 1 + (r >> 8) % most : 2 + (r >> 8) % 3;
}

// Runs `batch` frames both ways from the same state and compares the stored bytes and the state
// left, settled. The run goes on from the synthesizer's state, unsettled, so that what it works
// out and leaves owed for the frames to come is put to the test as well. False at the first
// difference.
bool frames_agree(const Format& format, int frame, uint32_t batch = 1) {
    const PsgState psg_before = psg;
    const PsgGenerator gen_before = psg_gen;
    const std::vector<uint8_t> fast = synth_frames(format, batch);
    const std::string fast_state = settled_state();
    const PsgState psg_fast = psg;
    const PsgGenerator gen_fast = psg_gen;
    psg = psg_before;
    psg_gen = gen_before;
    psg_settle();
    std::vector<uint8_t> slow;
    for (uint32_t i = 0; i < batch; i++) {
        const std::vector<uint8_t> one = reference_frame(format);
        slow.insert(slow.end(), one.begin(), one.end());
    }
    const std::string slow_state = generator_state();
    psg = psg_fast;
    psg_gen = gen_fast;
    EXPECT_EQ(fast, slow) << "frame " << frame << ", batch of " << batch;
    EXPECT_EQ(fast_state, slow_state) << "frame " << frame << ", batch of " << batch;
    return fast == slow && fast_state == slow_state;
}

struct Write {
    uint8_t reg, value;
};

// A register value that is likely to meet an edge: tone periods 0, 1, 2 and around the frame
// length as well as long ones, every noise period, short and long envelope periods.
uint8_t interesting_value(std::mt19937& rng, uint8_t reg) {
    auto pick = [&rng](std::initializer_list<uint8_t> values) {
        return *(values.begin() + std::uniform_int_distribution<size_t>(0, values.size() - 1)(rng));
    };
    const uint8_t any = static_cast<uint8_t>(rng());
    switch (reg) {
    case 0: case 2: case 4: case PSG_ENV_FINE:
        return rng() % 2 ? pick({0, 1, 2, 3, 4, 5, 6, 7}) : any;
    case 1: case 3: case 5: case PSG_ENV_COARSE:
        return rng() % 3 ? 0 : any;
    case PSG_NOISE_PERIOD: return any & 0x1F;
    case PSG_AMPLITUDE_A: case PSG_AMPLITUDE_A + 1: case PSG_AMPLITUDE_A + 2:
        return rng() % 4 == 0 ? 0 : any & 0x1F;
    default: return any;
    }
}

}  // namespace

// Register sequences drawn at random, written between frames, in every output format, at every
// rate and at several volumes (0 makes every level silent; above 100 the sums leave 16 bits).
TEST(PsgFrames, RandomRegisterSequencesEqualTheTickByTickRun) {
    const int volumes[] = {0, 1, 50, 100, 150};
    const int sequences = 160, frames = 500;
    for (int seq = 0; seq < sequences; seq++) {
        std::mt19937 rng(1234u + seq);
        std::mt19937 batches(4321u + seq);
        const Format& format = FORMATS[seq % 4];
        const int rate_index = (seq / 4) % PSG_RATE_COUNT;
        const int volume = volumes[(seq / 20) % 5];
        SCOPED_TRACE(testing::Message() << "sequence " << seq << ", " << format.name << ", "
                                        << PSG_RATES[rate_index] << " Hz, volume " << volume);
        start(format, volume, rate_index);
        // A starting set of registers, then a few writes now and then.
        for (uint8_t reg = 0; reg < 14; reg++) psg_write(reg, interesting_value(rng, reg));
        const int write_every = 1 + static_cast<int>(rng() % 40);
        bool same = true;
        for (int f = 0; f < frames && same; f++) {
            if (rng() % write_every == 0) {
                const int count = 1 + static_cast<int>(rng() % 3);
                for (int w = 0; w < count; w++) {
                    const uint8_t reg = static_cast<uint8_t>(rng() % 14);
                    psg_write(reg, interesting_value(rng, reg));
                }
            }
            same = frames_agree(format, f, next_batch(batches));
        }
    }
    restore_default_format();
}

// Hand-picked sequences: the state a game leaves behind (silent channels with period 0 beside a
// playing one), each envelope shape on a channel and beside it, the edges of the periods.
TEST(PsgFrames, HandPickedSequencesEqualTheTickByTickRun) {
    struct Case {
        const char* name;
        std::vector<Write> setup;
        std::vector<Write> later;  // written after a third of the frames
    };
    std::vector<Case> cases = {
        {"firmware idle", {{PSG_MIXER, 0x3F}}, {{PSG_NOISE_PERIOD, 5}}},
        {"one tone, the others off with period 0",
         {{PSG_MIXER, 0x3E}, {0, 0x77}, {PSG_AMPLITUDE_A, 13}}, {{1, 2}}},
        {"tone period 0 with the envelope",
         {{PSG_MIXER, 0x3E}, {PSG_AMPLITUDE_A, 0x10}, {PSG_ENV_FINE, 9}, {PSG_ENV_SHAPE, 0x0A}}, {{0, 1}}},
        {"tone period 5, just audible",
         {{PSG_MIXER, 0x38}, {0, 5}, {2, 4}, {4, 6}, {PSG_AMPLITUDE_A, 15}, {PSG_AMPLITUDE_A + 1, 15},
          {PSG_AMPLITUDE_A + 2, 15}},
         {{2, 5}, {0, 4}}},
        {"noise alone, period 0", {{PSG_MIXER, 0x37}, {PSG_AMPLITUDE_A, 15}}, {{PSG_NOISE_PERIOD, 31}}},
        {"noise alone, period 1", {{PSG_MIXER, 0x37}, {PSG_NOISE_PERIOD, 1}, {PSG_AMPLITUDE_A, 9}},
         {{PSG_NOISE_PERIOD, 2}}},
        {"noise period shortened below its count",
         {{PSG_MIXER, 0x2F}, {PSG_NOISE_PERIOD, 31}, {PSG_AMPLITUDE_A + 1, 12}}, {{PSG_NOISE_PERIOD, 3}}},
        {"tone period shortened below its count",
         {{PSG_MIXER, 0x3B}, {4, 0xFF}, {5, 0x0F}, {PSG_AMPLITUDE_A + 2, 14}}, {{5, 0}, {4, 9}}},
        {"the longest envelope on every channel",
         {{PSG_MIXER, 0x00}, {0, 0x10}, {2, 0x20}, {4, 0x30}, {PSG_AMPLITUDE_A, 0x10}, {PSG_AMPLITUDE_A + 1, 0x10},
          {PSG_AMPLITUDE_A + 2, 0x10}, {PSG_ENV_FINE, 0xFF}, {PSG_ENV_COARSE, 0xFF}, {PSG_ENV_SHAPE, 0x0C}},
         {{PSG_ENV_SHAPE, 0x08}}},
        {"a running envelope nobody plays", {{PSG_MIXER, 0x3E}, {0, 40}, {PSG_AMPLITUDE_A, 7}, {PSG_ENV_SHAPE, 0x0E}},
         {{PSG_ENV_FINE, 3}}},
        {"silent, the tones on with periods from 2 up and noise running",
         {{PSG_MIXER, 0x30}, {0, 0x40}, {1, 1}, {2, 0x9C}, {4, 0x1D}, {5, 3}, {PSG_NOISE_PERIOD, 0x11}},
         {{2, 7}, {PSG_NOISE_PERIOD, 2}}},
        {"a held level, the tones running unheard",
         {{PSG_MIXER, 0x3F}, {0, 0x23}, {2, 0x57}, {4, 0xF1}, {PSG_AMPLITUDE_A + 1, 9}}, {{PSG_AMPLITUDE_A + 1, 3}}},
        {"everything at once, period 0 envelope",
         {{PSG_MIXER, 0x00}, {0, 1}, {2, 2}, {4, 3}, {PSG_AMPLITUDE_A, 0x10}, {PSG_AMPLITUDE_A + 1, 0x1F},
          {PSG_AMPLITUDE_A + 2, 8}, {PSG_ENV_SHAPE, 0x0E}},
         {{PSG_ENV_SHAPE, 0x0F}, {PSG_MIXER, 0x09}}},
    };
    // Every shape, repeating and one-shot, on channel B beside a tone on A.
    for (uint8_t shape = 0; shape < 16; shape++)
        cases.push_back({"envelope shape", {{PSG_MIXER, 0x3C}, {0, 0x31}, {2, 0x0B}, {PSG_AMPLITUDE_A, 11},
                                            {PSG_AMPLITUDE_A + 1, 0x10}, {PSG_ENV_FINE, static_cast<uint8_t>(1 + shape)},
                                            {PSG_ENV_SHAPE, shape}},
                         {{PSG_ENV_SHAPE, shape}}});
    const int frames = 480;
    for (const Format& format : FORMATS) {
        for (int rate_index = 0; rate_index < PSG_RATE_COUNT; rate_index++) {
            for (size_t i = 0; i < cases.size(); i++) {
                const Case& c = cases[i];
                SCOPED_TRACE(testing::Message() << c.name << " (" << i << "), " << format.name << ", "
                                                << PSG_RATES[rate_index] << " Hz");
                start(format, 100, rate_index);
                for (const Write& w : c.setup) psg_write(w.reg, w.value);
                std::mt19937 batches(77u + static_cast<uint32_t>(i));
                bool same = true;
                for (int f = 0; f < frames && same; f++) {
                    if (f == frames / 3)
                        for (const Write& w : c.later) psg_write(w.reg, w.value);
                    same = frames_agree(format, f, next_batch(batches));
                }
            }
        }
    }
    restore_default_format();
}

// Frames far longer than any rate gives (tens to hundreds of ticks), so that the counters wrap
// several times within one frame and the noise register shifts more often than it can at once.
TEST(PsgFrames, LongFramesEqualTheTickByTickRun) {
    const double ticks_per_frame[] = {15.5, 37.25, 129.0, 300.7, 4500.3};
    const Format& format = FORMATS[0];
    for (double ticks : ticks_per_frame) {
        for (int seq = 0; seq < 24; seq++) {
            SCOPED_TRACE(testing::Message() << ticks << " ticks a frame, sequence " << seq);
            std::mt19937 rng(99u + seq);
            std::mt19937 batches(999u + seq);
            start(format, 100, 2);
            psg_gen.ticks_per_sample = static_cast<uint64_t>(ticks * 4294967296.0);
            psg_gen.tick_accum = psg_gen.ticks_per_sample;
            for (uint8_t reg = 0; reg < 14; reg++) psg_write(reg, interesting_value(rng, reg));
            bool same = true;
            for (int f = 0; f < 40 && same; f++) {
                if (rng() % 6 == 0) {
                    const uint8_t reg = static_cast<uint8_t>(rng() % 14);
                    psg_write(reg, interesting_value(rng, reg));
                }
                same = frames_agree(format, f, next_batch(batches, 4));
            }
        }
    }
    restore_default_format();
}

// State that did not come from the chip's own ticks: an envelope position a snapshot restored
// (any even number up to 510, either phase), sums left by ticks run outside a frame, a counter
// set from outside past its period.
TEST(PsgFrames, StateFromOutsideEqualsTheTickByTickRun) {
    struct Case {
        const char* name;
        std::vector<Write> setup;
        void (*change)();
    };
    const Case cases[] = {
        {"envelope position above the range, attack shape",
         {{PSG_MIXER, 0x3E}, {0, 3}, {PSG_AMPLITUDE_A, 0x10}, {PSG_ENV_FINE, 2}, {PSG_ENV_SHAPE, 0x0D}},
         [] { psg.env_step = 510; }},
        {"envelope position above the range, held", {{PSG_AMPLITUDE_A, 0x10}, {PSG_ENV_SHAPE, 0x09}},
         [] { psg.env_step = 200; psg.env_flag = 0; }},
        {"envelope position below the range, triangle",
         {{PSG_MIXER, 0x36}, {PSG_AMPLITUDE_A, 0x10}, {PSG_ENV_FINE, 1}, {PSG_ENV_SHAPE, 0x0E}},
         [] { psg.env_step = -7; psg.env_flag = 0; }},
        {"sums left over", {{PSG_MIXER, 0x3E}, {0, 9}, {PSG_AMPLITUDE_A, 15}}, [] {
             for (int t = 0; t < 5; t++) psg_tick();
         }},
        {"steady with sums left over", {{PSG_MIXER, 0x3F}, {PSG_AMPLITUDE_A, 15}}, [] {
             for (int t = 0; t < 3; t++) psg_tick();
         }},
        {"tone counter past its period", {{PSG_MIXER, 0x3D}, {2, 50}, {PSG_AMPLITUDE_A + 1, 15}},
         [] { psg_gen.tone_count[1] = 900; }},
        {"envelope counter past its period", {{PSG_AMPLITUDE_A + 2, 0x10}, {PSG_ENV_FINE, 20}, {PSG_ENV_SHAPE, 0x0C}},
         [] { psg_gen.env_count = 70; }},
        {"noise counter past its period, odd", {{PSG_MIXER, 0x37}, {PSG_NOISE_PERIOD, 4}, {PSG_AMPLITUDE_A, 15}},
         [] { psg_gen.noise_count = 41; }},
        {"noise register all zeros", {{PSG_MIXER, 0x37}, {PSG_NOISE_PERIOD, 3}, {PSG_AMPLITUDE_A, 15}},
         [] { psg_gen.noise_lfsr = 0; }},
        {"noise register all ones, which it never reaches", {{PSG_MIXER, 0x2F}, {PSG_AMPLITUDE_A + 1, 15}},
         [] { psg_gen.noise_lfsr = PSG_NOISE_MASK; }},
        {"sums on one side, steady", {{PSG_MIXER, 0x3F}, {PSG_AMPLITUDE_A + 2, 9}},
         [] { psg_gen.sum_right = 777; }},
        {"sums on the other side, a long tone", {{PSG_MIXER, 0x3E}, {0, 0xFF}, {1, 0x0F}, {PSG_AMPLITUDE_A, 9}},
         [] { psg_gen.sum_left = -5; }},
    };
    for (const Format& format : FORMATS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << format.name);
            start(format, 100, 2);
            for (const Write& w : c.setup) psg_write(w.reg, w.value);
            std::mt19937 batches(5u);
            for (int f = 0; f < 10; f++) frames_agree(format, f, next_batch(batches));
            psg_settle();
            c.change();
            psg_state_changed();
            bool same = true;
            for (int f = 0; f < 300 && same; f++) same = frames_agree(format, f, next_batch(batches));
        }
    }
    restore_default_format();
}

// The state a run leaves depends only on the frames made, not on how they came in batches (a
// digest of the machine taken after each video frame finds the same generator whether the sound
// clock was handed its time instruction by instruction or in batches), also where the next
// counted move falls; and after long quiet stretches, hundreds of thousands of ticks owed, it
// settles to the tick-by-tick run.
TEST(PsgFrames, BatchesLeaveTheRecordOfSingleFrames) {
    struct Case {
        const char* name;
        int rate_index;
        std::vector<Write> setup;
    };
    const Case cases[] = {
        {"firmware idle at 11025 Hz", 0, {{PSG_MIXER, 0x3F}}},
        {"firmware idle at 96000 Hz", 4, {{PSG_MIXER, 0x3F}}},
        {"every part heard", 2,
         {{PSG_MIXER, 0x00}, {0, 0x55}, {1, 1}, {2, 0xAA}, {4, 0xD5}, {PSG_NOISE_PERIOD, 0x1F},
          {PSG_AMPLITUDE_A, 0x10}, {PSG_AMPLITUDE_A + 1, 0x0C}, {PSG_AMPLITUDE_A + 2, 0x0A}, {PSG_ENV_COARSE, 0x04},
          {PSG_ENV_SHAPE, 0x0E}}},
        {"a running envelope nobody plays", 1, {{PSG_MIXER, 0x3E}, {0, 40}, {PSG_AMPLITUDE_A, 7}, {PSG_ENV_SHAPE, 0x0E}}},
        {"silent, the tones running with periods from 2 up", 2,
         {{PSG_MIXER, 0x30}, {0, 0x40}, {1, 1}, {2, 0x9C}, {4, 0x1D}, {5, 3}, {PSG_NOISE_PERIOD, 0x11}}},
    };
    auto record = [] {
        const PsgGenerator kept = psg_gen;
        psg_settle();
        const std::string s = generator_state() + ", quiet " + std::to_string(psg_gen.spans.quiet);
        psg_gen = kept;
        return s;
    };
    const Format& format = FORMATS[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 batches(31u);
        std::vector<uint32_t> sizes;
        for (int b = 0; b < 300; b++) sizes.push_back(b % 3 ? next_batch(batches) : 1 + static_cast<uint32_t>(batches() % 900));
        start(format, 100, c.rate_index);
        for (const Write& w : c.setup) psg_write(w.reg, w.value);
        const PsgState psg_start = psg;
        const PsgGenerator gen_start = psg_gen;
        std::vector<std::string> one_by_one;
        for (uint32_t size : sizes) {
            for (uint32_t i = 0; i < size; i++) synth_frames(format, 1);
            one_by_one.push_back(record());
        }
        psg = psg_start;
        psg_gen = gen_start;
        for (size_t b = 0; b < sizes.size(); b++) {
            synth_frames(format, sizes[b]);
            ASSERT_EQ(record(), one_by_one[b]) << "batch " << b;
        }
        const std::string settled = settled_state();
        psg = psg_start;
        psg_gen = gen_start;
        for (uint32_t size : sizes)
            for (uint32_t i = 0; i < size; i++) reference_frame(format);
        EXPECT_EQ(settled, generator_state());
    }
    restore_default_format();
}

// A batch that fills the buffer hands it on on the way, at the frame that fills it, and goes on
// into the next; when no buffer follows (the routine then stores nothing), the frames still due
// are not made and the generator stands still, as when the frames come one by one.
namespace {
struct Ring {
    std::vector<uint8_t> bytes;   // every buffer handed on, in order
    std::vector<uint8_t> buffer;  // the one being filled
    int handed = 0, discard_after = -1;
};
Ring ring;
void ring_full() {
    ring.bytes.insert(ring.bytes.end(), ring.buffer.begin(), ring.buffer.end());
    if (++ring.handed == ring.discard_after) {
        psg_discard_output();
        return;
    }
    sample_sink.write = ring.buffer.data();
    sample_sink.end = ring.buffer.data() + ring.buffer.size();
}
}  // namespace

TEST(PsgFrames, BatchesHandOnFullBuffersAsSingleFramesDo) {
    struct Case {
        const char* name;
        int buffer_bytes;
        int discard_after;  // buffers handed on before none follows; -1: always one
    };
    const Case cases[] = {
        {"buffers of 7 frames", 7 * 4, -1},
        {"buffers of one frame", 4, -1},
        {"no buffer after the third", 4 * 6, 3},
    };
    const Format& format = FORMATS[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool quiet : {true, false}) {
            SCOPED_TRACE(quiet ? "quiet" : "sounding");
            std::string states[2];
            std::vector<uint8_t> streams[2];
            for (int batched = 0; batched < 2; batched++) {
                start(format, 100, 2);
                psg_write(PSG_AMPLITUDE_A, 12);
                if (!quiet) {
                    psg_write(PSG_MIXER, 0x36);
                    psg_write(0, 9);
                }
                ring = Ring{{}, std::vector<uint8_t>(size_t(c.buffer_bytes), 0xEE), 0, c.discard_after};
                sample_sink = SampleSink{ring.buffer.data(), ring.buffer.data() + ring.buffer.size(), ring_full};
                std::mt19937 batches(3u);
                for (int call = 0; call < 60; call++) {
                    const uint32_t size = 1 + static_cast<uint32_t>(batches() % 17);
                    if (batched)
                        psg.synth(size);
                    else
                        for (uint32_t i = 0; i < size; i++) psg.synth(1);
                }
                psg_settle();
                states[batched] = generator_state();
                streams[batched] = ring.bytes;
                streams[batched].insert(streams[batched].end(), ring.buffer.begin(), ring.buffer.end());
                sample_sink = SampleSink{nullptr, nullptr, psg_discard_output};
            }
            EXPECT_EQ(streams[1], streams[0]);
            EXPECT_EQ(states[1], states[0]);
            if (c.discard_after > 0) {
                EXPECT_EQ(ring.handed, c.discard_after);
            }
        }
    }
    restore_default_format();
}

// Whatever changes the generator from outside the frames first runs what quiet frames still owe
// it: the change then comes out as on a generator settled beforehand.
TEST(PsgFrames, ChangesFromOutsideFindTheGeneratorSettled) {
    struct Change {
        const char* name;
        void (*apply)();
    };
    const Change changes[] = {
        {"a register written", [] { psg_write(PSG_NOISE_PERIOD, 7); }},
        {"the I/O port written", [] { psg_write(PSG_IO_PORT_A, 0x55); }},
        {"a reset", [] { psg_reset(); }},
        {"the speed changed", [] {
             machine_config.speed = 8;
             psg_compute_tick();
         }},
        {"the level tables rebuilt", [] {
             machine_config.snd_volume = 60;
             build_level_tables();
         }},
        {"a tick from outside", [] { psg_tick(); }},
    };
    struct Setup {
        const char* name;
        std::vector<Write> writes;
    };
    const Setup setups[] = {
        {"firmware idle", {{PSG_MIXER, 0x3F}}},
        {"silent, the tones running with periods from 2 up",
         {{PSG_MIXER, 0x30}, {0, 0x40}, {1, 1}, {2, 0x9C}, {4, 0x1D}, {5, 3}, {PSG_NOISE_PERIOD, 0x11}}},
        {"every part heard",
         {{PSG_MIXER, 0x00}, {0, 0x55}, {1, 1}, {2, 0xAA}, {4, 0xD5}, {PSG_NOISE_PERIOD, 0x1F},
          {PSG_AMPLITUDE_A, 0x10}, {PSG_AMPLITUDE_A + 1, 0x0C}, {PSG_AMPLITUDE_A + 2, 0x0A}, {PSG_ENV_COARSE, 0x04},
          {PSG_ENV_SHAPE, 0x0E}}},
    };
    const Format& format = FORMATS[0];
    for (const Setup& setup : setups) {
        for (const Change& change : changes) {
            SCOPED_TRACE(testing::Message() << setup.name << ", " << change.name);
            start(format, 100, 2);
            for (const Write& w : setup.writes) psg_write(w.reg, w.value);
            for (uint32_t size : {1u, 3u, 40u, 2u, 700u, 1u, 5u}) synth_frames(format, size);
            const PsgState psg_kept = psg;
            const PsgGenerator gen_kept = psg_gen;
            change.apply();
            const std::string changed = settled_state();
            start(format, 100, 2);
            psg = psg_kept;
            psg_gen = gen_kept;
            psg_settle();
            change.apply();
            EXPECT_EQ(changed, generator_state());
            // And the frames after it go on as the tick-by-tick run.
            std::mt19937 batches(8u);
            bool same = true;
            for (int f = 0; f < 60 && same; f++) same = frames_agree(format, f, next_batch(batches));
        }
    }
    restore_default_format();
}

// The firmware left at rest for hours: its plan, made when it fell silent, has no counted part
// and runs out after some nine hours of ticks, when the next frame plans again. Stood at two to
// four billion ticks into such a plan, the frames still equal the tick-by-tick run.
TEST(PsgFrames, APlanHoursOldEqualsTheTickByTickRun) {
    const uint32_t quiet_left[] = {2, 3, 40, 1000000, 0x7FFFFFF0u};
    const Format& format = FORMATS[0];
    for (uint32_t quiet : quiet_left) {
        SCOPED_TRACE(testing::Message() << quiet << " ticks left of the plan");
        start(format, 100, 2);
        psg_write(PSG_MIXER, 0x3F);
        for (int f = 0; f < 5; f++) frames_agree(format, f, 3);
        psg_settle();
        ASSERT_EQ(psg_gen.spans.quiet_counted, 0);
        ASSERT_EQ(psg_gen.spans.quiet_start, UINT32_MAX);
        // Where the plan would stand after that many ticks; the frames ask for it afresh.
        psg_gen.spans.quiet = quiet;
        psg_gen.spans.lazy_frames = psg_gen.spans.lazy_granted = 0;
        std::mt19937 batches(quiet);
        bool same = true;
        for (int f = 0; f < 200 && same; f++) same = frames_agree(format, f, next_batch(batches));
    }
    restore_default_format();
}
