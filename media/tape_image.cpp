/*
 * Tells a tape image's format from its first bytes and turns CSW or WAV contents into the pulses
 * of a TapePulses, while CDT data goes to read_cdt. A buffer or a file descriptor is wrapped in a
 * ByteSource, so the CSW and WAV readers serve both. Those two read in pieces, work out pulse
 * lengths in samples and pass them to a TapePulseWriter, which must have its first level and
 * sample unit set before the first pulse. A tape that stops early keeps the pulses read so far and
 * sets ended_early; an error code comes with an empty tape.
 */
#include "media/tape_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>
#include <unistd.h>
#include <zlib.h>

#include "media/tape_reading.h"

using namespace tape_reading;

namespace tape_reading {

// Returns how many bytes it got, which is less than asked at the end of the source or when a read
// fails. Callers take 0 as the signal to stop.
size_t ByteSource::read_some(uint64_t at, uint8_t* out, size_t count) const {
    if (at >= size_) return 0;
    // The check above ensures at is below size_, so the subtraction can't wrap.
    count = static_cast<size_t>(std::min<uint64_t>(count, size_ - at));
    if (data_) {
        std::memcpy(out, data_ + at, count);
        return count;
    }
    size_t done = 0;
    while (done < count) {
        // pread may deliver less than asked, hence the loop. It takes its own offset and leaves
        // the descriptor's position alone, so reads may come in any order.
        const ssize_t got = pread(fd_, out + done, count - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file is shorter than size_ claims, a negative value an error; both return
        // what was read before.
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// All or nothing, unlike read_some. Testing at <= size_ first keeps size_ - at from wrapping, and
// comparing count with the rest avoids an at + count that could overflow.
bool ByteSource::read(uint64_t at, uint8_t* out, size_t count) const {
    return at <= size_ && count <= size_ - at && read_some(at, out, count) == count;
}

// Z-RLE: the RLE bytes packed as one zlib stream, unpacked piece by piece from pieces of the file
// (never all at once, whatever the file claims its size to be).
int inflate_rle(const ByteSource& file, uint64_t at, uint64_t size, CswRle& rle, std::string& message) {
    // The zeroed structure also leaves zlib's allocator pointers null, which makes it use its
    // default ones.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return RESULT_NO_MEMORY;
    std::vector<uint8_t> in(TAPE_PIECE_BYTES);
    std::array<uint8_t, 1 << 15> piece;
    uint64_t fed = 0;
    int code = RESULT_OK;
    for (;;) {
        // The buffer is refilled after zlib has used all of it, since next_in points into it and
        // an earlier refill would overwrite unread input.
        if (stream.avail_in == 0 && fed < size) {
            const size_t got = file.read_some(at + fed, in.data(), static_cast<size_t>(std::min<uint64_t>(size - fed, in.size())));
            if (got == 0) {
                // The code stays RESULT_OK with a message set; read_csw_from takes that pair as a
                // tape that ended early and keeps its pulses.
                message = "the file could not be read past offset " + hex(at + fed);
                break;
            }
            stream.next_in = in.data();
            stream.avail_in = static_cast<uInt>(got);
            fed += got;
        }
        stream.next_out = piece.data();
        stream.avail_out = piece.size();
        const int status = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = piece.size() - stream.avail_out;
        // The output is passed on before the status is looked at, because the call that reports
        // the stream's end can also deliver its last bytes.
        if (!rle.feed(piece.data(), produced)) break;
        if (status == Z_STREAM_END) break;
        // No progress although the input was refilled while the file had any left: the stream
        // stops before its end marker. This too counts as an early end.
        if (status == Z_BUF_ERROR && produced == 0) {
            message = "the compressed pulses end early";
            break;
        }
        // Damage sets an error code, so the caller throws away the pulses already unpacked.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            message = "the compressed pulses are damaged";
            code = RESULT_BAD_COMPRESSION;
            break;
        }
    }
    inflateEnd(&stream);
    return code;
}

}  // namespace tape_reading

namespace {

// ---- CSW ---------------------------------------------------------------------------------------

constexpr char CSW_SIGNATURE[] = "Compressed Square Wave\x1A";
// 22 characters and the 0x1A byte; the literal's closing zero is not part of the signature.
constexpr size_t CSW_SIGNATURE_BYTES = 23;
constexpr size_t CSW1_HEADER_BYTES = 32, CSW2_HEADER_BYTES = 52;
constexpr uint8_t CSW_RLE = 1, CSW_Z_RLE = 2;
constexpr uint8_t CSW_INITIAL_HIGH = 0x01;

// ---- WAV ---------------------------------------------------------------------------------------

constexpr uint16_t WAV_PCM = 1, WAV_EXTENSIBLE = 0xFFFE;
constexpr uint32_t WAV_CHANNELS_MAX = 8;
constexpr uint32_t WAV_RATE_MIN = 4000;
// A silence gap this long between two edges starts a new block mark.
constexpr uint32_t WAV_GAP_MS = 500;

struct WavFormat {
    uint32_t channels = 0, rate = 0, bits = 0, frame_bytes = 0;
    // While the chunks are read, frames holds the length of the samples in bytes; it becomes a
    // frame count once frame_bytes is known. each_wav_sample lowers it when a read fails.
    uint64_t data = 0, frames = 0;
};

// The sample of the frame at `frame`, all channels mixed, signed and scaled to 16 bits.
int32_t wav_sample(const WavFormat& format, const uint8_t* frame) {
    int32_t sum = 0;
    for (uint32_t c = 0; c < format.channels; ++c) {
        // 8-bit samples are unsigned around 128, so 0 becomes -32768 and 255 becomes 32512; 16-bit
        // ones are signed, low byte first.
        if (format.bits == 8)
            sum += (int32_t(frame[c]) - 128) * 256;
        else
            sum += int16_t(uint16_t(frame[2 * c] | frame[2 * c + 1] << 8));
    }
    // The cast keeps the division signed; dividing by the unsigned channel count would turn a
    // negative sum into a huge number.
    return sum / int32_t(format.channels);
}

// Calls `each(sample, frame index)` for every frame, the file read a piece at a time. False when
// the file cannot be read to the end of its samples (`frames` then says how many were).
template <typename Each>
bool each_wav_sample(const ByteSource& file, WavFormat& format, Each each) {
    // A piece holds whole frames, so none is split between two reads. frame_bytes must be set and
    // not zero.
    const size_t piece_frames = TAPE_PIECE_BYTES / format.frame_bytes;
    std::vector<uint8_t> piece(piece_frames * format.frame_bytes);
    for (uint64_t f = 0; f < format.frames;) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(piece_frames, format.frames - f));
        if (!file.read(format.data + f * format.frame_bytes, piece.data(), count * format.frame_bytes)) {
            format.frames = f;
            return false;
        }
        // When the callback returns false the walk stops but the result is still true, since false
        // is kept for a failed read.
        for (size_t k = 0; k < count; ++k)
            if (!each(wav_sample(format, piece.data() + k * format.frame_bytes), f + k)) return true;
        f += count;
    }
    return true;
}

// The first bytes of a file, enough to tell its format.
constexpr size_t FORMAT_HEAD_BYTES = 32;

// A file shorter than the head gives a smaller count, and the size checks in tape_format_of then
// rule out signatures that don't fit.
TapeFormat format_of_source(const ByteSource& file) {
    uint8_t head[FORMAT_HEAD_BYTES];
    const size_t got = file.read_some(0, head, sizeof head);
    return tape_format_of(head, got);
}

}  // namespace

