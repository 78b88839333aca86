// The frame pacer's waiting: it sleeps until shortly before a frame may start and only then
// looks at the clock in short naps, so that a paced run leaves the host processor idle nearly all
// of the time. Two clocks can pace: the host's millisecond tick (sound off, no device) and, while
// sound plays, the audio device, whose consumption of the sample ring is the master clock.
#pragma once

#include <cstdint>
#include <vector>

// Monotonic host time in microseconds.
uint64_t monotonic_us();

// Host milliseconds since the media layer started (SDL_GetTicks).
using TickSource = uint32_t (*)();
// Sleeps about `microseconds`.
using SleepFunction = void (*)(uint32_t microseconds);
void sleep_us(uint32_t microseconds);  // the real one

// The last millisecond before a deadline is waited in naps of this length.
constexpr uint32_t PACER_NAP_US = 100;

// Waits until `tick()` reaches `deadline` (unsigned comparison): sleeps while more than a
// millisecond is left, then naps. Returns the last tick read.
uint32_t pacer_wait_for_tick(uint32_t (*tick)(), uint32_t deadline);

// While sound plays (`sound_on`: the player's sound switch): waits, sleeping, until the sample
// ring has room for the next frame. False when there is no audio clock to pace by (then nothing
// was waited for).
bool pacer_wait_for_audio_room(bool sound_on);

// A frame the millisecond clock paced: its deadline, the first tick read, and the last reading
// before the deadline (how many milliseconds were left then, and when it was, monotonic_us) and
// when the frame was let go. The deadline lay at least `left_ms` - 1 milliseconds after that
// reading, which bounds how late the frame started.
struct PacedFrame {
    uint32_t deadline_ms;
    uint32_t first_tick;
    uint32_t left_ms;         // 0: the deadline had passed at the first reading
    uint64_t last_before_us;
    uint64_t released_us;
};
struct Pacer {
    // The program's millisecond clock: frames are paced by it and button readings stamped with
    // it. SDL_GetTicks; tests and an unpaced headless run substitute their own clock.
    TickSource tick_source;
    // How the pacer sleeps: sleep_us; tests substitute a function that moves their own clock on.
    SleepFunction sleep;
    // When set, every frame the millisecond clock paces is added (the runner's timing figures).
    std::vector<PacedFrame>* trace;
};

extern Pacer pacer;
