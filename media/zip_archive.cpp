#include "media/zip_archive.h"

#include "base/safe_file.h"
#include "base/result_codes.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <unistd.h>
#include <unzip.h>

namespace {

constexpr size_t READ_PIECE = 64 * 1024;

// ---- The archive's bytes, for minizip: a regular file (64-bit offsets) or a block in memory. ----

struct MemoryStream {
    const uint8_t* data;
    size_t size;
    // Stays between 0 and `size`: reads stop at the end and seeks past it are refused. The
    // subtraction in memory_read relies on this.
    size_t position;
};

// minizip passes on the "path" given to unzOpen2_64 untouched. Here that is already the
// MemoryStream, so opening only hands it back as the stream.
voidpf ZCALLBACK memory_open(voidpf, const void* source, int) {
    return const_cast<void*>(source);
}
uLong ZCALLBACK memory_read(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* memory = static_cast<MemoryStream*>(stream);
    size_t left = memory->size - memory->position;
    size_t n = size < left ? size : left;
    // Also keeps memcpy away from a null `data`, since open_archive gives a null block the size 0.
    if (n == 0) return 0;
    std::memcpy(buffer, memory->data + memory->position, n);
    memory->position += n;
    return static_cast<uLong>(n);
}
uLong ZCALLBACK no_write(voidpf, voidpf, const void*, uLong) {
    return 0;
}
ZPOS64_T ZCALLBACK memory_tell(voidpf, voidpf stream) {
    return static_cast<MemoryStream*>(stream)->position;
}
long ZCALLBACK memory_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* memory = static_cast<MemoryStream*>(stream);
    ZPOS64_T base = origin == ZLIB_FILEFUNC_SEEK_CUR ? memory->position
                    : origin == ZLIB_FILEFUNC_SEEK_END ? memory->size
                                                       : 0;
    // `offset` is unsigned, so it is compared alone first; a huge value would otherwise wrap the
    // sum back into range. With size 100 and position 40, moving on by 60 reaches the end and is
    // allowed, by 61 fails.
    if (offset > memory->size || base + offset > memory->size) return -1;
    memory->position = static_cast<size_t>(base + offset);
    return 0;
}
int ZCALLBACK memory_close(voidpf, voidpf) {
    return 0;
}
int ZCALLBACK memory_error(voidpf, voidpf) {
    return 0;
}

// A regular file (opened and checked before minizip sees it) that minizip sees end at `end`.
struct FileStream {
    FILE* file;
    ZPOS64_T end;
};

voidpf ZCALLBACK file_open(voidpf, const void* source, int) {
    return const_cast<void*>(source);
}
uLong ZCALLBACK file_read(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* file = static_cast<FileStream*>(stream);
    off64_t position = ftello64(file->file);
    if (position < 0 || static_cast<ZPOS64_T>(position) >= file->end) return 0;
    ZPOS64_T left = file->end - static_cast<ZPOS64_T>(position);
    size_t n = size < left ? size : static_cast<size_t>(left);
    return static_cast<uLong>(std::fread(buffer, 1, n, file->file));
}
ZPOS64_T ZCALLBACK file_tell(voidpf, voidpf stream) {
    off64_t position = ftello64(static_cast<FileStream*>(stream)->file);
    return position < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(position);
}
long ZCALLBACK file_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<FileStream*>(stream);
    if (origin == ZLIB_FILEFUNC_SEEK_END) {
        if (offset > file->end) return -1;
        return fseeko64(file->file, static_cast<off64_t>(file->end - offset), SEEK_SET) == 0 ? 0 : -1;
    }
    int whence = origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR : SEEK_SET;
    return fseeko64(file->file, static_cast<off64_t>(offset), whence) == 0 ? 0 : -1;
}
int ZCALLBACK file_close(voidpf, voidpf) {
    return 0; // closed by the opener
}
int ZCALLBACK file_error(voidpf, voidpf stream) {
    return std::ferror(static_cast<FileStream*>(stream)->file);
}

// ---- The end of the archive. ----

