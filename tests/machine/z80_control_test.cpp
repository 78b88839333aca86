// Processor control that the exercisers never see: EI's one-instruction delay, DI, HALT, the
// interrupt modes, the refresh register, address wrap-around, the loop's stop request.
#include <cstdint>
#include <functional>
#include <vector>

#include "machine/machine_reset.h"
#include "machine/chip_clock.h"
#include "machine/crtc.h"
#include "machine/gate_array.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "machine/z80_machine.h"
#include "machine/z80_ops.h"

namespace {

class ProcessorControl : public Z80Machine {
  protected:
    void SetUp() override {
        Z80Machine::SetUp();
        z80.SP.w.w = 0x8000;
        z80.im = 1;
    }
    static uint16_t pushed() { return static_cast<uint16_t>(ram[z80.SP.w.w] | (ram[z80.SP.w.w + 1] << 8)); }
};

// Each case: a program at 0x4000, the state before, the number of steps, the outcome.
struct InterruptCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::function<void()> before;
    int steps;
    uint16_t pc_after; // where execution stands after the steps
    int irq_pending_after;
    int iff1_after;
};

TEST_F(ProcessorControl, EiDelaysAcceptanceByOneInstructionAndDiCancelsIt) {
    const std::vector<InterruptCase> cases = {
        {"EI then DI: the request stays pending",
         {0xFB, 0xF3, 0x00},
         [] { z80.irq_pending = 1; },
         3,
         0x4003,
         1,
         0},
        {"no interrupt right after EI, though both flip-flops are set",
         {0xFB, 0x00},
         [] { z80.irq_pending = 1; },
         1,
         0x4001,
         1,
         IFF_ENABLED},
        {"taken after the instruction following EI",
         {0xFB, 0x01, 0x00, 0x00},
         [] { z80.irq_pending = 1; },
         2,
         0x0038,
         0,
         0},
        {"EI while enabled still holds off one instruction",
         {0xFB, 0x00},
         [] {
             z80.iff1 = z80.iff2 = IFF_ENABLED;
             z80.irq_pending = 1;
         },
         1,
         0x4001,
         1,
         IFF_ENABLED},
        {"DI inside the delay cancels the enable", {0xFB, 0xF3, 0x00}, [] {}, 3, 0x4003, 0, 0},
        {"enabled and pending: taken after the current instruction",
         {0x00, 0x00},
         [] {
             z80.iff1 = z80.iff2 = IFF_ENABLED;
             z80.irq_pending = 1;
         },
         1,
         0x0038,
         0,
         0},
        {"disabled: a request waits", {0x00, 0x00}, [] { z80.irq_pending = 1; }, 2, 0x4002, 1, 0},
        {"RETN copies IFF2 into IFF1",
         {0xED, 0x45},
         [] {
             z80.iff2 = IFF_ENABLED;
             ram[0x8000] = 0x00, ram[0x8001] = 0x50;
         },
         1,
         0x5000,
         0,
         IFF_ENABLED},
    };
    for (const InterruptCase& c : cases) {
        z80_reset();
        z80.SP.w.w = 0x8000;
        z80.im = 1;
        for (size_t i = 0; i < c.bytes.size(); i++)
            ram[0x4000 + i] = c.bytes[i];
        z80.PC.w.w = 0x4000;
        c.before();
        for (int i = 0; i < c.steps; i++)
            step();
        EXPECT_EQ(z80.PC.w.w, c.pc_after) << c.name;
        EXPECT_EQ(z80.irq_pending, c.irq_pending_after) << c.name;
        EXPECT_EQ(z80.iff1, c.iff1_after) << c.name;
    }
}

TEST_F(ProcessorControl, InterruptDuringHaltReturnsBehindTheHalt) {
    program(0x4000, {0x76, 0x00});
    z80.iff1 = z80.iff2 = IFF_ENABLED;
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(step(), 4u);
    EXPECT_EQ(z80.halted, 1);
    EXPECT_EQ(z80.PC.w.w, 0x4000);
    z80.irq_pending = 1;
    EXPECT_EQ(step(), 4u + 20u);
    EXPECT_EQ(z80.halted, 0);
    EXPECT_EQ(z80.PC.w.w, 0x0038);
    EXPECT_EQ(pushed(), 0x4001);
}

