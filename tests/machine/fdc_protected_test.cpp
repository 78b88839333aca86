// Copy-protected disks through the disk controller: one case per rule family of the extended
// image format, each checked the way a protection check reads it.
#include <functional>

#include "machine/fdc_test_support.h"
#include "machine/fdc_track.h"
#include "machine/z80.h"
#include "support/protected_disks.h"

namespace {

// The cases' checks drive the controller through the fixture's helpers.
class FdcProtected : public FdcTest {
  public:
    using FdcTest::read_data;
    using FdcTest::result;
    using FdcTest::send;
    // Read Data of one sector of track 0: its bytes and the result.
    std::pair<std::vector<uint8_t>, Result> read_sector(uint8_t r, uint8_t n = 2) {
        send(read_data_command(0x46, 0, 0, 0, r, n, r));
        std::vector<uint8_t> data = read_data();
        return {data, result()};
    }
};

std::vector<uint8_t> weak_copy(uint32_t copy) {
    std::vector<uint8_t> bytes(512);
    for (uint32_t i = 0; i < 512; ++i) bytes[i] = weak_byte(copy, i);
    return bytes;
}

std::vector<uint8_t> ordinary_sector(uint8_t r, uint32_t length = 512) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = protected_byte(r, i);
    return bytes;
}

TEST_F(FdcProtected, EachFamilyReadsAsTheOriginalDisk) {
    struct Case {
        const char* name;
        DiskLayout (*layout)();
        std::function<void(FdcProtected&)> check;
    };
    const Case cases[] = {
        {"weak sector: each read the next copy, with the stored status", weak_sector_disk,
         [](FdcProtected& t) {
             for (uint32_t read = 0; read < 4; ++read) {
                 auto [data, res] = t.read_sector(WEAK_SECTOR);
                 EXPECT_EQ(data, weak_copy(read % WEAK_COPIES)) << "read " << read;
                 ASSERT_EQ(res.size(), 7u);
                 EXPECT_EQ(res[0] & ST0_IC_MASK, ST0_ABNORMAL);
                 EXPECT_EQ(res[1], ST1_DE);
                 EXPECT_EQ(res[2], ST2_DD);
             }
             // Its neighbours are ordinary sectors.
             EXPECT_EQ(t.read_sector(3).first, ordinary_sector(3));
         }},
        {"stored data CRC error: the data as stored, DE and DD reported", stored_crc_error_disk,
         [](FdcProtected& t) {
             auto [data, res] = t.read_sector(CRC_ERROR_SECTOR);
             EXPECT_EQ(data, ordinary_sector(CRC_ERROR_SECTOR));
             EXPECT_EQ(res, (Result{0x40, ST1_DE, ST2_DD, 0, 0, CRC_ERROR_SECTOR, 2}));
             // A read from the sector before runs into it and stops there.
             t.send(read_data_command(0x46, 0, 0, 0, 0xC2, 2, 0xC9));
             EXPECT_EQ(t.read_data().size(), 1024u);
             EXPECT_EQ(t.result(), (Result{0x40, ST1_DE, ST2_DD, 0, 0, CRC_ERROR_SECTOR, 2}));
         }},
        {"size code 6: 8 KB read, the stored 6144 bytes first", size_code_6_disk,
         [](FdcProtected& t) {
             auto [data, res] = t.read_sector(1, 6);
             ASSERT_EQ(data.size(), 8192u);
             EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 6144), ordinary_sector(1, 6144));
             EXPECT_EQ(res, (Result{0x40, ST1_EN, 0, 0, 0, 1, 6}));
         }},
        {"size code 8: 32 KB read, the stored 8 KB first, then the turn from there", size_code_8_disk,
         [](FdcProtected& t) {
             auto [data, res] = t.read_sector(1, 8);
             ASSERT_EQ(data.size(), 32768u);
             EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 8192), ordinary_sector(1, 8192));
             EXPECT_EQ(res[1], ST1_EN);
             // The sector after it still reads on its own.
             EXPECT_EQ(t.read_sector(2).first, ordinary_sector(2));
         }},
        {"540 bytes stored for 512: a longer read returns them, then the gap and the next ID",
         long_sector_disk,
         [](FdcProtected& t) {
             auto [data, res] = t.read_sector(LONG_SECTOR);
             EXPECT_EQ(data, ordinary_sector(LONG_SECTOR));  // N = 2 reads 512 bytes
             // Read Track with N = 3 reads 1 KB from the first sector on.
             t.send({0x42, 0x00, 0, 0, 1, 3, 1, 0x2A, 0xFF});
             std::vector<uint8_t> track = t.read_data();
             ASSERT_EQ(track.size(), 1024u);
             EXPECT_EQ(track[511], protected_byte(LONG_SECTOR, 511));
             EXPECT_EQ(track[512], 0x12);  // the CRC as stored
             EXPECT_EQ(track[513], 0x34);
             EXPECT_EQ(track[539], 0x4E);
             // The next sector's ID field: gap 3, sync and three 0xA1 bytes before the ID mark.
             uint32_t gap3 = drive_a.track[0][0].gap3;
             uint32_t mark = SECTOR_OVERHEAD_BYTES + 512 + gap3 - ID_TO_DATA_BYTES + 12 + 3;
             EXPECT_EQ(track[mark - 4], 0x00);
             EXPECT_EQ(track[mark - 1], 0xA1);
             EXPECT_EQ(track[mark], 0xFE);
             EXPECT_EQ(std::vector<uint8_t>(track.begin() + mark + 1, track.begin() + mark + 5),
                       (std::vector<uint8_t>{0, 0, 2, 2}));
             EXPECT_EQ(t.result()[1] & ST1_EN, ST1_EN);
         }},
        {"duplicate IDs: the one the head meets first", duplicate_id_disk,
         [](FdcProtected& t) {
             // From the index the first sector comes first ...
             EXPECT_EQ(t.read_sector(DUPLICATE_ID).first, ordinary_sector(DUPLICATE_ID));
             // ... and once it has passed, its twin at the end of the track.
             EXPECT_EQ(t.read_sector(DUPLICATE_ID).first, std::vector<uint8_t>(512, 0xD5));
             // Read ID from there meets the first one again after the index.
             t.send({0x4A, 0x00});
             EXPECT_EQ(t.result(), (Result{0x00, 0, 0, 0, 0, DUPLICATE_ID, 2}));
             EXPECT_EQ(t.read_sector(DUPLICATE_ID).first, std::vector<uint8_t>(512, 0xD5));
         }},
        {"84 cylinders, two sides, unformatted tracks, 29 sectors", two_sided_84_cylinder_disk,
         [](FdcProtected& t) {
             ASSERT_EQ(drive_a.tracks, 84u);
             for (uint8_t r = 1; r <= 29; ++r) {
                 t.send({0x4A, 0x00});
                 EXPECT_EQ(t.result(), (Result{0x00, 0, 0, 0, 0, r, 0}));
             }
             t.send({0x0F, 0x00, 83});
             t.send({0x4A, 0x00});
             EXPECT_EQ(t.result()[3], 83);
             t.send({0x4A, 0x04});  // side 1 of an odd cylinder is unformatted
             Result r = t.result();
             EXPECT_EQ(r[0], 0x44);
             EXPECT_EQ(r[1], ST1_MA);
             t.send({0x0F, 0x00, 82});
             t.send({0x4A, 0x04});
             r = t.result();
             EXPECT_EQ(r[3], 82);
             EXPECT_EQ(r[4], 1);
         }},
        {"recorded places: Read IDs follow the Offset-Info block's spacing", recorded_places_disk,
         [](FdcProtected& t) {
             const Track& track = drive_a.track[0][0];
             ASSERT_TRUE(track.positions_recorded);
             EXPECT_EQ(track.turn_bytes, 6300u);
             EXPECT_EQ(track.sector[4].position, 200u + 4 * 600);
             t.send({0x4A, 0x00});
             t.result();
             uint64_t before = z80.accounted_tstates;
             t.send({0x4A, 0x00});
             t.result();
             double expected = 600.0 * DISK_TURN_CYCLES / 6300;
             EXPECT_NEAR(double(z80.accounted_tstates - before), expected, expected / 100);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        eject_disk(drive_a);
        drive_a.head_track = 0;
        fdc_reset();
        insert(drive_a, c.layout());
        motor_on();
        c.check(*this);
    }
}

