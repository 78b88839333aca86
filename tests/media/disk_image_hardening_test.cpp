// Protected images with claims their file does not hold: each loads trimmed and says so, or fails
// with its code, and whatever loads keeps every sector's stored bytes inside its track's data and
// reads through the disk controller without leaving its tracks.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "machine/fdc.h"
#include "machine/z80.h"
#include "media/disk_image.h"
#include "support/protected_disks.h"

namespace {

constexpr int HEADER = 256;
constexpr int LIST = HEADER + 0x18;  // the first track's sector list
constexpr int ENTRY = 8;

void set_length(std::vector<uint8_t>& image, int sector, uint16_t length) {
    image[LIST + ENTRY * sector + 6] = uint8_t(length);
    image[LIST + ENTRY * sector + 7] = uint8_t(length >> 8);
}

// Every stored byte of every sector lies inside its track's block.
void expect_inside(const Drive& drive) {
    for (uint32_t c = 0; c < drive.tracks; ++c)
        for (const Track& t : drive.track[c])
            for (uint32_t k = 0; k < t.sector_count; ++k) {
                const Sector& s = t.sector[k];
                if (s.stored == 0) continue;
                ASSERT_NE(t.data, nullptr);
                ASSERT_GE(s.data, t.data);
                ASSERT_LE(s.data + s.stored, t.data + t.size);
                ASSERT_GE(s.copies, 1);
            }
}

// Reads every sector of track 0 and the whole track through the controller, the disk turning.
void read_through_the_controller() {
    fdc_reset();
    fdc_motor_write(1);
    auto drain = [] {
        for (long n = 0; n < 4000000 && fdc.phase != FDC_PHASE_COMMAND; ++n) {
            if (fdc.phase == FDC_PHASE_WAIT) {
                z80.accounted_tstates = fdc.turn_origin + fdc.wait_until;
                fdc_catch_up();
            } else {
                fdc_data_read();
            }
        }
        ASSERT_EQ(fdc.phase, FDC_PHASE_COMMAND);
    };
    const Track& track = drive_a.track[0][0];
    for (uint8_t b : std::vector<uint8_t>{0x42, 0x00, 0, 0, 1, 8, uint8_t(track.sector_count), 0x2A, 0xFF}) fdc_data_write(b);
    drain();
    for (uint32_t k = 0; k < track.sector_count; ++k) {
        const uint8_t* id = track.sector[k].chrn;
        for (uint8_t b : std::vector<uint8_t>{0x46, 0x00, id[0], id[1], id[2], id[3], id[2], 0x2A, 0xFF}) fdc_data_write(b);
        drain();
    }
}

TEST(DiskImageHardening, ClaimsBeyondTheFileAreTrimmedOrRefused) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> image;
        int code;
        bool trimmed;
    };
    auto weak = [] { return build_disk_image(weak_sector_disk()); };
    const Case cases[] = {
        {"a sector list longer than the track's data",
         [&] {
             std::vector<uint8_t> image = weak();
             image[HEADER + 0x15] = 29;  // 20 more sectors of 512 bytes than the data holds
             for (int k = 9; k < 29; ++k) {
                 image[LIST + ENTRY * k + 2] = uint8_t(k + 1);
                 image[LIST + ENTRY * k + 3] = 2;
                 set_length(image, k, 512);
             }
             return image;
         },
         RESULT_OK, true},
        {"a stored length of 0", [&] {
             std::vector<uint8_t> image = weak();
             set_length(image, 8, 0);  // the last sector stores nothing
             return image;
         },
         RESULT_OK, false},
        {"a stored length of 65535", [&] {
             std::vector<uint8_t> image = weak();
             set_length(image, 0, 0xFFFF);
             return image;
         },
         RESULT_OK, true},
        {"more copies than the track holds", [&] {
             std::vector<uint8_t> image = weak();
             set_length(image, WEAK_SECTOR - 1, 512 * 40);
             return image;
         },
         RESULT_OK, true},
        {"a track table pointing past the file", [&] {
             std::vector<uint8_t> image = weak();
             image[0x30] = 3;                       // three cylinders claimed ...
             image[0x35] = image[0x36] = 0x20;      // ... of 8 KB each: the file ends first
             return image;
         },
         RESULT_TRUNCATED, false},
        {"255 sectors claimed", [&] {
             std::vector<uint8_t> image = weak();
             image[HEADER + 0x15] = 255;
             return image;
         },
         RESULT_DISK_SECTORS, false},
        {"an Offset-Info block with wild places and turn lengths", [] {
             DiskLayout layout = recorded_places_disk();
             layout.tracks[0].positions[3] = 0xFFFF;  // beyond the turn
             std::vector<uint8_t> image = build_disk_image(layout);
             return image;
         },
         RESULT_OK, false},
        {"an Offset-Info block cut short", [] {
             std::vector<uint8_t> image = build_disk_image(recorded_places_disk());
             image.resize(image.size() - 5);
             return image;
         },
         RESULT_OK, false},
        {"an Offset-Info turn no drive has", [] {
             DiskLayout layout = recorded_places_disk();
             layout.tracks[0].turn_bytes = 60000;
             return build_disk_image(layout);
         },
         RESULT_OK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eject_disk(drive_a);
        std::vector<uint8_t> image = c.image();
        ASSERT_EQ(load_disk_image_data(image.data(), image.size(), drive_a), c.code);
        if (c.code != RESULT_OK) {
            EXPECT_EQ(drive_a.tracks, 0u);  // the drive keeps what it had: nothing
            continue;
        }
        EXPECT_EQ(drive_a.trimmed, c.trimmed);
        expect_inside(drive_a);
        // Wild recorded places leave the standard layout in place.
        const Track& track = drive_a.track[0][0];
        for (uint32_t k = 0; k < track.sector_count; ++k) ASSERT_LT(track.sector[k].position, track.turn_bytes);
        read_through_the_controller();
    }
    eject_disk(drive_a);
    fdc_reset();
}

}  // namespace
