// ZIP archives through minizip's unzip interface: the first member of a kind (by the member's own
// extension, in the order of the archive) read whole into memory, its CRC checked. Archives come
// from a file or from a block in memory through the same code; ZIP64 archives (members beyond
// 4 GB, 64-bit sizes) are read as far as minizip reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Largest member read into memory: the largest file of any kind the program takes (a tape image);
// each reader passes the bound of its own kind.
constexpr size_t ARCHIVE_MEMBER_MAX = 12u * 1024 * 1024;

// Where an archive comes from: the file at `path` (when `path` is set; also tried with ".zip"
// appended, as the requester may show "game" for "game.zip"), otherwise `size` bytes at `data`.
struct ArchiveInput {
    const char* path;
    const uint8_t* data;
    size_t size;
};

// Reads the first member, in the order of the archive, whose extension (the text from the last
// "." of the part after its last "/" or "\") is one of the "."-separated `extensions` ("dsk.dsz"),
// in any case; directory entries are skipped and names may be of any length. RESULT_OK with the
// member's name and content; RESULT_NO_MEMBER when none fits; RESULT_OPEN_FAILED, RESULT_NOT_A_FILE
// or RESULT_PATH_TOO_LONG for the file; RESULT_ARCHIVE_INVALID for an archive minizip cannot read
// or a member that will not unpack or unpacks to more than it declares (found as soon as it
// does, never read past); RESULT_CRC_MISMATCH; RESULT_TOO_LARGE for a member that declares more
// than `limit` bytes (refused before it is unpacked); RESULT_NO_MEMORY. `content` is empty after
// a failure. The archive's comment may have any length a ZIP allows (65,535 bytes).
int read_archive_member(const ArchiveInput& archive, const char* extensions, std::string& name,
                        std::vector<uint8_t>& content, size_t limit = ARCHIVE_MEMBER_MAX);
