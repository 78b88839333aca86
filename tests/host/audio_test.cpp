#include "host/audio.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/settings.h"
#include "machine/psg.h"

namespace {

// The generator's side of start-up: the settings audio_init reads.
void default_sound_settings() {
    settings.speed = 4;
    settings.snd_playback_rate = 2;
    settings.snd_volume = 50;
    settings.sound_on = 1;
}

class AudioDevice : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        audio_settle_ms = 0;
        default_sound_settings();
        for (uint8_t& r : psg.regs) r = 0;
    }
    void TearDown() override {
        audio_capture_stop();
        audio_close();
    }
};

// Fills the rest of the current fill buffer with frames holding `value` in both halves.
void fill_current_buffer(uint16_t value) {
    while (sample_sink.write < sample_sink.end) {
        sample_sink.write[0] = sample_sink.write[2] = static_cast<uint8_t>(value);
        sample_sink.write[1] = sample_sink.write[3] = static_cast<uint8_t>(value >> 8);
        sample_sink.write += AUDIO_FRAME_BYTES;
    }
    audio_swap_buffers();
}

// What one callback delivers, as the 16-bit samples of the stream.
std::vector<uint16_t> play_once() {
    std::vector<uint8_t> stream(snd_buffer_size, 0xA5);
    audio_callback(nullptr, stream.data(), static_cast<int>(stream.size()));
    std::vector<uint16_t> samples(stream.size() / 2);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<uint16_t>(stream[2 * i] | (stream[2 * i + 1] << 8));
    return samples;
}

bool all_equal(const std::vector<uint16_t>& samples, uint16_t value) {
    for (uint16_t s : samples)
        if (s != value) return false;
    return !samples.empty();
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
        mixer_volume = c.start;
        c.step();
        EXPECT_EQ(mixer_volume, c.expected) << "from " << c.start;
    }
    mixer_volume = MIXER_VOLUME_DEFAULT;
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
    EXPECT_EQ(snd_buffer_size, uint32_t(AUDIO_REQUESTED_FRAMES * AUDIO_FRAME_BYTES));
    EXPECT_EQ(sample_sink.end - sample_sink.write, static_cast<long>(snd_buffer_size));
    EXPECT_EQ(settings.snd_stereo, 1);
    EXPECT_EQ(settings.snd_16bit, 1);
    EXPECT_EQ(psg.synth, synth_stereo16);
    EXPECT_EQ(psg.cycles_per_sample, 389566194649ull);
    // The stored registers were written back: flags and envelope follow them.
    EXPECT_EQ(psg_gen.tone_on[0], 0);
    EXPECT_EQ(psg_gen.noise_on[2], 0);
    EXPECT_EQ(psg_gen.fixed_amp[0], 0);
    EXPECT_EQ(psg.env_step, -1);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
    audio_resume();
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);
    audio_pause();
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
    settings.sound_on = 0;
    audio_resume();
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
}

TEST_F(AudioDevice, InitCanRunAgainAtAnotherRate) {
    ASSERT_EQ(audio_init(), 0);
    settings.snd_playback_rate = 4;
    ASSERT_EQ(audio_init(), 0);
    EXPECT_EQ(psg.cycles_per_sample, 178956970667ull);
    EXPECT_EQ(sample_sink.end - sample_sink.write, static_cast<long>(snd_buffer_size));
    // The new buffers take frames at once (the old ones are gone: a write there would be caught
    // by the address checker).
    for (int i = 0; i < 3000; i++) psg.synth();
    audio_capture_start();
    for (int i = 0; i < 2048; i++) psg.synth();
    audio_capture_stop();
    EXPECT_EQ(audio_captured_samples().size(), 2048u * 2);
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
    // Pausing and resuming a device that is not there does nothing.
    audio_resume();
    audio_pause();
    uint8_t stream[64];
    std::memset(stream, 0x5A, sizeof stream);
    audio_callback(nullptr, stream, sizeof stream);
    EXPECT_EQ(stream[0], 0x5A);
    EXPECT_EQ(stream[63], 0x5A);
}

// ---------------------------------------------------------------------------------------------

TEST_F(AudioDevice, CallbackPlaysTheNewestFinishedBufferOrRepeatsItsOwn) {
    ASSERT_EQ(audio_init(), 0);
    // Before anything is finished: the zero-filled start buffer.
    EXPECT_TRUE(all_equal(play_once(), 0));
    fill_current_buffer(1);
    EXPECT_TRUE(all_equal(play_once(), 1));
    // The emulation is slower than the device: the same buffer again.
    EXPECT_TRUE(all_equal(play_once(), 1));
    // Faster: buffers finished in between are dropped, the newest one plays.
    fill_current_buffer(2);
    fill_current_buffer(3);
    fill_current_buffer(4);
    EXPECT_TRUE(all_equal(play_once(), 4));
    // A buffer being filled is never what plays, even while it is half written.
    for (int i = 0; i < 100; i++) {
        sample_sink.write[0] = sample_sink.write[1] = sample_sink.write[2] = sample_sink.write[3] = 0x99;
        sample_sink.write += AUDIO_FRAME_BYTES;
    }
    EXPECT_TRUE(all_equal(play_once(), 4));
}

