// Instruction durations on the CPC, measured through the real loop: every opcode of every prefix
// group against the time of its bus cycles as the CPC stretches them, taken conditions and
// repetitions, where port accesses fall inside their instruction, and the interrupt acknowledge.
#include <array>
#include <cstdint>
#include <string>

#include "session/settings.h"
#include "machine/crtc.h"
#include "machine/gate_array.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "machine/z80.h"
#include "machine/z80_machine.h"

namespace {

// ---- Each instruction's time from its bus cycles ----
//
// The expected durations here are not copied from the core's cycle grids: they are worked out
// from the Z80's machine cycles as the databook lists them, stretched the way the CPC stretches
// them. The Gate Array holds /WAIT low for three T-states in every four, so a bus cycle can only
// pass its wait sample in the fourth. A memory cycle (opcode fetch, read, write) samples /WAIT in
// its second T-state, an I/O cycle in its third (the wait state the Z80 inserts by itself); the
// processor idles until that T-state lands in the open one. Internal T-states (address
// arithmetic, the repeat of a block instruction) need no bus and are never stretched. The next
// opcode fetch starts on a microsecond boundary, so the instruction's time is rounded up to 4.
//
// A description is a list of bus cycles, each perhaps with internal T-states after it:
//   F  opcode fetch (4 T)   R  memory read (3 T)   W  memory write (3 T)
//   I  port input (4 T)     O  port output (4 T)   +n  n internal T-states after that cycle
// (a repeating block instruction's five come as a second +5)
// e.g. PUSH qq is "F+1 W W": a fetch of 5 T-states, then two writes.
constexpr int OPEN_PHASE = 1; // T-state in each group of four at which /WAIT is high

uint64_t cpc_time(const std::string& cycles) {
    uint64_t t = 0;
    for (size_t i = 0; i < cycles.size(); i++) {
        char kind = cycles[i];
        if (kind == ' ') continue;
        int length = 0, sample = 0;
        switch (kind) {
        case 'F': length = 4, sample = 1; break;
        case 'R':
        case 'W': length = 3, sample = 1; break;
        case 'I':
        case 'O': length = 4, sample = 2; break;
        default: ADD_FAILURE() << "bad bus cycle '" << kind << "' in \"" << cycles << '"'; return 0;
        }
        uint64_t waits = (OPEN_PHASE - (t + sample)) & 3;
        t += length + waits;
        while (i + 2 < cycles.size() && cycles[i + 1] == '+') {
            t += static_cast<uint64_t>(cycles[i + 2] - '0');
            i += 2;
        }
    }
    return (t + 3) & ~uint64_t(3);
}

// Opcode fields as the Z80's decoder sees them: x = bits 7-6, y = bits 5-3, z = bits 2-0,
// p = bits 5-4, q = bit 3. Register 6 names the (HL) operand.
struct Fields {
    int x, y, z, p, q;
};
constexpr Fields fields_of(int op) {
    return {op >> 6, (op >> 3) & 7, op & 7, (op >> 4) & 3, (op >> 3) & 1};
}
constexpr int REG_HL_MEMORY = 6;

// The bus cycles of an unprefixed instruction, a taken condition's included (`taken`: the
// condition holds, or DJNZ loops). Prefix bytes have no entry of their own here.
std::string main_cycles(int op, bool taken) {
    const Fields f = fields_of(op);
    switch (f.x) {
    case 0:
        switch (f.z) {
        case 0:
            if (f.y <= 1) return "F";                         // NOP, EX AF,AF'
            if (f.y == 2) return taken ? "F+1 R+5" : "F+1 R"; // DJNZ e
            if (f.y == 3) return "F R+5";                     // JR e
            return taken ? "F R+5" : "F R";                   // JR cc,e
        case 1: return f.q == 0 ? "F R R" : "F+7";            // LD rr,nn / ADD HL,rr
        case 2: {
            static const char* const STORES[] = {"F W", "F W", "F R R W W",
                                                 "F R R W"}; // LD (BC),A .. LD (nn),A
            static const char* const LOADS[] = {"F R", "F R", "F R R R R",
                                                "F R R R"}; // LD A,(BC) .. LD A,(nn)
            return f.q == 0 ? STORES[f.p] : LOADS[f.p];
        }
        case 3: return "F+2"; // INC rr / DEC rr
        case 4:
        case 5: return f.y == REG_HL_MEMORY ? "F R+1 W" : "F"; // INC r / DEC r
        case 6: return f.y == REG_HL_MEMORY ? "F R W" : "F R"; // LD r,n
        default: return "F";                                   // rotates of A, DAA, CPL, SCF, CCF
        }
    case 1: // LD r,r' and HALT
        if (op == 0x76) return "F";
        if (f.z == REG_HL_MEMORY) return "F R";
        if (f.y == REG_HL_MEMORY) return "F W";
        return "F";
    case 2: return f.z == REG_HL_MEMORY ? "F R" : "F"; // arithmetic and logic on A
    default:
        switch (f.z) {
        case 0: return taken ? "F+1 R R" : "F+1"; // RET cc
        case 1:
            if (f.q == 0) return "F R R"; // POP qq
            if (f.p == 0) return "F R R"; // RET
            if (f.p == 3) return "F+2";   // LD SP,HL
            return "F";                   // EXX, JP (HL)
        case 2: return "F R R";           // JP cc,nn: the address is read either way
        case 3: {
            static const char* const OTHERS[] = {"F R R",         "",  "F R O", "F R I",
                                                 "F R R+1 W W+2", "F", "F",     "F"};
            return OTHERS[f.y]; // JP nn, (CB), OUT (n),A, IN A,(n), EX (SP),HL, EX DE,HL, DI, EI
        }
        case 4: return taken ? "F R R+1 W W" : "F R R";      // CALL cc,nn
        case 5: return f.q == 0 ? "F+1 W W" : "F R R+1 W W"; // PUSH qq / CALL nn (the rest are prefixes)
        case 6: return "F R";                                // arithmetic and logic on A with n
        default: return "F+1 W W";                           // RST p
        }
    }
}

// Under DD or FD the (HL) operand becomes (IX+d) or (IY+d): the displacement is read and added
// in five internal T-states (LD (IX+d),n overlaps the addition with reading n). Every other
// instruction is the unprefixed one after the prefix's fetch.
std::string indexed_cycles(int op, bool taken) {
    if (op == 0x34 || op == 0x35) return "F F R+5 R+1 W"; // INC / DEC (IX+d)
    if (op == 0x36) return "F F R R+2 W";                 // LD (IX+d),n
    const Fields f = fields_of(op);
    if (f.x == 1 && op != 0x76 && f.z == REG_HL_MEMORY) return "F F R+5 R"; // LD r,(IX+d)
    if (f.x == 1 && op != 0x76 && f.y == REG_HL_MEMORY) return "F F R+5 W"; // LD (IX+d),r
    if (f.x == 2 && f.z == REG_HL_MEMORY) return "F F R+5 R";               // arithmetic on (IX+d)
    return "F " + main_cycles(op, taken);
}

// CB: rotates, shifts, BIT, RES and SET; on (HL) a read, one internal T-state, then the write
// back, which BIT does not do.
std::string cb_cycles(int op) {
    const Fields f = fields_of(op);
    if (f.z != REG_HL_MEMORY) return "F F";
    return f.x == 1 ? "F F R+1" : "F F R+1 W";
}

// DDCB / FDCB d op: the displacement, then the opcode read as data with the address addition
// over it, then the operand read and (but for BIT) written back, whatever register z names.
std::string indexed_cb_cycles(int op) {
    return fields_of(op).x == 1 ? "F F R R+2 R+1" : "F F R R+2 R+1 W";
}

// ED: rows 4-7 and the block instructions; every other opcode is a two-fetch no-operation. A
// block instruction that repeats spends five internal T-states going back over itself.
std::string ed_cycles(int op, bool repeats) {
    const Fields f = fields_of(op);
    if (f.x == 1) {
        switch (f.z) {
        case 0: return "F F I";                                  // IN r,(C)
        case 1: return "F F O";                                  // OUT (C),r
        case 2: return "F F+7";                                  // SBC HL,rr / ADC HL,rr
        case 3: return f.q == 0 ? "F F R R W W" : "F F R R R R"; // LD (nn),rr / LD rr,(nn)
        case 4: return "F F";                                    // NEG
        case 5: return "F F R R";                                // RETN / RETI
        case 6: return "F F";                                    // IM
        default:
            if (f.y <= 3) return "F F+1";     // LD I,A  LD R,A  LD A,I  LD A,R
            if (f.y <= 5) return "F F R+4 W"; // RRD / RLD
            return "F F";
        }
    }
    if (f.x == 2 && f.y >= 4 && f.z <= 3) {
        static const char* const BLOCK[] = {"F F R W+2", "F F R+5", "F F+1 I W",
                                            "F F+1 R O"}; // LDI CPI INI OUTI
        return std::string(BLOCK[f.z]) + (repeats ? "+5" : "");
    }
    return "F F";
}

// The rule itself on instructions whose CPC times are well known, in microseconds ("NOPs").
TEST(CpcBusTiming, StretchesWellKnownInstructionsToTheirPublishedMicroseconds) {
    struct Case {
        const char* name;
        std::string cycles;
        uint64_t microseconds;
    };
    const Case cases[] = {
        {"NOP", main_cycles(0x00, false), 1},
        {"LD BC,nn", main_cycles(0x01, false), 3},
        {"INC BC", main_cycles(0x03, false), 2},
        {"ADD HL,BC", main_cycles(0x09, false), 3},
        {"JR e", main_cycles(0x18, false), 3},
        {"LD (nn),HL", main_cycles(0x22, false), 5},
        {"PUSH BC", main_cycles(0xC5, false), 4},
        {"CALL nn", main_cycles(0xCD, false), 5},
        {"EX (SP),HL", main_cycles(0xE3, false), 6},
        {"OUT (n),A", main_cycles(0xD3, false), 3},
        {"IN A,(n)", main_cycles(0xDB, false), 3},
        {"IN A,(C)", ed_cycles(0x78, false), 4},
        {"OUT (C),A", ed_cycles(0x79, false), 4},
        {"LDI", ed_cycles(0xA0, false), 5},
        {"LDIR repeating", ed_cycles(0xB0, true), 6},
        {"OUTI", ed_cycles(0xA3, false), 5},
        {"LD A,(IX+d)", indexed_cycles(0x7E, false), 5},
        {"SET 0,(IX+d)", indexed_cb_cycles(0xC6), 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cpc_time(c.cycles), c.microseconds * 4) << c.name << ": " << c.cycles;
}

bool is_prefix(int op) {
    return op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD;
}

// An unprefixed conditional instruction and its condition number (bits 5-3; DJNZ counts B
// instead).
struct Conditional {
    bool conditional;
    int condition; // -1: DJNZ
};
Conditional conditional_of(int op) {
    if (op == 0x10) return {true, -1};
    if (op == 0x20 || op == 0x28 || op == 0x30 || op == 0x38) return {true, ((op >> 3) & 7) - 4};
    if ((op & 0xC7) == 0xC0 || (op & 0xC7) == 0xC4) return {true, (op >> 3) & 7};
    return {false, 0};
}
bool holds(int condition, uint8_t f, uint8_t b) {
    switch (condition) {
    case -1: return b != 1;
    case 0: return !(f & FLAG_Z);
    case 1: return f & FLAG_Z;
    case 2: return !(f & FLAG_C);
    case 3: return f & FLAG_C;
    case 4: return !(f & FLAG_PV);
    case 5: return f & FLAG_PV;
    case 6: return !(f & FLAG_S);
    default: return f & FLAG_S;
    }
}

// Whether an unprefixed instruction's condition holds with the registers InstructionTiming sets
// (B = 1: DJNZ falls through).
bool taken(int op, uint8_t flags) {
    Conditional c = conditional_of(op);
    return c.conditional && holds(c.condition, flags, 1);
}

class InstructionTiming : public Z80Machine {
  protected:
    // Registers that keep every instruction harmless and no block instruction repeating: ports
    // 0xFFxx reach no device, the stack and the operands sit in free RAM.
    static void quiet_registers(uint8_t flags) {
        z80_reset();
        z80.AF.w.w = static_cast<uint16_t>(0xFF00 | flags);
        z80.BC.w.w = 0x0101;
        z80.DE.w.w = 0xA000;
        z80.HL.w.w = 0x9000;
        z80.IX.w.w = 0x9000;
        z80.IY.w.w = 0x9000;
        z80.SP.w.w = 0x8000;
    }
    static uint64_t time_of(std::initializer_list<uint8_t> bytes, uint8_t flags) {
        quiet_registers(flags);
        program(0x4000, bytes);
        return step();
    }
};

TEST_F(InstructionTiming, UnprefixedOpcodesTakeTheTimeOfTheirBusCycles) {
    for (uint8_t flags : {uint8_t(0x00), uint8_t(0xFF)}) {
        for (int op = 0; op < 256; op++) {
            if (is_prefix(op)) continue;
            std::string cycles = main_cycles(op, taken(op, flags));
            EXPECT_EQ(time_of({uint8_t(op), 0, 0, 0}, flags), cpc_time(cycles))
                << "opcode 0x" << std::hex << op << " flags 0x" << int(flags) << ": " << cycles;
        }
    }
}

TEST_F(InstructionTiming, DjnzTakesItsExtraWhenItLoops) {
    quiet_registers(0);
    z80.BC.b.h = 2;
    program(0x4000, {0x10, 0xFE});
    EXPECT_EQ(step(), 16u);
    EXPECT_EQ(step(), 12u);
}

TEST_F(InstructionTiming, IndexedOpcodesTakeThePrefixAndTheDisplacementTime) {
    for (uint8_t prefix : {uint8_t(0xDD), uint8_t(0xFD)}) {
        for (uint8_t flags : {uint8_t(0x00), uint8_t(0xFF)}) {
            for (int op = 0; op < 256; op++) {
                if (is_prefix(op)) continue;
                std::string cycles = indexed_cycles(op, taken(op, flags));
                EXPECT_EQ(time_of({prefix, uint8_t(op), 0, 0, 0}, flags), cpc_time(cycles))
                    << "prefix 0x" << std::hex << int(prefix) << " opcode 0x" << op << " flags 0x"
                    << int(flags) << ": " << cycles;
            }
        }
    }
}

TEST_F(InstructionTiming, CbOpcodesTakeOneMicrosecondOnARegisterAndMoreOnMemory) {
    for (int op = 0; op < 256; op++)
        EXPECT_EQ(time_of({0xCB, uint8_t(op)}, 0), cpc_time(cb_cycles(op))) << "CB 0x" << std::hex << op;
}

TEST_F(InstructionTiming, IndexedCbOpcodesTakeSevenMicrosecondsAndBitSix) {
    for (uint8_t prefix : {uint8_t(0xDD), uint8_t(0xFD)}) {
        for (int op = 0; op < 256; op++) {
            EXPECT_EQ(time_of({prefix, 0xCB, 0x05, uint8_t(op)}, 0), cpc_time(indexed_cb_cycles(op)))
                << "prefix 0x" << std::hex << int(prefix) << " CB 0x" << op;
        }
    }
}

TEST_F(InstructionTiming, EdOpcodesTakeTheTimeOfTheirBusCyclesWithoutRepeating) {
    for (int op = 0; op < 256; op++) {
        quiet_registers(0);
        // Block transfers and searches stop when BC runs out, block I/O when B does.
        bool block_io = op >= 0xA0 && op < 0xC0 && (op & 3) >= 2;
        z80.BC.w.w = block_io ? 0x01FF : 0x0001;
        program(0x4000, {0xED, uint8_t(op), 0, 0});
        EXPECT_EQ(step(), cpc_time(ed_cycles(op, false))) << "ED 0x" << std::hex << op;
    }
}

TEST_F(InstructionTiming, RepeatingBlockInstructionsAddTheirExtraPerRepetition) {
    struct Case {
        uint8_t op;
        uint16_t bc;
        uint64_t repeating, last;
    };
    const Case cases[] = {
        {0xB0, 0x0002, 24, 20}, // LDIR
        {0xB8, 0x0002, 24, 20}, // LDDR
        {0xB1, 0x0002, 24, 16}, // CPIR, no match
        {0xB9, 0x0002, 24, 16}, // CPDR
        {0xB2, 0x02FF, 24, 20}, // INIR
        {0xBA, 0x02FF, 24, 20}, // INDR
        {0xB3, 0x02FF, 24, 20}, // OTIR
        {0xBB, 0x02FF, 24, 20}, // OTDR
    };
    for (const Case& c : cases) {
        quiet_registers(0);
        z80.AF.b.h = 0x55; // never found: RAM is zero
        z80.BC.w.w = c.bc;
        program(0x4000, {0xED, c.op});
        EXPECT_EQ(step(), c.repeating) << "ED 0x" << std::hex << int(c.op);
        EXPECT_EQ(z80.PC.w.w, 0x4000) << "ED 0x" << std::hex << int(c.op);
        EXPECT_EQ(step(), c.last) << "ED 0x" << std::hex << int(c.op);
        EXPECT_EQ(z80.PC.w.w, 0x4002) << "ED 0x" << std::hex << int(c.op);
    }
}

TEST_F(InstructionTiming, ChainedPrefixesEachAddAMicrosecondAndTheLastOneCounts) {
    quiet_registers(0);
    program(0x4000, {0xDD, 0xDD, 0xFD, 0x21, 0x34, 0x12});
    EXPECT_EQ(step(), 24u);
    EXPECT_EQ(z80.IY.w.w, 0x1234);
    EXPECT_EQ(z80.IX.w.w, 0x9000);
    EXPECT_EQ(z80.HL.w.w, 0x9000);
}

TEST_F(InstructionTiming, MemoryFullOfPrefixesKeepsTimeRunning) {
    quiet_registers(0);
    for (uint32_t a = 0; a < 0x10000; a++)
        ram[a] = (a & 1) ? 0xFD : 0xDD;
    // No instruction ever completes, yet the chain is accounted as it grows, and a stop request
    // from the frame-end path brings the loop back.
    z80.stop_requested = true;
    uint64_t before = t_states();
    cpu_step();
    EXPECT_GT(t_states() - before, 0u);
    z80.stop_requested = false;
}

// ---- Where a port access falls ----

class PortTiming : public Z80Machine {
  protected:
    // Steps NOPs until a scan line ends; the next one ends exactly 64 microseconds later.
    static void align_to_line_end() {
        for (uint32_t a = 0x0100; a < 0x4000; a++)
            ram[a] = 0x00;
        z80.PC.w.w = 0x0100;
        int32_t lines = video_timing.hsync_total;
        while (video_timing.hsync_total == lines)
            step();
    }
    // `nops` NOPs and then `bytes`, from the current PC.
    static void run_up_to(int nops, std::initializer_list<uint8_t> bytes) {
        uint16_t pc = z80.PC.w.w;
        for (int i = 0; i < nops; i++)
            ram[pc + i] = 0x00;
        poke(static_cast<uint16_t>(pc + nops), bytes);
        for (int i = 0; i < nops; i++)
            step();
    }
};

// The Gate Array's interrupt-counter reset shows when a write happens: a line that ends before
// the write is counted and then cleared, a line that ends after it is counted afresh.
TEST_F(PortTiming, OutputWritesOneMicrosecondBeforeTheEndOfItsInstruction) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> bytes;
        int microseconds; // the instruction's length
    };
    const Case cases[] = {
        {"OUT (C),A", {0xED, 0x79}, 4},
        {"OUTI", {0xED, 0xA3}, 5},
    };
    // OUT (n),A puts A on the upper address lines too, so it cannot reach this probe: the border
    // ink test (z80_port_render_test.cpp) places its write.
    for (const Case& c : cases) {
        for (int line_end_in = 1; line_end_in <= c.microseconds; line_end_in++) {
            align_to_line_end();
            run_up_to(64 - line_end_in, c.bytes);
            z80.AF.b.h = GA_MODE_ROMS | GA_INTERRUPT_RESET | GA_LOWER_ROM_OFF | GA_UPPER_ROM_OFF;
            z80.BC.w.w = 0x7F00;
            if (c.bytes.begin()[1] == 0xA3) {
                z80.BC.w.w = 0x8000; // OUTI puts B - 1 on the upper address lines
                z80.HL.w.w = 0x9000;
                ram[0x9000] = z80.AF.b.h;
            }
            gate_array.interrupt_line_counter = 10;
            gate_array.interrupt_delay = 0;
            EXPECT_EQ(step(), c.microseconds * 4u) << c.name;
            bool written_before_line_end = line_end_in == c.microseconds;
            EXPECT_EQ(gate_array.interrupt_line_counter, written_before_line_end ? 1 : 0)
                << c.name << ", line end in microsecond " << line_end_in;
        }
    }
}

