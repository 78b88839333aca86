#include "host/audio.h"

uint8_t* snd_write_ptr = nullptr;
uint8_t* snd_fill_end = nullptr;
uint32_t snd_buffer_size = 0;
int mixer_volume = MIXER_VOLUME_DEFAULT;
int audio_settle_ms = 1000;

static std::vector<int16_t> captured;

int audio_init() { return 1; }
void audio_close() {}
void audio_callback(void*, uint8_t*, int) {}
void audio_swap_buffers() {}
void audio_pause() {}
void audio_resume() {}
void mixer_volume_up() {}
void mixer_volume_down() {}
void mixer_volume_apply() {}
uint32_t mixer_volume_word(int) { return 0; }
void audio_capture_start() {}
void audio_capture_stop() {}
const std::vector<int16_t>& audio_captured_samples() { return captured; }
bool write_wav_file(const char*, const int16_t*, size_t, int) { return false; }
