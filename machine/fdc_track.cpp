// The places of the sectors on a turning track, and the bytes a head reads going round it: the
// standard MFM layout (gap 4a, index mark, gap 1, then per sector the ID field, gap 2, the data
// field with its CRC and gap 3) built from a track's sector table.
#include "machine/fdc_track.h"

#include <cstring>

namespace {

// The CRC's step for a whole byte, from its rule: the byte shifted through the register bit by
// bit with the polynomial x^16 + x^12 + x^5 + 1 (0x1021) fed back.
constexpr uint16_t crc_step_by_bits(uint16_t crc, uint8_t value) {
    crc = static_cast<uint16_t>(crc ^ (value << 8));
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    return crc;
}

struct CrcTable {
    uint16_t entry[256];  // the register's change for each value of its top byte
};
constexpr CrcTable build_crc_table() {
    CrcTable table{};
    for (int top = 0; top < 256; ++top) table.entry[top] = crc_step_by_bits(static_cast<uint16_t>(top << 8), 0);
    return table;
}
constexpr CrcTable CRC_TABLE = build_crc_table();

constexpr uint8_t GAP_BYTE = 0x4E;
constexpr uint8_t SYNC_BYTE = 0x00;
constexpr uint8_t MARK_SYNC = 0xA1;      // the three missing-clock bytes before an address mark
constexpr uint8_t INDEX_SYNC = 0xC2;     // before the index mark
constexpr uint8_t INDEX_MARK = 0xFC;
constexpr uint8_t ID_MARK = 0xFE;
constexpr uint8_t DATA_MARK = 0xFB;
constexpr uint8_t DELETED_DATA_MARK = 0xF8;
constexpr uint32_t GAP4A_BYTES = 80;
constexpr uint32_t SYNC_BYTES = 12;
constexpr uint32_t GAP1_BYTES = 50;
constexpr uint32_t GAP2_BYTES = 22;
constexpr uint8_t ST2_CONTROL_MARK = 0x40;

// Writes bytes into a turn of `length` bytes from `at`, round the index.
struct TurnWriter {
    uint8_t* turn;
    uint32_t length;
    uint32_t at;
    uint16_t crc;

    void put(uint8_t value) {
        turn[at] = value;
        crc = crc_ccitt_byte(crc, value);
        if (++at == length) at = 0;
    }
    void repeat(uint8_t value, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) put(value);
    }
    // An address mark starts the CRC anew: it covers the three sync bytes, the mark and the field.
    void mark(uint8_t sync, uint8_t value) {
        crc = 0xFFFF;
        repeat(sync, 3);
        put(value);
    }
    void put_crc() {
        uint16_t value = crc;
        put(static_cast<uint8_t>(value >> 8));
        put(static_cast<uint8_t>(value));
    }
};

}  // namespace

uint16_t crc_ccitt_byte(uint16_t crc, uint8_t value) {
    return static_cast<uint16_t>(crc << 8 ^ CRC_TABLE.entry[(crc >> 8 ^ value) & 0xFF]);
}

uint16_t crc_ccitt_byte_by_bits(uint16_t crc, uint8_t value) { return crc_step_by_bits(crc, value); }

uint32_t sector_size_of_code(uint8_t n) { return 128u << (n > DISK_MAX_SIZE_CODE ? DISK_MAX_SIZE_CODE : n); }

uint32_t sector_copy_bytes(const Sector& sector) {
    return sector.copies > 1 ? sector_size_of_code(sector.chrn[3]) : sector.stored;
}

void count_copies(Track& track) {
    for (uint32_t k = 0; k < track.sector_count && k < uint32_t(DSK_MAX_SECTORS); ++k) {
        Sector& sector = track.sector[k];
        uint32_t size = sector_size_of_code(sector.chrn[3]);
        uint32_t copies = sector.stored > size && sector.stored % size == 0 ? sector.stored / size : 1;
        sector.copies = static_cast<uint8_t>(copies > 255 ? 255 : copies);
        if (sector.next_copy >= sector.copies) sector.next_copy = 0;
    }
}

