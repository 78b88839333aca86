// The tape chunk of a snapshot: what the deck holds comes back as it was, and a chunk damaged in
// any way (cut short at every length, marks or a cursor outside the codes) is refused.
#include <gtest/gtest.h>

#include <vector>

#include "media/tape_image.h"
#include "media/tape_snapshot.h"
#include "support/tape_builder.h"

namespace {

// Builds one deck from a CDT image, writes it with tape_chunk_of, locates the data with
// find_tape_chunk and reads it into a TapeDeckSnapshot with read_tape_chunk. The tests compare
// that snapshot with the deck, shorten the length given to the reader, or spoil the deck before it
// is written. The last test checks the chunk search alone, on bytes written out by hand.
TapeDeck deck_with_tape() {
    CpcTapeFile file;
    file.name = "SAVED";
    file.data.assign(3000, 0x5A);
    const TapeBytes cdt = cdt_of_file(file, CPC_SPEED_2000_BAUD);
    TapeDeck deck{};
    EXPECT_EQ(read_tape_image(cdt.data(), cdt.size(), deck.tape).code, RESULT_OK);
    // Half-way through the first data record.
    deck.tick = deck.tape.blocks.at(1).tick + 28000000;
    // The cursor is run from the start of the tape up to the tick set above, so it agrees with the
    // head and stands in mid-tape, not in its starting state.
    deck.cursor = tape_cursor_start(deck.tape);
    tape_cursor_advance(deck.cursor, deck.tape, deck.tick);
    deck.stopped = true;
    return deck;
}

const uint8_t* chunk_data(const std::vector<uint8_t>& chunk, size_t& length) {
    return find_tape_chunk(chunk.data(), chunk.size(), length);
}

TEST(TapeChunk, TheDeckComesBackAsItWas) {
    const TapeDeck deck = deck_with_tape();
    const std::vector<uint8_t> chunk = tape_chunk_of(deck);
    ASSERT_GT(chunk.size(), deck.tape.codes.size());
    size_t length = 0;
    const uint8_t* data = chunk_data(chunk, length);
    ASSERT_NE(data, nullptr);
    // The 8 bytes are the four-letter name and the 32-bit length before the data; nothing may
    // follow the data.
    EXPECT_EQ(length + 8, chunk.size());
    TapeDeckSnapshot back;
    ASSERT_TRUE(read_tape_chunk(data, length, back));
    EXPECT_EQ(back.tape.codes, deck.tape.codes);
    EXPECT_EQ(back.tape.length_ticks, deck.tape.length_ticks);
    // Stops the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(back.tape.blocks.size(), deck.tape.blocks.size());
    for (size_t i = 0; i < back.tape.blocks.size(); ++i) {
        EXPECT_EQ(back.tape.blocks[i].tick, deck.tape.blocks[i].tick);
        EXPECT_EQ(back.tape.blocks[i].code, deck.tape.blocks[i].code);
        EXPECT_STREQ(back.tape.blocks[i].name, deck.tape.blocks[i].name);
    }
    EXPECT_EQ(back.tick, deck.tick);
    EXPECT_TRUE(back.stopped);
    const TapeCursor &c = back.cursor, &d = deck.cursor;
    // Widening all 14 fields to one type lets a single comparison cover the cursor and print both
    // lists on failure.
    EXPECT_EQ(std::vector<uint64_t>({c.code, c.run_left, c.run_units, c.unit_num, c.unit_den, c.unit_rem, c.data_at,
                                     c.data_left, c.data_pulse, c.data_zero, c.data_one, c.pulse_end, c.level,
                                     c.next_level}),
              std::vector<uint64_t>({d.code, d.run_left, d.run_units, d.unit_num, d.unit_den, d.unit_rem, d.data_at,
                                     d.data_left, d.data_pulse, d.data_zero, d.data_one, d.pulse_end, d.level,
                                     d.next_level}));
    // The restored cursor plays on exactly as the one saved.
    TapeCursor a = deck.cursor, b = back.cursor;
    // Each cursor runs over its own tape, so the restored codes are tested too: 28,085 samples,
    // 997 ticks apart.
    for (uint64_t t = deck.tick; t < deck.tick + 28000000; t += 997) {
        tape_cursor_advance(a, deck.tape, t);
        tape_cursor_advance(b, back.tape, t);
        ASSERT_EQ(a.level, b.level) << t;
    }
}

TEST(TapeChunk, AnEmptyDeckWritesNoChunk) {
    EXPECT_TRUE(tape_chunk_of(TapeDeck{}).empty());
}

TEST(TapeChunk, EveryCutIsRefused) {
    const std::vector<uint8_t> chunk = tape_chunk_of(deck_with_tape());
    size_t length = 0;
    const uint8_t* data = chunk_data(chunk, length);
    ASSERT_NE(data, nullptr);
    // Only the length shrinks; the bytes beyond it are still there, so the reader must go by the
    // length. Cuts go up singly to 4096, then 4605, 5114 and so on, never reaching the full
    // length.
    for (size_t cut = 0; cut < length; cut += (cut < 4096 ? 1 : 509)) {
        TapeDeckSnapshot back;
        EXPECT_FALSE(read_tape_chunk(data, cut, back)) << cut;
    }
}

TEST(TapeChunk, FieldsPointingOutsideTheTapeAreRefused) {
    const TapeDeck deck = deck_with_tape();
    // A pulse must end after the head, so pulse_end equal to tick is already refused. The case
    // with the head past the tape moves pulse_end along as well, leaving the head's position as
    // the reason for refusal.
    struct Case {
        const char* what;
        void (*spoil)(TapeDeck&);
    } cases[] = {
        {"cursor past the codes", [](TapeDeck& d) { d.cursor.code = uint32_t(d.tape.codes.size() + 1); }},
        {"data bits past the codes", [](TapeDeck& d) { d.cursor.data_left = 0xFFFFFFF0u; }},
        {"no unit", [](TapeDeck& d) { d.cursor.unit_den = 0; }},
        {"a level of 2", [](TapeDeck& d) { d.cursor.level = 2; }},
        {"the pulse ended before the head", [](TapeDeck& d) { d.cursor.pulse_end = d.tick; }},
        {"the head past the tape", [](TapeDeck& d) { d.tick = d.tape.length_ticks + 1; d.cursor.pulse_end = d.tick + 1; }},
        {"a mark past the codes", [](TapeDeck& d) { d.tape.blocks[0].code = uint32_t(d.tape.codes.size() + 1); }},
        {"marks out of order", [](TapeDeck& d) { d.tape.blocks[1].tick = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy keeps one case's damage out of the next.
        TapeDeck spoilt = deck;
        c.spoil(spoilt);
        const std::vector<uint8_t> chunk = tape_chunk_of(spoilt);
        size_t length = 0;
        const uint8_t* data = chunk_data(chunk, length);
        // The spoilt deck is still written and found, so the refusal has to come from
        // read_tape_chunk.
        ASSERT_NE(data, nullptr);
        TapeDeckSnapshot back;
        EXPECT_FALSE(read_tape_chunk(data, length, back));
    }
}

TEST(TapeChunk, OnlyAChunkNamedTapeIsFoundAndLengthsStayInside) {
    // MEM9 takes 8 + 2 bytes, so TAPE starts at 10, its length at 14 and its single data byte at
    // 18.
    std::vector<uint8_t> chunks = {'M', 'E', 'M', '9', 2, 0, 0, 0, 1, 2, 'T', 'A', 'P', 'E', 1, 0, 0, 0, 7};
    size_t length = 0;
    const uint8_t* data = find_tape_chunk(chunks.data(), chunks.size(), length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(*data, 7);
    chunks[14] = 2;  // longer than what is left
    EXPECT_EQ(find_tape_chunk(chunks.data(), chunks.size(), length), nullptr);
    // Seven bytes end inside the first 8-byte header.
    EXPECT_EQ(find_tape_chunk(chunks.data(), 7, length), nullptr);
}

}  // namespace
