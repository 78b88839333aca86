// Arbitrary bytes as a ZIP archive, read from memory through the code files go through: looking
// for a member of each kind must end in a bounded member or a result code, never a crash or an
// unbounded allocation.
#include "base/result_codes.h"
#include "media/zip_archive.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* extensions : {"dsk.dsz", "sna.snz", "txt"}) {
        std::string name;
        std::vector<uint8_t> content;
        int result = read_archive_member(ArchiveInput{nullptr, data, size}, extensions, name, content);
        if (result == RESULT_OK && (content.size() > ARCHIVE_MEMBER_MAX || name.empty())) std::abort();
        if (result != RESULT_OK && !content.empty()) std::abort();
    }
    return 0;
}
