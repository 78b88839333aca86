// The cassette end to end: the real program headless with the 464's firmware, a tape of the
// firmware's own records (built by the tests' writer) in the deck, RUN" typed by the auto-typer and
// a key pressed at the firmware's prompt; the program on the tape loads and runs, and a record
// whose bytes fail their CRC is reported as the firmware reports it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "app/headless.h"
#include "machine/cpc_keys.h"
#include "machine/memory.h"
#include "machine/tape.h"
#include "media/tape_image.h"
#include "support/cpc_screen.h"
#include "support/headless_fixture.h"
#include "support/media_files.h"
#include "support/tape_builder.h"
#include "support/test_data.h"

namespace {

uint32_t emulated_ms() { return uint32_t(headless_frame_count()) * 20u; }


class TapeEndToEnd : public HeadlessRun {
protected:
    TickSource saved_tick_source = pacer.tick_source;
    TempDir system_roms;

    void TearDown() override {
        tape_eject();
        stop();
        pacer.tick_source = saved_tick_source;
    }

    bool run_until(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            headless_run_frames(1);
            if (done()) return true;
        }
        return false;
    }

    void boot_464() {
        run_dir.write("set/default.set", "model=0\nram_size=64\n");
        // The system ROMs without the disk ROM: a 464 without a disk interface reads from tape.
        for (const char* name : {"cpc464.rom", "cpc664.rom", "cpc6128.rom"}) {
            system_roms.write(name, read_file(test_rom_dir() + "/" + name));
        }
        HeadlessOptions o = options();
        o.roms = system_roms.path();
        ASSERT_EQ(start(o), 0);
        pacer.tick_source = emulated_ms;
        tape_deck.write_edges.clear();
        ASSERT_TRUE(run_until([] { return cpc_screen_has_line("Ready"); }, 400)) << cpc_screen_dump();
    }

    // Boots the 464 to BASIC's prompt, puts `cdt` in the deck, types RUN" and answers the prompt.
    void load_with_run(const TapeBytes& cdt) {
        ASSERT_NO_FATAL_FAILURE(boot_464());
        TapePulses pulses;
        TapeReadResult read = read_tape_image(cdt.data(), cdt.size(), pulses);
        ASSERT_EQ(read.code, RESULT_OK) << read.message;
        tape_insert(std::move(pulses));
        start_auto_type("RUN\"\n", 1);
        ASSERT_TRUE(run_until([] { return cpc_screen_shows("Press PLAY then any key:"); }, 200)) << cpc_screen_dump();
        EXPECT_FALSE(tape_deck.motor);
        start_auto_type(" ", 1);
        ASSERT_TRUE(run_until([] { return tape_deck.motor; }, 100)) << cpc_screen_dump();
    }
};

