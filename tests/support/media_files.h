// Files the media tests build byte by byte: SNA headers, ZIP archives
// (stored or deflated members, and members whose size fields lie), small disk images, and the
// machine set up with stand-in system ROMs so snapshots can be loaded without the real ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/disk_builder.h"
#include "support/temp_dir.h"

using Bytes = std::vector<uint8_t>;

// The whole file content of `path` (empty when it does not open); write_file (disk_builder.h)
// writes one whole.
Bytes read_file(const std::string& path);
// gzip of `data` as gzwrite would produce it.
Bytes gzip_bytes(const Bytes& data);
// The whole content of a gzip file (a plain file passes through); empty when it does not open.
Bytes gunzip_file(const std::string& path);

// A 256-byte "MV - SNA" header of `version` with a dump size of `ram_kb` KB.
Bytes sna_header(uint8_t version, uint16_t ram_kb);
void put16(Bytes& bytes, size_t offset, uint16_t value);

// One ZIP member: its name, the bytes it holds, and how it is stored.
struct ZipMember {
    std::string name;
    Bytes data;
    bool deflate = false;
    uint32_t claimed_size = 0; // non-zero: the size fields claim this instead of the real size
    uint32_t crc_xor = 0;      // flips bits of the stored CRC (a damaged member)
};
Bytes zip_archive(const std::vector<ZipMember>& members);

// A one-sided standard "MV - CPC" image of `tracks` tracks, nine 512-byte sectors C1..C9 each,
// sector bytes filled with the track number.
Bytes standard_disk_image(int tracks);

// Settings at their built-in values with the ROM directory in `dir`/rom holding three 32 KB
// stand-in system ROMs (every byte of cpc464.rom is 0x64, of cpc664.rom 0x66, of cpc6128.rom
// 0x28), no expansion ROMs, the other directories below `dir`; then load_roms.
void start_test_machine(const TempDir& dir, int model, int ram_kb);
void stop_test_machine();
