// Memory chunks of version 3 snapshots written by other programs: after the header (and after any
// plain RAM dump) come chunks of a 4-byte name, a 4-byte little-endian length and the data.
// "MEM0" holds the base 64 KB, "MEM1".."MEM8" the expansion banks 0..7, each run-length encoded
// with 0xE5 as the control byte (0xE5 n b = n copies of b; 0xE5 0 = one 0xE5) to exactly 64 KB.
// Chunks of other names are skipped.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MEMORY_CHUNK_BANKS = 9; // MEM0..MEM8
constexpr size_t MEMORY_CHUNK_BYTES = 65536;
constexpr uint8_t CHUNK_RLE_CONTROL = 0xE5;

struct MemoryChunks {
    const uint8_t* data[MEMORY_CHUNK_BANKS]; // encoded data of each bank's last chunk, or null
    size_t length[MEMORY_CHUNK_BANKS];
    int count;           // memory chunks found
    uint32_t highest_kb; // RAM the chunks need: (highest bank + 1) x 64
};

// Decodes one chunk's data; true only when it gives exactly 64 KB. `out` may be null (check only).
bool decode_memory_chunk(const uint8_t* data, size_t length, uint8_t* out);

// Walks the chunks of `length` bytes at `data`, checking every memory chunk. False for a chunk
// that is truncated or decodes to a wrong length.
bool scan_memory_chunks(const uint8_t* data, size_t length, MemoryChunks& chunks);

// Decodes every memory chunk found into its bank of `ram` (banks beyond `ram_bytes` are left out).
void apply_memory_chunks(const MemoryChunks& chunks, uint8_t* ram, size_t ram_bytes);
