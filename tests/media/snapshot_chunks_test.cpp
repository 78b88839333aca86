/*
 * Builds snapshot images in memory, with run-length encoded memory chunks behind a header, and
 * checks what the decoder and the loader make of them. encode_bank packs a 64 KB bank, chunk puts
 * a name and a length before it, and append joins the pieces. The first test calls
 * decode_memory_chunk alone; the fixture's tests pass whole images to load_snapshot_data and then
 * read the global ram, settings and z80. The fixture starts a model 2 machine with 128 KB for each
 * test, so any growth of the RAM comes from the image.
 */
#include "media/snapshot_chunks.h"

#include "session/settings.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "media/snapshot.h"
#include "session/machine_files.h"
#include "support/media_files.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Run-length encodes 64 KB the way other programs write memory chunks.
Bytes encode_bank(const Bytes& bank) {
    Bytes out;
    size_t i = 0;
    while (i < bank.size()) {
        uint8_t b = bank[i];
        size_t run = 1;
        // A run ends at 255 because its count has to fit in one byte; a longer stretch simply
        // continues as the next run.
        while (i + run < bank.size() && bank[i + run] == b && run < 255)
            ++run;
        // 0xE5 introduces a run, so it can't be written as itself: one alone becomes E5 00 and two
        // become E5 02 E5. Other bytes are packed from three copies on, where the three-byte form
        // is no longer than the literals.
        if (run > 2 || b == 0xE5) {
            if (b == 0xE5 && run == 1) {
                out.push_back(0xE5);
                out.push_back(0);
            } else {
                out.push_back(0xE5);
                out.push_back(static_cast<uint8_t>(run));
                out.push_back(b);
            }
        } else {
            out.insert(out.end(), run, b);
        }
        i += run;
    }
    return out;
}

