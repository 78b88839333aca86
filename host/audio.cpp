// Audio output on SDL 1.2: device, buffer hand-over, pause and resume, OSS hardware volume.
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

#include "host/safe_file.h"
#include "host/settings.h"
#include "machine/psg.h"

uint32_t snd_buffer_size = 0;
int mixer_volume = MIXER_VOLUME_DEFAULT;
int audio_settle_ms = 1000;

// ---------------------------------------------------------------------------------------------
// The hand-over. Three buffers: one being filled (emulation thread only), one being played (audio
// thread only), and one in the hand-over slot. A finished buffer is exchanged into the slot; the
// callback exchanges its played buffer for the slot's content only when the slot holds a buffer
// newer than the one it has. Each exchange is a single atomic operation, so neither side waits,
// and the two sides never hold the same buffer.

constexpr int AUDIO_BUFFER_COUNT = 3;
constexpr uint32_t HANDOVER_INDEX = 0x03;
constexpr uint32_t HANDOVER_FRESH = 0x04;  // the slot's buffer was filled after the played one

static uint8_t* buffers[AUDIO_BUFFER_COUNT];
static int fill_index;                       // emulation thread
static int play_index;                       // audio thread (set by audio_init before playback)
static std::atomic<uint32_t> handover{0};
static std::atomic<bool> buffers_ready{false};  // the play buffer exists: the callback may copy
static bool device_open = false;

static bool capturing = false;
static size_t capture_skip = 0;  // bytes of the current fill buffer written before the capture began
static std::vector<int16_t> captured;

static void capture_bytes(const uint8_t* data, size_t bytes) {
    for (size_t i = 0; i + 1 < bytes; i += 2)
        captured.push_back(static_cast<int16_t>(data[i] | (data[i + 1] << 8)));
}

void audio_callback(void*, uint8_t* stream, int len) {
    if (!buffers_ready.load(std::memory_order_acquire) || len <= 0) return;
    if (handover.load(std::memory_order_relaxed) & HANDOVER_FRESH)
        play_index = static_cast<int>(
            handover.exchange(static_cast<uint32_t>(play_index), std::memory_order_acq_rel) &
            HANDOVER_INDEX);
    // The device period is the buffer size; a longer request would get silence after the buffer.
    size_t n = static_cast<size_t>(len);
    size_t copy = n < snd_buffer_size ? n : snd_buffer_size;
    copy -= copy % AUDIO_FRAME_BYTES;
    std::memcpy(stream, buffers[play_index], copy);
    if (copy < n) std::memset(stream + copy, 0, n - copy);
}

void audio_swap_buffers() {
    if (!buffers_ready.load(std::memory_order_relaxed)) {
        // A generator primed without the device's buffers has nowhere to go next: it stops storing.
        psg_discard_output();
        return;
    }
    uint8_t* finished = buffers[fill_index];
    if (capturing) {
        capture_bytes(finished + capture_skip, snd_buffer_size - capture_skip);
        capture_skip = 0;
    }
    uint32_t previous = handover.exchange(static_cast<uint32_t>(fill_index) | HANDOVER_FRESH,
                                          std::memory_order_acq_rel);
    fill_index = static_cast<int>(previous & HANDOVER_INDEX);
    sample_sink.write = buffers[fill_index];
    sample_sink.end = sample_sink.write + snd_buffer_size;
}

// ---------------------------------------------------------------------------------------------

static void free_buffers() {
    buffers_ready.store(false, std::memory_order_release);
    for (auto& b : buffers) {
        delete[] b;
        b = nullptr;
    }
    sample_sink = SampleSink{nullptr, nullptr, psg_discard_output};
}

void audio_close() {
    if (device_open) {
        SDL_CloseAudio();  // returns once the audio thread has stopped
        device_open = false;
    }
    free_buffers();
    psg_discard_output();
}

