/*
 * Packs the tape deck's state into one chunk and restores it from one. Saving appends fields in a
 * fixed order to a growing byte vector; loading takes them back in the same order through a
 * bounded reader, so a field changed on one side must change on the other. Loaded values are
 * checked against each other before the result is accepted, because the cursor and block marks
 * index into the codes. A separate search walks a run of chunks and yields the data part that the
 * loader expects.
 */
#include "media/tape_snapshot.h"

#include <cstring>

#include "media/tape_image.h"

namespace {

constexpr size_t CHUNK_HEAD = 8;  // name and length

class Writer {
  public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void le(uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out_.push_back(uint8_t(value >> (8 * i)));
    }
    void raw(const void* data, size_t size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), bytes, bytes + size);
    }

  private:
    std::vector<uint8_t>& out_;
};

// Failure sticks: once a read runs past the end, later ones give 0 or null, so a caller may read
// several fields and check ok() once.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t le(int bytes) {
        if (!take(size_t(bytes))) return 0;
        uint64_t value = 0;
        // take() has already moved at_ past the field, hence the step back by `bytes`.
        for (int i = 0; i < bytes; ++i) value |= uint64_t(data_[at_ - size_t(bytes) + size_t(i)]) << (8 * i);
        return value;
    }
    uint32_t le32() { return uint32_t(le(4)); }
    // Points into the source bytes without copying, so it lasts only as long as they do.
    const uint8_t* raw(size_t size) { return take(size) ? data_ + at_ - size : nullptr; }
    bool ok() const { return ok_; }

  private:
    bool take(size_t size) {
        // at_ never exceeds size_, so the subtraction cannot wrap; adding `size` to at_ instead
        // could.
        if (!ok_ || size > size_ - at_) return ok_ = false;
        at_ += size;
        return true;
    }
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

constexpr int CURSOR_WORDS = 11;

// The order of this table is the order of the words in the chunk, for saving and loading alike.
uint32_t* cursor_words(TapeCursor& c, int i) {
    uint32_t* words[CURSOR_WORDS] = {&c.code,      &c.run_left,   &c.run_units, &c.unit_num,
                                     &c.unit_den,  &c.unit_rem,   &c.data_at,   &c.data_left,
                                     &c.data_pulse, &c.data_zero, &c.data_one};
    return words[i];
}

// The decoder reads a data code's bits from data_at on, up to bit (data_pulse + data_left) / 2,
// and the unit's fraction divides by unit_den: both must hold for the cursor to be walked.
bool cursor_fits(const TapeCursor& c, size_t codes) {
    // A code index equal to `codes` passes: it stands just past the last code.
    if (c.code > codes || c.unit_den == 0 || c.unit_num < c.unit_den || c.unit_rem >= c.unit_den) return false;
    if (c.level > 1 || c.next_level > 1) return false;
    if (c.data_left == 0) return true;
    // Summed in 64 bits so that two large words cannot wrap to a small bit number. With data_pulse
    // 0 and data_left 16 the last bit is 8, in byte 1, so two bytes must remain from data_at.
    const uint64_t last_bit = (uint64_t(c.data_pulse) + c.data_left) / 2;
    return c.data_at <= codes && last_bit / 8 < codes - c.data_at;
}

}  // namespace

std::vector<uint8_t> tape_chunk_of(const TapeDeck& deck) {
    std::vector<uint8_t> out;
    if (deck.tape.codes.empty()) return out;
    Writer w(out);
    w.raw(TAPE_CHUNK_NAME, 4);
    w.le(0, 4);  // the length, filled in below
    w.le(TAPE_CHUNK_VERSION, 4);
    w.le(deck.tick, 8);
    w.le(deck.tape.length_ticks, 8);
    w.le(deck.stopped ? 1 : 0, 1);
    // A copy, since cursor_words hands out writable pointers and the deck is const.
    TapeCursor cursor = deck.cursor;
    for (int i = 0; i < CURSOR_WORDS; ++i) w.le(*cursor_words(cursor, i), 4);
    w.le(cursor.pulse_end, 8);
    w.le(cursor.level, 1);
    w.le(cursor.next_level, 1);
    w.le(deck.tape.blocks.size(), 4);
    for (const TapeBlock& b : deck.tape.blocks) {
        w.le(b.tick, 8);
        w.le(b.code, 4);
        w.le(b.unit_num, 4);
        w.le(b.unit_den, 4);
        w.le(b.unit_rem, 4);
        w.le(b.next_level, 1);
        w.le(b.file_block, 1);
        w.le(b.has_name ? 1 : 0, 1);
        w.raw(b.name, sizeof b.name);
    }
    w.le(deck.tape.codes.size(), 4);
    w.raw(deck.tape.codes.data(), deck.tape.codes.size());
    // The length leaves out the 8 bytes of name and length; it goes in at offset 4, over the zeros
    // written earlier.
    const uint32_t length = uint32_t(out.size() - CHUNK_HEAD);
    for (int i = 0; i < 4; ++i) out[4 + size_t(i)] = uint8_t(length >> (8 * i));
    return out;
}

