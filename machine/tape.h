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
// CSW) put every edge at the tick its sample's time falls in, counted from the start of the
// recording, so their error never adds up either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t TAPE_TICKS_PER_SECOND = 28000000;
constexpr uint32_t TAPE_TICKS_PER_TSTATE = 7;     // CPC, 4 MHz
constexpr uint32_t TAPE_TICKS_PER_ZX_TSTATE = 8;  // the 3.5 MHz unit of CDT (TZX) files
constexpr uint32_t TAPE_TICKS_PER_MS = TAPE_TICKS_PER_SECOND / 1000;

// The packed pulse codes. A pulse holds the signal at the current level for its length; at its
// end the level changes (an edge), unless a level code says what the next pulse holds. Lengths
// count in the tape's current unit, num/den ticks (1 tick until a unit code says otherwise): a
// CDT counts in its 3.5 MHz T-states (8 ticks), a sampled tape in its samples, so a recording's
// pulses take one byte each. The fraction of a tick left over at each pulse's end is carried
// into the next, so every edge lies at its exact time, rounded down to the tick.
//   0LLLLLLL                               one pulse of 1..128 units (L + 1)
//   10LLLLLL LLLLLLLL                      one pulse of 0..16383 units
//   11000000 count(4) length(4)            `count` pulses of `length` units each (leaders, tones)
//   11000001 / 11000010                    the next pulse is low / high (no edge before it)
//   11000011 length(4)                     one pulse of up to 2^32 - 1 units (pauses)
//   11000100 num(4) den(4)                 from here on a unit is num/den ticks (num >= den)
//   11000101 zero(4) one(4) bits(4) data   `bits` data bits, MSB first, the bytes following: each
//                                          bit two pulses of `zero` or `one` units (a CDT's data)
// Multi-byte fields are big-endian.
constexpr uint8_t TAPE_CODE_MEDIUM = 0x80;
constexpr uint8_t TAPE_CODE_RUN = 0xC0;
constexpr uint8_t TAPE_CODE_NEXT_LOW = 0xC1;
constexpr uint8_t TAPE_CODE_NEXT_HIGH = 0xC2;
constexpr uint8_t TAPE_CODE_LONG = 0xC3;
constexpr uint8_t TAPE_CODE_UNIT = 0xC4;
constexpr uint8_t TAPE_CODE_DATA = 0xC5;
constexpr uint32_t TAPE_DATA_BITS_MAX = 1u << 24;  // bits in one data code
constexpr uint32_t TAPE_SHORT_PULSE_MAX = 128;
constexpr uint32_t TAPE_MEDIUM_PULSE_MAX = 0x3FFF;
constexpr uint64_t TAPE_LONG_PULSE_MAX = 0xFFFFFFFFu;

// Bounds on what a tape may hold, whatever its file says. Thirty minutes of data recorded at
// 44.1 kHz pack into 3.7 MB at 1000 baud and 7.6 MB at 2000 baud (a byte a pulse); a CDT packs
// into about its own size. Loops and pauses cannot make a tape last longer than 6 hours.
constexpr size_t TAPE_CODES_MAX = 16u * 1024 * 1024;
constexpr uint64_t TAPE_TICKS_MAX = uint64_t(TAPE_TICKS_PER_SECOND) * 6 * 3600;
// Most pulses a tape may hold, runs counted pulse by pulse: six hours of 3000-baud data, and a
// bound on the time a reader spends on a file of very short pulses.
constexpr uint64_t TAPE_PULSES_MAX = 128u * 1024 * 1024;

constexpr int TAPE_NAME_BYTES = 16;  // a CPC file header's file name

// Where a block of the tape file starts, to wind the tape to it and list it.
struct TapeBlock {
    uint64_t tick;       // tape time of its first pulse
    uint32_t code;       // offset of its first code (no run is open there)
    uint32_t unit_num;   // the unit in force there: num/den ticks ...
    uint32_t unit_den;
    uint32_t unit_rem;   // ... and the fraction of a tick carried, in 1/den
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
    // The unit of the lengths that follow: num/den ticks, num >= den >= 1 (else left as it is).
    void set_unit(uint32_t num, uint32_t den);
    // A pulse of `units` at the next level; the level changes after it. A pulse of 0 units
    // holds nothing and still changes the level (two edges at one moment).
    bool pulse(uint64_t units);
    // `count` pulses of `units` each.
    bool pulses(uint64_t count, uint64_t units);
    // `bits` bits of `bytes`, MSB first, each as two pulses of `zero` or `one` units.
    bool data(const uint8_t* bytes, uint64_t bits, uint32_t zero, uint32_t one);
    // The level the next pulse holds, 0 or 1.
    void set_next_level(int level);
    int next_level() const { return next_; }
    // Marks the start of a block here; returns its index in out.blocks.
    size_t mark_block();
    bool full() const { return full_; }
    // Tape time up to the end of the pulses added so far (to the tick).
    uint64_t ticks() const;
    // Writes what is still held back; call once all pulses are in.
    void finish();

private:
    void flush();
    // Before a pulse that starts new codes: what is held back written, then the unit and the
    // level where the codes do not yet say them.
    void open_pulses();
    bool room(uint64_t count, uint64_t units);
    void emit_pulse(uint32_t units);
    // Ticks of `units` more at the emitted fraction `rem`, which it moves on.
    uint64_t ticks_of(uint64_t units, uint32_t& rem) const;
    TapePulses& out_;
    uint64_t pulse_count_ = 0;    // pulses added
    uint64_t pending_count_ = 0;  // equal pulses held back to become a run
    uint32_t pending_units_ = 0;
    uint32_t num_ = 1, den_ = 1;  // the unit of the codes written
    uint32_t rem_ = 0;            // fraction of a tick carried after the codes written, in 1/den
    bool unit_written_ = false;   // the codes say the unit (not needed while it is 1 tick)
    int next_ = 0;       // level of the next pulse added
    int emitted_ = 0;    // level of the next pulse the codes written so far imply
    bool started_ = false;
    bool full_ = false;
};

