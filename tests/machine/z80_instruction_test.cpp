// Instruction results and flags at the corners the exercisers do not reach or do not check, the
// flag tables against the rules that define them, and the undocumented index-register forms.
#include <bit>
#include <cstdint>
#include <vector>

#include "machine/gate_array.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "machine/z80_machine.h"

namespace {

// A test calls fresh_registers first, then sets the registers it depends on, then calls run.
// Setting PC beforehand has no effect, because run loads it with 0x4000.
class Instructions : public Z80Machine {
  protected:
    // Runs the bytes placed at 0x4000 until PC leaves them (`limit` steps at most).
    static void run(const std::vector<uint8_t>& bytes, int limit = 100) {
        for (size_t i = 0; i < bytes.size(); i++)
            ram[0x4000 + i] = bytes[i];
        z80.PC.w.w = 0x4000;
        // Watching PC instead of counting instructions lets the same loop finish a short sequence
        // or a repeating block instruction, which puts PC back on 0x4000 until its last step.
        // Reaching the limit ends the loop without a failure, so the caller's expectations have to
        // notice it.
        for (int i = 0; i < limit && z80.PC.w.w >= 0x4000 && z80.PC.w.w < 0x4000 + bytes.size(); i++)
            step();
    }
    static void fresh_registers() {
        z80_reset();
        z80.SP.w.w = 0x8000;
        z80.AF.b.l = 0;
    }
};

TEST(FlagTables, EveryEntryFollowsItsRule) {
    // The index is the result of the operation, not its operand. INC from 0x7F uses entry 0x80: S,
    // P/V and H, 0x94. DEC from 0x80 uses entry 0x7F: bits 5 and 3, N, P/V and H, 0x3E.
    for (int i = 0; i < 256; i++) {
        uint8_t sign_and_copies = static_cast<uint8_t>(i & (FLAG_S | FLAG_5 | FLAG_3));
        bool even = std::popcount(static_cast<unsigned>(i)) % 2 == 0;
        EXPECT_EQ(sz_flags[i], i == 0 ? FLAG_Z : sign_and_copies) << i;
        EXPECT_EQ(sz_bit_flags[i], i == 0 ? (FLAG_Z | FLAG_PV) : (i & FLAG_S)) << i;
        EXPECT_EQ(szp_flags[i], sz_flags[i] | (even ? FLAG_PV : 0)) << i;
        // INC: overflow into 0x80, half carry out of a low nibble of 15 (result nibble 0).
        EXPECT_EQ(inc_flags[i], sz_flags[i] | (i == 0x80 ? FLAG_PV : 0) | ((i & 15) == 0 ? FLAG_H : 0)) << i;
        // DEC: overflow out of 0x80 into 0x7F, half borrow into a low nibble of 15.
        EXPECT_EQ(dec_flags[i],
                  sz_flags[i] | FLAG_N | (i == 0x7F ? FLAG_PV : 0) | ((i & 15) == 15 ? FLAG_H : 0))
            << i;
    }
}

// Holds for 0 to 99 only: 47 becomes 4 * 16 + 7 = 0x47, but 100 would give 0xA0, which is not two
// decimal digits. The callers therefore reduce sums and differences modulo 100 first.
int to_bcd(int n) {
    return (n / 10) * 16 + n % 10;
}

// DAA is there to make binary arithmetic on packed decimal digits come out decimal.
TEST_F(Instructions, DaaMakesDecimalSumsAndDifferencesOfEveryDigitPair) {
    for (int a = 0; a < 100; a++) {
        for (int b = 0; b < 100; b++) {
            fresh_registers();
            // For 58 + 67 the binary sum is 0xBF, both digits above 9, so DAA adds 0x66 and leaves
            // 0x25 with carry: the 25 of 125.
            run({0x3E, uint8_t(to_bcd(a)), 0xC6, uint8_t(to_bcd(b)), 0x27}); // LD A,a; ADD A,b; DAA
            ASSERT_EQ(z80.AF.b.h, to_bcd((a + b) % 100)) << a << " + " << b;
            ASSERT_EQ(z80.AF.b.l & FLAG_C, a + b > 99 ? FLAG_C : 0) << a << " + " << b;
            fresh_registers();
            // For 12 - 34 the binary difference is 0xDE with both borrows, so DAA takes off 0x66
            // and leaves 0x78 with carry.
            run({0x3E, uint8_t(to_bcd(a)), 0xD6, uint8_t(to_bcd(b)), 0x27}); // LD A,a; SUB b; DAA
            ASSERT_EQ(z80.AF.b.h, to_bcd((a - b + 100) % 100)) << a << " - " << b;
            ASSERT_EQ(z80.AF.b.l & FLAG_C, a < b ? FLAG_C : 0) << a << " - " << b;
            ASSERT_TRUE(z80.AF.b.l & FLAG_N) << a << " - " << b;
        }
    }
}

// Single instructions with the accumulator and flags before and after.
TEST_F(Instructions, AccumulatorAndFlagsAtTheEdges) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint8_t a, f;
        uint8_t a_after, f_after;
    };
    // 0 - 0x28 is 0xD8 with S, H, N and C, 0x93. CP adds bits 5 and 3 of the operand and gives
    // 0xBB; SUB adds those of 0xD8, where only bit 3 is set, and gives 0x9B. The SCF and CCF rows
    // start with bits 5 and 3 of F clear, so A alone and A OR F give the same copies and the Q
    // latch cannot change the result.
    const Case cases[] = {
        {"CP 0x28, A = 0: bits 5, 3 from the operand", {0xFE, 0x28}, 0x00, 0x00, 0x00, 0xBB},
        {"SUB 0x28, A = 0: bits 5, 3 from 0xD8", {0xD6, 0x28}, 0x00, 0x00, 0xD8, 0x9B},
        {"BIT 7,A of 0x80: S and H, C kept", {0xCB, 0x7F}, 0x80, FLAG_C, 0x80, 0x91},
        {"BIT 0,A of 0: Z, P/V and H", {0xCB, 0x47}, 0x00, 0x00, 0x00, 0x54},
        {"INC A from 0x7F: S, H, P/V", {0x3C}, 0x7F, 0x00, 0x80, 0x94},
        {"DEC A from 0x80: H, P/V, N, 5, 3", {0x3D}, 0x80, 0x00, 0x7F, 0x3E},
        {"NEG of 0x80: S, P/V, N, C", {0xED, 0x44}, 0x80, 0x00, 0x80, 0x87},
        {"NEG of 0: Z, N", {0xED, 0x44}, 0x00, 0x00, 0x00, 0x42},
        {"DAA after 9 + 9", {0xC6, 0x09, 0x27}, 0x09, 0x00, 0x18, 0x0C},
        {"DAA after 0x10 - 1: the low digit fixed, H dropped", {0xD6, 0x01, 0x27}, 0x10, 0x00, 0x09, 0x0E},
        {"SCF: bits 5, 3 from A", {0x37}, 0x28, 0xC4, 0x28, 0xED},
        {"CCF: H takes the old carry", {0x3F}, 0x00, 0x01, 0x00, 0x10},
        {"CPL: H and N set", {0x2F}, 0x0F, 0x00, 0xF0, 0x32},
        {"RLCA keeps S, Z, P/V", {0x07}, 0x81, 0xC4, 0x03, 0xC5},
        {"ED 77 does nothing", {0xED, 0x77}, 0x12, 0x34, 0x12, 0x34},
        {"ED 7F does nothing", {0xED, 0x7F}, 0x12, 0x34, 0x12, 0x34},
        {"AND sets H", {0xE6, 0x0F}, 0xF3, 0x00, 0x03, 0x14},
    };
    for (const Case& c : cases) {
        fresh_registers();
        z80.AF.b.h = c.a;
        z80.AF.b.l = c.f;
        run(c.bytes);
        EXPECT_EQ(z80.AF.b.h, c.a_after) << c.name;
        EXPECT_EQ(z80.AF.b.l, c.f_after) << c.name;
    }
}

