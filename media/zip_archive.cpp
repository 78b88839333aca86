#include "media/zip_archive.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unzip.h>

namespace {

constexpr size_t READ_PIECE = 8192;

char chosen_member[ARCHIVE_NAME_MAX + 1];

// The archive as named, or with ".zip" appended: the requester may show "game" for "game.zip".
unzFile open_archive(const char* path) {
    unzFile zip = unzOpen(path);
    if (zip) return zip;
    char with_extension[1100];
    if (std::snprintf(with_extension, sizeof with_extension, "%s.zip", path) >=
        static_cast<int>(sizeof with_extension))
        return nullptr;
    return unzOpen(with_extension);
}

bool contains_ignoring_case(const char* text, const char* word, size_t word_len) {
    size_t text_len = std::strlen(text);
    for (size_t start = 0; start + word_len <= text_len; ++start) {
        size_t i = 0;
        while (i < word_len && std::tolower(static_cast<unsigned char>(text[start + i])) ==
                                   std::tolower(static_cast<unsigned char>(word[i])))
            ++i;
        if (i == word_len) return true;
    }
    return false;
}

// `extensions` is a "."-separated list of words; an empty word matches nothing.
bool name_matches(const char* name, const char* extensions) {
    const char* word = extensions;
    while (*word) {
        const char* end = std::strchr(word, '.');
        size_t len = end ? static_cast<size_t>(end - word) : std::strlen(word);
        if (len > 0 && contains_ignoring_case(name, word, len)) return true;
        if (!end) break;
        word = end + 1;
    }
    return false;
}

} // namespace

const char* find_archive_member(const char* path, const char* extensions) {
    unzFile zip = open_archive(path);
    if (!zip) return nullptr;
    bool found = false;
    unz_global_info global;
    if (unzGetGlobalInfo(zip, &global) == UNZ_OK && global.number_entry > 0 &&
        unzGoToFirstFile(zip) == UNZ_OK) {
        do {
            char name[ARCHIVE_NAME_MAX + 1] = {};
            unz_file_info info;
            if (unzGetCurrentFileInfo(zip, &info, name, ARCHIVE_NAME_MAX, nullptr, 0, nullptr, 0) != UNZ_OK)
                break;
            if (name_matches(name, extensions)) {
                std::memcpy(chosen_member, name, sizeof chosen_member);
                found = true;
                break;
            }
        } while (unzGoToNextFile(zip) == UNZ_OK);
    }
    unzClose(zip);
    return found ? chosen_member : nullptr;
}

uint8_t* extract_archive_member(const char* path, const char* name, size_t* length) {
    *length = 0;
    unzFile zip = open_archive(path);
    if (!zip) return nullptr;
    uint8_t* block = nullptr;
    size_t used = 0;
    bool too_large = false;
    char stored_name[ARCHIVE_NAME_MAX + 1] = {};
    unz_file_info info;
    if (unzLocateFile(zip, name, 0) != UNZ_OK ||
        unzGetCurrentFileInfo(zip, &info, stored_name, ARCHIVE_NAME_MAX, nullptr, 0, nullptr, 0) != UNZ_OK) {
        unzClose(zip);
        return nullptr;
    }
    const char* base = stored_name;
    for (const char* p = stored_name; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    // A directory entry, or a member that claims more than any image the program reads: the size
    // field is only a claim, so the reading below is bounded as well.
    if (*base == 0 || info.uncompressed_size > ARCHIVE_MEMBER_MAX || unzOpenCurrentFile(zip) != UNZ_OK) {
        unzClose(zip);
        return nullptr;
    }
    size_t capacity = 0;
    for (;;) {
        if (used + READ_PIECE > capacity) {
            if (capacity >= ARCHIVE_MEMBER_MAX + READ_PIECE) {
                too_large = true;
                break;
            }
            size_t grown = capacity ? capacity * 2 : 64 * 1024;
            if (grown > ARCHIVE_MEMBER_MAX + READ_PIECE) grown = ARCHIVE_MEMBER_MAX + READ_PIECE;
            uint8_t* bigger = static_cast<uint8_t*>(std::realloc(block, grown));
            if (!bigger) break;
            block = bigger;
            capacity = grown;
        }
        int got = unzReadCurrentFile(zip, block + used, READ_PIECE);
        if (got <= 0) break;
        used += static_cast<size_t>(got);
        if (used > ARCHIVE_MEMBER_MAX) {
            too_large = true;
            break;
        }
    }
    unzCloseCurrentFile(zip);
    unzClose(zip);
    if (too_large || used == 0) {
        std::free(block);
        return nullptr;
    }
    *length = used;
    return block;
}
