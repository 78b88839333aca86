#include "media/disk_image.h"

#include "base/safe_file.h"
#include "machine/fdc_track.h"
#include "media/file_names.h"
#include "media/gzip_data.h"

#include <cstdlib>
#include <cstring>
#include <vector>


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
constexpr int TRK_GAP3 = 0x16;
constexpr int TRK_FILLER = 0x17;
constexpr int TRK_SECTOR_LIST = 0x18;
constexpr int TRK_ENTRY_BYTES = 8;      // C, H, R, N, ST1, ST2, extended: length low, high
constexpr int ENTRY_ST1 = 4;
constexpr int ENTRY_ST2 = 5;
constexpr int ENTRY_LENGTH = 6;


// The block some extended images carry after the last track: for every track in the file (in file
// order) its length on the turn in bytes, then the place of each of its sectors' ID fields,
// counted in bytes from the index pulse; all 16-bit little-endian.
constexpr char OFFSET_INFO_MAGIC[] = "Offset-Info\r\n";
constexpr size_t OFFSET_INFO_MAGIC_LENGTH = sizeof OFFSET_INFO_MAGIC - 1;

// The image as it is read: the whole file in memory, taken in order.
struct ImageBytes {
    const uint8_t* next;
    size_t left;

    // The next `length` bytes, or null when the image ends before them.
    const uint8_t* take(size_t length) {
        if (length > left) return nullptr;
        const uint8_t* bytes = next;
        next += length;
        left -= length;
        return bytes;
    }
};

// The image is read into this drive first and goes into the real one only once it is whole: a
// failed load leaves the disk that was in the drive as it was. Only its first `tracks` cylinders
// are ever filled, so only those are cleared again (the whole record is large).
Drive incoming;

void release_incoming(bool free_blocks) {
    for (uint32_t c = 0; c < incoming.tracks && c < static_cast<uint32_t>(DSK_MAX_TRACKS); ++c) {
        for (Track& side : incoming.track[c]) {
            if (free_blocks) std::free(side.data);
            std::memset(&side, 0, sizeof side);
        }
    }
    incoming.tracks = incoming.sides = incoming.sector_index = incoming.head_track = 0;
    incoming.trimmed = false;
}

// A standard image stores 128 x 2^N bytes a sector, but at most 6144 (0x1800) for the size codes
// of 6 and more, whose sectors are longer than any track.
constexpr uint32_t STANDARD_LONG_SECTOR_CAP = 0x1800;
constexpr uint8_t STANDARD_CAPPED_CODE = 6;

uint32_t standard_sector_length(uint8_t size_code) {
    return size_code >= STANDARD_CAPPED_CODE ? STANDARD_LONG_SECTOR_CAP : 128u << size_code;
}

// Reads one track: its "Track-Info" block and `data_length` bytes of sector data. Sectors are laid
// back to back in list order, each with the length the image stores for it (the size of its code in
// a standard image). Every listed ID is kept; a sector whose stored bytes would run past the block
// keeps what the block holds of them (perhaps nothing) and the drive is marked trimmed, so no
// transfer can reach past the block.
int read_track(ImageBytes& file, Track& track, uint32_t data_length, bool extended, bool& trimmed) {
    const uint8_t* header = file.take(DSK_TRACK_HEADER_BYTES);
    if (!header) return RESULT_TRUNCATED;
    if (std::memcmp(header, TRACK_MAGIC, TRACK_MAGIC_LENGTH) != 0) return RESULT_DISK_INVALID;
    uint32_t listed = header[TRK_SECTOR_COUNT];
    if (listed > static_cast<uint32_t>(DSK_MAX_SECTORS)) return RESULT_DISK_SECTORS;
    // A standard image's tracks always hold data; an extended one may list IDs whose data it omits.
    if (data_length == 0 && !extended) return RESULT_DISK_INVALID;
    const uint8_t* data = file.take(data_length);
    if (!data) return RESULT_TRUNCATED;

    if (data_length > 0) {
        track.data = static_cast<uint8_t*>(std::malloc(data_length));
        if (!track.data) return RESULT_NO_MEMORY;
        std::memcpy(track.data, data, data_length);
    }
    track.size = data_length;
    track.gap3 = header[TRK_GAP3];
    track.filler = header[TRK_FILLER];
    track.turn_bytes = DISK_TURN_BYTES;

    uint64_t offset = 0;
    for (uint32_t k = 0; k < listed; ++k) {
        const uint8_t* entry = header + TRK_SECTOR_LIST + k * TRK_ENTRY_BYTES;
        uint64_t length = extended ? entry[ENTRY_LENGTH] | entry[ENTRY_LENGTH + 1] << 8
                                   : standard_sector_length(header[TRK_SIZE_CODE]);
        if (offset + length > data_length) {
            length = data_length - offset;
            trimmed = true;
        }
        Sector& sector = track.sector[k];
        std::memcpy(sector.chrn, entry, 4);
        sector.st1 = entry[ENTRY_ST1];
        sector.st2 = entry[ENTRY_ST2];
        sector.stored = static_cast<uint32_t>(length);
        sector.next_copy = 0;
        sector.data = track.data ? track.data + offset : nullptr;
        offset += length;
    }
    track.sector_count = listed;
    place_sectors(track);
    return RESULT_OK;
}

