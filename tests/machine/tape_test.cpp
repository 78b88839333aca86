// The cassette deck: the level it shows at any machine time is the level of the pulse under the
// head, to the T-state, however long the tape and however the time comes (read by read, or in the
// processor's batches); the motor stops the tape; the write signal's edges are kept with their times.
#include "machine/tape.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "machine/chip_clock.h"
#include "machine/gate_array.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "machine/z80_machine.h"

namespace {

struct Edge {
    uint64_t tick;  // where the pulse ends
    uint8_t level;  // the level of the pulse ending there
};

// A tape of `count` pulses of CPC-like lengths at random (333 and 667 us, and odd lengths that no
// T-state boundary meets), with a pause now and then; the end of each pulse on the list.
TapePulses random_tape(size_t count, std::vector<Edge>& ends, uint32_t seed) {
    TapePulses tape;
    TapePulseWriter writer(tape);
    std::mt19937 random(seed);
    uint64_t tick = 0;
    writer.set_next_level(1);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t kind = random() % 16;
        uint64_t ticks = kind < 7 ? 1167 * 8 : kind < 14 ? 2333 * 8 : kind == 14 ? 9999 * 7 + 3 : 28000 * 20;
        const uint8_t level = uint8_t(writer.next_level());
        // Runs of equal pulses, as in a leader.
        const uint64_t repeat = kind == 0 ? 1 + random() % 40 : 1;
        writer.pulses(repeat, ticks);
        for (uint64_t r = 0; r < repeat; ++r) {
            tick += ticks;
            ends.push_back({tick, uint8_t(level ^ (r & 1))});
        }
    }
    writer.finish();
    return tape;
}

class TapeDeckTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_tstates = z80.accounted_tstates;
        clear_deck();
    }
    void TearDown() override {
        clear_deck();
        z80.accounted_tstates = saved_tstates;
    }
    uint64_t saved_tstates = 0;
    static void clear_deck() {
        tape_eject();
        tape_deck.motor = false;
        tape_deck.moved_at = 0;
        tape_deck.write_level = 0;
        tape_deck.write_edges.clear();
    }
};

// The first machine T-state whose moment lies at or after tape tick `tick` (the tape started at 0).
uint64_t first_tstate_at(uint64_t tick) { return (tick + TAPE_TICKS_PER_TSTATE - 1) / TAPE_TICKS_PER_TSTATE; }

TEST_F(TapeDeckTest, LevelChangesAtEveryEdgeToTheTStateOverHalfAnHour) {
    std::vector<Edge> ends;
    TapePulses tape = random_tape(1500000, ends, 7);
    ASSERT_GT(tape.length_ticks, uint64_t(TAPE_TICKS_PER_SECOND) * 30 * 60);
    tape_insert(std::move(tape));
    const uint64_t start = 1000003;  // the motor starts at this machine time
    tape_port_c_at(PPI_C_TAPE_MOTOR, start);
    for (size_t i = 0; i + 1 < ends.size(); ++i) {
        const uint64_t change = start + first_tstate_at(ends[i].tick);
        if (change - 1 > start) {
            ASSERT_EQ(tape_level_at(change - 1), ends[i].level) << "pulse " << i;
        }
        ASSERT_EQ(tape_level_at(change), ends[i + 1].level) << "pulse " << i + 1;
    }
}

// A recording at 44.1 kHz counts in samples of 28 MHz / 44100 = 634.92... ticks: every edge lies
// at the tick its sample's time falls in, over a million pulses, and winding to a block in the
// middle of the recording finds the pulses where playing through finds them.
TEST_F(TapeDeckTest, SampledPulsesEndAtTheirSamplesExactTick) {
    TapePulses tape;
    TapePulseWriter writer(tape);
    writer.set_unit(280000, 441);
    writer.mark_block();
    std::mt19937 random(9);
    std::vector<uint64_t> sample_ends;
    uint64_t samples = 0;
    for (int i = 0; i < 1000000; ++i) {
        const uint64_t length = 5 + random() % 30;
        if (i % 100000 == 99999) writer.mark_block();
        writer.pulse(length);
        samples += length;
        sample_ends.push_back(samples);
    }
    writer.finish();
    EXPECT_LT(tape.codes.size(), 1000000u + 200);  // a byte a pulse
    ASSERT_EQ(tape.length_ticks, samples * 280000 / 441);
    TapeCursor cursor = tape_cursor_start(tape);
    tape_cursor_advance(cursor, tape, 0);
    for (size_t i = 0; i < sample_ends.size(); ++i) {
        ASSERT_EQ(cursor.pulse_end, sample_ends[i] * 280000 / 441) << i;
        if (i % 100000 == 99998) {
            // The next pulse starts a block: winding there gives the same pulse.
            TapeCursor wound = tape_cursor_at_block(tape, (i + 2) / 100000);
            tape_cursor_advance(wound, tape, cursor.pulse_end);
            TapeCursor played = cursor;
            tape_cursor_advance(played, tape, cursor.pulse_end);
            ASSERT_EQ(wound.pulse_end, played.pulse_end) << i;
            ASSERT_EQ(wound.level, played.level) << i;
        }
        tape_cursor_advance(cursor, tape, cursor.pulse_end);
    }
}

