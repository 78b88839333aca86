// Arbitrary bytes as a ZIP archive on the card: read from the file (the path a file the player
// picks takes, with its ".zip" retry) and from memory, both must give the same result, name and
// content for every kind asked for, within the kind's bound. The first input byte picks whether
// the rest is the archive itself or one member of it (stored or deflated, behind a comment of up
// to 65,535 bytes for one input in eight of these), so the reader's member paths are reached at once.
#include "base/result_codes.h"
#include "fuzz_input.h"
#include "media/zip_archive.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t way = data[0];
    std::vector<uint8_t> archive;
    if (way & 1)
        archive = fuzz_zip((way & 2) ? "GAME.DSK" : "dir/game.sna", data + 1, size - 1, way & 4,
                           (way & 0x48) == 0x48 ? 65535 - size_t(way >> 4)
                           : (way & 8)          ? size_t(way >> 4)
                                                : 0);
    else
        archive.assign(data + 1, data + size);
    std::string path = fuzz_file("GAME.zip", archive.data(), archive.size());
    // Every other input is named without its extension, as the requester may show it.
    if (way & 0x10) path.resize(path.size() - 4);
    const size_t limit = (way & 0x20) ? 4096 : ARCHIVE_MEMBER_MAX;
    for (const char* extensions : {"dsk.dsz", "sna.snz", "cdt.tzx.csw.wav"}) {
        std::string name, from_memory;
        std::vector<uint8_t> content, memory_content;
        int result =
            read_archive_member(ArchiveInput{path.c_str(), nullptr, 0}, extensions, name, content, limit);
        int memory = read_archive_member(ArchiveInput{nullptr, archive.data(), archive.size()}, extensions,
                                         from_memory, memory_content, limit);
        if (result != memory || name != from_memory || content != memory_content) std::abort();
        if (result == RESULT_OK && (content.size() > limit || name.empty())) std::abort();
        if (result != RESULT_OK && !content.empty()) std::abort();
    }
    return 0;
}
