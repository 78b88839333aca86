/*
 * Builds tape files in memory, reads them into a TapePulses and checks the pulses, block marks and
 * result codes that come out. The first tests settle the firmware's record layout and its CRC,
 * which the later ones rely on as known input. CDT blocks are then compared with hand-worked pulse
 * lists, and the CDT's own pulses serve as the reference for the same program stored as CSW and
 * WAV. The damaged files go further: each is read from memory and again through a file descriptor,
 * and what was read, if it is not too long, is written as a CDT and read back. Pulses are compared
 * as level and length in ticks, eight ticks to a 3.5 MHz T-state.
 */
#include "media/tape_image.h"

#include "support/tape_builder.h"
#include "support/temp_dir.h"
#include "support/tzx_walk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using Pulses = std::vector<TapeEdgePulse>;

TapeReadResult read(const TapeBytes& file, TapePulses& out) { return read_tape_image(file.data(), file.size(), out); }

// Pulses given in 3.5 MHz T-states, the first at `first_level`, each next one at the other level.
Pulses zx(int first_level, std::initializer_list<uint32_t> tstates) {
    // zx(0, {200, 400}) gives a low pulse of 1600 ticks and then a high one of 3200. The factor is
    // applied after widening to 64 bits, so a long pulse does not wrap.
    Pulses list;
    int level = first_level;
    for (uint32_t t : tstates) {
        list.push_back({uint8_t(level), uint64_t(t) * TAPE_TICKS_PER_ZX_TSTATE});
        level ^= 1;
    }
    return list;
}

// Turns a pulse list into text so that a mismatch prints as readable pulses. A length that is a
// whole number of T-states is shown as such, any other in raw ticks, so nothing is rounded away:
// {1, 8000} becomes "1:1000T" and {0, 8001} becomes "0:8001ticks".
std::string show(const Pulses& list) {
    std::string text;
    for (const TapeEdgePulse& p : list) {
        text += std::to_string(p.level) + ":";
        if (p.ticks % TAPE_TICKS_PER_ZX_TSTATE == 0)
            text += std::to_string(p.ticks / TAPE_TICKS_PER_ZX_TSTATE) + "T ";
        else
            text += std::to_string(p.ticks) + "ticks ";
    }
    return text;
}

// 700 bytes fill two segments of 256 and 188 bytes of a third, which makes one header record and
// one data record. Tests here count on both numbers and on the eight-letter name, so changing
// either means changing their expected sizes.
CpcTapeFile small_program() {
    CpcTapeFile file;
    file.name = "TAPETEST";
    for (int i = 0; i < 700; ++i) file.data.push_back(uint8_t(i * 7 + 3));
    return file;
}

TEST(TapeRecord, FirmwareRecordCarriesSyncByteSegmentsWithTheirCrcAndTrailer) {
    CpcTapeFile file = small_program();
    std::vector<TapeBytes> records = cpc_tape_records(file);
    ASSERT_EQ(records.size(), 2u);
    const TapeBytes& header = records[0];
    // One sync byte, one segment of 256 bytes, its two CRC bytes and four trailer bytes: 263 in
    // all.
    ASSERT_EQ(header.size(), 1 + 256 + 2 + 4u);
    EXPECT_EQ(header[0], CPC_SYNC_HEADER_RECORD);
    // The segment starts right after the sync byte, and the file's name is the first thing in it.
    EXPECT_EQ(std::string(header.begin() + 1, header.begin() + 9), "TAPETEST");
    // The CRC over a segment and its stored (inverted, high byte first) value checks to the
    // polynomial's residue: computing on across the two CRC bytes leaves ~0x1D0F.
    EXPECT_EQ(cpc_tape_crc(header.data() + 1, 258), uint16_t(~0x1D0F));
    const TapeBytes& data = records[1];
    // The last segment holds only 188 bytes of the file but is still stored at its full 256, so
    // the record is 1 + 774 + 4 = 779 bytes.
    ASSERT_EQ(data.size(), 1 + 3 * 258 + 4u);  // 700 bytes: three segments
    EXPECT_EQ(data[0], CPC_SYNC_DATA_RECORD);
    // With its CRC a segment takes 258 bytes, so the three start at offsets 1, 259 and 517. Each
    // has a CRC of its own that starts afresh.
    for (int s = 0; s < 3; ++s) EXPECT_EQ(cpc_tape_crc(data.data() + 1 + 258 * s, 258), uint16_t(~0x1D0F));
    EXPECT_EQ(TapeBytes(data.end() - 4, data.end()), TapeBytes(4, 0xFF));
}