TEST_F(TapeDeckTest, StandingMotorHoldsTheTapeWhereItIs) {
    std::vector<Edge> ends;
    tape_insert(random_tape(2000, ends, 3));
    tape_port_c_at(PPI_C_TAPE_MOTOR, 100);
    tape_level_at(100 + 50000);
    tape_port_c_at(0, 100 + 60000);  // stops 60000 T-states into the tape
    EXPECT_EQ(tape_deck.tick, 60000u * TAPE_TICKS_PER_TSTATE);
    const int level = tape_level_at(10000000);
    EXPECT_EQ(tape_deck.tick, 60000u * TAPE_TICKS_PER_TSTATE);
    tape_port_c_at(PPI_C_TAPE_MOTOR, 20000000);
    EXPECT_EQ(tape_level_at(20000000), level);
    // From here on the tape is where 60000 T-states of running left it.
    for (size_t i = 0; i + 1 < ends.size() && ends[i].tick < 60000u * 7 * 5; ++i) {
        if (ends[i].tick <= 60000u * 7) continue;
        const uint64_t change = 20000000 - 60000 + first_tstate_at(ends[i].tick);
        ASSERT_EQ(tape_level_at(change), ends[i + 1].level) << i;
    }
}

TEST_F(TapeDeckTest, TapeEndsAtTheLevelOfItsLastEdgeAndWindsToBlocks) {
    TapePulses tape;
    TapePulseWriter writer(tape);
    writer.set_next_level(1);
    writer.mark_block();
    writer.pulses(3, 7000);
    writer.set_next_level(1);
    writer.mark_block();
    writer.pulse(14000);
    writer.finish();
    tape_insert(std::move(tape));
    tape_port_c_at(PPI_C_TAPE_MOTOR, 0);
    EXPECT_EQ(tape_level_at(0), 1);
    EXPECT_EQ(tape_level_at(1000), 0);
    EXPECT_EQ(tape_level_at(2999), 1);
    EXPECT_EQ(tape_current_block(), 0u);
    EXPECT_EQ(tape_level_at(3000), 1);  // the second block starts high too: no edge
    EXPECT_EQ(tape_current_block(), 1u);
    EXPECT_EQ(tape_level_at(4999), 1);
    EXPECT_EQ(tape_level_at(5000), 0);  // after the last pulse, its edge
    EXPECT_EQ(tape_level_at(900000), 0);
    tape_wind_to_block(1);
    EXPECT_EQ(tape_deck.tick, 21000u);
    EXPECT_EQ(tape_level_at(900001), 1);
    tape_wind_to_block(0);
    EXPECT_EQ(tape_current_block(), 0u);
    EXPECT_EQ(tape_level_at(900002), 1);
    tape_wind_to_block(5);
    EXPECT_EQ(tape_deck.tick, 35000u);
}

TEST_F(TapeDeckTest, WriteSignalEdgesAreKeptWithTheirTimesWhileTheMotorRuns) {
    tape_port_c_at(PPI_C_TAPE_WRITE, 10);  // motor off: not recorded
    tape_port_c_at(0, 20);
    tape_port_c_at(PPI_C_TAPE_MOTOR, 30);
    tape_port_c_at(PPI_C_TAPE_MOTOR | PPI_C_TAPE_WRITE, 1330);
    tape_port_c_at(PPI_C_TAPE_MOTOR | PPI_C_TAPE_WRITE | 0x0F, 1500);  // keyboard row: no edge
    tape_port_c_at(PPI_C_TAPE_MOTOR, 2660);
    tape_port_c_at(PPI_C_TAPE_MOTOR | PPI_C_TAPE_WRITE, 3326);
    EXPECT_EQ(tape_deck.write_edges, (std::vector<uint64_t>{1330, 2660, 3326}));
    EXPECT_EQ(tape_deck.write_first_level, 1);
}

