// The CDT a recorded tape is written as: checked block by block against the TZX 1.20 layout by a
// walker of its own, the firmware's records found again in its turbo blocks byte for byte, and
// the file read back giving the signal that was written.
#include "media/tape_image.h"

#include "support/tape_builder.h"
#include "support/tzx_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TapeBytes data_of_turbo(const WalkedBlock& block) {
    return TapeBytes(block.body.begin() + 18, block.body.end());
}

TapePulses read_ok(const TapeBytes& file) {
    TapePulses tape;
    TapeReadResult result = read_tape_image(file.data(), file.size(), tape);
    EXPECT_EQ(result.code, RESULT_OK) << result.message;
    EXPECT_FALSE(result.ended_early) << result.message;
    return tape;
}

CpcTapeFile two_block_file() {
    CpcTapeFile file;
    file.name = "RECORDED";
    for (int i = 0; i < 2300; ++i)
        file.data.push_back(uint8_t(i * 13 + 5));
    return file;
}

// The records of a CDT the tests' writer built, at both firmware speeds: written again, each one
// is a turbo block with its bytes; besides them there are pauses, level blocks and at most the
// millisecond a pause starts with when it follows a pulse held low; and the file written from the
// re-read file is the same file.
TEST(CdtWriter, FirmwareRecordsBecomeTurboBlocksWithTheirBytes) {
    for (CpcTapeSpeed speed : {CPC_SPEED_1000_BAUD, CPC_SPEED_2000_BAUD}) {
        SCOPED_TRACE(speed.zero);
        const CpcTapeFile file = two_block_file();
        const std::vector<TapeBytes> records = cpc_tape_records(file);
        ASSERT_EQ(records.size(), 4u);
        const TapePulses tape = read_ok(cdt_of_file(file, speed));
        TapeBytes written;
        ASSERT_TRUE(write_cdt(tape, written));
        std::vector<WalkedBlock> blocks;
        ASSERT_TRUE(walk_tzx(written, blocks));
        std::vector<TapeBytes> found;
        for (const WalkedBlock& block : blocks) {
            if (block.id == 0x15) {
                EXPECT_LE(tzx_le(block.body, 5, 3) * 8 * 79, 2u * 3500) << "a record was not recognised";
            }
            if (block.id != 0x11) continue;
            found.push_back(data_of_turbo(block));
            EXPECT_EQ(tzx_le(block.body, 0, 2), speed.one);  // pilot: one-bits' halves
            EXPECT_EQ(tzx_le(block.body, 2, 2), speed.zero); // sync: a zero bit
            EXPECT_EQ(tzx_le(block.body, 6, 2), speed.zero);
            EXPECT_EQ(tzx_le(block.body, 8, 2), speed.one);
            EXPECT_EQ(tzx_le(block.body, 10, 2), 2u * CPC_LEADER_BITS);
            EXPECT_EQ(block.body[12], 8);
        }
        EXPECT_EQ(found, records);
        TapeBytes again;
        ASSERT_TRUE(write_cdt(read_ok(written), again));
        EXPECT_EQ(again, written);
    }
}

// A recording the CPC made: its edges fall on its own 4 MHz T-states and wander by a few of them
// from pulse to pulse. The records still come out byte for byte, their halves the means.
TEST(CdtWriter, RecordedEdgesWithJitterGiveTheRecords) {
    const std::vector<TapeBytes> records = cpc_tape_records(two_block_file());
    TapePulses tape;
    TapePulseWriter writer(tape);
    writer.set_unit(TAPE_TICKS_PER_TSTATE, 1);
    writer.set_next_level(0);
    uint32_t seed = 7;
    auto jitter = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % 13) - 6;
    };
    constexpr uint32_t ZERO = 1333, ONE = 2667; // CPC T-states at 1000 baud
    auto bit = [&](int one) {
        writer.pulse((one ? ONE : ZERO) + jitter());
        writer.pulse((one ? ONE : ZERO) + jitter());
    };
    writer.pulse(4000000); // a second of silence while the motor comes up to speed
    for (const TapeBytes& record : records) {
        for (int k = 0; k < CPC_LEADER_BITS; ++k)
            bit(1);
        bit(0);
        for (uint8_t byte : record)
            for (int k = 7; k >= 0; --k)
                bit((byte >> k) & 1);
        writer.pulse(80000); // 20 ms between header and data
    }
    writer.finish();
    TapeBytes written;
    ASSERT_TRUE(write_cdt(tape, written));
    std::vector<WalkedBlock> blocks;
    ASSERT_TRUE(walk_tzx(written, blocks));
    std::vector<TapeBytes> found;
    for (const WalkedBlock& block : blocks) {
        if (block.id != 0x11) continue;
        found.push_back(data_of_turbo(block));
        // 1333 and 2667 CPC T-states are 1166.4 and 2333.6 of the file's.
        EXPECT_NEAR(tzx_le(block.body, 6, 2), 1166, 2);
        EXPECT_NEAR(tzx_le(block.body, 8, 2), 2334, 2);
    }
    EXPECT_EQ(found, records);
}

