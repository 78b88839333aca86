// Arbitrary bytes as a ZIP archive: finding a member and reading it must end in a name or none and
// a bounded block or none, never a crash or an unbounded allocation.
#include "media/zip_archive.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/handcpc-fuzz-archive-" + std::to_string(getpid()) + ".zip";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    for (const char* words : {"dsk", "sna", "dsk.sna"}) {
        const char* member = find_archive_member(path.c_str(), words);
        if (!member) continue;
        std::string name = member;
        size_t length = 0;
        uint8_t* block = extract_archive_member(path.c_str(), name.c_str(), &length);
        if (block && (length == 0 || length > ARCHIVE_MEMBER_MAX)) std::abort();
        std::free(block);
    }
    return 0;
}
