/*
 * Produces the snapshot, gzip, ZIP and disk bytes the media tests feed to the program, and sets up
 * a machine that can load them. The builders return whole byte vectors and keep no state, with
 * multi-byte fields written low byte first. start_test_machine is different: it changes the global
 * settings and loads ROMs, so it is to be paired with stop_test_machine.
 */
#include "support/media_files.h"

#include "session/settings.h"
#include "machine/memory.h"
#include "session/machine_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

void put32(Bytes& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Written byte by byte, so the result does not depend on the byte order of the host: 0x1234
// appends 0x34, 0x12.
void append16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void append32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Deflates `data` whole: raw (window_bits -15) for ZIP members, gzip (window_bits 31) for files.
Bytes deflate_bytes(const Bytes& data, int level, int window_bits) {
    // The zeroed stream makes zlib use its own allocation functions.
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized for the worst case, so a single deflate call with Z_FINISH can take all
    // the input and no output loop is needed.
    Bytes out(deflateBound(&stream, data.size()) + 64);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer to what was really written; total_out must be read while the stream is still
    // set up.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// A negative window size tells zlib to leave out its header and checksum, as a ZIP member carries
// its own.
Bytes raw_deflate(const Bytes& data) { return deflate_bytes(data, Z_BEST_COMPRESSION, -MAX_WBITS); }

} // namespace

// An empty result can mean an empty file as well as one that did not open.
Bytes read_file(const std::string& path) {
    Bytes out;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return out;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    std::fclose(in);
    return out;
}

// Adding 16 to the window size selects the gzip wrapper.
Bytes gzip_bytes(const Bytes& data) { return deflate_bytes(data, Z_DEFAULT_COMPRESSION, MAX_WBITS + 16); }

Bytes gunzip_file(const std::string& path) {
    Bytes out;
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz) return out;
    uint8_t buffer[65536];
    int got;
    // gzread returns 0 at the end and a negative value on an error, so a damaged file yields the
    // bytes decoded up to that point.
    while ((got = gzread(gz, buffer, sizeof buffer)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    gzclose(gz);
    return out;
}

Bytes sna_header(uint8_t version, uint16_t ram_kb) {
    Bytes header(256, 0);
    std::memcpy(header.data(), "MV - SNA", 8);
    header[0x10] = version;
    // The dump size is in KB: 128 is stored as 0x80, 0x00.
    put16(header, 0x6B, ram_kb);
    return header;
}

// Overwrites two bytes in place, so the vector must already hold offset + 1.
void put16(Bytes& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Builds the archive in one pass: each member is appended to `out` with its local header while its
// central directory entry collects in `directory`, which is added behind the last member and
// followed by the end record.
Bytes zip_archive(const std::vector<ZipMember>& members) {
    Bytes out;
    Bytes directory;
    for (const ZipMember& member : members) {
        Bytes stored = member.deflate ? raw_deflate(member.data) : member.data;
        // ZIP takes the CRC over the uncompressed bytes, whichever way they are stored. A crc_xor
        // of 0 leaves it correct.
        uint32_t crc =
            static_cast<uint32_t>(crc32(0, member.data.data(), static_cast<uInt>(member.data.size()))) ^
            member.crc_xor;
        // Only the uncompressed size can be made to lie; the compressed size written below is the
        // true one, so the next member can still be found.
        uint32_t size = member.claimed_size ? member.claimed_size : static_cast<uint32_t>(member.data.size());
        uint16_t method = member.deflate ? 8 : 0;
        // Must be read before the local header is appended, as the directory entry points at that
        // header. A stored 5-byte member named "a" takes 30 + 1 + 5 = 36 bytes, so the next offset
        // is 36.
        uint32_t offset = static_cast<uint32_t>(out.size());
        append32(out, 0x04034b50);
        append16(out, 20);
        append16(out, 0);
        append16(out, method);
        append16(out, 0);
        append16(out, 0x21);
        append32(out, crc);
        append32(out, static_cast<uint32_t>(stored.size()));
        append32(out, size);
        append16(out, static_cast<uint16_t>(member.name.size()));
        append16(out, 0);
        out.insert(out.end(), member.name.begin(), member.name.end());
        out.insert(out.end(), stored.begin(), stored.end());

        // The directory entry repeats method, CRC and sizes from the same variables, so a false
        // value shows up in both places alike.
        append32(directory, 0x02014b50);
        append16(directory, 20);
        append16(directory, 20);
        append16(directory, 0);
        append16(directory, method);
        append16(directory, 0);
        append16(directory, 0x21);
        append32(directory, crc);
        append32(directory, static_cast<uint32_t>(stored.size()));
        append32(directory, size);
        append16(directory, static_cast<uint16_t>(member.name.size()));
        append16(directory, 0);
        append16(directory, 0);
        append16(directory, 0);
        append16(directory, 0);
        append32(directory, 0);
        append32(directory, offset);
        directory.insert(directory.end(), member.name.begin(), member.name.end());
    }
    // Taken before the directory is appended, since the end record has to give the place where it
    // starts.
    uint32_t directory_offset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    append32(out, 0x06054b50);
    append16(out, 0);
    append16(out, 0);
    // The count is written twice: the entries on this disk and those in the whole archive, which
    // are equal for a single-file archive.
    append16(out, static_cast<uint16_t>(members.size()));
    append16(out, static_cast<uint16_t>(members.size()));
    append32(out, static_cast<uint32_t>(directory.size()));
    append32(out, directory_offset);
    append16(out, 0);
    return out;
}

// Writes the format directly instead of going through build_disk_image. Each track is 256 + 9 *
// 512 = 4864 bytes, so 40 tracks make an image of 256 + 40 * 4864 = 194816 bytes.
Bytes standard_disk_image(int tracks) {
    constexpr int SECTORS = 9;
    constexpr int SECTOR_BYTES = 512;
    constexpr int TRACK_BYTES = 256 + SECTORS * SECTOR_BYTES;
    Bytes image(256, 0);
    std::memcpy(image.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
    std::memcpy(image.data() + 0x22, "handcpc test", 12);
    image[0x30] = static_cast<uint8_t>(tracks);
    image[0x31] = 1;
    put16(image, 0x32, TRACK_BYTES);
    for (int t = 0; t < tracks; ++t) {
        Bytes track(TRACK_BYTES, 0);
        std::memcpy(track.data(), "Track-Info\r\n", 12);
        track[0x10] = static_cast<uint8_t>(t);
        track[0x11] = 0;
        track[0x14] = 2;
        track[0x15] = SECTORS;
        track[0x16] = 0x4E;
        track[0x17] = 0xE5;
        for (int s = 0; s < SECTORS; ++s) {
            // The sector IDs are 8 bytes each from 0x18 on; the bytes not set here stay 0.
            uint8_t* id = track.data() + 0x18 + 8 * s;
            id[0] = static_cast<uint8_t>(t);
            id[1] = 0;
            id[2] = static_cast<uint8_t>(0xC1 + s);
            id[3] = 2;
        }
        // Filling with the track number lets a test tell from any data byte which track was read.
        std::memset(track.data() + 256, t, SECTORS * SECTOR_BYTES);
        image.insert(image.end(), track.begin(), track.end());
    }
    (void)put32;
    return image;
}

void start_test_machine(const TempDir& dir, int model, int ram_kb) {
    // The defaults come first, because the assignments below have to override them.
    fill_builtin_defaults();
    for (auto& name : settings.expansion_rom_names)
        name[0] = 0;
    dir.make_dir("rom");
    // The ROM files have to be in place, and the settings have to point at them, before load_roms
    // runs at the end.
    dir.write("rom/cpc464.rom", Bytes(32768, 0x64));
    dir.write("rom/cpc664.rom", Bytes(32768, 0x66));
    dir.write("rom/cpc6128.rom", Bytes(32768, 0x28));
    for (const char* sub : {"save", "kbd", "joy", "cht", "set", "txt"})
        dir.make_dir(sub);
    std::snprintf(settings.rom_dir, sizeof settings.rom_dir, "%s", dir.file("rom").c_str());
    std::snprintf(settings.base_dir, sizeof settings.base_dir, "%s", dir.path().c_str());
    std::snprintf(settings.save_dir, sizeof settings.save_dir, "%s", dir.file("save").c_str());
    std::snprintf(settings.kbd_dir, sizeof settings.kbd_dir, "%s", dir.file("kbd").c_str());
    settings.model = model;
    settings.ram_size = ram_kb;
    // Throwing makes the test fail here and not later on a machine without ROMs.
    if (load_roms() != 0) throw std::runtime_error("load_roms failed");
}

void stop_test_machine() {
    memory_close();
}