Bytes chunk(const char name[4], const Bytes& data) {
    Bytes out(name, name + 4);
    // The length goes out low byte first and counts the data without the eight header bytes: 300
    // bytes give 2C 01 00 00.
    uint32_t length = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A bank whose content tells banks and positions apart, with runs and 0xE5 bytes in it.
Bytes bank_pattern(int bank) {
    Bytes out(65536);
    // Each stretch of 97 bytes starts with 40 times 0xE5, followed by 57 bytes holding the bank in
    // the high digit and the 4 KB page in the low one: 0x35 in page 5 of bank 3.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (i % 97 < 40) ? 0xE5 : static_cast<uint8_t>(bank * 16 + (i >> 12));
    return out;
}

void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

TEST(MemoryChunkDecoding, RunLengthRules) {
    struct Case {
        const char* what;
        Bytes encoded;
        bool ok;
        uint8_t first, last;
    };
    Bytes all_e5_single;
    for (int i = 0; i < 65536; ++i)
        append(all_e5_single, {0xE5, 0x00});
    Bytes runs;
    for (int i = 0; i < 256; ++i)
        append(runs, {0xE5, 0xFF, static_cast<uint8_t>(i)});
    append(runs, {0xE5, 0x01, 0x42}); // 256 x 255 + 1 bytes so far
    // 65281 bytes plus these 255 literals make exactly 65536, the one decoded size that is
    // accepted.
    runs.insert(runs.end(), 255, 0x07);
    const Case cases[] = {
        {"0xE5 0 is one 0xE5", all_e5_single, true, 0xE5, 0xE5},
        {"literal bytes stand for themselves", Bytes(65536, 0x11), true, 0x11, 0x11},
        {"0xE5 n b is n copies", runs, true, 0x00, 0x07},
        {"one byte short", Bytes(65535, 0x11), false, 0, 0},
        {"one byte long", Bytes(65537, 0x11), false, 0, 0},
        {"control byte at the end",
         [] {
             Bytes b(65535, 0);
             b.push_back(0xE5);
             return b;
         }(),
         false, 0, 0},
        {"count without its byte",
         [] {
             Bytes b(65534, 0);
             append(b, {0xE5, 0x02});
             return b;
         }(),
         false, 0, 0},
        {"empty", Bytes(), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 0xAA is none of the expected values, so a first or last byte the decoder left unwritten
        // would show.
        Bytes out(65536, 0xAA);
        // Without an output buffer the decoder must give the same verdict as with one, so data can
        // be checked before memory is changed.
        EXPECT_EQ(decode_memory_chunk(c.encoded.data(), c.encoded.size(), nullptr), c.ok);
        EXPECT_EQ(decode_memory_chunk(c.encoded.data(), c.encoded.size(), out.data()), c.ok);
        if (c.ok) {
            EXPECT_EQ(out.front(), c.first);
            EXPECT_EQ(out.back(), c.last);
        }
    }
    Bytes bank = bank_pattern(3);
    Bytes encoded = encode_bank(bank);
    Bytes out(65536);
    ASSERT_TRUE(decode_memory_chunk(encoded.data(), encoded.size(), out.data()));
    EXPECT_EQ(out, bank);
}

class ChunkedSnapshot : public ::testing::Test {
  protected:
    void SetUp() override { start_test_machine(dir, 2, 128); }
    void TearDown() override { stop_test_machine(); }
    static int load(const Bytes& bytes) { return load_snapshot_data(bytes.data(), bytes.size()); }
    // Copies the bank out of the live RAM without a range check, so the RAM must already reach to
    // (bank + 1) * 64 KB.
    static Bytes ram_bank(int bank) { return Bytes(ram + bank * 65536, ram + (bank + 1) * 65536); }
    TempDir dir;
};

TEST_F(ChunkedSnapshot, AllMemoryInChunksGrowsTheRamToTheHighestBank) {
    Bytes s = sna_header(3, 0);
    // The model byte names the model already running, so the load needs no other system ROM.
    s[0x6D] = 2;
    put16(s, 0x23, 0x1234);
    append(s, chunk("MEM0", encode_bank(bank_pattern(0))));
    append(s, chunk("ROM7", Bytes(300, 0x55))); // not memory: skipped
    append(s, chunk("MEM4", encode_bank(bank_pattern(4))));
    ASSERT_EQ(load(s), RESULT_OK);
    EXPECT_EQ(settings.ram_size, 320) << "MEM4 is expansion bank 3, RAM offset 256 KB";
    EXPECT_EQ(ram_bank(0), bank_pattern(0));
    EXPECT_EQ(ram_bank(4), bank_pattern(4));
    EXPECT_EQ(ram_bank(1), Bytes(65536, 0)) << "banks without a chunk stay cleared";
    EXPECT_EQ(z80.PC.d, 0x1234u);
}

TEST_F(ChunkedSnapshot, ChunksFollowAPlainDumpAndOverrideIt) {
    Bytes s = sna_header(3, 64);
    s[0x6D] = 2;
    s.insert(s.end(), 65536, 0x99);
    append(s, chunk("MEM8", encode_bank(bank_pattern(8))));
    append(s, chunk("MEM0", encode_bank(bank_pattern(0))));
    ASSERT_EQ(load(s), RESULT_OK);
    // Bank 8 is the highest one named, and (8 + 1) * 64 gives 576, although the chunks come in
    // falling order.
    EXPECT_EQ(settings.ram_size, 576);
    EXPECT_EQ(ram_bank(0), bank_pattern(0));
    EXPECT_EQ(ram_bank(8), bank_pattern(8));
}

TEST_F(ChunkedSnapshot, ChunksOnlyCountInVersion3) {
    Bytes s = sna_header(2, 64);
    s[0x6D] = 2;
    s.insert(s.end(), 65536, 0x99);
    append(s, chunk("MEM1", Bytes(5, 0))); // would be invalid as a chunk
    EXPECT_EQ(load(s), RESULT_OK);
    EXPECT_EQ(settings.ram_size, 128);
    EXPECT_EQ(ram[65536], 0);
}

TEST_F(ChunkedSnapshot, BrokenChunksAreInvalidBeforeTheMachineIsTouched) {
    struct Case {
        const char* what;
        Bytes tail;
    };
    Bytes good = chunk("MEM0", encode_bank(bank_pattern(0)));
    const Case cases[] = {
        {"truncated data", Bytes(good.begin(), good.end() - 1)},
        {"truncated chunk header", Bytes(good.begin(), good.begin() + 6)},
        {"length beyond the file",
         [&] {
             Bytes b = good;
             // Byte 7 is the top byte of the length, which now claims at least 0x7F000000 bytes.
             b[7] = 0x7F;
             return b;
         }()},
        {"decodes short", chunk("MEM1", Bytes(1000, 0x01))},
        {"decodes long", chunk("MEM2", Bytes(70000, 0x01))},
        {"truncated unknown chunk", Bytes({'X', 'Y', 'Z', 'W', 10, 0, 0, 0, 1, 2})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one machine without a restart; this PC value differs from what a load
        // would bring, so a partial load would be noticed.
        z80.PC.d = 0x4321;
        Bytes s = sna_header(3, 0);
        append(s, c.tail);
        EXPECT_EQ(load(s), RESULT_SNAPSHOT_CHUNK_INVALID);
        EXPECT_EQ(z80.PC.d, 0x4321u);
        EXPECT_EQ(settings.ram_size, 128);
    }
}

} // namespace
