// The processor's hidden state and the flag rules of the real chip that the exercisers reach only
// in part: MEMPTR, the Q latch behind SCF and CCF, EI's flip-flops, BIT's bits 5 and 3, the block
// I/O flags and the flags of a repeating block instruction's step. Every expected value below is
// worked out by hand from the rule its table names.
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "machine/gate_array.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "machine/z80_machine.h"
#include "session/machine_files.h"

namespace {

constexpr uint16_t WZ_BEFORE = 0xCCCC; // what MEMPTR holds before each case

struct Case {
    const char* name;
    uint16_t address; // where the bytes are placed and run
    std::vector<uint8_t> bytes;
    std::function<void()> before;
    int steps;
    uint8_t f_after;       // only the flag tables look at it
    uint16_t wz_after = 0; // only the MEMPTR tables look at it
};

class Silicon : public Z80Machine {
  protected:
    // A fresh processor (F = 0, MEMPTR = WZ_BEFORE, SP = 0x8000, mode 1, PPI ports as outputs),
    // then the case's own state, then its steps.
    static void run(const Case& c) {
        z80_reset();
        z80.AF.b.l = 0;
        z80.SP.w.w = 0x8000;
        z80.im = 1;
        z80.WZ.w.w = WZ_BEFORE;
        ppi.control = 0;
        for (size_t i = 0; i < c.bytes.size(); i++)
            ram[static_cast<uint16_t>(c.address + i)] = c.bytes[i];
        z80.PC.w.w = c.address;
        if (c.before) c.before();
        for (int i = 0; i < c.steps; i++)
            step();
    }
    static void check_flags(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            run(c);
            EXPECT_EQ(z80.AF.b.l, c.f_after) << c.name;
        }
    }
    static void check_memptr(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            run(c);
            EXPECT_EQ(z80.WZ.w.w, c.wz_after) << c.name;
        }
    }
};

// Flag bits 5 and 3 of BIT: the register's own for BIT n,r; the high byte of IX+d for the indexed
// form; the high byte of MEMPTR for BIT n,(HL). S, Z and P/V still come from the tested bit.
TEST_F(Silicon, BitTakesBitsFiveAndThreeFromTheRegisterTheAddressOrMemptr) {
    check_flags({
        {"BIT 0,B of 0x28: Z, P/V, H, and 5, 3 from B",
         0x4000,
         {0xCB, 0x40},
         [] { z80.BC.b.h = 0x28; },
         1,
         0x7C},
        {"BIT 3,A of 0x08, C kept",
         0x4000,
         {0xCB, 0x5F},
         [] {
             z80.AF.b.h = 0x08;
             z80.AF.b.l = FLAG_C;
         },
         1,
         0x19},
        {"BIT 7,H of 0xFF: S, H, 5, 3", 0x4000, {0xCB, 0x7C}, [] { z80.HL.b.h = 0xFF; }, 1, 0xB8},
        {"BIT 0,(HL) of 0: 5, 3 from MEMPTR 0x28xx",
         0x4000,
         {0xCB, 0x46},
         [] {
             z80.HL.w.w = 0x9000;
             ram[0x9000] = 0x00;
             z80.WZ.w.w = 0x2834;
         },
         1,
         0x7C},
        {"BIT 5,(HL) of 0x20 with MEMPTR 0: none from the value",
         0x4000,
         {0xCB, 0x6E},
         [] {
             z80.HL.w.w = 0x9000;
             ram[0x9000] = 0x20;
             z80.WZ.w.w = 0x0000;
         },
         1,
         0x10},
        {"BIT 0,(HL) after LD A,(0x2834): MEMPTR 0x2835",
         0x4000,
         {0x3A, 0x34, 0x28, 0xCB, 0x46},
         [] {
             z80.HL.w.w = 0x9000;
             ram[0x9000] = 0x00;
         },
         2,
         0x7C},
        {"BIT 1,(IX+2) at 0x2801: 5, 3 from 0x28",
         0x4000,
         {0xDD, 0xCB, 0x02, 0x4E},
         [] {
             z80.IX.w.w = 0x27FF;
             ram[0x2801] = 0x02;
         },
         1,
         0x38},
        {"BIT 7,(IY-1) of 0xA8 at 0x07FF: S, H, none from the value",
         0x4000,
         {0xFD, 0xCB, 0xFF, 0x7E},
         [] {
             z80.IY.w.w = 0x0800;
             ram[0x07FF] = 0xA8;
         },
         1,
         0x90},
    });
}