TEST_F(ProcessorControl, HaltWithInterruptsDisabledNeverEnds) {
    program(0x4000, {0x76});
    z80.irq_pending = 1;
    for (int i = 0; i < 1000; i++)
        step();
    EXPECT_EQ(z80.PC.w.w, 0x4000);
    EXPECT_EQ(z80.halted, 1);
}

TEST_F(ProcessorControl, ModeTwoReadsItsVectorAtIAndFF) {
    program(0x4000, {0x00});
    z80.im = 2;
    z80.I = 0x3B;
    poke(0x3BFF, {0xCD, 0xAB});
    z80.iff1 = z80.iff2 = IFF_ENABLED;
    z80.irq_pending = 1;
    step();
    EXPECT_EQ(z80.PC.w.w, 0xABCD);
    EXPECT_EQ(pushed(), 0x4001);
}

TEST_F(ProcessorControl, RequestRaisedByTheVideoIsTakenRightAfterThatInstruction) {
    for (uint32_t a = 0x0100; a < 0x4000; a++)
        ram[a] = 0x00;
    z80.PC.w.w = 0x0100;
    z80.iff1 = z80.iff2 = IFF_ENABLED;
    // The Gate Array raises a request every 52 lines; none may be seen before it is taken.
    for (int i = 0; i < 52 * 64 + 64 && z80.PC.w.w != 0x0038; i++) {
        ASSERT_EQ(z80.irq_pending, 0);
        if (z80.PC.w.w >= 0x3F00) z80.PC.w.w = 0x0100;
        step();
    }
    EXPECT_EQ(z80.PC.w.w, 0x0038);
    EXPECT_EQ(z80.irq_pending, 0);
}

// R counts opcode fetches: once plain, twice with a prefix (once more per extra DD/FD), twice
// for DDCB/FDCB (the opcode after the displacement is not a fetch), once per acknowledge.
TEST_F(ProcessorControl, RefreshRegisterCountsOpcodeFetches) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int steps;
        int r_added;
    };
    const Case cases[] = {
        {"NOP", {0x00}, 1, 1},
        {"CB RLC B", {0xCB, 0x00}, 1, 2},
        {"ED NEG", {0xED, 0x44}, 1, 2},
        {"DD LD IX,nn", {0xDD, 0x21, 0, 0}, 1, 2},
        {"DD NOP", {0xDD, 0x00}, 1, 2},
        {"DD DD FD LD IY,nn", {0xDD, 0xDD, 0xFD, 0x21, 0, 0}, 1, 4},
        {"DD CB d RLC (IX+d)", {0xDD, 0xCB, 0x01, 0x06}, 1, 2},
        {"FD CB d BIT 0,(IY+d)", {0xFD, 0xCB, 0x01, 0x46}, 1, 2},
        {"DD ED NEG", {0xDD, 0xED, 0x44}, 1, 3},
        {"LDIR twice round", {0xED, 0xB0}, 2, 4},
        {"HALT three times", {0x76}, 3, 3},
    };
    for (const Case& c : cases) {
        z80_reset();
        z80.SP.w.w = 0x8000;
        z80.BC.w.w = 3;
        z80.HL.w.w = 0x9000;
        z80.DE.w.w = 0xA000;
        z80.R = 0x7E;
        z80.r_bit7 = 0x80;
        for (size_t i = 0; i < c.bytes.size(); i++)
            ram[0x4000 + i] = c.bytes[i];
        z80.PC.w.w = 0x4000;
        for (int i = 0; i < c.steps; i++)
            step();
        EXPECT_EQ(static_cast<uint8_t>(z80.R - 0x7E), c.r_added) << c.name;
        EXPECT_EQ(z80.r_bit7, 0x80) << c.name;
    }
}