TEST(TapeRecord, CrcOfKnownTextIsTheCcittValueInverted) {
    // An array of characters and not a string literal: sizeof is then 9, with no terminating zero
    // to enter the CRC.
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The cast is needed because ~ works on an int: without it the expected value would be
    // negative and could never equal a 16-bit CRC. With it the value is 0xD64E.
    EXPECT_EQ(cpc_tape_crc(text, sizeof text), uint16_t(~0x29B1));  // CRC-16/CCITT-FALSE of "123456789"
}

TEST(CdtReader, RecordBlockGivesLeaderSyncBitAndDataBitsMsbFirst) {
    CpcTapeFile file = small_program();
    TapeBytes record = cpc_tape_records(file)[0];
    TapePulses tape;
    TapeReadResult result = read(cdt_file({cdt_record_block(record, CPC_SPEED_1000_BAUD, 20)}), tape);
    ASSERT_EQ(result.code, RESULT_OK) << result.message;
    EXPECT_FALSE(result.ended_early);
    Pulses list = tape_pulse_list(tape);
    const size_t bits = record.size() * 8;
    // Leader, sync bit, two pulses a bit, and the pause: 1 ms up, the rest down.
    const size_t leader = 2 * CPC_LEADER_BITS;
    // For the 263-byte header record there are 2104 bits, so the list is the leader plus 2 + 4208
    // + 2 pulses.
    ASSERT_EQ(list.size(), leader + 2 + 2 * bits + 2);
    // The first pulse is high and the levels alternate. The leader has an even number of pulses,
    // so the sync bit starts high again, and so does each data bit after it.
    for (size_t i = 0; i < leader; ++i) ASSERT_EQ(list[i], (TapeEdgePulse{uint8_t((i & 1) ^ 1), 2333 * 8})) << i;
    EXPECT_EQ(list[leader].ticks, 1167 * 8u);
    EXPECT_EQ(list[leader + 1].ticks, 1167 * 8u);
    for (size_t b = 0; b < bits; ++b) {
        // Bit b is taken from byte b / 8 by shifting it up to the top position: b = 10 is byte 1
        // shifted left by 2, which tests its bit 5.
        const bool one = (record[b / 8] << (b % 8)) & 0x80;
        ASSERT_EQ(list[leader + 2 + 2 * b].ticks, (one ? 2333 : 1167) * 8u) << b;
        ASSERT_EQ(list[leader + 3 + 2 * b].ticks, (one ? 2333 : 1167) * 8u) << b;
    }
    // The last data pulse is the second half of a bit and so is low. The 20 ms pause therefore
    // begins with an edge up that lasts 1 ms, and the other 19 ms are low. Were the last pulse
    // high, the pause would be a single low pulse, as a row of the block table below shows.
    EXPECT_EQ(list[list.size() - 2], (TapeEdgePulse{1, TAPE_TICKS_PER_MS}));
    EXPECT_EQ(list.back(), (TapeEdgePulse{0, 19 * TAPE_TICKS_PER_MS}));
    ASSERT_EQ(tape.blocks.size(), 1u);
    // The name is not given to the reader separately: it comes out of the record's own bytes, as
    // does the number of the block within its file.
    EXPECT_TRUE(tape.blocks[0].has_name);
    EXPECT_STREQ(tape.blocks[0].name, "TAPETEST");
    EXPECT_EQ(tape.blocks[0].file_block, 1);
    // The leader is one run and the data bits keep their bytes: a CDT packs into its own size.
    EXPECT_LT(tape.codes.size(), record.size() + 64);
}

TEST(CdtReader, StandardSpeedBlockUsesTheLongPilotBeforeAHeaderFlag) {
    // The flag is the first byte of the data. One value below 0x80 and one above it take the two
    // sides of the choice of pilot length.
    for (uint8_t flag : {uint8_t(0x00), uint8_t(0xFF)}) {
        SCOPED_TRACE(int(flag));
        TapePulses tape;
        ASSERT_EQ(read(cdt_file({cdt_standard_block(0, {flag, 0x55})}), tape).code, RESULT_OK);
        Pulses list = tape_pulse_list(tape);
        const size_t pilot = flag < 0x80 ? 8063 : 3223;
        // Two sync pulses follow the pilot, then two bytes of 8 bits at two pulses a bit. The
        // count leaves no room for a pause pulse at the end.
        ASSERT_EQ(list.size(), pilot + 2 + 32);
        EXPECT_EQ(list[0].ticks, 2168 * 8u);
        EXPECT_EQ(list[pilot].ticks, 667 * 8u);
        EXPECT_EQ(list[pilot + 1].ticks, 735 * 8u);
        // The first data bit is the top bit of the flag itself, so it is a one for 0xFF and a zero
        // for 0x00.
        EXPECT_EQ(list[pilot + 2].ticks, (flag ? 1710 : 855) * 8u);
    }
}