// Every instruction that moves MEMPTR, and some that leave it (WZ_BEFORE) alone.
TEST_F(Silicon, MemptrFollowsTheInstructionsThatUseIt) {
    auto a = [](uint8_t value) { return [value] { z80.AF.b.h = value; }; };
    check_memptr({
        {"LD A,(nn): nn + 1", 0x4000, {0x3A, 0x34, 0x12}, {}, 1, 0, 0x1235},
        {"LD (nn),A: A, then the low byte of nn + 1", 0x4000, {0x32, 0xFF, 0x12}, a(0x56), 1, 0, 0x5600},
        {"LD A,(BC): BC + 1", 0x4000, {0x0A}, [] { z80.BC.w.w = 0x4FFF; }, 1, 0, 0x5000},
        {"LD A,(DE): DE + 1", 0x4000, {0x1A}, [] { z80.DE.w.w = 0x9010; }, 1, 0, 0x9011},
        {"LD (BC),A: A, then the low byte of BC + 1",
         0x4000,
         {0x02},
         [] {
             z80.AF.b.h = 0x77;
             z80.BC.w.w = 0x90FF;
         },
         1,
         0,
         0x7700},
        {"LD (DE),A", 0x4000, {0x12}, [] { z80.AF.b.h = 0x77, z80.DE.w.w = 0x9010; }, 1, 0, 0x7711},
        {"LD HL,(nn)", 0x4000, {0x2A, 0x00, 0x90}, {}, 1, 0, 0x9001},
        {"LD (nn),HL", 0x4000, {0x22, 0x00, 0x90}, {}, 1, 0, 0x9001},
        {"LD (nn),DE", 0x4000, {0xED, 0x53, 0x00, 0x90}, {}, 1, 0, 0x9001},
        {"LD SP,(nn)", 0x4000, {0xED, 0x7B, 0x00, 0x90}, {}, 1, 0, 0x9001},
        {"LD IX,(nn) carries into the high byte", 0x4000, {0xDD, 0x2A, 0xFF, 0x90}, {}, 1, 0, 0x9100},
        {"EX (SP),HL: the new HL",
         0x4000,
         {0xE3},
         [] { ram[0x8000] = 0x34, ram[0x8001] = 0x12; },
         1,
         0,
         0x1234},
        {"EX (SP),IY: the new IY",
         0x4000,
         {0xFD, 0xE3},
         [] { ram[0x8000] = 0x78, ram[0x8001] = 0x56; },
         1,
         0,
         0x5678},
        {"ADD HL,BC: HL + 1 before the sum",
         0x4000,
         {0x09},
         [] { z80.HL.w.w = 0x1FFF, z80.BC.w.w = 1; },
         1,
         0,
         0x2000},
        {"ADC HL,DE at HL = 0xFFFF wraps", 0x4000, {0xED, 0x5A}, [] { z80.HL.w.w = 0xFFFF; }, 1, 0, 0x0000},
        {"SBC HL,BC", 0x4000, {0xED, 0x42}, [] { z80.HL.w.w = 0x1000; }, 1, 0, 0x1001},
        {"ADD IX,SP", 0x4000, {0xDD, 0x39}, [] { z80.IX.w.w = 0x3000; }, 1, 0, 0x3001},
        {"JP nn", 0x4000, {0xC3, 0x00, 0x50}, {}, 1, 0, 0x5000},
        {"JP NZ,nn not taken", 0x4000, {0xC2, 0x00, 0x50}, [] { z80.AF.b.l = FLAG_Z; }, 1, 0, 0x5000},
        {"JP (HL) leaves it", 0x4000, {0xE9}, [] { z80.HL.w.w = 0x5000; }, 1, 0, WZ_BEFORE},
        {"CALL nn", 0x4000, {0xCD, 0x00, 0x50}, {}, 1, 0, 0x5000},
        {"CALL NZ,nn not taken", 0x4000, {0xC4, 0x00, 0x50}, [] { z80.AF.b.l = FLAG_Z; }, 1, 0, 0x5000},
        {"JR +5: the target", 0x4000, {0x18, 0x05}, {}, 1, 0, 0x4007},
        {"JR NZ not taken leaves it", 0x4000, {0x20, 0x05}, [] { z80.AF.b.l = FLAG_Z; }, 1, 0, WZ_BEFORE},
        {"JR Z taken backwards", 0x4000, {0x28, 0xFE}, [] { z80.AF.b.l = FLAG_Z; }, 1, 0, 0x4000},
        {"DJNZ taken", 0x4000, {0x10, 0x10}, [] { z80.BC.b.h = 2; }, 1, 0, 0x4012},
        {"DJNZ falling through leaves it", 0x4000, {0x10, 0x10}, [] { z80.BC.b.h = 1; }, 1, 0, WZ_BEFORE},
        {"RET: the address popped",
         0x4000,
         {0xC9},
         [] { ram[0x8000] = 0x78, ram[0x8001] = 0x56; },
         1,
         0,
         0x5678},
        {"RET Z not taken leaves it", 0x4000, {0xC8}, {}, 1, 0, WZ_BEFORE},
        {"RETN", 0x4000, {0xED, 0x45}, [] { ram[0x8000] = 0x00, ram[0x8001] = 0x60; }, 1, 0, 0x6000},
        {"RST 28h", 0x4000, {0xEF}, {}, 1, 0, 0x0028},
        {"PUSH, POP, LD SP,HL, EX DE,HL leave it", 0x4000, {0xC5, 0xD1, 0xF9, 0xEB}, {}, 4, 0, WZ_BEFORE},
        {"LD B,(IX-3): IX + d", 0x4000, {0xDD, 0x46, 0xFD}, [] { z80.IX.w.w = 0x9003; }, 1, 0, 0x9000},
        {"LD (IY+2),n", 0x4000, {0xFD, 0x36, 0x02, 0x55}, [] { z80.IY.w.w = 0x9000; }, 1, 0, 0x9002},
        {"ADD A,(IX+127)", 0x4000, {0xDD, 0x86, 0x7F}, [] { z80.IX.w.w = 0x9000; }, 1, 0, 0x907F},
        {"SET 0,(IX+1)", 0x4000, {0xDD, 0xCB, 0x01, 0xC6}, [] { z80.IX.w.w = 0x9000; }, 1, 0, 0x9001},
        {"LD A,(HL) leaves it", 0x4000, {0x7E}, [] { z80.HL.w.w = 0x9000; }, 1, 0, WZ_BEFORE},
        {"IN A,(n): A, n, plus one", 0x4000, {0xDB, 0xFF}, a(0x12), 1, 0, 0x1300},
        {"OUT (n),A: A, then the low byte of n + 1", 0x4000, {0xD3, 0xFF}, a(0xFF), 1, 0, 0xFF00},
        {"IN B,(C): BC + 1", 0x4000, {0xED, 0x40}, [] { z80.BC.w.w = 0xFF10; }, 1, 0, 0xFF11},
        {"OUT (C),A: BC + 1", 0x4000, {0xED, 0x79}, [] { z80.BC.w.w = 0xFF10; }, 1, 0, 0xFF11},
        {"RLD: HL + 1", 0x4000, {0xED, 0x6F}, [] { z80.HL.w.w = 0x9000; }, 1, 0, 0x9001},
        {"RRD: HL + 1", 0x4000, {0xED, 0x67}, [] { z80.HL.w.w = 0x90FF; }, 1, 0, 0x9100},
        {"CPI: one up", 0x4000, {0xED, 0xA1}, [] { z80.BC.w.w = 5; }, 1, 0, WZ_BEFORE + 1},
        {"CPD: one down", 0x4000, {0xED, 0xA9}, [] { z80.BC.w.w = 5; }, 1, 0, WZ_BEFORE - 1},
        {"CPIR repeating: the instruction + 1",
         0x4000,
         {0xED, 0xB1},
         [] {
             z80.BC.w.w = 5, z80.HL.w.w = 0x9000, z80.AF.b.h = 0x01;
             ram[0x9000] = 0x00;
         },
         1,
         0,
         0x4001},
        {"CPIR stopping at a match: as CPI",
         0x4000,
         {0xED, 0xB1},
         [] {
             z80.BC.w.w = 5, z80.HL.w.w = 0x9000;
             ram[0x9000] = 0x00;
         },
         1,
         0,
         WZ_BEFORE + 1},
        {"CPDR stopping at BC = 0: as CPD",
         0x4000,
         {0xED, 0xB9},
         [] { z80.BC.w.w = 1, z80.AF.b.h = 0x01; },
         1,
         0,
         WZ_BEFORE - 1},
        {"LDI leaves it", 0x4000, {0xED, 0xA0}, [] { z80.BC.w.w = 5; }, 1, 0, WZ_BEFORE},
        {"LDIR repeating: the instruction + 1", 0x5000, {0xED, 0xB0}, [] { z80.BC.w.w = 5; }, 1, 0, 0x5001},
        {"LDDR's last step leaves it", 0x5000, {0xED, 0xB8}, [] { z80.BC.w.w = 1; }, 1, 0, WZ_BEFORE},
        {"INI: BC before + 1", 0x4000, {0xED, 0xA2}, [] { z80.BC.w.w = 0xFF10; }, 1, 0, 0xFF11},
        {"IND: BC before - 1", 0x4000, {0xED, 0xAA}, [] { z80.BC.w.w = 0xFF10; }, 1, 0, 0xFF0F},
        // A repeating block I/O step moves PC back onto the instruction and leaves MEMPTR one past
        // its first byte, as LDIR and CPIR do; only the last step keeps INI's or OUTI's value.
        {"INIR repeating: the instruction + 1", 0x5000, {0xED, 0xB2}, [] { z80.BC.w.w = 0xFF10; }, 1, 0, 0x5001},
        {"INDR repeating: the instruction + 1", 0x5000, {0xED, 0xBA}, [] { z80.BC.w.w = 0xFF10; }, 1, 0, 0x5001},
        {"OTIR repeating: the instruction + 1", 0x5000, {0xED, 0xB3}, [] { z80.BC.w.w = 0x0210; }, 1, 0, 0x5001},
        {"OTDR repeating: the instruction + 1", 0x5000, {0xED, 0xBB}, [] { z80.BC.w.w = 0x0210; }, 1, 0, 0x5001},
        {"INIR's last step: as INI", 0x4000, {0xED, 0xB2}, [] { z80.BC.w.w = 0x0110; }, 1, 0, 0x0111},
        {"OTDR's last step: as OUTD", 0x4000, {0xED, 0xBB}, [] { z80.BC.w.w = 0x0110; }, 1, 0, 0x000F},
        {"OUTI: BC after + 1", 0x4000, {0xED, 0xA3}, [] { z80.BC.w.w = 0x0110; }, 1, 0, 0x0011},
        {"OUTD: BC after - 1", 0x4000, {0xED, 0xAB}, [] { z80.BC.w.w = 0x0110; }, 1, 0, 0x000F},
        {"interrupt in mode 1: 0x0038",
         0x4000,
         {0x00},
         [] {
             z80.iff1 = z80.iff2 = IFF_ENABLED;
             z80.irq_pending = 1;
         },
         1,
         0,
         0x0038},
        {"interrupt in mode 2: the vector",
         0x4000,
         {0x00},
         [] {
             z80.iff1 = z80.iff2 = IFF_ENABLED;
             z80.irq_pending = 1;
             z80.im = 2;
             z80.I = 0x90;
             ram[0x90FF] = 0x34, ram[0x9100] = 0x62;
         },
         1,
         0,
         0x6234},
    });
}