int audio_init() {
    audio_close();
    // The only output format the device is opened with: stereo, signed 16-bit.
    settings.snd_stereo = 1;
    settings.snd_16bit = 1;
    apply_machine_settings();

    SDL_AudioSpec desired = {};
    SDL_AudioSpec granted = {};
    // Opened at the rate the generator produces, so the pitch is right at every table rate.
    desired.freq = psg_rate_for_setting();
    desired.format = AUDIO_S16LSB;
    desired.channels = static_cast<Uint8>(settings.snd_stereo + 1);
    desired.samples = AUDIO_REQUESTED_FRAMES;
    desired.callback = audio_callback;
    desired.userdata = nullptr;
    if (SDL_OpenAudio(&desired, &granted) < 0) {
        std::fprintf(stderr, "Could not open audio: %s\n", SDL_GetError());
        return 1;
    }
    device_open = true;

    snd_buffer_size = granted.size - granted.size % AUDIO_FRAME_BYTES;
    bool allocated = snd_buffer_size > 0;
    for (int i = 0; allocated && i < AUDIO_BUFFER_COUNT; i++) {
        buffers[i] = new (std::nothrow) uint8_t[snd_buffer_size]();
        allocated = buffers[i] != nullptr;
    }
    if (!allocated) {
        std::fprintf(stderr, "Could not allocate audio buffers\n");
        audio_close();
        return 1;
    }
    fill_index = 0;
    play_index = 1;
    handover.store(2, std::memory_order_relaxed);
    sample_sink = SampleSink{buffers[0], buffers[0] + snd_buffer_size, audio_swap_buffers};
    buffers_ready.store(true, std::memory_order_release);

    SDL_Delay(audio_settle_ms);
    SDL_PauseAudio(0);
    mixer_volume_apply();
    // Should the device play at another rate than asked, the generator follows it: the pitch
    // stays right.
    psg_init(granted.freq);
    // Re-derive the mixer flags and the envelope routine from the registers as they stand.
    for (int reg = 0; reg < PSG_REGISTER_COUNT; reg++) psg_write(static_cast<uint8_t>(reg), psg.regs[reg]);
    SDL_Delay(audio_settle_ms);
    SDL_PauseAudio(1);
    return 0;
}

void audio_pause() {
    if (device_open) SDL_PauseAudio(1);
}

void audio_resume() {
    if (device_open && settings.sound_on) SDL_PauseAudio(0);
}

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
    int value = static_cast<int>(mixer_volume_word(mixer_volume));
    (void)ioctl(fd, SOUND_MIXER_WRITE_VOLUME, &value);
    close(fd);
}

void mixer_volume_up() {
    mixer_volume += MIXER_VOLUME_STEP;
    if (mixer_volume > 100) mixer_volume = 100;
    mixer_send();
}

void mixer_volume_down() {
    mixer_volume -= MIXER_VOLUME_STEP;
    if (mixer_volume < 0) mixer_volume = 0;
    mixer_send();
}

void mixer_volume_apply() { mixer_send(); }

// ---------------------------------------------------------------------------------------------
// Capture and WAV output.

void audio_capture_start() {
    captured.clear();
    // Ten seconds at 48 kHz up front, so that capturing rarely reallocates inside the synthesizer.
    captured.reserve(10 * 48000 * 2);
    capture_skip = 0;
    if (buffers_ready.load(std::memory_order_relaxed) && sample_sink.write)
        capture_skip = static_cast<size_t>(sample_sink.write - buffers[fill_index]);
    capturing = true;
}

void audio_capture_stop() {
    if (!capturing) return;
    capturing = false;
    // The frames of the buffer still being filled belong to the output as well.
    if (buffers_ready.load(std::memory_order_relaxed) && sample_sink.write) {
        uint8_t* start = buffers[fill_index] + capture_skip;
        if (sample_sink.write > start) capture_bytes(start, static_cast<size_t>(sample_sink.write - start));
    }
    capture_skip = 0;
}

const std::vector<int16_t>& audio_captured_samples() { return captured; }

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
