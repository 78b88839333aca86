/*
 * Splits a TZX image into blocks, finding each one from the length of the last, and reports the
 * first problem as a gtest failure. walk_tzx reads sizes and fields through tzx_le and copies each
 * body into blocks, from which turbo_block_data takes the data. A failure leaves the blocks walked
 * so far in the list, including one whose fields were rejected, so check the result first.
 */
#include "support/tzx_walk.h"

#include <string>

uint32_t tzx_le(const TapeBytes& b, size_t at, int count) {
    uint32_t v = 0;
    // Runs from the highest byte down: bytes 34 12 give 0x12, then 0x1234. The range is not
    // checked here, so callers must know that the field lies inside b.
    for (int i = count - 1; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}

::testing::AssertionResult walk_tzx(const TapeBytes& file, std::vector<WalkedBlock>& blocks) {
    blocks.clear();
    if (file.size() < 10 || std::string(file.begin(), file.begin() + 8) != std::string("ZXTape!\x1A", 8))
        return ::testing::AssertionFailure() << "no TZX signature";
    if (file[8] != 1 || file[9] != 20)
        return ::testing::AssertionFailure() << "version " << int(file[8]) << "." << int(file[9]);
    size_t at = 10;
    while (at < file.size()) {
        const uint8_t id = file[at];
        const size_t b = at + 1;
        // Counts from b, the byte after the ID; each length field is read only once this holds for
        // it.
        auto need = [&](size_t n) { return b + n <= file.size(); };
        size_t length;
        switch (id) {
        case 0x11: // pilot, sync 1, sync 2, zero, one, pilot pulses, used bits, pause, length(3)
            if (!need(18)) return ::testing::AssertionFailure() << "block 11 at " << at << " cut short";
            // Length bytes 00 01 00 give 18 + 256 = 274.
            length = 18 + tzx_le(file, b + 15, 3);
            break;
        case 0x15: // T-states a sample, pause, used bits, length(3)
            if (!need(8)) return ::testing::AssertionFailure() << "block 15 at " << at << " cut short";
            length = 8 + tzx_le(file, b + 5, 3);
            break;
        case 0x20: length = 2; break;
        case 0x2B: // length(4) = 1, level
            if (!need(4)) return ::testing::AssertionFailure() << "block 2B at " << at << " cut short";
            length = 4 + tzx_le(file, b, 4);
            // A length of 5 also guarantees that body[4], the level checked below, exists.
            if (length != 5)
                return ::testing::AssertionFailure() << "block 2B at " << at << " has length " << length;
            break;
        default:
            return ::testing::AssertionFailure()
                   << "block " << std::hex << int(id) << " at " << std::dec << at;
        }
        // Must precede the copy, which would otherwise read beyond the file; for block 20 it is
        // the only size check.
        if (!need(length)) return ::testing::AssertionFailure() << "block at " << at << " runs past the end";
        blocks.push_back({id, TapeBytes(file.begin() + b, file.begin() + b + length)});
        // Fields the format bounds.
        if (id == 0x11) {
            const TapeBytes& body = blocks.back().body;
            if (body[12] < 1 || body[12] > 8)
                return ::testing::AssertionFailure() << "block 11 used bits " << int(body[12]);
            if (tzx_le(body, 15, 3) == 0) return ::testing::AssertionFailure() << "block 11 without data";
            // The six 16-bit fields at offsets 0 to 10, from pilot to pilot pulses.
            for (int f = 0; f < 6; ++f)
                if (tzx_le(body, 2 * f, 2) == 0)
                    return ::testing::AssertionFailure() << "block 11 field " << f << " is 0";
        }
        if (id == 0x15) {
            const TapeBytes& body = blocks.back().body;
            if (body[4] < 1 || body[4] > 8)
                return ::testing::AssertionFailure() << "block 15 used bits " << int(body[4]);
            if (tzx_le(body, 0, 2) == 0 || tzx_le(body, 5, 3) == 0)
                return ::testing::AssertionFailure() << "empty block 15";
        }
        if (id == 0x2B && blocks.back().body[4] > 1)
            return ::testing::AssertionFailure() << "level " << int(blocks.back().body[4]);
        at = b + length;
    }
    return ::testing::AssertionSuccess();
}

std::vector<TapeBytes> turbo_block_data(const std::vector<WalkedBlock>& blocks) {
    std::vector<TapeBytes> out;
    // Needs blocks that walk_tzx accepted, since a shorter 0x11 body would start the copy past its
    // end.
    for (const WalkedBlock& block : blocks)
        if (block.id == 0x11) out.emplace_back(block.body.begin() + 18, block.body.end());
    return out;
}
