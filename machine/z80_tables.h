// Z80 lookup tables: instruction durations on the CPC, the DAA result table, and the seven handler
// tables the dispatch goes through.
#pragma once

#include <array>
#include <cstdint>

#include "machine/z80.h"

using Z80Handler = void (*)();
using Z80HandlerTable = std::array<Z80Handler, 256>;

// Durations in T-states, always multiples of 4 (whole CPC microseconds).
extern const std::array<uint8_t, 256> cycles_main;  // whole unprefixed instruction; 4 for a prefix byte
extern const std::array<uint8_t, 256> cycles_cb;    // added by the CB executor
extern const std::array<uint8_t, 256> cycles_ed;    // added by the ED executor
extern const std::array<uint8_t, 256> cycles_xy;    // added by the DD and FD executors
extern const std::array<uint8_t, 256> cycles_xycb;  // added by the DDCB and FDCB executors

// Extra T-states of a taken condition or a repetition, known at compile time so that a handler
// adds its own as a constant. The unprefixed and ED opcodes listed here do not overlap, so one
// table serves both.
constexpr std::array<uint8_t, 256> extra_tstates() {
    std::array<uint8_t, 256> t{};
    t[0x10] = 4; // DJNZ
    for (uint8_t op : {0x20, 0x28, 0x30, 0x38})
        t[op] = 4; // JR cc
    for (uint8_t op : {0xC0, 0xC8, 0xD0, 0xD8, 0xE0, 0xE8, 0xF0, 0xF8})
        t[op] = 8; // RET cc
    for (uint8_t op : {0xC4, 0xCC, 0xD4, 0xDC, 0xE4, 0xEC, 0xF4, 0xFC})
        t[op] = 8;                             // CALL cc
    t[0xB0] = t[0xB8] = 4;                     // LDIR, LDDR
    t[0xB1] = t[0xB9] = 8;                     // CPIR, CPDR
    t[0xB2] = t[0xBA] = t[0xB3] = t[0xBB] = 4; // INIR .. OTDR
    return t;
}
inline constexpr std::array<uint8_t, 256> cycles_extra = extra_tstates();

// H, P/V and C of an 8-bit addition or subtraction (with or without carry), indexed by bits 8-4
// of operand ^ operand ^ result. Those bits of the exclusive or are the carries (borrows) into
// each bit position: bit 4 the half carry, bit 7 the carry into the sign bit, bit 8 the carry out
// of it. The sum overflows when the last two differ.
constexpr std::array<uint8_t, 32> build_carry_flags() {
    std::array<uint8_t, 32> t{};
    for (unsigned i = 0; i < 32; i++) {
        bool half = i & 1, into_sign = i & 8, out_of_sign = i & 16;
        t[i] = static_cast<uint8_t>((half ? FLAG_H : 0) | (into_sign != out_of_sign ? FLAG_PV : 0) |
                                    (out_of_sign ? FLAG_C : 0));
    }
    return t;
}
inline constexpr std::array<uint8_t, 32> carry_flags = build_carry_flags();

// New AF after DAA, indexed by A + 256 x C + 512 x H + 1024 x N.
extern const std::array<uint16_t, 2048> daa_table;

// Handler tables, one per prefix group.
extern const Z80HandlerTable main_handlers;
extern const Z80HandlerTable cb_handlers;
extern const Z80HandlerTable ed_handlers;
extern const Z80HandlerTable dd_handlers;
extern const Z80HandlerTable fd_handlers;
extern const Z80HandlerTable ddcb_handlers;
extern const Z80HandlerTable fdcb_handlers;

// The DAA rule for one index (A + 256 C + 512 H + 1024 N): the decimal correction is 0x60 for a
// carry or A above 0x99, plus 0x06 for a half carry or a low digit above 9; added after an
// addition, subtracted after a subtraction.
constexpr uint16_t daa_entry(int index) {
    unsigned a = index & 0xFF;
    bool c = index & 0x100, h = index & 0x200, n = index & 0x400;
    unsigned lo = a & 0x0F;
    unsigned correction = ((c || a > 0x99) ? 0x60 : 0) + ((h || lo > 9) ? 0x06 : 0);
    unsigned result = (n ? a - correction : a + correction) & 0xFF;
    bool new_c = c || a > 0x99;
    bool new_h = n ? (h && lo < 6) : (lo > 9);
    unsigned f =
        (result & 0xA8) | (result == 0 ? 0x40 : 0) | (new_h ? 0x10 : 0) | (n ? 0x02 : 0) | (new_c ? 0x01 : 0);
    unsigned ones = 0;
    for (unsigned bit = 0; bit < 8; bit++)
        ones += (result >> bit) & 1;
    if (ones % 2 == 0) f |= 0x04;
    return static_cast<uint16_t>((result << 8) | f);
}
