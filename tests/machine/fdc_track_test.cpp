// The track as the head meets it: the CRC of its fields, the sectors' places on the turn and the
// bytes of a whole turn.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/fdc_track.h"

namespace {

TEST(FdcTrack, TheCrcTableFollowsItsPolynomialForEveryRegisterAndByte) {
    for (uint32_t crc : {0x0000u, 0xFFFFu, 0x1234u, 0x8000u, 0xCDB4u})
        for (int value = 0; value < 256; ++value)
            ASSERT_EQ(crc_ccitt_byte(uint16_t(crc), uint8_t(value)), crc_ccitt_byte_by_bits(uint16_t(crc), uint8_t(value)))
                << crc << " " << value;
    // The check value of this CRC (from 0xFFFF, no final inversion) over "123456789".
    uint16_t crc = 0xFFFF;
    for (char c : std::string("123456789")) crc = crc_ccitt_byte(crc, uint8_t(c));
    EXPECT_EQ(crc, 0x29B1);
}

Track nine_sectors(uint8_t gap3, std::vector<uint8_t>& block) {
    Track track{};
    block.assign(9 * 512, 0x11);
    track.data = block.data();
    track.size = uint32_t(block.size());
    track.sector_count = 9;
    track.gap3 = gap3;
    track.filler = 0xE5;
    for (uint32_t k = 0; k < 9; ++k) {
        Sector& s = track.sector[k];
        s.chrn[0] = 0, s.chrn[1] = 0, s.chrn[2] = uint8_t(0xC1 + k), s.chrn[3] = 2;
        s.stored = 512;
        s.data = track.data + 512 * k;
    }
    place_sectors(track);
    return track;
}

TEST(FdcTrack, SectorsArePlacedByTheStandardLayoutOrSqueezedIntoTheTurn) {
    std::vector<uint8_t> block;
    Track track = nine_sectors(0x52, block);
    EXPECT_EQ(track.turn_bytes, DISK_TURN_BYTES);
    for (uint32_t k = 0; k < 9; ++k)
        EXPECT_EQ(track.sector[k].position, TRACK_PREAMBLE_BYTES + k * (SECTOR_OVERHEAD_BYTES + 512 + 0x52)) << k;
    // Nine 1 KB sectors do not fit a turn: their places keep order and spacing, squeezed.
    for (Sector& s : track.sector) s.chrn[3] = 3;
    place_sectors(track);
    EXPECT_LT(track.sector[8].position, DISK_TURN_BYTES);
    for (uint32_t k = 1; k < 9; ++k) EXPECT_GT(track.sector[k].position, track.sector[k - 1].position);
}

TEST(FdcTrack, ATurnHoldsEachSectorsIdAndDataFieldsWithTheirCrcs) {
    std::vector<uint8_t> block;
    Track track = nine_sectors(0x4E, block);
    std::vector<uint8_t> turn(DISK_TURN_BUFFER_BYTES);
    ASSERT_EQ(build_turn(track, turn.data()), DISK_TURN_BYTES);
    for (uint32_t k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        const uint8_t* id = turn.data() + track.sector[k].position;
        EXPECT_EQ(id[0], 0x00);                       // sync
        EXPECT_EQ(std::vector<uint8_t>(id + 12, id + 16), (std::vector<uint8_t>{0xA1, 0xA1, 0xA1, 0xFE}));
        EXPECT_EQ(id[18], 0xC1 + k);                  // R
        uint16_t crc = 0xFFFF;
        for (int i = 12; i < 20; ++i) crc = crc_ccitt_byte(crc, id[i]);
        EXPECT_EQ(id[20], crc >> 8);
        EXPECT_EQ(id[21], crc & 0xFF);
        const uint8_t* data = id + ID_TO_DATA_BYTES;
        EXPECT_EQ(data[-1], 0xFB);                    // data mark
        EXPECT_EQ(data[0], 0x11);
        crc = 0xFFFF;
        for (int i = -4; i < 512 + 2; ++i) crc = crc_ccitt_byte(crc, data[i]);
        EXPECT_EQ(crc, 0);  // a field followed by its own CRC leaves the register at 0
        EXPECT_EQ(data[512 + 2], 0x4E);               // gap 3
    }
}

}  // namespace