uint32_t word_at(const uint8_t* bytes) { return bytes[0] | bytes[1] << 8; }

// The sectors' recorded places, where the image has an Offset-Info block. A track whose entry
// claims a turn no drive has, or a place beyond its turn, keeps the standard layout.
void read_offset_info(ImageBytes& file, const uint8_t* header, Drive& drive) {
    const uint8_t* magic = file.take(OFFSET_INFO_MAGIC_LENGTH);
    if (!magic || std::memcmp(magic, OFFSET_INFO_MAGIC, OFFSET_INFO_MAGIC_LENGTH) != 0) return;
    const uint8_t* size_table = header + HDR_TRACK_SIZES;
    for (uint32_t c = 0; c < drive.tracks; ++c)
        for (uint32_t s = 0; s <= drive.sides; ++s) {
            if (*size_table++ == 0) continue;
            Track& track = drive.track[c][s];
            const uint8_t* length = file.take(2);
            const uint8_t* places = length ? file.take(2 * size_t(track.sector_count)) : nullptr;
            if (!places) return;
            uint32_t turn_bytes = word_at(length);
            if (turn_bytes < DISK_TURN_BYTES_LEAST || turn_bytes > DISK_TURN_BYTES_MOST) continue;
            bool inside = true;
            for (uint32_t k = 0; k < track.sector_count; ++k) inside = inside && word_at(places + 2 * k) < turn_bytes;
            if (!inside) continue;
            track.turn_bytes = turn_bytes;
            for (uint32_t k = 0; k < track.sector_count; ++k) track.sector[k].position = word_at(places + 2 * k);
            track.positions_recorded = true;
        }
}

int read_standard(ImageBytes& file, const uint8_t* header, Drive& drive) {
    uint32_t track_length = header[HDR_TRACK_LENGTH] | header[HDR_TRACK_LENGTH + 1] << 8;
    uint32_t data_length = track_length > DSK_TRACK_HEADER_BYTES ? track_length - DSK_TRACK_HEADER_BYTES : 0;
    for (uint32_t c = 0; c < drive.tracks; ++c)
        for (uint32_t s = 0; s <= drive.sides; ++s) {
            int code = read_track(file, drive.track[c][s], data_length, false, drive.trimmed);
            if (code != RESULT_OK) return code;
        }
    return RESULT_OK;
}

int read_extended(ImageBytes& file, const uint8_t* header, Drive& drive) {
    const uint8_t* size_table = header + HDR_TRACK_SIZES;
    for (uint32_t c = 0; c < drive.tracks; ++c)
        for (uint32_t s = 0; s <= drive.sides; ++s) {
            uint8_t units = *size_table++;
            if (units == 0) continue;  // track not in the file: stays unformatted
            uint32_t data_length = units * 256u - DSK_TRACK_HEADER_BYTES;
            int code = read_track(file, drive.track[c][s], data_length, true, drive.trimmed);
            if (code != RESULT_OK) return code;
        }
    read_offset_info(file, header, drive);
    return RESULT_OK;
}

int read_image(ImageBytes& file, Drive& drive) {
    if (file.left < MAGIC_LENGTH) return RESULT_DISK_INVALID;
    bool extended;
    if (std::memcmp(file.next, STANDARD_MAGIC, MAGIC_LENGTH) == 0)
        extended = false;
    else if (std::memcmp(file.next, EXTENDED_MAGIC, MAGIC_LENGTH) == 0)
        extended = true;
    else
        return RESULT_DISK_INVALID;
    const uint8_t* header = file.take(DSK_HEADER_BYTES);
    if (!header) return RESULT_TRUNCATED;

    uint32_t side_count = extended ? header[HDR_SIDES] & EXTENDED_SIDE_MASK : header[HDR_SIDES];
    if (side_count != 1 && side_count != 2) return RESULT_DISK_SIDES;
    drive.sides = side_count - 1;
    drive.tracks = header[HDR_CYLINDERS];
    // No cylinder: the drive would hold a disk that is never ready.
    if (drive.tracks == 0) return RESULT_DISK_NO_CYLINDERS;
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

int load_disk_image_data(const uint8_t* data, size_t length, Drive& drive) {
    ImageBytes file{data, data ? length : 0};
    int code = read_image(file, incoming);
    if (code != RESULT_OK) {
        release_incoming(true);
        return code;
    }
    eject_disk(drive);
    uint32_t head = drive.head_track;
    drive = incoming;
    drive.head_track = head;
    // The track blocks now belong to `drive`.
    release_incoming(false);
    return RESULT_OK;
}

int load_disk_image(const char* path, Drive& drive) {
    if (!path) return RESULT_OPEN_FAILED;
    std::vector<uint8_t> file;
    int code = safe_file_read_all(path, DSK_FILE_MAX, file);
    if (code != RESULT_OK) return code;
    return load_disk_image_bytes(file.data(), file.size(), has_extension(path, ".dsz"), drive);
}

int load_disk_image_bytes(const uint8_t* data, size_t length, bool packed, Drive& drive) {
    if (!packed) return load_disk_image_data(data, length, drive);
    std::vector<uint8_t> image;
    int code = gunzip_data(data, length, DSK_FILE_MAX, image);
    if (code != RESULT_OK) return code;
    return load_disk_image_data(image.data(), image.size(), drive);
}
