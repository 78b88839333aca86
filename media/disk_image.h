// CPC disk images in memory: two drives, each holding a whole standard ("MV - CPC") or extended
// ("EXTENDED") image read once from a plain or gzip-compressed (".dsz") file.
//
// The disk controller (machine/fdc.h) works only on the drive records of machine/drives.h, which
// the loader here fills: it reads sectors and its write and format commands change them in
// place. Nothing is ever written back to the image file.
#pragma once

#include <cstdint>

#include "machine/drives.h"
#include "machine/result_codes.h"

constexpr int DSK_HEADER_BYTES = 256;        // disk information block
constexpr int DSK_TRACK_HEADER_BYTES = 256;  // "Track-Info" block in front of every track's data

// Empties `drive`, then reads the whole image at `path` into it (gzip when the name ends in
// ".dsz", any case). Returns one of the DSK_ codes; on any failure the drive is left empty.
// A sector whose data would lie outside its track's data block makes the image invalid (21).
int load_disk_image(const char* path, Drive& drive);

// Releases every track's data block and zeroes the drive, keeping `head_track`.
void eject_disk(Drive& drive);
