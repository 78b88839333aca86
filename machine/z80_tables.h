// Z80 lookup tables: instruction durations on the CPC, the DAA result table, and the seven handler
// tables the dispatch goes through.
#pragma once

#include <array>
#include <cstdint>

using Z80Handler = void (*)();
using Z80HandlerTable = std::array<Z80Handler, 256>;

// Durations in T-states, always multiples of 4 (whole CPC microseconds).
extern const std::array<uint8_t, 256> cycles_main;  // whole unprefixed instruction; 4 for a prefix byte
extern const std::array<uint8_t, 256> cycles_cb;    // added by the CB executor
extern const std::array<uint8_t, 256> cycles_ed;    // added by the ED executor
extern const std::array<uint8_t, 256> cycles_xy;    // added by the DD and FD executors
extern const std::array<uint8_t, 256> cycles_xycb;  // added by the DDCB and FDCB executors
extern const std::array<uint8_t, 256> cycles_extra; // taken condition or repeating block instruction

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
