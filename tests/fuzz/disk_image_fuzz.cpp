// Fuzz target: any file fed to the disk image reader. A file that loads is then read back through
// the disk controller, track by track and sector by sector, so a sector table that points outside
// its track's data shows up as an out-of-bounds read. The catalogue reader gets the file too.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "machine/fdc.h"
#include "media/disk_explorer.h"
#include "media/disk_image.h"

namespace {

constexpr long MAX_BYTES_PER_INPUT = 1 << 20;  // keeps every run short whatever the size codes say

long bytes_read;

void send(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) fdc_data_write(b);
}

void drain() {
    while (fdc.phase == FDC_PHASE_EXECUTION && bytes_read < MAX_BYTES_PER_INPUT) {
        fdc_data_read();
        ++bytes_read;
    }
    if (fdc.phase == FDC_PHASE_EXECUTION) fdc_reset();
    while (fdc.phase == FDC_PHASE_RESULT) fdc_data_read();
}

void read_back(Drive& drive) {
    fdc_reset();
    fdc_motor_write(1);
    bytes_read = 0;
    for (uint32_t c = 0; c < drive.tracks && bytes_read < MAX_BYTES_PER_INPUT; ++c) {
        send({0x0F, 0x00, static_cast<uint8_t>(c)});
        for (uint32_t side = 0; side <= drive.sides; ++side) {
            uint8_t unit = static_cast<uint8_t>(side << 2);
            const Track& track = drive.track[c][side];
            send({0x42, unit, 0, 0, 1, 2, static_cast<uint8_t>(track.sector_count), 0x2A, 0xFF});
            drain();
            for (uint32_t k = 0; k < track.sector_count; ++k) {
                const uint8_t* id = track.sector[k].chrn;
                send({0x46, unit, id[0], id[1], id[2], id[3], id[2], 0x2A, 0x80});
                drain();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = "/tmp/handcpc-fuzz-" + std::to_string(getpid()) + ".dsk";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (load_disk_image(path.c_str(), drive_a) == RESULT_OK) read_back(drive_a);
    // The explorer reads the catalogue of the same file on its own.
    scan_disk_catalogue(path.c_str());
    eject_disk(drive_a);
    return 0;
}
