// Instruction durations on the CPC, measured through the real loop: every opcode of every prefix
// group against the CPC timing charts, the extra time of taken conditions and repetitions, where
// port accesses fall inside their instruction, and the interrupt acknowledge.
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

using Chart = std::array<uint8_t, 256>;

// The CPC timing chart of the unprefixed instructions in microseconds (a prefix byte: 1).
// clang-format off
constexpr Chart MAIN_US = {
    //      x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
    /* 0x */ 1, 3, 2, 2, 1, 1, 2, 1, 1, 3, 2, 2, 1, 1, 2, 1,
    /* 1x */ 3, 3, 2, 2, 1, 1, 2, 1, 3, 3, 2, 2, 1, 1, 2, 1,
    /* 2x */ 2, 3, 5, 2, 1, 1, 2, 1, 2, 3, 5, 2, 1, 1, 2, 1,
    /* 3x */ 2, 3, 4, 2, 3, 3, 3, 1, 2, 3, 4, 2, 1, 1, 2, 1,
    /* 4x */ 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
    /* 5x */ 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
    /* 6x */ 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
    /* 7x */ 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 2, 1,
    /* 8x */ 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
    /* 9x */ 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
    /* Ax */ 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
    /* Bx */ 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1,
    /* Cx */ 2, 3, 3, 3, 3, 4, 2, 4, 2, 3, 3, 1, 3, 5, 2, 4,
    /* Dx */ 2, 3, 3, 2, 3, 4, 2, 4, 2, 1, 3, 3, 3, 1, 2, 4,
    /* Ex */ 2, 3, 3, 6, 3, 4, 2, 4, 2, 1, 3, 1, 3, 1, 2, 4,
    /* Fx */ 2, 3, 3, 1, 3, 4, 2, 4, 2, 2, 3, 1, 3, 1, 2, 4,
};
// clang-format on

// ED opcodes in microseconds after the prefix; everything outside rows 4-7 and A-B takes 1.
// clang-format off
constexpr Chart ED_US = {
    //      x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF
    /* 0x */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 1x */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 2x */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 3x */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 4x */ 3, 2, 3, 5, 1, 3, 1, 2, 3, 2, 3, 5, 1, 3, 1, 2,
    /* 5x */ 3, 2, 3, 5, 1, 3, 1, 2, 3, 2, 3, 5, 1, 3, 1, 2,
    /* 6x */ 3, 2, 3, 5, 1, 3, 1, 4, 3, 2, 3, 5, 1, 3, 1, 4,
    /* 7x */ 3, 2, 3, 5, 1, 3, 1, 1, 3, 2, 3, 5, 1, 3, 1, 1,
    /* 8x */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* 9x */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* Ax */ 4, 3, 4, 3, 1, 1, 1, 1, 4, 3, 4, 3, 1, 1, 1, 1,
    /* Bx */ 4, 3, 4, 3, 1, 1, 1, 1, 4, 3, 4, 3, 1, 1, 1, 1,
    /* Cx */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* Dx */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* Ex */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    /* Fx */ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
};
// clang-format on

bool is_prefix(int op) {
    return op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD;
}

// A port write falls one microsecond before the end of its instruction: the charts give the time
// up to the write, and that last microsecond comes on top.
constexpr uint64_t AFTER_WRITE = 4;
bool writes_port(int op) {
    return op == 0xD3;
}
bool ed_writes_port(int op) {
    return (op >= 0x40 && op < 0x80 && (op & 7) == 1) || op == 0xA3 || op == 0xAB || op == 0xB3 || op == 0xBB;
}

