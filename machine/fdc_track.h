// A track as the head meets it going round: the sectors' places on the turn and the bytes of
// the whole turn (gaps, sync, address marks, ID fields, data fields, CRCs), which a read running
// past the end of a sector's data passes on to the processor. Used by the disk controller and
// by the image loader; the records are those of machine/drives.h.
#pragma once

#include <cstdint>

#include "machine/drives.h"

// Largest size code with a length of its own; bigger codes count as this one.
constexpr uint8_t DISK_MAX_SIZE_CODE = 8;
// Bytes of the longest turn build_turn makes.
constexpr uint32_t DISK_TURN_BUFFER_BYTES = DISK_TURN_BYTES_MOST;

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
