// A CPC with blank ROMs for processor and memory tests: real memory module, ports, video timing
// and cycle accounting, both ROMs switched off so the whole address space is RAM. Time is read
// from the sound generator's sample clock, whose integer half counts every T-state that
// account_cycles hands on while no sample ever falls due.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "support/temp_dir.h"

class Z80Machine : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Reloads the memory module for `kilobytes` of RAM and resets the machine.
    void start_machine(int kilobytes);
    // Both ROMs off: all four pages read RAM (the reset leaves them on).
    static void roms_off();

    // Places bytes in RAM bank 0 at `address` (bypassing the map) and points PC there.
    static void program(uint16_t address, std::initializer_list<uint8_t> bytes);
    static void poke(uint16_t address, std::initializer_list<uint8_t> bytes);

    // T-states accounted to the other chips since the start of the test.
    static uint64_t t_states();
    // Runs one cpu_step and returns the T-states it accounted.
    static uint64_t step();

    std::unique_ptr<TempDir> rom_dir;
};
