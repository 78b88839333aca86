#include "machine/tape.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "machine/chip_clock.h"
#include "machine/z80.h"

TapeDeck tape_deck;

namespace {

constexpr uint64_t PAST_THE_END = std::numeric_limits<uint64_t>::max();
constexpr uint64_t RUN_CODE_BYTES = 9;
constexpr size_t LONGEST_CODE = 13;  // a data code before its bytes

// The machine's time at the current port access: what the chip clock has handed over, what it
// still defers (a read of the PPI inside a beam run hands nothing over) and the current
// instruction's T-states up to the access. A write that hands over first is seen at most one
// microsecond late: its instruction's last microsecond is already counted in z80.instr_cycles.
inline uint64_t machine_now() {
    return z80.accounted_tstates + (chip_clock.defer_limit - static_cast<uint32_t>(chip_clock.budget)) + z80.instr_cycles;
}

void put_be(std::vector<uint8_t>& codes, uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) codes.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t get_be(const std::vector<uint8_t>& codes, uint32_t at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | codes[at + i];
    return value;
}

}  // namespace

// ---- Writing pulses --------------------------------------------------------------------------

TapePulseWriter::TapePulseWriter(TapePulses& out) : out_(out) {}

uint64_t TapePulseWriter::ticks_of(uint64_t units, uint32_t& rem) const {
    const uint64_t carried = (units % den_) * num_ + rem;
    rem = static_cast<uint32_t>(carried % den_);
    return (units / den_) * num_ + carried / den_;
}

uint64_t TapePulseWriter::ticks() const {
    uint32_t rem = rem_;
    return out_.length_ticks + ticks_of(pending_count_ * pending_units_, rem);
}

bool TapePulseWriter::room(uint64_t count, uint64_t units) {
    if (full_) return false;
    // A unit is a tick or more: `count` x `units` bounds the ticks they add.
    if (out_.codes.size() + 2 * LONGEST_CODE > TAPE_CODES_MAX || units > TAPE_TICKS_MAX ||
        count > TAPE_TICKS_MAX / (units ? units : 1) || pulse_count_ >= TAPE_PULSES_MAX ||
        count > TAPE_PULSES_MAX - pulse_count_) {
        full_ = true;
        return false;
    }
    uint32_t rem = rem_;
    const uint64_t more = ticks_of(pending_count_ * pending_units_, rem);
    if (out_.length_ticks + more + ticks_of(count * units, rem) > TAPE_TICKS_MAX) {
        full_ = true;
        return false;
    }
    pulse_count_ += count;
    return true;
}

void TapePulseWriter::emit_pulse(uint32_t units) {
    if (units <= TAPE_SHORT_PULSE_MAX) {
        out_.codes.push_back(static_cast<uint8_t>(units - 1));
    } else if (units <= TAPE_MEDIUM_PULSE_MAX) {
        put_be(out_.codes, uint32_t(TAPE_CODE_MEDIUM) << 8 | units, 2);
    } else {
        out_.codes.push_back(TAPE_CODE_LONG);
        put_be(out_.codes, units, 4);
    }
}

void TapePulseWriter::flush() {
    if (pending_count_ == 0) return;
    const uint64_t one_by_one = pending_units_ <= TAPE_SHORT_PULSE_MAX    ? 1
                                : pending_units_ <= TAPE_MEDIUM_PULSE_MAX ? 2
                                                                          : 5;
    if (pending_count_ * one_by_one > RUN_CODE_BYTES) {
        out_.codes.push_back(TAPE_CODE_RUN);
        put_be(out_.codes, static_cast<uint32_t>(pending_count_), 4);
        put_be(out_.codes, pending_units_, 4);
    } else {
        for (uint64_t i = 0; i < pending_count_; ++i) emit_pulse(pending_units_);
    }
    out_.length_ticks += ticks_of(pending_count_ * pending_units_, rem_);
    emitted_ ^= static_cast<int>(pending_count_ & 1);
    pending_count_ = 0;
}

void TapePulseWriter::open_pulses() {
    flush();
    // The unit, unless it is the 1 tick the codes start with.
    if (!unit_written_ && !(num_ == 1 && den_ == 1 && out_.codes.empty())) {
        out_.codes.push_back(TAPE_CODE_UNIT);
        put_be(out_.codes, num_, 4);
        put_be(out_.codes, den_, 4);
    }
    unit_written_ = true;
    if (!started_ || next_ != emitted_) {
        out_.codes.push_back(next_ ? TAPE_CODE_NEXT_HIGH : TAPE_CODE_NEXT_LOW);
        emitted_ = next_;
        started_ = true;
    }
}

void TapePulseWriter::set_unit(uint32_t num, uint32_t den) {
    if (den == 0 || num < den || (num == num_ && den == den_)) return;
    flush();
    num_ = num;
    den_ = den;
    rem_ = 0;
    unit_written_ = false;
}

