// Fuzz target: any disk image that loads, written back by the disk writer and read again must be
// the same disk: every track's sector IDs, stored status bytes, copies and stored bytes. The first
// input byte picks the way: the image as a plain or a gzip-packed file, and whether a write of the
// CPC changes the first stored sector first, whose new bytes must then come back too. The image
// goes through write_disk_image to a real file (".dsz" packed) and the loader reads that file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "media/disk_image.h"
#include "media/disk_writer.h"

namespace {

void expect_same(const Drive& a, const Drive& b) {
    if (a.tracks != b.tracks || a.sides != b.sides) std::abort();
    for (uint32_t c = 0; c < a.tracks; ++c)
        for (uint32_t s = 0; s <= a.sides; ++s) {
            const Track& x = a.track[c][s];
            const Track& y = b.track[c][s];
            if (x.sector_count != y.sector_count) std::abort();
            for (uint32_t k = 0; k < x.sector_count; ++k) {
                const Sector& p = x.sector[k];
                const Sector& q = y.sector[k];
                if (std::memcmp(p.chrn, q.chrn, 4) != 0 || p.st1 != q.st1 || p.st2 != q.st2) std::abort();
                if (p.stored != q.stored || p.copies != q.copies) std::abort();
                if (p.stored && std::memcmp(p.data, q.data, p.stored) != 0) std::abort();
            }
        }
}

// The first sector that stores bytes, changed as a Write Data of the CPC would change it.
bool write_first_sector(Drive& drive, uint8_t fill) {
    for (uint32_t c = 0; c < drive.tracks; ++c)
        for (uint32_t s = 0; s <= drive.sides; ++s) {
            Track& track = drive.track[c][s];
            for (uint32_t k = 0; k < track.sector_count; ++k)
                if (track.sector[k].stored) {
                    std::memset(track.sector[k].data, fill, track.sector[k].stored);
                    drive.changed = true;
                    return true;
                }
        }
    return false;
}

Drive read_back;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t way = data[0];
    const uint8_t* image = data + 1;
    const size_t length = size - 1;
    const bool packed = way & 1;
    const std::string path = fuzz_folder() + (packed ? "/GAME.dsz" : "/GAME.dsk");
    if (load_disk_image_data(image, length, drive_a) != RESULT_OK) return 0;
    DiskSource source{};
    disk_source_note(source, drive_a, path.c_str(), image, length, false);
    std::vector<uint8_t> bytes;
    if (disk_image_bytes(drive_a, source, bytes)) {
        // The bytes the writer makes load as the same disk.
        if (load_disk_image_data(bytes.data(), bytes.size(), read_back) != RESULT_OK) std::abort();
        expect_same(drive_a, read_back);
    }
    if (way & 2) write_first_sector(drive_a, uint8_t(way));
    std::string written;
    DiskWrite write = write_disk_image(drive_a, source, DiskWriteTarget::IMAGE, &written);
    if (write == DiskWrite::FAILED) std::abort();
    if (write == DiskWrite::WRITTEN) {
        if (load_disk_image(written.c_str(), read_back) != RESULT_OK) std::abort();
        expect_same(drive_a, read_back);
    }
    eject_disk(drive_a);
    eject_disk(read_back);
    return 0;
}
