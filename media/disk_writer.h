// Writing a changed disk back to its file. Each drive remembers where its image came from (a
// plain image, a ".dsz" or a member of a ZIP archive) and the image as it was read; a disk the
// CPC wrote on or formatted is written in the format it was read in: a standard image stays
// standard while every track still fits its track size, otherwise it becomes an extended image;
// an extended one stays extended; ".dsz" is written gzip-compressed. An image is never written
// into a ZIP archive: it goes to a new file beside the archive. Every write goes through a
// temporary file and a rename, so a failed write keeps the old image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/drives.h"

struct DiskSource {
    std::vector<uint8_t> original;  // the image file as it was read (after gzip), empty: no source
    std::string path;               // the image file, or the ZIP archive that holds it
    bool compressed;                // ".dsz": written gzip-compressed
    bool from_archive;              // a ZIP member: written to a file of its own beside the archive
    bool faithful;                  // the drive holds all the file held (nothing cut on loading)
    std::string side_path;          // the side file written for this disk, "" before the first
};

// The sources of drive A and drive B.
extern DiskSource disk_sources[2];

// After a successful load of `bytes` (the image read from `path`) into `drive`.
void disk_source_note(DiskSource& source, const Drive& drive, const char* path, const uint8_t* bytes,
                      size_t size, bool from_archive);
void disk_source_clear(DiskSource& source);

// The image file of the disk in `drive`, modelled on the file it came from. False when the disk
// cannot be written faithfully (the loader had to cut something, or a track holds more than an
// image can describe); `out` is then empty.
bool disk_image_bytes(const Drive& drive, const DiskSource& source, std::vector<uint8_t>& out);

// An extended image of exactly what `drive` holds, whatever the file it came from: for a disk the
// loader had to cut, the sectors as they were kept (a sector cut short keeps its kept bytes).
// False when there is no disk or a track cannot be described.
bool disk_image_bytes_as_loaded(const Drive& drive, std::vector<uint8_t>& out);

enum class DiskWriteTarget {
    IMAGE,      // the image itself (beside the archive for a ZIP member)
    SIDE_FILE,  // a side file beside it: nothing is overwritten unasked
};

enum class DiskWrite {
    WRITTEN,
    NOTHING_TO_WRITE,  // no disk, or no file it came from
    UNFAITHFUL,        // the image cannot be written without damage; the old file is kept
    READ_ONLY,         // the file (or its folder) may not be written; the old file is kept
    FAILED,            // the write failed; the old file is kept
};

// Where a write goes. The side file of a disk is "NAME.changed.dsk", or when that name is taken
// by an earlier session's, the first free one of "NAME.changed2.dsk", "NAME.changed3.dsk", ...;
// once written it is the disk's side file for the rest of the session.
std::string disk_write_path(const DiskSource& source, DiskWriteTarget target);

// Writes the disk; `written_path` gets the file written. After writing the image itself, the drive
// counts as unchanged and its source is the file just written. A disk that cannot be written
// faithfully is refused for the image itself; its side file is an extended image of what the
// drive holds (disk_image_bytes_as_loaded).
DiskWrite write_disk_image(Drive& drive, DiskSource& source, DiskWriteTarget target, std::string* written_path);
