// Writing a file without ever losing the one it replaces: the new content goes to a temporary
// file in the same directory and is renamed over the old file only once it is complete. A write
// that fails part-way (full card, unwritable directory) leaves the old file untouched.
#pragma once

#include <cstdio>

struct SafeFile {
    char final_path[1024];
    char temp_path[1040];
    int fd;  // open descriptor of the temporary file, -1 once handed to a stream or closed
};

// Creates the temporary file beside `path`. Returns false (nothing created) when it cannot.
bool safe_file_begin(SafeFile& file, const char* path);

// Hands the temporary file to a stdio stream ("wb" or "w"); the caller writes and fcloses it.
FILE* safe_file_stream(SafeFile& file, const char* mode);

// Takes the descriptor for another writer (gzdopen); the caller closes it through that writer.
int safe_file_take_fd(SafeFile& file);

// Finishes the write: when `written_ok` (every write and the close succeeded) the temporary file is
// flushed to storage and renamed over the final path; otherwise it is removed. Returns true only
// when the final file now holds the new content.
bool safe_file_commit(SafeFile& file, bool written_ok);

// The usual text or binary writer in two calls: safe_file_open_stream creates the temporary file
// beside `path` and returns its stream (nullptr, nothing left behind, when it cannot);
// safe_file_close_stream closes it and puts it in place when `written_ok` and every write and the
// close succeeded. Returns true only when `path` now holds the new content.
FILE* safe_file_open_stream(SafeFile& file, const char* path, const char* mode);
bool safe_file_close_stream(SafeFile& file, FILE* stream, bool written_ok);

// Convenience for the common case: writes `size` bytes as the whole new content of `path`.
bool safe_file_write_all(const char* path, const void* data, size_t size);
