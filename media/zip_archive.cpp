#include "media/zip_archive.h"

const char* find_archive_member(const char*, const char*) { return nullptr; }
uint8_t* extract_archive_member(const char*, const char*, size_t* length) {
    *length = 0;
    return nullptr;
}
