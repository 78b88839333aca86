/*
 * Unpacks gzip data held in memory, or copies it through when the signature is absent. gunzip_data
 * owns the zlib stream and sets the output's final size; inflate_members runs that stream over one
 * member after another, appending to the same vector, with `used` counting the bytes really
 * written.
 */
#include "media/gzip_data.h"

#include "base/result_codes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <zlib.h>

namespace {

constexpr uint8_t GZIP_ID1 = 0x1F, GZIP_ID2 = 0x8B;
constexpr int GZIP_WINDOW_BITS = 16 + MAX_WBITS; // gzip wrapper only, with its CRC and length
constexpr size_t FIRST_OUTPUT = 16 * 1024; // grown by doubling: most data packs to a quarter or more

bool starts_member(const uint8_t* data, size_t size) {
    return size >= 2 && data[0] == GZIP_ID1 && data[1] == GZIP_ID2;
}

// Inflates every member; RESULT_OK or the failure. `out` holds `used` bytes on success.
int inflate_members(z_stream& stream, const uint8_t* data, size_t size, size_t limit,
                    std::vector<uint8_t>& out, size_t& used) {
    size_t consumed = 0;
    while (starts_member(data + consumed, size - consumed)) {
        // A stream that has reached its end inflates nothing more until it is reset.
        if (inflateReset(&stream) != Z_OK) return RESULT_BAD_COMPRESSION;
        stream.next_in = const_cast<Bytef*>(data + consumed);
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            if (used == out.size()) {
                if (used > limit) return RESULT_TOO_LARGE;
                size_t grown = std::max(out.size() * 2, std::max(FIRST_OUTPUT, size * 4));
                // Capped one byte past the limit: output of exactly `limit` bytes fits, and one
                // byte more proves it too large. With a high limit, 10,000 packed bytes get 40,000
                // at first, then 80,000.
                out.resize(std::min(grown, limit + 1));
            }
            // zlib counts in 32-bit units: feed and drain at most 1 GB at a time.
            size_t in_left = size - consumed - (reinterpret_cast<const uint8_t*>(stream.next_in) - (data + consumed));
            stream.avail_in = static_cast<uInt>(std::min<size_t>(in_left, 1u << 30));
            stream.next_out = out.data() + used;
            stream.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - used, 1u << 30));
            uInt room = stream.avail_out;
            status = inflate(&stream, Z_NO_FLUSH);
            used += room - stream.avail_out;
            if (status == Z_STREAM_END) break;
            // No progress with output room left means the input ran out; with none left, the loop
            // goes on with more room.
            if (status == Z_BUF_ERROR && stream.avail_out != 0) return RESULT_BAD_COMPRESSION; // ends early
            if (status != Z_OK && status != Z_BUF_ERROR) return RESULT_BAD_COMPRESSION;
        }
        // The last call can fill the extra byte and end the stream at once, which skips the check
        // inside the loop.
        if (used > limit) return RESULT_TOO_LARGE;
        consumed = static_cast<size_t>(reinterpret_cast<const uint8_t*>(stream.next_in) - data);
    }
    return RESULT_OK;
}

} // namespace

int gunzip_data(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out) {
    out.clear();
    if (!data) size = 0;
    try {
        if (!starts_member(data, size)) {
            if (size > limit) return RESULT_TOO_LARGE;
            out.assign(data, data + size);
            return RESULT_OK;
        }
        z_stream stream{};
        if (inflateInit2(&stream, GZIP_WINDOW_BITS) != Z_OK) return RESULT_NO_MEMORY;
        size_t used = 0;
        int code = inflate_members(stream, data, size, limit, out, used);
        inflateEnd(&stream);
        if (code != RESULT_OK) {
            out = {};
            return code;
        }
        // Drops the tail that was grown but not filled.
        out.resize(used);
        return RESULT_OK;
    } catch (const std::bad_alloc&) {
        out = {};
        return RESULT_NO_MEMORY;
    }
}
