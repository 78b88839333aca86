// Test fixtures: copy-protected disks as the preserved extended images of them record them, one
// per rule family of the format, built with the disk image builder. Sector (r) of an ordinary
// sector holds protected_byte(r, i); every image here is an extended one.
#pragma once

#include <cstdint>
#include <vector>

#include "support/disk_builder.h"

inline uint8_t protected_byte(uint8_t r, uint32_t i) { return static_cast<uint8_t>(r * 7 + i); }
// Copy `copy` of the weak sector: a different byte at every place of every copy.
inline uint8_t weak_byte(uint32_t copy, uint32_t i) { return static_cast<uint8_t>(0x40 * (copy + 1) + 3 * i); }

constexpr uint8_t WEAK_SECTOR = 2;
constexpr uint32_t WEAK_COPIES = 3;
constexpr uint8_t STORED_ERROR = 0x20;  // ST1 DE and ST2 DD: a data CRC error
constexpr uint8_t CRC_ERROR_SECTOR = 0xC3;
constexpr uint8_t LONG_SECTOR = 1;
constexpr uint32_t LONG_SECTOR_BYTES = 540;
constexpr uint8_t DUPLICATE_ID = 1;

// Track 0: nine 512-byte sectors R = 1..9; sector 2 stored three times (1536 bytes) with
// ST1 = ST2 = 0x20, as a Speedlock original keeps it.
DiskLayout weak_sector_disk();
// A data-format track 0 (0xC1..0xC9) whose sector 0xC3 carries a stored data CRC error.
DiskLayout stored_crc_error_disk();
// Track 0: one sector of size code 6 (8 KB on the disk), the 6144 bytes the format stores of it.
DiskLayout size_code_6_disk();
// Track 0: a sector of size code 8 (32 KB, more than a turn) of which the image keeps 8 KB, then
// an ordinary sector 2.
DiskLayout size_code_8_disk();
// Track 0: nine 512-byte sectors, sector 1 stored with 540 bytes: its data, the CRC and 26 gap
// bytes a read past its end meets.
DiskLayout long_sector_disk();
// Track 0: sectors R = 1..8, then a second sector with the ID of the first holding 0xD5 bytes.
DiskLayout duplicate_id_disk();
// 84 cylinders, two sides: cylinder c side s holds nine 512-byte sectors with C = c, H = s, except
// that side 1 of every odd cylinder is absent (unformatted), and cylinder 0 side 0 has 29 sectors
// of 128 bytes (the format's most).
DiskLayout two_sided_84_cylinder_disk();
// Track 0: nine 512-byte sectors whose places on the turn an Offset-Info block records (every
// 600 bytes from byte 200) on a turn of 6300 bytes.
DiskLayout recorded_places_disk();

struct ProtectedFamily {
    const char* name;
    DiskLayout (*layout)();
};
// Every family above, for tables of cases.
std::vector<ProtectedFamily> protected_families();
