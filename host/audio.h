// Audio output: the SDL audio device, the sample buffers handed from the emulation thread to SDL's
// audio thread, pausing around the menus, and the console's hardware volume (OSS mixer).
//
// The generator (machine/psg.h) writes frames into its sample sink: at `sample_sink.write` until
// `sample_sink.end`, then it calls audio_swap_buffers, which offers the full buffer for playback
// and hands it a free one. Three
// buffers rotate, so the buffer the callback is copying is never the one being refilled: the
// callback takes the newest finished buffer (or plays its current one again) and neither side
// ever waits for the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/psg.h"

constexpr int AUDIO_FRAME_BYTES = 4;          // left, right: signed 16-bit little-endian
constexpr int AUDIO_REQUESTED_FRAMES = 1024;  // frames per device period
constexpr int MIXER_VOLUME_DEFAULT = 50;      // percent
constexpr int MIXER_VOLUME_STEP = 2;

extern uint32_t snd_buffer_size;   // bytes per buffer: the device period granted by SDL
extern int mixer_volume;           // hardware volume in percent, 0..100; not saved
// Milliseconds audio_init lets the device settle before and after priming the generator; the
// headless runner sets 0, since the dummy device has nothing to settle.
extern int audio_settle_ms;

// Opens the device at the rate `snd_playback_rate` selects, allocates the buffers, primes the
// generator. 0 on success; 1 when the device cannot be opened or the buffers cannot be allocated
// (the caller then turns sound off). Leaves the device paused. Callable again: it closes first.
int audio_init();
// Closes the device and frees the buffers (tests, shutdown). The generator then writes nowhere.
void audio_close();
// SDL's fill routine; runs on the audio thread.
void audio_callback(void* userdata, uint8_t* stream, int len);
// The sample sink's hand-over while the buffers exist: called by the generator when
// `sample_sink.write` has reached `sample_sink.end`.
void audio_swap_buffers();
void audio_pause();
void audio_resume();  // only while `sound_on` is set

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
