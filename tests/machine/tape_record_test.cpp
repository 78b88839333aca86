// Recording on the tape in the deck: what the CPC writes on port C bit 5 while the tape moves
// replaces the tape from where it began to move, edge for edge to the T-state; the tape before
// that place stays pulse for pulse; a few stray edges leave the tape alone.
#include "machine/tape.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/tape_builder.h"

namespace {

class TapeRecordTest : public ::testing::Test {
  protected:
    void SetUp() override { clear_deck(); }
    void TearDown() override { clear_deck(); }
    static void clear_deck() {
        tape_eject();
        tape_deck.motor = false;
        tape_deck.stopped = false;
        tape_deck.moved_at = 0;
        tape_deck.write_level = 0;
        tape_deck.write_edges.clear();
    }
};

// An old tape: a tone of 3000 pulses of 1000 3.5 MHz T-states, then data bits, then a run again.
TapePulses old_tape() {
    TapePulses tape;
    TapePulseWriter writer(tape);
    writer.set_unit(TAPE_TICKS_PER_ZX_TSTATE, 1);
    writer.set_next_level(1);
    writer.mark_block();
    writer.pulses(3000, 1000);
    const uint8_t bytes[] = {0x5A, 0xC3, 0x0F, 0xF0, 0x99};
    writer.data(bytes, 40, 500, 1000);
    writer.mark_block();
    writer.pulses(5000, 700);
    writer.finish();
    return tape;
}

// The pulses of `list` up to tick `at`, the one under it cut there.
std::vector<TapeEdgePulse> up_to(const std::vector<TapeEdgePulse>& list, uint64_t at) {
    std::vector<TapeEdgePulse> out;
    uint64_t t = 0;
    for (const TapeEdgePulse& p : list) {
        if (t >= at) break;
        out.push_back({p.level, std::min(p.ticks, at - t)});
        t += out.back().ticks;
    }
    return out;
}

struct Writing {
    uint64_t motor_on;          // machine T-state of the motor's start
    std::vector<uint64_t> gaps; // T-states from one write edge to the next, the first from motor on
    uint64_t motor_off_after;   // T-states after the last edge
};

// Drives the port: the motor on, the write signal toggled after each gap, the motor off.
uint64_t write_on_port(const Writing& w) {
    uint64_t now = w.motor_on;
    uint8_t level = tape_deck.write_level ? PPI_C_TAPE_WRITE : 0;
    tape_port_c_at(PPI_C_TAPE_MOTOR | level, now);
    for (uint64_t gap : w.gaps) {
        now += gap;
        level ^= PPI_C_TAPE_WRITE;
        tape_port_c_at(PPI_C_TAPE_MOTOR | level, now);
    }
    now += w.motor_off_after;
    tape_port_c_at(level, now);
    return now;
}

std::vector<uint64_t> firmware_like_gaps(size_t count, uint64_t first) {
    std::vector<uint64_t> gaps = {first};
    for (size_t i = 1; i < count; ++i)
        gaps.push_back(i % 3 ? 1333 : 2667);
    return gaps;
}

// The tape wound to each of these places (inside the tone, inside the data bits, past the end of
// the tape) and then written on: the old pulses up to there stay, then the silence until the
// first edge at the level before it, then the written pulses to the T-state, and nothing after.
TEST_F(TapeRecordTest, WritingReplacesTheTapeFromWhereItStarted) {
    const TapePulses original = old_tape();
    const std::vector<TapeEdgePulse> before = tape_pulse_list(original);
    const uint64_t places[] = {1234567, 3000ull * 8000 + 2 * 8 * 500 + 4321, original.length_ticks + 28000};
    for (uint64_t place : places) {
        SCOPED_TRACE(place);
        clear_deck();
        TapePulses tape = original;
        tape_insert(std::move(tape));
        tape_deck.tick = place;
        tape_deck.cursor = tape_cursor_start(tape_deck.tape);
        tape_cursor_advance(tape_deck.cursor, tape_deck.tape, place);
        const Writing w{500000, firmware_like_gaps(600, 9000), 4000};
        const uint64_t end = write_on_port(w);
        EXPECT_TRUE(tape_deck.recorded);

        std::vector<TapeEdgePulse> expected = up_to(before, place);
        // Past the end the old tape holds its last level until the place.
        if (place > original.length_ticks) {
            const uint8_t last = expected.back().level ^ 1;
            expected.push_back({last, place - original.length_ticks});
        }
        uint8_t level = 0; // before the first edge the write signal is low
        for (uint64_t gap : w.gaps) {
            expected.push_back({level, gap * TAPE_TICKS_PER_TSTATE});
            level ^= 1;
        }
        expected.push_back({level, w.motor_off_after * TAPE_TICKS_PER_TSTATE});
        // Pulses at one level joined, as the list gives them.
        std::vector<TapeEdgePulse> joined;
        for (const TapeEdgePulse& p : expected) {
            if (!joined.empty() && joined.back().level == p.level)
                joined.back().ticks += p.ticks;
            else
                joined.push_back(p);
        }
        EXPECT_EQ(tape_pulse_list(tape_deck.tape), joined);
        EXPECT_EQ(tape_deck.tape.length_ticks, place + (end - w.motor_on) * TAPE_TICKS_PER_TSTATE);
        EXPECT_EQ(tape_deck.tick, tape_deck.tape.length_ticks);
    }
}

// A program that writes port C bit 5 a few times with the motor on is no recording.
TEST_F(TapeRecordTest, AFewEdgesLeaveTheTapeAsItWas) {
    tape_insert(old_tape());
    write_on_port({1000, firmware_like_gaps(TAPE_RECORD_EDGES_MIN - 1, 100), 1000});
    EXPECT_FALSE(tape_deck.recorded);
    EXPECT_EQ(tape_pulse_list(tape_deck.tape), tape_pulse_list(old_tape()));
}

// The recording put onto the tape in pieces (kept part-way, as before a slot is saved) gives the
// same tape as in one piece; a second run of the motor records after the first.
TEST_F(TapeRecordTest, RecordingInPiecesEqualsRecordingAtOnce) {
    const std::vector<uint64_t> gaps = firmware_like_gaps(3000, 20000);
    auto record = [&](bool pieces) {
        clear_deck();
        tape_insert(blank_tape(10));
        for (int run = 0; run < 2; ++run) {
            uint64_t now = 1000000 + run * 50000000ull;
            uint8_t level = tape_deck.write_level ? PPI_C_TAPE_WRITE : 0;
            tape_port_c_at(PPI_C_TAPE_MOTOR | level, now);
            for (size_t i = 0; i < gaps.size(); ++i) {
                now += gaps[i];
                level ^= PPI_C_TAPE_WRITE;
                tape_port_c_at(PPI_C_TAPE_MOTOR | level, now);
                if (pieces && i % 700 == 100) tape_record_up_to(now + 5);
            }
            tape_port_c_at(level, now + 777);
        }
        return tape_pulse_list(tape_deck.tape);
    };
    const std::vector<TapeEdgePulse> whole = record(false);
    EXPECT_EQ(record(true), whole);
    // Two runs one after the other, the rest of the blank tape gone.
    uint64_t run = 777, ticks = 0;
    for (uint64_t gap : gaps)
        run += gap;
    for (const TapeEdgePulse& p : whole)
        ticks += p.ticks;
    EXPECT_EQ(ticks, 2 * run * TAPE_TICKS_PER_TSTATE);
    // Each run is its silence, 2999 pulses between edges and the last one; the first run ends low
    // (3000 edges from low) and its last pulse runs on into the second run's silence.
    EXPECT_EQ(whole.size(), 2 * 3001u - 1);
}

// Past the end of the tape (a second file saved after the first) the deck counts as recording
// once the CPC has written a recording's worth of edges, and not before; never with STOP down.
TEST_F(TapeRecordTest, RecordingPastTheEndIsSeenOnceEnoughIsWritten) {
    TapePulses tape = old_tape();
    const uint64_t end = tape.length_ticks;
    tape_insert(std::move(tape));
    tape_deck.tick = end + 1000;
    tape_deck.cursor = tape_cursor_start(tape_deck.tape);
    tape_cursor_advance(tape_deck.cursor, tape_deck.tape, tape_deck.tick);
    uint64_t now = 100;
    uint8_t level = 0;
    tape_port_c_at(PPI_C_TAPE_MOTOR, now);
    EXPECT_FALSE(tape_moving());
    for (size_t i = 0; i < TAPE_RECORD_EDGES_MIN; ++i) {
        EXPECT_FALSE(tape_recording()) << i;
        now += 1333;
        level ^= PPI_C_TAPE_WRITE;
        tape_port_c_at(PPI_C_TAPE_MOTOR | level, now);
    }
    EXPECT_TRUE(tape_recording());
    tape_stop_at(true, now + 10);
    EXPECT_FALSE(tape_recording());
    EXPECT_TRUE(tape_deck.recorded);
}

// The kept edges filled by writing with no tape in the deck (the firmware's SAVE into the void)
// leave room for a recording once a tape is in: the first motor run on it records whole.
TEST_F(TapeRecordTest, EdgesWrittenWithoutATapeLeaveRoomForARecording) {
    uint64_t now = 10;
    uint8_t level = 0;
    tape_port_c_at(PPI_C_TAPE_MOTOR, now);
    while (tape_deck.write_edges.size() < TAPE_WRITE_EDGES_MAX - 10) {
        now += 1333;
        level ^= PPI_C_TAPE_WRITE;
        tape_port_c_at(PPI_C_TAPE_MOTOR | level, now);
    }
    tape_port_c_at(level, now + 100);
    tape_insert(blank_tape(10));
    const std::vector<uint64_t> gaps = firmware_like_gaps(600, 5000);
    const uint64_t start = now + 1000;
    write_on_port({start, gaps, 700});
    ASSERT_TRUE(tape_deck.recorded);
    uint64_t written = 700;
    for (uint64_t gap : gaps)
        written += gap;
    EXPECT_EQ(tape_deck.tape.length_ticks, written * TAPE_TICKS_PER_TSTATE);
    // Silence, 599 pulses between edges, the last one.
    EXPECT_EQ(tape_pulse_list(tape_deck.tape).size(), 601u);
}

// A recording of the firmware's header record is a block named after the file, as the menu shows
// the block under the head.
TEST_F(TapeRecordTest, ARecordedHeaderNamesItsBlock) {
    CpcTapeFile file;
    file.name = "SAVED GAME";
    file.data.assign(100, 0x11);
    const std::vector<TapeBytes> records = cpc_tape_records(file);
    std::vector<uint64_t> gaps = {40000};
    auto bit = [&gaps](int one) { gaps.insert(gaps.end(), 2, one ? 2667 : 1333); };
    for (const TapeBytes& record : records) {
        for (int k = 0; k < CPC_LEADER_BITS; ++k)
            bit(1);
        bit(0);
        for (uint8_t byte : record)
            for (int k = 7; k >= 0; --k)
                bit((byte >> k) & 1);
        gaps.push_back(80000);
    }
    tape_insert(blank_tape(5));
    write_on_port({1000, gaps, 1000});
    ASSERT_TRUE(tape_deck.recorded);
    const TapeBlock& block = tape_deck.tape.blocks.back();
    EXPECT_TRUE(block.has_name);
    EXPECT_STREQ(block.name, "SAVED GAME");
    EXPECT_EQ(block.file_block, 1);
}

// With the deck's STOP down the tape does not move, and nothing is recorded on it.
TEST_F(TapeRecordTest, NothingIsRecordedWhileStopIsDown) {
    tape_insert(old_tape());
    tape_stop_at(true, 0);
    write_on_port({1000, firmware_like_gaps(2000, 100), 1000});
    EXPECT_FALSE(tape_deck.recorded);
    EXPECT_EQ(tape_pulse_list(tape_deck.tape), tape_pulse_list(old_tape()));
}

} // namespace
