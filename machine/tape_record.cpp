// Recording on the tape in the deck: the write signal's edges, kept as machine T-states while the
// tape moves, go onto the tape at the place the tape began to move, and what followed there goes.
#include "machine/tape.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace {

constexpr uint64_t PAST_THE_END = ~uint64_t(0);

void put_be(std::vector<uint8_t>& codes, uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        codes.push_back(static_cast<uint8_t>(value >> shift));
}

// Cuts the tape at tick `at`: the pulses before it stay, the rest goes. The pulses of the block
// the cut falls in are packed again up to the cut, counted in ticks.
void cut_tape(TapePulses& tape, uint64_t at) {
    const std::vector<TapeBlock>& blocks = tape.blocks;
    auto after = std::upper_bound(blocks.begin(), blocks.end(), at,
                                  [](uint64_t t, const TapeBlock& block) { return t < block.tick; });
    const bool in_block = after != blocks.begin();
    const size_t block = in_block ? static_cast<size_t>(after - blocks.begin() - 1) : 0;
    const uint64_t from = in_block ? blocks[block].tick : 0;
    const uint32_t cut_code = in_block ? blocks[block].code : 0;
    TapeCursor cursor = in_block ? tape_cursor_at_block(tape, block) : tape_cursor_start(tape);

    TapePulses kept;
    TapePulseWriter writer(kept);
    for (uint64_t t = from; t < at;) {
        tape_cursor_advance(cursor, tape, t);
        const uint64_t end = cursor.pulse_end == PAST_THE_END ? at : std::min(cursor.pulse_end, at);
        writer.set_next_level(cursor.level);
        writer.pulse(end - t);
        t = end;
    }
    writer.finish();

    tape.codes.resize(cut_code);
    tape.blocks.resize(in_block ? block + 1 : 0);
    // The kept pulses count in ticks, whatever unit the codes before them left in force.
    tape.codes.push_back(TAPE_CODE_UNIT);
    put_be(tape.codes, 1, 4);
    put_be(tape.codes, 1, 4);
    tape.codes.insert(tape.codes.end(), kept.codes.begin(), kept.codes.end());
    tape.length_ticks = from + kept.length_ticks;
}

// The firmware's header record among the halves between write edges: a leader of like halves,
// a zero bit, the sync byte 0x2C, then the header, whose first 16 bytes are the file's name and
// byte 16 its block number. Names the block mark after it, as a CDT's header block is named.
constexpr size_t LEADER_HALVES_MIN = 256;
constexpr uint8_t SYNC_HEADER = 0x2C;
constexpr size_t HEADER_NAME_BYTES = 16, HEADER_BLOCK_BYTE = 16;

void name_after_header(const std::vector<uint64_t>& edges, size_t first, TapeBlock& block) {
    auto half = [&](size_t k) { return edges[k + 1] - edges[k]; };
    size_t k = first;
    while (k + 1 < edges.size()) {
        // A leader: halves within a quarter of their running mean.
        uint64_t sum = half(k), count = 1;
        size_t j = k + 1;
        for (; j + 1 < edges.size(); ++j) {
            const uint64_t mean = sum / count, h = half(j);
            if ((h > mean ? h - mean : mean - h) * 4 > mean) break;
            sum += h;
            ++count;
        }
        if (count < LEADER_HALVES_MIN || j + 2 >= edges.size()) {
            k = j;
            continue;
        }
        const uint64_t one = sum / count;
        if (half(j) * 4 > one * 3 || half(j + 1) * 4 > one * 3) {
            k = j;
            continue;
        }
        // Bits: a pair of halves longer together than a zero's and a one's halves between them.
        const uint64_t split = (half(j) + half(j + 1)) / 2 + one;
        uint8_t bytes[1 + HEADER_BLOCK_BYTE + 1] = {};
        size_t bit = 0, at = j + 2;
        for (; bit < 8 * sizeof bytes && at + 2 < edges.size(); ++bit, at += 2)
            if (half(at) + half(at + 1) > split) bytes[bit / 8] |= uint8_t(0x80 >> (bit % 8));
        if (bit < 8 * sizeof bytes || bytes[0] != SYNC_HEADER) return;
        block.has_name = true;
        block.file_block = bytes[1 + HEADER_BLOCK_BYTE];
        int end = 0;
        for (size_t c = 0; c < HEADER_NAME_BYTES; ++c) {
            const uint8_t ch = bytes[1 + c];
            block.name[c] = (ch >= 0x20 && ch < 0x7F) ? char(ch) : (ch == 0 ? ' ' : '?');
            if (block.name[c] != ' ') end = static_cast<int>(c) + 1;
        }
        block.name[end] = 0;
        return;
    }
}

} // namespace

