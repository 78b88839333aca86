// Fuzz target: any bytes fed to the disk image reader, as the content of a ".dsk" file, as the
// content of a ".dsz" file, and gzip-packed whole or cut short (a cut gzip stream must fail). The
// first input byte picks the way; the reader is the one files go through. Every sector's stored
// bytes of a disk that loads must lie inside its track's data; one in eight is also read back
// through the turning disk controller, on its first cylinders: Read ID, Read Track (with a size code from
// the input, so reads run past short and weak sectors into the turn), every sector by Read Data,
// a scan and a write of the first sector (a write longer than its stored bytes goes back into them),
// so a sector table that points outside its track's data shows up as an out-of-bounds access (the
// read-back costs most of a run's time). The catalogue reader and the disk writer get every disk
// that loads too.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "machine/fdc.h"
#include "machine/z80.h"
#include "session/disk_catalogue.h"
#include "media/disk_image.h"
#include "media/disk_writer.h"

namespace {

constexpr long MAX_BYTES_PER_INPUT = 1 << 15;  // keeps every run short whatever the size codes say
// Bytes moved per command before it is abandoned: a read running past its sector has shown what
// it reads by then (its whole read-out is built when the sector is set up).
constexpr long MAX_BYTES_PER_COMMAND = 2048;
// Cylinders read back: every path of the controller shows on the first few.
constexpr uint32_t READ_BACK_CYLINDERS = 4;

long bytes_read;

void send(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) fdc_data_write(b);
}

// Moves the bytes of the running command; the disk turns on while it waits.
void drain() {
    long command_bytes = 0;
    while ((fdc.phase == FDC_PHASE_EXECUTION || fdc.phase == FDC_PHASE_WAIT) && bytes_read < MAX_BYTES_PER_INPUT &&
           command_bytes < MAX_BYTES_PER_COMMAND) {
        if (fdc.phase == FDC_PHASE_WAIT) {
            z80.accounted_tstates = fdc.turn_origin + fdc.wait_until;
            fdc_catch_up();
            continue;
        }
        if (fdc.direction == FDC_FROM_PROCESSOR)
            fdc_data_write(static_cast<uint8_t>(bytes_read));
        else
            fdc_data_read();
        ++bytes_read;
        ++command_bytes;
    }
    if (fdc.phase == FDC_PHASE_EXECUTION || fdc.phase == FDC_PHASE_WAIT) {
        fdc_reset();
        fdc_motor_write(1);
    }
    while (fdc.phase == FDC_PHASE_RESULT) fdc_data_read();
}

void read_back(Drive& drive, uint8_t size_code) {
    fdc_reset();
    fdc_motor_write(1);
    bytes_read = 0;
    for (uint32_t c = 0; c < drive.tracks && c < READ_BACK_CYLINDERS && bytes_read < MAX_BYTES_PER_INPUT; ++c) {
        send({0x0F, 0x00, static_cast<uint8_t>(c)});
        for (uint32_t side = 0; side <= drive.sides; ++side) {
            uint8_t unit = static_cast<uint8_t>(side << 2);
            const Track& track = drive.track[c][side];
            send({0x4A, unit});
            drain();
            send({0x42, unit, 0, 0, 1, size_code, static_cast<uint8_t>(track.sector_count), 0x2A, 0xFF});
            drain();
            for (uint32_t k = 0; k < track.sector_count; ++k) {
                const uint8_t* id = track.sector[k].chrn;
                send({0x46, unit, id[0], id[1], id[2], id[3], id[2], 0x2A, 0x80});
                drain();
            }
            if (track.sector_count > 0) {
                const uint8_t* id = track.sector[0].chrn;
                send({0x51, unit, id[0], id[1], id[2], id[3], id[2], 0x2A, 0x01});
                drain();
                send({0x45, unit, id[0], id[1], id[2], id[3], id[2], 0x2A, 0xFF});
                drain();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t way = data[0];
    const uint8_t* image = data + 1;
    size_t length = size - 1;
    int result;
    switch (way & 3) {
    case 0: result = load_disk_image_bytes(image, length, false, drive_a); break;
    case 1: result = load_disk_image_bytes(image, length, true, drive_a); break;
    case 2: {
        std::vector<uint8_t> packed = fuzz_gzip(image, length);
        result = load_disk_image_bytes(packed.data(), packed.size(), true, drive_a);
        break;
    }
    default: {
        std::vector<uint8_t> packed = fuzz_gzip(image, length);
        size_t cut = (static_cast<size_t>(way >> 2) * packed.size()) / 64;
        result = load_disk_image_bytes(packed.data(), cut, true, drive_a);
        // Less than a whole stream is never a good image (an empty file is no gzip data at all).
        if (cut >= 2 && result == RESULT_OK) std::abort();
        break;
    }
    }
    if (result == RESULT_OK) {
        for (uint32_t c = 0; c < drive_a.tracks; ++c)
            for (const Track& track : drive_a.track[c])
                for (uint32_t k = 0; k < track.sector_count; ++k) {
                    const Sector& sector = track.sector[k];
                    if (sector.stored == 0) continue;
                    if (sector.data < track.data || sector.data + sector.stored > track.data + track.size)
                        std::abort();
                }
        // The explorer reads the catalogue of the disk that was loaded.
        scan_disk_catalogue_of(drive_a);
        // The writer describes whatever was read (or says it cannot).
        DiskSource source{};
        disk_source_note(source, drive_a, "fuzz.dsk", image, length, false);
        std::vector<uint8_t> written;
        disk_image_bytes(drive_a, source, written);
        if ((way & 0x1C) == 0x1C) read_back(drive_a, static_cast<uint8_t>(way >> 5));
    }
    eject_disk(drive_a);
    return 0;
}
