// A walker of TZX 1.20 files of its own, for the tests of the CDT files the program writes: each
// block's length taken as the format defines it for the blocks a recorded CPC tape holds (11, 15,
// 20, 2B), the fields the format bounds checked, and the file ending exactly at a block's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "support/tape_builder.h"

struct WalkedBlock {
    uint8_t id;
    TapeBytes body; // the bytes after the ID
};

// Little-endian field of `count` bytes at `at`.
uint32_t tzx_le(const TapeBytes& b, size_t at, int count);
// The blocks of `file`; a failure names what is wrong.
::testing::AssertionResult walk_tzx(const TapeBytes& file, std::vector<WalkedBlock>& blocks);
// The records of the firmware a walked file's turbo blocks carry (their data).
std::vector<TapeBytes> turbo_block_data(const std::vector<WalkedBlock>& blocks);
