/*
 * Builds one in-memory disk layout per protection rule for tests to read. Each builder starts from
 * regular sectors whose bytes follow from the sector number and the place, so a wrong byte shows
 * where it came from, then bends one respect: status bits, stored length, IDs or track places. The
 * builders share no state and return a fresh layout at each call. The table at the end pairs names
 * with function pointers, so listing the cases builds no disk.
 */
#include "support/protected_disks.h"

namespace {

// The size code n gives 128 << n bytes: 512 for 2, 8192 for 6, 32768 for 8. Builders that store
// less cut the data afterwards and leave n as it is.
SectorLayout ordinary(uint8_t c, uint8_t h, uint8_t r, uint8_t n) {
    SectorLayout s{c, h, r, n};
    s.data.resize(128u << n);
    for (uint32_t i = 0; i < s.data.size(); ++i) s.data[i] = protected_byte(r, i);
    return s;
}

TrackLayout nine_sectors(uint8_t c, uint8_t h) {
    TrackLayout t;
    for (uint8_t r = 1; r <= 9; ++r) t.sectors.push_back(ordinary(c, h, r, 2));
    return t;
}

DiskLayout one_track(TrackLayout t) {
    DiskLayout layout;
    layout.extended = true;
    layout.tracks.push_back(std::move(t));
    return layout;
}

}  // namespace

DiskLayout weak_sector_disk() {
    TrackLayout t = nine_sectors(0, 0);
    SectorLayout& weak = t.sectors[WEAK_SECTOR - 1];
    weak.st1 = weak.st2 = STORED_ERROR;
    // The ordinary 512 bytes must go first, since the copies are appended: 3 x 512 = 1536 bytes,
    // not 2048.
    weak.data.clear();
    for (uint32_t copy = 0; copy < WEAK_COPIES; ++copy)
        for (uint32_t i = 0; i < 512; ++i) weak.data.push_back(weak_byte(copy, i));
    return one_track(t);
}

DiskLayout stored_crc_error_disk() {
    TrackLayout t;
    for (uint8_t r = 0xC1; r <= 0xC9; ++r) t.sectors.push_back(ordinary(0, 0, r, 2));
    t.sectors[CRC_ERROR_SECTOR - 0xC1].st1 = STORED_ERROR;
    t.sectors[CRC_ERROR_SECTOR - 0xC1].st2 = STORED_ERROR;
    return one_track(t);
}

DiskLayout size_code_6_disk() {
    TrackLayout t;
    SectorLayout big = ordinary(0, 0, 1, 6);
    big.data.resize(6144);
    t.sectors.push_back(big);
    return one_track(t);
}

DiskLayout size_code_8_disk() {
    TrackLayout t;
    SectorLayout big = ordinary(0, 0, 1, 8);
    big.data.resize(8192);
    t.sectors.push_back(big);
    t.sectors.push_back(ordinary(0, 0, 2, 2));
    return one_track(t);
}

DiskLayout long_sector_disk() {
    TrackLayout t = nine_sectors(0, 0);
    SectorLayout& s = t.sectors[LONG_SECTOR - 1];
    // These land at places 512 and 513; the resize then adds 26 bytes of 0x4E to reach 540.
    s.data.push_back(0x12);  // the CRC as the read found it
    s.data.push_back(0x34);
    s.data.resize(LONG_SECTOR_BYTES, 0x4E);
    return one_track(t);
}

DiskLayout duplicate_id_disk() {
    TrackLayout t;
    for (uint8_t r = 1; r <= 8; ++r) t.sectors.push_back(ordinary(0, 0, r, 2));
    SectorLayout twin{0, 0, DUPLICATE_ID, 2};
    twin.data.assign(512, 0xD5);
    t.sectors.push_back(twin);
    return one_track(t);
}

DiskLayout two_sided_84_cylinder_disk() {
    DiskLayout layout;
    layout.extended = true;
    layout.sides = 2;
    for (uint8_t c = 0; c < 84; ++c)
        for (uint8_t h = 0; h < 2; ++h) {
            TrackLayout t = nine_sectors(c, h);
            // Only the flag marks the track as absent; its nine sectors stay in the layout.
            if (h == 1 && c % 2 == 1) t.absent = true;
            if (c == 0 && h == 0) {
                t.sectors.clear();
                for (uint8_t r = 1; r <= 29; ++r) t.sectors.push_back(ordinary(0, 0, r, 0));
                t.gap3 = 10;
            }
            // Side 0 goes before side 1 of each cylinder, so cylinder c side h is at index 2c + h.
            layout.tracks.push_back(t);
        }
    return layout;
}

DiskLayout recorded_places_disk() {
    DiskLayout layout = one_track(nine_sectors(0, 0));
    layout.offset_info = true;
    TrackLayout& t = layout.tracks[0];
    t.turn_bytes = 6300;
    // One position per sector, in sector order; the last is 200 + 600 * 8 = 5000, inside the
    // 6300-byte turn.
    for (uint16_t k = 0; k < 9; ++k) t.positions.push_back(static_cast<uint16_t>(200 + 600 * k));
    return layout;
}

std::vector<ProtectedFamily> protected_families() {
    return {
        {"weak sector, three copies", weak_sector_disk},
        {"stored data CRC error", stored_crc_error_disk},
        {"size code 6, 6144 bytes stored", size_code_6_disk},
        {"size code 8, 8 KB stored", size_code_8_disk},
        {"540 bytes stored for 512", long_sector_disk},
        {"duplicate IDs", duplicate_id_disk},
        {"84 cylinders, two sides, unformatted tracks, 29 sectors", two_sided_84_cylinder_disk},
        {"sector places recorded in Offset-Info", recorded_places_disk},
    };
}
