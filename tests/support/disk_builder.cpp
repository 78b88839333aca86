/*
 * Builds CPC disk images in memory, from the bottom up. Files are laid out as a flat run of
 * 512-byte sectors, the run is cut into track layouts, and build_disk_image turns the layouts into
 * the bytes of a standard or an extended image. Nothing is encoded before that last step, so a
 * test can alter a layout in between to make its special case. The functions share no state. A
 * full disk or a file that cannot be opened is reported by throwing runtime_error.
 */
#include "support/disk_builder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Copies without the terminating zero and does not grow the vector, so `out` must already reach to
// the end of the text.
void put_text(std::vector<uint8_t>& out, size_t at, const char* text) {
    std::memcpy(out.data() + at, text, std::strlen(text));
}

// What a standard image stores of each sector: 128 x 2^N bytes, 6144 for the codes of 6 and up.
uint32_t standard_sector_bytes(uint8_t size_code) { return size_code >= 6 ? 0x1800 : 128u << size_code; }

// Counts every sector at the track's size code, whatever its own N or data length: 9 sectors of
// code 2 make 9 * 512 = 4608 bytes.
uint32_t standard_track_data(const TrackLayout& track) {
    return static_cast<uint32_t>(track.sectors.size()) * standard_sector_bytes(track.size_code);
}

// One track as the file holds it: a 256-byte header with the sector IDs, then the sector data in
// list order. `standard_data` is the data length common to all tracks of a standard image and
// plays no part in an extended one.
std::vector<uint8_t> track_block(const TrackLayout& track, bool extended, uint32_t standard_data) {
    std::vector<uint8_t> block(256);
    put_text(block, 0, "Track-Info\r\n");
    block[0x14] = track.size_code;
    block[0x15] = static_cast<uint8_t>(track.sectors.size());
    block[0x16] = track.gap3;
    block[0x17] = 0xE5;  // filler
    // 29 IDs fit, as 0x18 + 8 * 29 = 256; the bound keeps a longer list from writing past the
    // header.
    for (size_t k = 0; k < track.sectors.size() && 0x18 + 8 * k + 8 <= 256; ++k) {
        const SectorLayout& s = track.sectors[k];
        uint8_t* e = block.data() + 0x18 + 8 * k;
        e[0] = s.c, e[1] = s.h, e[2] = s.r, e[3] = s.n, e[4] = s.st1, e[5] = s.st2;
        if (extended) {
            // The real data length, low byte first: 512 is stored as 0x00, 0x02. In a standard
            // image both bytes stay 0.
            e[6] = s.data.size() & 0xFF;
            e[7] = static_cast<uint8_t>(s.data.size() >> 8);
        }
    }
    for (const SectorLayout& s : track.sectors) {
        if (extended) {
            block.insert(block.end(), s.data.begin(), s.data.end());
        } else {
            // A standard image has no length per sector, so the data is padded or cut to the size
            // the track's code gives.
            std::vector<uint8_t> data = s.data;
            data.resize(standard_sector_bytes(track.size_code), 0xE5);
            block.insert(block.end(), data.begin(), data.end());
        }
    }
    // Extended track sizes are listed in units of 256 bytes, so the block is rounded up: the
    // header and 700 data bytes make 956, padded to 1024. A standard block is brought to the
    // common length instead.
    if (extended)
        block.resize((block.size() + 255) / 256 * 256, 0);
    else
        block.resize(256 + standard_data, 0xE5);
    return block;
}

}  // namespace

