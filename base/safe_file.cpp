#include "base/safe_file.h"

#include "base/result_codes.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char TEMPORARY_PREFIX[] = ".";
constexpr char TEMPORARY_MARK[] = "handcpc-tmp";
constexpr size_t TEMPORARY_MARK_LENGTH = sizeof TEMPORARY_MARK - 1;
constexpr size_t TEMPORARY_UNIQUE_LENGTH = 6; // the XXXXXX mkstemp fills
constexpr mode_t ANY_WRITE_BIT = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t PERMISSION_BITS = 07777;
// Sub-folders below a folder the clean-up searches: disk/GAMES/SIDE, and no deeper.
constexpr int ORPHAN_FOLDER_DEPTH = 3;

void note_error(SafeFile& file) {
    if (file.error == 0) file.error = errno ? errno : EIO;
}

bool is_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool sync_folder_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    std::string folder = !slash ? std::string(".") : slash == path ? std::string("/") : std::string(path, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

} // namespace

bool safe_file_begin(SafeFile& file, const char* path) {
    file.fd = -1;
    file.error = 0;
    file.folder_synced = false;
    file.final_path[0] = 0;
    file.temp_path[0] = 0;
    size_t len = std::strlen(path);
    if (len == 0 || len >= sizeof file.final_path) {
        file.error = ENAMETOOLONG;
        return false;
    }
    std::memcpy(file.final_path, path, len + 1);
    // A file the player made read-only stays as it is: the rename would replace it although only
    // the folder has to be writable for that. Root may write anything, so the mode bits decide.
    struct stat old;
    bool replaces = stat(path, &old) == 0;
    if (replaces && (!S_ISREG(old.st_mode) || (old.st_mode & ANY_WRITE_BIT) == 0)) {
        file.error = S_ISREG(old.st_mode) ? EACCES : EISDIR;
        return false;
    }
    // The temporary file's name does not grow with the final one's: a name near the longest a
    // folder takes can still be written.
    const char* slash = std::strrchr(path, '/');
    int folder = slash ? static_cast<int>(slash - path + 1) : 0;
    std::snprintf(file.temp_path, sizeof file.temp_path, "%.*s%s%sXXXXXX", folder, path, TEMPORARY_PREFIX,
                  TEMPORARY_MARK);
    int fd = mkstemp(file.temp_path);
    if (fd < 0) {
        note_error(file);
        file.temp_path[0] = 0;
        return false;
    }
    // mkstemp creates the file private to the user; a saved file is as readable as any other, and
    // one that replaces a file keeps that file's mode.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, replaces ? old.st_mode & PERMISSION_BITS : 0666 & ~mask);
    file.fd = fd;
    return true;
}

bool safe_file_temporary_path(const char* dir, const char* prefix, char* path, size_t size) {
    int n = std::snprintf(path, size, "%s/%s%sXXXXXX", dir, prefix, TEMPORARY_MARK);
    return n > 0 && static_cast<size_t>(n) < size;
}

