// Z80 instruction building blocks shared by the handler tables: operand access through the memory
// map, register selection at compile time, the ALU with its flag rules, port accesses placed in
// time. Internal to the processor core (machine/z80*.cpp).
#pragma once

#include <cstdint>

#include "machine/chip_clock.h"
#include "machine/gate_array.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "machine/z80_tables.h"

namespace z80core {

// The operand helpers are forced inline: each handler is a handful of instructions around them,
// and GCC's size limits would otherwise turn the larger ones into calls in some handlers.

// 8-bit register numbers as the opcodes encode them (bits 5-3 or 2-0); 6 is the (HL) operand.
constexpr int RB = 0, RC = 1, RD = 2, RE = 3, RH = 4, RL = 5, RM = 6, RA = 7;
// Which pair stands in for HL: the unprefixed set, DD (IX) or FD (IY).
constexpr int XHL = 0, XIX = 1, XIY = 2;
// 16-bit pair numbers of the opcodes (bits 5-4); 3 is SP, or AF for PUSH and POP.
constexpr int PAIR_BC = 0, PAIR_DE = 1, PAIR_HL = 2, PAIR_SP = 3, PAIR_AF = 3;

constexpr uint8_t FLAGS_SZP = FLAG_S | FLAG_Z | FLAG_PV;
constexpr uint8_t FLAGS_53 = FLAG_5 | FLAG_3;

inline uint8_t& reg_a() {
    return z80.AF.b.h;
}
inline uint8_t& reg_f() {
    return z80.AF.b.l;
}
// F as an instruction's flag logic writes it: the Q latch takes the new flags (see q_written).
// POP AF and EX AF,AF' move F as data and leave Q at 0.
inline void set_f(uint8_t f) {
    z80.AF.b.l = f;
    z80.q_written = z80.R;
}
// Bits 5 and 3 of SCF and CCF: from A alone after an instruction that wrote the flags (Q = F),
// from A OR F after any other (Q = 0).
inline uint8_t q_latch_53() {
    uint8_t f = z80.q_written == z80.R - 1 ? 0 : reg_f();
    return static_cast<uint8_t>((reg_a() | f) & (FLAG_5 | FLAG_3));
}

inline uint8_t rd(uint16_t address) {
    return memory_map.read_pages[address >> PAGE_SHIFT][address & PAGE_OFFSET_MASK];
}
inline void wr(uint16_t address, uint8_t value) {
    uint8_t* target = memory_map.write_pages[address >> PAGE_SHIFT] + (address & PAGE_OFFSET_MASK);
    chip_clock_before_write(target);
    *target = value;
}
// A word across a page boundary (or across 0xFFFF, where the address wraps): two byte reads.
[[gnu::noinline, gnu::cold]] uint16_t rd16_across_pages(uint16_t address);
// A word that lies within one 16 KB page is read through that page's pointer alone.
[[gnu::always_inline]] inline uint16_t rd16(uint16_t address) {
    uint32_t a = address;
    if (((a + 1) & PAGE_OFFSET_MASK) != 0) [[likely]] {
        const uint8_t* bytes = memory_map.read_pages[a >> PAGE_SHIFT] + (a & PAGE_OFFSET_MASK);
        return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    }
    return rd16_across_pages(address);
}
// A word across a page boundary, or one with a byte the beam run still reads (the chip clock then
// hands over before that byte): two byte writes, the low byte first.
[[gnu::noinline, gnu::cold]] void wr16_bytewise(uint16_t address, uint16_t value);
// A word within one 16 KB page that the beam does not read is written through the page's pointer
// alone; the picture cannot tell in which order its two bytes were written.
[[gnu::always_inline]] inline void wr16(uint16_t address, uint16_t value) {
    uint32_t a = address;
    if (((a + 1) & PAGE_OFFSET_MASK) != 0) [[likely]] {
        uint8_t* bytes = memory_map.write_pages[a >> PAGE_SHIFT] + (a & PAGE_OFFSET_MASK);
        if (!chip_clock_watches_word(bytes)) [[likely]] {
            bytes[0] = static_cast<uint8_t>(value);
            bytes[1] = static_cast<uint8_t>(value >> 8);
            return;
        }
    }
    wr16_bytewise(address, value);
}
[[gnu::always_inline]] inline uint8_t fetch() {
    uint16_t pc = z80.PC.w.w;
    z80.PC.w.w = static_cast<uint16_t>(pc + 1);
    return rd(pc);
}
// PC and SP are stored after the word is read: the read of a word across pages is a call, before
// which the compiler would otherwise have to store them twice.
[[gnu::always_inline]] inline uint16_t fetch16() {
    uint16_t pc = z80.PC.w.w;
    uint16_t value = rd16(pc);
    z80.PC.w.w = static_cast<uint16_t>(pc + 2);
    return value;
}
// The stack pointer is stored before the bytes are: a byte store may alias any of the registers,
// so the compiler would otherwise load SP again after the write. PUSH writes the high byte first,
// at SP - 1; as a word it can come second (see wr16), and so it does when a byte is watched.
[[gnu::always_inline]] inline void push(uint16_t value) {
    uint16_t sp = static_cast<uint16_t>(z80.SP.w.w - 2);
    z80.SP.w.w = sp;
    wr16(sp, value);
}
[[gnu::always_inline]] inline uint16_t pop() {
    uint16_t sp = z80.SP.w.w;
    uint16_t value = rd16(sp);
    z80.SP.w.w = static_cast<uint16_t>(sp + 2);
    return value;
}

template <int X> inline Z80Pair& xy() {
    if constexpr (X == XHL)
        return z80.HL;
    else if constexpr (X == XIX)
        return z80.IX;
    else
        return z80.IY;
}

// An 8-bit register; H and L name IXH/IXL or IYH/IYL under a prefix.
template <int R, int X> inline uint8_t& reg() {
    static_assert(R != RM, "(HL) is a memory operand");
    if constexpr (R == RB)
        return z80.BC.b.h;
    else if constexpr (R == RC)
        return z80.BC.b.l;
    else if constexpr (R == RD)
        return z80.DE.b.h;
    else if constexpr (R == RE)
        return z80.DE.b.l;
    else if constexpr (R == RH)
        return xy<X>().b.h;
    else if constexpr (R == RL)
        return xy<X>().b.l;
    else
        return z80.AF.b.h;
}

// The pairs of LD rr,nn / INC rr / ADD HL,rr (3 = SP) and of PUSH / POP (3 = AF).
template <int P, int X> inline Z80Pair& pair_sp() {
    if constexpr (P == PAIR_BC)
        return z80.BC;
    else if constexpr (P == PAIR_DE)
        return z80.DE;
    else if constexpr (P == PAIR_HL)
        return xy<X>();
    else
        return z80.SP;
}
template <int P, int X> inline Z80Pair& pair_af() {
    if constexpr (P == PAIR_AF)
        return z80.AF;
    else
        return pair_sp<P, X>();
}

// The address of the (HL) operand: HL itself, or IX/IY plus the displacement byte that follows,
// which the chip adds in MEMPTR.
template <int X> [[gnu::always_inline]] inline uint16_t operand_address() {
    if constexpr (X == XHL) {
        return z80.HL.w.w;
    } else {
        z80.WZ.w.w = static_cast<uint16_t>(xy<X>().w.w + static_cast<int8_t>(fetch()));
        return z80.WZ.w.w;
    }
}

// Condition codes of JP/JR/CALL/RET: NZ, Z, NC, C, PO, PE, P, M.
template <int CC> inline bool condition() {
    uint8_t f = reg_f();
    if constexpr (CC == 0)
        return !(f & FLAG_Z);
    else if constexpr (CC == 1)
        return f & FLAG_Z;
    else if constexpr (CC == 2)
        return !(f & FLAG_C);
    else if constexpr (CC == 3)
        return f & FLAG_C;
    else if constexpr (CC == 4)
        return !(f & FLAG_PV);
    else if constexpr (CC == 5)
        return f & FLAG_PV;
    else if constexpr (CC == 6)
        return !(f & FLAG_S);
    else
        return f & FLAG_S;
}

// ---- 8-bit arithmetic and logic ----

constexpr int ALU_ADD = 0, ALU_ADC = 1, ALU_SUB = 2, ALU_SBC = 3, ALU_AND = 4, ALU_XOR = 5, ALU_OR = 6,
              ALU_CP = 7;

// S, Z, 5 and 3 from the result's low byte; H, P/V and C from the carries into bits 4, 7 and 8,
// which the exclusive or of both operands and the 32-bit result shows (a borrow sets all bits
// above 7 of a difference, hence the mask).
inline uint8_t add_flags(uint32_t a, uint32_t v, uint32_t s) {
    return static_cast<uint8_t>(sz_flags[s & 0xFF] | carry_flags[((a ^ v ^ s) >> 4) & 0x1F]);
}
inline uint8_t sub_flags(uint32_t a, uint32_t v, uint32_t d) {
    return static_cast<uint8_t>(sz_flags[d & 0xFF] | FLAG_N | carry_flags[((a ^ v ^ d) >> 4) & 0x1F]);
}

template <int OP> [[gnu::always_inline]] inline void alu(uint8_t value) {
    uint32_t a = reg_a(), v = value;
    if constexpr (OP == ALU_ADD || OP == ALU_ADC) {
        uint32_t s = a + v;
        if constexpr (OP == ALU_ADC) s += reg_f() & FLAG_C;
        set_f(add_flags(a, v, s));
        reg_a() = static_cast<uint8_t>(s);
    } else if constexpr (OP == ALU_SUB || OP == ALU_SBC || OP == ALU_CP) {
        uint32_t d = a - v;
        if constexpr (OP == ALU_SBC) d -= reg_f() & FLAG_C;
        uint8_t f = sub_flags(a, v, d);
        if constexpr (OP == ALU_CP) {
            // CP shows bits 5 and 3 of the operand, not of the difference.
            set_f(static_cast<uint8_t>((f & ~FLAGS_53) | (v & FLAGS_53)));
        } else {
            set_f(f);
            reg_a() = static_cast<uint8_t>(d);
        }
    } else if constexpr (OP == ALU_AND) {
        reg_a() = static_cast<uint8_t>(a & v);
        set_f(static_cast<uint8_t>(szp_flags[reg_a()] | FLAG_H));
    } else if constexpr (OP == ALU_XOR) {
        reg_a() = static_cast<uint8_t>(a ^ v);
        set_f(szp_flags[reg_a()]);
    } else {
        reg_a() = static_cast<uint8_t>(a | v);
        set_f(szp_flags[reg_a()]);
    }
}

[[gnu::always_inline]] inline uint8_t inc8(uint8_t value) {
    uint8_t r = static_cast<uint8_t>(value + 1);
    set_f(static_cast<uint8_t>(inc_flags[r] | (reg_f() & FLAG_C)));
    return r;
}
[[gnu::always_inline]] inline uint8_t dec8(uint8_t value) {
    uint8_t r = static_cast<uint8_t>(value - 1);
    set_f(static_cast<uint8_t>(dec_flags[r] | (reg_f() & FLAG_C)));
    return r;
}

// ---- CB group: rotates and shifts, BIT ----

constexpr int SH_RLC = 0, SH_RRC = 1, SH_RL = 2, SH_RR = 3, SH_SLA = 4, SH_SRA = 5, SH_SLL = 6, SH_SRL = 7;

template <int OP> [[gnu::always_inline]] inline uint8_t shift(uint8_t v) {
    uint8_t carry_in = reg_f() & FLAG_C;
    uint8_t r, c;
    if constexpr (OP == SH_RLC) {
        c = v >> 7;
        r = static_cast<uint8_t>((v << 1) | c);
    } else if constexpr (OP == SH_RRC) {
        c = v & 1;
        r = static_cast<uint8_t>((v >> 1) | (c << 7));
    } else if constexpr (OP == SH_RL) {
        c = v >> 7;
        r = static_cast<uint8_t>((v << 1) | carry_in);
    } else if constexpr (OP == SH_RR) {
        c = v & 1;
        r = static_cast<uint8_t>((v >> 1) | (carry_in << 7));
    } else if constexpr (OP == SH_SLA) {
        c = v >> 7;
        r = static_cast<uint8_t>(v << 1);
    } else if constexpr (OP == SH_SRA) {
        c = v & 1;
        r = static_cast<uint8_t>((v >> 1) | (v & 0x80));
    } else if constexpr (OP == SH_SLL) {
        c = v >> 7;
        r = static_cast<uint8_t>((v << 1) | 1);
    } else {
        c = v & 1;
        r = static_cast<uint8_t>(v >> 1);
    }
    set_f(static_cast<uint8_t>(szp_flags[r] | c));
    return r;
}

// BIT: S, Z and P/V from the tested bit; bits 5 and 3 from `copies` - the register for BIT n,r,
// the high byte of the address for BIT n,(IX+d) and BIT n,(HL) (MEMPTR's, for (HL)).
template <int BIT> [[gnu::always_inline]] inline void bit_test(uint8_t value, uint8_t copies) {
    set_f(static_cast<uint8_t>((reg_f() & FLAG_C) | FLAG_H | sz_bit_flags[value & (1u << BIT)] |
                               (copies & FLAGS_53)));
}

// ---- Ports: the chips an access needs are brought up to its moment first ----

// The instruction's time up to the access, and all that is still pending. What the access
// changes (the disk controller's phase, a CRTC register) decides what the next instructions may
// defer: each access plans again after it.
inline void account_up_to_port() {
    chip_clock_hand_over(z80.instr_cycles);
}
// A read happens at the very end of its instruction: nothing is left to account afterwards.
// What the PPI answers (the keyboard and the PSG registers through port A, VSYNC on port B, the
// port C latch) does not move with time inside a beam run, so a read that reaches the PPI alone
// there leaves the time pending: the keyboard scans and VSYNC waits of games cost no hand-over.
// The disk controller needs only its own time: a sector's bytes cost no video hand-over either.
inline uint8_t port_read(uint16_t port) {
    if (chip_clock_access_in_run(z80.instr_cycles)) {
        if (port_in_reaches_only_ppi(port)) return port_in(port);
        if (port_reaches_only_fdc(port)) {
            chip_clock_disk_up_to(z80.instr_cycles);
            const uint8_t value = port_in(port);
            chip_clock_disk_accessed(z80.instr_cycles);
            return value;
        }
    }
    // Neither the PPI nor the disk controller sees the sound generator move on: a read that
    // reaches one of them alone leaves the sound clock's time owed (the controller polled through
    // a sector's bytes would otherwise pay it in small pieces at every run's end).
    if (port_in_reaches_only_ppi(port) || port_reaches_only_fdc(port))
        chip_clock_hand_over_owing_sound(z80.instr_cycles);
    else
        account_up_to_port();
    z80.instr_cycles = 0;
    const uint8_t value = port_in(port);
    chip_clock_plan();
    return value;
}
// A write happens one microsecond before the end of its instruction. Most writes need only part
// of the chips up to them (see port_write_needs): through the PPI only the PSG's time, to the disk
// controller only its own, and a pen selected or a ROM mapped none at all.
inline void port_write(uint16_t port, uint8_t value) {
    if (chip_clock_access_in_run(z80.instr_cycles)) {
        const PortWriteNeeds needs = port_write_needs(port, value);
        if (needs != PortWriteNeeds::all_chips) {
            if (needs == PortWriteNeeds::sound) chip_clock_sound_up_to(z80.instr_cycles);
            if (needs == PortWriteNeeds::disk) chip_clock_disk_up_to(z80.instr_cycles);
            port_out(port, value);
            if (needs == PortWriteNeeds::disk) chip_clock_disk_accessed(z80.instr_cycles);
            z80.instr_cycles = static_cast<uint8_t>(z80.instr_cycles + 4);
            return;
        }
    }
    account_up_to_port();
    z80.instr_cycles = 4;
    port_out(port, value);
    chip_clock_plan();
}

// The prefix executors: each fetches its opcode, counts R, adds its duration and dispatches.
void exec_cb();
void exec_ed();
void exec_dd();
void exec_fd();
void exec_ddcb();
void exec_fdcb();

} // namespace z80core
