// The tape deck in a snapshot: a chunk of its own ("TAPE", 4-byte little-endian length, data)
// after the memory, which other programs skip as they skip every chunk they do not know. It holds
// the packed pulses with their block marks, the place the head has reached and the deck's STOP
// key; the motor is the PPI's port C, which the snapshot holds already.
//
// Data, little-endian: version (4, 1), head tick (8), tape length in ticks (8), STOP (1), the
// cursor (11 x 4, pulse end 8, level 1, next level 1), block count (4) and each block (tick 8,
// code 4, unit 3 x 4, next level 1, file block 1, has name 1, name 17), code count (4), codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/tape.h"

constexpr char TAPE_CHUNK_NAME[] = "TAPE";
constexpr uint32_t TAPE_CHUNK_VERSION = 1;

// What a tape chunk restores.
struct TapeDeckSnapshot {
    TapePulses tape;
    TapeCursor cursor;
    uint64_t tick = 0;
    bool stopped = false;
};

// The whole chunk (name and length included) of the deck as it stands; empty without a tape.
std::vector<uint8_t> tape_chunk_of(const TapeDeck& deck);
// Reads a chunk's data (after name and length). False for data cut short, a version not known,
// or a cursor or block mark that points outside the codes; `out` is then unusable.
bool read_tape_chunk(const uint8_t* data, size_t length, TapeDeckSnapshot& out);
// The data of the first chunk named "TAPE" among the chunks of `length` bytes at `data`, or null.
const uint8_t* find_tape_chunk(const uint8_t* data, size_t length, size_t& chunk_length);
