// The disk controller's command and result protocol, and the commands without a data transfer.
#include "machine/fdc_test_support.h"

#include <cstring>

namespace {

using FdcProtocol = FdcTest;

TEST_F(FdcProtocol, OpcodesOutsideTheTableAreInvalidWithOneResultByte) {
    insert_data_disk(drive_a);
    motor_on();
    // MT set, MF clear, undefined codes and SK on an otherwise invalid code.
    for (uint8_t opcode : {0xC6, 0x06, 0x00, 0x01, 0x0A, 0x86, 0xE6, 0xFF, 0x2B}) {
        SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << int(opcode));
        // One byte has to complete the command. If the controller waited for parameters instead,
        // the phase would stay at command and result() would return an empty vector.
        send({opcode});
        EXPECT_EQ(result(), (Result{ST0_INVALID}));
    }
}

TEST_F(FdcProtocol, StatusRegisterFollowsThePhases) {
    insert_data_disk(drive_a);
    motor_on();
    EXPECT_EQ(fdc_status_read(), 0x80);
    fdc_data_write(0x46);
    EXPECT_EQ(fdc_status_read(), 0x90);
    for (uint8_t b : {0x00, 0x00, 0x00, 0xC1, 0x02, 0xC1, 0x2A, 0xFF}) fdc_data_write(b);
    // While the sector comes round the controller is busy without a request; the first read
    // after its data arrives still shows it busy, then the request comes.
    EXPECT_EQ(fdc_status_read(), 0x10);
    pass_disk_waits();
    EXPECT_EQ(fdc_status_read(), 0x50);
    EXPECT_EQ(fdc_status_read(), 0xF0);
    EXPECT_EQ(read_data().size(), 512u);
    // The result comes once the head has passed the sector's data and CRC.
    EXPECT_EQ(fdc_status_read(), 0x10);
    pass_disk_waits();
    EXPECT_EQ(fdc_status_read(), 0xD0);
    result();
    EXPECT_EQ(fdc_status_read(), 0x80);
}

TEST_F(FdcProtocol, DataRegisterOutsideItsPhaseReadsFFAndIgnoresWrites) {
    insert_data_disk(drive_a);
    motor_on();
    EXPECT_EQ(fdc_data_read(), 0xFF);  // command phase
    EXPECT_EQ(fdc.phase, FDC_PHASE_COMMAND);
    send({0x04, 0x00});  // Sense Drive Status
    // The whole state is compared, so the ignored write may not disturb even an internal counter.
    FdcState before = fdc;
    fdc_data_write(0x46);  // result phase: ignored
    EXPECT_EQ(std::memcmp(&before, &fdc, sizeof fdc), 0);
    EXPECT_EQ(result().size(), 1u);
    // Execution phase of a read: writing the data register changes nothing.
    send(read_data_command(0x46, 0, 0, 0, 0xC1, 2, 0xC1));
    int32_t left = fdc.transfer_left;
    fdc_data_write(0x00);
    EXPECT_EQ(fdc.transfer_left, left);
    EXPECT_EQ(drive_a.track[0][0].sector[0].data[0], 0xC1);
}

TEST_F(FdcProtocol, SenseInterruptStatusAfterPowerOnReportsBothStatusChangesThenNothing) {
    // Different head positions show that the second result byte belongs to the drive whose unit
    // number is in the first. Each report uses up one pending change, drive A's before drive B's,
    // so the third command gets the single byte 0x80.
    drive_a.head_track = 3;
    drive_b.head_track = 9;
    send({0x08});
    EXPECT_EQ(result(), (Result{0xC8, 3}));
    send({0x08});
    EXPECT_EQ(result(), (Result{0xC9, 9}));
    send({0x08});
    EXPECT_EQ(result(), (Result{0x80}));
}

TEST_F(FdcProtocol, StatusChangeShowsReadinessOfEachDrive) {
    insert_data_disk(drive_a);
    fdc_motor_write(1);  // every motor write raises both status changes again
    send({0x08});
    EXPECT_EQ(result(), (Result{0xC0, 0}));
    send({0x08});
    EXPECT_EQ(result(), (Result{0xC9, 0}));  // drive B has no disk
    fdc_motor_write(0);
    send({0x08});
    EXPECT_EQ(result(), (Result{0xC8, 0}));  // motor off
}