TEST_F(Silicon, MemptrStartsAtZeroAndIsNotPartOfASnapshot) {
    z80.WZ.w.w = 0x1234;
    z80_reset();
    EXPECT_EQ(z80.WZ.w.w, 0);
    uint8_t header[SNA_HEADER_SIZE];
    build_snapshot_header(header, snapshot_machine());
    z80.WZ.w.w = 0x1234;
    uint8_t other[SNA_HEADER_SIZE];
    build_snapshot_header(other, snapshot_machine());
    EXPECT_EQ(0, std::memcmp(header, other, SNA_HEADER_SIZE));
}

// SCF and CCF: bits 5 and 3 are A's alone when the instruction before wrote the flags (Q holds
// F), A OR F when it did not (Q holds 0). CP 0x28 with A = 0 leaves F = 0xBB (S, 5, H, 3, N, C).
TEST_F(Silicon, ScfAndCcfSeeTheQLatch) {
    auto f28 = [] { z80.AF.b.l = 0x28; };
    check_flags({
        {"SCF after NOP: from A OR F", 0x4000, {0x00, 0x37}, f28, 2, 0x29},
        {"SCF after CP: from A", 0x4000, {0xFE, 0x28, 0x37}, {}, 2, 0x81},
        {"SCF after CP and LD B,A: from A OR F", 0x4000, {0xFE, 0x28, 0x47, 0x37}, {}, 3, 0xA9},
        {"CCF after CP: H from C, from A", 0x4000, {0xFE, 0x28, 0x3F}, {}, 2, 0x90},
        {"CCF after NOP: from A OR F", 0x4000, {0x00, 0x3F}, [] { z80.AF.b.l = 0x29; }, 2, 0x38},
        {"SCF twice: the second sees the first's flags", 0x4000, {0x37, 0x37}, f28, 2, 0x01},
        {"SCF after POP AF: F came as data",
         0x4000,
         {0xF1, 0x37},
         [] { ram[0x8000] = 0x28, ram[0x8001] = 0x00; },
         2,
         0x29},
        // A DD or FD prefix is no instruction of its own to the Q latch: it neither clears it nor
        // sets it.
        {"DD SCF after CP: from A", 0x4000, {0xFE, 0x28, 0xDD, 0x37}, {}, 2, 0x81},
        {"FD CCF after CP: from A", 0x4000, {0xFE, 0x28, 0xFD, 0x3F}, {}, 2, 0x90},
        {"DD FD DD SCF after CP: from A", 0x4000, {0xFE, 0x28, 0xDD, 0xFD, 0xDD, 0x37}, {}, 2, 0x81},
        {"DD SCF after NOP: from A OR F", 0x4000, {0x00, 0xDD, 0x37}, f28, 2, 0x29},
        {"SCF after DD LD IX,nn after CP: from A OR F",
         0x4000,
         {0xFE, 0x28, 0xDD, 0x21, 0x00, 0x00, 0x37},
         {},
         3,
         0xA9},
        {"SCF after BIT 0,B of 0x28: from A", 0x4000, {0xCB, 0x40, 0x37}, [] { z80.BC.b.h = 0x28; }, 2, 0x45},
        {"SCF after CP, LD R,A: from A OR F (the fetch count restarts)",
         0x4000,
         {0xFE, 0x28, 0xED, 0x4F, 0x37},
         [] { z80.AF.b.h = 0x01; },
         3,
         0xA9},
        {"SCF at the interrupt handler after CP: from A OR F",
         0x4000,
         {0xFE, 0x28},
         [] {
             ram[0x0038] = 0x37;
             z80.iff1 = z80.iff2 = IFF_ENABLED;
             z80.irq_pending = 1;
         },
         2,
         0xA9},
    });
}

