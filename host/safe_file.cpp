/*
 * Replaces a file by way of a temporary neighbour, with a SafeFile carrying the state between
 * calls. Its fd is the descriptor while this code still owns it, and a non-empty temp_path marks a
 * temporary file waiting to be renamed or removed. Each successful begin needs a commit, made
 * after whoever took the descriptor has closed it.
 */
#include "host/safe_file.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool safe_file_begin(SafeFile& file, const char* path) {
    file.fd = -1;
    file.final_path[0] = 0;
    file.temp_path[0] = 0;
    size_t len = std::strlen(path);
    // The longest path, 1023 characters, plus the 10 of the suffix and a terminator takes 1034 of
    // temp_path's 1040 bytes.
    if (len == 0 || len >= sizeof file.final_path) return false;
    std::memcpy(file.final_path, path, len + 1);
    std::snprintf(file.temp_path, sizeof file.temp_path, "%s.tmpXXXXXX", path);
    int fd = mkstemp(file.temp_path);
    if (fd < 0) {
        file.temp_path[0] = 0;
        return false;
    }
    // mkstemp creates the file private to the user; a saved file is as readable as any other.
    mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put straight back; a mask of 022 gives
    // 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file.fd = fd;
    return true;
}

FILE* safe_file_stream(SafeFile& file, const char* mode) {
    if (file.fd < 0) return nullptr;
    FILE* stream = fdopen(file.fd, mode);
    // The stream owns the descriptor now, so commit must not close it again.
    if (stream) file.fd = -1;
    return stream;
}

int safe_file_take_fd(SafeFile& file) {
    int fd = file.fd;
    file.fd = -1;
    return fd;
}

bool safe_file_commit(SafeFile& file, bool written_ok) {
    if (file.fd >= 0) {
        if (close(file.fd) != 0) written_ok = false;
        file.fd = -1;
    }
    if (file.temp_path[0] == 0) return false;
    if (written_ok) {
        // The writer may have closed its descriptor already, so the file is reopened for the fsync
        // that has to precede the rename.
        int fd = open(file.temp_path, O_RDONLY);
        if (fd >= 0) {
            if (fsync(fd) != 0) written_ok = false;
            close(fd);
        } else {
            written_ok = false;
        }
    }
    if (written_ok && std::rename(file.temp_path, file.final_path) == 0) {
        file.temp_path[0] = 0;
        return true;
    }
    std::remove(file.temp_path);
    file.temp_path[0] = 0;
    return false;
}

FILE* safe_file_open_stream(SafeFile& file, const char* path, const char* mode) {
    if (!safe_file_begin(file, path)) return nullptr;
    FILE* stream = safe_file_stream(file, mode);
    if (!stream) safe_file_commit(file, false);
    return stream;
}

bool safe_file_close_stream(SafeFile& file, FILE* stream, bool written_ok) {
    if (std::ferror(stream)) written_ok = false;
    if (std::fclose(stream) != 0) written_ok = false;
    return safe_file_commit(file, written_ok);
}

bool safe_file_write_all(const char* path, const void* data, size_t size) {
    SafeFile file;
    FILE* stream = safe_file_open_stream(file, path, "wb");
    if (!stream) return false;
    return safe_file_close_stream(file, stream, std::fwrite(data, 1, size, stream) == size);
}
