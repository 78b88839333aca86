// The CB group (rotates and shifts, BIT, RES, SET) and its indexed forms DDCB and FDCB.
//
// The opcode encodes everything: bits 7-6 the operation (00 rotate/shift, 01 BIT, 10 RES, 11 SET),
// bits 5-3 the shift kind or bit number, bits 2-0 the register (6 = the memory operand). Each
// table entry is that opcode's own instantiation, decoded at compile time:
//
//          x0..x7 / x8..xF  (operand B C D E H L (HL) A)
//   0x-3x  RLC RRC / RL RR / SLA SRA / SLL SRL
//   4x-7x  BIT 0..7
//   8x-Bx  RES 0..7
//   Cx-Fx  SET 0..7
#include <utility>

#include "machine/z80_ops.h"

namespace z80core {
namespace {

template <int OP> void cb() {
    constexpr int R = OP & 7, Y = (OP >> 3) & 7, GROUP = OP >> 6;
    if constexpr (GROUP == 1) {
        if constexpr (R == RM)
            bit_test<Y>(rd(z80.HL.w.w), z80.WZ.b.h);
        else
            bit_test<Y>(reg<R, XHL>(), reg<R, XHL>());
    } else {
        uint8_t value;
        if constexpr (R == RM)
            value = rd(z80.HL.w.w);
        else
            value = reg<R, XHL>();
        if constexpr (GROUP == 0)
            value = shift<Y>(value);
        else if constexpr (GROUP == 2)
            value = static_cast<uint8_t>(value & ~(1u << Y));
        else
            value = static_cast<uint8_t>(value | (1u << Y));
        if constexpr (R == RM)
            wr(z80.HL.w.w, value);
        else
            reg<R, XHL>() = value;
    }
}

// The indexed forms always work on memory; a register named in bits 2-0 also receives the result
// (the real H or L, never IXH/IXL). BIT ignores those bits.
template <int X, int OP> void xycb() {
    constexpr int R = OP & 7, Y = (OP >> 3) & 7, GROUP = OP >> 6;
    uint8_t value = rd(z80.WZ.w.w);
    if constexpr (GROUP == 1) {
        bit_test<Y>(value, z80.WZ.b.h);
    } else {
        if constexpr (GROUP == 0)
            value = shift<Y>(value);
        else if constexpr (GROUP == 2)
            value = static_cast<uint8_t>(value & ~(1u << Y));
        else
            value = static_cast<uint8_t>(value | (1u << Y));
        wr(z80.WZ.w.w, value);
        if constexpr (R != RM) reg<R, XHL>() = value;
    }
}

template <std::size_t... OPS> constexpr Z80HandlerTable make_cb_table(std::index_sequence<OPS...>) {
    return {cb<OPS>...};
}
template <int X, std::size_t... OPS> constexpr Z80HandlerTable make_xycb_table(std::index_sequence<OPS...>) {
    return {xycb<X, OPS>...};
}

constexpr Z80HandlerTable CB_TABLE = make_cb_table(std::make_index_sequence<256>{});
// DDCB and FDCB have tables of their own; their executors have already put IX+d or IY+d into
// MEMPTR, where the chip adds it.
template <int X> constexpr Z80HandlerTable XYCB_TABLE = make_xycb_table<X>(std::make_index_sequence<256>{});

// The displacement comes before the opcode; the opcode byte after it is read as data, not fetched
// as an opcode, so R does not count it.
template <int X> inline void exec_xycb() {
    z80.WZ.w.w = static_cast<uint16_t>(xy<X>().w.w + static_cast<int8_t>(rd(z80.PC.w.w)));
    uint8_t op = rd(static_cast<uint16_t>(z80.PC.w.w + 1));
    z80.PC.w.w = static_cast<uint16_t>(z80.PC.w.w + 2);
    z80.instr_cycles = static_cast<uint8_t>(z80.instr_cycles + cycles_xycb[op]);
    XYCB_TABLE<X>[op]();
}

} // namespace

void exec_cb() {
    uint8_t op = fetch();
    z80.R++;
    z80.instr_cycles = static_cast<uint8_t>(z80.instr_cycles + cycles_cb[op]);
    CB_TABLE[op]();
}

void exec_ddcb() {
    exec_xycb<XIX>();
}
void exec_fdcb() {
    exec_xycb<XIY>();
}

} // namespace z80core

const Z80HandlerTable cb_handlers = z80core::CB_TABLE;
const Z80HandlerTable ddcb_handlers = z80core::XYCB_TABLE<z80core::XIX>;
const Z80HandlerTable fdcb_handlers = z80core::XYCB_TABLE<z80core::XIY>;