// EI sets both flip-flops at once; only the acceptance of a request waits one instruction.
TEST_F(Silicon, EiSetsBothFlipFlopsAtOnce) {
    check_flags({
        {"EI, LD A,I: P/V set", 0x4000, {0xFB, 0xED, 0x57}, [] { z80.I = 0x01; }, 2, FLAG_PV},
        {"EI, LD A,R: P/V set", 0x4000, {0xFB, 0xED, 0x5F}, [] { z80.R = 0x10; }, 2, FLAG_PV},
        {"DI, LD A,I: P/V clear", 0x4000, {0xF3, 0xED, 0x57}, [] { z80.I = 0x01; }, 2, 0},
    });

    run({"EI with a request waiting", 0x4000, {0xFB, 0x00}, [] { z80.irq_pending = 1; }, 1, 0, 0});
    EXPECT_EQ(z80.iff1, IFF_ENABLED);
    EXPECT_EQ(z80.iff2, IFF_ENABLED);
    EXPECT_EQ(z80.PC.w.w, 0x4001); // not yet accepted
    // A snapshot taken now stores both flip-flops set (bytes 0x1B and 0x1C of the header).
    uint8_t header[SNA_HEADER_SIZE];
    build_snapshot_header(header, snapshot_machine());
    EXPECT_EQ(header[0x1B], 1);
    EXPECT_EQ(header[0x1C], 1);
    step();
    EXPECT_EQ(z80.PC.w.w, 0x0038);
    EXPECT_EQ(z80.iff1 | z80.iff2, 0);
}

