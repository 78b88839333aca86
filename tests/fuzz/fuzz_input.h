// Helpers the fuzz targets share: gzip of an input (so the readers are reached through their gzip
// paths as well as with raw bytes) and a stream over an input in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>
#include <zlib.h>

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
