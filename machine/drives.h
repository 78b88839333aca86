// The CPC's two disk drives as the disk controller sees them: a whole disk held in memory, track
// by track and sector by sector, with the head's position. The controller reads sectors and its
// write and format commands change them in place; media/ fills the records from image files and
// owns the track data blocks.
#pragma once

#include <cstdint>

constexpr int DSK_MAX_TRACKS = 102;   // cylinders per drive
constexpr int DSK_MAX_SIDES = 2;
constexpr int DSK_MAX_SECTORS = 29;   // sector IDs per track

struct Sector {
    uint8_t chrn[4];  // ID field: cylinder C, head H, record R, size code N
    uint8_t st1;      // status 1 stored with the sector (DE 0x20, ND 0x04, MA 0x01 are reported)
    uint8_t st2;      // status 2 stored with the sector (CM 0x40, DD 0x20, MD 0x01 are reported)
    uint8_t* data;    // first byte of this sector's data, inside its track's data block
};

struct Track {
    uint32_t sector_count;           // valid entries of `sector`, 0..29; 0 = unformatted
    uint32_t size;                   // bytes in the data block
    uint8_t* data;                   // the track's data block (owned; null when the track has none)
    Sector sector[DSK_MAX_SECTORS];  // sector IDs in physical order around the track
};

struct Drive {
    uint32_t tracks;        // cylinders read from the image, 0..102; 0 = no disk, never ready
    uint32_t head_track;    // cylinder under the head, 0..101; belongs to the drive, not the image
    uint32_t sides;         // highest side index: 0 one-sided, 1 two-sided
    uint32_t sector_index;  // sector passing under the head on the current track (sector search)
    bool changed;           // a write or format changed the disk since it was loaded or written back
    Track track[DSK_MAX_TRACKS][DSK_MAX_SIDES];  // [cylinder][side]; unused entries unformatted
};

// Drive A and drive B; no disk (tracks 0) until media/ loads one.
extern Drive drive_a;
extern Drive drive_b;