TapeFormat tape_format_of(const uint8_t* data, size_t size) {
    if (data == nullptr) return TapeFormat::unknown;
    if (size >= TZX_HEADER_BYTES && std::memcmp(data, TZX_SIGNATURE, 8) == 0) return TapeFormat::cdt;
    if (size >= CSW_SIGNATURE_BYTES && std::memcmp(data, CSW_SIGNATURE, CSW_SIGNATURE_BYTES) == 0)
        return TapeFormat::csw;
    // Bytes 4 to 7 hold the RIFF length, which is not checked.
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0)
        return TapeFormat::wav;
    return TapeFormat::unknown;
}

static TapeReadResult read_csw_from(const ByteSource& source, TapePulses& out) {
    TapeReadResult result;
    out = TapePulses{};
    if (format_of_source(source) != TapeFormat::csw) {
        result.code = RESULT_UNKNOWN_TYPE;
        result.message = "no CSW signature";
        return result;
    }
    uint8_t data[CSW2_HEADER_BYTES] = {};
    const size_t got = source.read_some(0, data, sizeof data);
    const Bytes file{data, got};
    uint32_t rate;
    uint8_t compression, flags;
    uint64_t start;
    // A file too short to hold the version gives 0, which ends in the unknown version branch.
    const uint8_t major = got > 23 ? data[23] : 0;
    if (major == 1) {
        if (!file.has(0, CSW1_HEADER_BYTES)) return {RESULT_TRUNCATED, false, "the CSW header is cut short"};
        rate = file.le(25, 2);
        compression = data[27];
        flags = data[28];
        start = CSW1_HEADER_BYTES;
    } else if (major == 2) {
        if (!file.has(0, CSW2_HEADER_BYTES)) return {RESULT_TRUNCATED, false, "the CSW header is cut short"};
        rate = file.le(25, 4);
        compression = data[33];
        flags = data[34];
        // Byte 35 is the length of an extension after the fixed header: with 16 there, the pulses
        // start at 68. The check below keeps source.size() - start from wrapping.
        start = CSW2_HEADER_BYTES + data[35];
        if (start > source.size()) return {RESULT_TRUNCATED, false, "the CSW header is cut short"};
    } else {
        return {RESULT_UNKNOWN_TYPE, false, "CSW version " + std::to_string(major) + " is unknown"};
    }
    if (rate == 0 || rate > SAMPLE_RATE_MAX)
        return {RESULT_UNKNOWN_TYPE, false, "the CSW sample rate " + std::to_string(rate) + " is out of range"};
    // Z-RLE is accepted in version 2 alone.
    if (compression != CSW_RLE && (compression != CSW_Z_RLE || major == 1))
        return {RESULT_UNKNOWN_TYPE, false, "the CSW compression is unknown"};
    try {
        TapePulseWriter writer(out);
        writer.set_next_level(flags & CSW_INITIAL_HIGH ? 1 : 0);
        use_sample_unit(writer, rate);
        writer.mark_block();
        CswRle rle(writer);
        const uint64_t size = source.size() - start;
        if (compression == CSW_RLE) {
            std::vector<uint8_t> piece(TAPE_PIECE_BYTES);
            for (uint64_t at = 0; at < size;) {
                const size_t want = static_cast<size_t>(std::min<uint64_t>(size - at, piece.size()));
                const size_t read = source.read_some(start + at, piece.data(), want);
                if (read == 0) {
                    result.ended_early = true;
                    result.message = "the file could not be read past offset " + hex(start + at);
                    break;
                }
                // A long pulse's bytes may be split between two pieces, so one CswRle takes them
                // all and keeps its place between calls.
                if (!rle.feed(piece.data(), read)) break;
                at += read;
            }
        } else {
            result.code = inflate_rle(source, start, size, rle, result.message);
            if (result.code == RESULT_OK && !result.message.empty()) result.ended_early = true;
        }
        // Each of these checks leaves an earlier reason in place, so the message names the first
        // cause found.
        if (rle.in_long_pulse() && !result.ended_early) {
            result.ended_early = true;
            result.message = "the last pulse is cut short";
        }
        if (writer.full() && !result.ended_early) {
            result.ended_early = true;
            result.message = "the tape is longer than the deck holds";
        }
        writer.finish();
    } catch (const std::bad_alloc&) {
        result = {RESULT_NO_MEMORY, false, "not enough memory for the tape"};
    }
    if (result.code != RESULT_OK) out = TapePulses{};
    return result;
}