// INI, IND, OUTI, OUTD with k the byte moved and t = C + 1, C - 1 or L after the step: H and C
// when k + t passes 0xFF; P/V the parity of ((k + t) & 7) XOR B; N bit 7 of k; S, Z, 5, 3 of B.
// Ports: 0xFFxx, 0xC9xx and the like reach no device and read 0xFF; 0xF4xx reads the PPI's
// port A latch, 0xC1xx its port B latch (both outputs here).
TEST_F(Silicon, BlockInputOutputFlags) {
    check_flags({
        // k 0x80 + L 0x00 = 0x80; 0 ^ B 0x00 even. (C + 1 would give 0x91, odd.)
        {"OUTI takes L, not C",
         0x4000,
         {0xED, 0xA3},
         [] {
             z80.BC.w.w = 0x0110;
             z80.HL.w.w = 0x90FF;
             ram[0x90FF] = 0x80;
         },
         1,
         0x46},
        // 0xF0 + 0x11 = 0x101: H, C; 1 ^ 0xF8 = 0xF9 even; S, 5, 3 of B 0xF8.
        {"OUTI carrying, B 0xF8",
         0x4000,
         {0xED, 0xA3},
         [] {
             z80.BC.w.w = 0xF900;
             z80.HL.w.w = 0x9010;
             ram[0x9010] = 0xF0;
         },
         1,
         0xBF},
        // 0x7F + L 0x8F = 0x10E: H, C; 6 ^ 0x80 = 0x86 odd; N clear; S of B 0x80.
        {"OUTD carrying, k below 0x80",
         0x4000,
         {0xED, 0xAB},
         [] {
             z80.BC.w.w = 0x8100;
             z80.HL.w.w = 0x9090;
             ram[0x9090] = 0x7F;
         },
         1,
         0x91},
        // 0xFF + (C + 1 = 0x11) = 0x110: H, C; 0 ^ 0xFE odd; N; S, 5, 3 of 0xFE.
        {"INI from no device", 0x4000, {0xED, 0xA2}, [] { z80.BC.w.w = 0xFF10; }, 1, 0xBB},
        // 0x01 + (C - 1 = 0xFF) = 0x100: H, C; 0 ^ 0xF3 even; S, 5 of 0xF3.
        {"IND of 0x01, C = 0",
         0x4000,
         {0xED, 0xAA},
         [] {
             z80.BC.w.w = 0xF400;
             ppi.port_a = 0x01;
         },
         1,
         0xB5},
        // 0x80 + (C + 1 = 0x80) = 0x100: H, C; 0 ^ 0xF3 even; N.
        {"INI of 0x80",
         0x4000,
         {0xED, 0xA2},
         [] {
             z80.BC.w.w = 0xF47F;
             ppi.port_a = 0x80;
         },
         1,
         0xB7},
        // 0xFF + (C + 1 = 0) = 0xFF: no carry; 7 ^ B 0 odd; Z, N.
        {"INIR's last step: no carry, B 0", 0x4000, {0xED, 0xB2}, [] { z80.BC.w.w = 0x01FF; }, 1, 0x42},
    });
}

