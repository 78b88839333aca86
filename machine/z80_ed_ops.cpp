// The ED group: port I/O through (C), 16-bit arithmetic with carry, NEG, RETN/RETI, interrupt
// modes, I and R, RLD/RRD, and the block transfer, search and I/O instructions. Opcodes without a
// meaning do nothing (8 T-states with the prefix).
#include "machine/z80_ops.h"

namespace z80core {
namespace {

template <int R> void in_r_c() {
    z80.WZ.w.w = static_cast<uint16_t>(z80.BC.w.w + 1);
    uint8_t value = port_read(z80.BC.w.w);
    set_f(static_cast<uint8_t>(szp_flags[value] | (reg_f() & FLAG_C)));
    if constexpr (R != RM) reg<R, XHL>() = value; // ED 70 only sets the flags
}
template <int R> void out_c_r() {
    z80.WZ.w.w = static_cast<uint16_t>(z80.BC.w.w + 1);
    if constexpr (R == RM)
        port_write(z80.BC.w.w, 0); // ED 71
    else
        port_write(z80.BC.w.w, reg<R, XHL>());
}

template <int P> void sbc_hl_rr() {
    uint32_t hl = z80.HL.d, rr = pair_sp<P, XHL>().d;
    uint32_t d = hl - rr - (reg_f() & FLAG_C);
    z80.WZ.w.w = static_cast<uint16_t>(hl + 1);
    set_f(static_cast<uint8_t>(((d >> 8) & (FLAG_S | FLAGS_53)) | ((d & 0xFFFF) ? 0 : FLAG_Z) |
                               ((d >> 16) & FLAG_C) | (((hl ^ rr ^ d) >> 8) & FLAG_H) |
                               (((rr ^ hl) & (hl ^ d) & 0x8000) ? FLAG_PV : 0) | FLAG_N));
    z80.HL.w.w = static_cast<uint16_t>(d);
}
template <int P> void adc_hl_rr() {
    uint32_t hl = z80.HL.d, rr = pair_sp<P, XHL>().d;
    uint32_t s = hl + rr + (reg_f() & FLAG_C);
    z80.WZ.w.w = static_cast<uint16_t>(hl + 1);
    set_f(static_cast<uint8_t>(((s >> 8) & (FLAG_S | FLAGS_53)) | ((s & 0xFFFF) ? 0 : FLAG_Z) |
                               ((s >> 16) & FLAG_C) | (((hl ^ rr ^ s) >> 8) & FLAG_H) |
                               (((rr ^ hl ^ 0x8000) & (rr ^ s) & 0x8000) ? FLAG_PV : 0)));
    z80.HL.w.w = static_cast<uint16_t>(s);
}
template <int P> void ld_mnn_rr() {
    uint16_t address = fetch16();
    wr16(address, pair_sp<P, XHL>().w.w);
    z80.WZ.w.w = static_cast<uint16_t>(address + 1);
}
template <int P> void ld_rr_mnn() {
    uint16_t address = fetch16();
    pair_sp<P, XHL>().w.w = rd16(address);
    z80.WZ.w.w = static_cast<uint16_t>(address + 1);
}

void neg() {
    uint32_t a = reg_a();
    uint32_t d = 0u - a;
    set_f(static_cast<uint8_t>(sz_flags[d & 0xFF] | FLAG_N | (a ? FLAG_C : 0) | ((d ^ a) & FLAG_H) |
                               (a == 0x80 ? FLAG_PV : 0)));
    reg_a() = static_cast<uint8_t>(d);
}
// RETN and RETI are the same on the CPC: nothing there listens for RETI on the bus.
void retn() {
    z80.iff1 = z80.iff2;
    z80.PC.w.w = z80.WZ.w.w = pop();
}
template <int MODE> void im() {
    z80.im = MODE;
}

// LD I,A / LD R,A / LD A,I / LD A,R end in an internal cycle that an acknowledge overlaps.
void ld_i_a() {
    z80.I = reg_a();
    z80.short_ack++;
}
// The fetch count starts again from A: no flag change may be on record at a count it reaches.
void ld_r_a() {
    z80.R = reg_a();
    z80.q_written = z80.R - 1;
    z80.r_bit7 = reg_a() & 0x80;
    z80.short_ack++;
}
void ld_a_i() {
    reg_a() = z80.I;
    set_f(static_cast<uint8_t>((reg_f() & FLAG_C) | z80.iff2 | sz_flags[reg_a()]));
    z80.short_ack++;
}
void ld_a_r() {
    reg_a() = static_cast<uint8_t>((z80.R & 0x7F) | z80.r_bit7);
    set_f(static_cast<uint8_t>((reg_f() & FLAG_C) | z80.iff2 | sz_flags[reg_a()]));
    z80.short_ack++;
}

void rrd() {
    uint8_t m = rd(z80.HL.w.w), a = reg_a();
    z80.WZ.w.w = static_cast<uint16_t>(z80.HL.w.w + 1);
    wr(z80.HL.w.w, static_cast<uint8_t>((a << 4) | (m >> 4)));
    reg_a() = static_cast<uint8_t>((a & 0xF0) | (m & 0x0F));
    set_f(static_cast<uint8_t>(szp_flags[reg_a()] | (reg_f() & FLAG_C)));
}
void rld() {
    uint8_t m = rd(z80.HL.w.w), a = reg_a();
    z80.WZ.w.w = static_cast<uint16_t>(z80.HL.w.w + 1);
    wr(z80.HL.w.w, static_cast<uint8_t>((m << 4) | (a & 0x0F)));
    reg_a() = static_cast<uint8_t>((a & 0xF0) | (m >> 4));
    set_f(static_cast<uint8_t>(szp_flags[reg_a()] | (reg_f() & FLAG_C)));
}

void ed_none() {}

// A repeating block instruction steps back onto itself: it is fetched and executed again as a new
// instruction, with its own R count and interrupt check in between. On such a step flag bits 5
// and 3 show bits 13 and 11 of PC as it was moved back.
template <int OP> inline void repeat() {
    z80.instr_cycles = static_cast<uint8_t>(z80.instr_cycles + cycles_extra[OP]);
    z80.PC.w.w = static_cast<uint16_t>(z80.PC.w.w - 2);
    reg_f() = static_cast<uint8_t>((reg_f() & ~FLAGS_53) | (z80.PC.b.h & FLAGS_53));
}

// LDI, LDD, LDIR, LDDR: bits 5 and 3 are bits 1 and 3 of the byte moved plus A. A repeating step
// leaves MEMPTR one past the instruction's first byte.
template <int OP, int STEP, bool REPEATS> void block_ld() {
    uint8_t value = rd(z80.HL.w.w);
    wr(z80.DE.w.w, value);
    z80.HL.w.w = static_cast<uint16_t>(z80.HL.w.w + STEP);
    z80.DE.w.w = static_cast<uint16_t>(z80.DE.w.w + STEP);
    z80.BC.w.w--;
    uint8_t n = static_cast<uint8_t>(value + reg_a());
    set_f(static_cast<uint8_t>((reg_f() & (FLAG_S | FLAG_Z | FLAG_C)) | ((n << 4) & FLAG_5) | (n & FLAG_3) |
                               (z80.BC.w.w ? FLAG_PV : 0)));
    z80.short_ack++;
    if constexpr (REPEATS) {
        if (z80.BC.w.w) {
            repeat<OP>();
            z80.WZ.w.w = static_cast<uint16_t>(z80.PC.w.w + 1);
        }
    }
}

// CPI, CPD, CPIR, CPDR: bits 5 and 3 from the difference, less one after a half borrow. MEMPTR
// steps as HL does, or on a repeating step is left one past the instruction's first byte.
template <int OP, int STEP, bool REPEATS> void block_cp() {
    uint8_t value = rd(z80.HL.w.w);
    uint32_t a = reg_a();
    uint32_t d = a - value;
    z80.HL.w.w = static_cast<uint16_t>(z80.HL.w.w + STEP);
    z80.WZ.w.w = static_cast<uint16_t>(z80.WZ.w.w + STEP);
    z80.BC.w.w--;
    uint8_t h = (a ^ value ^ d) & FLAG_H;
    uint8_t n = static_cast<uint8_t>(h ? d - 1 : d);
    set_f(static_cast<uint8_t>((reg_f() & FLAG_C) | FLAG_N | h | (sz_flags[d & 0xFF] & (FLAG_S | FLAG_Z)) |
                               ((n << 4) & FLAG_5) | (n & FLAG_3) | (z80.BC.w.w ? FLAG_PV : 0)));
    if constexpr (REPEATS) {
        if (z80.BC.w.w && !(reg_f() & FLAG_Z)) {
            repeat<OP>();
            z80.WZ.w.w = static_cast<uint16_t>(z80.PC.w.w + 1);
            z80.short_ack++;
        }
    }
}

// The flags of all eight block I/O instructions, from the byte moved `k` and `t`: C + 1 or C - 1
// for INI / IND, L after the step for OUTI / OUTD. H and C are the carry of k + t; P/V is the
// parity of the low three bits of k + t mixed with B; N is bit 7 of k; S, Z, 5 and 3 are B's.
inline void block_io_flags(uint8_t k, uint8_t t) {
    uint8_t b = z80.BC.b.h;
    unsigned sum = k + t;
    set_f(static_cast<uint8_t>(sz_flags[b] | ((k >> 6) & FLAG_N) | (sum > 0xFF ? (FLAG_H | FLAG_C) : 0) |
                               (szp_flags[(sum & 7) ^ b] & FLAG_PV)));
}

// A repeating step of INIR, INDR, OTIR, OTDR adjusts H and P/V from B (after its decrement). When
// k + t carried, H is the half carry of B - 1 for a byte with bit 7 set, of B + 1 otherwise, and
// P/V flips when the low three bits of that B - 1 or B + 1 have odd parity. Without the carry H
// stays 0 and P/V flips when B's own low three bits have odd parity.
inline void block_io_repeat_flags(uint8_t k) {
    uint8_t f = reg_f(), b = z80.BC.b.h, counted = b, h = 0;
    if (f & FLAG_C) {
        if (k & 0x80) {
            counted = static_cast<uint8_t>(b - 1);
            h = (b & 0x0F) == 0x00 ? FLAG_H : 0;
        } else {
            counted = static_cast<uint8_t>(b + 1);
            h = (b & 0x0F) == 0x0F ? FLAG_H : 0;
        }
    }
    uint8_t flip = (szp_flags[counted & 7] & FLAG_PV) ^ FLAG_PV;
    reg_f() = static_cast<uint8_t>(((f & ~FLAG_H) | h) ^ flip);
}

// MEMPTR: BC before the step, plus or minus one; a repeating step leaves it one past the
// instruction's first byte, as LDIR's and CPIR's do.
template <int OP, int STEP, bool REPEATS> void block_in() {
    z80.WZ.w.w = static_cast<uint16_t>(z80.BC.w.w + STEP);
    uint8_t value = port_read(z80.BC.w.w);
    z80.BC.b.h--;
    wr(z80.HL.w.w, value);
    z80.HL.w.w = static_cast<uint16_t>(z80.HL.w.w + STEP);
    block_io_flags(value, static_cast<uint8_t>(z80.BC.b.l + STEP));
    if constexpr (REPEATS) {
        if (z80.BC.b.h) {
            repeat<OP>();
            z80.WZ.w.w = static_cast<uint16_t>(z80.PC.w.w + 1);
            block_io_repeat_flags(value);
        }
    }
}

// The port sees B already decremented on the upper address lines. MEMPTR: BC after the step,
// plus or minus one; a repeating step leaves it one past the instruction's first byte.
template <int OP, int STEP, bool REPEATS> void block_out() {
    uint8_t value = rd(z80.HL.w.w);
    z80.BC.b.h--;
    z80.WZ.w.w = static_cast<uint16_t>(z80.BC.w.w + STEP);
    port_write(z80.BC.w.w, value);
    z80.HL.w.w = static_cast<uint16_t>(z80.HL.w.w + STEP);
    block_io_flags(value, z80.HL.b.l);
    if constexpr (REPEATS) {
        if (z80.BC.b.h) {
            repeat<OP>();
            z80.WZ.w.w = static_cast<uint16_t>(z80.PC.w.w + 1);
            block_io_repeat_flags(value);
        }
    }
}

// clang-format off
constexpr Z80HandlerTable ED_TABLE = {
//  x0                       x1                       x2                       x3                        x4       x5       x6       x7
//  x8                       x9                       xA                       xB                        xC       xD       xE       xF
/* 0x */
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
/* 1x */
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
/* 2x */
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
/* 3x */
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
/* 4x */
    in_r_c<RB>,              out_c_r<RB>,             sbc_hl_rr<PAIR_BC>,      ld_mnn_rr<PAIR_BC>,       neg,     retn,    im<0>,   ld_i_a,
    in_r_c<RC>,              out_c_r<RC>,             adc_hl_rr<PAIR_BC>,      ld_rr_mnn<PAIR_BC>,       neg,     retn,    im<0>,   ld_r_a,
/* 5x */
    in_r_c<RD>,              out_c_r<RD>,             sbc_hl_rr<PAIR_DE>,      ld_mnn_rr<PAIR_DE>,       neg,     retn,    im<1>,   ld_a_i,
    in_r_c<RE>,              out_c_r<RE>,             adc_hl_rr<PAIR_DE>,      ld_rr_mnn<PAIR_DE>,       neg,     retn,    im<2>,   ld_a_r,
/* 6x */
    in_r_c<RH>,              out_c_r<RH>,             sbc_hl_rr<PAIR_HL>,      ld_mnn_rr<PAIR_HL>,       neg,     retn,    im<0>,   rrd,
    in_r_c<RL>,              out_c_r<RL>,             adc_hl_rr<PAIR_HL>,      ld_rr_mnn<PAIR_HL>,       neg,     retn,    im<0>,   rld,
/* 7x */
    in_r_c<RM>,              out_c_r<RM>,             sbc_hl_rr<PAIR_SP>,      ld_mnn_rr<PAIR_SP>,       neg,     retn,    im<1>,   ed_none,
    in_r_c<RA>,              out_c_r<RA>,             adc_hl_rr<PAIR_SP>,      ld_rr_mnn<PAIR_SP>,       neg,     retn,    im<2>,   ed_none,
/* 8x */
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
/* 9x */
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
/* Ax */
    block_ld<0xA0,1,false>,  block_cp<0xA1,1,false>,  block_in<0xA2,1,false>,  block_out<0xA3,1,false>,  ed_none, ed_none, ed_none, ed_none,
    block_ld<0xA8,-1,false>, block_cp<0xA9,-1,false>, block_in<0xAA,-1,false>, block_out<0xAB,-1,false>, ed_none, ed_none, ed_none, ed_none,
/* Bx */
    block_ld<0xB0,1,true>,   block_cp<0xB1,1,true>,   block_in<0xB2,1,true>,   block_out<0xB3,1,true>,   ed_none, ed_none, ed_none, ed_none,
    block_ld<0xB8,-1,true>,  block_cp<0xB9,-1,true>,  block_in<0xBA,-1,true>,  block_out<0xBB,-1,true>,  ed_none, ed_none, ed_none, ed_none,
/* Cx */
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
/* Dx */
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
/* Ex */
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
/* Fx */
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
    ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none, ed_none,
};
// clang-format on

} // namespace

void exec_ed() {
    uint8_t op = fetch();
    z80.R++;
    z80.instr_cycles = static_cast<uint8_t>(z80.instr_cycles + cycles_ed[op]);
    ED_TABLE[op]();
}

} // namespace z80core

const Z80HandlerTable ed_handlers = z80core::ED_TABLE;
