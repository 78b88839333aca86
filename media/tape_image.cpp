#include "media/tape_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#include <zlib.h>

#include "media/tape_reading.h"

using namespace tape_reading;

namespace tape_reading {

// Z-RLE: the RLE bytes packed as one zlib stream, unpacked piece by piece (never all at once,
// whatever the file claims its size to be).
int inflate_rle(const uint8_t* data, size_t size, CswRle& rle, std::string& message) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return RESULT_NO_MEMORY;
    std::array<uint8_t, 1 << 15> piece;
    stream.next_in = const_cast<Bytef*>(data);
    size_t fed = 0;
    int code = RESULT_OK;
    for (;;) {
        if (stream.avail_in == 0 && fed < size) {
            const size_t step = std::min<size_t>(size - fed, 1u << 30);
            stream.next_in = const_cast<Bytef*>(data + fed);
            stream.avail_in = static_cast<uInt>(step);
            fed += step;
        }
        stream.next_out = piece.data();
        stream.avail_out = piece.size();
        const int status = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = piece.size() - stream.avail_out;
        if (!rle.feed(piece.data(), produced)) break;
        if (status == Z_STREAM_END) break;
        if (status == Z_BUF_ERROR && produced == 0) {
            message = "the compressed pulses end early";
            break;
        }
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
    size_t data = 0, frames = 0;
};

// The sample of frame `f`, all channels mixed, signed and scaled to 16 bits.
int32_t wav_sample(const Bytes& file, const WavFormat& format, size_t f) {
    const uint8_t* frame = file.data + format.data + f * format.frame_bytes;
    int32_t sum = 0;
    for (uint32_t c = 0; c < format.channels; ++c) {
        if (format.bits == 8)
            sum += (int32_t(frame[c]) - 128) * 256;
        else
            sum += int16_t(uint16_t(frame[2 * c] | frame[2 * c + 1] << 8));
    }
    return sum / int32_t(format.channels);
}

}  // namespace

TapeFormat tape_format_of(const uint8_t* data, size_t size) {
    if (data == nullptr) return TapeFormat::unknown;
    if (size >= TZX_HEADER_BYTES && std::memcmp(data, TZX_SIGNATURE, 8) == 0) return TapeFormat::cdt;
    if (size >= CSW_SIGNATURE_BYTES && std::memcmp(data, CSW_SIGNATURE, CSW_SIGNATURE_BYTES) == 0)
        return TapeFormat::csw;
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0)
        return TapeFormat::wav;
    return TapeFormat::unknown;
}

TapeReadResult read_csw(const uint8_t* data, size_t size, TapePulses& out) {
    TapeReadResult result;
    out = TapePulses{};
    if (tape_format_of(data, size) != TapeFormat::csw) {
        result.code = RESULT_UNKNOWN_TYPE;
        result.message = "no CSW signature";
        return result;
    }
    const Bytes file{data, size};
    uint32_t rate;
    uint8_t compression, flags;
    size_t start;
    const uint8_t major = size > 23 ? data[23] : 0;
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
        start = CSW2_HEADER_BYTES + data[35];
        if (start > size) return {RESULT_TRUNCATED, false, "the CSW header is cut short"};
    } else {
        return {RESULT_UNKNOWN_TYPE, false, "CSW version " + std::to_string(major) + " is unknown"};
    }
    if (rate == 0 || rate > SAMPLE_RATE_MAX)
        return {RESULT_UNKNOWN_TYPE, false, "the CSW sample rate " + std::to_string(rate) + " is out of range"};
    if (compression != CSW_RLE && (compression != CSW_Z_RLE || major == 1))
        return {RESULT_UNKNOWN_TYPE, false, "the CSW compression is unknown"};
    try {
        TapePulseWriter writer(out);
        writer.set_next_level(flags & CSW_INITIAL_HIGH ? 1 : 0);
        use_sample_unit(writer, rate);
        writer.mark_block();
        CswRle rle(writer);
        if (compression == CSW_RLE) {
            rle.feed(data + start, size - start);
        } else {
            result.code = inflate_rle(data + start, size - start, rle, result.message);
            if (result.code == RESULT_OK && !result.message.empty()) result.ended_early = true;
        }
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

TapeReadResult read_wav(const uint8_t* data, size_t size, TapePulses& out) {
    out = TapePulses{};
    if (tape_format_of(data, size) != TapeFormat::wav) return {RESULT_UNKNOWN_TYPE, false, "no WAV signature"};
    const Bytes file{data, size};
    WavFormat format;
    bool have_format = false, have_data = false;
    size_t at = 12;
    while (file.has(at, 8) && !have_data) {
        const uint32_t chunk = file.le(at + 4, 4);
        const size_t body = at + 8;
        if (std::memcmp(data + at, "fmt ", 4) == 0) {
            if (chunk < 16 || !file.has(body, 16)) return {RESULT_TRUNCATED, false, "the WAV format is cut short"};
            uint32_t tag = file.le(body, 2);
            if (tag == WAV_EXTENSIBLE && chunk >= 26 && file.has(body, 26)) tag = file.le(body + 24, 2);
            if (tag != WAV_PCM) return {RESULT_UNKNOWN_TYPE, false, "the WAV holds no PCM samples"};
            format.channels = file.le(body + 2, 2);
            format.rate = file.le(body + 4, 4);
            format.bits = file.le(body + 14, 2);
            have_format = true;
        } else if (std::memcmp(data + at, "data", 4) == 0) {
            format.data = body;
            // A length past the end of the file (recorders that never wrote it) reads what is there.
            const size_t available = size - body;
            format.frames = std::min<uint64_t>(chunk, available);
            have_data = true;
        }
        if (have_data) break;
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
    format.frames /= format.frame_bytes;
    TapeReadResult result;
    try {
        // The signal's two sides: the levels below which 1 % of the samples lie and above which
        // 1 % lie (a few clicks move neither). Its middle lies halfway between them, whether the
        // recording rests in the middle between blocks (a cassette's) or holds its last level (a
        // converter's square wave).
        std::vector<uint32_t> histogram(1024, 0);
        for (size_t f = 0; f < format.frames; ++f) ++histogram[(wav_sample(file, format, f) + 32768) >> 6];
        const uint64_t tail = format.frames / 100;
        int low = 0, high = 1023;
        for (uint64_t seen = 0; low < 1023 && (seen += histogram[low]) <= tail;) ++low;
        for (uint64_t seen = 0; high > 0 && (seen += histogram[high]) <= tail;) --high;
        const int32_t middle = ((low + high + 1) << 5) - 32768;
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
        for (size_t f = 0; f < format.frames && !writer.full(); ++f) {
            const int32_t x = wav_sample(file, format, f) - middle;
            const int now = level ? (x > -threshold) : (x > threshold);
            if (now == level) continue;
            writer.pulse(f - last_edge);
            if (f - last_edge >= gap && out.blocks.size() < TAPE_BLOCK_MARKS_MAX) writer.mark_block();
            last_edge = f;
            level = now;
        }
        writer.pulse(format.frames - last_edge);
        if (writer.full()) {
            result.ended_early = true;
            result.message = "the tape is longer than the deck holds";
        }
        writer.finish();
    } catch (const std::bad_alloc&) {
        out = TapePulses{};
        return {RESULT_NO_MEMORY, false, "not enough memory for the tape"};
    }
    return result;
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