static TapeReadResult read_wav_from(const ByteSource& source, TapePulses& out) {
    out = TapePulses{};
    if (format_of_source(source) != TapeFormat::wav) return {RESULT_UNKNOWN_TYPE, false, "no WAV signature"};
    const uint64_t size = source.size();
    WavFormat format;
    bool have_format = false, have_data = false;
    uint64_t at = 12;
    uint8_t head[8];
    // The walk stops at the first data chunk, so a format chunk that comes after it is not found
    // and the file is refused.
    while (!have_data && source.read(at, head, 8)) {
        const Bytes chunk_head{head, 8};
        const uint32_t chunk = chunk_head.le(4, 4);
        const uint64_t body = at + 8;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            uint8_t fmt[26];
            if (chunk < 16 || !source.read(body, fmt, 16)) return {RESULT_TRUNCATED, false, "the WAV format is cut short"};
            const Bytes f{fmt, sizeof fmt};
            uint32_t tag = f.le(0, 2);
            // An extensible format keeps its real tag in the first two bytes of the subformat at
            // offset 24.
            if (tag == WAV_EXTENSIBLE && chunk >= 26 && source.read(body, fmt, 26)) tag = f.le(24, 2);
            if (tag != WAV_PCM) return {RESULT_UNKNOWN_TYPE, false, "the WAV holds no PCM samples"};
            format.channels = f.le(2, 2);
            format.rate = f.le(4, 4);
            format.bits = f.le(14, 2);
            have_format = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            format.data = body;
            // A length past the end of the file (recorders that never wrote it) reads what is there.
            format.frames = std::min<uint64_t>(chunk, size - std::min(body, size));
            have_data = true;
        }
        if (have_data) break;
        // Chunks are padded to an even length: one of 5 bytes at offset 12 has its body at 20 and
        // the next chunk at 26. The 64-bit sum can't wrap on a large length.
        at = body + uint64_t(chunk) + (chunk & 1);
        if (at > size) break;
    }
    if (!have_format || !have_data) return {RESULT_TRUNCATED, false, "the WAV has no format or no samples"};
    if (format.channels == 0 || format.channels > WAV_CHANNELS_MAX || (format.bits != 8 && format.bits != 16))
        return {RESULT_UNKNOWN_TYPE, false, "the WAV samples are not 8- or 16-bit PCM of 1 to 8 channels"};
    if (format.rate < WAV_RATE_MIN || format.rate > SAMPLE_RATE_MAX)
        return {RESULT_UNKNOWN_TYPE, false, "the WAV sample rate " + std::to_string(format.rate) + " is out of range"};
    // The frame size follows from the samples; a block alignment that says otherwise is not believed.
    format.frame_bytes = format.channels * format.bits / 8;
    // Bytes become frames and a partial last frame is dropped: 1003 bytes of 16-bit stereo give
    // 250 frames of 4 bytes.
    format.frames /= format.frame_bytes;
    TapeReadResult result;
    try {
        // The signal's two sides: the levels below which 1 % of the samples lie and above which
        // 1 % lie (a few clicks move neither). Its middle lies halfway between them, whether the
        // recording rests in the middle between blocks (a cassette's) or holds its last level (a
        // converter's square wave). A first pass over the file finds them, a second packs it.
        std::vector<uint32_t> histogram(1024, 0);
        if (!each_wav_sample(source, format, [&](int32_t x, uint64_t) {
                // Each of the 1024 bins covers 64 levels, so -32768 falls in bin 0 and 32767 in
                // bin 1023.
                ++histogram[(x + 32768) >> 6];
                return true;
            })) {
            result.ended_early = true;
            result.message = "the file could not be read past offset " + hex(format.data + format.frames * format.frame_bytes);
        }
        const uint64_t tail = format.frames / 100;
        int low = 0, high = 1023;
        // Bins are passed over while the samples counted so far stay within the tail. With no
        // samples at all, low ends at 1023 and high at 0.
        for (uint64_t seen = 0; low < 1023 && (seen += histogram[low]) <= tail;) ++low;
        for (uint64_t seen = 0; high > 0 && (seen += histogram[high]) <= tail;) --high;
        // Half the sum of the low bin's lower edge and the high bin's upper edge: bins 256 and 767
        // give 1024 * 32 - 32768 = 0.
        const int32_t middle = ((low + high + 1) << 5) - 32768;
        // Half the distance between the two sides, 16352 for bins 256 and 767, which makes the
        // threshold 4088. The clamp covers a file without samples, where low lies above high.
        const int32_t loudness = std::max(0, (high - low) << 5);
        // Hysteresis: the level changes only when the signal crosses a quarter of its swing on
        // the other side of the middle, so noise around either side makes no edges.
        const int32_t threshold = std::max(loudness / 4, 256);
        TapePulseWriter writer(out);
        writer.set_next_level(0);
        use_sample_unit(writer, format.rate);
        writer.mark_block();
        int level = 0;
        uint64_t last_edge = 0;
        const uint64_t gap = uint64_t(format.rate) * WAV_GAP_MS / 1000;
        const uint64_t frames = format.frames;
        if (!each_wav_sample(source, format, [&](int32_t sample, uint64_t f) {
                const int32_t x = sample - middle;
                // With a threshold of 4088, a low signal turns high above 4088 and a high one
                // turns low at -4088 or less; in between it keeps its level.
                const int now = level ? (x > -threshold) : (x > threshold);
                if (now == level) return true;
                writer.pulse(f - last_edge);
                // The mark comes after the gap's own pulse, so the new block starts at the edge
                // that ends the silence.
                if (f - last_edge >= gap && out.blocks.size() < TAPE_BLOCK_MARKS_MAX) writer.mark_block();
                last_edge = f;
                level = now;
                return !writer.full();
            }) && !result.ended_early) {
            result.ended_early = true;
            result.message = "the file could not be read past offset " + hex(format.data + format.frames * format.frame_bytes);
        }
        // The last level has no edge to close it, so it runs to the end of the samples. If the
        // second pass failed to read, format.frames is now below the saved count, and the smaller
        // one is used.
        writer.pulse(std::min(frames, format.frames) - std::min(last_edge, format.frames));
        if (writer.full()) {
            result.ended_early = true;
            result.message = "the tape is longer than the deck holds";
        }
        writer.finish();
    } catch (const std::bad_alloc&) {
        // The first pass of a packing that ran out of memory may have left pulses behind, so the
        // tape is emptied.
        out = TapePulses{};
        return {RESULT_NO_MEMORY, false, "not enough memory for the tape"};
    }
    return result;
}

