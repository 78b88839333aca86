// SNA snapshots ("MV - SNA"): the whole state of the machine - processor, Gate Array, CRTC, ROM
// selection, PPI, PSG, drive motor and heads, RAM - read from versions 1 to 3 (plain, gzip, or a
// block in memory, also with compressed memory chunks) and written as version 3.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SNA_HEADER_SIZE = 256;
constexpr int SNA_MAX_RAM_KB = 576;  // base 64 KB plus eight 64 KB expansion banks

// Result codes shared with the other loaders and savers.
constexpr int SNA_OK = 0;
constexpr int SNA_NO_MEMORY = 9;         // no memory for a larger RAM block
constexpr int SNA_ROM_MISSING = 10;      // the named model's system ROM is missing or short
constexpr int SNA_OPEN_FAILED = 13;      // the snapshot file does not open
constexpr int SNA_INVALID = 17;          // wrong magic, RAM dump missing or short, broken chunk
constexpr int SNA_RAM_SIZE_ZERO = 18;    // header RAM size 0 and no memory chunks
constexpr int SNA_BAD_MODEL = 19;        // model number above 2
constexpr int SNA_WRITE_FAILED = 20;     // the slot file cannot be created or written

// Header offsets (little-endian multi-byte fields).
constexpr int SNA_VERSION = 0x10;
constexpr int SNA_RAM_KB = 0x6B;         // 16-bit dump size in KB
constexpr int SNA_MODEL = 0x6D;          // 0 = 464, 1 = 664, 2 = 6128

// Reads a snapshot file: through gzip when the extension is ".snz" (any case), plainly otherwise.
int load_snapshot(const char* path);

// The same from a block in memory (snapshots taken out of ZIP archives).
int load_snapshot_data(const uint8_t* data, size_t length);

// Fills a version 3 header from the running machine (the RAM dump follows it).
void build_snapshot_header(uint8_t header[SNA_HEADER_SIZE]);

// Writes header and the whole RAM as a gzip stream on an open descriptor, which it closes.
// Returns SNA_OK only when every write and the close succeeded.
int write_snapshot_gzip(int fd);
