/*
 * Unpacks run-length encoded memory banks in two passes, so that a bad chunk is found before RAM
 * changes. scan_memory_chunks decodes every memory chunk without output and records pointers into
 * the caller's block. apply_memory_chunks decodes them again into RAM and ignores the result, so
 * it needs the record of a successful scan and the scanned block still in place.
 */
#include "media/snapshot_chunks.h"

#include <cstring>

namespace {

constexpr size_t CHUNK_HEADER_BYTES = 8;

uint32_t read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// "MEM0".."MEM8" give their bank, any other name -1.
int memory_bank(const uint8_t* name) {
    if (std::memcmp(name, "MEM", 3) != 0) return -1;
    if (name[3] < '0' || name[3] > '8') return -1;
    return name[3] - '0';
}

} // namespace

bool decode_memory_chunk(const uint8_t* data, size_t length, uint8_t* out) {
    size_t produced = 0;
    size_t i = 0;
    while (i < length) {
        uint8_t byte = data[i++];
        size_t count = 1;
        if (byte == CHUNK_RLE_CONTROL) {
            if (i >= length) return false;
            count = data[i++];
            if (count == 0) {
                // `byte` still holds 0xE5 here. So E5 00 gives one 0xE5, while E5 03 41 gives
                // three bytes of 0x41.
                count = 1; // 0xE5 0: the control byte itself
            } else {
                if (i >= length) return false;
                byte = data[i++];
            }
        }
        // Checked before the write, so a run cannot pass the end of the bank: 65530 bytes plus a
        // run of 10 fails.
        if (produced + count > MEMORY_CHUNK_BYTES) return false;
        if (out) std::memset(out + produced, byte, count);
        produced += count;
    }
    return produced == MEMORY_CHUNK_BYTES;
}

bool scan_memory_chunks(const uint8_t* data, size_t length, MemoryChunks& chunks) {
    std::memset(&chunks, 0, sizeof chunks);
    size_t pos = 0;
    while (pos < length) {
        if (length - pos < CHUNK_HEADER_BYTES) return false;
        const uint8_t* name = data + pos;
        uint32_t chunk_length = read32(data + pos + 4);
        pos += CHUNK_HEADER_BYTES;
        // Compared with what is left, because adding a huge length to `pos` could wrap where
        // size_t has 32 bits.
        if (chunk_length > length - pos) return false;
        int bank = memory_bank(name);
        if (bank >= 0) {
            if (!decode_memory_chunk(data + pos, chunk_length, nullptr)) return false;
            // A repeated bank replaces the earlier one, though `count` rises for both.
            chunks.data[bank] = data + pos;
            chunks.length[bank] = chunk_length;
            ++chunks.count;
            uint32_t kb = static_cast<uint32_t>(bank + 1) * 64;
            if (kb > chunks.highest_kb) chunks.highest_kb = kb;
        }
        pos += chunk_length;
    }
    return true;
}

void apply_memory_chunks(const MemoryChunks& chunks, uint8_t* ram, size_t ram_bytes) {
    for (int bank = 0; bank < MEMORY_CHUNK_BANKS; ++bank) {
        size_t offset = static_cast<size_t>(bank) * MEMORY_CHUNK_BYTES;
        // With 128 KB of RAM, bank 1 ends exactly at the limit and is written; bank 2 is skipped.
        if (!chunks.data[bank] || offset + MEMORY_CHUNK_BYTES > ram_bytes) continue;
        decode_memory_chunk(chunks.data[bank], chunks.length[bank], ram + offset);
    }
}
