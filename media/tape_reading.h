// What the tape readers share (media/tape_image.cpp, media/tape_cdt.cpp): bounded reads of the
// file's bytes, the sample unit of a recording, and the CSW pulse coding that CDT block 18 holds too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "machine/tape.h"

namespace tape_reading {

constexpr char TZX_SIGNATURE[] = "ZXTape!\x1A";
constexpr size_t TZX_HEADER_BYTES = 10;  // signature, major and minor version

// ---- A file read in pieces ---------------------------------------------------------------------

// A tape file's bytes: in memory, or an open regular file read piece by piece where asked, so a
// recording of half an hour never has to be in memory whole.
class ByteSource {
public:
    ByteSource(const uint8_t* data, size_t size) : data_(data), fd_(-1), size_(data ? size : 0) {}
    ByteSource(int fd, uint64_t size) : data_(nullptr), fd_(fd), size_(size) {}
    uint64_t size() const { return size_; }
    // Copies the `count` bytes at `at` into `out`: false when they are not all in the file or the
    // file cannot be read there.
    bool read(uint64_t at, uint8_t* out, size_t count) const;
    // As many of them as there are, up to `count`: the bytes copied (0 at the end or on a failure).
    size_t read_some(uint64_t at, uint8_t* out, size_t count) const;

private:
    const uint8_t* data_;
    int fd_;
    uint64_t size_;
};

// Bytes of a recording read at a time: 64 KB.
constexpr size_t TAPE_PIECE_BYTES = 1u << 16;

// ---- Bytes of the file, read only inside their bounds ------------------------------------------

struct Bytes {
    const uint8_t* data;
    size_t size;

    bool has(uint64_t at, uint64_t count) const { return at <= size && count <= size - at; }
    uint32_t le(size_t at, int count) const {  // callers check `has` first
        uint32_t value = 0;
        for (int i = count - 1; i >= 0; --i) value = (value << 8) | data[at + i];
        return value;
    }
};

inline std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Counts a recording's lengths in its samples: one sample of `rate` a second is 28 MHz / rate ticks.
inline void use_sample_unit(TapePulseWriter& writer, uint32_t rate) {
    uint32_t a = TAPE_TICKS_PER_SECOND, b = rate;
    while (b != 0) {
        const uint32_t r = a % b;
        a = b;
        b = r;
    }
    writer.set_unit(TAPE_TICKS_PER_SECOND / a, rate / a);
}

// Highest sample rate read: a CSW's 24-bit field allows 16 MHz, which no recording uses (and
// whose samples would be shorter than a tick).
constexpr uint32_t SAMPLE_RATE_MAX = 4000000;

// CSW pulse data: one byte per pulse in samples, 0 followed by a 32-bit count for a longer one.
class CswRle {
public:
    explicit CswRle(TapePulseWriter& out) : out_(out) {}
    // False once the tape is full.
    bool feed(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const uint8_t b = bytes[i];
            if (long_left_ == 0) {
                if (b != 0) {
                    if (!out_.pulse(b)) return false;
                } else {
                    long_left_ = 4;
                    long_value_ = 0;
                }
                continue;
            }
            long_value_ |= uint32_t(b) << (8 * (4 - long_left_));
            if (--long_left_ == 0 && !out_.pulse(long_value_)) return false;
        }
        return true;
    }
    bool in_long_pulse() const { return long_left_ != 0; }

private:
    TapePulseWriter& out_;
    int long_left_ = 0;
    uint32_t long_value_ = 0;
};

// Z-RLE: the RLE bytes packed as one zlib stream, unpacked piece by piece (never all at once,
// whatever the file claims its size to be). RESULT_OK, RESULT_BAD_COMPRESSION or RESULT_NO_MEMORY;
// `message` says why the pulses end early when they do.
int inflate_rle(const ByteSource& file, uint64_t at, uint64_t size, CswRle& rle, std::string& message);

}  // namespace tape_reading
