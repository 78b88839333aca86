#include "host/audio.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/pacer.h"
#include "machine/machine_config.h"
#include "machine/psg.h"
#include "support/temp_dir.h"

namespace {

// The generator's side of start-up: the machine's settings audio_init reads.
void default_sound_settings() {
    machine_config.speed = 4;
    machine_config.snd_playback_rate = 2;
    machine_config.snd_volume = 50;
    machine_config.sound_on = 1;
}

// The ring's tests below run with a device period of 1024 frames (the `snd_buffer` setting's
// middle size), the frame counts they name being written for it.
constexpr uint32_t PERIOD = 1024;

class AudioDevice : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        audio_output.settle_ms = 0;
        audio_output.requested_frames = PERIOD;
        default_sound_settings();
        for (uint8_t& r : psg.regs) r = 0;
    }
    void TearDown() override {
        audio_capture_stop();
        audio_close();
        audio_output.requested_frames = AUDIO_REQUESTED_FRAMES;
    }
};

// Offers `frames` frames to the ring through the generator's window, each holding `value(i)` in
// both halves, i counting on from `start`.
template <typename Value>
void offer_frames(uint32_t frames, Value value, uint32_t start = 0) {
    for (uint32_t i = 0; i < frames; i++) {
        const uint16_t v = static_cast<uint16_t>(value(start + i));
        const uint8_t frame[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 8)};
        std::memcpy(sample_sink.write, frame, sizeof frame);
        sample_sink.write += AUDIO_FRAME_BYTES;
        if (sample_sink.write >= sample_sink.end) audio_swap_buffers();
    }
}

// What one callback of `frames` frames delivers, as the left samples of the stream.
std::vector<int16_t> play_once(uint32_t frames = PERIOD) {
    std::vector<uint8_t> stream(frames * AUDIO_FRAME_BYTES, 0xA5);
    audio_callback(nullptr, stream.data(), static_cast<int>(stream.size()));
    std::vector<int16_t> samples(frames);
    for (size_t i = 0; i < frames; i++)
        samples[i] = static_cast<int16_t>(stream[4 * i] | (stream[4 * i + 1] << 8));
    return samples;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(MixerVolume, StepsStayWithinZeroToHundred) {
    struct Case {
        int start;
        void (*step)();
        int expected;
    };
    const Case cases[] = {
        {50, mixer_volume_up, 52},  {99, mixer_volume_up, 100},  {100, mixer_volume_up, 100},
        {50, mixer_volume_down, 48}, {1, mixer_volume_down, 0}, {0, mixer_volume_down, 0},
    };
    for (const Case& c : cases) {
        audio_output.mixer_volume = c.start;
        c.step();
        EXPECT_EQ(audio_output.mixer_volume, c.expected) << "from " << c.start;
    }
    audio_output.mixer_volume = MIXER_VOLUME_DEFAULT;
}

TEST(MixerVolume, WordCarriesTheVolumeForBothSides) {
    struct Case {
        int volume;
        uint32_t word;
    };
    const Case cases[] = {{0, 0}, {50, 50 + 256 * 50}, {100, 100 + 256 * 100},
                          {150, 100 + 256 * 100}, {-5, 0}};
    for (const Case& c : cases) EXPECT_EQ(mixer_volume_word(c.volume), c.word) << c.volume;
}

// ---------------------------------------------------------------------------------------------

TEST_F(AudioDevice, InitOpensTheDeviceAndPrimesTheGenerator) {
    psg.regs[PSG_MIXER] = 0x3F;
    psg.regs[PSG_AMPLITUDE_A] = 0x10;
    psg.regs[PSG_ENV_SHAPE] = 0x0E;
    ASSERT_EQ(audio_init(), 0);
    EXPECT_EQ(audio_output.snd_buffer_size, uint32_t(PERIOD * AUDIO_FRAME_BYTES));
    EXPECT_EQ(sample_sink.end - sample_sink.write, long(AUDIO_CHUNK_FRAMES * AUDIO_FRAME_BYTES));
    const AudioRingStats ring = audio_ring_stats();
    EXPECT_EQ(ring.period, uint32_t(PERIOD));
    EXPECT_EQ(ring.limit, AUDIO_RING_LIMIT_PERIODS * PERIOD);
    EXPECT_GE(ring.capacity, ring.limit + AUDIO_CHUNK_FRAMES);
    EXPECT_EQ(ring.capacity & (ring.capacity - 1), 0u);
    EXPECT_EQ(ring.fill, 0u);
    EXPECT_EQ(machine_config.snd_stereo, 1);
    EXPECT_EQ(machine_config.snd_16bit, 1);
    EXPECT_EQ(psg.synth, synth_stereo16);
    EXPECT_EQ(psg.cycles_per_sample, 389566194649ull);
    // The stored registers were written back: flags and envelope follow them.
    EXPECT_EQ(psg_gen.tone_on[0], 0);
    EXPECT_EQ(psg_gen.noise_on[2], 0);
    EXPECT_EQ(psg_gen.fixed_amp[0], 0);
    EXPECT_EQ(psg.env_step, -1);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
    EXPECT_FALSE(audio_playing(true));
    audio_resume(true);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);
    EXPECT_TRUE(audio_playing(true));
    // A pause stops playback; the device plays out what the ring holds, then silence.
    audio_pause(true);
    EXPECT_FALSE(audio_playing(true));
    audio_resume(true);
    EXPECT_TRUE(audio_playing(true));
    // With sound off the device itself stops, and a resume does not start it.
    audio_pause(false);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
    audio_resume(false);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
    EXPECT_FALSE(audio_playing(false));
    EXPECT_FALSE(audio_playing(true)) << "the device stays stopped";
}

