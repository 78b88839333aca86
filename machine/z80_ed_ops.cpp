// The ED group: port I/O through (C), 16-bit arithmetic with carry, NEG, RETN/RETI, interrupt
// modes, I and R, RLD/RRD, and the block transfer, search and I/O instructions. Opcodes without a
// meaning do nothing (8 T-states with the prefix).
#include "machine/z80_ops.h"

namespace z80core {
namespace {

template <int R> void in_r_c() {
    uint8_t value = port_read(z80.BC.w.w);
    reg_f() = static_cast<uint8_t>(szp_flags[value] | (reg_f() & FLAG_C));
    if constexpr (R != RM) reg<R, XHL>() = value; // ED 70 only sets the flags
}
template <int R> void out_c_r() {
    if constexpr (R == RM)
        port_write(z80.BC.w.w, 0); // ED 71
    else
        port_write(z80.BC.w.w, reg<R, XHL>());
}

template <int P> void sbc_hl_rr() {
    uint32_t hl = z80.HL.d, rr = pair_sp<P, XHL>().d;
    uint32_t d = hl - rr - (reg_f() & FLAG_C);
    reg_f() = static_cast<uint8_t>(((d >> 8) & (FLAG_S | FLAGS_53)) | ((d & 0xFFFF) ? 0 : FLAG_Z) |
                                   ((d >> 16) & FLAG_C) | (((hl ^ rr ^ d) >> 8) & FLAG_H) |
                                   (((rr ^ hl) & (hl ^ d) & 0x8000) ? FLAG_PV : 0) | FLAG_N);
    z80.HL.w.w = static_cast<uint16_t>(d);
}
template <int P> void adc_hl_rr() {
    uint32_t hl = z80.HL.d, rr = pair_sp<P, XHL>().d;
    uint32_t s = hl + rr + (reg_f() & FLAG_C);
    reg_f() = static_cast<uint8_t>(((s >> 8) & (FLAG_S | FLAGS_53)) | ((s & 0xFFFF) ? 0 : FLAG_Z) |
                                   ((s >> 16) & FLAG_C) | (((hl ^ rr ^ s) >> 8) & FLAG_H) |
                                   (((rr ^ hl ^ 0x8000) & (rr ^ s) & 0x8000) ? FLAG_PV : 0));
    z80.HL.w.w = static_cast<uint16_t>(s);
}
template <int P> void ld_mnn_rr() {
    wr16(fetch16(), pair_sp<P, XHL>().w.w);
}
template <int P> void ld_rr_mnn() {
    pair_sp<P, XHL>().w.w = rd16(fetch16());
}

void neg() {
    uint32_t a = reg_a();
    uint32_t d = 0u - a;
    reg_f() = static_cast<uint8_t>(sz_flags[d & 0xFF] | FLAG_N | (a ? FLAG_C : 0) | ((d ^ a) & FLAG_H) |
                                   (a == 0x80 ? FLAG_PV : 0));
    reg_a() = static_cast<uint8_t>(d);
}
// RETN and RETI are the same on the CPC: nothing there listens for RETI on the bus.
void retn() {
    z80.iff1 = z80.iff2;
    z80.PC.w.w = pop();
}
template <int MODE> void im() {
    z80.im = MODE;
}

// LD I,A / LD R,A / LD A,I / LD A,R end in an internal cycle that an acknowledge overlaps.
void ld_i_a() {
    z80.I = reg_a();
    short_ack++;
}
void ld_r_a() {
    z80.R = reg_a();
    z80.r_bit7 = reg_a() & 0x80;
    short_ack++;
}
void ld_a_i() {
    reg_a() = z80.I;
    reg_f() = static_cast<uint8_t>((reg_f() & FLAG_C) | z80.iff2 | sz_flags[reg_a()]);
    short_ack++;
}
void ld_a_r() {
    reg_a() = static_cast<uint8_t>((z80.R & 0x7F) | z80.r_bit7);
    reg_f() = static_cast<uint8_t>((reg_f() & FLAG_C) | z80.iff2 | sz_flags[reg_a()]);
    short_ack++;
}

void rrd() {
    uint8_t m = rd(z80.HL.w.w), a = reg_a();
    wr(z80.HL.w.w, static_cast<uint8_t>((a << 4) | (m >> 4)));
    reg_a() = static_cast<uint8_t>((a & 0xF0) | (m & 0x0F));
    reg_f() = static_cast<uint8_t>(szp_flags[reg_a()] | (reg_f() & FLAG_C));
}
void rld() {
    uint8_t m = rd(z80.HL.w.w), a = reg_a();
    wr(z80.HL.w.w, static_cast<uint8_t>((m << 4) | (a & 0x0F)));
    reg_a() = static_cast<uint8_t>((a & 0xF0) | (m >> 4));
    reg_f() = static_cast<uint8_t>(szp_flags[reg_a()] | (reg_f() & FLAG_C));
}

void ed_none() {}

// A repeating block instruction steps back onto itself: it is fetched and executed again as a new
// instruction, with its own R count and interrupt check in between.
template <int OP> inline void repeat() {
    instr_cycles = static_cast<uint8_t>(instr_cycles + cycles_extra[OP]);
    z80.PC.w.w = static_cast<uint16_t>(z80.PC.w.w - 2);
}

// LDI, LDD, LDIR, LDDR: bits 5 and 3 are bits 1 and 3 of the byte moved plus A.
template <int OP, int STEP, bool REPEATS> void block_ld() {
    uint8_t value = rd(z80.HL.w.w);
    wr(z80.DE.w.w, value);
    z80.HL.w.w = static_cast<uint16_t>(z80.HL.w.w + STEP);
    z80.DE.w.w = static_cast<uint16_t>(z80.DE.w.w + STEP);
    z80.BC.w.w--;
    uint8_t n = static_cast<uint8_t>(value + reg_a());
    reg_f() = static_cast<uint8_t>((reg_f() & (FLAG_S | FLAG_Z | FLAG_C)) | ((n << 4) & FLAG_5) |
                                   (n & FLAG_3) | (z80.BC.w.w ? FLAG_PV : 0));
    short_ack++;
    if constexpr (REPEATS) {
        if (z80.BC.w.w) repeat<OP>();
    }
}

// CPI, CPD, CPIR, CPDR: bits 5 and 3 from the difference, less one after a half borrow.
template <int OP, int STEP, bool REPEATS> void block_cp() {
    uint8_t value = rd(z80.HL.w.w);
    uint32_t a = reg_a();
    uint32_t d = a - value;
    z80.HL.w.w = static_cast<uint16_t>(z80.HL.w.w + STEP);
    z80.BC.w.w--;
    uint8_t h = (a ^ value ^ d) & FLAG_H;
    uint8_t n = static_cast<uint8_t>(h ? d - 1 : d);
    reg_f() =
        static_cast<uint8_t>((reg_f() & FLAG_C) | FLAG_N | h | (sz_flags[d & 0xFF] & (FLAG_S | FLAG_Z)) |
                             ((n << 4) & FLAG_5) | (n & FLAG_3) | (z80.BC.w.w ? FLAG_PV : 0));
    if constexpr (REPEATS) {
        if (z80.BC.w.w && !(reg_f() & FLAG_Z)) {
            repeat<OP>();
            short_ack++;
        }
    }
}

// The flags of all eight block I/O instructions, from the byte moved and C, B after the step.
template <int STEP> inline void block_io_flags(uint8_t value) {
    uint8_t b = z80.BC.b.h, c = z80.BC.b.l;
    unsigned k = static_cast<uint8_t>(c + STEP);
    const uint8_t(&parity)[4][4] = STEP > 0 ? io_inc_parity : io_dec_parity;
    unsigned p = parity[c & 3][value & 3] ^ io_b_parity[b] ^ (c >> 2) ^ (value >> 2);
    reg_f() = static_cast<uint8_t>(sz_flags[b] | ((value & 0x80) ? FLAG_N : 0) |
                                   ((value + k > 0xFF) ? (FLAG_H | FLAG_C) : 0) | ((p & 1) ? FLAG_PV : 0));
}

template <int OP, int STEP, bool REPEATS> void block_in() {
    uint8_t value = port_read(z80.BC.w.w);
    z80.BC.b.h--;
    wr(z80.HL.w.w, value);
    z80.HL.w.w = static_cast<uint16_t>(z80.HL.w.w + STEP);
    block_io_flags<STEP>(value);
    if constexpr (REPEATS) {
        if (z80.BC.b.h) repeat<OP>();
    }
}

// The port sees B already decremented on the upper address lines.
template <int OP, int STEP, bool REPEATS> void block_out() {
    uint8_t value = rd(z80.HL.w.w);
    z80.BC.b.h--;
    port_write(z80.BC.w.w, value);
    z80.HL.w.w = static_cast<uint16_t>(z80.HL.w.w + STEP);
    block_io_flags<STEP>(value);
    if constexpr (REPEATS) {
        if (z80.BC.b.h) repeat<OP>();
    }
}

// clang-format off
constexpr Z80HandlerTable ED_TABLE = {
//  x0                     x1                      x2                      x3                       x4       x5       x6       x7
//  x8                     x9                      xA                      xB                       xC       xD       xE       xF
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
    in_r_c<RB>,            out_c_r<RB>,            sbc_hl_rr<PBC>,         ld_mnn_rr<PBC>,          neg,     retn,    im<0>,   ld_i_a,
    in_r_c<RC>,            out_c_r<RC>,            adc_hl_rr<PBC>,         ld_rr_mnn<PBC>,          neg,     retn,    im<0>,   ld_r_a,
/* 5x */
    in_r_c<RD>,            out_c_r<RD>,            sbc_hl_rr<PDE>,         ld_mnn_rr<PDE>,          neg,     retn,    im<1>,   ld_a_i,
    in_r_c<RE>,            out_c_r<RE>,            adc_hl_rr<PDE>,         ld_rr_mnn<PDE>,          neg,     retn,    im<2>,   ld_a_r,
/* 6x */
    in_r_c<RH>,            out_c_r<RH>,            sbc_hl_rr<PHL>,         ld_mnn_rr<PHL>,          neg,     retn,    im<0>,   rrd,
    in_r_c<RL>,            out_c_r<RL>,            adc_hl_rr<PHL>,         ld_rr_mnn<PHL>,          neg,     retn,    im<0>,   rld,
/* 7x */
    in_r_c<RM>,            out_c_r<RM>,            sbc_hl_rr<PSP>,         ld_mnn_rr<PSP>,          neg,     retn,    im<1>,   ed_none,
    in_r_c<RA>,            out_c_r<RA>,            adc_hl_rr<PSP>,         ld_rr_mnn<PSP>,          neg,     retn,    im<2>,   ed_none,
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
    instr_cycles = static_cast<uint8_t>(instr_cycles + cycles_ed[op]);
    ED_TABLE[op]();
}

} // namespace z80core

const Z80HandlerTable ed_handlers = z80core::ED_TABLE;