// The program's tape as CDTs at both firmware speeds, and as a noisy WAV recording whose tape
// speed wanders by 3 %, and as a CSW.
TEST_F(TapeEndToEnd, RunQuoteLoadsAndRunsTheProgramOnTape) {
    REQUIRE_CPC_ROMS();
    const TapeBytes slow = cdt_of_file(tape_program(), CPC_SPEED_1000_BAUD);
    TapePulses slow_pulses;
    ASSERT_EQ(read_tape_image(slow.data(), slow.size(), slow_pulses).code, RESULT_OK);
    const std::vector<TapeEdgePulse> slow_list = tape_pulse_list(slow_pulses);
    // Past 2048 bytes the file takes two blocks: the firmware stops the motor after the first
    // and starts it again (and waits for it) before the second.
    CpcTapeFile two_blocks = tape_program();
    two_blocks.data.resize(2500, 0xE5);
    struct Case {
        const char* what;
        TapeBytes file;
    } cases[] = {
        {"CDT, 2000 baud", cdt_of_file(tape_program(), CPC_SPEED_2000_BAUD)},
        {"CDT, 2000 baud, two blocks", cdt_of_file(two_blocks, CPC_SPEED_2000_BAUD)},
        {"CDT, 1000 baud", slow},
        {"WAV, 22.05 kHz 8-bit, noise, 3 % drift", wav_of_pulses(slow_list, {22050, 8, 1, 0.3, 0.03, 2, 5})},
        {"CSW, Z-RLE", csw_of_pulses(slow_list, 44100, 2, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(load_with_run(c.file));
        // The firmware names the file as it loads; the program clears the screen as it starts.
        bool named = false;
        ASSERT_TRUE(run_until(
            [&] {
                named = named || cpc_screen_shows("Loading HELLO block 1");
                return cpc_screen_shows("TAPE OK");
            },
            2500))
            << cpc_screen_dump();
        EXPECT_TRUE(named);
        EXPECT_EQ(ram[TAPE_PROGRAM_MARK_ADDRESS], TAPE_PROGRAM_MARK);
        // The firmware switched the motor off once the file was in.
        EXPECT_FALSE(tape_deck.motor);
        tape_eject();
        stop();
    }
}

TEST_F(TapeEndToEnd, ARecordFailingItsCrcIsAReadError) {
    REQUIRE_CPC_ROMS();
    std::vector<TapeBytes> records = cpc_tape_records(tape_program());
    records[1][5] ^= 0x01;  // one bit of the data record's first segment
    ASSERT_NO_FATAL_FAILURE(load_with_run(cdt_of_records(records, CPC_SPEED_2000_BAUD)));
    ASSERT_TRUE(run_until([] { return cpc_screen_shows("Read error b"); }, 1000)) << cpc_screen_dump();
    EXPECT_FALSE(cpc_screen_shows("TAPE OK"));
    EXPECT_NE(ram[TAPE_PROGRAM_MARK_ADDRESS], TAPE_PROGRAM_MARK);
}

// What the firmware writes: SAVE records a BASIC program through port C bit 5, and the edges the
// deck keeps decode to the records the tests' writer builds: a leader of one-bits, a zero bit, the
// sync byte, 256-byte segments each with its CRC, a trailer of one-bits.
TEST_F(TapeEndToEnd, SaveWritesTheFirmwaresRecordsThroughTheWriteSignal) {
    REQUIRE_CPC_ROMS();
    ASSERT_NO_FATAL_FAILURE(boot_464());
    start_auto_type("10 PRINT 1\nSAVE\"T\"\n", 1);
    ASSERT_TRUE(run_until([] { return cpc_screen_shows("Press REC and PLAY then any key:"); }, 400)) << cpc_screen_dump();
    start_auto_type(" ", 1);
    ASSERT_TRUE(run_until([] { return tape_deck.motor; }, 100));
    ASSERT_TRUE(run_until([] { return !tape_deck.motor; }, 3000)) << cpc_screen_dump();
    const std::vector<uint64_t>& edges = tape_deck.write_edges;
    ASSERT_GT(edges.size(), 8000u);

    // Half periods at the default 1000 baud: about 333 us (1333 T-states) for a zero, twice that
    // for a one, the firmware's precompensation apart; a gap of 4 ms or more ends a record.
    constexpr uint64_t ONE_FROM = 2000, GAP_FROM = 16000;
    struct Record {
        int leader_bits = 0;
        std::vector<uint8_t> bytes;
        int trailing_bits = 0;  // bits after the last whole byte
    };
    std::vector<uint64_t> halves;
    for (size_t k = 0; k + 1 < edges.size(); ++k) halves.push_back(edges[k + 1] - edges[k]);
    auto is_one = [](uint64_t half) { return half >= ONE_FROM && half < GAP_FROM; };
    std::vector<Record> records;
    size_t k = 0;
    while (k + 1 < halves.size()) {
        Record record;
        while (k + 1 < halves.size() && is_one(halves[k]) && is_one(halves[k + 1])) {
            ++record.leader_bits;
            k += 2;
        }
        // The sync bit: two short halves; anything else is no record.
        if (record.leader_bits == 0 || k + 1 >= halves.size() || halves[k] >= ONE_FROM || halves[k + 1] >= ONE_FROM) {
            ++k;
            continue;
        }
        k += 2;
        uint32_t byte = 0, bits = 0;
        for (; k + 1 < halves.size() && halves[k] < GAP_FROM && halves[k + 1] < GAP_FROM; k += 2) {
            byte = byte << 1 | (halves[k] >= ONE_FROM ? 1 : 0);
            if (++bits == 8) {
                record.bytes.push_back(uint8_t(byte));
                byte = bits = 0;
            }
        }
        record.trailing_bits = int(bits);
        records.push_back(record);
    }
    ASSERT_EQ(records.size(), 2u);  // header and data of the one block
    const uint8_t syncs[] = {CPC_SYNC_HEADER_RECORD, CPC_SYNC_DATA_RECORD};
    for (size_t r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        const Record& record = records[r];
        EXPECT_EQ(record.leader_bits, CPC_LEADER_BITS);
        ASSERT_GE(record.bytes.size(), 1 + 258 + 4u);
        EXPECT_EQ(record.bytes[0], syncs[r]);
        // Each 256-byte segment with its stored CRC checks to the CCITT residue (~0x1D0F).
        const size_t segments = (record.bytes.size() - 1 - 4) / 258;
        ASSERT_GE(segments, 1u);
        for (size_t k = 0; k < segments; ++k)
            EXPECT_EQ(cpc_tape_crc(record.bytes.data() + 1 + 258 * k, 258), uint16_t(~0x1D0F)) << k;
        // Then the trailer: all ones.
        for (size_t k = 1 + 258 * segments; k < record.bytes.size(); ++k) EXPECT_EQ(record.bytes[k], 0xFF) << k;
        EXPECT_EQ(record.bytes.size() - 1 - 258 * segments, size_t(CPC_TRAILER_BYTES));
    }
    // The header names the file, says BASIC, and is block 1, the last.
    EXPECT_EQ(records[0].bytes[1], 'T');
    EXPECT_EQ(records[0].bytes[1 + 16], 1);
    EXPECT_NE(records[0].bytes[1 + 17], 0);
    EXPECT_EQ(records[0].bytes[1 + 18] & 0x0E, CPC_FILE_BASIC);
}

}  // namespace