// Through the PPI: port C bit 4 runs the motor, port B bit 7 reads the tape; without a tape the
// bit reads clear, as before there was a deck.
TEST_F(TapeDeckTest, PpiPortsReachTheDeck) {
    chip_clock.defer_limit = 0;
    chip_clock.budget = 0;
    z80.instr_cycles = 0;
    z80.accounted_tstates = 5000;
    port_out(0xF782, 0x82);  // port A out, B in, C out
    port_out(0xF600, PPI_C_TAPE_MOTOR);
    z80.accounted_tstates = 90000;
    EXPECT_EQ(port_in(0xF500) & PPI_B_TAPE_READ, 0);
    port_out(0xF600, 0);
    std::vector<Edge> ends;
    tape_insert(random_tape(100, ends, 5));
    // A standing tape shows the pulse under the head.
    EXPECT_EQ(port_in(0xF500) & PPI_B_TAPE_READ, ends[0].level ? PPI_B_TAPE_READ : 0);
    z80.accounted_tstates = 5000;
    port_out(0xF600, PPI_C_TAPE_MOTOR);
    EXPECT_TRUE(tape_deck.motor);
    for (size_t i = 0; i + 1 < ends.size(); ++i) {
        z80.accounted_tstates = 5000 + first_tstate_at(ends[i].tick);
        ASSERT_EQ((port_in(0xF500) & PPI_B_TAPE_READ) != 0, ends[i + 1].level == 1) << i;
    }
    port_out(0xF700, 0x08);  // bit 4 of port C reset through the control port
    EXPECT_FALSE(tape_deck.motor);
    port_out(0xF700, 0x09);
    EXPECT_TRUE(tape_deck.motor);
    port_out(0xF782, 0x82);  // a mode set clears port C
    EXPECT_FALSE(tape_deck.motor);
    ppi_reset();
    EXPECT_FALSE(tape_deck.motor);
}

// A program samples port B every 11 microseconds while the processor runs whole frames, the chips'
// time handed over in batches: every sample shows the pulse under the head at its read's moment.
class TapeSampling : public Z80Machine {
protected:
    void TearDown() override {
        tape_eject();
        tape_deck.motor = false;
        Z80Machine::TearDown();
    }
};

TEST_F(TapeSampling, ProgramReadingPortBInBatchesSeesEveryPulseOnTime) {
    std::vector<Edge> ends;
    tape_insert(random_tape(1200, ends, 11));
    constexpr uint16_t LOOP = 0x400E, STORE = 0x4010, SAMPLES = 0x8000;
    program(0x4000, {
                        0x01, 0x82, 0xF7,  // LD BC,&F782
                        0xED, 0x49,        // OUT (C),C: port B an input
                        0x01, 0x10, 0xF6,  // LD BC,&F610
                        0xED, 0x49,        // OUT (C),C: motor on
                        0x21, 0x00, 0x80,  // LD HL,&8000
                        0x06, 0xF5,        // LD B,&F5
                        0xED, 0x78,        // loop: IN A,(C)      4 us
                        0x77,              // LD (HL),A           2 us
                        0x23,              // INC HL              2 us
                        0x18, 0xFA,        // JR loop             3 us
                    });
    static_assert(LOOP == 0x400E && STORE == 0x4010);
    for (int frame = 0; frame < 10; ++frame) cpu_run();
    const size_t stored = z80.HL.w.w - SAMPLES;
    ASSERT_GT(stored, 10000u);
    // The last read may not be stored yet; the deck stands at the last read's moment.
    const size_t reads = stored + (z80.PC.w.w == STORE ? 1 : 0);
    const uint64_t last = tape_deck.tick;
    constexpr uint64_t PERIOD = 44 * TAPE_TICKS_PER_TSTATE;
    size_t pulse = 0, changes = 0;
    for (size_t j = 0; j < stored; ++j) {
        const uint64_t tick = last - PERIOD * (reads - 1 - j);
        while (ends[pulse].tick <= tick) ++pulse;
        const int level = ends[pulse].level;
        ASSERT_EQ((ram[SAMPLES + j] & PPI_B_TAPE_READ) != 0, level == 1) << "sample " << j << " tick " << tick;
        if (j && (ram[SAMPLES + j] ^ ram[SAMPLES + j - 1]) & PPI_B_TAPE_READ) ++changes;
    }
    EXPECT_GT(changes, 100u);
}

}  // namespace
