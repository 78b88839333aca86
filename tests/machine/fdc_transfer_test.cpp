// The disk controller's data commands: sector search, reads, writes, scans, Read Track, Format
// Track, the byte timeout and the ends of every transfer.
#include "machine/fdc_test_support.h"

#include <cstring>

#include "media/disk_writer.h"

namespace {

using FdcTransfer = FdcTest;

// What insert_data_disk stores in sector (c, r) of side h.
uint8_t pattern(int c, int r, int h, size_t i) { return static_cast<uint8_t>((c ^ r) + h * 0x80 + i); }

// The expected content of a whole sector, to compare with what a read returns. Bytes wrap at 256:
// sector (5, 0xC1) on side 0 starts at 0xC4 and gets from 0xFF to 0x00 at i = 60.
std::vector<uint8_t> sector_pattern(int c, int r, int h = 0, size_t length = 512) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = pattern(c, r, h, i);
    return bytes;
}

// The data is left empty on purpose: one_track fills it. The two status bytes are the ones stored
// with the sector in the image, which is how a case asks for a deleted sector or a data error.
SectorLayout id(uint8_t c, uint8_t h, uint8_t r, uint8_t n, uint8_t st1 = 0, uint8_t st2 = 0) {
    return {c, h, r, n, st1, st2, {}};
}

// A one-track disk built from the given sectors (N = 2, 512 bytes each).
DiskLayout one_track(std::vector<SectorLayout> sectors) {
    DiskLayout layout;
    TrackLayout t;
    // resize fills just the bytes it adds, so a sector from id() ends up holding its own R 512
    // times, and a test can tell from one byte which sector it got. The length is 512 whatever N
    // the ID claims, which lets a test build IDs that lie about their size.
    for (SectorLayout& s : sectors) s.data.resize(512, s.r);
    t.sectors = std::move(sectors);
    layout.tracks.push_back(t);
    return layout;
}

// ---- Read Data ------------------------------------------------------------------------------

TEST_F(FdcTransfer, ReadDataRunsFromRToEotAndEndsWithEndOfCylinder) {
    insert_data_disk(drive_a);
    motor_on();
    // The head is put on the cylinder directly instead of by a seek command; C in the command
    // below has to be the same 5, because the search compares it with the IDs on the track.
    drive_a.head_track = 5;
    send(read_data_command(0x46, 0, 5, 0, 0xC1, 2, 0xC9));
    std::vector<uint8_t> data = read_data();
    ASSERT_EQ(data.size(), 4608u);
    std::vector<uint8_t> expected;
    for (int r = 0xC1; r <= 0xC9; ++r) {
        std::vector<uint8_t> s = sector_pattern(5, r);
        expected.insert(expected.end(), s.begin(), s.end());
    }
    // Nine sectors of 512 bytes make the 4608, and comparing the content as well shows that they
    // came in ascending R and from cylinder 5.
    EXPECT_EQ(data, expected);
    // Running through to EOT without being stopped counts as an abnormal end: 0x40 in ST0 and the
    // end-of-cylinder bit, 0x80, in ST1. R stays on the last sector read, 0xC9, and does not move
    // on to 0xCA.
    EXPECT_EQ(result(), (Result{0x40, 0x80, 0x00, 5, 0, 0xC9, 2}));
    EXPECT_EQ(drive_a.sector_index, 9u);  // past the last sector read
}