TEST(CdtReader, EveryBlockKindPlaysAsItsTimingSays) {
    // A tone of a single 100 T pulse. The rows use it as a marker: the number of 100s in the
    // expected list tells how often a block was played, and their levels tell whether a block
    // between them added an edge.
    const TapeBytes tone100 = cdt_block(0x12, {100, 0, 1, 0});
    // Each row is a CDT's blocks and the pulses they must give. Numbers in a body are stored low
    // byte first: {0xE8, 0x03, 3, 0} is a pulse of 0x03E8 = 1000 T, three times. Without a level
    // block or samples to say otherwise, the first pulse of a tape is high.
    struct Case {
        const char* what;
        // Jumps and calls count in blocks from the block they stand in. In the call row the jump
        // of 3 leads from block 0 to the call in block 3, whose two entries 0xFFFE are both -2:
        // block 1 plays and block 2 returns, twice, and then block 4 follows the call.
        std::vector<TapeBytes> blocks;
        // Neighbouring samples of equal level make one pulse: 0xF0 at 100 T a sample is 400 T high
        // and 400 T low, and 6 bits of 0x3F are 200 T low and 400 T high. In the generalized row
        // with the early end, bit 0 gives 100 T and stops at the zero length; bit 1 begins without
        // an edge, so its first 50 T lengthen that pulse to 150.
        Pulses expected;
    } cases[] = {
        {"pure tone", {cdt_block(0x12, {0xE8, 0x03, 3, 0})}, zx(1, {1000, 1000, 1000})},
        {"pulse sequence", {cdt_block(0x13, {2, 0xF4, 0x01, 0xBC, 0x02})}, zx(1, {500, 700})},
        {"pure data, 3 bits of the last byte",
         {cdt_block(0x14, {100, 0, 200, 0, 3, 0, 0, 1, 0, 0, 0xA0})},
         zx(1, {200, 200, 100, 100, 200, 200})},
        {"direct recording", {cdt_block(0x15, {100, 0, 0, 0, 8, 1, 0, 0, 0xF0})}, zx(1, {400, 400})},
        {"direct recording starting low, 6 bits", {cdt_block(0x15, {100, 0, 0, 0, 6, 1, 0, 0, 0x3F})},
         zx(0, {200, 400})},
        {"pause after a pulse that went up: down at once",
         {cdt_block(0x12, {0xE8, 0x03, 1, 0}), cdt_block(0x20, {2, 0})},
         zx(1, {1000, 7000})},
        {"pause after a pulse that went down: an edge 1 ms later, then down",
         {cdt_block(0x12, {0xE8, 0x03, 2, 0}), cdt_block(0x20, {2, 0})},
         zx(1, {1000, 1000, 3500, 3500})},
        {"pause 0 does not stop the tape and adds nothing", {tone100, cdt_block(0x20, {0, 0}), tone100},
         zx(1, {100, 100})},
        {"signal level: the next pulse starts with an edge away from it",
         {cdt_block(0x2B, {1, 0, 0, 0, 1}), tone100, cdt_block(0x2B, {1, 0, 0, 0, 0}), tone100},
         zx(0, {100, 100})},
        {"loop", {cdt_block(0x24, {3, 0}), tone100, cdt_block(0x25, {})}, zx(1, {100, 100, 100})},
        {"jump over a block",
         {tone100, cdt_block(0x23, {2, 0}), cdt_block(0x12, {200, 0, 1, 0}), cdt_block(0x12, {44, 1, 1, 0})},
         zx(1, {100, 300})},
        {"call sequence twice, then on",
         {cdt_block(0x23, {3, 0}), tone100, cdt_block(0x27, {}), cdt_block(0x26, {2, 0, 0xFE, 0xFF, 0xFE, 0xFF}),
          cdt_block(0x12, {0xF4, 0x01, 1, 0})},
         zx(1, {100, 100, 500})},
        {"groups, select, texts, information, glue and stop-if-48K make no signal",
         {tone100, cdt_block(0x21, {2, 'h', 'i'}), cdt_block(0x22, {}), cdt_block(0x28, {3, 0, 1, 0, 0}),
          cdt_block(0x2A, {0, 0, 0, 0}), cdt_block(0x30, {1, 'x'}), cdt_block(0x31, {5, 1, 'y'}),
          cdt_block(0x32, {3, 0, 1, 0, 0}), cdt_block(0x33, {1, 0, 0, 0}),
          cdt_block(0x35, {'P', 'O', 'K', 'E', 'S', ' ', ' ', ' ', ' ', ' ', 1, 0, 0, 0, 9}),
          cdt_block(0x5A, {'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}), cdt_block(0x4B, {1, 0, 0, 0, 7}),
          tone100},
         zx(1, {100, 100})},
        {"generalized data: a pilot symbol repeated, two data symbols",
         {cdt_block(0x19, {31, 0, 0, 0,  0, 0,  1, 0, 0, 0,  1,  1,  4, 0, 0, 0,  2,  2,
                           0, 44, 1,  0, 4, 0,
                           0, 100, 0, 100, 0,  0, 200, 0, 200, 0,
                           0xA0})},
         zx(1, {300, 300, 300, 300, 200, 200, 100, 100, 200, 200, 100, 100})},
        {"generalized data: a symbol with no edge before it, one ending early",
         {cdt_block(0x19, {29, 0, 0, 0,  0, 0,  0, 0, 0, 0,  0,  0,  2, 0, 0, 0,  3,  2,
                           0, 100, 0, 0, 0, 0, 0,  1, 50, 0, 50, 0, 50, 0,
                           0x40})},
         zx(1, {150, 50, 50})},
        {"CSW block of 3.5 MHz samples, one long pulse",
         {cdt_block(0x18, {17, 0, 0, 0,  0, 0,  0xE0, 0x67, 0x35,  1,  3, 0, 0, 0,  10, 20, 0, 0x2C, 1, 0, 0})},
         zx(1, {10, 20, 300})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TapePulses tape;
        TapeReadResult result = read(cdt_file(c.blocks), tape);
        EXPECT_EQ(result.code, RESULT_OK);
        EXPECT_FALSE(result.ended_early) << result.message;
        // Compared as text, so a failure shows both lists in T-states. The checks in this loop do
        // not stop the test, and a wrong row leaves the rest to run.
        EXPECT_EQ(show(tape_pulse_list(tape)), show(c.expected));
    }
}

// A tape 22 minutes long: its length is the exact sum of its 3.5 MHz T-states, in 8 ticks each.
TEST(CdtReader, LongTapeIsExactToTheTick) {
    TapeBytes tone = cdt_block(0x12, {0x1D, 0x09, 0xFF, 0xFF});  // 65535 pulses of 2333 T
    TapePulses tape;
    // The loop plays the tone and the three short pulses 30 times. The short ones, 1 + 3 + 7 = 11
    // T a round, would expose a length that was rounded.
    TapeReadResult result = read(cdt_file({cdt_block(0x24, {30, 0}), tone, cdt_block(0x13, {3, 1, 0, 3, 0, 7, 0}),
                                           cdt_block(0x25, {})}),
                                 tape);
    ASSERT_EQ(result.code, RESULT_OK);
    // This comes to 36,694,359,840 ticks, about 1310 seconds. That is beyond 32 bits, so the sum
    // has to be made in 64 bits here as well.
    EXPECT_EQ(tape.length_ticks, 30ull * (65535ull * 2333 + 11) * 8);
    EXPECT_GT(tape.length_ticks / TAPE_TICKS_PER_SECOND, 20u * 60);
    // Each round holds 65538 pulses yet may take fewer than 40 bytes on average, which holds only
    // if a tone is stored as a run and not pulse by pulse.
    EXPECT_LT(tape.codes.size(), 30u * 40);
}

// The same file as a CDT, as CSW files and as WAV recordings (noisy, with the tape speed wandering
// by 3 %) gives the same pulses: exactly for the CDT, to the sample for the CSW, and within the
// speed's wander and two samples for the WAV.
TEST(TapeFormats, CswAndWavRecordingsGiveTheCdtsPulses) {
    CpcTapeFile file = small_program();
    TapePulses reference;
    ASSERT_EQ(read(cdt_of_file(file, CPC_SPEED_2000_BAUD), reference).code, RESULT_OK);
    const Pulses expected = tape_pulse_list(reference);
    // Makes sure the reference really holds two records: two leaders alone are 4 * CPC_LEADER_BITS
    // pulses. An empty reference would let the comparisons below pass without testing anything.
    ASSERT_GT(expected.size(), 4u * CPC_LEADER_BITS);
    struct Case {
        const char* what;
        TapeBytes file;
        uint32_t rate;
        // The share by which the speed may wander, 0.03 for 3 %. It also picks the tolerance
        // below, so it has to agree with the drift given to wav_of_pulses in the same row.
        double drift;
    } cases[] = {
        {"CSW 1, RLE, 44.1 kHz", csw_of_pulses(expected, 44100, 1, false), 44100, 0},
        {"CSW 2, RLE, 22.05 kHz", csw_of_pulses(expected, 22050, 2, false), 22050, 0},
        {"CSW 2, Z-RLE, 44.1 kHz", csw_of_pulses(expected, 44100, 2, true), 44100, 0},
        {"WAV 16-bit mono 44.1 kHz, clean", wav_of_pulses(expected, {}), 44100, 0},
        {"WAV 8-bit stereo 44.1 kHz, noise, 3 % drift",
         wav_of_pulses(expected, {44100, 8, 2, 0.25, 0.03, 3, 7}), 44100, 0.03},
        {"WAV 16-bit mono 22.05 kHz, noise, 3 % drift",
         wav_of_pulses(expected, {22050, 16, 1, 0.3, 0.03, 2, 11}), 22050, 0.03},
        {"WAV 8-bit mono 22.05 kHz, loud noise", wav_of_pulses(expected, {22050, 8, 1, 0.45, 0, 5, 3}), 22050, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TapePulses tape;
        TapeReadResult result = read(c.file, tape);
        ASSERT_EQ(result.code, RESULT_OK) << result.message;
        EXPECT_FALSE(result.ended_early) << result.message;
        const Pulses got = tape_pulse_list(tape);
        // Checked before the pulses are compared one to one: an edge lost to noise, or one added
        // by it, would shift every later index.
        ASSERT_EQ(got.size(), expected.size());
        // Ticks in one sample of the recording: about 635 at 44.1 kHz and 1270 at 22.05 kHz.
        const double sample = double(TAPE_TICKS_PER_SECOND) / c.rate;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].level, expected[i].level) << i;
            // For a pulse of 10000 ticks at 44.1 kHz with 3 % drift this allows 10000 * 0.03 *
            // 1.05 = 315 ticks plus two samples, about 1585 together. Without drift only the one
            // sample is left, about 635.
            const double tolerance = expected[i].ticks * c.drift * 1.05 + (c.drift ? 2.0 : 1.0) * sample;
            ASSERT_LE(std::abs(double(got[i].ticks) - double(expected[i].ticks)), tolerance) << i;
        }
        // One byte a pulse: a recording's pulses are short counts of its samples.
        EXPECT_LT(tape.codes.size(), got.size() + 64);
        // A sampled tape has no drift of its own: its length is the recording's, to a sample.
        if (c.drift == 0) {
            // Stricter than the check on each pulse: thousands of pulses may each be off by up to
            // a sample, but the errors must cancel out and not add up.
            EXPECT_LE(std::abs(double(tape.length_ticks) - double(reference.length_ticks)), sample);
        }
    }
}

TEST(TapeFormats, WavMarksABlockAfterEachSilence) {
    CpcTapeFile file = small_program();
    // 2048 bytes go into the first block and 52 into the second. Each has a header and a data
    // record, which gives the four marks expected of the reference.
    file.data.resize(2100, 0x55);  // two blocks, a second's pause after each
    TapePulses reference;
    ASSERT_EQ(read(cdt_of_file(file, CPC_SPEED_2000_BAUD), reference).code, RESULT_OK);
    TapePulses tape;
    ASSERT_EQ(read(wav_of_pulses(tape_pulse_list(reference), {}), tape).code, RESULT_OK);
    // The tape's start and each block's header after the motor's start: the 20 ms between a
    // header and its data are no silence, and the last pause has no edge after it.
    ASSERT_EQ(reference.blocks.size(), 4u);
    // Entry 0 is the start of the tape, so entries 1 and 2 stand for the reference's entries 0 and
    // 2, the two headers. The tolerance of 28e6 / 44100 ticks is one sample.
    ASSERT_EQ(tape.blocks.size(), 3u);
    EXPECT_NEAR(double(tape.blocks[1].tick), double(reference.blocks[0].tick), 28e6 / 44100);
    EXPECT_NEAR(double(tape.blocks[2].tick), double(reference.blocks[2].tick), 28e6 / 44100);
}

// ---- Damaged and hostile files ------------------------------------------------------------------

TapeBytes wav_header(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits,
                     uint32_t data_size, size_t samples) {
    // The fields are written just as given, without being checked against each other, so that a
    // row can state a rate, alignment or sample width that is wrong. Together they are the 16
    // bytes that the chunk's length below announces.
    TapeBytes fmt = le_bytes(tag, 2) + le_bytes(channels, 2) + le_bytes(rate, 4) + le_bytes(rate * align, 4) +
                    le_bytes(align, 2) + le_bytes(bits, 2);
    TapeBytes noise;
    // A square wave of seven bytes at 0xE0 and seven at 0x20, far enough apart to give edges.
    // `samples` counts the bytes really present, while `data_size` is only what the header claims.
    for (size_t i = 0; i < samples; ++i) noise.push_back(uint8_t((i / 7) % 2 ? 0x20 : 0xE0));
    // The RIFF length is left at 0. Rows built from this header still expect RESULT_OK, so the
    // reader must not depend on that field.
    return TapeBytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0} + fmt +
           TapeBytes{'d', 'a', 't', 'a'} + le_bytes(data_size, 4) + noise;
}

