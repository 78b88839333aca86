// CPC disk images in memory: two drives, each holding a whole standard ("MV - CPC") or extended
// ("EXTENDED") image read once from a plain or gzip-compressed (".dsz") file, or from a block in
// memory (archive members). Files and blocks go through the same reader.
//
// The disk controller (machine/fdc.h) works only on the drive records of machine/drives.h, which
// the loader here fills: it reads sectors and its write and format commands change them in
// place. Nothing is ever written back to the image file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/drives.h"
#include "base/result_codes.h"

constexpr int DSK_HEADER_BYTES = 256;        // disk information block
constexpr int DSK_TRACK_HEADER_BYTES = 256;  // "Track-Info" block in front of every track's data
// Largest image file read (and the most gzip data may unpack to): two sides of 84 cylinders of the
// longest track a disk holds, weak sectors' copies included, fit well below it, and the console can
// hold it with the tracks it becomes.
constexpr size_t DSK_FILE_MAX = 4u * 1024 * 1024;

// Reads the whole image at `path` (only a regular file; gzip when the name ends in ".dsz", any
// case) into `drive`. Returns RESULT_OK or the failure (result_codes.h): not openable, not a
// regular file, damaged gzip data, no image (21), a bad side (22) or sector count (23), a file cut
// short (24), no memory. On any failure the drive keeps the disk it had, untouched. Every feature
// of the extended format is kept: weak sectors (several copies), stored status bytes, sectors of
// any size code with the length the image stores (CRC and gap bytes past the data included), any
// IDs (duplicates too), tracks without data, and the sectors' recorded places (Offset-Info). A
// sector whose stored data would run past its track's data block keeps only what the block holds,
// and the drive says so (`trimmed`).
int load_disk_image(const char* path, Drive& drive);
// The same from `length` bytes at `data` (an uncompressed image).
int load_disk_image_data(const uint8_t* data, size_t length, Drive& drive);
// The same from a block that is gzip data when `packed` (the content of a ".dsz" file).
int load_disk_image_bytes(const uint8_t* data, size_t length, bool packed, Drive& drive);

// Releases every track's data block and zeroes the drive, keeping `head_track`.
void eject_disk(Drive& drive);