// The end of central directory record: its signature, 18 bytes (the comment's length in the last
// two), then the archive's comment of up to 65,535 bytes. minizip looks for the record only in
// the archive's last 65,535 bytes, which a long comment fills; so the end record is found here
// and minizip sees the archive end right after it, without the comment (which is never read).
constexpr uint8_t END_RECORD_SIGNATURE[4] = {'P', 'K', 5, 6};
constexpr size_t END_RECORD_BYTES = 22;
constexpr size_t END_RECORD_COMMENT_LENGTH_AT = 20;
constexpr size_t COMMENT_MAX = 65535;
constexpr size_t END_SEARCHED = END_RECORD_BYTES + COMMENT_MAX;

// The length the archive has up to the end of its end record, when the last `tail_size` bytes
// (`tail`) of the `size` bytes hold a record whose comment reaches exactly the end; else `size`.
ZPOS64_T visible_end(const uint8_t* tail, size_t tail_size, ZPOS64_T size) {
    // Candidates from the last place a whole record fits, backwards.
    size_t end = tail_size >= END_RECORD_BYTES ? tail_size - END_RECORD_BYTES + 1 : 0;
    while (end > 0) {
        const void* found = memrchr(tail, END_RECORD_SIGNATURE[0], end);
        if (!found) break;
        size_t at = static_cast<size_t>(static_cast<const uint8_t*>(found) - tail);
        end = at;
        if (std::memcmp(tail + at, END_RECORD_SIGNATURE, sizeof END_RECORD_SIGNATURE) != 0) continue;
        size_t comment = tail[at + END_RECORD_COMMENT_LENGTH_AT] | tail[at + END_RECORD_COMMENT_LENGTH_AT + 1] << 8;
        if (at + END_RECORD_BYTES + comment == tail_size) return size - (tail_size - at - END_RECORD_BYTES);
    }
    return size;
}

// An open archive and what it stands on.
struct OpenArchive {
    unzFile zip = nullptr;
    FileStream file{nullptr, 0};
    MemoryStream memory{};

    ~OpenArchive() {
        if (zip) unzClose(zip);
        if (file.file) std::fclose(file.file);
    }
};

int open_file(const char* path, OpenArchive& archive) {
    int fd;
    int code = safe_file_open_read(path, fd);
    if (code != RESULT_OK) return code;
    archive.file.file = fdopen(fd, "rb");
    if (!archive.file.file) {
        close(fd);
        return RESULT_NO_MEMORY;
    }
    FILE* file = archive.file.file;
    if (fseeko64(file, 0, SEEK_END) != 0) return RESULT_READ_FAILED;
    off64_t size = ftello64(file);
    if (size < 0) return RESULT_READ_FAILED;
    std::vector<uint8_t> tail(static_cast<size_t>(size) < END_SEARCHED ? static_cast<size_t>(size) : END_SEARCHED);
    if (fseeko64(file, size - static_cast<off64_t>(tail.size()), SEEK_SET) != 0 ||
        std::fread(tail.data(), 1, tail.size(), file) != tail.size())
        return RESULT_READ_FAILED;
    archive.file.end = visible_end(tail.data(), tail.size(), static_cast<ZPOS64_T>(size));
    std::rewind(file);
    zlib_filefunc64_def functions{file_open, file_read, no_write, file_tell,
                                  file_seek, file_close, file_error, nullptr};
    archive.zip = unzOpen2_64(&archive.file, &functions);
    return archive.zip ? RESULT_OK : RESULT_ARCHIVE_INVALID;
}

int open_archive(const ArchiveInput& input, OpenArchive& archive) {
    if (!input.path) {
        size_t size = input.data ? input.size : 0;
        size_t tail = size < END_SEARCHED ? size : END_SEARCHED;
        size = static_cast<size_t>(visible_end(input.data + (size - tail), tail, size));
        archive.memory = MemoryStream{input.data, size, 0};
        zlib_filefunc64_def functions{memory_open, memory_read, no_write, memory_tell,
                                      memory_seek, memory_close, memory_error, nullptr};
        archive.zip = unzOpen2_64(&archive.memory, &functions);
        return archive.zip ? RESULT_OK : RESULT_ARCHIVE_INVALID;
    }
    int code = open_file(input.path, archive);
    if (code != RESULT_OPEN_FAILED) return code;
    std::string with_extension = std::string(input.path) + ".zip";
    int retried = open_file(with_extension.c_str(), archive);
    // The name as given is the one the user chose: say why that one failed.
    return retried == RESULT_OPEN_FAILED ? code : retried;
}