// A CSW 2 header of 52 bytes with no pulse data. `extension` only states how many more header
// bytes should follow and none are added, so a value such as 200 points past the end of the file.
// Compression 1 is plain RLE and 2 is RLE packed with zlib.
TapeBytes csw2_header(uint32_t rate, uint32_t pulses, uint8_t compression, uint8_t extension) {
    return TapeBytes{'C', 'o', 'm', 'p', 'r', 'e', 's', 's', 'e', 'd', ' ', 'S', 'q', 'u', 'a', 'r', 'e', ' ',
                     'W', 'a', 'v', 'e', 0x1A, 2, 0} +
           le_bytes(rate, 4) + le_bytes(pulses, 4) + TapeBytes{compression, 0, extension} + TapeBytes(16, 'a');
}

TapeBytes zlib_of(const TapeBytes& bytes) {
    // compressBound gives the worst case. compress2 takes `size` as the room available and sets it
    // to the bytes used, so the buffer has to be shortened afterwards or zeros would trail the
    // stream.
    uLongf size = compressBound(uLong(bytes.size()));
    TapeBytes packed(size);
    compress2(packed.data(), &size, bytes.data(), uLong(bytes.size()), 9);
    packed.resize(size);
    return packed;
}

// `bytes` without its last `count`.
TapeBytes cut(TapeBytes bytes, size_t count) {
    // `count` must not exceed the size, or the unsigned subtraction wraps to a huge length. The
    // parameter is a copy, so the caller's bytes stay whole.
    bytes.resize(bytes.size() - count);
    return bytes;
}

