// Test fixtures: CPC disk images built in memory, byte by byte, so every test shows its case.
// A standard ("MV - CPC") or extended ("EXTENDED") image from a list of tracks, and on top of it
// an AMSDOS data-format disk (sectors 0xC1..0xC9 of 512 bytes, 1 KB blocks, a 64-entry
// directory in blocks 0-1) holding files with or without their 128-byte AMSDOS header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SectorLayout {
    uint8_t c, h, r, n;
    uint8_t st1 = 0, st2 = 0;
    std::vector<uint8_t> data;  // extended images store exactly these bytes (their listed length)
};

struct TrackLayout {
    std::vector<SectorLayout> sectors;
    uint8_t size_code = 2;  // standard images: N of the track header
    bool absent = false;    // extended images: size table byte 0, no track in the file
    uint8_t gap3 = 0x4E;    // gap 3 in the track header
    // Extended images with an Offset-Info block: the turn's length in bytes and each sector's
    // place on it (bytes from the index pulse to its ID field), as that block records them.
    uint16_t turn_bytes = 6250;
    std::vector<uint16_t> positions;
};

struct DiskLayout {
    bool extended = false;
    int sides = 1;
    std::vector<TrackLayout> tracks;  // cylinder-major: [cylinder * sides + side]
    // Standard images: track length in the disk header, 0 = 256 + the longest track's data.
    uint32_t standard_track_length = 0;
    // Extended images: an Offset-Info block after the last track, one entry per track in the file
    // (its turn length, then the places of its sectors; a track without `positions` gets 0s).
    bool offset_info = false;
};

std::vector<uint8_t> build_disk_image(const DiskLayout& layout);

// The sectors 0xC1..0xC9 (N = 2) of data-format cylinder `cylinder`, each filled with `fill`.
TrackLayout data_format_track(uint8_t cylinder, uint8_t head = 0, uint8_t fill = 0xE5);

// AMSDOS file types in the header.
constexpr uint8_t AMSDOS_BASIC = 0;
constexpr uint8_t AMSDOS_BINARY = 2;
constexpr int AMSDOS_HEADER_BYTES = 128;

struct CpcFile {
    std::string name;  // up to 8 characters
    std::string ext;   // up to 3 characters
    std::vector<uint8_t> body;
    uint8_t type = AMSDOS_BINARY;
    uint16_t load = 0x4000;
    uint16_t exec = 0x4000;
    bool header = true;  // false: an ASCII file without header
};

std::vector<uint8_t> amsdos_header(const CpcFile& file);

// A data-format disk with `files` in directory order, on side 0 of every cylinder; side 1 of a
// two-sided disk holds the same sector IDs with head 1, filled with 0x11.
DiskLayout data_format_disk(const std::vector<CpcFile>& files, int cylinders = 40, int sides = 1);

// A raw 32-byte directory entry: user byte, name and extension blank-filled to 8 and 3 bytes
// (any bytes, control codes too), extent number.
std::vector<uint8_t> directory_entry(uint8_t user, const std::string& name, const std::string& ext, uint8_t extent = 0);
// A 40-track data-format disk whose directory holds exactly `entries` (the rest unused).
DiskLayout raw_directory_disk(const std::vector<std::vector<uint8_t>>& entries);

// Tokenised BASIC: one line per text, numbered 10, 20, ...; each text is PRINT "text".
std::vector<uint8_t> basic_print_program(const std::vector<std::string>& texts);

// Writes `bytes` to `path`; gzip-compressed when `gzip` is set.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes, bool gzip = false);