bool read_tape_chunk(const uint8_t* data, size_t length, TapeDeckSnapshot& out) {
    Reader r(data, length);
    // Data too short for a version reads as 0 and is refused here too.
    if (r.le32() != TAPE_CHUNK_VERSION) return false;
    out.tick = r.le(8);
    out.tape.length_ticks = r.le(8);
    out.stopped = r.le(1) != 0;
    for (int i = 0; i < CURSOR_WORDS; ++i) *cursor_words(out.cursor, i) = r.le32();
    out.cursor.pulse_end = r.le(8);
    out.cursor.level = uint8_t(r.le(1));
    out.cursor.next_level = uint8_t(r.le(1));
    const uint32_t block_count = r.le32();
    // Checked before the resize, so a damaged count cannot demand a huge allocation.
    if (!r.ok() || block_count > TAPE_BLOCK_MARKS_MAX) return false;
    out.tape.blocks.resize(block_count);
    for (TapeBlock& b : out.tape.blocks) {
        b.tick = r.le(8);
        b.code = r.le32();
        b.unit_num = r.le32();
        b.unit_den = r.le32();
        b.unit_rem = r.le32();
        b.next_level = uint8_t(r.le(1)) & 1;
        b.file_block = uint8_t(r.le(1));
        b.has_name = r.le(1) != 0;
        const uint8_t* name = r.raw(sizeof b.name);
        // Also catches a cut in any earlier field of this block, as the reader's failure sticks.
        if (!name) return false;
        std::memcpy(b.name, name, sizeof b.name);
        // Ends the name whatever the chunk held in its last byte.
        b.name[TAPE_NAME_BYTES] = 0;
    }
    const uint32_t code_count = r.le32();
    if (!r.ok() || code_count == 0 || code_count > TAPE_CODES_MAX) return false;
    const uint8_t* codes = r.raw(code_count);
    if (!codes) return false;
    out.tape.codes.assign(codes, codes + code_count);
    if (out.tape.length_ticks > TAPE_TICKS_MAX || out.tick > out.tape.length_ticks) return false;
    // Marks past the codes or out of tape order would wind the tape to no pulse at all.
    for (size_t i = 0; i < out.tape.blocks.size(); ++i) {
        const TapeBlock& b = out.tape.blocks[i];
        if (b.code > code_count || b.tick > out.tape.length_ticks) return false;
        // Equal ticks are allowed; only a step backwards is refused.
        if (i > 0 && b.tick < out.tape.blocks[i - 1].tick) return false;
    }
    // The cursor holds the pulse under the head: it ends after the head's tick.
    return out.cursor.pulse_end > out.tick && cursor_fits(out.cursor, code_count);
}

const uint8_t* find_tape_chunk(const uint8_t* data, size_t length, size_t& chunk_length) {
    size_t at = 0;
    // `at` stays within `length`, so the difference cannot wrap; a tail shorter than a chunk head
    // ends the search.
    while (length - at >= CHUNK_HEAD) {
        const uint8_t* head = data + at;
        const uint32_t size = uint32_t(head[4]) | uint32_t(head[5]) << 8 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 24;
        // Without a believable length the next chunk cannot be located, so the search stops.
        // Testing this before the name also keeps a returned chunk_length inside the buffer.
        if (size > length - at - CHUNK_HEAD) return nullptr;
        if (std::memcmp(head, TAPE_CHUNK_NAME, 4) == 0) {
            chunk_length = size;
            return head + CHUNK_HEAD;
        }
        // Chunks follow each other without padding: one at 0 with length 100 puts the next at 108.
        at += CHUNK_HEAD + size;
    }
    return nullptr;
}
