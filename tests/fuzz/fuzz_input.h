// Helpers the fuzz targets share: gzip of an input (so the readers are reached through their gzip
// paths as well as with raw bytes), a stream over an input in memory, and the input as a real
// file (for the readers that take a path, as the files on the card reach them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

// A folder of this process's own, in memory where the machine has /dev/shm, made once: each
// worker of a fork or jobs campaign writes its inputs apart from the others.
inline const std::string& fuzz_folder() {
    static const std::string folder = [] {
        struct stat st;
        std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
        std::string path = base + "/handcpc-fuzz-" + std::to_string(getpid());
        mkdir(path.c_str(), 0700);
        return path;
    }();
    return folder;
}

// The files written there, removed with the folder when the process ends.
inline std::vector<std::string>& fuzz_files() {
    static std::vector<std::string> files;
    return files;
}

inline void fuzz_remove_files() {
    for (const std::string& path : fuzz_files()) unlink(path.c_str());
    rmdir(fuzz_folder().c_str());
}

// Writes `size` bytes at `data` as the file `name` in the process's folder and returns its path.
inline std::string fuzz_file(const char* name, const uint8_t* data, size_t size) {
    std::string path = fuzz_folder() + "/" + name;
    bool known = false;
    for (const std::string& f : fuzz_files()) known = known || f == path;
    if (!known) {
        if (fuzz_files().empty()) std::atexit(fuzz_remove_files);
        fuzz_files().push_back(path);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
    return path;
}

// `data` as a complete gzip stream, as gzwrite writes it (one compressor kept for all inputs:
// setting one up costs more than packing a small input).
inline std::vector<uint8_t> fuzz_gzip(const uint8_t* data, size_t size) {
    static z_stream stream;
    static bool ready = deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 1, Z_DEFAULT_STRATEGY) == Z_OK;
    std::vector<uint8_t> out;
    if (!ready || deflateReset(&stream) != Z_OK) return out;
    out.resize(deflateBound(&stream, static_cast<uLong>(size)) + 64);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    return out;
}

// A read-only stream over the input, nullptr for an empty one.
inline FILE* fuzz_stream(const uint8_t* data, size_t size) {
    if (size == 0) return nullptr;
    return fmemopen(const_cast<uint8_t*>(data), size, "r");
}

// A ZIP archive of one member `name` holding `data`, stored or deflated, as a packer writes it:
// local header, the bytes, the central directory, the end record (with a comment when given).
inline std::vector<uint8_t> fuzz_zip(const char* name, const uint8_t* data, size_t size, bool deflated,
                                     size_t comment = 0) {
    std::vector<uint8_t> packed;
    if (deflated) {
        z_stream stream{};
        deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        packed.resize(deflateBound(&stream, uLong(size)) + 64);
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = uInt(size);
        stream.next_out = packed.data();
        stream.avail_out = uInt(packed.size());
        deflate(&stream, Z_FINISH);
        packed.resize(stream.total_out);
        deflateEnd(&stream);
    } else {
        packed.assign(data, data + size);
    }
    const uint32_t crc = uint32_t(crc32(0, data, uInt(size)));
    const uint16_t name_length = uint16_t(std::char_traits<char>::length(name));
    std::vector<uint8_t> out;
    auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
    };
    auto sizes = [&] {
        put(crc, 4);
        put(uint32_t(packed.size()), 4);
        put(uint32_t(size), 4);
        put(name_length, 2);
    };
    put(0x04034B50, 4), put(20, 2), put(0, 2), put(deflated ? 8 : 0, 2), put(0, 4);
    sizes();
    put(0, 2);
    out.insert(out.end(), name, name + name_length);
    out.insert(out.end(), packed.begin(), packed.end());
    const uint32_t directory = uint32_t(out.size());
    put(0x02014B50, 4), put(20, 2), put(20, 2), put(0, 2), put(deflated ? 8 : 0, 2), put(0, 4);
    sizes();
    put(0, 2), put(0, 2), put(0, 2), put(0, 2), put(0, 4), put(0, 4);
    out.insert(out.end(), name, name + name_length);
    const uint32_t directory_size = uint32_t(out.size()) - directory;
    put(0x06054B50, 4), put(0, 2), put(0, 2), put(1, 2), put(1, 2), put(directory_size, 4), put(directory, 4);
    put(uint32_t(comment), 2);
    out.insert(out.end(), comment, 'c');
    return out;
}