TEST_F(AudioDevice, InitOpensTheDeviceWithThePeriodAsked) {
    struct Case {
        uint32_t requested;
        uint32_t period;  // frames per period the device is opened with
    };
    // The short period by default; a size the device does not take becomes the one below it.
    const Case cases[] = {{AUDIO_REQUESTED_FRAMES, 512}, {1024, 1024}, {2048, 2048}, {1500, 1024},
                          {100, 512},                    {0, 512},     {1u << 20, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        audio_output.requested_frames = c.requested;
        ASSERT_EQ(audio_init(), 0);
        EXPECT_EQ(audio_output.snd_buffer_size, c.period * AUDIO_FRAME_BYTES);
        const AudioRingStats ring = audio_ring_stats();
        EXPECT_EQ(ring.period, c.period);
        EXPECT_EQ(ring.limit, AUDIO_RING_LIMIT_PERIODS * c.period);
        EXPECT_GE(ring.capacity, ring.limit + AUDIO_CHUNK_FRAMES);
    }
}

TEST_F(AudioDevice, InitCanRunAgainAtAnotherRate) {
    ASSERT_EQ(audio_init(), 0);
    machine_config.snd_playback_rate = 4;
    ASSERT_EQ(audio_init(), 0);
    EXPECT_EQ(psg.cycles_per_sample, 178956970667ull);
    EXPECT_EQ(sample_sink.end - sample_sink.write, long(AUDIO_CHUNK_FRAMES * AUDIO_FRAME_BYTES));
    // The new ring takes frames at once (the old one is gone: a write there would be caught by
    // the address checker); beyond its limit the generator's windows are dropped, not stored.
    for (int i = 0; i < 30000; i++) psg.synth(1);
    audio_capture_start();
    for (int i = 0; i < 2048; i++) psg.synth(1);
    audio_capture_stop();
    EXPECT_EQ(audio_captured_samples().size(), 2048u * 2);
    EXPECT_EQ(audio_ring_stats().fill, audio_ring_stats().limit);
    EXPECT_GT(audio_ring_stats().overruns, 0u);
}

TEST(AudioNoDevice, SoundStaysOffAndTheGeneratorWritesNothing) {
    audio_close();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    default_sound_settings();
    testing::internal::CaptureStderr();
    int result = audio_init();
    std::string err = testing::internal::GetCapturedStderr();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(err.rfind("Could not open audio: ", 0), 0u) << err;
    EXPECT_EQ(sample_sink.write, nullptr);
    // Should the processor still account sound, no frame is stored anywhere.
    for (int i = 0; i < 100000; i++) psg_account_cycles(4);
    // Pausing and resuming a device that is not there does nothing; there is no audio clock.
    audio_resume(true);
    audio_pause(true);
    EXPECT_FALSE(audio_playing(true));
    EXPECT_EQ(audio_pacing_wait_us(monotonic_us(), true), -1);
    uint8_t stream[64];
    std::memset(stream, 0x5A, sizeof stream);
    audio_callback(nullptr, stream, sizeof stream);
    EXPECT_EQ(stream[0], 0x5A);
    EXPECT_EQ(stream[63], 0x5A);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The tests below are the device: SDL's own audio thread must not take frames meanwhile.
void take_over_from_device() {
    SDL_PauseAudio(1);
    SDL_LockAudio();  // waits for a callback that may be running
    SDL_UnlockAudio();
}

int16_t faded(int value, uint32_t gain) { return static_cast<int16_t>(value * int(gain) / int(AUDIO_FADE_FRAMES)); }

}  // namespace

TEST_F(AudioDevice, CallbackPlaysEveryFrameOnceInOrderAndFadesWhereItPads) {
    ASSERT_EQ(audio_init(), 0);
    audio_resume(true);
    take_over_from_device();
    auto value = [](uint32_t i) { return int(1000 + i % 20000); };
    // At start-up nothing is there: silence, counted as the underrun it is.
    std::vector<int16_t> out = play_once();
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), long(out.size()));
    EXPECT_EQ(audio_ring_stats().underruns, 1u);
    // Less than a period is not played yet; a whole one is, fading in over its first frames.
    offer_frames(640, value);
    out = play_once();
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), long(out.size()));
    offer_frames(2560 - 640, value, 640);
    out = play_once();
    for (uint32_t i = 0; i < PERIOD; i++) {
        const int16_t expected = i < AUDIO_FADE_FRAMES ? faded(value(i), i + 1) : int16_t(value(i));
        ASSERT_EQ(out[i], expected) << i;
    }
    // The next period carries straight on, untouched.
    out = play_once();
    for (uint32_t i = 0; i < PERIOD; i++) ASSERT_EQ(out[i], value(1024 + i)) << i;
    // Only 512 frames left: they play, then the pad falls from the last one to silence.
    const uint32_t left_over = 2560 - 2048;
    out = play_once();
    for (uint32_t i = 0; i < left_over; i++) ASSERT_EQ(out[i], value(2048 + i)) << i;
    const int last = value(2559);
    for (uint32_t k = 1; k <= AUDIO_FADE_FRAMES + 8; k++) {
        const uint32_t gain = k < AUDIO_FADE_FRAMES ? AUDIO_FADE_FRAMES - k : 0;
        ASSERT_EQ(out[left_over + k - 1], faded(last, gain)) << k;
    }
    EXPECT_EQ(out.back(), 0);
    EXPECT_EQ(audio_ring_stats().underruns, 3u);
    EXPECT_EQ(audio_ring_stats().frames_played, 2560u);
    // A pad cut short by the end of a period goes on falling in the next one: never a jump.
    offer_frames(2048 - 64, value, 2560);
    play_once();
    out = play_once(PERIOD - 64 + AUDIO_FADE_FRAMES / 2);
    const int16_t halfway = out.back();
    EXPECT_EQ(halfway, faded(value(2560 + 2048 - 64 - 1), AUDIO_FADE_FRAMES / 2));
    out = play_once(4);
    EXPECT_EQ(out[0], faded(halfway, AUDIO_FADE_FRAMES - 1));
    EXPECT_EQ(audio_ring_stats().overruns, 0u);
}

