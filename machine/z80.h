// Zilog Z80 as the CPC runs it: register record, fetch/dispatch loop, instruction timing in whole
// microseconds, maskable interrupt acknowledge (modes 0, 1, 2), HALT, the EI delay, the refresh
// register.
//
// The CPC's Gate Array stretches every memory access onto a microsecond boundary, so each
// instruction takes a whole number of microseconds (a multiple of 4 T-states). After every
// instruction the video timing, the sound sample clock and the disk controller move on by that
// much (through the chip clock, which may hand them several instructions' time at once); port
// accesses are placed inside their instruction (a read at its end, a write one microsecond
// before the end).
#pragma once

#include <array>
#include <cstdint>

// One register pair in a 32-bit slot: the pair in bits 15-0, bits 31-16 always zero, so that a
// 16-bit addition of two whole slots leaves the carry in bit 16. The views overlay one another
// (GCC and Clang define reading a union through another member than the one last written).
union Z80Pair {
    uint32_t d; // the whole slot
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    struct {
        uint16_t zero, w;
    } w;
    struct {
        uint8_t zero2, zero1, h, l;
    } b;
#else
    struct {
        uint16_t w, zero;
    } w; // w.w: the 16-bit pair
    struct {
        uint8_t l, h, zero1, zero2;
    } b; // b.h: high register (A, B, D, H, IXH, IYH); b.l: low
#endif
};
static_assert(sizeof(Z80Pair) == 4);

struct Z80State {
    Z80Pair AF;          // A high, F low
    Z80Pair BC;          // B high, C low
    Z80Pair DE;          // D high, E low
    Z80Pair HL;          // H high, L low
    Z80Pair PC;          // program counter
    Z80Pair SP;          // stack pointer
    Z80Pair AF_alt;      // AF'
    Z80Pair BC_alt;      // BC'
    Z80Pair DE_alt;      // DE'
    Z80Pair HL_alt;      // HL'
    Z80Pair IX;          // IXH high, IXL low
    Z80Pair IY;          // IYH high, IYL low
    Z80Pair WZ;          // MEMPTR, the internal address latch (BIT n,(HL) shows bits 13 and 11)
    uint8_t I;           // interrupt vector base (mode 2 reads its vector at I x 256 + 0xFF)
    uint8_t r_bit7;      // bit 7 of R as last written by LD R,A: 0x00 or 0x80
    uint8_t iff1;        // interrupt flip-flop 1: 0 disabled, 4 enabled (the P/V bit's value)
    uint8_t iff2;        // interrupt flip-flop 2: 0 or 4; LD A,I / LD A,R copy it into P/V
    uint8_t im;          // interrupt mode 0, 1 or 2 (mode 0 behaves as mode 1 on the CPC)
    uint8_t halted;      // 1 while a HALT is executing
    uint8_t ei_delay;    // 0, or what is left of the EI delay (EI sets 2 and both flip-flops)
    uint8_t irq_pending; // 1 while the Gate Array's interrupt request is raised
    // Refresh counter: counts every opcode fetch in all 32 bits, of which only bits 6-0 are the
    // chip's R; the whole count also dates the last flag change for the Q latch.
    uint32_t R;
    // The count R had when an instruction last wrote F. The chip's Q latch holds F after an
    // instruction that wrote the flags and 0 after any other, so it holds F exactly when
    // q_written is the count one fetch before SCF's or CCF's own.
    uint32_t q_written;

    // The processor loop's own bookkeeping beside the chip's registers (z80_reset keeps it).
    // T-states of the current instruction not yet accounted; always a multiple of 4.
    uint8_t instr_cycles;
    // Non-zero when the instruction just executed ends in an internal cycle that the next
    // interrupt acknowledge overlaps: the acknowledge is then 4 T-states shorter.
    uint8_t short_ack;
    // Set by the video timing at every frame end (and by tests) to make cpu_run return once the
    // instruction is complete; cpu_run clears it.
    bool stop_requested;
    // T-states accounted since the program started: emulated time for the headless runner's
    // figures.
    uint64_t accounted_tstates;
};

// Flag bits of F.
constexpr uint8_t FLAG_S = 0x80;
constexpr uint8_t FLAG_Z = 0x40;
constexpr uint8_t FLAG_5 = 0x20; // undocumented: a copy of a result bit
constexpr uint8_t FLAG_H = 0x10;
constexpr uint8_t FLAG_3 = 0x08; // undocumented: a copy of a result bit
constexpr uint8_t FLAG_PV = 0x04;
constexpr uint8_t FLAG_N = 0x02;
constexpr uint8_t FLAG_C = 0x01;

constexpr uint8_t IFF_ENABLED = 4;    // value of iff1 / iff2 when set
constexpr uint8_t EI_DELAY_START = 2; // EI's own tail brings it to 1, the next instruction's to 0
// What z80_reset leaves in q_written: half the count's range away, so no fetch soon matches it.
constexpr uint32_t Q_LONG_AGO = 0x80000000u;

extern Z80State z80;

// Processor part of the machine reset: everything 0 (MEMPTR too), then F = 0x40 (Z),
// IX = IY = 0xFFFF, and no flag change on record for the Q latch. The loop's bookkeeping
// (instr_cycles, short_ack, stop_requested, accounted_tstates) is not touched.
void z80_reset();

// Executes instructions, each with its end-of-instruction tail, until z80.stop_requested is set
// (the next frame end); then clears it and returns, between two instructions, with every chip
// brought up to that moment.
void cpu_run();
// Executes exactly one instruction with its end-of-instruction tail (which accepts an interrupt
// that is due after it).
void cpu_step();
// Advances the video timing, the sound sample clock and the disk controller by the time still
// pending and z80.instr_cycles.
void account_cycles();
// Maskable interrupt acknowledge: R, the Gate Array acknowledge, push PC, vector, 20/16 or 28/24
// T-states accounted. cpu_step and accept_interrupt also leave every chip up to date.
void accept_interrupt();

// Flag tables, indexed by an 8-bit result (constant, built by the compiler from their rules).
extern const std::array<uint8_t, 256> sz_flags;     // S, 5, 3 of the value; Z for 0
extern const std::array<uint8_t, 256> sz_bit_flags; // S of the value; Z and P/V for 0 (BIT: bits 5 and 3 come apart)
extern const std::array<uint8_t, 256> szp_flags;    // sz_flags plus P/V for even parity
extern const std::array<uint8_t, 256> inc_flags;    // INC result: sz_flags, V at 0x80, H at a low nibble of 0
extern const std::array<uint8_t, 256> dec_flags;    // DEC result: sz_flags | N, V at 0x7F, H at a low nibble of 0xF
