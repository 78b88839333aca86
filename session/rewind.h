// The rewind history: the machine's states of the last seconds, taken every REWIND_FRAMES_PER_STATE
// emulated frames, in a ring inside the `rewind_memory` budget (megabytes; 0 records nothing).
//
// The newest state is kept whole (a machine state block, machine/machine_state.h); every older one
// is kept only as what it differs in from the next newer: the 256-byte stretches of the block that
// changed, each as the exclusive-or of its old and new bytes, packed as runs of zeros and the bytes
// between them (a frame's changes leave most of a stretch alone). Stepping back applies the newest
// difference to the whole state, which then is the one before; the oldest differences are dropped
// as the ring needs room. One block holds everything - the whole newest state, a work area for one
// difference, the entries' index and the ring - and it is the budget, so the history can never
// take more.
//
// The frame loop records after every displayed or skipped frame of normal running, and while the
// player rewinds it steps back and lets the machine run one frame from there to show it; loading a
// slot, a snapshot, a disk or a tape, a reset and a model change clear the history.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int REWIND_FRAMES_PER_STATE = 2;
constexpr uint32_t REWIND_STRETCH_BYTES = 256;
constexpr uint32_t REWIND_ENTRIES_MAX = 16384; // 11 minutes at 25 states a second
constexpr int REWIND_MEMORY_MAX_MB = 64;

struct RewindEntry {
    uint32_t offset; // in the ring
    uint32_t bytes;
};

struct RewindHistory {
    uint8_t* block; // the whole budget, allocated at once
    size_t block_bytes;
    int budget_mb;         // the rewind_memory the block was made for
    uint8_t* latest;       // the newest state, whole
    uint32_t latest_bytes; // 0: none recorded yet
    uint32_t state_room;   // room for the newest state and for the work area, each
    uint8_t* work;         // one difference being packed
    RewindEntry* entries;  // the differences' index, oldest at `first`
    uint32_t first;
    uint32_t count;
    uint8_t* ring;
    uint32_t ring_bytes;
    uint32_t head;          // where the next difference goes in the ring
    int frames_since_state; // emulated frames run since the newest state was taken
    bool compare_all;       // the next record compares every stretch (the machine was changed
                            // from outside, where a stretch may be equal again by chance)
};

extern RewindHistory rewind_history;

// Makes the block for `megabytes` (0 frees it: nothing recorded); a changed budget starts a new
// history. False when the memory could not be had (the history is then off).
bool rewind_set_budget(int megabytes);
// Forgets every state (the next frame starts a new history); the block is kept.
void rewind_clear();
// Frees the block (the program's end).
void rewind_free();

// After a frame of normal running: counts it, and every REWIND_FRAMES_PER_STATE frames takes the
// machine's state as the newest, the one before kept as its difference. With no budget it costs
// nothing.
void rewind_frame_ran();
// One step back: the machine is put back to the state before the newest (or to the newest when it
// is the oldest left) and the history ends there. False when there is nothing to go back to (no
// state, or a state that no longer fits the machine - a disk track formatted anew - which ends the
// history).
bool rewind_step_back();

// Seconds of emulated time the history goes back from the newest state.
double rewind_seconds_held();
// Bytes of the block in use: the newest state, the work area, the index and the ring's entries.
size_t rewind_bytes_used();