// Pulses that are no record are sampled: read back, every edge lies within a sample (79 T-states)
// of where it was, at its level, and a long silence is a pause.
TEST(CdtWriter, OtherPulsesAreSampledToTheirEdges) {
    TapePulses tape;
    TapePulseWriter writer(tape);
    writer.set_unit(TAPE_TICKS_PER_ZX_TSTATE, 1);
    writer.set_next_level(1);
    std::vector<uint64_t> edges; // in T-states of 3.5 MHz
    uint64_t t = 0;
    uint32_t seed = 3;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t length = 300 + (seed >> 16) % 3000;
        writer.pulse(length);
        t += length;
        edges.push_back(t);
    }
    writer.pulse(3500 * 400); // 400 ms of silence
    t += 3500 * 400;
    edges.push_back(t);
    writer.pulse(1000);
    writer.finish();
    TapeBytes written;
    ASSERT_TRUE(write_cdt(tape, written));
    std::vector<WalkedBlock> blocks;
    ASSERT_TRUE(walk_tzx(written, blocks));
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].id, 0x15);
    EXPECT_EQ(tzx_le(blocks[0].body, 0, 2), 79u);
    bool paused = false;
    for (const WalkedBlock& block : blocks)
        paused |= block.id == 0x20 && tzx_le(block.body, 0, 2) == 400;
    EXPECT_TRUE(paused);

    const std::vector<TapeEdgePulse> back = tape_pulse_list(read_ok(written));
    ASSERT_GE(back.size(), 3000u);
    EXPECT_EQ(back[0].level, 1);
    uint64_t at = 0;
    for (size_t i = 0; i < 3000; ++i) {
        at += back[i].ticks;
        const int64_t off = int64_t(at / TAPE_TICKS_PER_ZX_TSTATE) - int64_t(edges[i]);
        ASSERT_LE(std::abs(off), 79) << i;
        ASSERT_EQ(back[i].level, (i + 1) & 1) << i;
    }
}

// A record may start at either level: the file says the level before it, so the leader's first
// pulse comes back at the level it had.
TEST(CdtWriter, RecordKeepsTheLevelOfItsFirstPulse) {
    const TapeBytes record = cpc_tape_records(two_block_file())[0];
    for (int first : {0, 1}) {
        SCOPED_TRACE(first);
        TapePulses tape;
        TapePulseWriter writer(tape);
        writer.set_unit(TAPE_TICKS_PER_ZX_TSTATE, 1);
        writer.set_next_level(first);
        for (int k = 0; k < 2 * CPC_LEADER_BITS; ++k)
            writer.pulse(CPC_SPEED_2000_BAUD.one);
        writer.pulses(2, CPC_SPEED_2000_BAUD.zero);
        for (uint8_t byte : record)
            for (int k = 7; k >= 0; --k)
                writer.pulses(2, (byte >> k) & 1 ? CPC_SPEED_2000_BAUD.one : CPC_SPEED_2000_BAUD.zero);
        writer.finish();
        TapeBytes written;
        ASSERT_TRUE(write_cdt(tape, written));
        std::vector<WalkedBlock> blocks;
        ASSERT_TRUE(walk_tzx(written, blocks));
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks.back().id, 0x11);
        EXPECT_EQ(data_of_turbo(blocks.back()), record);
        EXPECT_EQ(tape_pulse_list(read_ok(written)), tape_pulse_list(tape));
    }
}

} // namespace