void place_sectors(Track& track) {
    if (track.turn_bytes < DISK_TURN_BYTES_LEAST || track.turn_bytes > DISK_TURN_BYTES_MOST)
        track.turn_bytes = DISK_TURN_BYTES;
    track.positions_recorded = false;
    uint32_t gap3 = track.gap3 ? track.gap3 : DEFAULT_GAP3;
    uint64_t at = TRACK_PREAMBLE_BYTES;
    uint32_t count = track.sector_count < uint32_t(DSK_MAX_SECTORS) ? track.sector_count : DSK_MAX_SECTORS;
    for (uint32_t k = 0; k < count; ++k) {
        track.sector[k].position = static_cast<uint32_t>(at);
        at += SECTOR_OVERHEAD_BYTES + sector_size_of_code(track.sector[k].chrn[3]) + gap3;
    }
    // Oversized sectors overlap on a real disk; here they keep their order and proportions.
    if (at > track.turn_bytes)
        for (uint32_t k = 0; k < count; ++k)
            track.sector[k].position = static_cast<uint32_t>(uint64_t(track.sector[k].position) * track.turn_bytes / at);
    count_copies(track);
}

uint32_t build_turn(const Track& track, uint8_t* turn) {
    uint32_t length = track.turn_bytes;
    if (length < DISK_TURN_BYTES_LEAST || length > DISK_TURN_BYTES_MOST) length = DISK_TURN_BYTES;
    std::memset(turn, GAP_BYTE, length);
    TurnWriter out{turn, length, 0, 0xFFFF};
    out.repeat(GAP_BYTE, GAP4A_BYTES);
    out.repeat(SYNC_BYTE, SYNC_BYTES);
    out.mark(INDEX_SYNC, INDEX_MARK);
    out.repeat(GAP_BYTE, GAP1_BYTES);
    uint32_t gap3 = track.gap3 ? track.gap3 : DEFAULT_GAP3;
    uint32_t count = track.sector_count < uint32_t(DSK_MAX_SECTORS) ? track.sector_count : DSK_MAX_SECTORS;
    for (uint32_t k = 0; k < count; ++k) {
        const Sector& sector = track.sector[k];
        out.at = sector.position % length;
        out.repeat(SYNC_BYTE, SYNC_BYTES);
        out.mark(MARK_SYNC, ID_MARK);
        for (uint8_t b : sector.chrn) out.put(b);
        out.put_crc();
        out.repeat(GAP_BYTE, GAP2_BYTES);
        out.repeat(SYNC_BYTE, SYNC_BYTES);
        out.mark(MARK_SYNC, sector.st2 & ST2_CONTROL_MARK ? DELETED_DATA_MARK : DATA_MARK);
        uint32_t size = sector_size_of_code(sector.chrn[3]);
        uint32_t stored = sector_copy_bytes(sector);
        // A data field longer than the way to the next sector's ID runs into it: from there on the
        // turn holds the next sector's fields.
        uint32_t next = k + 1 < count ? track.sector[k + 1].position % length : track.sector[0].position % length + length;
        uint32_t data_at = sector.position % length + ID_TO_DATA_BYTES;
        uint32_t room = next > data_at ? next - data_at : 0;
        if (room > length) room = length;
        uint32_t data_bytes = size < room ? size : room;
        for (uint32_t i = 0; i < data_bytes; ++i) out.put(i < stored && sector.data ? sector.data[i] : track.filler);
        uint32_t left = room - data_bytes;
        if (data_bytes < size) continue;
        if (stored > size && sector.data) {
            // What the image holds past the data is what a read found there: the CRC and gap as they are.
            for (uint32_t i = size; i < stored && left > 0; ++i, --left) out.put(sector.data[i]);
        } else if (left >= 2) {
            out.put_crc();
            out.repeat(GAP_BYTE, gap3 < left - 2 ? gap3 : left - 2);
        }
    }
    return length;
}