bool TapePulseWriter::pulses(uint64_t count, uint64_t units) {
    if (count == 0 || full_) return !full_;
    if (units > TAPE_LONG_PULSE_MAX) {
        // Longer than one code holds: pieces at one level, the edge after the last.
        for (uint64_t i = 0; i < count && !full_; ++i) {
            const int level = next_;
            uint64_t left = units;
            while (left > TAPE_LONG_PULSE_MAX && !full_) {
                pulses(1, TAPE_LONG_PULSE_MAX);
                set_next_level(level);
                left -= TAPE_LONG_PULSE_MAX;
            }
            pulses(1, left);
        }
        return !full_;
    }
    if (!room(count, units)) return false;
    if (units == 0) {
        if (count & 1) next_ ^= 1;
        return true;
    }
    while (count != 0) {
        const int pending_next = emitted_ ^ static_cast<int>(pending_count_ & 1);
        const bool joins = pending_count_ != 0 && pending_units_ == units && pending_next == next_ &&
                           pending_count_ < 0xFFFFFFFFu;
        if (!joins) {
            open_pulses();
            pending_units_ = static_cast<uint32_t>(units);
        }
        const uint64_t take = std::min<uint64_t>(count, 0xFFFFFFFFu - pending_count_);
        pending_count_ += take;
        count -= take;
        next_ ^= static_cast<int>(take & 1);
    }
    return true;
}

bool TapePulseWriter::data(const uint8_t* bytes, uint64_t bits, uint32_t zero, uint32_t one) {
    if (zero == 0 || one == 0 || zero > TAPE_LONG_PULSE_MAX || one > TAPE_LONG_PULSE_MAX) {
        for (uint64_t b = 0; b < bits && !full_; ++b) pulses(2, (bytes[b / 8] << (b % 8)) & 0x80 ? one : zero);
        return !full_;
    }
    while (bits != 0 && !full_) {
        const uint64_t take = std::min<uint64_t>(bits, TAPE_DATA_BITS_MAX);
        const size_t data_bytes = static_cast<size_t>((take + 7) / 8);
        uint64_t units = 0;
        for (uint64_t b = 0; b < take; ++b) units += 2 * uint64_t((bytes[b / 8] << (b % 8)) & 0x80 ? one : zero);
        if (out_.codes.size() + data_bytes + 2 * LONGEST_CODE > TAPE_CODES_MAX || !room(2 * take, 0)) {
            full_ = true;
            return false;
        }
        uint32_t rem = rem_;
        if (ticks() + ticks_of(units, rem) > TAPE_TICKS_MAX) {
            full_ = true;
            return false;
        }
        // The same level codes as before a pulse: the data's first pulse at the next level.
        open_pulses();
        out_.codes.push_back(TAPE_CODE_DATA);
        put_be(out_.codes, zero, 4);
        put_be(out_.codes, one, 4);
        put_be(out_.codes, static_cast<uint32_t>(take), 4);
        out_.codes.insert(out_.codes.end(), bytes, bytes + data_bytes);
        out_.length_ticks += ticks_of(units, rem_);
        // Two pulses a bit: the level after them is the level before.
        bytes += data_bytes;
        bits -= take;
    }
    return !full_;
}

bool TapePulseWriter::pulse(uint64_t units) { return pulses(1, units); }

void TapePulseWriter::set_next_level(int level) { next_ = level ? 1 : 0; }

size_t TapePulseWriter::mark_block() {
    flush();
    TapeBlock block{};
    block.tick = out_.length_ticks;
    block.code = static_cast<uint32_t>(out_.codes.size());
    block.unit_num = num_;
    block.unit_den = den_;
    block.unit_rem = rem_;
    block.next_level = static_cast<uint8_t>(next_);
    // The block's first pulse must find its level in the codes, whatever came before (its unit
    // is in the mark, and in the codes since the unit last changed).
    started_ = false;
    out_.blocks.push_back(block);
    return out_.blocks.size() - 1;
}

void TapePulseWriter::finish() { flush(); }

// ---- Reading pulses --------------------------------------------------------------------------

TapeCursor tape_cursor_start(const TapePulses&) {
    TapeCursor cursor{};
    cursor.unit_num = cursor.unit_den = 1;
    return cursor;
}

TapeCursor tape_cursor_at_block(const TapePulses& pulses, size_t block) {
    TapeCursor cursor = tape_cursor_start(pulses);
    if (block >= pulses.blocks.size()) {
        cursor.code = static_cast<uint32_t>(pulses.codes.size());
        cursor.pulse_end = pulses.length_ticks;
        return cursor;
    }
    const TapeBlock& start = pulses.blocks[block];
    cursor.code = start.code;
    cursor.pulse_end = start.tick;
    if (start.unit_den != 0 && start.unit_num >= start.unit_den) {
        cursor.unit_num = start.unit_num;
        cursor.unit_den = start.unit_den;
        cursor.unit_rem = start.unit_rem % start.unit_den;
    }
    cursor.next_level = start.next_level;
    cursor.level = start.next_level ^ 1;
    return cursor;
}