TEST_F(AudioDevice, CallbackWrapsRoundTheRingAndFillsOddLengths) {
    ASSERT_EQ(audio_init(), 0);
    const uint32_t capacity = audio_ring_stats().capacity;
    auto value = [](uint32_t i) { return int(i % 30000); };
    // Several times round the ring, in periods of a length that never meets its end evenly.
    uint32_t offered = 0, played = 0;
    offer_frames(2048, value);
    offered = 2048;
    play_once(AUDIO_FADE_FRAMES);  // the fade-in, out of the way
    played = AUDIO_FADE_FRAMES;
    const uint32_t odd = 999;
    while (played < 3 * capacity) {
        offer_frames(1024, value, offered);
        offered += 1024;
        std::vector<int16_t> out = play_once(odd);
        for (uint32_t i = 0; i < odd; i++) ASSERT_EQ(out[i], value(played + i)) << played + i;
        played += odd;
    }
    EXPECT_EQ(audio_ring_stats().underruns, 0u);
    // A length that is not a whole number of frames: the frames it holds, then zeros.
    std::vector<uint8_t> stream(4 * 10 + 3, 0xA5);
    audio_callback(nullptr, stream.data(), static_cast<int>(stream.size()));
    EXPECT_EQ(static_cast<int16_t>(stream[0] | stream[1] << 8), value(played));
    EXPECT_EQ(stream[40], 0);
    EXPECT_EQ(stream[42], 0);
}

