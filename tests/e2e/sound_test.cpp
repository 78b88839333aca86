// The CPC 6128's BASIC makes sounds through the firmware; the samples the program produces for
// them are checked for pitch, level, length and stereo placement.
#include <SDL.h>
#include <sched.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/audio.h"
#include "session/commands.h"
#include "machine/cpc_keys.h"
#include "app/frame_loop.h"
#include "app/headless.h"
#include "session/settings.h"
#include "machine/psg.h"
#include "machine/z80.h"
#include "support/headless_fixture.h"
#include "support/test_data.h"

namespace {

constexpr int TYPE_AT_FRAME = 100;  // BASIC's prompt is up well before this
constexpr int KEY_FRAMES = 3;       // each key held for three frames, then up for three

// Types by emulated frames rather than host time, so that the test runs the same at any speed.
struct FrameTyper {
    std::string text;
    int frame = 0;
    FrameHook runner_hook = nullptr;
};
FrameTyper typer;

void type_by_frames() {
    typer.runner_hook();
    int at = typer.frame++ - TYPE_AT_FRAME;
    if (at < 0 || at / (2 * KEY_FRAMES) >= int(typer.text.size())) return;
    CpcKeyCode code = char_to_cpc_key(int8_t(typer.text[at / (2 * KEY_FRAMES)]));
    if (at % (2 * KEY_FRAMES) == 0) cpc_key_event(code, true);
    if (at % (2 * KEY_FRAMES) == KEY_FRAMES) cpc_key_event(code, false);
}

struct Sound {
    std::vector<int16_t> left, right;
    int rate = 0;
    // First and one past the last frame where either side moves by more than the coupling's slow
    // drift: the output is AC-coupled, so a note is its level changes, not a level off zero.
    size_t begin = 0, end = 0;
    double seconds() const { return double(end - begin) / rate; }
};

// Frame to frame, the coupling alone moves the output by a few units at most.
constexpr int SOUND_MOVES_BY = 16;

int16_t peak(const std::vector<int16_t>& v, size_t from, size_t to) {
    int16_t p = 0;
    for (size_t i = from; i < to; i++) p = std::max(p, v[i]);
    return p;
}

// The swing of a square wave or noise between `from` and `to`: its upper level less its lower one
// (the frames at 80 and 20 % of the way up), the chip's level of the channel wherever the
// coupling has moved the two; the band-limited edges' overshoot does not count.
int32_t swing(const std::vector<int16_t>& v, size_t from, size_t to) {
    std::vector<int16_t> sorted(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
    if (sorted.empty()) return 0;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() * 8 / 10] - sorted[sorted.size() * 2 / 10];
}

// Rising crossings from below -threshold to above +threshold between `from` and `to` (the
// output centred on zero by the coupling).
void rising_crossings(const std::vector<int16_t>& v, size_t from, size_t to, int threshold, std::vector<size_t>& at) {
    bool low = false;
    for (size_t i = from; i < to; i++) {
        if (v[i] < -threshold) low = true;
        if (low && v[i] > threshold) {
            at.push_back(i);
            low = false;
        }
    }
}

// Rising crossings of half the peak between `from` and `to`.
int rising_edges(const std::vector<int16_t>& v, size_t from, size_t to, std::vector<size_t>* at = nullptr) {
    const int threshold = peak(v, from, to) / 2;
    int edges = 0;
    for (size_t i = from + 1; i < to; i++) {
        if (v[i - 1] < threshold && v[i] >= threshold) {
            edges++;
            if (at) at->push_back(i);
        }
    }
    return edges;
}

class SoundEndToEnd : public HeadlessRun {
protected:
    // Boots the 6128, types `command` into BASIC and returns what the program produced in the
    // `frames` frames after the command was typed.
    Sound run_basic(const std::string& command, int frames) {
        frames += TYPE_AT_FRAME + 2 * KEY_FRAMES * int(command.size() + 1);
        HeadlessOptions o = options();
        Sound sound;
        if (start(o) != 0) {
            ADD_FAILURE() << "start-up failed";
            return sound;
        }
        typer = FrameTyper{command + "\n", 0, frame_loop.frame_hook};
        frame_loop.frame_hook = type_by_frames;
        EXPECT_EQ(settings.sound_on, 1);
        audio_capture_start();
        headless_run_frames(frames);
        audio_capture_stop();
        sound.rate = psg_output_rate();
        const std::vector<int16_t>& samples = audio_captured_samples();
        for (size_t i = 0; i + 1 < samples.size(); i += 2) {
            sound.left.push_back(samples[i]);
            sound.right.push_back(samples[i + 1]);
        }
        stop();
        size_t first = sound.left.size(), last = 0;
        for (size_t i = 1; i < sound.left.size(); i++) {
            if (std::abs(sound.left[i] - sound.left[i - 1]) > SOUND_MOVES_BY ||
                std::abs(sound.right[i] - sound.right[i - 1]) > SOUND_MOVES_BY) {
                first = std::min(first, i);
                last = i + 1;
            }
        }
        sound.begin = first < last ? first : 0;
        sound.end = last;
        return sound;
    }
};

}  // namespace