// Decodes the codes up to the next pulse and gives its length; false at the end of the codes (or
// at a code cut short or unknown, which only a damaged list holds).
static bool next_length(TapeCursor& cursor, const std::vector<uint8_t>& codes, uint32_t& length) {
    const uint32_t size = static_cast<uint32_t>(codes.size());
    while (cursor.code < size) {
        const uint8_t code = codes[cursor.code];
        const uint32_t left = size - cursor.code;
        if (code < TAPE_CODE_MEDIUM) {
            length = code + 1u;
            cursor.code += 1;
            return true;
        }
        if (code < TAPE_CODE_RUN) {
            if (left < 2) return false;
            length = get_be(codes, cursor.code, 2) & TAPE_MEDIUM_PULSE_MAX;
            cursor.code += 2;
            if (length != 0) return true;
            continue;
        }
        switch (code) {
        case TAPE_CODE_RUN: {
            if (left < 9) return false;
            const uint32_t count = get_be(codes, cursor.code + 1, 4);
            length = get_be(codes, cursor.code + 5, 4);
            cursor.code += 9;
            if (count == 0 || length == 0) continue;
            cursor.run_left = count - 1;
            cursor.run_units = length;
            return true;
        }
        case TAPE_CODE_NEXT_LOW:
        case TAPE_CODE_NEXT_HIGH:
            cursor.next_level = code == TAPE_CODE_NEXT_HIGH;
            cursor.code += 1;
            continue;
        case TAPE_CODE_LONG:
            if (left < 5) return false;
            length = get_be(codes, cursor.code + 1, 4);
            cursor.code += 5;
            if (length != 0) return true;
            continue;
        case TAPE_CODE_DATA: {
            if (left < 13) return false;
            const uint32_t zero = get_be(codes, cursor.code + 1, 4), one = get_be(codes, cursor.code + 5, 4);
            const uint32_t bits = get_be(codes, cursor.code + 9, 4);
            const uint32_t data_bytes = bits / 8 + (bits % 8 != 0);
            if (bits > TAPE_DATA_BITS_MAX || left - 13 < data_bytes) return false;
            cursor.code += 13 + data_bytes;
            if (bits == 0 || zero == 0 || one == 0) continue;
            cursor.data_at = cursor.code - data_bytes;
            cursor.data_zero = zero;
            cursor.data_one = one;
            cursor.data_pulse = 1;
            cursor.data_left = 2 * bits - 1;
            length = (codes[cursor.data_at] & 0x80) ? one : zero;
            return true;
        }
        case TAPE_CODE_UNIT: {
            if (left < 9) return false;
            const uint32_t num = get_be(codes, cursor.code + 1, 4), den = get_be(codes, cursor.code + 5, 4);
            cursor.code += 9;
            if (den != 0 && num >= den) {
                cursor.unit_num = num;
                cursor.unit_den = den;
                cursor.unit_rem = 0;
            }
            continue;
        }
        default: return false;
        }
    }
    return false;
}

// The next pulse under the head; false past the last.
static bool next_pulse(TapeCursor& cursor, const TapePulses& pulses) {
    uint32_t length;
    if (cursor.run_left != 0) {
        --cursor.run_left;
        length = cursor.run_units;
    } else if (cursor.data_left != 0) {
        --cursor.data_left;
        const uint32_t bit = cursor.data_pulse++ / 2;
        length = ((pulses.codes[cursor.data_at + bit / 8] << (bit % 8)) & 0x80) ? cursor.data_one : cursor.data_zero;
    } else if (!next_length(cursor, pulses.codes, length)) {
        cursor.code = static_cast<uint32_t>(pulses.codes.size());
        return false;
    }
    // The pulse ends at its exact time, the fraction of a tick carried on.
    const uint64_t carried = uint64_t(length) * cursor.unit_num + cursor.unit_rem;
    cursor.unit_rem = static_cast<uint32_t>(carried % cursor.unit_den);
    cursor.level = cursor.next_level;
    cursor.next_level ^= 1;
    cursor.pulse_end += carried / cursor.unit_den;
    return true;
}

void tape_cursor_advance(TapeCursor& cursor, const TapePulses& pulses, uint64_t tick) {
    while (tick >= cursor.pulse_end) {
        if (!next_pulse(cursor, pulses)) {
            // After the last pulse's edge the signal stays where it went.
            cursor.level = cursor.next_level;
            cursor.pulse_end = PAST_THE_END;
            return;
        }
    }
}