std::vector<uint8_t> build_disk_image(const DiskLayout& layout) {
    std::vector<uint8_t> image(256, 0);
    // `sides` must not be 0, and the list should hold whole cylinders, as the division drops a
    // remainder.
    size_t cylinders = layout.tracks.size() / layout.sides;
    if (layout.extended)
        put_text(image, 0, "EXTENDED CPC DSK File\r\nDisk-Info\r\n");
    else
        put_text(image, 0, "MV - CPCEMU Disk-File\r\nDisk-Info\r\n");
    // Both signature texts are 34 bytes long and so end exactly where this field starts.
    put_text(image, 0x22, "handcpc test");
    image[0x30] = static_cast<uint8_t>(cylinders);
    image[0x31] = static_cast<uint8_t>(layout.sides);
    uint32_t standard_data = 0;
    for (const TrackLayout& t : layout.tracks) standard_data = std::max(standard_data, standard_track_data(t));
    uint32_t track_length = layout.standard_track_length ? layout.standard_track_length : 256 + standard_data;
    if (!layout.extended) {
        image[0x32] = track_length & 0xFF;
        image[0x33] = static_cast<uint8_t>(track_length >> 8);
        // Works the data length back from the final track length, so the blocks written below
        // agree with the header even when the test set its own value. 0x1300 leaves 4864 - 256 =
        // 4608 bytes; 256 or less leaves bare track headers.
        standard_data = track_length > 256 ? track_length - 256 : 0;
    }
    for (size_t i = 0; i < layout.tracks.size(); ++i) {
        const TrackLayout& t = layout.tracks[i];
        // The size byte of an absent track stays at the 0 the header was filled with.
        if (layout.extended && t.absent) continue;
        std::vector<uint8_t> block = track_block(t, layout.extended, standard_data);
        // Nine 512-byte sectors and the track header give 4864 / 256 = 19. The table runs to the
        // end of the disk header, which leaves room for 204 tracks.
        if (layout.extended && 0x34 + i < 256) image[0x34 + i] = static_cast<uint8_t>(block.size() / 256);
        image.insert(image.end(), block.begin(), block.end());
    }
    if (layout.extended && layout.offset_info) {
        const char magic[] = "Offset-Info\r\n";
        // sizeof counts the literal's terminating zero, which must stay out of the file.
        image.insert(image.end(), magic, magic + sizeof magic - 1);
        auto word = [&](uint16_t value) {
            image.push_back(static_cast<uint8_t>(value));
            image.push_back(static_cast<uint8_t>(value >> 8));
        };
        // The entries carry no track number, so their order has to match the blocks above, absent
        // tracks left out. A track of 9 sectors takes 2 + 9 * 2 = 20 bytes.
        for (const TrackLayout& t : layout.tracks) {
            if (t.absent) continue;
            word(t.turn_bytes);
            for (size_t k = 0; k < t.sectors.size(); ++k) word(k < t.positions.size() ? t.positions[k] : 0);
        }
    }
    return image;
}

// The IDs ascend without interleave, so list index r is sector 0xC1 + r. The two disk functions
// below index the sectors on that basis.
TrackLayout data_format_track(uint8_t cylinder, uint8_t head, uint8_t fill) {
    TrackLayout track;
    track.size_code = 2;
    for (int r = 0; r < 9; ++r)
        track.sectors.push_back({cylinder, head, static_cast<uint8_t>(0xC1 + r), 2, 0, 0,
                                 std::vector<uint8_t>(512, fill)});
    return track;
}

std::vector<uint8_t> amsdos_header(const CpcFile& file) {
    std::vector<uint8_t> h(AMSDOS_HEADER_BYTES, 0);
    // Blanks go in first, so a short name or extension stays padded; a long one is cut to 8 or 3
    // bytes.
    std::memset(h.data() + 1, ' ', 11);
    std::memcpy(h.data() + 1, file.name.data(), std::min<size_t>(8, file.name.size()));
    std::memcpy(h.data() + 9, file.ext.data(), std::min<size_t>(3, file.ext.size()));
    uint32_t length = static_cast<uint32_t>(file.body.size());
    h[0x12] = file.type;
    h[0x15] = file.load & 0xFF, h[0x16] = file.load >> 8;
    h[0x17] = 0xFF;
    h[0x18] = length & 0xFF, h[0x19] = (length >> 8) & 0xFF;
    h[0x1A] = file.exec & 0xFF, h[0x1B] = file.exec >> 8;
    // The length appears twice, as 16 bits at 0x18 and as 24 bits here. A body of 70000 bytes
    // (0x11170) reads 0x1170 there and 0x011170 here.
    h[0x40] = length & 0xFF, h[0x41] = (length >> 8) & 0xFF, h[0x42] = (length >> 16) & 0xFF;
    unsigned sum = 0;
    // The checksum covers bytes 0 to 0x42, so it has to be taken after all the fields are set.
    for (int i = 0; i <= 0x42; ++i) sum += h[i];
    h[0x43] = sum & 0xFF, h[0x44] = (sum >> 8) & 0xFF;
    return h;
}