// ADD, ADC, SUB, SBC and CP with an immediate operand, for every accumulator, operand and carry,
// against the flags' definitions in signed and unsigned arithmetic.
TEST_F(Instructions, ArithmeticFlagsFollowTheirDefinitionsForEveryOperandPair) {
    struct Op {
        uint8_t opcode;
        bool subtracts, uses_carry, keeps_a;
    };
    const Op ops[] = {{0xC6, false, false, false}, {0xCE, false, true, false}, {0xD6, true, false, false},
                      {0xDE, true, true, false},   {0xFE, true, false, true}};
    fresh_registers();
    for (const Op& op : ops) {
        for (int a = 0; a < 256; a++) {
            for (int v = 0; v < 256; v++) {
                // Both carries are run for ADD, SUB and CP too. Their expected values use c = 0,
                // so a carry leaking into the result would show.
                for (int carry = 0; carry < 2; carry++) {
                    int c = op.uses_carry ? carry : 0;
                    int sign = op.subtracts ? -1 : 1;
                    // Plain int arithmetic keeps what eight bits would lose, so H, P/V and C
                    // become range checks. SBC with A = 0x80, v = 0x7F and carry gives result 0,
                    // low_digits 0 - 16 = -16 and signed_result -128 - 128 = -256: Z, H and P/V
                    // are set, C is not, and with N the flags are 0x56.
                    int result = a + sign * (v + c);
                    int low_digits = (a & 15) + sign * ((v & 15) + c);
                    int signed_result = int8_t(a) + sign * (int8_t(v) + c);
                    uint8_t r = static_cast<uint8_t>(result);
                    uint8_t copies = (op.keeps_a ? v : r) & (FLAG_5 | FLAG_3);
                    uint8_t f = static_cast<uint8_t>((r & FLAG_S) | (r == 0 ? FLAG_Z : 0) | copies |
                                                     (low_digits < 0 || low_digits > 15 ? FLAG_H : 0) |
                                                     (signed_result < -128 || signed_result > 127 ? FLAG_PV : 0) |
                                                     (op.subtracts ? FLAG_N : 0) |
                                                     (result < 0 || result > 255 ? FLAG_C : 0));
                    ram[0x4000] = op.opcode;
                    ram[0x4001] = static_cast<uint8_t>(v);
                    z80.PC.w.w = 0x4000;
                    z80.AF.b.h = static_cast<uint8_t>(a);
                    z80.AF.b.l = static_cast<uint8_t>(carry ? FLAG_C : 0);
                    step();
                    ASSERT_EQ(z80.AF.b.h, op.keeps_a ? a : r) << int(op.opcode) << " " << a << " " << v << " " << c;
                    ASSERT_EQ(z80.AF.b.l, f) << int(op.opcode) << " " << a << " " << v << " " << c;
                }
            }
        }
    }
}

