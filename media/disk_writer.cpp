#include "media/disk_writer.h"

#include "base/result_codes.h"
#include "base/safe_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

DiskSource disk_sources[2];

namespace {

constexpr size_t HEADER_BYTES = 256;  // disk information block, and each track information block
constexpr char STANDARD_MAGIC[] = "MV - CPC";
constexpr char EXTENDED_MAGIC[] = "EXTENDED";
// 34 characters long, so it ends exactly where the creator field starts (0x22).
constexpr char EXTENDED_IDENTITY[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr char CREATOR[] = "handcpc";
constexpr char TRACK_IDENTITY[] = "Track-Info\r\n";

// Disk information block.
constexpr int HDR_CYLINDERS = 0x30;
constexpr int HDR_SIDES = 0x31;
constexpr int HDR_TRACK_LENGTH = 0x32;
constexpr int HDR_TRACK_SIZES = 0x34;
constexpr int HDR_CREATOR = 0x22;
// Only the low two bits are read as the side count; the upper bits of an extended header are
// carried over on writing.
constexpr uint8_t EXTENDED_SIDE_MASK = 0x03;

// Track information block.
constexpr int TRK_CYLINDER = 0x10;
constexpr int TRK_SIDE = 0x11;
constexpr int TRK_SIZE_CODE = 0x14;
constexpr int TRK_SECTOR_COUNT = 0x15;
constexpr int TRK_GAP = 0x16;
constexpr int TRK_FILLER = 0x17;
constexpr int TRK_SECTOR_LIST = 0x18;
constexpr int TRK_ENTRY_BYTES = 8;
constexpr uint8_t FRESH_GAP = 0x4E;
constexpr uint8_t FRESH_FILLER = 0xE5;

// The track information block uses one of these units, which leaves 254 x 256 = 65024 bytes for
// sector data.
constexpr uint32_t MAX_TRACK_UNITS = 255;    // an extended image's track size, in 256-byte units
constexpr uint32_t MAX_SECTOR_LENGTH = 0xFFFF;

// Where the file that was read kept each track's information block, so what the loader does not
// keep (the identification texts, gap and filler bytes) is written back as it was.
struct OriginalLayout {
    bool valid;
    bool extended;
    uint32_t cylinders;  // as the file's header says, before the drive's limit
    uint32_t sides;      // highest side index
    uint32_t track_length;
    long header_at[DSK_MAX_TRACKS][DSK_MAX_SIDES];  // offset of the track's block, -1: none
    size_t tracks_end;   // where the last track ends: what follows (an Offset-Info block) is kept
};

OriginalLayout parse_original(const std::vector<uint8_t>& image) {
    OriginalLayout layout{};
    for (auto& cylinder : layout.header_at)
        for (long& at : cylinder) at = -1;
    if (image.size() < HEADER_BYTES) return layout;
    const uint8_t* h = image.data();
    if (std::memcmp(h, STANDARD_MAGIC, 8) == 0)
        layout.extended = false;
    else if (std::memcmp(h, EXTENDED_MAGIC, 8) == 0)
        layout.extended = true;
    else
        return layout;
    uint32_t side_count = layout.extended ? h[HDR_SIDES] & EXTENDED_SIDE_MASK : h[HDR_SIDES];
    if (side_count != 1 && side_count != 2) return layout;
    layout.sides = side_count - 1;
    layout.cylinders = h[HDR_CYLINDERS];
    layout.track_length = h[HDR_TRACK_LENGTH] | h[HDR_TRACK_LENGTH + 1] << 8;
    size_t at = HEADER_BYTES;
    const uint8_t* size_table = h + HDR_TRACK_SIZES;
    uint32_t cylinders = std::min<uint32_t>(layout.cylinders, DSK_MAX_TRACKS);
    for (uint32_t c = 0; c < cylinders; ++c)
        for (uint32_t s = 0; s <= layout.sides; ++s) {
            size_t length = layout.extended ? *size_table++ * HEADER_BYTES : layout.track_length;
            if (length == 0) continue;
            if (at + HEADER_BYTES <= image.size()) layout.header_at[c][s] = static_cast<long>(at);
            at += length;
        }
    layout.tracks_end = at < image.size() ? at : image.size();
    layout.valid = true;
    return layout;
}

const uint8_t* original_header(const std::vector<uint8_t>& original, const OriginalLayout& layout, uint32_t c,
                               uint32_t s) {
    if (!layout.valid || c >= static_cast<uint32_t>(DSK_MAX_TRACKS) || s >= static_cast<uint32_t>(DSK_MAX_SIDES))
        return nullptr;
    long at = layout.header_at[c][s];
    return at < 0 ? nullptr : original.data() + at;
}

// Whether the original block still describes the track's sectors (same count and IDs).
bool same_sectors(const Track& track, const uint8_t* header) {
    if (!header || header[TRK_SECTOR_COUNT] != track.sector_count) return false;
    for (uint32_t i = 0; i < track.sector_count; ++i)
        if (std::memcmp(header + TRK_SECTOR_LIST + i * TRK_ENTRY_BYTES, track.sector[i].chrn, 4) != 0) return false;
    return true;
}

// The stored length of every sector, as the loader or the format command left it. False when the
// sectors do not lie back to back from the start of the track's block (so a file could not say
// where each one is).
bool sector_lengths(const Track& track, std::vector<uint32_t>& lengths) {
    lengths.clear();
    uint64_t offset = 0;
    for (uint32_t i = 0; i < track.sector_count; ++i) {
        const Sector& sector = track.sector[i];
        if (track.data ? sector.data != track.data + offset : sector.stored != 0) return false;
        offset += sector.stored;
        if (offset > track.size) return false;
        lengths.push_back(sector.stored);
    }
    return true;
}

// A standard image keeps 6144 bytes of a sector of size code 6 or more.
constexpr uint32_t STANDARD_LONG_SECTOR_CAP = 0x1800;
constexpr int STANDARD_CAPPED_CODE = 6;

// The bytes a standard image stores for each sector of a track of size code `code`.
uint32_t stored_length_of_code(uint8_t code) {
    return code >= STANDARD_CAPPED_CODE ? STANDARD_LONG_SECTOR_CAP : 128u << code;
}

// The size code of a sector length as a standard image stores it, or -1 when there is none.
int size_code_of(uint32_t length) {
    if (length == STANDARD_LONG_SECTOR_CAP) return STANDARD_CAPPED_CODE;
    for (unsigned n = 0; n < unsigned(STANDARD_CAPPED_CODE); ++n)
        if (length == 128u << n) return static_cast<int>(n);
    return -1;
}

// A standard image gives every sector of a track one size and every track one data length.
bool fits_standard(const Track& track, const std::vector<uint32_t>& lengths, uint32_t data_length, int* size_code) {
    *size_code = -1;
    // A track without sectors has no size to compare and leaves the size code at -1, which
    // track_header takes as "do not set".
    if (track.sector_count == 0) return track.size <= data_length;
    for (uint32_t length : lengths)
        if (length != lengths[0]) return false;
    *size_code = size_code_of(lengths[0]);
    // The product is taken in 64 bits so it cannot wrap. With 4608 data bytes per track, nine
    // sectors of 512 fit exactly; a tenth makes 5120 and forces the extended format.
    return *size_code >= 0 && uint64_t(lengths[0]) * track.sector_count <= data_length && track.size <= data_length;
}

void track_header(uint8_t* out, const Track& track, const uint8_t* original, uint32_t c, uint32_t s,
                  const std::vector<uint32_t>& lengths, bool extended, int size_code) {
    if (original) {
        std::memcpy(out, original, HEADER_BYTES);
        if (original[TRK_SECTOR_COUNT] != track.sector_count)
            std::memset(out + TRK_SECTOR_LIST, 0, HEADER_BYTES - TRK_SECTOR_LIST);
    } else {
        std::memset(out, 0, HEADER_BYTES);
        std::memcpy(out, TRACK_IDENTITY, sizeof TRACK_IDENTITY - 1);
        out[TRK_CYLINDER] = static_cast<uint8_t>(c);
        out[TRK_SIDE] = static_cast<uint8_t>(s);
        out[TRK_GAP] = FRESH_GAP;
        out[TRK_FILLER] = FRESH_FILLER;
        if (track.sector_count > 0) out[TRK_SIZE_CODE] = track.sector[0].chrn[3];
    }
    // The track's size code says where each sector lies in a standard image: a track formatted
    // again with other lengths under the same IDs (as copy formatters do) needs the new one.
    if (!extended && size_code >= 0 && track.sector_count > 0 &&
        stored_length_of_code(out[TRK_SIZE_CODE]) != stored_length_of_code(static_cast<uint8_t>(size_code)))
        out[TRK_SIZE_CODE] = static_cast<uint8_t>(size_code);
    if (!same_sectors(track, original)) {
        if (size_code >= 0) out[TRK_SIZE_CODE] = static_cast<uint8_t>(size_code);
        // A track the CPC formatted: its gap and filler as the format command gave them, so the
        // sectors keep their places on the turn when the image is read again.
        if (track.sector_count > 0 && track.gap3 != 0) {
            out[TRK_GAP] = track.gap3;
            out[TRK_FILLER] = track.filler;
        }
    }
    out[TRK_SECTOR_COUNT] = static_cast<uint8_t>(track.sector_count);
    for (uint32_t i = 0; i < track.sector_count; ++i) {
        uint8_t* entry = out + TRK_SECTOR_LIST + i * TRK_ENTRY_BYTES;
        std::memcpy(entry, track.sector[i].chrn, 4);
        entry[4] = track.sector[i].st1;
        entry[5] = track.sector[i].st2;
        if (extended) {
            entry[6] = static_cast<uint8_t>(lengths[i]);
            entry[7] = static_cast<uint8_t>(lengths[i] >> 8);
        }
    }
}

// Cylinders to write: those of the image, and any the CPC formatted beyond them.
uint32_t cylinders_in_use(const Drive& drive) {
    // The last formatted cylinder decides, and gaps before it count: a 40-cylinder image with only
    // cylinder 41 formatted in addition gives 42.
    uint32_t cylinders = drive.tracks;
    for (uint32_t c = drive.tracks; c < static_cast<uint32_t>(DSK_MAX_TRACKS); ++c)
        for (uint32_t s = 0; s <= drive.sides && s < static_cast<uint32_t>(DSK_MAX_SIDES); ++s)
            if (drive.track[c][s].sector_count > 0) cylinders = c + 1;
    return cylinders;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// "dir/NAME.ext" -> "dir/NAME".
std::string without_extension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "my.disks/GAME" has no extension and is
    // returned whole.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

bool write_plain(SafeFile& file, const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* stream = safe_file_open_stream(file, path.c_str(), "wb");
    if (!stream) return false;
    return safe_file_close_stream(file, stream, std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size());
}

bool write_gzip(SafeFile& file, const std::string& path, const std::vector<uint8_t>& bytes) {
    if (!safe_file_begin(file, path.c_str())) return false;
    int fd = safe_file_take_fd(file);
    gzFile gz = fd >= 0 ? gzdopen(fd, "wb") : nullptr;
    bool ok = gz != nullptr;
    if (!gz && fd >= 0) close(fd);
    constexpr size_t PIECE = 64 * 1024;
    for (size_t done = 0; ok && done < bytes.size(); done += PIECE) {
        size_t n = std::min(PIECE, bytes.size() - done);
        ok = gzwrite(gz, bytes.data() + done, static_cast<unsigned>(n)) == static_cast<int>(n);
    }
    // gzclose writes the last block and the check: only its result says the file is whole.
    if (gz && gzclose(gz) != Z_OK) ok = false;
    return safe_file_commit(file, ok);
}

}  // namespace

void disk_source_clear(DiskSource& source) {
    source.original.clear();
    source.original.shrink_to_fit();
    source.path.clear();
    source.compressed = source.from_archive = source.faithful = false;
    source.side_path.clear();
}

void disk_source_note(DiskSource& source, const Drive& drive, const char* path, const uint8_t* bytes, size_t size,
                      bool from_archive) {
    source.original.assign(bytes, bytes + size);
    source.path = path ? path : "";
    std::string lower = source.path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    source.compressed = !from_archive && lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".dsz") == 0;
    source.from_archive = from_archive;
    source.side_path.clear();

    // Faithful when the drive holds every track and every listed sector the file described.
    OriginalLayout layout = parse_original(source.original);
    source.faithful = layout.valid && layout.cylinders <= static_cast<uint32_t>(DSK_MAX_TRACKS) && !drive.trimmed;
    for (uint32_t c = 0; source.faithful && c < layout.cylinders; ++c)
        for (uint32_t s = 0; s <= layout.sides; ++s) {
            const uint8_t* header = original_header(source.original, layout, c, s);
            uint32_t listed = header ? header[TRK_SECTOR_COUNT] : 0;
            if (listed != drive.track[c][s].sector_count) source.faithful = false;
        }
}

namespace {

// The image of what `drive` holds, modelled on `original` (the file as it was read).
bool image_bytes(const Drive& drive, const std::vector<uint8_t>& original, std::vector<uint8_t>& out) {
    out.clear();
    OriginalLayout layout = parse_original(original);
    if (!layout.valid) return false;
    uint32_t cylinders = cylinders_in_use(drive);
    uint32_t sides = std::min<uint32_t>(drive.sides, DSK_MAX_SIDES - 1);

    // Every track's sector lengths, and whether the standard format can still hold them.
    uint32_t data_length = layout.track_length > HEADER_BYTES ? layout.track_length - HEADER_BYTES : 0;
    bool standard = !layout.extended && data_length > 0;
    std::vector<uint32_t> lengths[DSK_MAX_TRACKS][DSK_MAX_SIDES];
    int size_codes[DSK_MAX_TRACKS][DSK_MAX_SIDES];
    for (uint32_t c = 0; c < cylinders; ++c)
        for (uint32_t s = 0; s <= sides; ++s) {
            const Track& track = drive.track[c][s];
            if (!sector_lengths(track, lengths[c][s])) return false;
            for (uint32_t length : lengths[c][s])
                if (length > MAX_SECTOR_LENGTH) return false;
            if (!fits_standard(track, lengths[c][s], data_length, &size_codes[c][s])) standard = false;
        }

    uint8_t header[HEADER_BYTES];
    if (standard || layout.extended) {
        std::memcpy(header, original.data(), HEADER_BYTES);
    } else {
        std::memset(header, 0, HEADER_BYTES);
        std::memcpy(header, EXTENDED_IDENTITY, sizeof EXTENDED_IDENTITY - 1);
        std::memcpy(header + HDR_CREATOR, CREATOR, sizeof CREATOR - 1);
    }
    header[HDR_CYLINDERS] = static_cast<uint8_t>(cylinders);
    if (!standard) {
        header[HDR_SIDES] = static_cast<uint8_t>((header[HDR_SIDES] & ~EXTENDED_SIDE_MASK) | (sides + 1));
        if (!layout.extended) header[HDR_SIDES] = static_cast<uint8_t>(sides + 1);
        std::memset(header + HDR_TRACK_SIZES, 0, HEADER_BYTES - HDR_TRACK_SIZES);
    }
    out.insert(out.end(), header, header + HEADER_BYTES);

    uint8_t block[HEADER_BYTES];
    size_t table = HDR_TRACK_SIZES;
    for (uint32_t c = 0; c < cylinders; ++c)
        for (uint32_t s = 0; s <= sides; ++s, ++table) {
            const Track& track = drive.track[c][s];
            uint32_t bytes = standard ? data_length : (track.size + HEADER_BYTES - 1) / HEADER_BYTES * HEADER_BYTES;
            if (!standard) {
                // An absent track stays absent; one the controller formatted without sectors too.
                if (track.sector_count == 0 && track.size == 0) continue;
                uint32_t units = 1 + bytes / HEADER_BYTES;
                if (units > MAX_TRACK_UNITS || table >= HEADER_BYTES) return out.clear(), false;
                out[table] = static_cast<uint8_t>(units);
            }
            track_header(block, track, original_header(original, layout, c, s), c, s, lengths[c][s], !standard,
                         standard ? size_codes[c][s] : size_code_of(lengths[c][s].empty() ? 0 : lengths[c][s][0]));
            out.insert(out.end(), block, block + HEADER_BYTES);
            size_t at = out.size();
            out.resize(at + bytes, 0);
            if (track.data) std::memcpy(out.data() + at, track.data, std::min(track.size, bytes));
        }
    // What followed the tracks (the sectors' places on the turn) still holds while every track
    // keeps the sectors it was read with.
    bool same_layout = layout.extended && !standard && cylinders == std::min<uint32_t>(layout.cylinders, DSK_MAX_TRACKS);
    for (uint32_t c = 0; same_layout && c < cylinders; ++c)
        for (uint32_t s = 0; s <= sides; ++s) {
            const Track& track = drive.track[c][s];
            const uint8_t* block_read = original_header(original, layout, c, s);
            if (block_read ? !same_sectors(track, block_read) : track.sector_count != 0) same_layout = false;
        }
    if (same_layout) out.insert(out.end(), original.begin() + layout.tracks_end, original.end());
    return true;
}

// An extended image's disk information block alone, for `drive`'s cylinders and sides: the model
// of an image of what the drive holds, with nothing of the file it came from.
std::vector<uint8_t> bare_extended_header(const Drive& drive) {
    std::vector<uint8_t> header(HEADER_BYTES, 0);
    std::memcpy(header.data(), EXTENDED_IDENTITY, sizeof EXTENDED_IDENTITY - 1);
    std::memcpy(header.data() + HDR_CREATOR, CREATOR, sizeof CREATOR - 1);
    header[HDR_CYLINDERS] = static_cast<uint8_t>(std::min<uint32_t>(drive.tracks, DSK_MAX_TRACKS));
    header[HDR_SIDES] = static_cast<uint8_t>(std::min<uint32_t>(drive.sides, DSK_MAX_SIDES - 1) + 1);
    return header;
}

}  // namespace

bool disk_image_bytes(const Drive& drive, const DiskSource& source, std::vector<uint8_t>& out) {
    out.clear();
    if (drive.tracks == 0 || !source.faithful || drive.trimmed) return false;
    return image_bytes(drive, source.original, out);
}

bool disk_image_bytes_as_loaded(const Drive& drive, std::vector<uint8_t>& out) {
    out.clear();
    if (drive.tracks == 0) return false;
    return image_bytes(drive, bare_extended_header(drive), out);
}

std::string disk_write_path(const DiskSource& source, DiskWriteTarget target) {
    if (source.path.empty()) return std::string();
    std::string base = without_extension(source.path);
    if (target == DiskWriteTarget::SIDE_FILE) {
        if (!source.side_path.empty()) return source.side_path;
        std::string path = base + ".changed.dsk";
        for (int n = 2; file_exists(path) && n < 1000; ++n) path = base + ".changed" + std::to_string(n) + ".dsk";
        return path;
    }
    if (!source.from_archive) return source.path;
    std::string path = base + ".dsk";
    for (int n = 1; file_exists(path) && n < 1000; ++n) path = base + "_" + std::to_string(n) + ".dsk";
    return path;
}

DiskWrite write_disk_image(Drive& drive, DiskSource& source, DiskWriteTarget target, std::string* written_path) {
    if (drive.tracks == 0 || source.path.empty()) return DiskWrite::NOTHING_TO_WRITE;
    std::vector<uint8_t> image;
    bool side = target == DiskWriteTarget::SIDE_FILE;
    // What a cut disk holds can still go beside it, never over the file that held more.
    bool made = disk_image_bytes(drive, source, image) || (side && disk_image_bytes_as_loaded(drive, image));
    if (!made) return DiskWrite::UNFAITHFUL;
    std::string path = disk_write_path(source, target);
    if (written_path) *written_path = path;
    bool packed = !side && source.compressed;
    SafeFile file{};
    if (!(packed ? write_gzip(file, path, image) : write_plain(file, path, image)))
        return write_failure_result(file.error) == RESULT_READ_ONLY ? DiskWrite::READ_ONLY : DiskWrite::FAILED;
    drive.changed = false;
    if (side) source.side_path = path;
    if (target == DiskWriteTarget::IMAGE) {
        source.original = std::move(image);
        source.path = path;
        source.from_archive = false;
    }
    return DiskWrite::WRITTEN;
}
