#include "media/disk_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <zlib.h>


namespace {

constexpr char STANDARD_MAGIC[] = "MV - CPC";
constexpr char EXTENDED_MAGIC[] = "EXTENDED";
constexpr int MAGIC_LENGTH = 8;
constexpr char TRACK_MAGIC[] = "Track-Info";
constexpr int TRACK_MAGIC_LENGTH = 10;

// Disk information block.
constexpr int HDR_CYLINDERS = 0x30;
constexpr int HDR_SIDES = 0x31;
constexpr int HDR_TRACK_LENGTH = 0x32;  // standard: 16-bit little-endian, track header included
constexpr int HDR_TRACK_SIZES = 0x34;   // extended: one byte per track and side, x 256
constexpr uint8_t EXTENDED_SIDE_MASK = 0x03;

// Track information block.
constexpr int TRK_SIZE_CODE = 0x14;     // standard: N of every sector of the track
constexpr int TRK_SECTOR_COUNT = 0x15;
constexpr int TRK_SECTOR_LIST = 0x18;
constexpr int TRK_ENTRY_BYTES = 8;      // C, H, R, N, ST1, ST2, extended: length low, high
constexpr int ENTRY_ST1 = 4;
constexpr int ENTRY_ST2 = 5;
constexpr int ENTRY_LENGTH = 6;

// Size codes above this give sectors longer than any track block can hold.
constexpr unsigned MAX_SECTOR_SHIFT = 16;

// The image file, read plainly or through gzip: the name decides, not the contents.
struct ImageFile {
    FILE* plain = nullptr;
    gzFile packed = nullptr;

    bool open(const char* path) {
        const char* dot = std::strrchr(path, '.');
        if (dot && strcasecmp(dot, ".dsz") == 0)
            packed = gzopen(path, "rb");
        else
            plain = std::fopen(path, "rb");
        return plain || packed;
    }
    // True only when all `length` bytes arrived.
    bool read(uint8_t* buffer, size_t length) {
        if (length == 0) return true;
        if (plain) return std::fread(buffer, 1, length, plain) == length;
        size_t done = 0;
        while (done < length) {
            size_t chunk = length - done > 0x40000000 ? 0x40000000 : length - done;
            int got = gzread(packed, buffer + done, static_cast<unsigned>(chunk));
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }
    void close() {
        if (plain) std::fclose(plain);
        if (packed) gzclose(packed);
        plain = nullptr;
        packed = nullptr;
    }
};

uint32_t standard_sector_length(uint8_t size_code) {
    return size_code > MAX_SECTOR_SHIFT ? UINT32_MAX : 128u << size_code;
}

// Reads one track: its "Track-Info" block and `data_length` bytes of sector data. Sectors are laid
// back to back in list order; the table keeps only the leading sectors whose data lie wholly inside
// the block, so no transfer can reach past it (the rest of the list answers "no data").
int read_track(ImageFile& file, Track& track, uint32_t data_length, bool extended) {
    uint8_t header[DSK_TRACK_HEADER_BYTES];
    if (!file.read(header, sizeof header)) return RESULT_DISK_INVALID;
    if (std::memcmp(header, TRACK_MAGIC, TRACK_MAGIC_LENGTH) != 0) return RESULT_DISK_INVALID;
    uint32_t listed = header[TRK_SECTOR_COUNT];
    if (listed > static_cast<uint32_t>(DSK_MAX_SECTORS)) return RESULT_DISK_SECTORS;
    if (data_length == 0) return RESULT_DISK_INVALID;

    track.data = static_cast<uint8_t*>(std::malloc(data_length));
    if (!track.data) return RESULT_NO_MEMORY;
    track.size = data_length;

    uint64_t offset = 0;
    uint32_t kept = 0;
    for (uint32_t k = 0; k < listed; ++k) {
        const uint8_t* entry = header + TRK_SECTOR_LIST + k * TRK_ENTRY_BYTES;
        uint32_t length = extended ? entry[ENTRY_LENGTH] | entry[ENTRY_LENGTH + 1] << 8
                                   : standard_sector_length(header[TRK_SIZE_CODE]);
        if (offset >= data_length || offset + length > data_length) break;
        Sector& sector = track.sector[kept++];
        std::memcpy(sector.chrn, entry, 4);
        sector.st1 = entry[ENTRY_ST1];
        sector.st2 = entry[ENTRY_ST2];
        sector.data = track.data + offset;
        offset += length;
    }
    track.sector_count = kept;

    if (!file.read(track.data, data_length)) return RESULT_DISK_INVALID;
    return RESULT_OK;
}

int read_standard(ImageFile& file, const uint8_t* header, Drive& drive) {
    uint32_t track_length = header[HDR_TRACK_LENGTH] | header[HDR_TRACK_LENGTH + 1] << 8;
    uint32_t data_length = track_length > DSK_TRACK_HEADER_BYTES ? track_length - DSK_TRACK_HEADER_BYTES : 0;
    for (uint32_t c = 0; c < drive.tracks; ++c)
        for (uint32_t s = 0; s <= drive.sides; ++s) {
            int code = read_track(file, drive.track[c][s], data_length, false);
            if (code != RESULT_OK) return code;
        }
    return RESULT_OK;
}

int read_extended(ImageFile& file, const uint8_t* header, Drive& drive) {
    const uint8_t* size_table = header + HDR_TRACK_SIZES;
    for (uint32_t c = 0; c < drive.tracks; ++c)
        for (uint32_t s = 0; s <= drive.sides; ++s) {
            uint8_t units = *size_table++;
            if (units == 0) continue;  // track not in the file: stays unformatted
            uint32_t data_length = units * 256u - DSK_TRACK_HEADER_BYTES;
            int code = read_track(file, drive.track[c][s], data_length, true);
            if (code != RESULT_OK) return code;
        }
    return RESULT_OK;
}

int read_image(ImageFile& file, Drive& drive) {
    uint8_t header[DSK_HEADER_BYTES];
    if (!file.read(header, sizeof header)) return RESULT_DISK_INVALID;
    bool extended;
    if (std::memcmp(header, STANDARD_MAGIC, MAGIC_LENGTH) == 0)
        extended = false;
    else if (std::memcmp(header, EXTENDED_MAGIC, MAGIC_LENGTH) == 0)
        extended = true;
    else
        return RESULT_DISK_INVALID;

    uint32_t side_count = extended ? header[HDR_SIDES] & EXTENDED_SIDE_MASK : header[HDR_SIDES];
    if (side_count != 1 && side_count != 2) return RESULT_DISK_SIDES;
    drive.sides = side_count - 1;
    drive.tracks = header[HDR_CYLINDERS];
    if (drive.tracks > static_cast<uint32_t>(DSK_MAX_TRACKS)) drive.tracks = DSK_MAX_TRACKS;
    return extended ? read_extended(file, header, drive) : read_standard(file, header, drive);
}

}  // namespace

void eject_disk(Drive& drive) {
    for (auto& cylinder : drive.track)
        for (auto& side : cylinder) std::free(side.data);
    uint32_t head = drive.head_track;
    std::memset(&drive, 0, sizeof drive);
    drive.head_track = head;
}

int load_disk_image(const char* path, Drive& drive) {
    eject_disk(drive);
    ImageFile file;
    if (!path || !file.open(path)) return RESULT_OPEN_FAILED;
    int code = read_image(file, drive);
    file.close();
    if (code != RESULT_OK) eject_disk(drive);
    return code;
}