TEST_F(Instructions, LdAIAndLdARShowIff2InParity) {
    for (uint8_t iff : {uint8_t(0), IFF_ENABLED}) {
        fresh_registers();
        z80.iff2 = iff;
        z80.I = 0x80;
        z80.AF.b.l = FLAG_C;
        run({0xED, 0x57});
        EXPECT_EQ(z80.AF.b.h, 0x80);
        // I = 0x80 gives S without Z or bits 5 and 3, and C must survive. ORing iff straight into
        // the expected flags works only while IFF_ENABLED is the same bit as FLAG_PV.
        EXPECT_EQ(z80.AF.b.l, FLAG_S | FLAG_C | iff);
    }
}

TEST_F(Instructions, UndefinedEdOpcodesDoNothingInTwoMicroseconds) {
    for (int op = 0; op < 256; op++) {
        // The second range holds the block instructions, four in each group of eight: 0xA0 to 0xA3
        // pass, 0xA4 to 0xA7 do not.
        bool defined = (op >= 0x40 && op < 0x80 && op != 0x77 && op != 0x7F) ||
                       (op >= 0xA0 && op < 0xC0 && (op & 7) < 4);
        if (defined) continue;
        fresh_registers();
        z80.AF.w.w = 0x1234;
        z80.BC.w.w = 0x5678;
        z80.HL.w.w = 0x9ABC;
        Z80State before = z80;
        program(0x4000, {0xED, uint8_t(op)});
        EXPECT_EQ(step(), 8u) << std::hex << op;
        EXPECT_EQ(z80.PC.w.w, 0x4002) << std::hex << op;
        EXPECT_EQ(z80.AF.w.w, before.AF.w.w) << std::hex << op;
        EXPECT_EQ(z80.BC.w.w, before.BC.w.w) << std::hex << op;
        EXPECT_EQ(z80.HL.w.w, before.HL.w.w) << std::hex << op;
    }
}

