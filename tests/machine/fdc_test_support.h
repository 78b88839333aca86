// Driving the disk controller through its four port functions, as the CPC firmware does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/fdc.h"
#include "media/disk_image.h"
#include "support/disk_builder.h"
#include "support/temp_dir.h"

// The processor's time passing for the disk controller as it does on the machine: the machine's
// clock (which places the head when a command starts) and the controller's ticks move together.
void pass_disk_time(uint32_t cycles);
// Lets the disk turn until the controller has found what it waits for (data or its result).
void pass_disk_waits();

class FdcTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void insert(Drive& drive, const DiskLayout& layout);
    // A standard 40-track data-format disk; sector (c, r) is filled with c ^ r.
    void insert_data_disk(Drive& drive, int cylinders = 40, int sides = 1);
    void motor_on() { fdc_motor_write(1); }
    // Writes the command bytes, each while the status shows the controller ready for one.
    void send(const std::vector<uint8_t>& bytes);
    // Reads data bytes while the controller offers them (at most `limit`).
    std::vector<uint8_t> read_data(size_t limit = 1 << 20);
    // Writes data bytes while the controller asks for them; returns how many it took.
    size_t write_data(const std::vector<uint8_t>& bytes);
    // Reads the result phase to its end.
    std::vector<uint8_t> result();
    // Lets time pass in instruction-sized steps until the execution phase and the waits of the
    // command end (at most `max_ticks` steps).
    long ticks_until_execution_ends(long max_ticks);

    TempDir temp;
    const std::string dir = temp.path();
};

inline std::vector<uint8_t> read_data_command(uint8_t opcode, uint8_t unit, uint8_t c, uint8_t h, uint8_t r,
                                              uint8_t n, uint8_t eot, uint8_t dtl = 0xFF) {
    return {opcode, unit, c, h, r, n, eot, 0x2A, dtl};
}

// ST0, ST1, ST2, C, H, R, N
using Result = std::vector<uint8_t>;
