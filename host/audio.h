// Audio output: the SDL audio device, the ring of samples between the emulation thread and SDL's
// audio thread, pausing around the menus, and the console's hardware volume (OSS mixer).
//
// The generator (machine/psg.h) writes frames into its sample sink: at `sample_sink.write` until
// `sample_sink.end`, a window of AUDIO_CHUNK_FRAMES frames inside the ring, then it calls
// audio_swap_buffers, which offers the window for playback and opens the next one. The ring has one writer (the emulation thread) and one
// reader (the audio callback); each side owns one frame counter and reads the other's, so neither
// ever waits. The callback plays frames in the order they were made, each once; it pads only when
// the ring is really empty, and fades where it pads. While sound plays, the frame pacer holds the
// emulation to the device's own rate by the ring's fill level (audio_pacing_wait_us).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/psg.h"

constexpr int AUDIO_FRAME_BYTES = 4;          // left, right: signed 16-bit little-endian
// Frames per device period: the smallest period keeps a sound's way to the device short (a
// period at 44.1 kHz is 11.6 ms); a slow device that runs dry at it is given a larger one
// (the `snd_buffer` setting). Periods are powers of two from the smallest to the largest.
constexpr int AUDIO_REQUESTED_FRAMES = 512;
constexpr int AUDIO_PERIOD_LARGEST = 2048;
constexpr int MIXER_VOLUME_DEFAULT = 50;      // percent
constexpr int MIXER_VOLUME_STEP = 2;

// The generator's window: frames written before they are offered to the callback (1.5 ms at
// 44.1 kHz). The ring holds a whole number of windows, so a window never wraps round its end.
constexpr uint32_t AUDIO_CHUNK_FRAMES = 64;
// Frames a fade takes (about 3 ms): where the callback pads, at a seam, and when it starts again.
constexpr uint32_t AUDIO_FADE_FRAMES = 128;
// While sound plays, a frame may start once the ring holds at most this many half device
// periods beyond the one the device is playing: a sound then waits well under 35 ms for its
// callback at 512 frames, and the device still finds a whole period when the emulation starts
// a frame up to a period and a half late (a reset, a busy host). More than
// AUDIO_RING_LIMIT_PERIODS are never queued: an unpaced emulation's surplus is dropped whole
// windows at a time.
constexpr uint32_t AUDIO_PACE_HALF_PERIODS = 3;
constexpr uint32_t AUDIO_RING_LIMIT_PERIODS = 5;

// The ring. `head` counts the frames the generator has offered, `tail` the frames the callback
// has taken; both run on round 2^32 and only their difference (the fill) matters. The emulation
// thread alone stores `head`, the audio thread alone stores `tail`: each publishes its counter
// with a release store after touching the frames, and reads the other's with an acquire load, so
// the frames between the two always belong to exactly one side.
struct AudioRing {
    uint8_t* frames = nullptr;  // capacity x AUDIO_FRAME_BYTES
    uint32_t capacity = 0;      // frames; a power of two and a whole number of windows
    uint32_t limit = 0;         // frames the generator may queue at most
    uint32_t period = 0;        // frames per device period
    uint32_t rate = 0;          // device frames per second
    std::atomic<uint32_t> head{0};
    std::atomic<uint32_t> tail{0};
    // Low 32 bits of the monotonic microsecond clock when the callback last ran (a clock of the
    // device's own pace for the frame pacer).
    std::atomic<uint32_t> taken_at_us{0};
    std::atomic<uint32_t> underruns{0};
    // A point in the stream where the generator's sound jumps: the callback fades out before it
    // and in after it. The serial tells the callback that a new point was set.
    std::atomic<uint32_t> seam_at{0};
    std::atomic<uint32_t> seam_serial{0};
};

struct AudioOutput {
    AudioRing ring;
    std::atomic<bool> ring_ready{false};  // the ring exists: the callback may take frames

    // Emulation thread.
    bool device_open = false;
    bool device_started = false;      // SDL_PauseAudio(0) in force
    std::atomic<bool> paused{true};   // the machine stands still (read by the callback)
    uint32_t head_frames = 0;         // the emulation thread's copy of `head`
    uint8_t* window_start = nullptr;  // where the open window begins
    bool window_in_ring = false;      // false: the ring was full, this window is dropped
    bool dropped = false;             // a window was dropped: the next one in the ring is a seam
    std::atomic<uint32_t> overruns{0};  // windows dropped because the ring was full
    uint32_t resumed_at_us = 0;       // low 32 bits of the monotonic clock at the last resume
    uint8_t spare_window[AUDIO_CHUNK_FRAMES * AUDIO_FRAME_BYTES] = {};  // a dropped window's frames
    // The generator as it stood when the machine was paused, to tell at the resume whether its
    // sound carries straight on.
    bool generator_saved = false;
    PsgState paused_psg;
    PsgGenerator paused_gen;
    int32_t paused_levels[2][PSG_CHANNELS][PSG_LEVEL_POSITIONS];