// ---- The index registers ----

TEST_F(Instructions, IndexPrefixesReplaceHlButNotAlongsideADisplacement) {
    // HL = 0x1111, IX = 0x9000, IY = 0xA000, BC = DE = 0; 0x77 at IX+5 and IY+5.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint16_t hl_after, ix_after, iy_after, bc_after;
        uint16_t address; // the memory byte checked
        uint8_t memory_after;
    };
    // In the rotate and set rows the low three bits of the last byte name the register that also
    // receives the result. 0x00 names B, which gets 0x77 rotated left, 0xEE; 0xDC names the real
    // H, which gets 0x77 with bit 3 set, 0x7F. In a chain of prefixes the last one counts.
    const Case cases[] = {
        {"LD H,(IX+5) loads the real H", {0xDD, 0x66, 0x05}, 0x7711, 0x9000, 0xA000, 0x0000, 0x9005, 0x77},
        {"LD (IY+5),L stores the real L", {0xFD, 0x75, 0x05}, 0x1111, 0x9000, 0xA000, 0x0000, 0xA005, 0x11},
        {"LD IXH,n", {0xDD, 0x26, 0x42}, 0x1111, 0x4200, 0xA000, 0x0000, 0x9005, 0x77},
        {"LD C,IYH", {0xFD, 0x4C}, 0x1111, 0x9000, 0xA000, 0x00A0, 0x9005, 0x77},
        {"EX DE,HL under DD exchanges HL", {0xDD, 0xEB}, 0x0000, 0x9000, 0xA000, 0x0000, 0x9005, 0x77},
        {"LD (IX+5),n", {0xDD, 0x36, 0x05, 0x99}, 0x1111, 0x9000, 0xA000, 0x0000, 0x9005, 0x99},
        {"ADD IX,IX", {0xDD, 0x29}, 0x1111, 0x2000, 0xA000, 0x0000, 0x9005, 0x77},
        {"DD CB d 00 rotates (IX+d) and copies into B",
         {0xDD, 0xCB, 0x05, 0x00},
         0x1111,
         0x9000,
         0xA000,
         0xEE00,
         0x9005,
         0xEE},
        {"FD CB d DC sets bit 3 of (IY+d) and copies into the real H",
         {0xFD, 0xCB, 0x05, 0xDC},
         0x7F11,
         0x9000,
         0xA000,
         0x0000,
         0xA005,
         0x7F},
        {"DD CB d 46 tests (IX+d) whatever the low bits",
         {0xDD, 0xCB, 0x05, 0x41},
         0x1111,
         0x9000,
         0xA000,
         0x0000,
         0x9005,
         0x77},
        {"DD DD DD LD HL,nn loads IX only",
         {0xDD, 0xDD, 0xDD, 0x21, 0x34, 0x12},
         0x1111,
         0x1234,
         0xA000,
         0x0000,
         0x9005,
         0x77},
        {"DD FD LD HL,nn loads IY only",
         {0xDD, 0xFD, 0x21, 0x34, 0x12},
         0x1111,
         0x9000,
         0x1234,
         0x0000,
         0x9005,
         0x77},
    };
    for (const Case& c : cases) {
        // The zeros expected from BC and DE come from this reset. The two memory bytes are planted
        // again for each row because earlier rows overwrite them.
        fresh_registers();
        z80.HL.w.w = 0x1111;
        z80.IX.w.w = 0x9000;
        z80.IY.w.w = 0xA000;
        ram[0x9005] = 0x77;
        ram[0xA005] = 0x77;
        run(c.bytes);
        EXPECT_EQ(z80.HL.w.w, c.hl_after) << c.name;
        EXPECT_EQ(z80.IX.w.w, c.ix_after) << c.name;
        EXPECT_EQ(z80.IY.w.w, c.iy_after) << c.name;
        EXPECT_EQ(z80.BC.w.w, c.bc_after) << c.name;
        EXPECT_EQ(ram[c.address], c.memory_after) << c.name;
    }
}