TEST_F(AudioDevice, AFullRingDropsWholeWindowsAndFadesAcrossTheGap) {
    ASSERT_EQ(audio_init(), 0);
    const AudioRingStats empty = audio_ring_stats();
    auto value = [](uint32_t i) { return int(2000 + i % 20000); };
    offer_frames(empty.limit + 10 * AUDIO_CHUNK_FRAMES, value);
    EXPECT_EQ(audio_ring_stats().fill, empty.limit);
    EXPECT_EQ(audio_ring_stats().overruns, 10u);
    // Room again: the next window goes into the ring, after the frames already there.
    play_once();
    offer_frames(PERIOD, value, empty.limit + 10 * AUDIO_CHUNK_FRAMES);
    std::vector<int16_t> stream;
    for (int i = 0; i < 5; i++) {
        std::vector<int16_t> out = play_once();
        stream.insert(stream.end(), out.begin(), out.end());
    }
    // The frames before the gap fade out, those after it fade in.
    const uint32_t gap = empty.limit - PERIOD;
    EXPECT_EQ(stream[gap - AUDIO_FADE_FRAMES - 1], value(empty.limit - AUDIO_FADE_FRAMES - 1));
    EXPECT_EQ(stream[gap - 1], 0);
    EXPECT_EQ(stream[gap - AUDIO_FADE_FRAMES / 2], faded(value(empty.limit - AUDIO_FADE_FRAMES / 2), AUDIO_FADE_FRAMES / 2 - 1));
    const uint32_t after = empty.limit + 10 * AUDIO_CHUNK_FRAMES;
    EXPECT_EQ(stream[gap], faded(value(after), 1));
    EXPECT_EQ(stream[gap + AUDIO_FADE_FRAMES], value(after + AUDIO_FADE_FRAMES));
}