// Extra T-states of an unprefixed conditional instruction when its condition holds, and whether
// it holds for the flags given (condition number in bits 5-3; DJNZ counts B instead).
struct Conditional {
    int extra;
    int condition; // -1: DJNZ
};
Conditional conditional_of(int op) {
    if (op == 0x10) return {4, -1};
    if (op == 0x20 || op == 0x28 || op == 0x30 || op == 0x38) return {4, ((op >> 3) & 7) - 4};
    if ((op & 0xC7) == 0xC0 || (op & 0xC7) == 0xC4) return {8, (op >> 3) & 7};
    return {0, 0};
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

// (HL) becomes (IX+d) under DD/FD: the instructions whose operand is (HL).
bool uses_memory_operand(int op) {
    if (op == 0x34 || op == 0x35 || op == 0x36) return true;
    if (op >= 0x40 && op < 0x80 && op != 0x76) return (op & 7) == 6 || ((op >> 3) & 7) == 6;
    if (op >= 0x80 && op < 0xC0) return (op & 7) == 6;
    return false;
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

TEST_F(InstructionTiming, UnprefixedOpcodesTakeTheirChartTimeAndTakenConditionsTheirExtra) {
    for (uint8_t flags : {uint8_t(0x00), uint8_t(0xFF)}) {
        for (int op = 0; op < 256; op++) {
            if (is_prefix(op)) continue;
            Conditional c = conditional_of(op);
            uint64_t expected = MAIN_US[op] * 4u + (c.extra && holds(c.condition, flags, 1) ? c.extra : 0) +
                                (writes_port(op) ? AFTER_WRITE : 0);
            EXPECT_EQ(time_of({uint8_t(op), 0, 0, 0}, flags), expected)
                << "opcode 0x" << std::hex << op << " flags 0x" << int(flags);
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

TEST_F(InstructionTiming, IndexedOpcodesAddThePrefixAndTheDisplacementTime) {
    for (uint8_t prefix : {uint8_t(0xDD), uint8_t(0xFD)}) {
        for (uint8_t flags : {uint8_t(0x00), uint8_t(0xFF)}) {
            for (int op = 0; op < 256; op++) {
                if (is_prefix(op)) continue;
                Conditional c = conditional_of(op);
                int body = op == 0x34 || op == 0x35 || op == 0x36 ? 5
                           : uses_memory_operand(op)              ? 4
                                                                  : MAIN_US[op];
                uint64_t expected = 4u + body * 4u + (c.extra && holds(c.condition, flags, 1) ? c.extra : 0) +
                                    (writes_port(op) ? AFTER_WRITE : 0);
                EXPECT_EQ(time_of({prefix, uint8_t(op), 0, 0, 0}, flags), expected)
                    << "prefix 0x" << std::hex << int(prefix) << " opcode 0x" << op << " flags 0x"
                    << int(flags);
            }
        }
    }
}

TEST_F(InstructionTiming, CbOpcodesTakeOneMicrosecondOnARegisterAndMoreOnMemory) {
    for (int op = 0; op < 256; op++) {
        bool memory = (op & 7) == 6, bit = op >= 0x40 && op < 0x80;
        uint64_t expected = 4u + (!memory ? 4u : bit ? 8u : 12u);
        EXPECT_EQ(time_of({0xCB, uint8_t(op)}, 0), expected) << "CB 0x" << std::hex << op;
    }
}

TEST_F(InstructionTiming, IndexedCbOpcodesTakeSevenMicrosecondsAndBitSix) {
    for (uint8_t prefix : {uint8_t(0xDD), uint8_t(0xFD)}) {
        for (int op = 0; op < 256; op++) {
            uint64_t expected = op >= 0x40 && op < 0x80 ? 24u : 28u;
            EXPECT_EQ(time_of({prefix, 0xCB, 0x05, uint8_t(op)}, 0), expected)
                << "prefix 0x" << std::hex << int(prefix) << " CB 0x" << op;
        }
    }
}

TEST_F(InstructionTiming, EdOpcodesTakeTheirChartTimeWithoutRepeating) {
    for (int op = 0; op < 256; op++) {
        quiet_registers(0);
        // Block transfers and searches stop when BC runs out, block I/O when B does.
        bool block_io = op >= 0xA0 && op < 0xC0 && (op & 3) >= 2;
        z80.BC.w.w = block_io ? 0x01FF : 0x0001;
        program(0x4000, {0xED, uint8_t(op), 0, 0});
        EXPECT_EQ(step(), 4u + ED_US[op] * 4u + (ed_writes_port(op) ? AFTER_WRITE : 0))
            << "ED 0x" << std::hex << op;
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
    cpu_stop_requested = true;
    uint64_t before = t_states();
    cpu_step();
    EXPECT_GT(t_states() - before, 0u);
    cpu_stop_requested = false;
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