DiskLayout data_format_disk(const std::vector<CpcFile>& files, int cylinders, int sides) {
    constexpr size_t SECTOR = 512, BLOCK = 1024, DIR_ENTRY = 32, EXTENT_BLOCKS = 16;
    // This is side 0 only. The 0xE5 fill also marks every directory slot as unused until a file
    // claims it.
    std::vector<uint8_t> logical(size_t(cylinders) * 9 * SECTOR, 0xE5);
    // Blocks 0 and 1 hold the directory, so file data starts at byte 2048, the fifth sector of
    // cylinder 0.
    size_t next_block = 2, entry = 0;
    for (const CpcFile& file : files) {
        std::vector<uint8_t> content = file.header ? amsdos_header(file) : std::vector<uint8_t>{};
        content.insert(content.end(), file.body.begin(), file.body.end());
        if (!file.header) content.push_back(0x1A);  // end of an ASCII file
        // Both counts round up: 20000 bytes of content are 157 records of 128 bytes and 20 blocks.
        size_t records = (content.size() + 127) / 128;
        size_t blocks = (content.size() + BLOCK - 1) / BLOCK;
        // 40 cylinders give 184320 bytes or 180 blocks, of which 178 are left for files.
        if ((next_block + blocks) * BLOCK > logical.size()) throw std::runtime_error("disk full");
        std::memcpy(logical.data() + next_block * BLOCK, content.data(), content.size());
        // An entry lists at most 16 blocks, which is 128 records, and a larger file goes on in the
        // next entry. The 20000 bytes above take two: extent 0 with 128 records and 16 blocks,
        // extent 1 with 29 records and 4 blocks.
        for (size_t extent = 0; extent * EXTENT_BLOCKS < std::max<size_t>(blocks, 1); ++extent, ++entry) {
            uint8_t* e = logical.data() + entry * DIR_ENTRY;
            std::memset(e, 0, DIR_ENTRY);
            std::memset(e + 1, ' ', 11);
            std::memcpy(e + 1, file.name.data(), std::min<size_t>(8, file.name.size()));
            std::memcpy(e + 9, file.ext.data(), std::min<size_t>(3, file.ext.size()));
            e[12] = static_cast<uint8_t>(extent);
            size_t extent_records = std::min<size_t>(records - extent * 128, 128);
            e[15] = static_cast<uint8_t>(extent_records);
            for (size_t b = 0; b < EXTENT_BLOCKS && extent * EXTENT_BLOCKS + b < blocks; ++b)
                e[16 + b] = static_cast<uint8_t>(next_block + extent * EXTENT_BLOCKS + b);
        }
        next_block += blocks;
    }
    DiskLayout layout;
    layout.sides = sides;
    for (int c = 0; c < cylinders; ++c) {
        TrackLayout track = data_format_track(static_cast<uint8_t>(c));
        for (int r = 0; r < 9; ++r)
            std::memcpy(track.sectors[r].data.data(), logical.data() + (size_t(c) * 9 + r) * SECTOR, SECTOR);
        layout.tracks.push_back(track);
        // Side 1 follows side 0 of the same cylinder, the order DiskLayout asks for.
        if (sides == 2) layout.tracks.push_back(data_format_track(static_cast<uint8_t>(c), 1, 0x11));
    }
    return layout;
}

std::vector<uint8_t> directory_entry(uint8_t user, const std::string& name, const std::string& ext, uint8_t extent) {
    std::vector<uint8_t> e(32, 0);
    e[0] = user;
    std::memset(e.data() + 1, ' ', 11);
    std::memcpy(e.data() + 1, name.data(), std::min<size_t>(8, name.size()));
    std::memcpy(e.data() + 9, ext.data(), std::min<size_t>(3, ext.size()));
    e[12] = extent;
    return e;
}

DiskLayout raw_directory_disk(const std::vector<std::vector<uint8_t>>& entries) {
    DiskLayout layout = data_format_disk({});
    // The directory's 64 slots lie 16 to a sector in the first four sectors, so entry 17 lands in
    // sector 0xC2 at byte 32. Entries past 64 are ignored.
    for (size_t i = 0; i < entries.size() && i < 64; ++i)
        std::memcpy(layout.tracks[0].sectors[i / 16].data.data() + (i % 16) * 32, entries[i].data(),
                    std::min<size_t>(32, entries[i].size()));
    return layout;
}

std::vector<uint8_t> basic_print_program(const std::vector<std::string>& texts) {
    constexpr uint8_t TOKEN_PRINT = 0xBF;
    std::vector<uint8_t> program;
    int number = 10;
    for (const std::string& text : texts) {
        std::vector<uint8_t> line = {0, 0, static_cast<uint8_t>(number & 0xFF), static_cast<uint8_t>(number >> 8),
                                     TOKEN_PRINT, ' ', '"'};
        line.insert(line.end(), text.begin(), text.end());
        line.push_back('"');
        line.push_back(0);
        // The line length counts itself, the line number and the closing zero: the text HI gives
        // 11. Only the low byte is set, so a text may have at most 246 characters.
        line[0] = static_cast<uint8_t>(line.size());
        program.insert(program.end(), line.begin(), line.end());
        number += 10;
    }
    // A line length of 0 ends the program.
    program.push_back(0);
    program.push_back(0);
    return program;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes, bool gzip) {
    if (gzip) {
        gzFile f = gzopen(path.c_str(), "wb");
        if (!f) throw std::runtime_error("cannot write " + path);
        if (!bytes.empty()) gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
        gzclose(f);
        return;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