TEST_F(SoundEndToEnd, BasicToneIsA220HzSquareWaveInItsChannelsPlace) {
    REQUIRE_CPC_ROMS();
    // Tone period 284, half a second, full volume: 1 MHz / (16 x 284) = 220.07 Hz. BASIC's
    // channel numbers are bits: 1 = A (left), 2 = B (centre), 4 = C (right).
    struct Case {
        const char* command;
        int channel;
        int placement;  // -1 left, 0 centre, +1 right
    };
    const Case cases[] = {
        {"SOUND 1,284,50,15", 0, -1}, {"SOUND 2,284,50,15", 1, 0}, {"SOUND 4,284,50,15", 2, +1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Sound s = run_basic(c.command, 60);
        ASSERT_GT(s.end, s.begin) << "no sound produced";
        EXPECT_NEAR(s.seconds(), 0.5, 0.03);
        // Level: the channel's fixed level 15 on each side, centred on zero (the swing between
        // the pulses and the silence between them); after the note the output dies away to 0.
        const int32_t full_left = psg_levels.left[c.channel][31], full_right = psg_levels.right[c.channel][31];
        EXPECT_NEAR(swing(s.left, s.begin, s.end), full_left, full_left * 0.03);
        EXPECT_NEAR(swing(s.right, s.begin, s.end), full_right, full_right * 0.03 + 2);
        const size_t later = s.end + s.rate / 5;
        ASSERT_LT(later, s.left.size());
        EXPECT_LE(peak(s.left, later, s.left.size()), full_left / 50);
        EXPECT_GE(*std::min_element(s.left.begin() + later, s.left.end()), -full_left / 50);
        // Placement: about twenty times louder on its own side, or equal in the centre.
        const int left = swing(s.left, s.begin, s.end), right = swing(s.right, s.begin, s.end);
        if (c.placement < 0) {
            EXPECT_GT(left, 15 * right);
        } else if (c.placement == 0) {
            EXPECT_EQ(left, right);
        } else {
            EXPECT_GT(right, 15 * left);
        }
        // Pitch over the note once the coupling has centred it, from the rising edges of the
        // louder side.
        const std::vector<int16_t>& loud = full_left >= full_right ? s.left : s.right;
        std::vector<size_t> edges;
        rising_crossings(loud, s.begin + s.rate / 5, s.end, std::max(full_left, full_right) / 4, edges);
        ASSERT_GT(edges.size(), 2u);
        const double hz = double(edges.size() - 1) * s.rate / double(edges.back() - edges.front());
        EXPECT_NEAR(hz, 1e6 / (16 * 284), 0.5);
    }
}

TEST_F(SoundEndToEnd, BasicNoiseIsIrregularAtTheSameLevel) {
    REQUIRE_CPC_ROMS();
    // Tone period 0, noise period 15 on channel A.
    Sound s = run_basic("SOUND 1,0,50,15,,,15", 60);
    ASSERT_GT(s.end, s.begin) << "no sound produced";
    EXPECT_NEAR(s.seconds(), 0.5, 0.03);
    EXPECT_EQ(psg.regs[PSG_NOISE_PERIOD], 15);
    EXPECT_NEAR(swing(s.left, s.begin, s.end), psg_levels.left[0][31], psg_levels.left[0][31] * 0.1);
    // Unlike a tone, the time between rising edges keeps changing, and the level is on about half
    // of the time.
    std::vector<size_t> edges;
    rising_edges(s.left, s.begin, s.end, &edges);
    ASSERT_GT(edges.size(), 50u);
    std::vector<size_t> gaps;
    for (size_t i = 1; i < edges.size(); i++) gaps.push_back(edges[i] - edges[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_GT(gaps.back(), 4 * gaps.front());
    double on = 0;
    for (size_t i = s.begin; i < s.end; i++) on += s.left[i] >= 0;
    const double duty = on / double(s.end - s.begin);
    EXPECT_GT(duty, 0.3);
    EXPECT_LT(duty, 0.7);
}

TEST_F(SoundEndToEnd, BasicVolumeEnvelopeFadesTheTone) {
    REQUIRE_CPC_ROMS();
    // Envelope 1: fifteen steps of -1 volume, three hundredths of a second each; the peak of each
    // tenth of a second then falls by about three levels.
    Sound s = run_basic("ENV 1,15,-1,3:SOUND 1,284,45,15,1", 60);
    ASSERT_GT(s.end, s.begin) << "no sound produced";
    const size_t window = s.rate / 10;
    std::vector<int16_t> peaks;
    for (size_t at = s.begin; at + window <= s.end; at += window) peaks.push_back(swing(s.left, at, at + window));
    ASSERT_GE(peaks.size(), 3u);
    // The firmware takes the first step at once (level 14); level 0 is reached after fourteen
    // steps of 0.03 s, which ends the sound.
    EXPECT_GE(swing(s.left, s.begin, s.begin + s.rate * 3 / 100), psg_levels.left[0][2 * 14 + 1] * 0.95);
    EXPECT_NEAR(s.seconds(), 14 * 0.03, 0.03);
    for (size_t i = 1; i < peaks.size(); i++) EXPECT_LT(peaks[i], peaks[i - 1]) << "window " << i;
    EXPECT_LT(peaks.back(), psg_levels.left[0][31] / 4);
    // The pitch stays that of the tone.
    std::vector<size_t> edges;
    rising_crossings(s.left, s.begin + window / 10, s.begin + window, psg_levels.left[0][2 * 11 + 1] / 8, edges);
    ASSERT_GT(edges.size(), 2u);
    const double hz = double(edges.size() - 1) * s.rate / double(edges.back() - edges.front());
    EXPECT_NEAR(hz, 220.07, 2.0);
}

TEST_F(SoundEndToEnd, RunnerWritesEveryProducedFrameToTheWav) {
    REQUIRE_CPC_ROMS();
    const std::string wav = run_dir.file("out.wav");
    const std::string roms = test_rom_dir();
    const char* argv[] = {"handcpc-run", "--dir", run_dir.path().c_str(), "--roms", roms.c_str(),
                          "--frames", "100", "--no-limit", "--wav", wav.c_str()};
    testing::internal::CaptureStdout();
    const int status = headless_main(int(std::size(argv)), const_cast<char**>(argv));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    FILE* f = std::fopen(wav.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t header[44];
    ASSERT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    auto u32 = [&](int at) {
        return uint32_t(header[at] | header[at + 1] << 8 | header[at + 2] << 16 | uint32_t(header[at + 3]) << 24);
    };
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 4), "RIFF");
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(40), uint32_t(size - 44));
    // About 100 frames of 19968 us at 44100 Hz (the first frame after the reset is shorter).
    EXPECT_NEAR(double(size - 44) / 4, 100 * 0.019968 * 44100, 0.019968 * 44100);
}

TEST_F(SoundEndToEnd, EachEmulatedFrameYieldsItsShareOfSamples) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions o = options();
    ASSERT_EQ(start(o), 0);
    headless_run_frames(20);
    audio_capture_start();
    const size_t before = audio_captured_samples().size();
    headless_run_frames(100);
    audio_capture_stop();
    const size_t frames = (audio_captured_samples().size() - before) / 2;
    stop();
    // 312 lines of 64 us per frame; the rate does not depend on how fast the host runs.
    EXPECT_NEAR(double(frames), 100 * 0.019968 * 44100, 2.0);
}

