#include "machine/z80_tables.h"

#include "machine/z80.h"

namespace {

using Grid = std::array<uint8_t, 256>;

constexpr Grid to_tstates(const Grid& microseconds) {
    Grid t{};
    for (int i = 0; i < 256; i++)
        t[i] = static_cast<uint8_t>(microseconds[i] * 4);
    return t;
}

// Unprefixed instructions, in microseconds, including the prefix byte's own for CB, ED, DD, FD.
// clang-format off
constexpr Grid MAIN_US = {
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

// ED opcodes, in microseconds, added to the prefix's own. Outside rows 4-7 and A-B every opcode
// is a one-microsecond no-operation.
// clang-format off
constexpr Grid ED_US = {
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

// DD / FD: as the unprefixed instruction, except where (HL) becomes (IX+d): the displacement
// costs time. INC, DEC and LD n of (IX+d) take 5 microseconds, every other (HL) form 4.
constexpr Grid xy_tstates() {
    Grid t = to_tstates(MAIN_US);
    constexpr uint8_t LONG_FORMS[] = {0x34, 0x35, 0x36};
    constexpr uint8_t SHORT_FORMS[] = {0x46, 0x4E, 0x56, 0x5E, 0x66, 0x6E, 0x70, 0x71, 0x72, 0x73, 0x74,
                                       0x75, 0x77, 0x7E, 0x86, 0x8E, 0x96, 0x9E, 0xA6, 0xAE, 0xB6, 0xBE};
    for (uint8_t op : LONG_FORMS)
        t[op] = 5 * 4;
    for (uint8_t op : SHORT_FORMS)
        t[op] = 4 * 4;
    return t;
}

// CB: a register operand takes one microsecond; (HL) takes 3 (2 for BIT, which writes nothing).
constexpr Grid cb_tstates() {
    Grid t{};
    for (int op = 0; op < 256; op++) {
        bool memory = (op & 7) == 6;
        bool bit = op >= 0x40 && op < 0x80;
        t[op] = static_cast<uint8_t>(!memory ? 4 : bit ? 8 : 12);
    }
    return t;
}

// DDCB / FDCB: 5 microseconds, 4 for BIT, whatever register the low bits name.
constexpr Grid xycb_tstates() {
    Grid t{};
    for (int op = 0; op < 256; op++)
        t[op] = static_cast<uint8_t>(op >= 0x40 && op < 0x80 ? 16 : 20);
    return t;
}

constexpr std::array<uint16_t, 2048> build_daa_table() {
    std::array<uint16_t, 2048> t{};
    for (int i = 0; i < 2048; i++)
        t[i] = daa_entry(i);
    return t;
}

using FlagTable = std::array<uint8_t, 256>;

constexpr uint8_t sz_of(int value) {
    return static_cast<uint8_t>(value == 0 ? FLAG_Z : (value & (FLAG_S | FLAG_5 | FLAG_3)));
}
constexpr bool even_parity(int value) {
    int ones = 0;
    for (int bit = 0; bit < 8; bit++)
        ones += (value >> bit) & 1;
    return ones % 2 == 0;
}
template <typename Rule> constexpr FlagTable flag_table(Rule rule) {
    FlagTable t{};
    for (int i = 0; i < 256; i++)
        t[i] = rule(i);
    return t;
}

} // namespace

constexpr FlagTable sz_flags = flag_table(sz_of);
constexpr FlagTable sz_bit_flags =
    flag_table([](int i) { return static_cast<uint8_t>(i == 0 ? (FLAG_Z | FLAG_PV) : (i & FLAG_S)); });
constexpr FlagTable szp_flags =
    flag_table([](int i) { return static_cast<uint8_t>(sz_of(i) | (even_parity(i) ? FLAG_PV : 0)); });
constexpr FlagTable inc_flags = flag_table([](int i) {
    return static_cast<uint8_t>(sz_of(i) | (i == 0x80 ? FLAG_PV : 0) | ((i & 0x0F) == 0 ? FLAG_H : 0));
});
constexpr FlagTable dec_flags = flag_table([](int i) {
    return static_cast<uint8_t>(sz_of(i) | FLAG_N | (i == 0x7F ? FLAG_PV : 0) | ((i & 0x0F) == 0x0F ? FLAG_H : 0));
});

const std::array<uint8_t, 256> cycles_main = to_tstates(MAIN_US);
const std::array<uint8_t, 256> cycles_ed = to_tstates(ED_US);
const std::array<uint8_t, 256> cycles_xy = xy_tstates();
const std::array<uint8_t, 256> cycles_cb = cb_tstates();
const std::array<uint8_t, 256> cycles_xycb = xycb_tstates();
const std::array<uint16_t, 2048> daa_table = build_daa_table();