// ---- The deck -------------------------------------------------------------------------------

// Moves the tape on to machine T-state `now` (the motor running).
void tape_move_to(uint64_t now) {
    TapeDeck& deck = tape_deck;
    if (now > deck.moved_at) {
        deck.tick += (now - deck.moved_at) * TAPE_TICKS_PER_TSTATE;
        tape_cursor_advance(deck.cursor, deck.tape, deck.tick);
    }
    // A machine time that went back (the count restarted) is where the tape stands now.
    deck.moved_at = now;
}

void tape_insert(TapePulses pulses) {
    tape_deck.tape = std::move(pulses);
    tape_deck.recorded = false;
    tape_deck.recording = false;
    tape_deck.record_edge = tape_deck.write_edges.size();
    tape_deck.tick = 0;
    tape_deck.cursor = tape_cursor_start(tape_deck.tape);
    tape_cursor_advance(tape_deck.cursor, tape_deck.tape, 0);
}

void tape_eject() { tape_insert(TapePulses{}); }

void tape_restore(TapePulses pulses, const TapeCursor& cursor, uint64_t tick, bool stopped) {
    TapeDeck& deck = tape_deck;
    deck.tape = std::move(pulses);
    deck.cursor = cursor;
    deck.tick = tick;
    deck.stopped = stopped;
    deck.moved_at = machine_now();
    // The slot's tape as it was saved: what was recorded since is not this tape's.
    deck.recorded = false;
    deck.recording = false;
    deck.record_edge = deck.write_edges.size();
    deck.record_from = deck.moved_at;
    deck.record_from_tick = tick;
}

void tape_wind_to_block(size_t block) {
    TapeDeck& deck = tape_deck;
    deck.cursor = tape_cursor_at_block(deck.tape, block);
    deck.tick = block < deck.tape.blocks.size() ? deck.tape.blocks[block].tick : deck.tape.length_ticks;
    tape_cursor_advance(deck.cursor, deck.tape, deck.tick);
}

// The tape moves while the relay is closed and PLAY is down.
bool tape_driven() { return tape_deck.motor && !tape_deck.stopped; }

int tape_level_at(uint64_t now) {
    if (tape_driven()) tape_move_to(now);
    return tape_deck.cursor.level;
}

void tape_port_c_at(uint8_t port_c, uint64_t now) {
    TapeDeck& deck = tape_deck;
    const bool motor = (port_c & PPI_C_TAPE_MOTOR) != 0;
    if (motor != deck.motor) {
        const bool was_driven = tape_driven();
        if (was_driven) tape_move_to(now);
        deck.moved_at = now;
        deck.motor = motor;
        if (tape_driven() != was_driven) tape_record_moving(!was_driven, now);
    }
    const uint8_t level = (port_c & PPI_C_TAPE_WRITE) ? 1 : 0;
    if (level != deck.write_level) {
        deck.write_level = level;
        if (deck.motor && deck.write_edges.size() >= TAPE_WRITE_EDGES_MAX && tape_driven()) tape_record_up_to(now);
        if (deck.motor && deck.write_edges.size() < TAPE_WRITE_EDGES_MAX) {
            if (deck.write_edges.empty()) deck.write_first_level = level;
            deck.write_edges.push_back(now);
        }
    }
}

void tape_stop_at(bool stopped, uint64_t now) {
    TapeDeck& deck = tape_deck;
    if (stopped == deck.stopped) return;
    const bool was_driven = tape_driven();
    if (was_driven) tape_move_to(now);
    deck.moved_at = now;
    deck.stopped = stopped;
    if (tape_driven() != was_driven) tape_record_moving(!was_driven, now);
}

void tape_set_stopped(bool stopped) { tape_stop_at(stopped, machine_now()); }

// Only a tape being recorded on is brought up to now: a tape being read moves at the reads alone.
void tape_keep_recording() {
    if (tape_recording()) tape_record_up_to(machine_now());
}

bool tape_moving() {
    return tape_driven() && !tape_deck.tape.codes.empty() && tape_deck.tick < tape_deck.tape.length_ticks;
}

uint8_t tape_port_b_bits() { return tape_level_at(machine_now()) ? PPI_B_TAPE_READ : 0; }

void tape_port_c_written(uint8_t port_c) { tape_port_c_at(port_c, machine_now()); }

size_t tape_current_block() {
    const std::vector<TapeBlock>& blocks = tape_deck.tape.blocks;
    const uint64_t tick = tape_deck.tick;
    auto after = std::upper_bound(blocks.begin(), blocks.end(), tick,
                                  [](uint64_t t, const TapeBlock& block) { return t < block.tick; });
    return after == blocks.begin() ? 0 : static_cast<size_t>(after - blocks.begin() - 1);
}