// VSYNC on PPI port B shows when a read happens: at the very end of its instruction.
TEST_F(PortTiming, InputReadsAtTheEndOfItsInstruction) {
    port_out(0xF700, PPI_MODE_SET | PPI_PORT_B_INPUT);
    // Single NOPs at 0x0100: one microsecond per step.
    auto nop_step = [] {
        ram[0x0100] = 0x00;
        z80.PC.w.w = 0x0100;
        return step();
    };
    auto run_to_vsync_start = [&] {
        while (crtc.crtc_flags & CRTC_VSYNC)
            nop_step();
        while (!(crtc.crtc_flags & CRTC_VSYNC))
            nop_step();
    };
    // The frame length, from one VSYNC start to the next, as the CRTC is programmed after reset.
    run_to_vsync_start();
    uint64_t start = t_states();
    run_to_vsync_start();
    uint64_t frame_us = (t_states() - start) / 4;
    ASSERT_GT(frame_us, 1000u);
    for (int vsync_in = 1; vsync_in <= 4; vsync_in++) {
        run_to_vsync_start();
        // Up to the microsecond before the next VSYNC start, then IN A,(n) of 3 microseconds.
        uint32_t nops = static_cast<uint32_t>(frame_us) - static_cast<uint32_t>(vsync_in);
        for (uint32_t i = 0; i < nops; i++)
            nop_step();
        z80.AF.b.h = 0xF5; // port 0xF5xx: PPI port B
        program(0x0100, {0xDB, 0x00});
        EXPECT_EQ(step(), 12u);
        EXPECT_EQ(z80.AF.b.h & CRTC_VSYNC, vsync_in <= 3 ? 1 : 0)
            << "VSYNC starts in microsecond " << vsync_in;
    }
}

