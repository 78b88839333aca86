/*
 * Turns a file into cassette records, wraps records as CDT blocks, and turns pulse lists into WAV
 * or CSW images, all as byte vectors in memory. A file is cut into blocks, each giving a header
 * record and a data record; that strict alternation is what the CDT writer relies on to choose its
 * pauses. On the other path, a tape's cursor is walked into a list of levels and durations, which
 * the WAV and CSW writers sample at a chosen rate. Both writers round running totals of time, not
 * single pulses, so long tapes do not drift.
 */
#include "support/tape_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <zlib.h>

// Works bit by bit from the top bit of each byte. The result is inverted on return, so an empty
// input gives 0.
uint16_t cpc_tape_crc(const uint8_t* data, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint16_t(data[i] << 8);
        for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return uint16_t(~crc);
}

namespace {

// Sync byte, the bytes in 256-byte segments (the last padded with zeros), each with its CRC, trailer.
TapeBytes record_of(uint8_t sync, const TapeBytes& bytes) {
    TapeBytes record{sync};
    // Rounds up, with at least one segment even for no bytes. A 64-byte header therefore takes one
    // padded segment: 1 + 256 + 2 + 4 = 263 bytes with sync, CRC and trailer. A full 2048-byte
    // block takes eight, 2069 bytes.
    const size_t segments = std::max<size_t>(1, (bytes.size() + CPC_SEGMENT_BYTES - 1) / CPC_SEGMENT_BYTES);
    for (size_t s = 0; s < segments; ++s) {
        uint8_t segment[CPC_SEGMENT_BYTES] = {};
        const size_t from = s * CPC_SEGMENT_BYTES;
        if (from < bytes.size())
            std::memcpy(segment, bytes.data() + from, std::min(CPC_SEGMENT_BYTES, bytes.size() - from));
        record.insert(record.end(), segment, segment + CPC_SEGMENT_BYTES);
        // The CRC covers the zero padding too, so it must be taken from the padded segment and not
        // from the source bytes.
        const uint16_t crc = cpc_tape_crc(segment, CPC_SEGMENT_BYTES);
        record.push_back(uint8_t(crc >> 8));
        record.push_back(uint8_t(crc));
    }
    record.insert(record.end(), CPC_TRAILER_BYTES, 0xFF);
    return record;
}

}  // namespace

std::vector<TapeBytes> cpc_tape_records(const CpcTapeFile& file) {
    std::vector<TapeBytes> records;
    // 5000 bytes make three blocks of 2048, 2048 and 904. An empty file still makes one, flagged
    // both first and last, with length 0.
    const size_t blocks = std::max<size_t>(1, (file.data.size() + CPC_BLOCK_BYTES - 1) / CPC_BLOCK_BYTES);
    for (size_t b = 0; b < blocks; ++b) {
        const size_t from = b * CPC_BLOCK_BYTES;
        const size_t length = std::min(CPC_BLOCK_BYTES, file.data.size() - std::min(from, file.data.size()));
        // Fields not set below stay zero, as does the rest of a name shorter than 16 characters; a
        // longer name is cut.
        TapeBytes header(64, 0);
        for (size_t k = 0; k < 16 && k < file.name.size(); ++k) header[k] = uint8_t(file.name[k]);
        header[16] = uint8_t(b + 1);               // block number
        header[17] = b + 1 == blocks ? 0xFF : 0;   // last block
        header[18] = file.type;
        header[19] = uint8_t(length);              // this block's length
        header[20] = uint8_t(length >> 8);
        // Each block carries its own load address: 0x4000 for the first, 0x4800 for the second. It
        // wraps at 16 bits.
        const uint16_t address = uint16_t(file.load + from);
        header[21] = uint8_t(address);
        header[22] = uint8_t(address >> 8);
        header[23] = b == 0 ? 0xFF : 0;            // first block
        header[24] = uint8_t(file.data.size());    // the whole file's length
        header[25] = uint8_t(file.data.size() >> 8);
        header[26] = uint8_t(file.entry);
        header[27] = uint8_t(file.entry >> 8);
        records.push_back(record_of(CPC_SYNC_HEADER_RECORD, header));
        records.push_back(record_of(CPC_SYNC_DATA_RECORD,
                                    TapeBytes(file.data.begin() + from, file.data.begin() + from + length)));
    }
    return records;
}