TEST_F(SoundEndToEnd, WithoutAnAudioDeviceTheMachineRunsSilently) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions o = options();
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    const std::string previous = saved ? saved : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    const int status = start(o);
    const std::string err = testing::internal::GetCapturedStderr();
    if (saved) setenv("SDL_AUDIODRIVER", previous.c_str(), 1); else unsetenv("SDL_AUDIODRIVER");
    ASSERT_EQ(status, 0);
    EXPECT_NE(err.find("Could not open audio: "), std::string::npos) << err;
    EXPECT_NE(err.find("audio_init() failed. Disabling sound.\n"), std::string::npos) << err;
    EXPECT_EQ(settings.sound_on, 0);
    audio_capture_start();
    headless_run_frames(60);
    audio_capture_stop();
    EXPECT_EQ(headless_frame_count(), 60);
    EXPECT_TRUE(audio_captured_samples().empty());
    // The machine itself ran: the firmware set up the sound chip's mixer on the way to BASIC.
    EXPECT_NE(psg.regs[PSG_MIXER], 0);
    stop();
}

TEST_F(SoundEndToEnd, PlaybackRunsAfterStartUpAndResumesAfterAHotkeyOnlyWithSoundOn) {
    REQUIRE_CPC_ROMS();
    HeadlessOptions o = options();
    ASSERT_EQ(start(o), 0);
    ASSERT_EQ(settings.sound_on, 1);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);
    headless_run_frames(5);
    hotkey_action(C_FPS, true);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);
    // Sound switched off (as the settings menu does): the hotkey's pause is not undone.
    settings.sound_on = 0;
    hotkey_action(C_FPS, true);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PAUSED);
    stop();
}

