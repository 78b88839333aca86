#include "machine/tape.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "machine/chip_clock.h"
#include "machine/z80.h"

TapeDeck tape_deck;

namespace {

constexpr uint64_t PAST_THE_END = std::numeric_limits<uint64_t>::max();
constexpr uint64_t RUN_SHORTEST = 4;  // equal pulses that pack smaller as a run than one by one
constexpr size_t LONGEST_CODE = 9;

// The machine's time at the current port access: what the chip clock has handed over, what it
// still defers (a read of the PPI inside a beam run hands nothing over) and the current
// instruction's T-states up to the access. A write that hands over first is seen at most one
// microsecond late: its instruction's last microsecond is already counted in instr_cycles.
inline uint64_t machine_now() {
    return accounted_tstates + (chip_clock.defer_limit - static_cast<uint32_t>(chip_clock.budget)) + instr_cycles;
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

bool TapePulseWriter::room(uint64_t count, uint64_t ticks) {
    if (full_) return false;
    if (out_.codes.size() + 2 * LONGEST_CODE > TAPE_CODES_MAX || ticks > TAPE_TICKS_MAX ||
        count > TAPE_TICKS_MAX / (ticks ? ticks : 1) || this->ticks() + count * ticks > TAPE_TICKS_MAX ||
        pulse_count_ >= TAPE_PULSES_MAX || count > TAPE_PULSES_MAX - pulse_count_)
        full_ = true;
    else
        pulse_count_ += count;
    return !full_;
}

void TapePulseWriter::emit_pulse(uint32_t ticks) {
    if (ticks <= TAPE_SHORT_PULSE_MAX)
        put_be(out_.codes, ticks, 2);
    else
        put_be(out_.codes, uint32_t(TAPE_CODE_LONG) << 24 | ticks, 4);
}

void TapePulseWriter::flush() {
    if (pending_count_ == 0) return;
    if (pending_count_ >= RUN_SHORTEST) {
        out_.codes.push_back(TAPE_CODE_RUN);
        put_be(out_.codes, static_cast<uint32_t>(pending_count_), 4);
        put_be(out_.codes, pending_ticks_, 4);
    } else {
        for (uint64_t i = 0; i < pending_count_; ++i) emit_pulse(pending_ticks_);
    }
    out_.length_ticks += pending_count_ * pending_ticks_;
    emitted_ ^= static_cast<int>(pending_count_ & 1);
    pending_count_ = 0;
}

bool TapePulseWriter::pulses(uint64_t count, uint64_t ticks) {
    if (count == 0 || full_) return !full_;
    if (ticks > TAPE_LONG_PULSE_MAX) {
        // Longer than one code holds: pieces at one level, the edge after the last.
        for (uint64_t i = 0; i < count && !full_; ++i) {
            const int level = next_;
            uint64_t left = ticks;
            while (left > TAPE_LONG_PULSE_MAX && !full_) {
                pulses(1, TAPE_LONG_PULSE_MAX);
                set_next_level(level);
                left -= TAPE_LONG_PULSE_MAX;
            }
            pulses(1, left);
        }
        return !full_;
    }
    if (!room(count, ticks)) return false;
    if (ticks == 0) {
        if (count & 1) next_ ^= 1;
        return true;
    }
    while (count != 0) {
        const int pending_next = emitted_ ^ static_cast<int>(pending_count_ & 1);
        const bool joins = pending_count_ != 0 && pending_ticks_ == ticks && pending_next == next_ &&
                           pending_count_ < 0xFFFFFFFFu;
        if (!joins) {
            flush();
            if (!started_ || next_ != emitted_) {
                out_.codes.push_back(next_ ? TAPE_CODE_NEXT_HIGH : TAPE_CODE_NEXT_LOW);
                emitted_ = next_;
                started_ = true;
            }
            pending_ticks_ = static_cast<uint32_t>(ticks);
        }
        const uint64_t take = std::min<uint64_t>(count, 0xFFFFFFFFu - pending_count_);
        pending_count_ += take;
        count -= take;
        next_ ^= static_cast<int>(take & 1);
    }
    return true;
}

bool TapePulseWriter::pulse(uint64_t ticks) { return pulses(1, ticks); }

void TapePulseWriter::set_next_level(int level) { next_ = level ? 1 : 0; }

size_t TapePulseWriter::mark_block() {
    flush();
    TapeBlock block{};
    block.tick = out_.length_ticks;
    block.code = static_cast<uint32_t>(out_.codes.size());
    block.next_level = static_cast<uint8_t>(next_);
    // The block's first pulse must find its level in the codes, whatever came before.
    started_ = false;
    out_.blocks.push_back(block);
    return out_.blocks.size() - 1;
}

void TapePulseWriter::finish() { flush(); }

// ---- Reading pulses --------------------------------------------------------------------------

TapeCursor tape_cursor_start(const TapePulses&) {
    TapeCursor cursor{};
    return cursor;
}

TapeCursor tape_cursor_at_block(const TapePulses& pulses, size_t block) {
    TapeCursor cursor{};
    if (block >= pulses.blocks.size()) {
        cursor.code = static_cast<uint32_t>(pulses.codes.size());
        cursor.pulse_end = pulses.length_ticks;
        return cursor;
    }
    const TapeBlock& start = pulses.blocks[block];
    cursor.code = start.code;
    cursor.pulse_end = start.tick;
    cursor.next_level = start.next_level;
    cursor.level = start.next_level ^ 1;
    return cursor;
}

// The next pulse under the head; false past the last.
static bool next_pulse(TapeCursor& cursor, const TapePulses& pulses) {
    if (cursor.run_left != 0) {
        --cursor.run_left;
        cursor.level = cursor.next_level;
        cursor.next_level ^= 1;
        cursor.pulse_end += cursor.run_ticks;
        return true;
    }
    const std::vector<uint8_t>& codes = pulses.codes;
    const uint32_t size = static_cast<uint32_t>(codes.size());
    while (cursor.code < size) {
        const uint8_t code = codes[cursor.code];
        uint32_t length;
        if (code < TAPE_CODE_LONG) {
            if (size - cursor.code < 2) break;
            length = get_be(codes, cursor.code, 2);
            cursor.code += 2;
        } else if (code < TAPE_CODE_RUN) {
            if (size - cursor.code < 4) break;
            length = get_be(codes, cursor.code, 4) & TAPE_LONG_PULSE_MAX;
            cursor.code += 4;
        } else if (code == TAPE_CODE_RUN) {
            if (size - cursor.code < 9) break;
            const uint32_t count = get_be(codes, cursor.code + 1, 4);
            length = get_be(codes, cursor.code + 5, 4);
            cursor.code += 9;
            if (count == 0) continue;
            cursor.run_left = count - 1;
            cursor.run_ticks = length;
        } else if (code == TAPE_CODE_NEXT_LOW || code == TAPE_CODE_NEXT_HIGH) {
            cursor.next_level = code == TAPE_CODE_NEXT_HIGH;
            cursor.code += 1;
            continue;
        } else {
            break;
        }
        cursor.level = cursor.next_level;
        cursor.next_level ^= 1;
        cursor.pulse_end += length;
        return true;
    }
    cursor.code = size;
    return false;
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
static void tape_move_to(uint64_t now) {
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
    tape_deck.tick = 0;
    tape_deck.cursor = tape_cursor_start(tape_deck.tape);
    tape_cursor_advance(tape_deck.cursor, tape_deck.tape, 0);
}

void tape_eject() { tape_insert(TapePulses{}); }

void tape_wind_to_block(size_t block) {
    TapeDeck& deck = tape_deck;
    deck.cursor = tape_cursor_at_block(deck.tape, block);
    deck.tick = block < deck.tape.blocks.size() ? deck.tape.blocks[block].tick : deck.tape.length_ticks;
    tape_cursor_advance(deck.cursor, deck.tape, deck.tick);
}

int tape_level_at(uint64_t now) {
    if (tape_deck.motor) tape_move_to(now);
    return tape_deck.cursor.level;
}

void tape_port_c_at(uint8_t port_c, uint64_t now) {
    TapeDeck& deck = tape_deck;
    const bool motor = (port_c & PPI_C_TAPE_MOTOR) != 0;
    if (motor != deck.motor) {
        if (deck.motor) tape_move_to(now);
        deck.moved_at = now;
        deck.motor = motor;
    }
    const uint8_t level = (port_c & PPI_C_TAPE_WRITE) ? 1 : 0;
    if (level != deck.write_level) {
        deck.write_level = level;
        if (deck.motor && deck.write_edges.size() < TAPE_WRITE_EDGES_MAX) {
            if (deck.write_edges.empty()) deck.write_first_level = level;
            deck.write_edges.push_back(now);
        }
    }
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