TEST_F(AudioDevice, CallbackCopiesOnlyWhatTheBufferHolds) {
    ASSERT_EQ(audio_init(), 0);
    fill_current_buffer(0x1234);
    std::vector<uint8_t> stream(2 * snd_buffer_size, 0xA5);
    audio_callback(nullptr, stream.data(), static_cast<int>(stream.size()));
    EXPECT_EQ(stream[0], 0x34);
    EXPECT_EQ(stream[snd_buffer_size - 1], 0x12);
    EXPECT_EQ(stream[snd_buffer_size], 0);  // silence after the buffer
    EXPECT_EQ(stream.back(), 0);
}

TEST_F(AudioDevice, HandOverNeverShowsATornOrOlderBuffer) {
    // The emulation thread fills buffers with their sequence number while the audio thread keeps
    // taking them; every buffer played must be one whole buffer, never older than the last one.
    ASSERT_EQ(audio_init(), 0);
    const uint16_t last_buffer = 20000;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, went_back{0}, distinct{0};
    std::thread audio_thread([&] {
        std::vector<uint8_t> stream(snd_buffer_size);
        uint16_t newest = 0;
        bool finished = false;
        while (!finished) {
            finished = done.load();
            audio_callback(nullptr, stream.data(), static_cast<int>(stream.size()));
            uint16_t first = static_cast<uint16_t>(stream[0] | (stream[1] << 8));
            for (size_t i = 0; i < stream.size(); i += 2) {
                if (static_cast<uint16_t>(stream[i] | (stream[i + 1] << 8)) != first) {
                    torn++;
                    break;
                }
            }
            if (first < newest) went_back++;
            if (first > newest) distinct++;
            newest = first;
        }
    });
    for (uint16_t n = 1; n <= last_buffer; n++) {
        while (sample_sink.write < sample_sink.end) {
            uint8_t frame[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n), uint8_t(n >> 8)};
            std::memcpy(sample_sink.write, frame, sizeof frame);
            sample_sink.write += AUDIO_FRAME_BYTES;
        }
        audio_swap_buffers();
    }
    done = true;
    audio_thread.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(went_back.load(), 0);
    EXPECT_GT(distinct.load(), 0);
    // The last buffer handed over is the one that stays playing.
    EXPECT_TRUE(all_equal(play_once(), last_buffer));
}

TEST_F(AudioDevice, GeneratorRunsWhileTheDevicePlays) {
    // SDL's own audio thread as the consumer while the generator fills buffers: under a thread
    // checker this shows the whole path, device included, free of races.
    ASSERT_EQ(audio_init(), 0);
    psg_write(PSG_AMPLITUDE_A, 15);
    psg_write(PSG_MIXER, 0x3E);
    psg_write(0, 100);
    audio_resume();
    for (int buffer = 0; buffer < 40; buffer++) {
        for (int i = 0; i < AUDIO_REQUESTED_FRAMES; i++) psg.synth();
        SDL_Delay(5);
    }
    audio_pause();
    EXPECT_EQ(sample_sink.end - sample_sink.write, static_cast<long>(snd_buffer_size));
}

// ---------------------------------------------------------------------------------------------

TEST_F(AudioDevice, CaptureKeepsEveryFrameTheGeneratorProduced) {
    ASSERT_EQ(audio_init(), 0);
    psg_write(PSG_AMPLITUDE_A, 15);
    psg_write(PSG_MIXER, 0x3F);
    audio_capture_start();
    const int frames = 3 * AUDIO_REQUESTED_FRAMES + 100;
    for (int i = 0; i < frames; i++) psg.synth();
    EXPECT_EQ(audio_captured_samples().size(), size_t(3 * AUDIO_REQUESTED_FRAMES * 2));
    audio_capture_stop();
    const std::vector<int16_t>& samples = audio_captured_samples();
    ASSERT_EQ(samples.size(), size_t(frames * 2));
    for (size_t i = 0; i < samples.size(); i += 2) {
        ASSERT_EQ(samples[i], level_left[0][31]) << i;
        ASSERT_EQ(samples[i + 1], level_right[0][31]) << i;
    }
    // Stopped: later buffers are not added.
    for (int i = 0; i < 2 * AUDIO_REQUESTED_FRAMES; i++) psg.synth();
    EXPECT_EQ(audio_captured_samples().size(), size_t(frames * 2));
}

TEST_F(AudioDevice, CaptureStartsAtTheNextFrame) {
    ASSERT_EQ(audio_init(), 0);
    psg_write(PSG_MIXER, 0x3F);
    psg_write(PSG_AMPLITUDE_A, 0);
    for (int i = 0; i < 100; i++) psg.synth();  // silence before the capture
    audio_capture_start();
    psg_write(PSG_AMPLITUDE_A, 15);
    const int frames = 2 * AUDIO_REQUESTED_FRAMES;
    for (int i = 0; i < frames; i++) psg.synth();
    audio_capture_stop();
    const std::vector<int16_t>& samples = audio_captured_samples();
    ASSERT_EQ(samples.size(), size_t(frames * 2));
    EXPECT_EQ(samples.front(), level_left[0][31]);
    EXPECT_EQ(samples[samples.size() - 2], level_left[0][31]);
}

TEST(WavFile, HoldsA16BitStereoPcmStream) {
    char dir_pattern[] = "/tmp/handcpc-wav-XXXXXX";
    std::string dir = mkdtemp(dir_pattern);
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