// A place on the tape: the pulse under the head.
struct TapeCursor {
    uint32_t code;        // offset of the next code
    uint32_t run_left;    // pulses of the current run still to come after this one
    uint32_t run_units;   // length of each
    uint32_t unit_num;    // the unit in force: num/den ticks ...
    uint32_t unit_den;
    uint32_t unit_rem;    // ... and the fraction of a tick carried, in 1/den
    uint32_t data_at;     // a data code's bytes: offset of the first ...
    uint32_t data_left;   // ... pulses still to come after this one ...
    uint32_t data_pulse;  // ... index of the next one ...
    uint32_t data_zero;   // ... and the lengths of a zero's and a one's pulses
    uint32_t data_one;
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
    bool stopped;             // the deck's STOP key is down: the tape stands whatever the relay
    uint8_t write_level;      // last level written on PPI port C bit 5
    // Edges written while the motor ran, for a tape writer: the machine T-state of each change of
    // the write signal, the first one a change to `write_first_level`.
    std::vector<uint64_t> write_edges;
    uint8_t write_first_level;
    // Recording: while the tape moves, the write signal goes onto it from where it began to move.
    uint64_t record_from;       // machine T-state from which the signal is not yet on the tape ...
    uint64_t record_from_tick;  // ... and the tape tick there
    size_t record_edge;         // first of write_edges not yet on the tape
    bool recording;             // this run of the tape has put a recording on it
    bool recorded;              // the CPC has recorded on this tape since it went in
};
extern TapeDeck tape_deck;

// Most write edges kept (8 MB): about nine minutes of 1000-baud writing, four of 2000-baud. When
// they are reached on a moving tape, what they hold goes onto the tape and they start again.
constexpr size_t TAPE_WRITE_EDGES_MAX = 1u << 20;
// A run of the tape records once the CPC has written this many edges on it: the firmware's leader
// alone is 4098, and a program that only happens to write port C bit 5 leaves the tape as it is.
constexpr size_t TAPE_RECORD_EDGES_MIN = 256;

constexpr uint8_t PPI_B_TAPE_READ = 0x80;   // port B bit 7: the tape signal
constexpr uint8_t PPI_C_TAPE_MOTOR = 0x10;  // port C bit 4: motor relay
constexpr uint8_t PPI_C_TAPE_WRITE = 0x20;  // port C bit 5: signal to the recorder

// Puts `pulses` in the deck, wound to its start, motor as it was; ejects with an empty one.
void tape_insert(TapePulses pulses);
void tape_eject();
// Puts a tape back as a snapshot held it: the head at `tick` over `cursor`'s pulse, STOP as it was,
// the tape moving on from the current machine time (the motor is the PPI's, restored apart).
void tape_restore(TapePulses pulses, const TapeCursor& cursor, uint64_t tick, bool stopped);
// Winds the tape to the start of its block `block` (to its end past the last).
void tape_wind_to_block(size_t block);
// The tape's level at machine T-state `now`, the tape moved on to it if the motor runs.
int tape_level_at(uint64_t now);
// Port C as written at machine T-state `now` (motor and write signal).
void tape_port_c_at(uint8_t port_c, uint64_t now);
// The same at the moment of the current port access, for the PPI.
uint8_t tape_port_b_bits();
void tape_port_c_written(uint8_t port_c);
// The deck's PLAY (false) and STOP (true) keys at machine T-state `now`, and now.
void tape_stop_at(bool stopped, uint64_t now);
void tape_set_stopped(bool stopped);
// The tape is moving: a tape in the deck, PLAY down, the relay closed, the end not reached.
bool tape_moving();
// Index of the block the head is in (0 before the first block starts, or without blocks).
size_t tape_current_block();

// ---- Recording (machine/tape_record.cpp) -----------------------------------------------------
// As on a cassette, what the CPC writes while the tape moves replaces the tape from the place it
// began to move: the pulses before that place stay, everything after it goes. The write signal
// is put onto the tape when the tape stops (motor off or STOP), when the kept edges are full, and
// when tape_keep_recording is called (before the tape is written out or saved in a slot).

// The tape moves: the relay closed and PLAY down.
bool tape_driven();
// Moves the tape on to machine T-state `now` (while it is driven).
void tape_move_to(uint64_t now);
// The tape began (`driven` true) or stopped moving at machine T-state `now`.
void tape_record_moving(bool driven, uint64_t now);
// Puts what the CPC has written up to machine T-state `now` onto the tape.
void tape_record_up_to(uint64_t now);
// The same up to the current moment.
void tape_keep_recording();
// The CPC is recording: the tape moves, and this run has written enough to be a recording.
bool tape_recording();
// A blank tape of `minutes` of silence to record on.
TapePulses blank_tape(uint32_t minutes);