// ---- The interrupt acknowledge ----

class InterruptTiming : public Z80Machine {};

TEST_F(InterruptTiming, AcknowledgeTakesFiveOrSevenMicrosecondsOneLessAfterAnInternalCycle) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> bytes;
        uint8_t mode;
        uint64_t instruction, acknowledge;
    };
    const Case cases[] = {
        {"NOP, IM 1", {0x00}, 1, 4, 20},
        {"NOP, IM 0", {0x00}, 0, 4, 20},
        {"NOP, IM 2", {0x00}, 2, 4, 28},
        {"INC BC, IM 1", {0x03}, 1, 8, 16},
        {"INC BC, IM 2", {0x03}, 2, 8, 24},
        {"DEC IX, IM 1", {0xDD, 0x2B}, 1, 12, 16},
        {"LD SP,HL, IM 1", {0xF9}, 1, 8, 16},
        {"EX (SP),HL, IM 2", {0xE3}, 2, 24, 24},
        {"RET NZ not taken, IM 1", {0xC0}, 1, 8, 16},
        {"LD A,I, IM 1", {0xED, 0x57}, 1, 12, 16},
        {"LD R,A, IM 2", {0xED, 0x4F}, 2, 12, 24},
        {"LDI, IM 1", {0xED, 0xA0}, 1, 20, 16},
        {"CPI, IM 1", {0xED, 0xA1}, 1, 16, 20},
        {"ADD HL,BC, IM 1", {0x09}, 1, 12, 20},
    };
    for (const Case& c : cases) {
        z80_reset();
        z80.AF.b.l = FLAG_Z; // RET NZ falls through
        z80.SP.w.w = 0x8000;
        z80.HL.w.w = 0x8000;
        z80.BC.w.w = 0x0005;
        z80.I = 0x90;
        poke(0x90FF, {0x34, 0x12});
        z80.im = c.mode;
        z80.iff1 = z80.iff2 = IFF_ENABLED;
        z80.irq_pending = 1;
        program(0x4000, c.bytes);
        EXPECT_EQ(step(), c.instruction + c.acknowledge) << c.name;
        EXPECT_EQ(z80.PC.w.w, c.mode == 2 ? 0x1234 : 0x0038) << c.name;
        uint16_t pushed = static_cast<uint16_t>(ram[z80.SP.w.w] | (ram[z80.SP.w.w + 1] << 8));
        EXPECT_EQ(pushed, 0x4000 + c.bytes.size()) << c.name;
        EXPECT_EQ(z80.irq_pending, 0) << c.name;
        EXPECT_EQ(z80.iff1 | z80.iff2, 0) << c.name;
    }
}