TEST_F(FdcProtocol, SeekAndRecalibrateMoveTheHeadAndRaiseSeekEnd) {
    struct Case {
        const char* name;
        bool disk_a, disk_b;
        std::vector<uint8_t> command;
        uint32_t head_a, head_b;
        Result interrupt;  // the Sense Interrupt Status that follows
    };
    const Case cases[] = {
        {"seek drive A", true, false, {0x0F, 0x00, 17}, 17, 5, {0x20, 17}},
        {"seek beyond the last track stops at 101", true, false, {0x0F, 0x00, 150}, 101, 5, {0x20, 101}},
        {"seek drive B, unit 1", false, true, {0x0F, 0x01, 39}, 5, 39, {0x21, 39}},
        {"unit 3 aliases drive B, head bit dropped", false, true, {0x0F, 0x07, 2}, 5, 2, {0x21, 2}},
        {"seek without disk: seek end with not ready kept", false, false, {0x0F, 0x00, 10}, 5, 5, {0x68, 5}},
        {"seek drive B without disk", true, false, {0x0F, 0x01, 10}, 5, 5, {0x69, 5}},
        {"recalibrate drive A", true, false, {0x07, 0x00}, 0, 5, {0x20, 0}},
        {"recalibrate drive B", false, true, {0x07, 0x01}, 5, 0, {0x21, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.disk_a) insert_data_disk(drive_a);
        if (c.disk_b) insert_data_disk(drive_b);
        drive_a.head_track = drive_b.head_track = 5;
        motor_on();
        send(c.command);
        EXPECT_EQ(fdc.phase, FDC_PHASE_COMMAND);  // no result phase
        EXPECT_EQ(drive_a.head_track, c.head_a);
        EXPECT_EQ(drive_b.head_track, c.head_b);
        // The seek ends once the head has stepped to its cylinder (32 ms a step before Specify).
        pass_disk_time(FDC_SEEK_LIMIT * FDC_STEP_RATES * FDC_STEP_UNIT_CYCLES);
        send({0x08});
        EXPECT_EQ(result(), c.interrupt);
    }
}

// Seek ends after its steps at Specify's step rate; until then Sense Interrupt Status has no
// seek end to report.
TEST_F(FdcProtocol, SeekTakesItsStepsAtTheStepRate) {
    insert_data_disk(drive_a);
    motor_on();
    send({0x08});
    result();
    send({0x08});
    result();  // both status changes taken
    struct Case {
        uint8_t srt_hut;
        uint8_t from, to;
        uint32_t step_ms;
    };
    const Case cases[] = {{0xA1, 0, 10, 12}, {0xF1, 20, 5, 2}, {0x01, 3, 4, 32}, {0xA1, 7, 7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.srt_hut));
        send({0x03, c.srt_hut, 0x03});
        drive_a.head_track = c.from;
        send({0x0F, 0x00, c.to});
        uint32_t steps = c.to > c.from ? c.to - c.from : c.from - c.to;
        uint32_t cycles = steps * c.step_ms * 4000;
        if (cycles > 0) {
            pass_disk_time(cycles - 1);
            send({0x08});
            EXPECT_EQ(result(), (Result{0x80}));  // still stepping
            pass_disk_time(1);
        }
        send({0x08});
        EXPECT_EQ(result(), (Result{0x20, c.to}));
    }
}

