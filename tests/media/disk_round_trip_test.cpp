// The disk writer gives back a protected image byte for byte: every rule family of the extended
// format, read into a drive and written out again, unchanged or after the CPC wrote a sector.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/fdc_track.h"
#include "media/disk_image.h"
#include "media/disk_writer.h"
#include "support/protected_disks.h"

namespace {

class DiskRoundTrip : public ::testing::Test {
  protected:
    void TearDown() override {
        eject_disk(drive);
        disk_source_clear(source);
    }
    void load(const std::vector<uint8_t>& image) {
        ASSERT_EQ(load_disk_image_data(image.data(), image.size(), drive), RESULT_OK);
        disk_source_note(source, drive, "/nowhere/protected.dsk", image.data(), image.size(), false);
    }
    Drive drive{};
    DiskSource source{};
};

TEST_F(DiskRoundTrip, EveryProtectedFamilyIsWrittenBackByteForByte) {
    for (const ProtectedFamily& family : protected_families()) {
        SCOPED_TRACE(family.name);
        const std::vector<uint8_t> image = build_disk_image(family.layout());
        load(image);
        EXPECT_FALSE(drive.trimmed);
        EXPECT_TRUE(source.faithful);
        std::vector<uint8_t> written;
        ASSERT_TRUE(disk_image_bytes(drive, source, written));
        ASSERT_EQ(written.size(), image.size());
        EXPECT_TRUE(written == image);
        eject_disk(drive);
    }
}

// A standard image keeps 6144 bytes of a sector of size code 6: read whole, written back as it was.
TEST_F(DiskRoundTrip, AStandardImageKeeps6144BytesOfASizeCode6Sector) {
    DiskLayout layout;
    TrackLayout t;
    t.size_code = 6;
    t.sectors.push_back({0, 0, 1, 6, 0, 0, std::vector<uint8_t>(6144, 0x5A)});
    layout.tracks.push_back(t);
    const std::vector<uint8_t> image = build_disk_image(layout);
    load(image);
    EXPECT_FALSE(drive.trimmed);
    EXPECT_EQ(drive.track[0][0].sector[0].stored, 6144u);
    std::vector<uint8_t> written;
    ASSERT_TRUE(disk_image_bytes(drive, source, written));
    EXPECT_TRUE(written == image);
}

// A write into a weak sector goes into every copy; the image keeps its stored lengths, so only
// those bytes change.
TEST_F(DiskRoundTrip, AWrittenWeakSectorKeepsItsStoredLength) {
    const std::vector<uint8_t> image = build_disk_image(weak_sector_disk());
    load(image);
    Sector& weak = drive.track[0][0].sector[WEAK_SECTOR - 1];
    ASSERT_EQ(weak.copies, WEAK_COPIES);
    ASSERT_EQ(weak.stored, 512 * WEAK_COPIES);
    std::memset(weak.data, 0x99, weak.stored);
    std::vector<uint8_t> written;
    ASSERT_TRUE(disk_image_bytes(drive, source, written));
    ASSERT_EQ(written.size(), image.size());
    size_t differing = 0;
    for (size_t i = 0; i < image.size(); ++i) differing += written[i] != image[i];
    EXPECT_GT(differing, 1400u);
    EXPECT_LE(differing, 512u * WEAK_COPIES);
}

// A track the CPC formatted keeps its gap 3 and filler in the written image, so its sectors come
// round at the same places when it is read again.
TEST_F(DiskRoundTrip, AFormattedTrackKeepsItsPlacesOnTheTurn) {
    load(build_disk_image(weak_sector_disk()));
    Track& track = drive.track[0][0];
    for (uint32_t k = 0; k < track.sector_count; ++k) track.sector[k].chrn[2] = uint8_t(0x41 + k);
    track.gap3 = 0x52;
    track.filler = 0xAB;
    place_sectors(track);
    drive.changed = true;
    std::vector<uint8_t> written;
    ASSERT_TRUE(disk_image_bytes(drive, source, written));
    Drive again{};
    ASSERT_EQ(load_disk_image_data(written.data(), written.size(), again), RESULT_OK);
    const Track& read = again.track[0][0];
    EXPECT_EQ(read.gap3, 0x52);
    EXPECT_EQ(read.filler, 0xAB);
    for (uint32_t k = 0; k < track.sector_count; ++k) EXPECT_EQ(read.sector[k].position, track.sector[k].position) << k;
    eject_disk(again);
}

// An image the loader had to cut cannot be written back without losing what it claimed.
TEST_F(DiskRoundTrip, ATrimmedImageIsNotWrittenBack) {
    std::vector<uint8_t> image = build_disk_image(weak_sector_disk());
    image[256 + 0x18 + 8 * 8 + 7] = 0x40;  // the last sector claims 16 KB more than the track holds
    load(image);
    EXPECT_TRUE(drive.trimmed);
    EXPECT_FALSE(source.faithful);
    std::vector<uint8_t> written;
    EXPECT_FALSE(disk_image_bytes(drive, source, written));
}

}  // namespace