TEST_F(AudioDevice, AResumeAfterTheGeneratorChangedFadesOneSoundIntoTheNext) {
    struct Case {
        const char* what;
        void (*change)();
        bool seam;
    };
    const Case cases[] = {
        {"nothing changed (a hotkey that leaves the machine alone)", [] {}, false},
        {"a register written (a snapshot load)", [] { psg_write(PSG_AMPLITUDE_A, 3); }, true},
        {"the generator cleared (a reset)", [] { psg_reset(); }, true},
        {"the volume changed", [] { machine_config.snd_volume = 80; build_level_tables(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(audio_init(), 0);
        audio_resume(true);
        take_over_from_device();
        auto value = [](uint32_t i) { return int(3000 + i % 20000); };
        psg_gen.tone_count[0] = 7;  // the generator has been running
        machine_config.snd_volume = 50;
        build_level_tables();
        offer_frames(2048, value);
        play_once();
        audio_pause(true);
        EXPECT_FALSE(audio_playing(true));
        c.change();
        audio_resume(true);
        offer_frames(2048, value, 2048);
        std::vector<int16_t> out = play_once(2048);
        // The frames round the resume point (2048 in the stream, 1024 into this callback).
        for (uint32_t i = 0; i < 2048; i++) {
            const uint32_t at = 1024 + i;
            int16_t expected = int16_t(value(at));
            if (c.seam && at >= 2048 - AUDIO_FADE_FRAMES && at < 2048) expected = faded(value(at), 2048 - at - 1);
            if (c.seam && at >= 2048 && at < 2048 + AUDIO_FADE_FRAMES) expected = faded(value(at), at - 2048 + 1);
            ASSERT_EQ(out[i], expected) << at;
        }
        EXPECT_EQ(audio_ring_stats().underruns, 0u);
    }
}

TEST_F(AudioDevice, PacingFollowsTheRingLevelAndTheDevicesPace) {
    ASSERT_EQ(audio_init(), 0);
    auto value = [](uint32_t) { return 100; };
    // Paused, or sound off: no audio clock.
    EXPECT_EQ(audio_pacing_wait_us(monotonic_us(), true), -1);
    audio_resume(true);
    take_over_from_device();
    const uint32_t period = audio_ring_stats().period;
    const uint32_t level = AUDIO_PACE_HALF_PERIODS * period / 2;
    EXPECT_EQ(audio_pacing_wait_us(monotonic_us(), true), 0) << "an empty ring has room";
    offer_frames(level, value);
    EXPECT_EQ(audio_pacing_wait_us(monotonic_us(), true), 0) << "up to the level a frame may start";
    offer_frames(882, value, level);  // one CPC frame's worth more: wait until the device took it
    // The clock is read before the callback, so that the times below are at most the ones named
    // (a slow host, an emulator, must not make the device seem to have played more).
    const uint64_t took = monotonic_us();
    play_once(AUDIO_FADE_FRAMES);
    const int32_t wait = audio_pacing_wait_us(took, true);
    EXPECT_EQ(wait, 2000) << "a sleep of at most two milliseconds at a time";
    // Between callbacks the device plays on at 44.1 kHz: 10 ms and 441 frames later the frame
    // still waits, 17 ms later (750 frames) it waits less than a millisecond more, and after
    // 20 ms it may start.
    EXPECT_EQ(audio_pacing_wait_us(took + 10000, true), 2000);
    EXPECT_EQ(audio_pacing_wait_us(took + 17000, true), 1000);
    EXPECT_EQ(audio_pacing_wait_us(took + 20000, true), 0);
    // A callback takes what is over the level: room at once.
    play_once(1024);
    EXPECT_EQ(audio_pacing_wait_us(monotonic_us(), true), 0);
    // A device that takes nothing for long is no clock to follow.
    offer_frames(2048, value, level + 882);
    EXPECT_GT(audio_pacing_wait_us(monotonic_us(), true), 0);
    EXPECT_EQ(audio_pacing_wait_us(monotonic_us() + 500000, true), -1);
    audio_pause(true);
    EXPECT_EQ(audio_pacing_wait_us(monotonic_us(), true), -1);
}

TEST_F(AudioDevice, RingThreadsNeverLoseReorderOrRepeatAFrame) {
    // The emulation thread offers numbered frames as fast as the ring takes them while another
    // thread is the device: every period the device plays whole (no pad, no fade) must continue
    // the numbering exactly where the one before stopped.
    ASSERT_EQ(audio_init(), 0);
    audio_resume(true);  // playing, so that a pad counts as the underrun it is
    take_over_from_device();
    const AudioRingStats shape = audio_ring_stats();
    const uint32_t total = 400000;
    std::atomic<bool> done{false};
    std::atomic<int> broken{0}, clean{0};
    std::thread device([&] {
        std::vector<uint8_t> stream(PERIOD * AUDIO_FRAME_BYTES);
        auto number = [&](size_t i) { return static_cast<uint16_t>(stream[4 * i] | stream[4 * i + 1] << 8); };
        bool previous_clean = false;
        uint16_t next = 0;
        uint32_t spins = 0;
        while (!done.load() || audio_ring_stats().fill >= PERIOD) {
            // Mostly a device that finds a period there, now and then one that pads.
            if (audio_ring_stats().fill < PERIOD && ++spins % 1000 != 0) {
                std::this_thread::yield();
                continue;
            }
            const uint32_t underruns = audio_ring_stats().underruns;
            audio_callback(nullptr, stream.data(), static_cast<int>(stream.size()));
            const bool this_clean = audio_ring_stats().underruns == underruns;
            if (this_clean && previous_clean) {
                for (size_t i = 0; i < PERIOD; i++) {
                    if (number(i) != uint16_t(next + i)) {
                        broken++;
                        break;
                    }
                }
                clean++;
            }
            // After a gap the period starts with a fade; its last frame is whole.
            if (this_clean) next = static_cast<uint16_t>(number(PERIOD - 1) + 1);
            previous_clean = this_clean;
            std::this_thread::yield();
        }
    });
    for (uint32_t n = 0; n < total; n += AUDIO_CHUNK_FRAMES) {
        while (audio_ring_stats().fill + AUDIO_CHUNK_FRAMES > shape.limit) std::this_thread::yield();
        offer_frames(AUDIO_CHUNK_FRAMES, [](uint32_t i) { return int(i & 0xFFFF); }, n);
    }
    done = true;
    device.join();
    EXPECT_EQ(broken.load(), 0);
    EXPECT_GT(clean.load(), 50);
    EXPECT_EQ(audio_ring_stats().overruns, 0u);
}

TEST_F(AudioDevice, GeneratorRunsWhileTheDevicePlays) {
    // SDL's own audio thread as the consumer while the generator fills the ring: under a thread
    // checker this shows the whole path, device included, free of races.
    ASSERT_EQ(audio_init(), 0);
    psg_write(PSG_AMPLITUDE_A, 15);
    psg_write(PSG_MIXER, 0x3E);
    psg_write(0, 100);
    audio_resume(true);
    for (int period = 0; period < 40; period++) {
        while (audio_pacing_wait_us(monotonic_us(), true) > 0) SDL_Delay(1);
        for (int i = 0; i < PERIOD; i++) psg.synth(1);
    }
    audio_pause(true);
    EXPECT_GT(audio_ring_stats().frames_played, 20u * PERIOD);
    EXPECT_EQ(audio_ring_stats().overruns, 0u);
}

// ---------------------------------------------------------------------------------------------

// The left and right samples of the next `frames` frames, from a copy of the generator (which is
// left as it stands).
static std::vector<int16_t> frames_to_come(int frames) {
    const PsgState psg_kept = psg;
    const PsgGenerator gen_kept = psg_gen;
    const SampleSink sink_kept = sample_sink;
    std::vector<int16_t> out(2 * static_cast<size_t>(frames) + 2);
    sample_sink = {reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<uint8_t*>(out.data() + out.size()),
                   psg_discard_output};
    for (int i = 0; i < frames; i++) psg.synth(1);
    psg = psg_kept;
    psg_gen = gen_kept;
    sample_sink = sink_kept;
    out.resize(2 * static_cast<size_t>(frames));
    return out;
}

TEST_F(AudioDevice, CaptureKeepsEveryFrameTheGeneratorProduced) {
    ASSERT_EQ(audio_init(), 0);
    psg_write(PSG_AMPLITUDE_A, 15);
    psg_write(PSG_MIXER, 0x3F);
    audio_capture_start();
    const int frames = 3 * PERIOD + 100;
    const std::vector<int16_t> expected = frames_to_come(frames);
    for (int i = 0; i < frames; i++) psg.synth(1);
    // Whole windows so far; the one still open is added when the capture stops.
    EXPECT_EQ(audio_captured_samples().size(), size_t(frames / AUDIO_CHUNK_FRAMES * AUDIO_CHUNK_FRAMES * 2));
    audio_capture_stop();
    const std::vector<int16_t>& samples = audio_captured_samples();
    ASSERT_EQ(samples.size(), size_t(frames * 2));
    EXPECT_EQ(samples, expected);
    // Stopped: later buffers are not added.
    for (int i = 0; i < 2 * PERIOD; i++) psg.synth(1);
    EXPECT_EQ(audio_captured_samples().size(), size_t(frames * 2));
}

TEST_F(AudioDevice, CaptureStartsAtTheNextFrame) {
    ASSERT_EQ(audio_init(), 0);
    psg_write(PSG_MIXER, 0x3F);
    psg_write(PSG_AMPLITUDE_A, 0);
    for (int i = 0; i < 100; i++) psg.synth(1);  // silence before the capture
    audio_capture_start();
    psg_write(PSG_AMPLITUDE_A, 15);
    const int frames = 2 * PERIOD;
    const std::vector<int16_t> expected = frames_to_come(frames);
    for (int i = 0; i < frames; i++) psg.synth(1);
    audio_capture_stop();
    const std::vector<int16_t>& samples = audio_captured_samples();
    ASSERT_EQ(samples.size(), size_t(frames * 2));
    EXPECT_EQ(samples, expected);
}

TEST(WavFile, HoldsA16BitStereoPcmStream) {
    TempDir temp;
    const std::string& dir = temp.path();
    std::string path = dir + "/out.wav";
    const int16_t samples[] = {0, 1, -1, 32767, -32768, 0x1234};
    ASSERT_TRUE(write_wav_file(path.c_str(), samples, 3, 44100));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t bytes[64];
    size_t n = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    ASSERT_EQ(n, 44u + 12u);
    auto u32 = [&](int at) { return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24); };
    auto u16 = [&](int at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    EXPECT_EQ(std::memcmp(bytes, "RIFF", 4), 0);
    EXPECT_EQ(u32(4), 36u + 12u);
    EXPECT_EQ(std::memcmp(bytes + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u16(20), 1);        // PCM
    EXPECT_EQ(u16(22), 2);        // channels
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(28), 44100u * 4);
    EXPECT_EQ(u16(32), 4);
    EXPECT_EQ(u16(34), 16);
    EXPECT_EQ(std::memcmp(bytes + 36, "data", 4), 0);
    EXPECT_EQ(u32(40), 12u);
    for (int i = 0; i < 6; i++) EXPECT_EQ(static_cast<int16_t>(u16(44 + 2 * i)), samples[i]);
    // A folder that does not exist: reported, nothing written.
    EXPECT_FALSE(write_wav_file((dir + "/missing/out.wav").c_str(), samples, 3, 44100));
    std::remove(path.c_str());
    rmdir(dir.c_str());
}