TEST_F(Instructions, IndexedPrefixOnAnInstructionWithoutHlOnlyCostsTime) {
    fresh_registers();
    z80.BC.w.w = 0x1234;
    program(0x4000, {0xDD, 0x00, 0xFD, 0x03});
    // The prefix costs 4 T-states on top of 4 for NOP, then on top of 8 for INC BC. One step
    // covers prefix and opcode together.
    EXPECT_EQ(step(), 8u);
    EXPECT_EQ(step(), 12u);
    EXPECT_EQ(z80.BC.w.w, 0x1235);
    EXPECT_EQ(z80.PC.w.w, 0x4004);
}

// ---- Block instructions ----

TEST_F(Instructions, LdirCopiesUntilBcRunsOut) {
    fresh_registers();
    z80.HL.w.w = 0x9000;
    z80.DE.w.w = 0xA000;
    z80.BC.w.w = 1;
    ram[0x9000] = 0x5A;
    run({0xED, 0xB0});
    EXPECT_EQ(ram[0xA000], 0x5A);
    EXPECT_EQ(z80.BC.w.w, 0);
    EXPECT_EQ(z80.AF.b.l & FLAG_PV, 0);

    // BC = 0 means 65536 bytes, one per execution; here the whole bank is copied onto itself.
    fresh_registers();
    // Source and destination are equal, so the instruction at 0x4000 survives being copied over.
    // The steps are counted here because run stops after 100; the bound of 70000 lies above 65536,
    // so an endless repeat ends in a failed count.
    z80.HL.w.w = 0x0000;
    z80.DE.w.w = 0x0000;
    z80.BC.w.w = 0;
    program(0x4000, {0xED, 0xB0});
    int executions = 0;
    while (z80.PC.w.w == 0x4000 && executions < 70000) {
        step();
        executions++;
    }
    EXPECT_EQ(executions, 65536);
    EXPECT_EQ(z80.HL.w.w, 0x0000);
}

TEST_F(Instructions, CpirStopsAtTheFirstMatch) {
    fresh_registers();
    z80.AF.b.h = 0x42;
    z80.HL.w.w = 0x9000;
    // Four bytes are compared, so HL ends one past the match and BC is 0x100 - 4 = 0xFC, not zero,
    // which keeps P/V set. The three bytes before the match are not written here and must not hold
    // 0x42.
    z80.BC.w.w = 0x0100;
    ram[0x9003] = 0x42;
    run({0xED, 0xB1});
    EXPECT_EQ(z80.HL.w.w, 0x9004);
    EXPECT_EQ(z80.BC.w.w, 0x00FC);
    EXPECT_TRUE(z80.AF.b.l & FLAG_Z);
    EXPECT_TRUE(z80.AF.b.l & FLAG_PV);
    EXPECT_EQ(z80.short_ack, 0);
}