FILE* safe_file_stream(SafeFile& file, const char* mode) {
    if (file.fd < 0) return nullptr;
    FILE* stream = fdopen(file.fd, mode);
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
        if (close(file.fd) != 0) {
            note_error(file);
            written_ok = false;
        }
        file.fd = -1;
    }
    if (file.temp_path[0] == 0) return false;
    if (written_ok) {
        int fd = open(file.temp_path, O_RDONLY);
        if (fd >= 0) {
            if (fsync(fd) != 0) {
                note_error(file);
                written_ok = false;
            }
            close(fd);
        } else {
            note_error(file);
            written_ok = false;
        }
    }
    if (written_ok) {
        if (std::rename(file.temp_path, file.final_path) == 0) {
            file.temp_path[0] = 0;
            // The rename lives in the folder: until the folder reaches the card, a power cut can
            // still bring the old file back, or leave none.
            file.folder_synced = sync_folder_of(file.final_path);
            return true;
        }
        note_error(file);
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

int write_failure_result(int error) {
    if (error == ENOSPC || error == EDQUOT) return RESULT_NO_SPACE;
    if (error == EACCES || error == EPERM || error == EROFS) return RESULT_READ_ONLY;
    return RESULT_WRITE_FAILED;
}

int safe_file_open_read(const char* path, int& fd) {
    fd = -1;
    if (!path || !path[0]) return RESULT_OPEN_FAILED;
    if (std::strlen(path) >= PATH_MAX) return RESULT_PATH_TOO_LONG;
    // Without O_NONBLOCK, opening a FIFO waits for a writer that never comes.
    int opened = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return errno == ENAMETOOLONG ? RESULT_PATH_TOO_LONG : RESULT_OPEN_FAILED;
    struct stat st;
    if (fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(opened);
        return RESULT_NOT_A_FILE;
    }
    int flags = fcntl(opened, F_GETFL);
    if (flags >= 0) fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
    fd = opened;
    return RESULT_OK;
}

int safe_file_read_all(const char* path, size_t limit, std::vector<uint8_t>& content) {
    content.clear();
    int fd;
    int code = safe_file_open_read(path, fd);
    if (code != RESULT_OK) return code;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return RESULT_READ_FAILED;
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        close(fd);
        return RESULT_TOO_LARGE;
    }
    // The size is only where reading starts: the file may grow or shrink while it is read.
    try {
        content.resize(static_cast<size_t>(st.st_size) + 1);
    } catch (const std::bad_alloc&) {
        close(fd);
        content = {};
        return RESULT_NO_MEMORY;
    }
    size_t used = 0;
    code = RESULT_OK;
    for (;;) {
        if (used == content.size()) {
            if (used > limit) {
                code = RESULT_TOO_LARGE;
                break;
            }
            try {
                content.resize(used + 65536 < limit + 1 ? used + 65536 : limit + 1);
            } catch (const std::bad_alloc&) {
                code = RESULT_NO_MEMORY;
                break;
            }
        }
        ssize_t got = read(fd, content.data() + used, content.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            code = RESULT_READ_FAILED;
            break;
        }
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    close(fd);
    if (code == RESULT_OK && used > limit) code = RESULT_TOO_LARGE;
    if (code != RESULT_OK) {
        content = {};
        return code;
    }
    content.resize(used);
    return RESULT_OK;
}

namespace {

FILE* open_stream(const char* path, const char* mode) {
    int fd;
    if (safe_file_open_read(path, fd) != RESULT_OK) return nullptr;
    FILE* file = fdopen(fd, mode);
    if (!file) close(fd);
    return file;
}

} // namespace

namespace {

// The bytes of a file read whole, read back through a stdio stream (fopencookie).
struct MemoryFile {
    std::vector<uint8_t> bytes;
    size_t position;
};

ssize_t memory_file_read(void* cookie, char* buffer, size_t size) {
    auto* file = static_cast<MemoryFile*>(cookie);
    size_t left = file->bytes.size() - file->position;
    size_t n = size < left ? size : left;
    if (n) std::memcpy(buffer, file->bytes.data() + file->position, n);
    file->position += n;
    return static_cast<ssize_t>(n);
}

int memory_file_close(void* cookie) {
    delete static_cast<MemoryFile*>(cookie);
    return 0;
}

} // namespace

FILE* safe_file_read_stream(const char* path, size_t limit, int* code) {
    int ignored;
    int& result = code ? *code : ignored;
    auto* file = new (std::nothrow) MemoryFile{{}, 0};
    if (!file) {
        result = RESULT_NO_MEMORY;
        return nullptr;
    }
    result = safe_file_read_all(path, limit, file->bytes);
    if (result != RESULT_OK) {
        delete file;
        return nullptr;
    }
    cookie_io_functions_t functions{memory_file_read, nullptr, nullptr, memory_file_close};
    FILE* stream = fopencookie(file, "r", functions);
    if (!stream) {
        delete file;
        result = RESULT_NO_MEMORY;
    }
    return stream;
}

FILE* safe_file_open_text(const char* path) {
    return open_stream(path, "r");
}

FILE* safe_file_open_binary(const char* path) {
    return open_stream(path, "rb");
}

bool is_safe_file_temporary(const char* name) {
    size_t length = std::strlen(name);
    size_t tail = TEMPORARY_MARK_LENGTH + TEMPORARY_UNIQUE_LENGTH;
    if (length < tail) return false;
    const char* mark = name + length - tail;
    if (std::memcmp(mark, TEMPORARY_MARK, TEMPORARY_MARK_LENGTH) != 0) return false;
    for (const char* c = mark + TEMPORARY_MARK_LENGTH; *c; ++c)
        if (!is_letter_or_digit(*c)) return false;
    return true;
}

namespace {

int remove_orphans_below(const std::string& dir, int depth) {
    DIR* listing = opendir(dir.c_str());
    if (!listing) return 0;
    int removed = 0;
    std::vector<std::string> folders;
    while (dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // A folder of many saves costs one look at each name, and a file's details only for the
        // program's own names and, below, for what may be a folder.
        bool maybe_folder = depth > 0 && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN);
        if (!maybe_folder && !is_safe_file_temporary(name)) continue;
        std::string path = dir + "/" + name;
        struct stat st;
        // Never through a symbolic link: only what the writer itself left, where it left it.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth > 0) folders.push_back(path);
            continue;
        }
        if (S_ISREG(st.st_mode) && is_safe_file_temporary(name) && std::remove(path.c_str()) == 0) ++removed;
    }
    closedir(listing);
    for (const std::string& folder : folders) removed += remove_orphans_below(folder, depth - 1);
    return removed;
}

} // namespace

int safe_file_remove_orphans(const char* dir) {
    return remove_orphans_below(dir, 0);
}

int safe_file_remove_orphans_below(const char* dir) {
    return remove_orphans_below(dir, ORPHAN_FOLDER_DEPTH);
}
