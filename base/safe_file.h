// Writing a file without ever losing the one it replaces: the new content goes to a temporary
// file in the same directory and is renamed over the old file only once it is complete, and the
// folder is flushed after the rename, so the new file survives a power cut right after the save.
// A write that fails part-way (full card, unwritable directory) leaves the old file untouched. A
// file without any write permission bit is read-only to the program: it is never replaced, and a
// file that is replaced keeps its mode. The temporary file is ".handcpc-tmpXXXXXX" (six letters
// or digits) in the final file's folder, whatever the final name; one left behind by a killed
// write is removed at the next start (safe_file_remove_orphans), and no other file is.
//
// Reading a file that comes from outside: only regular files, opened without blocking, so a FIFO
// or a device named like a disk image never hangs the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

struct SafeFile {
    char final_path[1024];
    char temp_path[1040];
    int fd;     // open descriptor of the temporary file, -1 once handed to a stream or closed
    int error;  // errno of the first failure seen by safe_file_begin or safe_file_commit, else 0
    bool folder_synced;  // the folder was flushed to storage after the rename
};

// Creates the temporary file beside `path`. Returns false (nothing created) when it cannot, with
// `error` EACCES when `path` is a read-only file (no write bit), EISDIR when it is no regular file.
bool safe_file_begin(SafeFile& file, const char* path);

// The mkstemp template "DIR/PREFIXhandcpc-tmpXXXXXX" of a temporary file other than the writer's
// (an archive member unpacked for a reader), of the pattern the start-up clean-up removes. False
// when it does not fit `size`.
bool safe_file_temporary_path(const char* dir, const char* prefix, char* path, size_t size);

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

// RESULT_NO_SPACE when `error` (an errno) says the file system is full, RESULT_READ_ONLY when the
// file or its folder may not be written, else RESULT_WRITE_FAILED.
int write_failure_result(int error);

// Opens `path` for reading when it is a regular file: RESULT_OK with the descriptor in `fd`, or
// RESULT_OPEN_FAILED (missing, no permission), RESULT_PATH_TOO_LONG, RESULT_NOT_A_FILE (folder,
// FIFO, device; nothing is left open).
int safe_file_open_read(const char* path, int& fd);

// Reads the whole regular file at `path` into `content`: RESULT_OK, a failure of
// safe_file_open_read, RESULT_TOO_LARGE (more than `limit` bytes), RESULT_READ_FAILED or
// RESULT_NO_MEMORY. `content` is empty after a failure.
int safe_file_read_all(const char* path, size_t limit, std::vector<uint8_t>& content);

// The whole regular file at `path`, read as safe_file_read_all reads it (at most `limit` bytes,
// else nothing), handed back as a read-only stream over those bytes in memory, for the readers
// that parse with stdio: nullptr when it cannot be read, the reason in `code` when given. The
// file is closed before this returns; fclose frees the bytes.
FILE* safe_file_read_stream(const char* path, size_t limit, int* code = nullptr);

// safe_file_open_read as a stdio stream on the file itself, for a reader that takes at most a
// fixed number of bytes (a ROM image, a first line): "r" for text, "rb" for binary; nullptr when
// it does not open.
FILE* safe_file_open_text(const char* path);
FILE* safe_file_open_binary(const char* path);

// True for a name of this program's own temporary pattern: any start, "handcpc-tmp", six letters
// or digits.
bool is_safe_file_temporary(const char* name);
// Removes the temporary files of this pattern that a killed write left in `dir` (regular files
// only, nothing below it, never through a symbolic link). Returns how many were removed.
int safe_file_remove_orphans(const char* dir);
// The same in `dir` and its sub-folders, three levels down (disk/GAMES/SIDE/).
int safe_file_remove_orphans_below(const char* dir);