TEST_F(ProcessorControl, AcknowledgeCountsRAndLdARKeepsTheWrittenBitSeven) {
    // LD A,0xFF / LD R,A / NOP, then an interrupt, then LD A,R at the handler.
    program(0x4000, {0x3E, 0xFF, 0xED, 0x4F, 0x00});
    poke(0x0038, {0xED, 0x5F});
    step();
    step();
    EXPECT_EQ(z80.R, 0xFF);
    EXPECT_EQ(z80.r_bit7, 0x80);
    z80.iff1 = z80.iff2 = IFF_ENABLED;
    z80.irq_pending = 1;
    step(); // NOP (R 0x00) and the acknowledge (R 0x01)
    EXPECT_EQ(z80.R & 0xFF, 0x01);
    step(); // LD A,R: two more fetches
    EXPECT_EQ(z80.AF.b.h, 0x83);
    EXPECT_EQ(z80.AF.b.l & FLAG_PV, 0); // IFF2 was cleared by the acknowledge
}

TEST_F(ProcessorControl, AddressesWrapAtSixtyFourKilobytes) {
    program(0x4000, {0xC5}); // PUSH BC with SP = 0
    z80.SP.w.w = 0x0000;
    z80.BC.w.w = 0xBEEF;
    step();
    EXPECT_EQ(z80.SP.w.w, 0xFFFE);
    EXPECT_EQ(ram[0xFFFF], 0xBE);
    EXPECT_EQ(ram[0xFFFE], 0xEF);
    program(0xFFFF, {0x00});
    step();
    EXPECT_EQ(z80.PC.w.w, 0x0000);
    EXPECT_EQ(z80.PC.d, 0x0000u); // the slot's upper half stays clear
    // LD A,(IX+d) with IX + d past 0xFFFF reads from the bottom of memory.
    z80.IX.w.w = 0xFFF0;
    poke(0x0010, {0x5A});
    program(0x4000, {0xDD, 0x7E, 0x20});
    step();
    EXPECT_EQ(z80.AF.b.h, 0x5A);
}

