// ZIP archives through minizip's unzip interface: finding the first member whose name holds one of
// a list of words, and reading a member into memory with a bounded size.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int ARCHIVE_NAME_MAX = 256;
// Largest member read into memory: more than any disk image or snapshot the program takes.
constexpr size_t ARCHIVE_MEMBER_MAX = 32u * 1024 * 1024;

// Opens `path` (or `path` + ".zip") and returns the name of the first member, in directory order,
// that contains any of the "."-separated words of `extensions` in any case; nullptr when none.
// The name lives in a buffer that the next call overwrites.
const char* find_archive_member(const char* path, const char* extensions);

// Reads member `name` of the archive into a block allocated with malloc (release with free);
// nullptr for a missing, directory, empty, oversized or unreadable member.
uint8_t* extract_archive_member(const char* path, const char* name, size_t* length);
