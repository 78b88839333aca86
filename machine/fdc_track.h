// A track as the head meets it going round: the sectors' places on the turn and the bytes of
// the whole turn (gaps, sync, address marks, ID fields, data fields, CRCs), which a read running
// past the end of a sector's data passes on to the processor. Used by the disk controller and
// by the image loader; the records are those of machine/drives.h.
#pragma once

#include <cstdint>

#include "machine/drives.h"

// Bytes of the longest turn build_turn makes.
constexpr uint32_t DISK_TURN_BUFFER_BYTES = DISK_TURN_BYTES_MOST;

// The length of a sector of size code `n` on the disk: 128 x 2^N, with codes above 8 as 8 (the
// controller's longest transfer).
uint32_t sector_size_of_code(uint8_t n);
// Places the sectors of a track whose image gives no places: the standard layout from the index,
// each sector's ID, data and gap 3 after the one before. A track whose sectors add up to more
// than a turn (oversized sectors of protected disks) has its places squeezed into the turn in
// the same proportions. Also sets every sector's copy count from its stored length.
void place_sectors(Track& track);
// Sets `copies` of every sector of the track from its stored length and size code.
void count_copies(Track& track);
// One step of the CRC the controller keeps over an address mark and its field (CCITT, x^16 +
// x^12 + x^5 + 1, from 0xFFFF).
uint16_t crc_ccitt_byte(uint16_t crc, uint8_t value);
// The same step worked out bit by bit from the polynomial: the rule the table is built from.
uint16_t crc_ccitt_byte_by_bits(uint16_t crc, uint8_t value);
// Bytes of one copy of the sector: the size of its code for a weak sector, else all it stores.
uint32_t sector_copy_bytes(const Sector& sector);
// The bytes of one turn of `track` from the index pulse into `turn` (DISK_TURN_BUFFER_BYTES at
// least); returns their count, the track's turn length.
uint32_t build_turn(const Track& track, uint8_t* turn);