TEST(TapeFiles, DamagedOrHostileFilesFailCleanlyOrEndTheTapeEarly) {
    const TapeBytes record = cdt_record_block(cpc_tape_records(small_program())[0], CPC_SPEED_2000_BAUD, 20);
    // One such tone lasts 65535 * 65535 T, about 20 minutes. Looped 65535 times within 65535
    // loops, it has to be stopped by the limit on a tape's length. The loops of text blocks add no
    // pulses, so that limit cannot end them and they need another one.
    const TapeBytes long_tone = cdt_block(0x12, {0xFF, 0xFF, 0xFF, 0xFF});  // 65535 pulses of 65535 T
    TapeBytes cut_record(record.begin(), record.begin() + 100);
    TapeBytes lying_record = record;
    // The low two bytes of a three-byte length, low byte first. The real 263 becomes 0x00FFFF =
    // 65535.
    lying_record[16] = 0xFF;  // data length 0xFF.... beyond the file
    lying_record[17] = 0xFF;
    TapeBytes bomb(1 << 20, 1);  // a million one-sample pulses, packed small
    // There are two ways to go wrong. A file whose type or header cannot be used gives an error
    // code and no tape. Trouble further in, such as a bad CDT block or pulse data that stops too
    // soon, gives RESULT_OK with `ended_early` set, and the pulses read until then are kept.
    struct Case {
        const char* what;
        TapeBytes file;
        int code;
        bool ended_early;
    } cases[] = {
        {"empty file", {}, RESULT_UNKNOWN_TYPE, false},
        {"no signature", TapeBytes(64, 'x'), RESULT_UNKNOWN_TYPE, false},
        {"CDT signature cut short", {'Z', 'X', 'T', 'a', 'p', 'e', '!'}, RESULT_UNKNOWN_TYPE, false},
        {"CDT without blocks", cdt_file({}), RESULT_OK, false},
        {"block header cut short", cdt_file({TapeBytes{0x11, 1, 2, 3}}), RESULT_OK, true},
        {"block data cut short", cdt_file({record, cut_record}), RESULT_OK, true},
        {"block length beyond the file", cdt_file({lying_record}), RESULT_OK, true},
        {"a 32-bit block length beyond the file", cdt_file({cdt_block(0x19, {0xF0, 0xFF, 0xFF, 0xFF, 0})}),
         RESULT_OK, true},
        {"zero-length pulses", cdt_file({cdt_block(0x13, {3, 0, 0, 0, 0, 0xF4, 0x01})}), RESULT_OK, false},
        {"a tone of no pulses, a data block of no bytes",
         cdt_file({cdt_block(0x12, {100, 0, 0, 0}), cdt_block(0x14, {1, 0, 1, 0, 8, 0, 0, 0, 0, 0})}), RESULT_OK,
         false},
        {"loop of 65535 inside a loop of 65535",
         cdt_file({cdt_block(0x24, {0xFF, 0xFF}), cdt_block(0x24, {0xFF, 0xFF}), long_tone, cdt_block(0x25, {}),
                   cdt_block(0x25, {})}),
         RESULT_OK, true},
        {"loops of text blocks only",
         cdt_file({cdt_block(0x24, {0xFF, 0xFF}), cdt_block(0x24, {0xFF, 0xFF}), cdt_block(0x30, {0}),
                   cdt_block(0x25, {}), cdt_block(0x25, {})}),
         RESULT_OK, true},
        {"loops nested past any sense", cdt_file(std::vector<TapeBytes>(40, cdt_block(0x24, {2, 0}))), RESULT_OK,
         true},
        {"jump out of the file", cdt_file({record, cdt_block(0x23, {0x10, 0})}), RESULT_OK, true},
        {"jump back before the first block", cdt_file({cdt_block(0x23, {0xF0, 0xFF})}), RESULT_OK, true},
        {"jump to itself", cdt_file({cdt_block(0x23, {0, 0})}), RESULT_OK, true},
        {"two jumps to each other", cdt_file({cdt_block(0x23, {1, 0}), cdt_block(0x23, {0xFF, 0xFF})}), RESULT_OK,
         true},
        {"call out of the file", cdt_file({cdt_block(0x26, {1, 0, 0x00, 0x10})}), RESULT_OK, true},
        {"calls calling themselves", cdt_file({cdt_block(0x26, {1, 0, 0, 0})}), RESULT_OK, true},
        {"return and loop end with nothing open", cdt_file({cdt_block(0x27, {}), cdt_block(0x25, {})}),
         RESULT_OK, false},
        {"generalized data naming a symbol it lacks",
         cdt_file({cdt_block(0x19, {20, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 44, 1, 5, 4, 0})}),
         RESULT_OK, true},
        {"generalized data with more symbols than bytes",
         cdt_file({cdt_block(0x19, {20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 0, 1, 0, 0, 1, 0})}),
         RESULT_OK, true},
        {"CSW block of sample rate 0", cdt_file({cdt_block(0x18, {10, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0})}),
         RESULT_OK, true},
        {"CSW header cut short", cut(csw2_header(44100, 0, 1, 0), 5),
         RESULT_TRUNCATED, false},
        {"CSW header extension beyond the file", csw2_header(44100, 0, 1, 200), RESULT_TRUNCATED, false},
        {"CSW of sample rate 0", csw2_header(0, 0, 1, 0) + TapeBytes{10, 10}, RESULT_UNKNOWN_TYPE, false},
        {"CSW of unknown compression", csw2_header(44100, 0, 9, 0) + TapeBytes{10, 10}, RESULT_UNKNOWN_TYPE, false},
        {"CSW claiming 2 GB of pulses", csw2_header(44100, 0x80000000u, 2, 0) + zlib_of({10, 20, 30}), RESULT_OK,
         false},
        {"CSW whose long pulse is cut short", csw2_header(44100, 3, 1, 0) + TapeBytes{10, 0, 1}, RESULT_OK, true},
        {"CSW of damaged Z-RLE", csw2_header(44100, 3, 2, 0) + TapeBytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0x00},
         RESULT_BAD_COMPRESSION, false},
        {"CSW of Z-RLE cut short", csw2_header(44100, 3, 2, 0) + cut(zlib_of(bomb), 8),
         RESULT_OK, true},
        {"CSW of a million one-sample pulses", csw2_header(44100, 1 << 20, 2, 0) + zlib_of(bomb), RESULT_OK, false},
        {"WAV whose data length runs past the file", wav_header(1, 1, 44100, 1, 8, 0xFFFFFFF0u, 300), RESULT_OK,
         false},
        {"WAV whose block alignment lies", wav_header(1, 2, 44100, 7, 16, 300, 301), RESULT_OK, false},
        {"WAV of no channels", wav_header(1, 0, 44100, 0, 8, 300, 300), RESULT_UNKNOWN_TYPE, false},
        {"WAV of sample rate 0", wav_header(1, 1, 0, 1, 8, 300, 300), RESULT_UNKNOWN_TYPE, false},
        {"WAV of 24-bit samples", wav_header(1, 1, 44100, 3, 24, 300, 300), RESULT_UNKNOWN_TYPE, false},
        {"WAV of floating-point samples", wav_header(3, 1, 44100, 4, 32, 300, 300), RESULT_UNKNOWN_TYPE, false},
        {"WAV without a data chunk",
         cut(wav_header(1, 1, 44100, 1, 8, 0, 0), 8),
         RESULT_TRUNCATED, false},
        {"WAV format chunk cut short", cut(wav_header(1, 1, 44100, 1, 8, 0, 0), 16), RESULT_TRUNCATED, false},
        {"WAV of one odd byte of 16-bit data", wav_header(1, 1, 44100, 2, 16, 1, 1), RESULT_OK, false},
        // The blocks a recorded tape is written with, damaged.
        {"direct recording of no samples", cdt_file({cdt_block(0x15, {79, 0, 0, 0, 0, 0, 0, 0})}), RESULT_OK, false},
        {"direct recording longer than the file", cdt_file({cdt_block(0x15, {79, 0, 0, 0, 8, 0xFF, 0xFF, 0xFF, 0x55})}),
         RESULT_OK, true},
        {"direct recording of 0 T-states a sample",
         cdt_file({cdt_block(0x15, {0, 0, 0, 0, 8, 2, 0, 0, 0x55, 0xAA}), record}), RESULT_OK, false},
        {"level block of no level", cdt_file({cdt_block(0x2B, {0, 0, 0, 0}), record}), RESULT_OK, false},
        {"level block longer than the file", cdt_file({cdt_block(0x2B, {0xFF, 0xFF, 0xFF, 0x7F, 1})}), RESULT_OK, true},
        {"turbo block of no pilot, no sync and zero-length bits",
         cdt_file({cdt_turbo_block(0, 0, 0, 0, 0, 0, 8, 0, TapeBytes(16, 0xA5))}), RESULT_OK, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TapePulses tape;
        TapeReadResult result = read(c.file, tape);
        EXPECT_EQ(result.code, c.code) << result.message;
        EXPECT_EQ(result.ended_early, c.ended_early) << result.message;
        // Both kinds of trouble must come with a message, including the one that still returns
        // RESULT_OK.
        if (result.code != RESULT_OK || result.ended_early) {
            EXPECT_FALSE(result.message.empty());
        }
        if (result.code != RESULT_OK) {
            EXPECT_TRUE(tape.codes.empty());
        }
        // Both limits hold for every row, so a few bytes of nested loops cannot make a tape of
        // unbounded length or size.
        EXPECT_LE(tape.length_ticks, TAPE_TICKS_MAX);
        EXPECT_LE(tape.codes.size(), TAPE_CODES_MAX);
        // The codes decode to the length they claim.
        TapeCursor cursor = tape_cursor_start(tape);
        // Advancing by the whole length must use up exactly all codes. If the stated length were
        // less than what the codes add up to, the cursor would stop before the last of them.
        tape_cursor_advance(cursor, tape, tape.length_ticks);
        EXPECT_EQ(cursor.code, tape.codes.size());
        // Read from its file piece by piece, the same tape.
        dir.write("hostile.bin", c.file);
        const int fd = open(dir.file("hostile.bin").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        TapePulses from_file;
        // The two ways of reading must agree on the code, on ending early and on each byte of the
        // stored codes, not only on the pulses these decode to.
        const TapeReadResult file_result = read_tape_file(fd, c.file.size(), from_file);
        close(fd);
        EXPECT_EQ(file_result.code, result.code) << file_result.message;
        EXPECT_EQ(file_result.ended_early, result.ended_early) << file_result.message;
        EXPECT_EQ(from_file.codes, tape.codes);
        // Whatever was read can be written as a CDT that is well formed and reads again whole.
        if (result.code != RESULT_OK || tape.length_ticks > uint64_t(TAPE_TICKS_PER_SECOND) * 600) continue;
        // Only tapes of at most 600 seconds get here, which leaves out the endless loops of long
        // tones. Empty tapes and those that ended early do get here, so write_cdt has to succeed
        // for them too.
        TapeBytes written;
        ASSERT_TRUE(write_cdt(tape, written));
        std::vector<WalkedBlock> blocks;
        EXPECT_TRUE(walk_tzx(written, blocks));
        TapePulses again;
        const TapeReadResult again_result = read(written, again);
        EXPECT_EQ(again_result.code, RESULT_OK);
        // Must be false even where the damaged source ended early: the damage must not be carried
        // over into the file written from it.
        EXPECT_FALSE(again_result.ended_early) << again_result.message;
    }
}

TEST(TapeFiles, ADamagedBlockKeepsThePulsesBeforeIt) {
    const TapeBytes record = cdt_record_block(cpc_tape_records(small_program())[0], CPC_SPEED_2000_BAUD, 20);
    TapePulses whole, damaged;
    ASSERT_EQ(read(cdt_file({record}), whole).code, RESULT_OK);
    // The second copy keeps only its first 40 bytes, enough for its timings but not for its data.
    // The lists must still be equal, so a block has to be found complete before its first pulse is
    // put on the tape; otherwise part of a leader would follow the good record.
    TapeReadResult result = read(cdt_file({record, TapeBytes(record.begin(), record.begin() + 40)}), damaged);
    EXPECT_TRUE(result.ended_early);
    // Ties the test to the wording of the message: rephrasing "cut short" in the reader makes this
    // fail.
    EXPECT_NE(result.message.find("cut short"), std::string::npos) << result.message;
    EXPECT_EQ(tape_pulse_list(damaged), tape_pulse_list(whole));
}

}  // namespace