// ---------------------------------------------------------------------------------------------
// One clock: while sound plays, the device's consumption paces the emulation, so a steady tone
// reaches the listener without a single piece dropped or played twice, whatever the device's
// rate.

namespace {

// BASIC's 220 Hz tone on channel A for 25 seconds: tone period 284, 1 MHz / (16 x 284) Hz.
const char* const LONG_TONE = "SOUND 1,284,2500,15";
constexpr double TONE_HALF_PERIOD = 44100.0 / (2.0 * 1e6 / (16 * 284));  // 100.19 frames
constexpr int HALF_PERIOD_SLACK = 2;

// Boots the 6128 unpaced, types the long tone and runs until BASIC has started it. The run then
// goes on paced by the limiter (as a player's would), on the host's clock.
bool boot_into_long_tone(HeadlessRun& run, const HeadlessOptions& options) {
    if (run.start(options) != 0) return false;
    typer = FrameTyper{std::string(LONG_TONE) + "\n", 0, frame_loop.frame_hook};
    frame_loop.frame_hook = type_by_frames;
    // The sound chip's registers outlast a stop and a start: only what BASIC does after the
    // command was typed counts.
    const int typed = TYPE_AT_FRAME + 2 * KEY_FRAMES * int(typer.text.size());
    for (int frame = 0; frame < 600; frame++) {
        headless_run_frames(1);
        if (typer.frame > typed && psg.regs[PSG_AMPLITUDE_A] == 15 && psg.regs[0] == (284 & 0xFF) && psg.regs[1] == (284 >> 8)) {
            settings.cpc_speed_limiter = 50;
            pacer.tick_source = SDL_GetTicks;
            return true;
        }
    }
    return false;
}

struct HalfPeriods {
    size_t count = 0;
    size_t broken = 0;  // more than the slack away from the tone's half period
};

// The distances between successive crossings of half the peak, rising and falling, in
// left[from, to).
HalfPeriods half_periods(const std::vector<int16_t>& left, size_t from, size_t to) {
    HalfPeriods result;
    const int threshold = peak(left, from, to) / 2;
    size_t last = 0;
    for (size_t i = from + 1; i < to; i++) {
        const bool crossed = (left[i - 1] < threshold) != (left[i] < threshold);
        if (!crossed) continue;
        if (last != 0) {
            result.count++;
            if (std::abs(double(i - last) - TONE_HALF_PERIOD) > HALF_PERIOD_SLACK) result.broken++;
        }
        last = i;
    }
    return result;
}

// A device of the test's own: a thread that takes one period (the ring's) at a time at `rate`
// frames per second of its clock, which runs `time_scale` times as fast as the wall clock (so
// that 20 emulated seconds take less than 20 real ones; the emulation then has to keep pace with
// that, which it does with room to spare).
struct TestDevice {
    TestDevice(double frames_per_second, double scale) : rate(frames_per_second), time_scale(scale) {}
    double rate;
    double time_scale;
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> frames_heard{0};
    std::vector<int16_t> left;                 // what was heard, left channel
    AudioRingStats after_first_second{};
    // The ring's figures when the device has heard `heard_to` frames: the emulation stops once
    // it has, while the device may still take a period or two before it is stopped.
    uint32_t heard_to = UINT32_MAX;
    AudioRingStats at_heard_to{};
    std::thread thread;