TEST_F(InterruptTiming, RepeatingCpirShortensTheAcknowledgeButItsLastStepDoesNot) {
    for (bool repeats : {true, false}) {
        z80_reset();
        z80.SP.w.w = 0x8000;
        z80.HL.w.w = 0x9000;
        z80.AF.b.h = repeats ? 0x55 : 0x00; // RAM holds zeros: found at once, or not at all
        z80.BC.w.w = 0x0010;
        z80.im = 1;
        z80.iff1 = z80.iff2 = IFF_ENABLED;
        z80.irq_pending = 1;
        program(0x4000, {0xED, 0xB1});
        EXPECT_EQ(step(), repeats ? 24u + 16u : 16u + 20u) << (repeats ? "repeating" : "match");
    }
}

TEST_F(InterruptTiming, AcknowledgeClearsBitFiveOfTheGateArrayLineCounter) {
    z80_reset();
    z80.SP.w.w = 0x8000;
    z80.im = 1;
    z80.iff1 = z80.iff2 = IFF_ENABLED;
    z80.irq_pending = 1;
    program(0x4000, {0x00});
    gate_array.interrupt_line_counter = 0x25;
    step();
    EXPECT_EQ(gate_array.interrupt_line_counter & 0x20, 0);
    EXPECT_EQ(z80.PC.w.w, 0x0038);
}

TEST_F(InterruptTiming, WithSoundOffTheSampleClockStandsStill) {
    machine_config.sound_on = 0;
    program(0x4000, {0x00, 0x00, 0xED, 0xB0});
    uint64_t before = psg.sample_clock;
    step();
    step();
    EXPECT_EQ(psg.sample_clock, before);
}

} // namespace
