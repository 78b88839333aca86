// Cassette deck: the tape's signal as a packed list of pulses, the place the tape has reached, the
// motor relay (PPI port C bit 4), the read signal (PPI port B bit 7) and the write signal (PPI port
// C bit 5).
//
// The tape moves only while the motor runs, and nothing in the machine sees it move except a read
// of port B: the deck is brought up to the moment of that read (and of a motor switch) by the
// T-states elapsed since it last was, so a tape costs nothing while it stands.
//
// Time on tape is counted in tape ticks of 1/28 MHz: 28 MHz is the least common multiple of the
// CPC's 4 MHz clock and the 3.5 MHz clock tape files count in, so one CPC T-state is exactly 7
// ticks and one tape-file T-state exactly 8, and neither ever needs rounding. Sampled tapes (WAV,
// CSW, direct recordings) put every edge at the tick nearest its sample's time, counted from the
// start of the recording, so their error never adds up either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t TAPE_TICKS_PER_SECOND = 28000000;
constexpr uint32_t TAPE_TICKS_PER_TSTATE = 7;     // CPC, 4 MHz
constexpr uint32_t TAPE_TICKS_PER_ZX_TSTATE = 8;  // the 3.5 MHz unit of CDT (TZX) files
constexpr uint32_t TAPE_TICKS_PER_MS = TAPE_TICKS_PER_SECOND / 1000;

// The packed pulse codes. A pulse holds the signal at the current level for its length; at its
// end the level changes (an edge), unless a level code says what the next pulse holds.
//   0LLLLLLL LLLLLLLL                     one pulse of 1..32767 ticks (every data pulse of a CPC tape)
//   10LLLLLL LLLLLLLL LLLLLLLL LLLLLLLL   one pulse of up to 2^30 - 1 ticks (pauses)
//   11000000 count(4) length(4)           `count` pulses of `length` ticks each (leaders, tones)
//   11000001 / 11000010                   the next pulse is low / high (no edge before it)
// Multi-byte fields are big-endian.
constexpr uint8_t TAPE_CODE_LONG = 0x80;
constexpr uint8_t TAPE_CODE_RUN = 0xC0;
constexpr uint8_t TAPE_CODE_NEXT_LOW = 0xC1;
constexpr uint8_t TAPE_CODE_NEXT_HIGH = 0xC2;
constexpr uint32_t TAPE_SHORT_PULSE_MAX = 0x7FFF;
constexpr uint32_t TAPE_LONG_PULSE_MAX = 0x3FFFFFFF;

// Bounds on what a tape may hold, whatever its file says: a 30-minute recording at 2000 baud
// packs into about 15 MB; loops and pauses cannot make a tape last longer than 6 hours.
constexpr size_t TAPE_CODES_MAX = 24u * 1024 * 1024;
constexpr uint64_t TAPE_TICKS_MAX = uint64_t(TAPE_TICKS_PER_SECOND) * 6 * 3600;
// Most pulses a tape may hold, runs counted pulse by pulse: six hours of 3000-baud data, and a
// bound on the time a reader spends on a file of very short pulses.
constexpr uint64_t TAPE_PULSES_MAX = 128u * 1024 * 1024;

constexpr int TAPE_NAME_BYTES = 16;  // a CPC file header's file name

// Where a block of the tape file starts, to wind the tape to it and list it.
struct TapeBlock {
    uint64_t tick;       // tape time of its first pulse
    uint32_t code;       // offset of its first code (no run is open there)
    uint8_t next_level;  // level of its first pulse, 0 or 1
    uint8_t file_block;  // for a CPC file's record: the header's block number, else 0
    bool has_name;       // the block is a CPC file record: `name` is the header's file name
    char name[TAPE_NAME_BYTES + 1];  // zero-terminated, trailing blanks and zeros cut
};

struct TapePulses {
    std::vector<uint8_t> codes;      // the packed pulses
    std::vector<TapeBlock> blocks;   // in tape order
    uint64_t length_ticks = 0;       // sum of all pulse lengths
};