// The part of a member's name after its last "/" or "\"; empty for a directory entry.
const char* member_base_name(const std::string& name) {
    const char* base = name.c_str();
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

// True when the extension of `base` is one of the "."-separated `extensions`.
bool extension_listed(const char* base, const char* extensions) {
    const char* dot = std::strrchr(base, '.');
    // A name without a dot, or ending in one, has no extension and fits nothing.
    if (!dot || dot[1] == 0) return false;
    const char* extension = dot + 1;
    size_t length = std::strlen(extension);
    for (const char* word = extensions; *word;) {
        const char* end = std::strchr(word, '.');
        size_t word_length = end ? static_cast<size_t>(end - word) : std::strlen(word);
        // Lengths are compared first so that "ds" does not match "dsk". The comparison is bounded
        // because a word in the list ends at a dot, not at a null.
        if (word_length == length && strncasecmp(word, extension, length) == 0) return true;
        if (!end) break;
        word = end + 1;
    }
    return false;
}

// The current member's name (any length) and information.
bool current_member(unzFile zip, std::string& name, unz_file_info64& info) {
    // Asked twice: first for the length of the name, then with a buffer of that length plus one
    // for the terminator.
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    name.assign(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return false;
    // Cuts the string at its first null, so its length agrees with the C string that the extension
    // test sees.
    name.resize(std::strlen(name.c_str()));
    return true;
}

// Reads the current member whole. Its size field is only a claim: the reading is bounded too, and
// a member that gives other than the bytes it claims is damaged.
int read_current(unzFile zip, const unz_file_info64& info, size_t limit, std::vector<uint8_t>& content) {
    if (info.uncompressed_size > limit) return RESULT_TOO_LARGE;
    if (unzOpenCurrentFile(zip) != UNZ_OK) return RESULT_ARCHIVE_INVALID;
    int code = RESULT_OK;
    size_t used = 0;
    try {
        // One byte more than the claim: a member that fills it gives more than it says, and is
        // refused there, however much more it would unpack to.
        content.resize(static_cast<size_t>(info.uncompressed_size) + 1);
        for (;;) {
            if (used == content.size()) {
                code = RESULT_ARCHIVE_INVALID;
                break;
            }
            size_t room = content.size() - used;
            int got = unzReadCurrentFile(zip, content.data() + used, static_cast<unsigned>(room < READ_PIECE ? room : READ_PIECE));
            if (got < 0) {
                code = got == UNZ_CRCERROR ? RESULT_CRC_MISMATCH : RESULT_ARCHIVE_INVALID;
                break;
            }
            if (got == 0) break;
            used += static_cast<size_t>(got);
        }
    } catch (const std::bad_alloc&) {
        code = RESULT_NO_MEMORY;
    }
    int closed = unzCloseCurrentFile(zip);
    if (code == RESULT_OK && closed == UNZ_CRCERROR) code = RESULT_CRC_MISMATCH;
    if (code == RESULT_OK && closed != UNZ_OK) code = RESULT_ARCHIVE_INVALID;
    if (code == RESULT_OK && used != info.uncompressed_size) code = RESULT_ARCHIVE_INVALID;
    if (code != RESULT_OK) {
        content = {};
        return code;
    }
    content.resize(used);
    return RESULT_OK;
}

} // namespace

int read_archive_member(const ArchiveInput& input, const char* extensions, std::string& name,
                        std::vector<uint8_t>& content, size_t limit) {
    content.clear();
    name.clear();
    OpenArchive archive;
    int code = open_archive(input, archive);
    if (code != RESULT_OK) return code;
    unz_global_info64 global;
    if (unzGetGlobalInfo64(archive.zip, &global) != UNZ_OK) return RESULT_ARCHIVE_INVALID;
    if (global.number_entry == 0) return RESULT_NO_MEMBER;
    int status = unzGoToFirstFile(archive.zip);
    while (status == UNZ_OK) {
        unz_file_info64 info;
        std::string member;
        if (!current_member(archive.zip, member, info)) return RESULT_ARCHIVE_INVALID;
        if (extension_listed(member_base_name(member), extensions)) {
            code = read_current(archive.zip, info, limit, content);
            if (code == RESULT_OK) name = member;
            return code;
        }
        status = unzGoToNextFile(archive.zip);
    }
    return status == UNZ_END_OF_LIST_OF_FILE ? RESULT_NO_MEMBER : RESULT_ARCHIVE_INVALID;
}