TEST_F(FdcProtocol, SenseDriveStatusReportsDiskMotorAndTrackZero) {
    struct Case {
        const char* name;
        bool disk;
        uint8_t motor;
        uint32_t head;
        uint8_t unit;
        uint8_t st3;
    };
    // Ready needs both disk and motor, while track 0 is reported even without a disk. Unit 2
    // reaches drive A but is echoed as 2, unlike the seek on unit 3, which answers as unit 1.
    const Case cases[] = {
        {"disk, motor on, track 0", true, 1, 0, 0x00, ST3_RY | ST3_T0},
        {"disk, motor on, track 4, head 1", true, 1, 4, 0x04, ST3_RY | ST3_HD},
        {"disk, motor off", true, 0, 4, 0x00, 0x00},
        {"no disk, track 0", false, 1, 0, 0x00, 0x48 | ST3_T0},
        {"unit 2 is drive A", true, 1, 0, 0x02, 0x02 | ST3_RY | ST3_T0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.disk) insert_data_disk(drive_a);
        drive_a.head_track = c.head;
        fdc_motor_write(c.motor);
        send({0x04, c.unit});
        EXPECT_EQ(result(), (Result{c.st3}));
    }
}

TEST_F(FdcProtocol, SpecifyTakesTwoParametersAndHasNoResult) {
    send({0x03, 0xA1, 0x03});
    EXPECT_EQ(fdc.phase, FDC_PHASE_COMMAND);
    // Waiting for another parameter is also the command phase; only the clear busy bit shows that
    // the third byte finished the command.
    EXPECT_EQ(fdc_status_read(), 0x80);
}

TEST_F(FdcProtocol, ReadIdWalksTheSectorsInPhysicalOrder) {
    insert_data_disk(drive_a);
    motor_on();
    drive_a.head_track = 2;
    for (int k = 0; k < 10; ++k) {
        send({0x4A, 0x00});
        // Each Read ID takes the next of nine sectors: k = 8 gives 0xC9 and k = 9 wraps to 0xC1.
        uint8_t r = static_cast<uint8_t>(0xC1 + k % 9);
        EXPECT_EQ(result(), (Result{0x00, 0, 0, 2, 0, r, 2}));
    }
}

TEST_F(FdcProtocol, ReadIdOnAnUnformattedTrackOrWithoutDiskFails) {
    insert_data_disk(drive_a);
    motor_on();
    drive_a.head_track = 60;  // beyond the image's 40 tracks
    send({0x4A, 0x00});
    Result r = result();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(r[1], ST1_MA);
    send({0x4A, 0x01});  // drive B is empty
    // 0x49 is abnormal end 0x40, not ready 0x08 and unit 1; no ID was read, so the other bytes are
    // zero.
    EXPECT_EQ(result(), (Result{0x49, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FdcProtocol, OneSidedImageAnswersOnBothHeadsTwoSidedOnlyOnItsOwn) {
    insert_data_disk(drive_a, 40, 1);
    insert_data_disk(drive_b, 40, 2);
    motor_on();
    send({0x4A, 0x04});  // head 1 of a one-sided disk: side 0
    EXPECT_EQ(result(), (Result{0x04, 0, 0, 0, 0, 0xC1, 2}));
    // The disks turn on together: each Read ID meets the ID after the one the last one met.
    send({0x4A, 0x05});
    EXPECT_EQ(result(), (Result{0x05, 0, 0, 0, 1, 0xC2, 2}));
    send({0x4A, 0x01});
    EXPECT_EQ(result(), (Result{0x01, 0, 0, 0, 0, 0xC3, 2}));
}

TEST_F(FdcProtocol, ResetReturnsToTheCommandPhaseWithStatusChangesPending) {
    insert_data_disk(drive_a);
    motor_on();
    send(read_data_command(0x46, 0, 0, 0, 0xC1, 2, 0xC9));
    // Stops 10 bytes into the transfer, so the reset has to abandon an execution phase.
    read_data(10);
    drive_a.head_track = 12;
    fdc_reset();
    EXPECT_EQ(fdc.phase, FDC_PHASE_COMMAND);
    EXPECT_EQ(fdc.flags, FDC_FLAG_CHANGE_A | FDC_FLAG_CHANGE_B);
    EXPECT_EQ(fdc.motor, 0u);
    EXPECT_EQ(drive_a.tracks, 40u);  // the drives keep their disks and heads
    EXPECT_EQ(drive_a.head_track, 12u);
    EXPECT_EQ(fdc_status_read(), 0x80);
}

}  // namespace