// Packs pulses into a TapePulses, merging equal pulses into runs. Every add returns false (and
// adds nothing more) once the tape would hold more than TAPE_CODES_MAX bytes, TAPE_TICKS_MAX ticks
// or TAPE_PULSES_MAX pulses.
class TapePulseWriter {
public:
    explicit TapePulseWriter(TapePulses& out);
    // A pulse of `ticks` at the next level; the level changes after it. A pulse of 0 ticks
    // holds nothing and still changes the level (two edges at one moment).
    bool pulse(uint64_t ticks);
    // `count` pulses of `ticks` each.
    bool pulses(uint64_t count, uint64_t ticks);
    // The level the next pulse holds, 0 or 1.
    void set_next_level(int level);
    int next_level() const { return next_; }
    // Marks the start of a block here; returns its index in out.blocks.
    size_t mark_block();
    bool full() const { return full_; }
    uint64_t ticks() const { return out_.length_ticks + pending_count_ * pending_ticks_; }
    // Writes what is still held back; call once all pulses are in.
    void finish();

private:
    void flush();
    bool room(uint64_t count, uint64_t ticks);
    void emit_pulse(uint32_t ticks);
    TapePulses& out_;
    uint64_t pulse_count_ = 0;    // pulses added
    uint64_t pending_count_ = 0;  // equal pulses held back to become a run
    uint32_t pending_ticks_ = 0;
    int next_ = 0;       // level of the next pulse added
    int emitted_ = 0;    // level of the next pulse the codes written so far imply
    bool started_ = false;
    bool full_ = false;
};

// A place on the tape: the pulse under the head.
struct TapeCursor {
    uint32_t code;        // offset of the next code
    uint32_t run_left;    // pulses of the current run still to come after this one
    uint32_t run_ticks;   // length of each
    uint64_t pulse_end;   // tape tick at which the current pulse ends (UINT64_MAX past the end)
    uint8_t level;        // level of the current pulse
    uint8_t next_level;   // level of the next one
};

// The cursor before the first pulse of `pulses` at tick 0, or of its block `block`.
TapeCursor tape_cursor_start(const TapePulses& pulses);
TapeCursor tape_cursor_at_block(const TapePulses& pulses, size_t block);
// Moves the cursor on to the pulse under tape tick `tick` (never backwards).
void tape_cursor_advance(TapeCursor& cursor, const TapePulses& pulses, uint64_t tick);

struct TapeDeck {
    TapePulses tape;          // the inserted tape (no pulses: no tape)
    TapeCursor cursor;        // the pulse under the head
    uint64_t tick;            // tape time the head has reached
    uint64_t moved_at;        // machine T-state up to which the tape has moved
    bool motor;               // relay closed: PPI port C bit 4 set
    uint8_t write_level;      // last level written on PPI port C bit 5
    // Edges written while the motor ran, for a tape writer: the machine T-state of each change of
    // the write signal, the first one a change to `write_first_level`.
    std::vector<uint64_t> write_edges;
    uint8_t write_first_level;
};
extern TapeDeck tape_deck;

// Most write edges kept (8 MB): over a quarter of an hour of 2000-baud writing.
constexpr size_t TAPE_WRITE_EDGES_MAX = 1u << 20;

constexpr uint8_t PPI_B_TAPE_READ = 0x80;   // port B bit 7: the tape signal
constexpr uint8_t PPI_C_TAPE_MOTOR = 0x10;  // port C bit 4: motor relay
constexpr uint8_t PPI_C_TAPE_WRITE = 0x20;  // port C bit 5: signal to the recorder

// Puts `pulses` in the deck, wound to its start, motor as it was; ejects with an empty one.
void tape_insert(TapePulses pulses);
void tape_eject();
// Winds the tape to the start of its block `block` (to its end past the last).
void tape_wind_to_block(size_t block);
// The tape's level at machine T-state `now`, the tape moved on to it if the motor runs.
int tape_level_at(uint64_t now);
// Port C as written at machine T-state `now` (motor and write signal).
void tape_port_c_at(uint8_t port_c, uint64_t now);
// The same at the moment of the current port access, for the PPI.
uint8_t tape_port_b_bits();
void tape_port_c_written(uint8_t port_c);
// Index of the block the head is in (0 before the first block starts, or without blocks).
size_t tape_current_block();