    // Audio thread.
    bool consumer_playing = false;  // false: starved (start-up, after an underrun); the next sound fades in
    int16_t last_left = 0, last_right = 0;  // the last frame delivered: where a pad's fade starts
    uint32_t seam_done = 0;         // serial of the last seam fully played

    // Capture of the finished buffers (audio_capture_start).
    bool capturing = false;
    size_t capture_skip = 0;  // bytes of the open window written before the capture began
    std::vector<int16_t> captured;  // interleaved left/right samples

    uint32_t requested_frames = AUDIO_REQUESTED_FRAMES;  // frames per device period audio_init asks for
    uint32_t snd_buffer_size = 0;             // bytes per device period, as SDL granted it
    int mixer_volume = MIXER_VOLUME_DEFAULT;  // hardware volume in percent, 0..100; not saved
    // Milliseconds audio_init lets the device settle before and after priming the generator; the
    // headless runner sets 0, since the dummy device has nothing to settle.
    int settle_ms = 1000;
};

extern AudioOutput audio_output;

// Opens the device at the rate the machine's `snd_playback_rate` selects, allocates the ring,
// primes the generator with the machine's settings as they stand (machine/machine_config.h), its
// output format made stereo 16-bit. 0 on success; 1 when the device cannot be opened or the ring
// cannot be allocated (the caller then turns sound off). Leaves the device paused. Callable
// again: it closes first.
int audio_init();
// The device period for a requested number of frames: the largest power of two from
// AUDIO_REQUESTED_FRAMES to AUDIO_PERIOD_LARGEST not above it (the smallest below it).
uint32_t audio_period_frames_of(int32_t frames);
// Closes the device and frees the ring (tests, shutdown). The generator then writes nowhere.
void audio_close();
// SDL's fill routine; runs on the audio thread.
void audio_callback(void* userdata, uint8_t* stream, int len);
// The sample sink's hand-over while the ring exists: called by the generator when
// `sample_sink.write` has reached `sample_sink.end`.
void audio_swap_buffers();
// Stops playback: the machine stands still (menus, hotkeys), so the callback plays out what the
// ring holds and fades to silence; with the player's sound off (`sound_on` false) the device
// itself stops. audio_resume carries on from there; should the generator's state have changed in
// between (a reset, a snapshot or slot load), the callback fades the old sound out and the new
// one in at that point instead of joining them with a jump.
void audio_pause(bool sound_on);
void audio_resume(bool sound_on);  // with sound off the device is stopped instead
// Playing: the device is open, resumed and sound is on.
bool audio_playing(bool sound_on);

// The frame pacer's clock while sound plays. -1: there is no audio clock (no device, paused,
// the player's sound off, or the device has taken nothing for a while); 0: the ring has room for
// the next frame; otherwise the microseconds to sleep before asking again. `now_us` is a
// monotonic clock.
// Between two callbacks the device is taken to play on at its rate, so frames are let through
// evenly rather than in bursts after each callback.
int32_t audio_pacing_wait_us(uint64_t now_us, bool sound_on);

// What the ring has seen since audio_init, for tests and the runner's figures; either thread
// may ask (the ring's geometry is fixed while the device is open).
struct AudioRingStats {
    uint32_t fill;         // frames offered and not yet taken
    uint32_t capacity;     // frames the ring holds
    uint32_t limit;        // frames the generator queues at most
    uint32_t period;       // frames per device period
    uint32_t underruns;    // callbacks that padded while sound was playing
    uint32_t overruns;     // windows dropped because the ring was full
    uint32_t frames_played;  // frames the callback has taken from the ring
};
AudioRingStats audio_ring_stats();

void mixer_volume_up();
void mixer_volume_down();
void mixer_volume_apply();
// The value written with SOUND_MIXER_WRITE_VOLUME: left in the low byte, right in the next.
uint32_t mixer_volume_word(int volume);

// Capture of every finished buffer, independent of the device and of real time: the headless
// runner's WAV output and the tests' sample checks.
void audio_capture_start();
void audio_capture_stop();
// Interleaved left/right samples captured so far (whole buffers only).
const std::vector<int16_t>& audio_captured_samples();
// Writes interleaved 16-bit stereo samples as a RIFF WAVE file. False when it cannot be written.
bool write_wav_file(const char* path, const int16_t* samples, size_t frame_count, int rate);
