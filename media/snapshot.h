// SNA snapshots ("MV - SNA"): the whole state of the machine - processor, Gate Array, CRTC, ROM
// selection, PPI, PSG, drive motor and heads, RAM - read from versions 1 to 3 (plain, gzip, or a
// block in memory) and written as version 3.
//
// A file is read whole (only a regular file; unpacked in memory when gzip) and goes through the
// same reader as a block in memory. Everything that can fail is checked before the machine is
// touched: signature, header and dump length (a file cut short fails, also inside gzip data),
// memory chunks, the model number and another model's system ROM (read aside), and the memory for
// a larger RAM block. A failed load leaves the machine exactly as it was. Then, in the machine's
// own order: the new ROM and model, machine reset, RAM, registers, Gate Array / CRTC / ROM / PPI
// through port_out as the firmware would, PSG, and (version 3) drives, envelope, CRTC counters and
// interrupt state. A version 3 file names the CRTC type (0..4, at 0xA4): the machine takes it at
// that reset; a value beyond 4 leaves the machine's type as it was.
//
// Beyond the plain dump:
// - This program writes the tape in the deck as a chunk of its own after the memory
//   (media/tape_snapshot.h) and reads it back; a snapshot without one leaves the deck as it is, and
//   a damaged one fails the load before anything is changed.
// - Version 3 files of other programs may carry their memory, or part of it, in chunks after the
//   plain dump (media/snapshot_chunks.h); a header size of 0 then means all memory is in chunks.
//   Chunks are checked whole before anything is changed.
// - A dump larger than the 576 KB the memory map can reach (bigger expansions of other programs)
//   gives its first 576 KB; the rest is skipped.
// - The CRTC flag word at 0xB0 is this program's own layout; of other programs' words only the
//   VSYNC and HSYNC bits are taken and the rest is worked out from the restored counters
//   (crtc_flags_from_snapshot).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/result_codes.h"

constexpr int SNA_HEADER_SIZE = 256;
constexpr int SNA_MAX_RAM_KB = 576; // base 64 KB plus eight 64 KB expansion banks

// Header offsets (little-endian multi-byte fields).
constexpr int SNA_VERSION = 0x10;
constexpr int SNA_RAM_KB = 0x6B; // 16-bit dump size in KB
constexpr int SNA_MODEL = 0x6D;  // 0 = 464, 1 = 664, 2 = 6128
constexpr int SNA_CRTC_TYPE = 0xA4;  // version 3: the CRTC type, 0..4

// Largest snapshot file read (and the most gzip data may unpack to): 4 MB of RAM (the largest
// expansions), its header and chunks.
constexpr size_t SNAPSHOT_FILE_MAX = 4u * 1024 * 1024 + 64u * 1024;

// The machine beside its chips and RAM, as the caller's settings describe it: what a snapshot is
// read against and written with.
struct SnapshotMachine {
    int model;            // 0 464, 1 664, 2 6128
    int ram_kb;           // the RAM size setting in KB: the memory map's size (the block may be larger)
    const char* rom_dir;  // the system ROMs' directory, read for a snapshot of another model
};

// What a read did: its result, and the model and RAM size the machine has after it (a snapshot of
// another model or with more RAM changes them; a failure leaves them as they came), for the caller
// to take into its settings.
struct SnapshotRead {
    int result;  // RESULT_OK or the failure (result_codes.h); on failure the machine is untouched
    int model;   // 0 464, 1 664, 2 6128
    int ram_kb;  // the RAM size in KB, machine_config.ram_size after a read
    int crtc_type = 0;  // the CRTC type the machine has after it, machine_config.crtc_type
};

// Reads a snapshot file into the machine: through gzip when the extension is ".snz" (any case),
// plainly otherwise.
SnapshotRead read_snapshot(const char* path, const SnapshotMachine& machine);
// The same from an uncompressed block in memory.
SnapshotRead read_snapshot_data(const uint8_t* data, size_t length, const SnapshotMachine& machine);
// The same from a block that is gzip data when `packed` (the file's content, a ZIP member).
SnapshotRead read_snapshot_bytes(const uint8_t* data, size_t length, bool packed,
                                 const SnapshotMachine& machine);

// Fills a version 3 header from the running machine (the RAM dump follows it).
void build_snapshot_header(uint8_t header[SNA_HEADER_SIZE], const SnapshotMachine& machine);

// The CRTC flag word of a snapshot, read once the CRTC registers and counters are restored: a word
// in this program's layout (one of its other bits set, nothing outside them) as it stands; any
// other keeps VSYNC and HSYNC and gets the display enables and the row, raster and VSYNC-done
// markers from the counters, as the running CRTC would have them.
uint32_t crtc_flags_from_snapshot(uint16_t word);

// Writes header and the machine's RAM as a gzip stream on an open descriptor, which it closes.
// Returns RESULT_OK only when every write and the close succeeded; RESULT_NO_SPACE when the file
// system is full, RESULT_WRITE_FAILED for other failures.
int write_snapshot_gzip(int fd, const SnapshotMachine& machine);