// A word within one 16 KB page goes through that page alone; one across a page boundary, or
// across 0xFFFF, takes each byte from its own page. Both ROMs are on and hold other bytes than the
// RAM below them, so a byte read from the wrong page shows; writes reach the RAM.
TEST_F(ProcessorControl, WordsTakeEachByteFromItsOwnPage) {
    for (uint32_t i = 0; i < SYSTEM_ROM_BYTES; i++)
        memory_blocks.system_rom[i] = static_cast<uint8_t>(i * 7 + 1);
    for (uint32_t i = 0; i < 0x10000; i++)
        ram[i] = static_cast<uint8_t>(i * 13 + 5);
    gate_array.rom_config = 0;
    update_memory_map();
    ASSERT_NE(read_byte(0x3FFF), ram[0x3FFF]);
    ASSERT_NE(read_byte(0xC000), ram[0xC000]);
    auto word_at = [](uint16_t address) {
        return static_cast<uint16_t>(read_byte(address) | (read_byte(static_cast<uint16_t>(address + 1)) << 8));
    };
    for (uint16_t address : {0x0000, 0x1235, 0x3FFE, 0x3FFF, 0x4000, 0x7FFF, 0x9ABC, 0xBFFF, 0xC000, 0xFFFE, 0xFFFF}) {
        const uint8_t lo = static_cast<uint8_t>(address), hi = static_cast<uint8_t>(address >> 8);
        program(0x8800, {0xE1}); // POP HL
        z80.SP.w.w = address;
        step();
        EXPECT_EQ(z80.HL.w.w, word_at(address)) << "POP HL from " << address;
        EXPECT_EQ(z80.SP.w.w, static_cast<uint16_t>(address + 2));
        program(0x8800, {0x2A, lo, hi}); // LD HL,(nn)
        step();
        EXPECT_EQ(z80.HL.w.w, word_at(address)) << "LD HL,(nn) from " << address;
        program(0x8800, {0xED, 0x5B, lo, hi}); // LD DE,(nn)
        step();
        EXPECT_EQ(z80.DE.w.w, word_at(address)) << "LD DE,(nn) from " << address;
        program(0x8800, {0xC9}); // RET
        z80.SP.w.w = address;
        step();
        EXPECT_EQ(z80.PC.w.w, word_at(address)) << "RET from " << address;
        const uint16_t next = static_cast<uint16_t>(address + 1);
        z80.HL.w.w = 0xA55A;
        program(0x8800, {0xE5}); // PUSH HL
        z80.SP.w.w = static_cast<uint16_t>(address + 2);
        step();
        EXPECT_EQ(z80.SP.w.w, address);
        EXPECT_EQ(ram[address], 0x5A) << "PUSH HL to " << address;
        EXPECT_EQ(ram[next], 0xA5) << "PUSH HL to " << address;
        z80.BC.w.w = 0x1234;
        program(0x8800, {0xED, 0x43, lo, hi}); // LD (nn),BC
        step();
        EXPECT_EQ(ram[address], 0x34) << "LD (nn),BC to " << address;
        EXPECT_EQ(ram[next], 0x12) << "LD (nn),BC to " << address;
        for (uint32_t i = 0; i < 0x10000; i++)
            ram[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    // An operand across a page boundary: JP nn in the last bytes of the lower and the upper ROM.
    for (uint16_t address : {0x3FFE, 0xFFFE}) {
        memory_map.read_pages[address >> PAGE_SHIFT][address & PAGE_OFFSET_MASK] = 0xC3;
        z80.PC.w.w = address;
        step();
        EXPECT_EQ(z80.PC.w.w, word_at(static_cast<uint16_t>(address + 1))) << "JP nn at " << address;
    }
}

// A word is written in one go only when neither of its bytes is one the beam run still reads:
// the word test agrees with the byte test on both bytes wherever the word lies against the
// watched bytes, and with none watched (the chip clock then holds both fields at 0).
TEST(WordWrites, AWordIsWatchedWhenEitherOfItsBytesIs) {
    static uint8_t bytes[48];
    const ChipClock saved = chip_clock;
    auto byte_watched = [](const uint8_t* target) {
        return reinterpret_cast<uintptr_t>(target) - chip_clock.watch_begin < chip_clock.watch_bytes;
    };
    for (int begin : {8, 9})
        for (int count : {1, 2, 3, 8}) {
            chip_clock.watch_begin = reinterpret_cast<uintptr_t>(bytes + begin);
            chip_clock.watch_bytes = static_cast<uintptr_t>(count);
            for (int t = 0; t + 1 < int(sizeof bytes); t++)
                EXPECT_EQ(chip_clock_watches_word(bytes + t),
                          byte_watched(bytes + t) || byte_watched(bytes + t + 1))
                    << "word at " << t << ", " << count << " bytes watched from " << begin;
        }
    chip_clock.watch_begin = 0;
    chip_clock.watch_bytes = 0;
    for (int t = 0; t + 1 < int(sizeof bytes); t++)
        EXPECT_FALSE(chip_clock_watches_word(bytes + t)) << t;
    chip_clock = saved;
}

TEST_F(ProcessorControl, RunReturnsAtTheFrameEndBetweenInstructions) {
    const uint32_t frame_ends_before = frame_end.count;
    for (uint32_t a = 0x0100; a < 0x0200; a++)
        ram[a] = 0x00;
    poke(0x0200, {0xC3, 0x00, 0x01}); // JP 0x0100
    z80.PC.w.w = 0x0100;
    cpu_run();
    EXPECT_EQ(frame_end.count, frame_ends_before + 1);
    EXPECT_FALSE(z80.stop_requested);
}

TEST_F(ProcessorControl, ResetClearsTheRecordAndSetsZeroFlagAndIndexRegisters) {
    z80.AF.w.w = 0x1234;
    z80.PC.w.w = 0x4000;
    z80.iff1 = IFF_ENABLED;
    z80.im = 2;
    z80.halted = 1;
    z80.irq_pending = 1;
    z80.instr_cycles = 8;
    reset_machine();
    EXPECT_EQ(z80.AF.w.w, 0x0040);
    EXPECT_EQ(z80.IX.d, 0xFFFFu);
    EXPECT_EQ(z80.IY.d, 0xFFFFu);
    EXPECT_EQ(z80.PC.d, 0u);
    EXPECT_EQ(z80.SP.d, 0u);
    EXPECT_EQ(z80.iff1 | z80.iff2 | z80.im | z80.halted | z80.irq_pending | z80.ei_delay, 0);
    EXPECT_EQ(z80.instr_cycles, 8);
}

} // namespace