void tape_record_up_to(uint64_t now) {
    TapeDeck& deck = tape_deck;
    if (tape_driven()) tape_move_to(now);
    std::vector<uint64_t>& edges = deck.write_edges;
    const size_t first = std::min(deck.record_edge, edges.size());
    const size_t count = edges.size() - first;
    const bool keep = !deck.tape.codes.empty() && (deck.recording || count >= TAPE_RECORD_EDGES_MIN);
    if (keep) {
        try {
            cut_tape(deck.tape, deck.record_from_tick);
            TapePulseWriter writer(deck.tape);
            writer.set_unit(TAPE_TICKS_PER_TSTATE, 1);
            // The level after edge k of the kept edges; before the first, the other one.
            auto level_after = [&](size_t k) { return deck.write_first_level ^ static_cast<int>(k & 1); };
            const int before = count ? level_after(first) ^ 1 : deck.write_level;
            writer.set_next_level(before);
            if (!deck.recording) name_after_header(edges, first, deck.tape.blocks[writer.mark_block()]);
            uint64_t at = deck.record_from;
            for (size_t k = first; k < edges.size(); ++k) {
                const uint64_t edge = std::max(edges[k], at);
                writer.pulse(edge - at);
                writer.set_next_level(level_after(k));
                at = edge;
            }
            writer.pulse(now > at ? now - at : 0);
            writer.finish();
        } catch (const std::bad_alloc&) {
            // Nothing more fits: the tape ends where the recording could not be kept.
        }
        deck.recording = true;
        deck.recorded = true;
        deck.tick = std::min(deck.tick, deck.tape.length_ticks);
        const size_t blocks = deck.tape.blocks.size();
        deck.cursor = blocks ? tape_cursor_at_block(deck.tape, blocks - 1) : tape_cursor_start(deck.tape);
        tape_cursor_advance(deck.cursor, deck.tape, deck.tick);
    }
    // The edges on the tape are not needed any more once they fill the list; otherwise they stay
    // for a look at what was written.
    // Too few edges yet: they wait for more, from the same place. The edges of earlier runs make
    // room for them when the list is full.
    if (!keep) {
        if (edges.size() >= TAPE_WRITE_EDGES_MAX && first > 0) {
            edges.erase(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(first));
            if (!edges.empty())
                deck.write_first_level = static_cast<uint8_t>(deck.write_first_level ^ (first & 1));
            deck.record_edge = 0;
        }
        return;
    }
    if (edges.size() >= TAPE_WRITE_EDGES_MAX) edges.clear();
    deck.record_edge = edges.size();
    deck.record_from = now;
    deck.record_from_tick = deck.tick;
}

void tape_record_moving(bool driven, uint64_t now) {
    TapeDeck& deck = tape_deck;
    if (driven) {
        // The edges of earlier runs stay for a look at what was written, unless they fill the list.
        if (deck.write_edges.size() >= TAPE_WRITE_EDGES_MAX) deck.write_edges.clear();
        deck.record_edge = deck.write_edges.size();
        deck.record_from = now;
        deck.record_from_tick = deck.tick;
        deck.recording = false;
        return;
    }
    tape_record_up_to(now);
    deck.recording = false;
}

bool tape_recording() {
    const TapeDeck& deck = tape_deck;
    return tape_driven() && !deck.tape.codes.empty() &&
           (deck.recording || deck.write_edges.size() - std::min(deck.record_edge, deck.write_edges.size()) >=
                                  TAPE_RECORD_EDGES_MIN);
}

TapePulses blank_tape(uint32_t minutes) {
    TapePulses tape;
    TapePulseWriter writer(tape);
    writer.set_unit(TAPE_TICKS_PER_MS, 1);
    writer.set_next_level(0);
    writer.mark_block();
    writer.pulse(uint64_t(minutes) * 60 * 1000);
    writer.finish();
    return tape;
}