// A repeating step (BC or B not 0, PC moved back): bits 5 and 3 from bits 13 and 11 of PC. For
// the I/O forms also, with the carry of k + t: H = the half carry of B - 1 (k bit 7 set) or of
// B + 1 (clear), P/V flipped when the low three bits of that B - 1 / B + 1 have odd parity;
// without the carry H = 0 and P/V flipped when B's low three bits have odd parity.
TEST_F(Silicon, RepeatingBlockStepsTakeBitsFiveAndThreeFromPc) {
    check_flags({
        // byte 0 + A 0: no copies of its own; P/V for BC 2; PC 0x28xx gives 5 and 3.
        {"LDIR at 0x2800",
         0x2800,
         {0xED, 0xB0},
         [] {
             z80.BC.w.w = 3, z80.HL.w.w = 0x9000, z80.DE.w.w = 0xA000;
             ram[0x9000] = 0x00;
         },
         1,
         0x2C},
        // byte 0x0A would give 5 and 3; PC 0x40xx gives neither.
        {"LDIR at 0x4000",
         0x4000,
         {0xED, 0xB0},
         [] {
             z80.BC.w.w = 3, z80.HL.w.w = 0x9000, z80.DE.w.w = 0xA000;
             ram[0x9000] = 0x0A;
         },
         1,
         0x04},
        {"LDIR's last step at 0x2800: from the byte",
         0x2800,
         {0xED, 0xB0},
         [] {
             z80.BC.w.w = 1, z80.HL.w.w = 0x9000, z80.DE.w.w = 0xA000;
             ram[0x9000] = 0x02;
         },
         1,
         0x20},
        {"LDDR at 0x6000: 5 only", 0x6000, {0xED, 0xB8}, [] { z80.BC.w.w = 2; }, 1, 0x24},
        // 0x10 - 0x01 = 0x0F with a half borrow: n 0x0E would give 5 and 3; PC 0x48xx gives 3.
        {"CPIR at 0x4800",
         0x4800,
         {0xED, 0xB1},
         [] {
             z80.BC.w.w = 5, z80.HL.w.w = 0x9000, z80.AF.w.w = 0x1001;
             ram[0x9000] = 0x01;
         },
         1,
         0x1F},
        {"CPIR matching: not repeating",
         0x4800,
         {0xED, 0xB1},
         [] {
             z80.BC.w.w = 5, z80.HL.w.w = 0x9000;
             ram[0x9000] = 0x00;
         },
         1,
         0x46},
        // 0x05 - 0x01 = 0x04: no half borrow; PC 0x20xx gives 5.
        {"CPDR at 0x2000",
         0x2000,
         {0xED, 0xB9},
         [] {
             z80.BC.w.w = 3, z80.HL.w.w = 0x9000, z80.AF.b.h = 0x05;
             ram[0x9000] = 0x01;
         },
         1,
         0x26},
        // B 0x90; 0x80 + L 0x80 carries; k bit 7: B - 1 = 0x8F, half borrow: H; 7 odd: P/V 1 -> 0.
        {"OTIR, carry, k 0x80, B 0x90",
         0x4000,
         {0xED, 0xB3},
         [] {
             z80.BC.w.w = 0x9100, z80.HL.w.w = 0x907F;
             ram[0x907F] = 0x80;
         },
         1,
         0x93},
        // B 0x86; 0xFF + L 0x01 carries; B - 1 = 0x85: no half borrow, H 1 -> 0; 5 even: P/V stays 0.
        {"OTIR, carry, k 0xFF, B 0x86",
         0x4000,
         {0xED, 0xB3},
         [] {
             z80.BC.w.w = 0x8700, z80.HL.w.w = 0x9000;
             ram[0x9000] = 0xFF;
         },
         1,
         0x83},
        // B 0xAF; 0x7F + L 0x90 carries; k bit 7 clear: B + 1 = 0xB0, half carry: H; 0 even: P/V stays 0.
        {"OTDR, carry, k 0x7F, B 0xAF",
         0x4000,
         {0xED, 0xBB},
         [] {
             z80.BC.w.w = 0xB000, z80.HL.w.w = 0x9091;
             ram[0x9091] = 0x7F;
         },
         1,
         0x91},
        // B 0xA2; 0x40 + L 0xC0 carries; B + 1 = 0xA3: no half carry, H 1 -> 0; 3 even: P/V stays 0.
        {"OTDR, carry, k 0x40, B 0xA2",
         0x4000,
         {0xED, 0xBB},
         [] {
             z80.BC.w.w = 0xA300, z80.HL.w.w = 0x90C1;
             ram[0x90C1] = 0x40;
         },
         1,
         0x81},
        // B 0xCC; 0xFF + (C + 1 = 0) does not carry; P/V 7 ^ 0xCC odd: 0; B & 7 = 4 odd: P/V -> 1.
        {"INIR, no carry, B 0xCC", 0x4000, {0xED, 0xB2}, [] { z80.BC.w.w = 0xCDFF; }, 1, 0x86},
        // B 0xF3; 0x7F + 0x91 carries; P/V 0 ^ 0xF3 even: 1; B + 1 = 0xF4: no half carry; 4 odd: P/V -> 0;
        // PC 0x48xx gives 3.
        {"INIR, carry, k 0x7F, at 0x4800",
         0x4800,
         {0xED, 0xB2},
         [] {
             z80.BC.w.w = 0xF490;
             ppi.port_a = 0x7F;
         },
         1,
         0x89},
        // B 0xC0; 0x80 + (C - 1 = 0x80) carries; P/V 0 ^ 0xC0 even: 1; B - 1 = 0xBF, half borrow: H;
        // 7 odd: P/V -> 0; PC 0x60xx gives 5.
        {"INDR, carry, k 0x80, at 0x6000",
         0x6000,
         {0xED, 0xBA},
         [] {
             z80.BC.w.w = 0xC181;
             ppi.port_b = 0x80;
         },
         1,
         0xB3},
    });
}

} // namespace
