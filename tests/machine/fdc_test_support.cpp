/*
 * The helpers play the processor's side of the disk controller: they write commands, move data
 * bytes, collect results and make time pass. A test inserts a disk, starts the motor, sends a
 * command, moves its data with read_data or write_data and finishes with result, which expects the
 * controller back in its command phase. The controller and both drives are globals shared between
 * tests, so the fixture ejects the disks and resets the controller before and after a test.
 */
#include "machine/fdc_test_support.h"

#include "machine/z80.h"

void pass_disk_time(uint32_t cycles) {
    z80.accounted_tstates += cycles;
    fdc_tick(static_cast<int>(cycles));
}

void pass_disk_waits() {
    while (fdc.phase == FDC_PHASE_WAIT) {
        uint64_t now = fdc_now();
        // If the wait's end has already passed, the unsigned difference would wrap to a huge
        // number, so zero cycles pass instead and the controller still gets its chance to catch
        // up.
        pass_disk_time(fdc.wait_until > now ? static_cast<uint32_t>(fdc.wait_until - now) : 0);
        fdc_catch_up();
    }
}

void FdcTest::SetUp() {
    eject_disk(drive_a);
    eject_disk(drive_b);
    drive_a.head_track = drive_b.head_track = 0;
    fdc_reset();
}

void FdcTest::TearDown() {
    eject_disk(drive_a);
    eject_disk(drive_b);
    drive_a.head_track = drive_b.head_track = 0;
    fdc_reset();
}

void FdcTest::insert(Drive& drive, const DiskLayout& layout) {
    std::string path = dir + (&drive == &drive_a ? "/a.dsk" : "/b.dsk");
    write_file(path, build_disk_image(layout));
    ASSERT_EQ(load_disk_image(path.c_str(), drive), RESULT_OK);
}

void FdcTest::insert_data_disk(Drive& drive, int cylinders, int sides) {
    DiskLayout layout;
    layout.sides = sides;
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < sides; ++h) {
            TrackLayout t = data_format_track(static_cast<uint8_t>(c), static_cast<uint8_t>(h));
            // The sum is cut to a byte: cylinder 5, R 0xC1, side 1 starts at 0xC4 + 0x80 = 0x144,
            // stored as 0x44.
            for (SectorLayout& s : t.sectors)
                for (size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<uint8_t>((c ^ s.r) + h * 0x80 + i);
            layout.tracks.push_back(t);
        }
    insert(drive, layout);
}

void FdcTest::send(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        ASSERT_EQ(fdc.phase, FDC_PHASE_COMMAND);
        ASSERT_EQ(fdc_status_read() & (FDC_MSR_RQM | FDC_MSR_DIO), FDC_MSR_RQM);
        fdc_data_write(b);
    }
}

std::vector<uint8_t> FdcTest::read_data(size_t limit) {
    std::vector<uint8_t> data;
    for (;;) {
        // A wait that leads to the result phase is not waited out here but in result(), so the
        // loop ends below.
        if (fdc.phase == FDC_PHASE_WAIT && !fdc.wait_for_result) pass_disk_waits();
        if (fdc.phase != FDC_PHASE_EXECUTION || fdc.direction != FDC_TO_PROCESSOR || data.size() >= limit) break;
        uint8_t status = fdc_status_read();
        if (status & FDC_MSR_RQM) {
            EXPECT_EQ(status, FDC_MSR_RQM | FDC_MSR_DIO | FDC_MSR_EXM | FDC_MSR_BUSY);
            data.push_back(fdc_data_read());
        }
    }
    return data;
}

size_t FdcTest::write_data(const std::vector<uint8_t>& bytes) {
    size_t taken = 0;
    for (;;) {
        if (fdc.phase == FDC_PHASE_WAIT && !fdc.wait_for_result) pass_disk_waits();
        if (fdc.phase != FDC_PHASE_EXECUTION || fdc.direction != FDC_FROM_PROCESSOR || taken >= bytes.size()) break;
        uint8_t status = fdc_status_read();
        if (status & FDC_MSR_RQM) {
            EXPECT_EQ(status, FDC_MSR_RQM | FDC_MSR_EXM | FDC_MSR_BUSY);
            fdc_data_write(bytes[taken++]);
        }
    }
    return taken;
}

std::vector<uint8_t> FdcTest::result() {
    std::vector<uint8_t> res;
    if (fdc.phase == FDC_PHASE_WAIT) pass_disk_waits();
    // The limit of 16 keeps a controller stuck in its result phase from hanging the test; the
    // phase check below then fails.
    while (fdc.phase == FDC_PHASE_RESULT && res.size() < 16) {
        EXPECT_EQ(fdc_status_read(), FDC_MSR_RQM | FDC_MSR_DIO | FDC_MSR_BUSY);
        res.push_back(fdc_data_read());
    }
    EXPECT_EQ(fdc.phase, FDC_PHASE_COMMAND);
    return res;
}

long FdcTest::ticks_until_execution_ends(long max_ticks) {
    long ticks = 0;
    while ((fdc.phase == FDC_PHASE_EXECUTION || fdc.phase == FDC_PHASE_WAIT) && ticks < max_ticks) {
        pass_disk_time(16);
        fdc_catch_up();
        ++ticks;
    }
    return ticks;
}