    void start() {
        thread = std::thread([this] {
            const uint32_t frames = audio_ring_stats().period;
            std::vector<uint8_t> stream(frames * AUDIO_FRAME_BYTES);
            const auto period = std::chrono::duration<double>(frames / (rate * time_scale));
            auto next = std::chrono::steady_clock::now();
            for (uint32_t n = 0; !stop.load(); n++) {
                next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                std::this_thread::sleep_until(next);
                audio_callback(nullptr, stream.data(), static_cast<int>(stream.size()));
                for (size_t i = 0; i < frames; i++)
                    left.push_back(static_cast<int16_t>(stream[4 * i] | stream[4 * i + 1] << 8));
                if (frames_heard.load() < 44100 && frames_heard.load() + frames >= 44100)
                    after_first_second = audio_ring_stats();
                if (frames_heard.load() < heard_to && frames_heard.load() + frames >= heard_to) at_heard_to = audio_ring_stats();
                frames_heard += frames;
            }
        });
    }
    void finish() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

// Twice as fast as the wall clock; under the thread checker the emulation itself runs only a few
// times faster than the CPC, so there the device keeps real time.
// Its checks of timing are left out there too: the run is for the checker's race reports.
#if defined(__SANITIZE_THREAD__)
constexpr double DEVICE_TIME_SCALE = 1.0;
constexpr bool TIMING_CHECKED = false;
#else
constexpr double DEVICE_TIME_SCALE = 2.0;
constexpr bool TIMING_CHECKED = true;
#endif
constexpr const char* TIMING_NOT_CHECKED = "timing is not checked under the thread checker";

// A device's rate (times 44.1 kHz) and its period (the `snd_buffer` setting).
struct DeviceCase {
    double rate;
    int period;
    const char* name;
};

void PrintTo(const DeviceCase& d, std::ostream* os) { *os << d.rate << " x 44.1 kHz, " << d.period << " frames"; }

class SoundClock : public HeadlessRun, public ::testing::WithParamInterface<DeviceCase> {};

}  // namespace

TEST_P(SoundClock, ASteadyToneIsHeardWholeAtTheDevicesRate) {
    REQUIRE_CPC_ROMS();
    run_dir.write("set/default.set", "snd_buffer=" + std::to_string(GetParam().period) + "\n");
    ASSERT_TRUE(boot_into_long_tone(*this, options())) << "the tone did not start";
    // The test's thread becomes the device: SDL's own stops calling back.
    SDL_PauseAudio(1);
    SDL_LockAudio();
    SDL_UnlockAudio();
    ASSERT_EQ(audio_ring_stats().period, uint32_t(GetParam().period));
    TestDevice device(44100.0 * GetParam().rate, DEVICE_TIME_SCALE);
    const uint32_t seconds = 20;
    device.heard_to = seconds * 44100u;
    device.start();
    const int frames_before = headless_frame_count();
    while (device.frames_heard.load() < seconds * 44100u) headless_run_frames(1);
    device.finish();
    const AudioRingStats end = device.at_heard_to;
    const int frames_run = headless_frame_count() - frames_before;
    stop();
    if (!TIMING_CHECKED) GTEST_SKIP() << TIMING_NOT_CHECKED;

    // After the first second the ring neither ran dry nor overflowed.
    EXPECT_EQ(end.underruns, device.after_first_second.underruns);
    EXPECT_EQ(end.overruns, device.after_first_second.overruns);
    // The emulation ran at the device's rate: 20 seconds of its sound, 50.08 frames a second.
    EXPECT_NEAR(frames_run, seconds * 44100 / (0.019968 * 44100), 6);
    // Every half period the listener heard after the first second is the tone's.
    const HalfPeriods heard = half_periods(device.left, 44100, seconds * 44100u);
    std::printf("[ device at %.2f x 44.1 kHz, %d-frame periods: %d frames for %u s of sound, %zu half periods, "
                "%zu broken; underruns %u in the first second, %u after; overruns %u after ]\n",
                GetParam().rate, GetParam().period, frames_run, seconds, heard.count, heard.broken, device.after_first_second.underruns,
                end.underruns - device.after_first_second.underruns, end.overruns - device.after_first_second.overruns);
    EXPECT_GT(heard.count, size_t(2 * 220 * (seconds - 2)));
    EXPECT_EQ(heard.broken, 0u);
}

// The longest run of frames near zero, between the two levels of the square wave (a steady
// square passes there only on its edges, one or two frames at a time; a fade stays there).
size_t longest_partial_run(const std::vector<int16_t>& left, size_t from, size_t to, int16_t full) {
    size_t longest = 0, run = 0;
    for (size_t i = from; i < to; i++) {
        // Between the two levels of the square (centred on zero by the coupling): an edge takes a
        // frame or two, a fade or silence far longer.
        run = std::abs(left[i]) < full * 3 / 10 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

using SoundSeams = HeadlessRun;

TEST_F(SoundSeams, AHotkeyCarriesTheToneStraightOnAndAResetFadesIt) {
    REQUIRE_CPC_ROMS();
    ASSERT_TRUE(boot_into_long_tone(*this, options())) << "the tone did not start";
    SDL_PauseAudio(1);
    SDL_LockAudio();
    SDL_UnlockAudio();
    TestDevice device(44100.0, DEVICE_TIME_SCALE);
    device.start();
    auto play_until = [&](uint32_t frames_heard) {
        while (device.frames_heard.load() < frames_heard) headless_run_frames(1);
    };
    play_until(2 * 44100);
    // Hotkeys that leave the machine alone: the device plays on from the ring meanwhile.
    for (int i = 0; i < 4; i++) {
        hotkey_action(C_FPS, true);
        play_until(uint32_t((2.25 + 0.25 * i) * 44100));
    }
    const AudioRingStats before_reset = audio_ring_stats();
    const size_t reset_heard = device.frames_heard.load();
    hotkey_action(C_RESET, true);
    play_until(uint32_t(reset_heard + 44100));
    device.finish();
    const AudioRingStats end = audio_ring_stats();
    stop();
    if (!TIMING_CHECKED) GTEST_SKIP() << TIMING_NOT_CHECKED;

    const int16_t full = peak(device.left, 44100, reset_heard);
    // Up to the reset (and the ring's worth after it): the tone whole, every half period, with
    // the frame-rate hotkey pressed four times on the way.
    const HalfPeriods steady = half_periods(device.left, 44100, reset_heard);
    EXPECT_GT(steady.count, size_t(2 * 220 * 2));
    EXPECT_EQ(steady.broken, 0u);
    EXPECT_LE(longest_partial_run(device.left, 44100, reset_heard, full), 2u);
    // The reset joins the old tone to the machine's new sound by a fade, not a jump; nothing ran dry.
    EXPECT_GE(longest_partial_run(device.left, reset_heard, device.left.size(), full), AUDIO_FADE_FRAMES / 4);
    EXPECT_EQ(end.underruns, before_reset.underruns);
}

using SoundClockWithSkipping = HeadlessRun;

TEST_F(SoundClockWithSkipping, SkippedFramesAreHeldToTheDevicesRateToo) {
    // Frame skipping spares the host the drawing; with the audio clock the CPC still runs at the
    // device's rate, not at three times the limiter's.
    REQUIRE_CPC_ROMS();
    ASSERT_TRUE(boot_into_long_tone(*this, options())) << "the tone did not start";
    settings.host_skip_max_frame = 2;
    SDL_PauseAudio(1);
    SDL_LockAudio();
    SDL_UnlockAudio();
    TestDevice device(44100.0, DEVICE_TIME_SCALE);
    device.start();
    while (device.frames_heard.load() < 44100u) headless_run_frames(1);
    const int frames_before = headless_frame_count();
    const uint32_t shown_before = frame_loop.frames_displayed;
    const uint32_t heard_before = device.frames_heard.load();
    const AudioRingStats ring_before = audio_ring_stats();
    while (device.frames_heard.load() < heard_before + 3 * 44100u) headless_run_frames(1);
    device.finish();
    const AudioRingStats ring_after = audio_ring_stats();
    const int frames_run = headless_frame_count() - frames_before;
    const uint32_t shown = frame_loop.frames_displayed - shown_before;
    stop();
    if (!TIMING_CHECKED) GTEST_SKIP() << TIMING_NOT_CHECKED;
    EXPECT_NEAR(frames_run, 3 / 0.019968, 4);
    EXPECT_NEAR(double(shown), frames_run / 3.0, 2);
    EXPECT_EQ(ring_after.underruns, ring_before.underruns);
    EXPECT_EQ(ring_after.overruns, ring_before.overruns);
}

// The short period at the rates devices are found at; the larger one a slow device is given.
INSTANTIATE_TEST_SUITE_P(DeviceRates, SoundClock,
                         ::testing::Values(DeviceCase{0.98, 512, "TwoPercentSlow"}, DeviceCase{1.0, 512, "Exact"},
                                           DeviceCase{1.02, 512, "TwoPercentFast"},
                                           DeviceCase{1.16, 512, "SixteenPercentFast"},
                                           DeviceCase{0.98, 1024, "TwoPercentSlowPeriod1024"}),
                         [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The same through SDL's own audio path: its file-writing driver takes a period and then sleeps
// SDL_DISKAUDIODELAY milliseconds: for 512 frames 10 (about 16 % faster than 44.1 kHz), 11 (5 %
// faster) or 12 (3 % slower); for 1024 frames 20 (16 % faster) or 23 (1 % faster). The file holds
// what a listener would hear.

namespace {

struct DiskDelay {
    const char* delay_ms;
    int period;  // frames: the `snd_buffer` setting
    const char* name;
    int busy = 0;  // threads that spin beside the emulation on its one processor
};

void PrintTo(const DiskDelay& d, std::ostream* os) {
    *os << d.delay_ms << " ms, " << d.period << " frames";
    if (d.busy) *os << ", " << d.busy << " busy neighbours";
}

// The emulation (and the audio thread SDL starts from it) held to the processor it runs on, with
// `count` threads that never sleep beside it there, as other programs on a one-core console
// would be: the pacer and the audio thread get their turns only as the scheduler gives them.
struct BusyNeighbours {
    explicit BusyNeighbours(int count) {
        if (count == 0) return;
        sched_getaffinity(0, sizeof old_mask, &old_mask);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        pinned = sched_setaffinity(0, sizeof one, &one) == 0;
        for (int i = 0; i < count; i++)
            threads.emplace_back([this] {
                volatile uint64_t spins = 0;
                while (!stop.load(std::memory_order_relaxed)) spins = spins + 1;
            });
    }
    ~BusyNeighbours() {
        stop = true;
        for (std::thread& t : threads) t.join();
        if (pinned) sched_setaffinity(0, sizeof old_mask, &old_mask);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    cpu_set_t old_mask;
    bool pinned = false;
};

class SoundThroughSdl : public HeadlessRun, public ::testing::WithParamInterface<DiskDelay> {};

// Sets an environment variable for the life of the object.
struct ScopedEnv {
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_);
    }
    const char* name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace

TEST_P(SoundThroughSdl, TenSecondsOfToneWithoutABrokenHalfPeriod) {
    REQUIRE_CPC_ROMS();
    const std::string played = run_dir.file("played.raw");
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", played);
    ScopedEnv delay("SDL_DISKAUDIODELAY", GetParam().delay_ms);
    run_dir.write("set/default.set", "snd_buffer=" + std::to_string(GetParam().period) + "\n");
    BusyNeighbours neighbours(GetParam().busy);
    ASSERT_TRUE(boot_into_long_tone(*this, options())) << "the tone did not start";
    ASSERT_EQ(audio_ring_stats().period, uint32_t(GetParam().period));
    // Twelve seconds of the tone at the device's pace.
    const auto began = std::chrono::steady_clock::now();
    const uint64_t tstates_before = z80.accounted_tstates;
    const AudioRingStats unpaced = audio_ring_stats();  // the boot ran unpaced: windows dropped
    const int frames = 12 * 50;
    headless_run_frames(frames);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double emulated = double(z80.accounted_tstates - tstates_before) / 4e6;
    const AudioRingStats ring = audio_ring_stats();
    stop();

    FILE* f = std::fopen(played.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<int16_t> left;
    int16_t frame[2];
    while (std::fread(frame, sizeof frame, 1, f) == 1) left.push_back(frame[0]);
    std::fclose(f);
    // From a second after the tone began, ten seconds of it.
    const auto first = std::find_if(left.begin(), left.end(), [](int16_t v) { return v != 0; });
    ASSERT_NE(first, left.end()) << "nothing was played";
    const size_t from = size_t(first - left.begin()) + 44100;
    ASSERT_GE(left.size(), from + 10 * 44100) << "the device played too little";
    const HalfPeriods heard = half_periods(left, from, from + 10 * 44100);
    if (!TIMING_CHECKED) GTEST_SKIP() << TIMING_NOT_CHECKED;
    std::printf("[ disk delay %s ms, %d-frame periods, %d busy: %zu half periods, %zu broken; speed %.3f; paced: underruns %u, overruns %u ]\n",
                GetParam().delay_ms, GetParam().period, GetParam().busy, heard.count, heard.broken, emulated / wall, ring.underruns - unpaced.underruns,
                ring.overruns - unpaced.overruns);
    EXPECT_GT(heard.count, size_t(2 * 220 * 10 - 10));
    EXPECT_EQ(heard.broken, 0u);
}

INSTANTIATE_TEST_SUITE_P(DiskDriver, SoundThroughSdl,
                         ::testing::Values(DiskDelay{"10", 512, "Delay10"}, DiskDelay{"11", 512, "Delay11"},
                                           DiskDelay{"12", 512, "Delay12"},
                                           DiskDelay{"10", 512, "Delay10TwoBusyNeighbours", 2},
                                           DiskDelay{"12", 512, "Delay12TwoBusyNeighbours", 2},
                                           DiskDelay{"20", 1024, "Period1024Delay20"},
                                           DiskDelay{"23", 1024, "Period1024Delay23"}),
                         [](const ::testing::TestParamInfo<DiskDelay>& info) { return std::string(info.param.name); });