TEST_F(Instructions, BlockTransferFlagCopiesComeFromTheByteMovedPlusA) {
    // LDI: n = byte + A; bit 5 = bit 1 of n, bit 3 = bit 3 of n.
    struct Case {
        uint8_t byte, a, copies;
    };
    // 0x05 + 0x05 = 0x0A has bits 1 and 3, so both flags are set; 0x00 + 0x02 sets FLAG_5 through
    // bit 1 alone.
    const Case cases[] = {
        {0x00, 0x02, FLAG_5}, {0x08, 0x00, FLAG_3}, {0x05, 0x05, FLAG_5 | FLAG_3}, {0x10, 0x00, 0}};
    for (const Case& c : cases) {
        fresh_registers();
        z80.AF.b.h = c.a;
        z80.HL.w.w = 0x9000;
        z80.DE.w.w = 0xA000;
        z80.BC.w.w = 2;
        ram[0x9000] = c.byte;
        run({0xED, 0xA0});
        EXPECT_EQ(z80.AF.b.l & (FLAG_5 | FLAG_3), c.copies) << int(c.byte) << " + " << int(c.a);
        EXPECT_TRUE(z80.AF.b.l & FLAG_PV);
    }
}

TEST_F(Instructions, OtirSendsWithTheDecrementedBOnTheUpperLines) {
    fresh_registers();
    z80.BC.w.w = 0x01FF; // B = 1: the only byte goes to port 0x00FF
    z80.HL.w.w = 0x9000;
    ram[0x9000] = 0x80;
    // B reaches 0 in the first step, so PC is not moved back and run ends after one.
    run({0xED, 0xB3});
    EXPECT_EQ(z80.BC.w.w, 0x00FF);
    EXPECT_EQ(z80.HL.w.w, 0x9001);
    EXPECT_EQ(z80.PC.w.w, 0x4002);
    EXPECT_TRUE(z80.AF.b.l & FLAG_Z);
    EXPECT_TRUE(z80.AF.b.l & FLAG_N); // bit 7 of the byte sent
    // 0x80 + (L after the step = 0x01) does not pass 0xFF.
    EXPECT_EQ(z80.AF.b.l & (FLAG_H | FLAG_C), 0);
}

TEST_F(Instructions, IniCarriesWhenTheByteAndCPlusOnePassFF) {
    fresh_registers();
    // INI puts B on the port before decrementing it, the opposite of OTIR. The sum is 0xFF + (0x10
    // + 1) = 0x110, hence H and C; N is bit 7 of the byte, and S comes from the new B, 0xFE.
    z80.BC.w.w = 0xFF10; // port 0xFF10 reaches no device: the bus reads 0xFF
    z80.HL.w.w = 0x9000;
    run({0xED, 0xA2});
    EXPECT_EQ(ram[0x9000], 0xFF);
    EXPECT_EQ(z80.BC.b.h, 0xFE);
    EXPECT_EQ(z80.AF.b.l & (FLAG_H | FLAG_C | FLAG_N | FLAG_S), FLAG_H | FLAG_C | FLAG_N | FLAG_S);
}

TEST_F(Instructions, ReadModifyWriteReadsTheRomAndWritesTheRamBelow) {
    // Lower ROM on: INC (HL) at 0x0010 reads the ROM byte and stores it, plus one, in RAM.
    memory_blocks.system_rom[0x0010] = 0x41;
    ram[0x0010] = 0x00;
    // Only the upper ROM's off bit is set, so the lower ROM stays on; the map has to be updated
    // before the change takes effect. Different bytes in ROM and RAM tell the sources apart:
    // reading RAM would store 0x01.
    gate_array.rom_config = GA_UPPER_ROM_OFF;
    update_memory_map();
    fresh_registers();
    z80.HL.w.w = 0x0010;
    run({0x34});
    EXPECT_EQ(ram[0x0010], 0x42);
    EXPECT_EQ(read_byte(0x0010), 0x41);
}

} // namespace