// Bits above `count` bytes are dropped without notice, so callers must choose a field wide enough
// for the value.
TapeBytes le_bytes(uint64_t value, int count) {
    TapeBytes bytes;
    for (int i = 0; i < count; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    return bytes;
}

TapeBytes operator+(TapeBytes a, const TapeBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TapeBytes cdt_file(const std::vector<TapeBytes>& blocks) {
    TapeBytes file{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    for (const TapeBytes& block : blocks) file = file + block;
    return file;
}

TapeBytes cdt_turbo_block(uint16_t pilot, uint16_t sync1, uint16_t sync2, uint16_t zero, uint16_t one,
                          uint16_t pilot_pulses, uint8_t last_bits, uint16_t pause_ms, const TapeBytes& data) {
    return TapeBytes{0x11} + le_bytes(pilot, 2) + le_bytes(sync1, 2) + le_bytes(sync2, 2) + le_bytes(zero, 2) +
           le_bytes(one, 2) + le_bytes(pilot_pulses, 2) + TapeBytes{last_bits} + le_bytes(pause_ms, 2) +
           le_bytes(data.size(), 3) + data;
}

TapeBytes cdt_record_block(const TapeBytes& record, CpcTapeSpeed speed, uint16_t pause_ms) {
    // A one-bit is two pulses, so the leader takes 2 * 2049 = 4098 pilot pulses of the one length.
    // The two sync pulses of the zero length form the single zero bit after it. The 8 says that
    // the last byte is used whole.
    return cdt_turbo_block(uint16_t(speed.one), uint16_t(speed.zero), uint16_t(speed.zero), uint16_t(speed.zero),
                           uint16_t(speed.one), 2 * CPC_LEADER_BITS, 8, pause_ms, record);
}

TapeBytes cdt_standard_block(uint16_t pause_ms, const TapeBytes& data) {
    return TapeBytes{0x10} + le_bytes(pause_ms, 2) + le_bytes(data.size(), 2) + data;
}

TapeBytes cdt_block(uint8_t id, std::initializer_list<uint8_t> body) { return TapeBytes{id} + TapeBytes(body); }

TapeBytes cdt_of_file(const CpcTapeFile& file, CpcTapeSpeed speed) {
    return cdt_of_records(cpc_tape_records(file), speed);
}

TapeBytes cdt_of_records(const std::vector<TapeBytes>& records, CpcTapeSpeed speed) {
    // A pause block gives the first header its motor silence; later headers get theirs from the
    // pause after the data record before them.
    std::vector<TapeBytes> blocks{cdt_block(0x20, {uint8_t(CPC_MOTOR_START_MS), uint8_t(CPC_MOTOR_START_MS >> 8)})};
    for (size_t r = 0; r < records.size(); ++r)
        blocks.push_back(cdt_record_block(records[r], speed, r % 2 == 0 ? 20 : CPC_MOTOR_START_MS));
    return cdt_file(blocks);
}

std::vector<TapeEdgePulse> tape_pulse_list(const TapePulses& pulses) {
    std::vector<TapeEdgePulse> list;
    TapeCursor cursor = tape_cursor_start(pulses);
    uint64_t start = 0;
    // The cursor must be advanced to 0 before the loop, which reads its level and pulse end at
    // once.
    tape_cursor_advance(cursor, pulses, 0);
    while (start < pulses.length_ticks) {
        // Cuts the last pulse at the tape's length, so the durations add up to exactly that
        // length.
        const uint64_t end = std::min(cursor.pulse_end, pulses.length_ticks);
        // Levels 1, 1, 0 lasting 100, 50 and 80 ticks become two entries: 1 for 150 and 0 for 80.
        if (!list.empty() && list.back().level == cursor.level)
            list.back().ticks += end - start;
        else
            list.push_back({cursor.level, end - start});
        start = end;
        tape_cursor_advance(cursor, pulses, start);
    }
    return list;
}

TapeBytes wav_of_pulses(const std::vector<TapeEdgePulse>& pulses, const WavRecording& recording) {
    // The played time of tape time t: the speed 1 + d sin(2 pi t / P) makes the recording's clock
    // run t - d P / (2 pi) (1 - cos(2 pi t / P)) to first order.
    const double d = recording.drift, period = recording.drift_period_s, pi = 3.14159265358979;
    // With d = 0.01 and P = 5 s, an edge at 2.5 s falls about 16 ms early and one at 5 s is back
    // in place. Without drift, t is unchanged.
    auto played = [&](double t) { return t - d * period / (2 * pi) * (1 - std::cos(2 * pi * t / period)); };
    std::vector<double> edges;  // played time of the end of each pulse
    uint64_t tick = 0;
    for (const TapeEdgePulse& p : pulses) {
        tick += p.ticks;
        edges.push_back(played(double(tick) / TAPE_TICKS_PER_SECOND));
    }
    // No pulses means no frames, so the loop below never indexes an empty list.
    const size_t frames = edges.empty() ? 0 : size_t(edges.back() * recording.rate) + 1;
    const int bytes_per_sample = recording.bits / 8;
    TapeBytes samples;
    samples.reserve(frames * recording.channels * bytes_per_sample);
    std::mt19937 random(recording.seed);
    std::uniform_real_distribution<double> noise(-recording.noise, recording.noise);
    size_t p = 0;
    for (size_t f = 0; f < frames; ++f) {
        // Time only grows, so p moves forward and is never searched again. It stops at the last
        // pulse, because the final frame can fall on or after the last edge.
        const double t = double(f) / recording.rate;
        while (p + 1 < edges.size() && t >= edges[p]) ++p;
        // Noise is drawn once per frame, so both channels of a stereo recording carry the same
        // value. The seed makes a recording repeatable.
        const double value = (pulses[p].level ? 0.6 : -0.6) + 0.6 * noise(random);
        for (int c = 0; c < recording.channels; ++c) {
            if (recording.bits == 8) {
                // 8-bit samples are unsigned around 128: 0.6 becomes 204 and -0.6 becomes 52.
                // Strong noise is clipped, not wrapped.
                samples.push_back(uint8_t(std::clamp(128 + std::lround(value * 127), 0L, 255L)));
            } else {
                const int16_t s = int16_t(std::clamp(std::lround(value * 32767), -32768L, 32767L));
                samples.push_back(uint8_t(s));
                samples.push_back(uint8_t(uint16_t(s) >> 8));
            }
        }
    }
    const uint32_t frame_bytes = uint32_t(recording.channels * bytes_per_sample);
    TapeBytes fmt = le_bytes(1, 2) + le_bytes(recording.channels, 2) + le_bytes(recording.rate, 4) +
                    le_bytes(recording.rate * frame_bytes, 4) + le_bytes(frame_bytes, 2) +
                    le_bytes(recording.bits, 2);
    TapeBytes body = TapeBytes{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '} + le_bytes(fmt.size(), 4) + fmt +
                     TapeBytes{'d', 'a', 't', 'a'} + le_bytes(samples.size(), 4) + samples;
    // The RIFF length counts everything after itself, including the WAVE tag, but not the 8 bytes
    // before that tag.
    return TapeBytes{'R', 'I', 'F', 'F'} + le_bytes(body.size(), 4) + body;
}

TapeBytes csw_of_pulses(const std::vector<TapeEdgePulse>& pulses, uint32_t rate, int version, bool z_rle) {
    TapeBytes rle;
    uint64_t tick = 0, sample = 0;
    for (const TapeEdgePulse& p : pulses) {
        tick += p.ticks;
        // Rounds each pulse's end, not its length, so errors cannot pile up: pulses of 10.4
        // samples end at 10, 21 and 31 and last 10, 11 and 10.
        const uint64_t end = (tick * rate + TAPE_TICKS_PER_SECOND / 2) / TAPE_TICKS_PER_SECOND;
        const uint64_t length = end - sample;
        sample = end;
        // One byte holds 1 to 255; other lengths take a zero and four bytes, so 300 is 0, 0x2C,
        // 0x01, 0, 0. A pulse rounded to nothing still gets an entry, since only the first level
        // is stored and the rest follow by alternation.
        if (length > 0 && length < 256)
            rle.push_back(uint8_t(length));
        else
            rle = rle + TapeBytes{0} + le_bytes(length, 4);
    }
    const uint8_t first_high = !pulses.empty() && pulses[0].level ? 1 : 0;
    TapeBytes header{'C', 'o', 'm', 'p', 'r', 'e', 's', 's', 'e', 'd', ' ', 'S', 'q', 'u',
                     'a', 'r', 'e', ' ', 'W', 'a', 'v', 'e', 0x1A};
    // Version 1 has a 16-bit rate field and is always plain RLE here, whatever `z_rle` says.
    if (version == 1)
        return header + TapeBytes{1, 1} + le_bytes(rate, 2) + TapeBytes{1, first_high, 0, 0, 0} + rle;
    TapeBytes data = rle;
    if (z_rle) {
        // compressBound gives the largest size the packed data can need; compress2 replaces it
        // with the real one, to which the buffer is then cut.
        uLongf packed_size = compressBound(uLong(rle.size()));
        data.assign(packed_size, 0);
        compress2(data.data(), &packed_size, rle.data(), uLong(rle.size()), 9);
        data.resize(packed_size);
    }
    TapeBytes application(16, 0);
    std::memcpy(application.data(), "handcpc tests", 13);
    return header + TapeBytes{2, 0} + le_bytes(rate, 4) + le_bytes(pulses.size(), 4) +
           TapeBytes{uint8_t(z_rle ? 2 : 1), first_high, 0} + application + data;
}

CpcTapeFile tape_program() {
    CpcTapeFile file;
    file.name = "HELLO";
    file.type = CPC_FILE_BINARY;
    file.load = file.entry = 0x4000;
    // The code is 20 bytes long, so the text starts at 0x4014, the address loaded first; a longer
    // or shorter instruction means changing that operand and perhaps the jumps. The text's final
    // zero ends the print loop, and the closing jump to itself keeps the processor from running
    // into the text.
    file.data = {
        0x21, 0x14, 0x40,         // 4000 LD HL,message
        0x7E,                     // 4003 LD A,(HL)
        0xB7,                     // 4004 OR A
        0x28, 0x06,               // 4005 JR Z,400D
        0xCD, 0x5A, 0xBB,         // 4007 CALL TXT OUTPUT
        0x23,                     // 400A INC HL
        0x18, 0xF6,               // 400B JR 4003
        0x3E, TAPE_PROGRAM_MARK,  // 400D LD A,mark
        0x32, uint8_t(TAPE_PROGRAM_MARK_ADDRESS & 0xFF),
        uint8_t(TAPE_PROGRAM_MARK_ADDRESS >> 8),  // 400F LD (mark address),A
        0x18, 0xFE,               // 4012 JR $
        'T', 'A', 'P', 'E', ' ', 'O', 'K', 0,
    };
    return file;
}
