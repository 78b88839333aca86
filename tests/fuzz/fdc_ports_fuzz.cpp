// Fuzz target: the disk controller driven by any sequence of port accesses, as a program on a
// disk or in a snapshot may do, with disks inserted and ejected in between. Each input byte pair
// is one action; the controller must never read or write outside the drives' data.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "machine/fdc.h"
#include "media/disk_image.h"

namespace {

// Two small images, built once in memory: a standard two-sided one and an extended one with mixed
// sizes.
const std::vector<uint8_t>& image_bytes(int which) {
    static std::vector<uint8_t> images[2];
    if (!images[which].empty()) return images[which];
    std::vector<uint8_t> image(256, 0);
    auto put_track = [&](int sectors, const uint8_t* sizes, bool extended, uint8_t cylinder, uint8_t head) {
        std::vector<uint8_t> header(256, 0);
        std::copy_n("Track-Info", 10, header.begin());
        header[0x14] = 2;
        header[0x15] = static_cast<uint8_t>(sectors);
        size_t data = 0;
        for (int k = 0; k < sectors; ++k) {
            uint8_t* e = header.data() + 0x18 + 8 * k;
            e[0] = cylinder, e[1] = head, e[2] = static_cast<uint8_t>(0xC1 + k), e[3] = sizes[k];
            e[5] = k == 3 ? 0x40 : 0;
            size_t length = extended ? 128u << sizes[k] : 512;
            e[6] = length & 0xFF, e[7] = static_cast<uint8_t>(length >> 8);
            data += length;
        }
        data = (data + 255) / 256 * 256;
        image.insert(image.end(), header.begin(), header.end());
        image.insert(image.end(), data, static_cast<uint8_t>(cylinder * 16 + head));
        return (data + 256) / 256;
    };
    static const uint8_t sizes[9] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
    static const uint8_t mixed[4] = {2, 1, 3, 0};
    if (which == 0) {
        std::copy_n("MV - CPC", 8, image.begin());
        image[0x30] = 3, image[0x31] = 2, image[0x32] = 0x00, image[0x33] = 0x13;
        for (uint8_t c = 0; c < 3; ++c)
            for (uint8_t h = 0; h < 2; ++h) put_track(9, sizes, false, c, h);
    } else {
        std::copy_n("EXTENDED", 8, image.begin());
        image[0x30] = 2, image[0x31] = 1;
        image[0x34] = static_cast<uint8_t>(put_track(4, mixed, true, 0, 0));
        image[0x35] = static_cast<uint8_t>(put_track(4, mixed, true, 1, 0));
    }
    images[which] = image;
    return images[which];
}

void insert(int which, Drive& drive) {
    const std::vector<uint8_t>& image = image_bytes(which);
    load_disk_image_data(image.data(), image.size(), drive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fdc_reset();
    insert(0, drive_a);
    insert(1, drive_b);
    drive_a.head_track = drive_b.head_track = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint8_t action = data[i], value = data[i + 1];
        switch (action & 0x07) {
        case 0:
        case 1: fdc_data_write(value); break;
        case 2: fdc_data_read(); break;
        case 3: fdc_status_read(); break;
        case 4: fdc_motor_write(value); break;
        case 5: fdc_tick(value * 64); break;
        case 6:
            // Drain the execution phase as an abandoned transfer would, in bounded steps.
            for (int n = 0; n < 40000 && fdc.phase == FDC_PHASE_EXECUTION; ++n) fdc_tick(FDC_BYTE_TIMEOUT);
            break;
        case 7:
            if (value & 1)
                eject_disk(value & 2 ? drive_b : drive_a);
            else
                insert((value >> 2) & 1, value & 2 ? drive_b : drive_a);
            break;
        }
    }
    eject_disk(drive_a);
    eject_disk(drive_b);
    return 0;
}
