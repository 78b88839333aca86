// The CPC's two disk drives as the disk controller sees them: a whole disk held in memory, track
// by track and sector by sector, with the head's position. The controller reads sectors and its
// write and format commands change them in place; media/ fills the records from image files and
// owns the track data blocks.
//
// The disk turns at 300 rpm: one turn is 200 ms, in which the head passes `turn_bytes` bytes
// of the track (6250 at the 250 kbit/s of a double-density drive, 32 microseconds a byte). Every
// sector has its place on the turn: the byte after the index pulse at which its ID field begins.
#pragma once

#include <cstdint>

constexpr int DSK_MAX_TRACKS = 102;   // cylinders per drive
constexpr int DSK_MAX_SIDES = 2;
constexpr int DSK_MAX_SECTORS = 29;   // sector IDs per track

// The turning disk, in the controller's cycles (four a microsecond, as the processor counts).
constexpr uint32_t DISK_TURN_CYCLES = 800000;      // 200 ms: 300 rpm
constexpr uint32_t DISK_TURN_BYTES = 6250;         // bytes a turn at 250 kbit/s
constexpr uint32_t DISK_BYTE_CYCLES = 128;         // 32 microseconds a byte
// Limits of a recorded turn length: a drive's speed and an image's claims stay within these.
constexpr uint32_t DISK_TURN_BYTES_LEAST = 3125;
constexpr uint32_t DISK_TURN_BYTES_MOST = 12500;

// The fields of the standard (System 34, MFM) track layout, in bytes.
constexpr uint32_t TRACK_PREAMBLE_BYTES = 146;   // gap 4a (80), sync (12), index mark (4), gap 1 (50)
constexpr uint32_t ID_FIELD_BYTES = 22;          // sync (12), mark (4), C H R N, CRC (2)
constexpr uint32_t ID_TO_DATA_BYTES = 60;        // ID field, gap 2 (22), sync (12), data mark (4)
constexpr uint32_t SECTOR_OVERHEAD_BYTES = 62;   // ID_TO_DATA_BYTES and the data CRC (2)
constexpr uint8_t DEFAULT_GAP3 = 0x4E;           // gap 3 of a track whose image gives none
// Largest size code with a length of its own (32 KB); bigger codes count as this one.
constexpr uint8_t DISK_MAX_SIZE_CODE = 8;

struct Sector {
    uint8_t chrn[4];    // ID field: cylinder C, head H, record R, size code N
    uint8_t st1;        // status 1 stored with the sector (DE 0x20, ND 0x04, MA 0x01 are reported)
    uint8_t st2;        // status 2 stored with the sector (CM 0x40, DD 0x20, MD 0x01 are reported)
    uint8_t copies;     // weak sector: copies stored back to back, each read takes the next; else 1
    uint8_t next_copy;  // the copy the next read returns
    uint32_t stored;    // bytes the image stores for the sector: every copy, or what a read returned
                        // (the data, then the CRC and gap a read runs into past a short sector)
    uint32_t position;  // byte of the turn at which the ID field begins, counted from the index pulse
    uint8_t* data;      // first stored byte, inside its track's data block (`stored` bytes from here)
};

struct Track {
    uint32_t sector_count;           // valid entries of `sector`, 0..29; 0 = unformatted
    uint32_t size;                   // bytes in the data block
    uint8_t* data;                   // the track's data block (owned; null when the track has none)
    uint32_t turn_bytes;             // bytes passing the head in one turn (DISK_TURN_BYTES, or recorded)
    uint8_t gap3;                    // gap 3 bytes after each data field, as formatted
    uint8_t filler;                  // the format's filler byte
    bool positions_recorded;         // the image gave the sectors' places on the turn
    Sector sector[DSK_MAX_SECTORS];  // sector IDs in physical order around the track
};

struct Drive {
    uint32_t tracks;        // cylinders read from the image, 0..102; 0 = no disk, never ready
    uint32_t head_track;    // cylinder under the head, 0..101; belongs to the drive, not the image
    uint32_t sides;         // highest side index: 0 one-sided, 1 two-sided
    uint32_t sector_index;  // the sector a search last found or Read ID last returned
    bool changed;           // a write or format changed the disk since it was loaded or written back
    bool trimmed;           // the loader cut sector data the image claimed but did not hold
    Track track[DSK_MAX_TRACKS][DSK_MAX_SIDES];  // [cylinder][side]; unused entries unformatted
};

// Drive A and drive B; no disk (tracks 0) until media/ loads one.
extern Drive drive_a;
extern Drive drive_b;