TEST_F(FdcTransfer, ReadDataOutcomesByCase) {
    struct Case {
        const char* name;
        DiskLayout disk;
        std::vector<uint8_t> command;
        size_t bytes;   // data bytes transferred
        Result result;
    };
    // What makes a sector deleted here is the control mark in its stored ST2. Both sectors have R
    // 2, so a case can put either of them between R 1 and R 3.
    SectorLayout deleted = id(0, 0, 2, 2, 0, ST2_CM);
    SectorLayout data_error = id(0, 0, 2, 2, ST1_DE, ST2_DD);
    // Opcode 0x66 is 0x46 with the skip bit, 0x20, set; 0x4C is Read Deleted Data. ST2_CM is
    // expected when the sector's mark is of the other kind than the command reads, and without
    // skip such a sector is still transferred but ends the command. Reading R 1 to 3 with skip
    // over a deleted R 2 therefore gives 2 x 512 = 1024 bytes. In the last case unit 0x04 selects
    // head 1, which comes back in ST0 as 0x44.
    const Case cases[] = {
        {"absent ID: no data after two index holes", one_track({id(0, 0, 1, 2), id(0, 0, 2, 2)}),
         read_data_command(0x46, 0, 0, 0, 7, 2, 7), 0, {0x40, ST1_ND, 0, 0, 0, 7, 2}},
        {"wrong cylinder seen", one_track({id(3, 0, 1, 2), id(3, 0, 2, 2)}),
         read_data_command(0x46, 0, 0, 0, 1, 2, 1), 0, {0x40, ST1_ND, ST2_WC, 0, 0, 1, 2}},
        {"bad cylinder wins over wrong cylinder", one_track({id(3, 0, 1, 2), id(0xFF, 0, 2, 2)}),
         read_data_command(0x46, 0, 0, 0, 1, 2, 1), 0, {0x40, ST1_ND, ST2_BC, 0, 0, 1, 2}},
        {"the ID must match in all four bytes", one_track({id(0, 0, 1, 3)}),
         read_data_command(0x46, 0, 0, 0, 1, 2, 1), 0, {0x40, ST1_ND, 0, 0, 0, 1, 2}},
        {"deleted sector without skip: read, then normal end", one_track({id(0, 0, 1, 2), deleted, id(0, 0, 3, 2)}),
         read_data_command(0x46, 0, 0, 0, 2, 2, 3), 512, {0x00, 0x00, ST2_CM, 0, 0, 2, 2}},
        {"deleted sector with skip at EOT: nothing read", one_track({id(0, 0, 1, 2), deleted}),
         read_data_command(0x66, 0, 0, 0, 2, 2, 2), 0, {0x00, 0x00, ST2_CM, 0, 0, 2, 2}},
        {"deleted sector skipped on the way to EOT", one_track({id(0, 0, 1, 2), deleted, id(0, 0, 3, 2)}),
         read_data_command(0x66, 0, 0, 0, 1, 2, 3), 1024, {0x40, 0x80, 0x00, 0, 0, 3, 2}},
        {"Read Deleted Data of a normal sector reads it and stops", one_track({id(0, 0, 1, 2), id(0, 0, 2, 2)}),
         read_data_command(0x4C, 0, 0, 0, 1, 2, 2), 512, {0x00, 0x00, ST2_CM, 0, 0, 1, 2}},
        {"Read Deleted Data of a deleted sector runs on", one_track({deleted, id(0, 0, 3, 2, 0, ST2_CM)}),
         read_data_command(0x4C, 0, 0, 0, 2, 2, 3), 1024, {0x40, 0x80, 0x00, 0, 0, 3, 2}},
        {"stored data error ends after the sector", one_track({id(0, 0, 1, 2), data_error, id(0, 0, 3, 2)}),
         read_data_command(0x46, 0, 0, 0, 2, 2, 3), 512, {0x40, ST1_DE, ST2_DD, 0, 0, 2, 2}},
        {"N = 0 reads DTL bytes", one_track({id(0, 0, 1, 0)}), read_data_command(0x46, 0, 0, 0, 1, 0, 1, 0x40), 64,
         {0x40, 0x80, 0, 0, 0, 1, 0}},
        {"N = 0 reads at most 128 bytes", one_track({id(0, 0, 1, 0)}),
         read_data_command(0x46, 0, 0, 0, 1, 0, 1, 0xFF), 128, {0x40, 0x80, 0, 0, 0, 1, 0}},
        {"N = 0 with DTL = 0 moves nothing and ends at once", one_track({id(0, 0, 1, 0)}),
         read_data_command(0x46, 0, 0, 0, 1, 0, 1, 0x00), 0, {0x40, 0x80, 0, 0, 0, 1, 0}},
        {"head 1 of a one-sided disk reads side 0", one_track({id(0, 0, 1, 2)}),
         read_data_command(0x46, 0x04, 0, 0, 1, 2, 1), 512, {0x44, 0x80, 0, 0, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture runs SetUp() once for the test, so the loop calls it again for its cases:
        // otherwise a case would start with the disk and the head position left by the one before.
        SetUp();
        insert(drive_a, c.disk);
        motor_on();
        send(c.command);
        // The data has to be taken before result() is called: result() does not read through an
        // execution phase and would return nothing. Where no data is due, read_data() comes back
        // empty and the controller is left for result().
        EXPECT_EQ(read_data().size(), c.bytes);
        EXPECT_EQ(result(), c.result);
    }
}

TEST_F(FdcTransfer, FailedSearchPutsTheSectorIndexBackToZero) {
    insert_data_disk(drive_a);
    motor_on();
    send(read_data_command(0x46, 0, 0, 0, 0xC5, 2, 0xC5));
    read_data();
    result();
    // 0xC5 is the fifth sector, index 4, and a read leaves the index one past it. The value must
    // be other than 0 here, or the check after the failed search would prove nothing.
    EXPECT_EQ(drive_a.sector_index, 5u);
    send(read_data_command(0x46, 0, 0, 0, 0x01, 2, 0x01));
    // No read_data() is needed for a search that fails, since result() itself lets the disk turn
    // until the controller gives up.
    EXPECT_EQ(result()[1], ST1_ND);
    EXPECT_EQ(drive_a.sector_index, 0u);
}

TEST_F(FdcTransfer, DataCommandsFailWithoutDiskMotorOrFormattedTrack) {
    insert_data_disk(drive_a);
    struct Case {
        const char* name;
        uint8_t motor;
        uint32_t head;
        uint8_t opcode;
        uint8_t unit;
        Result result;
    };
    // In ST0, 0x08 on top of 0x40 means the drive was not ready, and the low bits repeat the unit,
    // so drive B gives 0x49. Head position 45 lies beyond the 40 cylinders of the inserted disk:
    // the drive is ready there, but no address mark is found, which shows in ST1 and not in ST0.
    const Case cases[] = {
        {"motor off", 0, 0, 0x46, 0x00, {0x48, 0, 0, 0, 0, 0xC1, 2}},
        {"no disk in drive B", 1, 0, 0x46, 0x01, {0x49, 0, 0, 0, 0, 0xC1, 2}},
        {"write without motor", 0, 0, 0x45, 0x00, {0x48, 0, 0, 0, 0, 0xC1, 2}},
        {"unformatted track", 1, 45, 0x46, 0x00, {0x40, ST1_MA, 0, 0, 0, 0xC1, 2}},
        {"Read Track on an unformatted track", 1, 45, 0x42, 0x00, {0x40, ST1_MA, 0, 0, 0, 0xC1, 2}},
        {"scan on an unformatted track", 1, 45, 0x51, 0x00, {0x40, ST1_MA, 0, 0, 0, 0xC1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Just the controller is reset between cases, not the whole fixture, because the disk
        // inserted before the loop has to stay in drive A.
        fdc_reset();
        fdc_motor_write(c.motor);
        drive_a.head_track = c.head;
        send(read_data_command(c.opcode, c.unit, 0, 0, 0xC1, 2, 0xC1));
        EXPECT_EQ(result(), c.result);
    }
}

TEST_F(FdcTransfer, LongTransfersStayInsideTheStoredSector) {
    // IDs claim 1 KB sectors, the image stores 512 bytes of each: 1 KB of track data.
    DiskLayout layout = one_track({id(0, 0, 1, 3), id(0, 0, 2, 3)});
    // The track data is 1024 bytes: offsets 0 to 511 belong to R 1 and 512 to 1023 to R 2. A 1 KB
    // transfer on R 2 that trusted the ID would run 512 bytes past the end of that block.
    insert(drive_a, layout);
    motor_on();
    // N = 3 asks for 1 KB from the second sector: the 512 bytes stored, then what the image does
    // not hold of its data field, as the format's filler.
    send(read_data_command(0x46, 0, 0, 0, 2, 3, 2));
    std::vector<uint8_t> data = read_data();
    // The processor still gets the full length the ID claims. Byte 511 is the last one stored,
    // holding R = 2, and byte 512 is the first that has to be made up.
    ASSERT_EQ(data.size(), 1024u);
    EXPECT_EQ(data[511], 2);
    EXPECT_EQ(data[512], drive_a.track[0][0].filler);
    result();
    // On the way in only the stored bytes are kept; the first sector is not touched.
    send({0x45, 0x00, 0, 0, 2, 3, 2, 0x2A, 0xFF});
    // The controller asks for the full 1024 bytes here too, although it has room for 512 of them.
    EXPECT_EQ(write_data(std::vector<uint8_t>(1024, 0x77)), 1024u);
    result();
    const Track& t = drive_a.track[0][0];
    EXPECT_EQ(t.data[0], 1);
    EXPECT_EQ(t.data[512], 0x77);
    EXPECT_EQ(t.data[1023], 0x77);
}

TEST_F(FdcTransfer, HugeSizeCodesStillEnd) {
    insert(drive_a, one_track({id(0, 0, 1, 0xFF)}));
    motor_on();
    send(read_data_command(0x46, 0, 0, 0, 1, 0xFF, 1));
    // N sets the length as 128 << N, and a shift by 255 is undefined for a 32-bit value, so the
    // code has to be capped before it is used. The read must still end normally, with the length
    // of the largest size code.
    EXPECT_EQ(read_data().size(), 128u << FDC_MAX_SIZE_CODE);
    EXPECT_EQ(result()[0], 0x40);
}

// ---- Read Track ------------------------------------------------------------------------------

TEST_F(FdcTransfer, ReadTrackTakesSectorsInPhysicalOrderWhateverTheirIds) {
    insert(drive_a, one_track({id(0, 0, 9, 2), id(0, 0, 1, 2), id(0, 0, 5, 2)}));
    motor_on();
    // The index is moved off 0 so that a Read Track which carried on from the current sector would
    // return R 5 first and fail.
    drive_a.sector_index = 2;  // Read Track starts at the index hole
    // For Read Track, EOT is the number of sectors to take and not an R to look for: 3 gives the
    // whole track here, even though no sector has R 3.
    send(read_data_command(0x42, 0, 0, 0, 0x01, 2, 3));
    std::vector<uint8_t> data = read_data();
    ASSERT_EQ(data.size(), 3 * 512u);
    EXPECT_EQ(data[0], 9);
    EXPECT_EQ(data[512], 1);
    EXPECT_EQ(data[1024], 5);
    // R starts at 1 and counts up: the first and last sector IDs differ from it.
    EXPECT_EQ(result(), (Result{0x40, ST1_EN | ST1_ND, 0, 0, 0, 3, 2}));
}

TEST_F(FdcTransfer, ReadTrackWithEotZeroReads256SectorsWrappingOverTheTrack) {
    insert_data_disk(drive_a);
    motor_on();
    send(read_data_command(0x42, 0, 0, 0, 0x01, 2, 0));
    std::vector<uint8_t> data = read_data();
    // An EOT of 0 counts as 256 sectors, 131072 bytes, which stays well under the default limit of
    // read_data().
    ASSERT_EQ(data.size(), 256 * 512u);
    // On cylinder 0 the first byte of a sector is its R. The track has nine sectors, so k = 9 is
    // back at 0xC1, and the last one, k = 255, is 255 % 9 = 3, which is 0xC4.
    for (int k = 0; k < 256; ++k) ASSERT_EQ(data[512 * k], pattern(0, 0xC1 + k % 9, 0, 0)) << k;
    Result r = result();
    EXPECT_EQ(r[0], 0x40);
    // The test is about the length of the transfer, so it asks for the end-of-cylinder bit and
    // leaves the other bits of ST1 open.
    EXPECT_EQ(r[1] & ST1_EN, ST1_EN);
}

// ---- Write Data ------------------------------------------------------------------------------

TEST_F(FdcTransfer, WriteDataStoresSectorsAndMarksThem) {
    insert_data_disk(drive_a);
    motor_on();
    drive_a.head_track = 1;
    std::vector<uint8_t> bytes(1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    // R 0xC3 to 0xC4 are the sectors with index 2 and 3, so the 1024 bytes must be split between
    // them in that order, and index 4 shows whether the write went too far.
    send({0x45, 0x00, 1, 0, 0xC3, 2, 0xC4, 0x2A, 0xFF});
    EXPECT_EQ(write_data(bytes), 1024u);
    EXPECT_EQ(result(), (Result{0x40, 0x80, 0x00, 1, 0, 0xC4, 2}));
    // This is a reference to the drive's own track, so the checks further down see the marks that
    // the later commands set and clear.
    const Track& t = drive_a.track[1][0];
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 512, t.sector[2].data));
    EXPECT_TRUE(std::equal(bytes.begin() + 512, bytes.end(), t.sector[3].data));
    EXPECT_EQ(t.sector[4].data[0], pattern(1, 0xC5, 0, 0));  // untouched
    EXPECT_EQ(drive_a.sector_index, 3u);  // writes leave the index on the last sector

    send({0x49, 0x00, 1, 0, 0xC5, 2, 0xC5, 0x2A, 0xFF});  // Write Deleted Data
    write_data(std::vector<uint8_t>(512, 0));
    result();
    EXPECT_EQ(t.sector[4].st2, ST2_CM);
    // An ordinary write over the deleted sector has to take the mark off again; if it stayed, a
    // later Read Data would treat the new data as deleted.
    send({0x45, 0x00, 1, 0, 0xC5, 2, 0xC5, 0x2A, 0xFF});
    write_data(std::vector<uint8_t>(512, 0));
    result();
    EXPECT_EQ(t.sector[4].st2, 0);
}

TEST_F(FdcTransfer, WriteDataToAnAbsentSectorFailsWithNoData) {
    insert_data_disk(drive_a);
    motor_on();
    send({0x45, 0x00, 0, 0, 0x42, 2, 0x42, 0x2A, 0xFF});
    // No bytes are offered, because the search fails before the controller asks for data. The
    // result repeats the C, H, R and N of the command.
    EXPECT_EQ(result(), (Result{0x40, ST1_ND, 0, 0, 0, 0x42, 2}));
}

// ---- Scans -------------------------------------------------------------------------------

TEST_F(FdcTransfer, ScansCompareTheSectorWithTheProcessorsBytes) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint8_t processor_byte;  // sent for every byte; the sectors hold their R
        uint8_t r, eot, stp;
        Result result;
    };
    // The sector's byte stands on the left of the comparison: "low or equal" holds for a sector of
    // 2 against a processor byte of 3. ST2_SH is for equality, ST2_SN for no sector satisfying the
    // scan, and a sector that satisfies it without being equal sets neither. R moves by the step:
    // from 1 by 2 to EOT 3 it lands exactly, but with EOT 4 it goes 1, 3, 5, jumps over EOT and
    // ends with no data for R 5.
    const Case cases[] = {
        {"equal: hit on the first sector", 0x51, 2, 2, 4, 1, {0x00, 0, ST2_SH, 0, 0, 2, 2}},
        {"equal: not satisfied up to EOT", 0x51, 9, 2, 4, 1, {0x00, 0, ST2_SN, 0, 0, 4, 2}},
        {"low or equal: sector byte below", 0x59, 3, 2, 4, 1, {0x00, 0, 0x00, 0, 0, 2, 2}},
        {"low or equal: sector byte equal", 0x59, 3, 3, 4, 1, {0x00, 0, ST2_SH, 0, 0, 3, 2}},
        {"high or equal: sector byte above", 0x5D, 1, 2, 4, 1, {0x00, 0, 0x00, 0, 0, 2, 2}},
        {"high or equal: never", 0x5D, 9, 1, 4, 1, {0x00, 0, ST2_SN, 0, 0, 4, 2}},
        {"step 2 from R 1 reaches EOT 3", 0x51, 9, 1, 3, 2, {0x00, 0, ST2_SN, 0, 0, 3, 2}},
        {"a step above 2 is taken as 2", 0x51, 9, 1, 3, 7, {0x00, 0, ST2_SN, 0, 0, 3, 2}},
        {"a step of 0 is taken as 1", 0x51, 9, 1, 2, 0, {0x00, 0, ST2_SN, 0, 0, 2, 2}},
        {"step 2 past EOT runs out of sectors", 0x51, 9, 1, 4, 2, {0x40, ST1_ND, 0, 0, 0, 5, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        insert(drive_a, one_track({id(0, 0, 1, 2), id(0, 0, 2, 2), id(0, 0, 3, 2), id(0, 0, 4, 2)}));
        motor_on();
        // A scan command takes its step in the last byte, where a read or write has DTL.
        send({c.opcode, 0x00, 0, 0, c.r, 2, c.eot, 0x2A, c.stp});
        EXPECT_NE(fdc.flags & FDC_FLAG_SCAN, 0u);
        // Bytes for four sectors are on offer, the most a case could use. write_data() stops by
        // itself when the execution phase ends, so a scan that is satisfied early leaves the rest
        // unsent.
        write_data(std::vector<uint8_t>(4 * 512, c.processor_byte));
        EXPECT_EQ(result(), c.result);
        // The flag must be gone after the result, or a following write command could be taken for
        // a scan.
        EXPECT_EQ(fdc.flags & FDC_FLAG_SCAN, 0u);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(drive_a.track[0][0].sector[k].data[0], k + 1);  // nothing stored
    }
}

TEST_F(FdcTransfer, ScansTestEveryByteAndTakeFFFromEitherSideAsDontCare) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint8_t processor_byte;   // sent for every byte but one
        int odd_at;               // the byte of each sector sent as odd_byte (-1: none)
        uint8_t odd_byte;
        bool sector_2_all_ff;     // sector 2 holds &FF instead of its R
        Result result;
    };
    // Sectors 1-4 hold their R; the scan runs from R 2 to EOT 4 in steps of 1.
    const Case cases[] = {
        {"equal: &FF from the processor matches anything", 0x51, 0xFF, -1, 0, false, {0x00, 0, ST2_SH, 0, 0, 2, 2}},
        {"equal: a sector of &FF matches anything", 0x51, 9, -1, 0, true, {0x00, 0, ST2_SH, 0, 0, 2, 2}},
        {"equal: one &FF among equal bytes", 0x51, 2, 300, 0xFF, false, {0x00, 0, ST2_SH, 0, 0, 2, 2}},
        {"equal: the last byte differs in every sector", 0x51, 2, 511, 7, false, {0x00, 0, ST2_SN, 0, 0, 4, 2}},
        {"low or equal: one byte below the sector's breaks it", 0x59, 4, 100, 1, false, {0x00, 0, ST2_SN, 0, 0, 4, 2}},
        {"high or equal: an &FF byte mid-sector", 0x5D, 1, 7, 0xFF, false, {0x00, 0, 0x00, 0, 0, 2, 2}},
        {"high or equal: one byte above the sector's breaks it", 0x5D, 1, 0, 9, false, {0x00, 0, ST2_SN, 0, 0, 4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        insert(drive_a, one_track({id(0, 0, 1, 2), id(0, 0, 2, 2), id(0, 0, 3, 2), id(0, 0, 4, 2)}));
        // The loaded sector is changed in memory, because one_track() would need its data given in
        // the layout; it has to happen after insert(), which loads the track.
        if (c.sector_2_all_ff) std::fill(drive_a.track[0][0].sector[1].data, drive_a.track[0][0].sector[1].data + 512, 0xFF);
        motor_on();
        send({c.opcode, 0x00, 0, 0, 2, 2, 4, 0x2A, 1});
        std::vector<uint8_t> bytes(3 * 512, c.processor_byte);
        // The odd byte goes to the same offset in each of the three sectors, so that no sector
        // escapes it. An odd_at of -1 skips the loop before it is used as an offset.
        for (size_t at = 0; c.odd_at >= 0 && at < bytes.size(); at += 512) bytes[at + size_t(c.odd_at)] = c.odd_byte;
        write_data(bytes);
        EXPECT_EQ(result(), c.result);
    }
}

// ---- Format Track ------------------------------------------------------------------------

std::vector<uint8_t> format_ids_for(uint8_t c, int count, uint8_t n) {
    // Format Track takes four bytes for a sector, in the order C, H, R, N. R counts up from 0x41,
    // outside the 0xC1 to 0xC9 of the inserted disk, so a sector left over from before the format
    // would be noticed.
    std::vector<uint8_t> ids;
    for (int k = 0; k < count; ++k) {
        ids.push_back(c);
        ids.push_back(0);
        ids.push_back(static_cast<uint8_t>(0x41 + k));
        ids.push_back(n);
    }
    return ids;
}

// The R of sectors `first` .. `last` of a format's IDs.
std::vector<int> ids_from(int first, int last) {
    std::vector<int> rs;
    for (int k = first; k <= last; ++k) rs.push_back(0x41 + k);
    return rs;
}

// Joins two runs of R in the order the head meets them: ids_from(10, 11) + ids_from(3, 9) is 0x4B,
// 0x4C, then 0x44 to 0x4A, nine sectors in all.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Whatever the layout, the controller writes every sector it is given from the index on; one
// that comes out longer than a turn runs on past the index over the track's start, and the last
// turn written is what the track holds.
TEST_F(FdcTransfer, FormatTrackOfAnyLayoutKeepsTheLastTurnWritten) {
    struct Case {
        const char* name;
        uint8_t n, sc, gpl;
        uint8_t id_n;           // the size code the IDs claim
        std::vector<int> rs;    // the sectors the track holds, in the order they pass the index
    };
    // With N 2 and GPL 0x52 a sector takes 656 bytes: 512 of data, 82 of gap and 62 for the rest.
    // Nine need 5904; ten need 6560, more than the 6250 bytes that pass in a 200 ms turn at 32 us
    // each, so the end of the track overwrites its start. N 6 means 8192 data bytes, longer than a
    // turn by themselves, which is why no sector is left.
    const Case cases[] = {
        {"N 2, 9 sectors, GPL 0x52: 5904 bytes fit", 2, 9, 0x52, 2, ids_from(0, 8)},
        {"N 2, 10 sectors: the tenth's gap runs over the first ID", 2, 10, 0x52, 2, ids_from(1, 9)},
        {"N 2, 12 sectors: the last two lie before the rest", 2, 12, 0x52, 2, ids_from(10, 11) + ids_from(3, 9)},
        {"N 0, 29 sectors, GPL 0: the whole sector table", 0, 29, 0, 0, ids_from(0, 28)},
        {"N 0, 31 sectors fit on the turn, the table keeps 29", 0, 31, 0, 0, ids_from(0, 28)},
        {"N 3, 5 sectors", 3, 5, 0x20, 3, ids_from(0, 4)},
        {"N 5, one 4 K sector", 5, 1, 0x20, 5, ids_from(0, 0)},
        {"N 6: the 8 K data field writes over its own ID", 6, 1, 0x20, 6, {}},
        {"N 2 written, IDs claiming N 6", 2, 9, 0x2A, 6, ids_from(0, 8)},
        {"size code 200", 200, 1, 0, 200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        insert_data_disk(drive_a);
        motor_on();
        drive_a.head_track = 3;
        send({0x4D, 0x00, c.n, c.sc, c.gpl, 0xE9});
        // The controller asks for the IDs of the full sector count, even for sectors that are
        // later overwritten or find no place in the table: 31 sectors take 124 bytes.
        EXPECT_EQ(write_data(format_ids_for(3, c.sc, c.id_n)), c.sc * 4u);
        Result r = result();
        // R is that of the last ID sent, 0x40 + 9 = 0x49 for nine sectors, whether or not that
        // sector survives. N is the one from the command and not the one the IDs claim.
        EXPECT_EQ(r, (Result{0x00, 0, 0, 3, 0, static_cast<uint8_t>(0x40 + c.sc), c.n}));
        const Track& t = drive_a.track[3][0];
        ASSERT_EQ(t.sector_count, c.rs.size());
        if (!c.rs.empty()) {
            // The stored length follows the N of the command: IDs claiming N 6 over sectors
            // written with N 2 still have 512 bytes each. The shift has to stay inside this
            // branch, since the case with size code 200 would make it undefined.
            uint32_t length = 128u << c.n;
            EXPECT_EQ(t.size, c.rs.size() * length);
            for (uint32_t k = 0; k < t.sector_count; ++k) {
                EXPECT_EQ(t.sector[k].chrn[2], c.rs[k]) << k;
                EXPECT_EQ(t.sector[k].chrn[3], c.id_n) << k;
                EXPECT_EQ(t.sector[k].stored, length) << k;
                EXPECT_EQ(t.sector[k].data, t.data + k * length);
                if (k > 0) EXPECT_GT(t.sector[k].position, t.sector[k - 1].position) << "in the order they pass";
                EXPECT_LT(t.sector[k].position, DISK_TURN_BYTES);
            }
            EXPECT_TRUE(std::all_of(t.data, t.data + t.size, [](uint8_t b) { return b == 0xE9; }));
        } else {
            EXPECT_EQ(t.data, nullptr);
            // A track without sectors has to behave as unformatted: Read ID, 0x4A, finds no
            // address mark on it.
            send({0x4A, 0x00});
            EXPECT_EQ(result()[1], ST1_MA);
        }
    }
}

// Whatever layout the controller formats, the disk writer keeps it: written out and read back,
// the track holds the same sectors (an extended image where a standard one cannot hold them).
TEST_F(FdcTransfer, FormattedLayoutsSurviveTheDiskWriter) {
    struct Case {
        const char* name;
        uint8_t n, sc, gpl, id_n;
        const char* magic;  // the image kind (none: either)
    };
    // The image's tracks are 9 x 512: a track that holds no more, in sectors of one length,
    // stays in a standard image.
    const Case cases[] = {
        {"the standard 9 x 512", 2, 9, 0x52, 2, "MV - CPC"},
        {"10 x 512 running past the index: 9 kept", 2, 10, 0x52, 2, "MV - CPC"},
        {"12 x 512, the last two before the rest", 2, 12, 0x52, 2, "MV - CPC"},
        {"29 x 128", 0, 29, 0, 0, "MV - CPC"},
        {"one 4 K sector", 5, 1, 0x20, 5, "MV - CPC"},
        {"5 x 1024: longer than the image's tracks", 3, 5, 0x20, 3, "EXTENDED"},
        {"512 bytes under IDs claiming N 6", 2, 9, 0x2A, 6, nullptr},
        {"N 6: nothing left", 6, 1, 0x20, 6, "MV - CPC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        DiskLayout layout;
        for (uint8_t cylinder = 0; cylinder < 40; ++cylinder) layout.tracks.push_back(data_format_track(cylinder, 0));
        const std::vector<uint8_t> image = build_disk_image(layout);
        ASSERT_EQ(load_disk_image_data(image.data(), image.size(), drive_a), RESULT_OK);
        // The source is noted from the image as it was loaded, before the format changes the
        // track; the writer is later given both this and the drive.
        DiskSource source{};
        disk_source_note(source, drive_a, (dir + "/f.dsk").c_str(), image.data(), image.size(), false);
        motor_on();
        drive_a.head_track = 7;
        send({0x4D, 0x00, c.n, c.sc, c.gpl, 0x5A});
        write_data(format_ids_for(7, c.sc, c.id_n));
        result();

        std::vector<uint8_t> written;
        ASSERT_TRUE(disk_image_bytes(drive_a, source, written));
        ASSERT_GE(written.size(), 8u);
        // A track of the loaded image holds 9 x 512 = 4608 bytes. 29 x 128 = 3712 stays below
        // that, while 5 x 1024 = 5120 goes over it and needs an extended image.
        if (c.magic) {
            EXPECT_EQ(std::string(written.begin(), written.begin() + 8), c.magic);
        }
        Drive again{};
        ASSERT_EQ(load_disk_image_data(written.data(), written.size(), again), RESULT_OK);
        const Track& was = drive_a.track[7][0];
        const Track& now = again.track[7][0];
        // The counts and the stored lengths are asserted, not just expected, because the loop and
        // the memcmp below rely on them to stay inside both tracks.
        ASSERT_EQ(now.sector_count, was.sector_count);
        for (uint32_t k = 0; k < was.sector_count; ++k) {
            EXPECT_EQ(std::memcmp(now.sector[k].chrn, was.sector[k].chrn, 4), 0) << k;
            ASSERT_EQ(now.sector[k].stored, was.sector[k].stored) << k;
            EXPECT_EQ(std::memcmp(now.sector[k].data, was.sector[k].data, was.sector[k].stored), 0) << k;
        }
        EXPECT_EQ(again.track[8][0].sector_count, 9u) << "the other tracks as they were";
        // This drive is local to the loop and TearDown() does not know it, so its disk is ejected
        // here.
        eject_disk(again);
        disk_source_clear(source);
    }
}

TEST_F(FdcTransfer, FormatTrackWithNoSectorsEndsAtOnceWithAnUnformattedTrack) {
    insert_data_disk(drive_a);
    motor_on();
    send({0x4D, 0x00, 2, 0, 0x52, 0xE5});
    // With a sector count of 0 there are no IDs to ask for, so the test goes straight to the
    // result. R is 0 as no ID was sent, and the end is a normal one.
    EXPECT_EQ(result(), (Result{0x00, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(drive_a.track[0][0].sector_count, 0u);
    EXPECT_EQ(drive_a.track[0][0].data, nullptr);
}

TEST_F(FdcTransfer, FormattedTrackReadsBackWhatWasWritten) {
    insert_data_disk(drive_a);
    motor_on();
    drive_a.head_track = 39;
    send({0x4D, 0x00, 1, 4, 0x20, 0x00});
    write_data(format_ids_for(39, 4, 1));
    result();
    // N is 1 here, 256 bytes a sector. The third of the four sectors is written, then R 0x42 to
    // 0x44 are read, so the 0x3C must sit between two sectors that still hold the filler 0x00.
    send({0x45, 0x00, 39, 0, 0x43, 1, 0x43, 0x2A, 0xFF});
    write_data(std::vector<uint8_t>(256, 0x3C));
    result();
    send(read_data_command(0x46, 0, 39, 0, 0x42, 1, 0x44));
    std::vector<uint8_t> data = read_data();
    ASSERT_EQ(data.size(), 3 * 256u);
    EXPECT_EQ(data[0], 0x00);
    EXPECT_EQ(data[256], 0x3C);
    EXPECT_EQ(data[767], 0x00);
}

// ---- Byte timeout and overrun ---------------------------------------------------------------

TEST_F(FdcTransfer, AbandonedReadDrainsByTimeoutAndReportsOverrun) {
    insert_data_disk(drive_a);
    motor_on();
    send(read_data_command(0x46, 0, 0, 0, 0xC1, 2, 0xC9));
    read_data(100);
    // The processor stops serving: one byte is dropped every 512 cycles until the sector ends.
    long ticks = ticks_until_execution_ends(1000000);
    EXPECT_EQ(fdc.phase, FDC_PHASE_RESULT);
    // 100 of the 512 bytes were read, so 412 are dropped at 512 cycles apiece, 210944 cycles in
    // steps of 16. The margin of 2048 cycles is the time of four bytes.
    EXPECT_NEAR(ticks * 16, 412 * 512, 2048);
    // The command stops after the sector in which the overrun happened: R is still 0xC1 although
    // EOT was 0xC9.
    EXPECT_EQ(result(), (Result{0x40, ST1_OR, 0, 0, 0, 0xC1, 2}));
    EXPECT_EQ(fdc.flags & FDC_FLAG_OVERRUN, 0u);
}

TEST_F(FdcTransfer, FirstByteMayWaitLongerThanTheFollowingOnes) {
    insert_data_disk(drive_a);
    motor_on();
    send(read_data_command(0x46, 0, 0, 0, 0xC1, 2, 0xC1));
    pass_disk_waits();                 // the sector comes round
    fdc_tick(FDC_BYTE_TIMEOUT + 100);  // past the per-byte timeout, within the first-byte one
    EXPECT_EQ(fdc.flags & FDC_FLAG_OVERRUN, 0u);
    // Taking the first byte ends the longer allowance, so from here the per-byte timeout counts
    // and is enough by itself to raise the overrun.
    fdc_data_read();
    fdc_tick(FDC_BYTE_TIMEOUT);
    EXPECT_NE(fdc.flags & FDC_FLAG_OVERRUN, 0u);
}

TEST_F(FdcTransfer, SlowWriteStoresFFAndReportsOverrunInItsOwnResult) {
    insert_data_disk(drive_a);
    motor_on();
    send({0x45, 0x00, 0, 0, 0xC1, 2, 0xC2, 0x2A, 0xFF});
    // The last 12 bytes of the sector are held back. The controller fills them with 0xFF, so the
    // sector is complete, and it does not go on to 0xC2.
    write_data(std::vector<uint8_t>(500, 0x12));
    ticks_until_execution_ends(1000000);
    EXPECT_EQ(result(), (Result{0x40, ST1_OR, 0, 0, 0, 0xC1, 2}));
    const Sector& s = drive_a.track[0][0].sector[0];
    EXPECT_EQ(s.data[499], 0x12);
    EXPECT_EQ(s.data[500], 0xFF);
    EXPECT_EQ(s.data[511], 0xFF);
    // The next read is not blamed for it.
    send(read_data_command(0x46, 0, 0, 0, 0xC2, 2, 0xC2));
    read_data();
    EXPECT_EQ(result(), (Result{0x40, 0x80, 0, 0, 0, 0xC2, 2}));
}

TEST_F(FdcTransfer, EveryAbandonedCommandLeavesTheExecutionPhase) {
    struct Case {
        const char* name;
        std::vector<uint8_t> command;
    };
    // No data is moved in these cases, so the controller has to get through the execution phase by
    // its timeouts. They are the ones where a wrong end condition could loop for long: a start
    // past EOT, a count of 256, a size code far out of range and a step of 0.
    const Case cases[] = {
        {"Read Data of a whole track", read_data_command(0x46, 0, 0, 0, 0xC1, 2, 0xC9)},
        {"Read Data, R above EOT", read_data_command(0x46, 0, 0, 0, 0xC5, 2, 0xC1)},
        {"Read Data, size code 255", read_data_command(0x46, 0, 0, 0, 0xC1, 0xFF, 0xC1)},
        {"Read Track, 256 sectors", read_data_command(0x42, 0, 0, 0, 0xC1, 2, 0)},
        {"Write Data of a whole track", {0x45, 0, 0, 0, 0xC1, 2, 0xC9, 0x2A, 0xFF}},
        {"Scan Equal, step 1", {0x51, 0, 0, 0, 0xC1, 2, 0xC9, 0x2A, 1}},
        {"Scan Equal, step 0", {0x51, 0, 0, 0, 0xC1, 2, 0xC9, 0x2A, 0}},
        {"Format Track, 255 sectors", {0x4D, 0, 2, 255, 0x52, 0xE5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        insert_data_disk(drive_a);
        motor_on();
        send(c.command);
        // The limit is there so that a command which does not end fails the phase check below
        // instead of hanging the test.
        ticks_until_execution_ends(100000000);
        EXPECT_EQ(fdc.phase, FDC_PHASE_RESULT);
        EXPECT_EQ(result().size(), 7u);
    }
}

TEST_F(FdcTransfer, DiskReplacedDuringATransferEndsTheCommandNotReady) {
    insert_data_disk(drive_a);
    motor_on();
    send(read_data_command(0x46, 0, 0, 0, 0xC1, 2, 0xC9));
    read_data(300);
    eject_disk(drive_a);  // a load from the menu without a reset
    // With the disk gone there is no sector data left to hand out; the read must give 0xFF instead
    // of reaching into the ejected track, and the command then ends as not ready, 0x48.
    EXPECT_EQ(fdc_data_read(), 0xFF);
    EXPECT_EQ(result(), (Result{0x48, 0, 0, 0, 0, 0xC1, 2}));

    insert_data_disk(drive_a);
    send({0x45, 0x00, 0, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF});
    write_data(std::vector<uint8_t>(10, 1));
    // This time another disk takes the place of the first in the middle of a write, and it has no
    // sector 0xC1. The drive is loaded again, so the command has to notice the change in some
    // other way than by an empty drive.
    insert(drive_a, one_track({id(0, 0, 1, 2)}));
    ticks_until_execution_ends(1000000);
    Result r = result();
    ASSERT_EQ(r.size(), 7u);
    // Just the interrupt code of ST0 is compared: the command must end abnormally, and which
    // further bits go with it is left open.
    EXPECT_EQ(r[0] & ST0_IC_MASK, ST0_ABNORMAL);
}

}  // namespace
