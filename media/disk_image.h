// CPC disk images in memory: two drives, each holding a whole standard ("MV - CPC") or extended
// ("EXTENDED") image read once from a plain or gzip-compressed (".dsz") file, or from a block in
// memory (archive members). Files and blocks go through the same reader.
//
// The disk controller (machine/fdc.h) works only on these records: it reads sectors and its write
// and format commands change them in place. Nothing is ever written back to the image file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/result_codes.h"

constexpr int DSK_MAX_TRACKS = 102;   // cylinders per drive
constexpr int DSK_MAX_SIDES = 2;
constexpr int DSK_MAX_SECTORS = 29;   // sector IDs per track
constexpr int DSK_HEADER_BYTES = 256;        // disk information block
constexpr int DSK_TRACK_HEADER_BYTES = 256;  // "Track-Info" block in front of every track's data
// Largest image file read: 204 tracks of at most 255 x 256 bytes each fit well below it.
constexpr size_t DSK_FILE_MAX = 16u * 1024 * 1024;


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
    Track track[DSK_MAX_TRACKS][DSK_MAX_SIDES];  // [cylinder][side]; unused entries unformatted
};

extern Drive drive_a;
extern Drive drive_b;

// Reads the whole image at `path` (only a regular file; gzip when the name ends in ".dsz", any
// case) into `drive`. Returns RESULT_OK or the failure (result_codes.h): not openable, not a
// regular file, damaged gzip data, no image (21), a bad side (22) or sector count (23), a file cut
// short (24), no memory. On any failure the drive keeps the disk it had, untouched. A sector whose
// data would lie outside its track's data block is left out of the track's sector table.
int load_disk_image(const char* path, Drive& drive);
// The same from `length` bytes at `data` (an uncompressed image).
int load_disk_image_data(const uint8_t* data, size_t length, Drive& drive);
// The same from a block that is gzip data when `packed` (the content of a ".dsz" file).
int load_disk_image_bytes(const uint8_t* data, size_t length, bool packed, Drive& drive);

// Releases every track's data block and zeroes the drive, keeping `head_track`.
void eject_disk(Drive& drive);
