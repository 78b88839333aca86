// The unprefixed instruction set, written once as templates over the pair that stands in for HL:
// instantiated for HL it is the unprefixed table, for IX the DD table, for IY the FD table. Every
// entry of each table is its own handler; which index register is meant is fixed at compile time.
#include "machine/z80_ops.h"

namespace z80core {

void wr16_bytewise(uint16_t address, uint16_t value) {
    wr(address, static_cast<uint8_t>(value));
    wr(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}
uint16_t rd16_across_pages(uint16_t address) {
    return static_cast<uint16_t>(rd(address) | (rd(static_cast<uint16_t>(address + 1)) << 8));
}

namespace {

// ---- Loads ----

template <int X> void nop() {}

// LD r,r' / LD r,(HL) / LD (HL),r. With (IX+d) as one operand the other is the real H or L.
template <int D, int S, int X> void ld_r_r() {
    if constexpr (D == RM)
        wr(operand_address<X>(), reg<S, XHL>());
    else if constexpr (S == RM)
        reg<D, XHL>() = rd(operand_address<X>());
    else
        reg<D, X>() = reg<S, X>();
}

template <int R, int X> void ld_r_n() {
    if constexpr (R == RM) {
        uint16_t address = operand_address<X>(); // the displacement comes before the value
        wr(address, fetch());
    } else {
        reg<R, X>() = fetch();
    }
}

template <int P, int X> void ld_rr_nn() {
    pair_sp<P, X>().w.w = fetch16();
}
// MEMPTR after a load through an address: the address plus one, or for a store of A, the low
// byte of that and A above it.
inline void memptr_after_store_a(uint16_t address) {
    z80.WZ.w.w = static_cast<uint16_t>((reg_a() << 8) | ((address + 1) & 0xFF));
}
inline void memptr_after_load(uint16_t address) {
    z80.WZ.w.w = static_cast<uint16_t>(address + 1);
}

template <int X> void ld_mbc_a() {
    wr(z80.BC.w.w, reg_a());
    memptr_after_store_a(z80.BC.w.w);
}
template <int X> void ld_mde_a() {
    wr(z80.DE.w.w, reg_a());
    memptr_after_store_a(z80.DE.w.w);
}
template <int X> void ld_a_mbc() {
    reg_a() = rd(z80.BC.w.w);
    memptr_after_load(z80.BC.w.w);
}
template <int X> void ld_a_mde() {
    reg_a() = rd(z80.DE.w.w);
    memptr_after_load(z80.DE.w.w);
}
template <int X> void ld_mnn_hl() {
    uint16_t address = fetch16();
    wr16(address, xy<X>().w.w);
    memptr_after_load(address);
}
template <int X> void ld_hl_mnn() {
    uint16_t address = fetch16();
    xy<X>().w.w = rd16(address);
    memptr_after_load(address);
}
template <int X> void ld_mnn_a() {
    uint16_t address = fetch16();
    wr(address, reg_a());
    memptr_after_store_a(address);
}
template <int X> void ld_a_mnn() {
    uint16_t address = fetch16();
    reg_a() = rd(address);
    memptr_after_load(address);
}
template <int X> void ld_sp_hl() {
    z80.SP.w.w = xy<X>().w.w;
    z80.short_ack++;
}

template <int P, int X> void push_rr() {
    push(pair_af<P, X>().w.w);
}
template <int P, int X> void pop_rr() {
    pair_af<P, X>().w.w = pop();
}

// EX DE,HL and EXX always exchange the real HL, prefix or not.
template <int X> void ex_de_hl() {
    uint32_t t = z80.DE.d;
    z80.DE.d = z80.HL.d;
    z80.HL.d = t;
}
template <int X> void ex_af_af() {
    uint32_t t = z80.AF.d;
    z80.AF.d = z80.AF_alt.d;
    z80.AF_alt.d = t;
}
template <int X> void exx() {
    uint32_t t = z80.BC.d;
    z80.BC.d = z80.BC_alt.d;
    z80.BC_alt.d = t;
    t = z80.DE.d;
    z80.DE.d = z80.DE_alt.d;
    z80.DE_alt.d = t;
    t = z80.HL.d;
    z80.HL.d = z80.HL_alt.d;
    z80.HL_alt.d = t;
}
template <int X> void ex_msp_hl() {
    uint16_t t = rd16(z80.SP.w.w);
    wr16(z80.SP.w.w, xy<X>().w.w);
    xy<X>().w.w = z80.WZ.w.w = t;
    z80.short_ack++;
}

// ---- 8-bit arithmetic ----

template <int OP, int S, int X> void alu_r() {
    if constexpr (S == RM)
        alu<OP>(rd(operand_address<X>()));
    else
        alu<OP>(reg<S, X>());
}
template <int OP, int X> void alu_n() {
    alu<OP>(fetch());
}

template <int R, int X> void inc_r() {
    if constexpr (R == RM) {
        uint16_t address = operand_address<X>();
        wr(address, inc8(rd(address)));
    } else {
        reg<R, X>() = inc8(reg<R, X>());
    }
}
template <int R, int X> void dec_r() {
    if constexpr (R == RM) {
        uint16_t address = operand_address<X>();
        wr(address, dec8(rd(address)));
    } else {
        reg<R, X>() = dec8(reg<R, X>());
    }
}

template <int X> void daa() {
    unsigned index =
        reg_a() | ((reg_f() & FLAG_C) << 8) | ((reg_f() & FLAG_H) << 5) | ((reg_f() & FLAG_N) << 9);
    uint16_t af = daa_table[index];
    reg_a() = static_cast<uint8_t>(af >> 8);
    set_f(static_cast<uint8_t>(af));
}
template <int X> void cpl() {
    reg_a() = static_cast<uint8_t>(~reg_a());
    set_f(static_cast<uint8_t>((reg_f() & (FLAGS_SZP | FLAG_C)) | FLAG_H | FLAG_N | (reg_a() & FLAGS_53)));
}
template <int X> void scf() {
    set_f(static_cast<uint8_t>((reg_f() & FLAGS_SZP) | FLAG_C | q_latch_53()));
}
template <int X> void ccf() {
    uint8_t f = reg_f();
    set_f(static_cast<uint8_t>((f & FLAGS_SZP) | ((f & FLAG_C) ? FLAG_H : FLAG_C) | q_latch_53()));
}

// The accumulator rotates keep S, Z and P/V.
template <int OP> void rotate_a() {
    uint8_t a = reg_a(), r, c;
    if constexpr (OP == SH_RLC) {
        c = a >> 7;
        r = static_cast<uint8_t>((a << 1) | c);
    } else if constexpr (OP == SH_RRC) {
        c = a & 1;
        r = static_cast<uint8_t>((a >> 1) | (c << 7));
    } else if constexpr (OP == SH_RL) {
        c = a >> 7;
        r = static_cast<uint8_t>((a << 1) | (reg_f() & FLAG_C));
    } else {
        c = a & 1;
        r = static_cast<uint8_t>((a >> 1) | ((reg_f() & FLAG_C) << 7));
    }
    reg_a() = r;
    set_f(static_cast<uint8_t>((reg_f() & FLAGS_SZP) | (r & FLAGS_53) | c));
}
template <int X> void rlca() {
    rotate_a<SH_RLC>();
}
template <int X> void rrca() {
    rotate_a<SH_RRC>();
}
template <int X> void rla() {
    rotate_a<SH_RL>();
}
template <int X> void rra() {
    rotate_a<SH_RR>();
}

// ---- 16-bit arithmetic ----

// The slots' upper halves are zero, so bit 16 of the sum of two slots is the carry.
template <int P, int X> void add_hl_rr() {
    uint32_t hl = xy<X>().d, rr = pair_sp<P, X>().d;
    uint32_t s = hl + rr;
    z80.WZ.w.w = static_cast<uint16_t>(hl + 1);
    set_f(static_cast<uint8_t>((reg_f() & FLAGS_SZP) | ((s >> 16) & FLAG_C) |
                               (((hl ^ rr ^ s) >> 8) & FLAG_H) | ((s >> 8) & FLAGS_53)));
    xy<X>().w.w = static_cast<uint16_t>(s);
}
// INC rr and DEC rr end in an internal cycle that an interrupt acknowledge overlaps.
template <int P, int X> void inc_rr() {
    pair_sp<P, X>().w.w++;
    z80.short_ack++;
}
template <int P, int X> void dec_rr() {
    pair_sp<P, X>().w.w--;
    z80.short_ack++;
}

// ---- Jumps, calls, returns ----
// The target goes through MEMPTR: for JP and CALL, taken or not; for JR, DJNZ and RET only
// when taken. JP (HL) does not touch it.

template <int X> void jp_nn() {
    z80.PC.w.w = z80.WZ.w.w = fetch16();
}
template <int CC, int X> void jp_cc() {
    uint16_t target = z80.WZ.w.w = fetch16();
    if (condition<CC>()) z80.PC.w.w = target;
}
template <int X> void jp_hl() {
    z80.PC.w.w = xy<X>().w.w;
}
// The target of JR, JR cc and DJNZ: the displacement counts from the instruction's end.
inline uint16_t relative_target(uint16_t pc) {
    return static_cast<uint16_t>(pc + 1 + static_cast<int8_t>(rd(pc)));
}
template <int X> void jr() {
    z80.PC.w.w = z80.WZ.w.w = relative_target(z80.PC.w.w);
}
template <int OP, int X> void jr_cc() {
    uint16_t pc = z80.PC.w.w;
    if (condition<(OP >> 3) - 4>()) {
        z80.PC.w.w = z80.WZ.w.w = relative_target(pc);
        z80.instr_cycles += cycles_extra[OP];
    } else {
        z80.PC.w.w = static_cast<uint16_t>(pc + 1);
    }
}
template <int X> void djnz() {
    uint16_t pc = z80.PC.w.w;
    if (--z80.BC.b.h) {
        z80.PC.w.w = z80.WZ.w.w = relative_target(pc);
        z80.instr_cycles += cycles_extra[0x10];
    } else {
        z80.PC.w.w = static_cast<uint16_t>(pc + 1);
    }
}
// The registers are all stored before the stack bytes are written (see push).
template <int X> void call_nn() {
    uint16_t pc = z80.PC.w.w;
    uint16_t target = rd16(pc);
    z80.PC.w.w = z80.WZ.w.w = target;
    push(static_cast<uint16_t>(pc + 2));
}
template <int OP, int X> void call_cc() {
    uint16_t pc = z80.PC.w.w;
    uint16_t target = z80.WZ.w.w = rd16(pc);
    if (condition<(OP >> 3) & 7>()) {
        z80.PC.w.w = target;
        z80.instr_cycles += cycles_extra[OP];
        push(static_cast<uint16_t>(pc + 2));
    } else {
        z80.PC.w.w = static_cast<uint16_t>(pc + 2);
    }
}
template <int X> void ret() {
    z80.PC.w.w = z80.WZ.w.w = pop();
}
// A RET cc not taken ends in the internal cycle that evaluated the condition.
template <int OP, int X> void ret_cc() {
    if (condition<(OP >> 3) & 7>()) {
        z80.PC.w.w = z80.WZ.w.w = pop();
        z80.instr_cycles += cycles_extra[OP];
    } else {
        z80.short_ack++;
    }
}
template <int ADDRESS, int X> void rst() {
    uint16_t pc = z80.PC.w.w;
    z80.PC.w.w = z80.WZ.w.w = ADDRESS;
    push(pc);
}

// ---- Processor control and ports ----

// HALT re-executes itself, one microsecond at a time, until an interrupt steps past it. The
// repeats in which nothing happens pass in one go (chip_clock_pass_halt).
template <int X> void halt() {
    z80.halted = 1;
    z80.PC.w.w--;
    chip_clock_pass_halt();
}
template <int X> void di() {
    z80.iff1 = z80.iff2 = 0;
    z80.ei_delay = 0;
}
// EI sets both flip-flops at once; only the acceptance of an interrupt waits for the end of the
// next instruction.
template <int X> void ei() {
    z80.iff1 = z80.iff2 = IFF_ENABLED;
    z80.ei_delay = EI_DELAY_START;
}

template <int X> void out_n_a() {
    uint16_t port = static_cast<uint16_t>((reg_a() << 8) | fetch());
    memptr_after_store_a(port);
    port_write(port, reg_a());
}
template <int X> void in_a_n() {
    uint16_t port = static_cast<uint16_t>((reg_a() << 8) | fetch());
    memptr_after_load(port);
    reg_a() = port_read(port);
}

// The prefix bytes dispatch straight to their executors. Under DD or FD a CB opcode is the DDCB /
// FDCB group, and a DD or FD continues a chain of prefixes.
void prefix_chain(int index_register);
void prefix_chain_ix() {
    prefix_chain(XIX);
}
void prefix_chain_iy() {
    prefix_chain(XIY);
}
template <int X> constexpr Z80Handler prefix_cb = X == XHL ? exec_cb : X == XIX ? exec_ddcb : exec_fdcb;
template <int X> constexpr Z80Handler prefix_ed = exec_ed;
template <int X> constexpr Z80Handler prefix_dd = X == XHL ? exec_dd : prefix_chain_ix;
template <int X> constexpr Z80Handler prefix_fd = X == XHL ? exec_fd : prefix_chain_iy;

// clang-format off
template <int X>
constexpr Z80HandlerTable handler_table = {
//  x0              x1                    x2            x3                 x4               x5                  x6                x7
//  x8              x9                    xA            xB                 xC               xD                  xE                xF
/* 0x */
    nop<X>,         ld_rr_nn<PAIR_BC,X>,  ld_mbc_a<X>,  inc_rr<PAIR_BC,X>, inc_r<RB,X>,     dec_r<RB,X>,        ld_r_n<RB,X>,     rlca<X>,
    ex_af_af<X>,    add_hl_rr<PAIR_BC,X>, ld_a_mbc<X>,  dec_rr<PAIR_BC,X>, inc_r<RC,X>,     dec_r<RC,X>,        ld_r_n<RC,X>,     rrca<X>,
/* 1x */
    djnz<X>,        ld_rr_nn<PAIR_DE,X>,  ld_mde_a<X>,  inc_rr<PAIR_DE,X>, inc_r<RD,X>,     dec_r<RD,X>,        ld_r_n<RD,X>,     rla<X>,
    jr<X>,          add_hl_rr<PAIR_DE,X>, ld_a_mde<X>,  dec_rr<PAIR_DE,X>, inc_r<RE,X>,     dec_r<RE,X>,        ld_r_n<RE,X>,     rra<X>,
/* 2x */
    jr_cc<0x20,X>,  ld_rr_nn<PAIR_HL,X>,  ld_mnn_hl<X>, inc_rr<PAIR_HL,X>, inc_r<RH,X>,     dec_r<RH,X>,        ld_r_n<RH,X>,     daa<X>,
    jr_cc<0x28,X>,  add_hl_rr<PAIR_HL,X>, ld_hl_mnn<X>, dec_rr<PAIR_HL,X>, inc_r<RL,X>,     dec_r<RL,X>,        ld_r_n<RL,X>,     cpl<X>,
/* 3x */
    jr_cc<0x30,X>,  ld_rr_nn<PAIR_SP,X>,  ld_mnn_a<X>,  inc_rr<PAIR_SP,X>, inc_r<RM,X>,     dec_r<RM,X>,        ld_r_n<RM,X>,     scf<X>,
    jr_cc<0x38,X>,  add_hl_rr<PAIR_SP,X>, ld_a_mnn<X>,  dec_rr<PAIR_SP,X>, inc_r<RA,X>,     dec_r<RA,X>,        ld_r_n<RA,X>,     ccf<X>,
/* 4x */
    ld_r_r<RB,RB,X>,  ld_r_r<RB,RC,X>,   ld_r_r<RB,RD,X>,   ld_r_r<RB,RE,X>,    ld_r_r<RB,RH,X>,     ld_r_r<RB,RL,X>,    ld_r_r<RB,RM,X>,    ld_r_r<RB,RA,X>,
    ld_r_r<RC,RB,X>,  ld_r_r<RC,RC,X>,   ld_r_r<RC,RD,X>,   ld_r_r<RC,RE,X>,    ld_r_r<RC,RH,X>,     ld_r_r<RC,RL,X>,    ld_r_r<RC,RM,X>,    ld_r_r<RC,RA,X>,
/* 5x */
    ld_r_r<RD,RB,X>,  ld_r_r<RD,RC,X>,   ld_r_r<RD,RD,X>,   ld_r_r<RD,RE,X>,    ld_r_r<RD,RH,X>,     ld_r_r<RD,RL,X>,    ld_r_r<RD,RM,X>,    ld_r_r<RD,RA,X>,
    ld_r_r<RE,RB,X>,  ld_r_r<RE,RC,X>,   ld_r_r<RE,RD,X>,   ld_r_r<RE,RE,X>,    ld_r_r<RE,RH,X>,     ld_r_r<RE,RL,X>,    ld_r_r<RE,RM,X>,    ld_r_r<RE,RA,X>,
/* 6x */
    ld_r_r<RH,RB,X>,  ld_r_r<RH,RC,X>,   ld_r_r<RH,RD,X>,   ld_r_r<RH,RE,X>,    ld_r_r<RH,RH,X>,     ld_r_r<RH,RL,X>,    ld_r_r<RH,RM,X>,    ld_r_r<RH,RA,X>,
    ld_r_r<RL,RB,X>,  ld_r_r<RL,RC,X>,   ld_r_r<RL,RD,X>,   ld_r_r<RL,RE,X>,    ld_r_r<RL,RH,X>,     ld_r_r<RL,RL,X>,    ld_r_r<RL,RM,X>,    ld_r_r<RL,RA,X>,
/* 7x */
    ld_r_r<RM,RB,X>,  ld_r_r<RM,RC,X>,   ld_r_r<RM,RD,X>,   ld_r_r<RM,RE,X>,    ld_r_r<RM,RH,X>,     ld_r_r<RM,RL,X>,    halt<X>,            ld_r_r<RM,RA,X>,
    ld_r_r<RA,RB,X>,  ld_r_r<RA,RC,X>,   ld_r_r<RA,RD,X>,   ld_r_r<RA,RE,X>,    ld_r_r<RA,RH,X>,     ld_r_r<RA,RL,X>,    ld_r_r<RA,RM,X>,    ld_r_r<RA,RA,X>,
/* 8x */
    alu_r<ALU_ADD,RB,X>, alu_r<ALU_ADD,RC,X>, alu_r<ALU_ADD,RD,X>, alu_r<ALU_ADD,RE,X>, alu_r<ALU_ADD,RH,X>, alu_r<ALU_ADD,RL,X>, alu_r<ALU_ADD,RM,X>, alu_r<ALU_ADD,RA,X>,
    alu_r<ALU_ADC,RB,X>, alu_r<ALU_ADC,RC,X>, alu_r<ALU_ADC,RD,X>, alu_r<ALU_ADC,RE,X>, alu_r<ALU_ADC,RH,X>, alu_r<ALU_ADC,RL,X>, alu_r<ALU_ADC,RM,X>, alu_r<ALU_ADC,RA,X>,
/* 9x */
    alu_r<ALU_SUB,RB,X>, alu_r<ALU_SUB,RC,X>, alu_r<ALU_SUB,RD,X>, alu_r<ALU_SUB,RE,X>, alu_r<ALU_SUB,RH,X>, alu_r<ALU_SUB,RL,X>, alu_r<ALU_SUB,RM,X>, alu_r<ALU_SUB,RA,X>,
    alu_r<ALU_SBC,RB,X>, alu_r<ALU_SBC,RC,X>, alu_r<ALU_SBC,RD,X>, alu_r<ALU_SBC,RE,X>, alu_r<ALU_SBC,RH,X>, alu_r<ALU_SBC,RL,X>, alu_r<ALU_SBC,RM,X>, alu_r<ALU_SBC,RA,X>,
/* Ax */
    alu_r<ALU_AND,RB,X>, alu_r<ALU_AND,RC,X>, alu_r<ALU_AND,RD,X>, alu_r<ALU_AND,RE,X>, alu_r<ALU_AND,RH,X>, alu_r<ALU_AND,RL,X>, alu_r<ALU_AND,RM,X>, alu_r<ALU_AND,RA,X>,
    alu_r<ALU_XOR,RB,X>, alu_r<ALU_XOR,RC,X>, alu_r<ALU_XOR,RD,X>, alu_r<ALU_XOR,RE,X>, alu_r<ALU_XOR,RH,X>, alu_r<ALU_XOR,RL,X>, alu_r<ALU_XOR,RM,X>, alu_r<ALU_XOR,RA,X>,
/* Bx */
    alu_r<ALU_OR,RB,X>,  alu_r<ALU_OR,RC,X>,  alu_r<ALU_OR,RD,X>,  alu_r<ALU_OR,RE,X>,  alu_r<ALU_OR,RH,X>,  alu_r<ALU_OR,RL,X>,  alu_r<ALU_OR,RM,X>,  alu_r<ALU_OR,RA,X>,
    alu_r<ALU_CP,RB,X>,  alu_r<ALU_CP,RC,X>,  alu_r<ALU_CP,RD,X>,  alu_r<ALU_CP,RE,X>,  alu_r<ALU_CP,RH,X>,  alu_r<ALU_CP,RL,X>,  alu_r<ALU_CP,RM,X>,  alu_r<ALU_CP,RA,X>,
/* Cx */
    ret_cc<0xC0,X>, pop_rr<PAIR_BC,X>,    jp_cc<0,X>,   jp_nn<X>,          call_cc<0xC4,X>, push_rr<PAIR_BC,X>, alu_n<ALU_ADD,X>, rst<0x00,X>,
    ret_cc<0xC8,X>, ret<X>,               jp_cc<1,X>,   prefix_cb<X>,      call_cc<0xCC,X>, call_nn<X>,         alu_n<ALU_ADC,X>, rst<0x08,X>,
/* Dx */
    ret_cc<0xD0,X>, pop_rr<PAIR_DE,X>,    jp_cc<2,X>,   out_n_a<X>,        call_cc<0xD4,X>, push_rr<PAIR_DE,X>, alu_n<ALU_SUB,X>, rst<0x10,X>,
    ret_cc<0xD8,X>, exx<X>,               jp_cc<3,X>,   in_a_n<X>,         call_cc<0xDC,X>, prefix_dd<X>,       alu_n<ALU_SBC,X>, rst<0x18,X>,
/* Ex */
    ret_cc<0xE0,X>, pop_rr<PAIR_HL,X>,    jp_cc<4,X>,   ex_msp_hl<X>,      call_cc<0xE4,X>, push_rr<PAIR_HL,X>, alu_n<ALU_AND,X>, rst<0x20,X>,
    ret_cc<0xE8,X>, jp_hl<X>,             jp_cc<5,X>,   ex_de_hl<X>,       call_cc<0xEC,X>, prefix_ed<X>,       alu_n<ALU_XOR,X>, rst<0x28,X>,
/* Fx */
    ret_cc<0xF0,X>, pop_rr<PAIR_AF,X>,    jp_cc<6,X>,   di<X>,             call_cc<0xF4,X>, push_rr<PAIR_AF,X>, alu_n<ALU_OR,X>,  rst<0x30,X>,
    ret_cc<0xF8,X>, ld_sp_hl<X>,          jp_cc<7,X>,   ei<X>,             call_cc<0xFC,X>, prefix_fd<X>,       alu_n<ALU_CP,X>,  rst<0x38,X>,
};
// clang-format on

// A prefix after a prefix: the earlier one has only cost its time, and the last one names the
// index register. Memory filled with prefixes makes an endless chain, as on the real chip: it is
// followed in a loop rather than by recursion, and its time is accounted as it grows, so the
// video and the frame loop go on running. A stop request ends the chain before its latest
// prefix, which is then fetched again as a new instruction.
// A DD or FD prefix writes no flags and leaves the Q latch as the instruction before it left it:
// when that one wrote F, its record moves up to the prefix's own fetch, so that SCF or CCF after
// the prefix still finds Q = F.
inline void carry_q_over_prefix() {
    if (z80.q_written == z80.R - 1) z80.q_written = z80.R;
}

constexpr uint8_t CHAIN_ACCOUNT_AT = 200; // leaves room below 255 for the instruction at the end

void prefix_chain(int index_register) {
    const Z80Handler* table = index_register == XIX ? handler_table<XIX>.data() : handler_table<XIY>.data();
    for (;;) {
        uint8_t op = fetch();
        carry_q_over_prefix();
        z80.R++;
        z80.instr_cycles = static_cast<uint8_t>(z80.instr_cycles + cycles_xy[op]);
        if (op == 0xDD) {
            table = handler_table<XIX>.data();
        } else if (op == 0xFD) {
            table = handler_table<XIY>.data();
        } else {
            table[op]();
            return;
        }
        if (z80.instr_cycles >= CHAIN_ACCOUNT_AT) {
            account_cycles();
            z80.instr_cycles = 0;
            if (z80.stop_requested) {
                z80.PC.w.w--;
                z80.R--;
                return;
            }
        }
    }
}

} // namespace

void exec_dd() {
    uint8_t op = fetch();
    carry_q_over_prefix();
    z80.R++;
    z80.instr_cycles = static_cast<uint8_t>(z80.instr_cycles + cycles_xy[op]);
    handler_table<XIX>[op]();
}

void exec_fd() {
    uint8_t op = fetch();
    carry_q_over_prefix();
    z80.R++;
    z80.instr_cycles = static_cast<uint8_t>(z80.instr_cycles + cycles_xy[op]);
    handler_table<XIY>[op]();
}

} // namespace z80core

const Z80HandlerTable main_handlers = z80core::handler_table<z80core::XHL>;
const Z80HandlerTable dd_handlers = z80core::handler_table<z80core::XIX>;
const Z80HandlerTable fd_handlers = z80core::handler_table<z80core::XIY>;