// Format Track lays the sectors out on the turn anew from its own gap; Read ID then meets them
// one sector pitch apart.
TEST_F(FdcProtected, FormattedTrackTurnsWithItsOwnGap) {
    insert(drive_a, weak_sector_disk());
    motor_on();
    send({0x4D, 0x00, 2, 9, 0x52, 0xE5});
    std::vector<uint8_t> ids;
    for (uint8_t r = 0xC1; r <= 0xC9; ++r) ids.insert(ids.end(), {0, 0, r, 2});
    EXPECT_EQ(write_data(ids), ids.size());
    EXPECT_EQ(result()[0], 0x00);
    const Track& track = drive_a.track[0][0];
    EXPECT_EQ(track.sector[0].copies, 1);
    EXPECT_EQ(track.sector[1].position - track.sector[0].position, SECTOR_OVERHEAD_BYTES + 512 + 0x52);
    send({0x4A, 0x00});
    result();
    uint64_t before = z80.accounted_tstates;
    send({0x4A, 0x00});
    result();
    EXPECT_EQ(z80.accounted_tstates - before, uint64_t(SECTOR_OVERHEAD_BYTES + 512 + 0x52) * DISK_BYTE_CYCLES);
}

// A search that finds nothing gives up at the second index pulse after it started.
TEST_F(FdcProtected, MissingSectorEndsAtTheSecondIndexPulse) {
    insert(drive_a, weak_sector_disk());
    motor_on();
    for (uint32_t start : {0u, 1000u, 799999u}) {
        SCOPED_TRACE(start);
        fdc_reset();
        motor_on();
        pass_disk_time(start);
        uint64_t before = z80.accounted_tstates;
        auto [data, res] = read_sector(0x77);
        EXPECT_TRUE(data.empty());
        EXPECT_EQ(res[1], ST1_ND);
        EXPECT_EQ(z80.accounted_tstates - before, 2 * uint64_t(DISK_TURN_CYCLES) - start);
    }
}

}  // namespace
