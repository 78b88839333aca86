#include "host/pacer.h"

#include <SDL.h>
#include <time.h>

#include "host/audio.h"

Pacer pacer = {SDL_GetTicks, sleep_us, nullptr};

uint64_t monotonic_us() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

void sleep_us(uint32_t microseconds) {
    timespec span;
    span.tv_sec = static_cast<time_t>(microseconds / 1000000u);
    span.tv_nsec = static_cast<long>(microseconds % 1000000u) * 1000;
    // A signal may end the sleep early; the caller looks at its clock again anyway.
    nanosleep(&span, nullptr);
}

uint32_t pacer_wait_for_tick(uint32_t (*tick)(), uint32_t deadline) {
    const uint32_t first = tick();
    uint32_t now = first;
    uint64_t read_at = pacer.trace ? monotonic_us() : 0;
    uint64_t last_before = 0;
    uint32_t left = 0;
    while (now < deadline) {
        last_before = read_at;
        left = deadline - now;
        // The tick only says which millisecond it is: sleeping until the one before the deadline
        // can never overshoot it.
        pacer.sleep(left > 1 ? (left - 1) * 1000u : PACER_NAP_US);
        now = tick();
        if (pacer.trace) read_at = monotonic_us();
    }
    if (pacer.trace) pacer.trace->push_back({deadline, first, left, last_before, read_at});
    return now;
}

bool pacer_wait_for_audio_room(bool sound_on) {
    int32_t wait = audio_pacing_wait_us(monotonic_us(), sound_on);
    if (wait < 0) return false;
    while (wait > 0) {
        pacer.sleep(static_cast<uint32_t>(wait));
        wait = audio_pacing_wait_us(monotonic_us(), sound_on);
    }
    return true;
}