TapeReadResult read_csw(const uint8_t* data, size_t size, TapePulses& out) {
    return read_csw_from(ByteSource(data, size), out);
}

TapeReadResult read_wav(const uint8_t* data, size_t size, TapePulses& out) {
    return read_wav_from(ByteSource(data, size), out);
}

TapeReadResult read_tape_file(int fd, uint64_t size, TapePulses& out) {
    const ByteSource source(fd, size);
    switch (format_of_source(source)) {
    case TapeFormat::csw: return read_csw_from(source, out);
    case TapeFormat::wav: return read_wav_from(source, out);
    case TapeFormat::cdt: break;
    default: out = TapePulses{}; return {RESULT_UNKNOWN_TYPE, false, "no CDT, CSW or WAV signature"};
    }
    // A CDT packs into about its own size, and is read whole.
    out = TapePulses{};
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > CDT_FILE_MAX) return {RESULT_TOO_LARGE, false, "the CDT is larger than the deck holds"};
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return {RESULT_NO_MEMORY, false, "not enough memory for the tape"};
    }
    // A short read fails the whole load here, where CSW and WAV would keep the part they got.
    if (!source.read(0, bytes.data(), bytes.size())) return {RESULT_READ_FAILED, false, "the CDT could not be read"};
    return read_cdt(bytes.data(), bytes.size(), out);
}

TapeReadResult read_tape_image(const uint8_t* data, size_t size, TapePulses& out) {
    switch (tape_format_of(data, size)) {
    case TapeFormat::cdt: return read_cdt(data, size, out);
    case TapeFormat::csw: return read_csw(data, size, out);
    case TapeFormat::wav: return read_wav(data, size, out);
    default: break;
    }
    out = TapePulses{};
    return {RESULT_UNKNOWN_TYPE, false, "no CDT, CSW or WAV signature"};
}
