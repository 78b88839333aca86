// Audio output on SDL 1.2: device, sample ring, pause and resume, OSS hardware volume.
#include "host/audio.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#if __has_include(<sys/soundcard.h>)
#include <sys/soundcard.h>
#else
#include <linux/soundcard.h>
#endif

#include "host/pacer.h"
#include "base/safe_file.h"
#include "machine/machine_config.h"
#include "machine/psg.h"

AudioOutput audio_output;

namespace {

void capture_bytes(const uint8_t* data, size_t bytes) {
    for (size_t i = 0; i + 1 < bytes; i += 2)
        audio_output.captured.push_back(static_cast<int16_t>(data[i] | (data[i + 1] << 8)));
}

uint32_t now_us32() { return static_cast<uint32_t>(monotonic_us()); }

int16_t sample_at(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
void store_sample(uint8_t* p, int32_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// Gain in 0..AUDIO_FADE_FRAMES for the frame at stream position `pos` near the seam `seam`.
uint32_t seam_gain(uint32_t pos, uint32_t seam) {
    const int32_t d = static_cast<int32_t>(pos - seam);
    const int32_t f = static_cast<int32_t>(AUDIO_FADE_FRAMES);
    if (d < -f || d >= f) return AUDIO_FADE_FRAMES;
    return static_cast<uint32_t>(d < 0 ? -d - 1 : d + 1);
}

// The frames a window of the generator has written so far.
uint32_t open_window_frames() {
    if (!audio_output.window_in_ring || !sample_sink.write) return 0;
    return static_cast<uint32_t>(sample_sink.write - audio_output.window_start) / AUDIO_FRAME_BYTES;
}

void mark_seam(uint32_t at) {
    audio_output.ring.seam_at.store(at, std::memory_order_relaxed);
    audio_output.ring.seam_serial.fetch_add(1, std::memory_order_release);
}

void open_window() {
    const uint32_t fill = audio_output.head_frames - audio_output.ring.tail.load(std::memory_order_acquire);
    audio_output.window_in_ring = fill + AUDIO_CHUNK_FRAMES <= audio_output.ring.limit;
    if (audio_output.window_in_ring) {
        audio_output.window_start = audio_output.ring.frames + static_cast<size_t>(audio_output.head_frames & (audio_output.ring.capacity - 1)) * AUDIO_FRAME_BYTES;
    } else {
        audio_output.window_start = audio_output.spare_window;
    }
    sample_sink = SampleSink{audio_output.window_start, audio_output.window_start + AUDIO_CHUNK_FRAMES * AUDIO_FRAME_BYTES, audio_swap_buffers};
}

bool generator_unchanged() {
    return std::memcmp(&audio_output.paused_psg, &psg, sizeof psg) == 0 &&
           std::memcmp(&audio_output.paused_gen, &psg_gen, sizeof psg_gen) == 0 &&
           std::memcmp(audio_output.paused_levels[0], psg_levels.left, sizeof psg_levels.left) == 0 &&
           std::memcmp(audio_output.paused_levels[1], psg_levels.right, sizeof psg_levels.right) == 0;
}

}  // namespace

void audio_callback(void*, uint8_t* stream, int len) {
    if (!audio_output.ring_ready.load(std::memory_order_acquire) || len <= 0) return;
    const uint32_t want = static_cast<uint32_t>(len) / AUDIO_FRAME_BYTES;
    const uint32_t tail = audio_output.ring.tail.load(std::memory_order_relaxed);
    const uint32_t avail = audio_output.ring.head.load(std::memory_order_acquire) - tail;
    // Starved, the callback waits for a whole period before it plays again, so that one late
    // frame does not turn into a string of short gaps.
    uint32_t take = avail < want ? avail : want;
    if (!audio_output.consumer_playing && avail < want) take = 0;

    const uint32_t first = tail & (audio_output.ring.capacity - 1);
    const uint32_t before_end = audio_output.ring.capacity - first;
    const uint32_t part = take < before_end ? take : before_end;
    std::memcpy(stream, audio_output.ring.frames + static_cast<size_t>(first) * AUDIO_FRAME_BYTES, static_cast<size_t>(part) * AUDIO_FRAME_BYTES);
    std::memcpy(stream + static_cast<size_t>(part) * AUDIO_FRAME_BYTES, audio_output.ring.frames,
                static_cast<size_t>(take - part) * AUDIO_FRAME_BYTES);

    // Fades: in after a gap, out and in again round a seam.
    const uint32_t serial = audio_output.ring.seam_serial.load(std::memory_order_acquire);
    const bool seam_open = serial != audio_output.seam_done;
    const uint32_t seam = audio_output.ring.seam_at.load(std::memory_order_relaxed);
    if (!audio_output.consumer_playing || seam_open) {
        for (uint32_t i = 0; i < take; i++) {
            uint32_t gain = AUDIO_FADE_FRAMES;
            if (!audio_output.consumer_playing && i < AUDIO_FADE_FRAMES) gain = i + 1;
            if (seam_open) {
                const uint32_t g = seam_gain(tail + i, seam);
                if (g < gain) gain = g;
            }
            if (gain == AUDIO_FADE_FRAMES) continue;
            uint8_t* frame = stream + static_cast<size_t>(i) * AUDIO_FRAME_BYTES;
            store_sample(frame, sample_at(frame) * static_cast<int32_t>(gain) / static_cast<int32_t>(AUDIO_FADE_FRAMES));
            store_sample(frame + 2, sample_at(frame + 2) * static_cast<int32_t>(gain) / static_cast<int32_t>(AUDIO_FADE_FRAMES));
        }
        if (seam_open && static_cast<int32_t>(tail + take - seam) >= static_cast<int32_t>(AUDIO_FADE_FRAMES))
            audio_output.seam_done = serial;
    }
    if (take > 0) {
        const uint8_t* last = stream + static_cast<size_t>(take - 1) * AUDIO_FRAME_BYTES;
        audio_output.last_left = sample_at(last);
        audio_output.last_right = sample_at(last + 2);
    }

    // A true underrun: the pad falls from the last frame to silence instead of cutting it off.
    if (take < want) {
        for (uint32_t i = take; i < want; i++) {
            const uint32_t k = i - take + 1;
            const int32_t gain = k < AUDIO_FADE_FRAMES ? static_cast<int32_t>(AUDIO_FADE_FRAMES - k) : 0;
            uint8_t* frame = stream + static_cast<size_t>(i) * AUDIO_FRAME_BYTES;
            store_sample(frame, audio_output.last_left * gain / static_cast<int32_t>(AUDIO_FADE_FRAMES));
            store_sample(frame + 2, audio_output.last_right * gain / static_cast<int32_t>(AUDIO_FADE_FRAMES));
        }
        // A fall cut short by the end of the period goes on from where it got to.
        const uint8_t* end = stream + static_cast<size_t>(want - 1) * AUDIO_FRAME_BYTES;
        audio_output.last_left = sample_at(end);
        audio_output.last_right = sample_at(end + 2);
        // While the machine stands still the ring simply runs dry: that is no fault.
        if (!audio_output.paused.load(std::memory_order_relaxed)) audio_output.ring.underruns.fetch_add(1, std::memory_order_relaxed);
    }
    audio_output.consumer_playing = take == want;
    const size_t whole = static_cast<size_t>(want) * AUDIO_FRAME_BYTES;
    if (whole < static_cast<size_t>(len)) std::memset(stream + whole, 0, static_cast<size_t>(len) - whole);

    audio_output.ring.taken_at_us.store(now_us32(), std::memory_order_relaxed);
    audio_output.ring.tail.store(tail + take, std::memory_order_release);
}

void audio_swap_buffers() {
    if (!audio_output.ring_ready.load(std::memory_order_relaxed)) {
        // A generator primed without the device's ring has nowhere to go next: it stops storing.
        psg_discard_output();
        return;
    }
    if (audio_output.capturing) {
        const size_t bytes = static_cast<size_t>(sample_sink.write - audio_output.window_start);
        if (bytes > audio_output.capture_skip) capture_bytes(audio_output.window_start + audio_output.capture_skip, bytes - audio_output.capture_skip);
        audio_output.capture_skip = 0;
    }
    if (!audio_output.window_in_ring) {
        // The ring was full when this window opened; should the device have taken frames since,
        // the window still goes in.
        open_window();
        if (audio_output.window_in_ring) std::memcpy(audio_output.window_start, audio_output.spare_window, sizeof audio_output.spare_window);
    }
    if (audio_output.window_in_ring) {
        if (audio_output.dropped) mark_seam(audio_output.head_frames);
        audio_output.dropped = false;
        audio_output.head_frames += AUDIO_CHUNK_FRAMES;
        audio_output.ring.head.store(audio_output.head_frames, std::memory_order_release);
    } else {
        audio_output.dropped = true;
        audio_output.overruns.fetch_add(1, std::memory_order_relaxed);
    }
    open_window();
}

int32_t audio_pacing_wait_us(uint64_t now_us, bool sound_on) {
    if (!audio_playing(sound_on) || !audio_output.ring_ready.load(std::memory_order_relaxed)) return -1;
    const uint32_t now = static_cast<uint32_t>(now_us);
    const uint32_t tail = audio_output.ring.tail.load(std::memory_order_acquire);
    const uint32_t since_take = now - audio_output.ring.taken_at_us.load(std::memory_order_relaxed);
    const uint32_t since_resume = now - audio_output.resumed_at_us;
    const uint32_t since = since_take < since_resume ? since_take : since_resume;
    const uint64_t period_us = uint64_t(audio_output.ring.period) * 1000000 / audio_output.ring.rate;
    // A device that has taken nothing for three periods and a bit is not playing: no clock to follow.
    if (since > 3 * period_us + 50000) return -1;
    const uint32_t fill = audio_output.head_frames - tail + open_window_frames();
    uint64_t played = uint64_t(since) * audio_output.ring.rate / 1000000;
    if (played > audio_output.ring.period) played = audio_output.ring.period;
    const uint64_t estimate = fill > played ? fill - played : 0;
    const uint64_t level = uint64_t(AUDIO_PACE_HALF_PERIODS) * audio_output.ring.period / 2;
    if (estimate <= level) return 0;
    uint64_t wait = (estimate - level) * 1000000 / audio_output.ring.rate;
    // The device takes a period at a time, and may run faster than it says: past the estimate,
    // and at least every two milliseconds, ask again.
    if (wait < 1000) wait = 1000;
    if (wait > 2000) wait = 2000;
    return static_cast<int32_t>(wait);
}

AudioRingStats audio_ring_stats() {
    AudioRingStats stats{};
    if (!audio_output.ring_ready.load(std::memory_order_acquire)) return stats;
    const uint32_t tail = audio_output.ring.tail.load(std::memory_order_acquire);
    stats.fill = audio_output.ring.head.load(std::memory_order_acquire) - tail;
    stats.capacity = audio_output.ring.capacity;
    stats.limit = audio_output.ring.limit;
    stats.period = audio_output.ring.period;
    stats.underruns = audio_output.ring.underruns.load(std::memory_order_relaxed);
    stats.overruns = audio_output.overruns.load(std::memory_order_relaxed);
    stats.frames_played = tail;
    return stats;
}

// ---------------------------------------------------------------------------------------------

static void free_ring() {
    audio_output.ring_ready.store(false, std::memory_order_release);
    delete[] audio_output.ring.frames;
    audio_output.ring.frames = nullptr;
    audio_output.ring.capacity = 0;
    sample_sink = SampleSink{nullptr, nullptr, psg_discard_output};
    audio_output.window_start = nullptr;
    audio_output.window_in_ring = false;
}

void audio_close() {
    if (audio_output.device_open) {
        SDL_CloseAudio();  // returns once the audio thread has stopped
        audio_output.device_open = false;
    }
    audio_output.device_started = false;
    audio_output.paused.store(true, std::memory_order_relaxed);
    free_ring();
    psg_discard_output();
}

uint32_t audio_period_frames_of(int32_t frames) {
    uint32_t period = AUDIO_REQUESTED_FRAMES;
    while (period < static_cast<uint32_t>(AUDIO_PERIOD_LARGEST) && static_cast<int64_t>(period) * 2 <= frames) period *= 2;
    return period;
}

int audio_init() {
    audio_close();
    // The only output format the device is opened with: stereo, signed 16-bit.
    machine_config.snd_stereo = 1;
    machine_config.snd_16bit = 1;

    // No audio thread runs now: both sides start from an empty ring.
    audio_output.consumer_playing = false;
    audio_output.last_left = audio_output.last_right = 0;
    audio_output.seam_done = 0;
    audio_output.ring.head.store(0, std::memory_order_relaxed);
    audio_output.ring.tail.store(0, std::memory_order_relaxed);
    audio_output.ring.underruns.store(0, std::memory_order_relaxed);
    audio_output.ring.seam_serial.store(0, std::memory_order_relaxed);
    audio_output.head_frames = 0;
    audio_output.overruns.store(0, std::memory_order_relaxed);
    audio_output.dropped = false;
    audio_output.generator_saved = false;

    SDL_AudioSpec desired = {};
    SDL_AudioSpec granted = {};
    // Opened at the rate the generator produces, so the pitch is right at every table rate.
    desired.freq = psg_rate_for_setting();
    desired.format = AUDIO_S16LSB;
    desired.channels = static_cast<Uint8>(machine_config.snd_stereo + 1);
    desired.samples = static_cast<Uint16>(audio_period_frames_of(static_cast<int32_t>(audio_output.requested_frames)));
    desired.callback = audio_callback;
    desired.userdata = nullptr;
    if (SDL_OpenAudio(&desired, &granted) < 0) {
        std::fprintf(stderr, "Could not open audio: %s\n", SDL_GetError());
        return 1;
    }
    audio_output.device_open = true;

    audio_output.snd_buffer_size = granted.size - granted.size % AUDIO_FRAME_BYTES;
    audio_output.ring.period = audio_output.snd_buffer_size / AUDIO_FRAME_BYTES;
    audio_output.ring.rate = granted.freq > 0 ? static_cast<uint32_t>(granted.freq) : 44100u;
    audio_output.ring.limit = AUDIO_RING_LIMIT_PERIODS * audio_output.ring.period;
    audio_output.ring.limit -= audio_output.ring.limit % AUDIO_CHUNK_FRAMES;
    audio_output.ring.capacity = AUDIO_CHUNK_FRAMES;
    while (audio_output.ring.capacity < audio_output.ring.limit + AUDIO_CHUNK_FRAMES && audio_output.ring.capacity < (1u << 24)) audio_output.ring.capacity *= 2;
    audio_output.ring.frames = audio_output.ring.period > 0 && audio_output.ring.limit >= audio_output.ring.period
                      ? new (std::nothrow) uint8_t[static_cast<size_t>(audio_output.ring.capacity) * AUDIO_FRAME_BYTES]()
                      : nullptr;
    if (!audio_output.ring.frames) {
        std::fprintf(stderr, "Could not allocate audio buffers\n");
        audio_close();
        return 1;
    }
    open_window();
    audio_output.ring_ready.store(true, std::memory_order_release);

    SDL_Delay(audio_output.settle_ms);
    SDL_PauseAudio(0);
    mixer_volume_apply();
    // Should the device play at another rate than asked, the generator follows it: the pitch
    // stays right.
    psg_init(granted.freq);
    // Re-derive the mixer flags and the envelope routine from the registers as they stand.
    for (int reg = 0; reg < PSG_REGISTER_COUNT; reg++) psg_write(static_cast<uint8_t>(reg), psg.regs[reg]);
    SDL_Delay(audio_output.settle_ms);
    SDL_PauseAudio(1);
    return 0;
}

void audio_pause(bool sound_on) {
    if (!audio_output.device_open) return;
    if (!audio_output.paused.load(std::memory_order_relaxed)) {
        audio_output.paused.store(true, std::memory_order_relaxed);
        audio_output.paused_psg = psg;
        audio_output.paused_gen = psg_gen;
        std::memcpy(audio_output.paused_levels[0], psg_levels.left, sizeof psg_levels.left);
        std::memcpy(audio_output.paused_levels[1], psg_levels.right, sizeof psg_levels.right);
        audio_output.generator_saved = true;
    }
    // With sound off nothing more is made: the device itself can rest.
    if (!sound_on && audio_output.device_started) {
        SDL_PauseAudio(1);
        audio_output.device_started = false;
    }
}

void audio_resume(bool sound_on) {
    if (!audio_output.device_open) return;
    if (!sound_on) {
        if (audio_output.device_started) SDL_PauseAudio(1);
        audio_output.device_started = false;
        return;
    }
    if (audio_output.paused.load(std::memory_order_relaxed)) {
        // The sound made after the resume follows straight on from what the ring holds; where
        // the machine was changed meanwhile, the two are faded apart.
        if (audio_output.generator_saved && !generator_unchanged()) mark_seam(audio_output.head_frames + open_window_frames());
        audio_output.generator_saved = false;
        audio_output.resumed_at_us = now_us32();
        audio_output.paused.store(false, std::memory_order_relaxed);
    }
    if (!audio_output.device_started) {
        SDL_PauseAudio(0);
        audio_output.device_started = true;
    }
}

bool audio_playing(bool sound_on) { return audio_output.device_open && sound_on && !audio_output.paused.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------------
// Hardware volume through the OSS mixer; a console without one simply keeps its volume.

static const char* const MIXER_DEVICE = "/dev/mixer";

uint32_t mixer_volume_word(int volume) {
    uint32_t v = volume < 0 ? 0 : volume > 100 ? 100 : static_cast<uint32_t>(volume);
    return v + 256 * v;
}

static void mixer_send() {
    int fd = open(MIXER_DEVICE, O_WRONLY);
    if (fd < 0) return;
    int value = static_cast<int>(mixer_volume_word(audio_output.mixer_volume));
    (void)ioctl(fd, SOUND_MIXER_WRITE_VOLUME, &value);
    close(fd);
}

void mixer_volume_up() {
    audio_output.mixer_volume += MIXER_VOLUME_STEP;
    if (audio_output.mixer_volume > 100) audio_output.mixer_volume = 100;
    mixer_send();
}

void mixer_volume_down() {
    audio_output.mixer_volume -= MIXER_VOLUME_STEP;
    if (audio_output.mixer_volume < 0) audio_output.mixer_volume = 0;
    mixer_send();
}

void mixer_volume_apply() { mixer_send(); }

// ---------------------------------------------------------------------------------------------
// Capture and WAV output.

void audio_capture_start() {
    audio_output.captured.clear();
    // Ten seconds at 48 kHz up front, so that capturing rarely reallocates inside the synthesizer.
    audio_output.captured.reserve(10 * 48000 * 2);
    audio_output.capture_skip = 0;
    if (audio_output.ring_ready.load(std::memory_order_relaxed) && sample_sink.write)
        audio_output.capture_skip = static_cast<size_t>(sample_sink.write - audio_output.window_start);
    audio_output.capturing = true;
}

void audio_capture_stop() {
    if (!audio_output.capturing) return;
    audio_output.capturing = false;
    // The frames of the window still being filled belong to the output as well.
    if (audio_output.ring_ready.load(std::memory_order_relaxed) && sample_sink.write) {
        uint8_t* start = audio_output.window_start + audio_output.capture_skip;
        if (sample_sink.write > start) capture_bytes(start, static_cast<size_t>(sample_sink.write - start));
    }
    audio_output.capture_skip = 0;
}

const std::vector<int16_t>& audio_captured_samples() { return audio_output.captured; }

static void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool write_wav_file(const char* path, const int16_t* samples, size_t frame_count, int rate) {
    const uint32_t channels = 2, bits = 16;
    const uint64_t data_bytes = static_cast<uint64_t>(frame_count) * channels * (bits / 8);
    if (rate <= 0 || data_bytes > 0xFFFFFFFFull - 36) return false;
    std::vector<uint8_t> out;
    out.reserve(44 + data_bytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put_le(out, static_cast<uint32_t>(36 + data_bytes), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(out, 16, 4);                                   // format chunk size
    put_le(out, 1, 2);                                    // PCM
    put_le(out, channels, 2);
    put_le(out, static_cast<uint32_t>(rate), 4);
    put_le(out, static_cast<uint32_t>(rate) * channels * bits / 8, 4);  // bytes per second
    put_le(out, channels * bits / 8, 2);                  // bytes per frame
    put_le(out, bits, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_le(out, static_cast<uint32_t>(data_bytes), 4);
    for (size_t i = 0; i < frame_count * channels; i++)
        put_le(out, static_cast<uint16_t>(samples[i]), 2);
    return safe_file_write_all(path, out.data(), out.size());
}
