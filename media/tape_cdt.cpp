// CDT files: the TZX block list played into pulses, with the CPC's reading of it (a pause of 0
// does not stop the tape, "stop if 48K" is ignored), loops, calls and jumps followed within bounds.
#include "media/tape_image.h"

#include <new>
#include <string>
#include <vector>

#include "media/tape_reading.h"

using namespace tape_reading;

namespace {

// The standard-speed block's timing, in 3.5 MHz T-states.
constexpr uint32_t STD_PILOT = 2168, STD_SYNC1 = 667, STD_SYNC2 = 735, STD_ZERO = 855, STD_ONE = 1710;
constexpr uint32_t STD_PILOT_HEADER = 8063, STD_PILOT_DATA = 3223;

// The CPC firmware's record: the sync byte first, then a header's 64 bytes.
constexpr uint8_t CPC_SYNC_HEADER = 0x2C;
constexpr size_t CPC_HEADER_NAME = 1, CPC_HEADER_BLOCK = 17;

constexpr size_t NESTING_MAX = 16;
constexpr uint32_t ZX_TSTATES_PER_MS = 3500;

struct CdtBlock {
    size_t offset;  // of the ID byte
    uint8_t id;
    size_t body;    // bytes after the ID
};

// The length of the body of the block at `at`, or false when the block does not fit the file.
bool cdt_body_length(const Bytes& file, size_t at, size_t& length) {
    const uint8_t id = file.data[at];
    const size_t b = at + 1;
    uint64_t n;
    auto need = [&](uint64_t fixed) { return file.has(b, fixed); };
    switch (id) {
    case 0x10: if (!need(4)) return false; n = 4 + uint64_t(file.le(b + 2, 2)); break;
    case 0x11: if (!need(18)) return false; n = 18 + uint64_t(file.le(b + 15, 3)); break;
    case 0x12: n = 4; break;
    case 0x13: if (!need(1)) return false; n = 1 + 2 * uint64_t(file.data[b]); break;
    case 0x14: if (!need(10)) return false; n = 10 + uint64_t(file.le(b + 7, 3)); break;
    case 0x15: if (!need(8)) return false; n = 8 + uint64_t(file.le(b + 5, 3)); break;
    case 0x20: case 0x23: case 0x24: n = 2; break;
    case 0x21: case 0x30: if (!need(1)) return false; n = 1 + uint64_t(file.data[b]); break;
    case 0x22: case 0x25: case 0x27: n = 0; break;
    case 0x26: if (!need(2)) return false; n = 2 + 2 * uint64_t(file.le(b, 2)); break;
    case 0x28: case 0x32: if (!need(2)) return false; n = 2 + uint64_t(file.le(b, 2)); break;
    case 0x31: if (!need(2)) return false; n = 2 + uint64_t(file.data[b + 1]); break;
    case 0x33: if (!need(1)) return false; n = 1 + 3 * uint64_t(file.data[b]); break;
    case 0x34: n = 8; break;
    case 0x35: if (!need(14)) return false; n = 14 + uint64_t(file.le(b + 10, 4)); break;
    case 0x40: if (!need(4)) return false; n = 4 + uint64_t(file.le(b + 1, 3)); break;
    case 0x5A: n = 9; break;
    // 18, 19, 2A, 2B and every block of a later version: a 32-bit length first.
    default: if (!need(4)) return false; n = 4 + uint64_t(file.le(b, 4)); break;
    }
    if (!file.has(b, n)) return false;
    length = static_cast<size_t>(n);
    return true;
}

class CdtPlayer {
public:
    CdtPlayer(const Bytes& file, TapePulses& out, TapeReadResult& result)
        : file_(file), out_(out), writer_(out), result_(result) {}

    void play() {
        // TZX starts low: the first pulse goes high. Lengths count in its T-states.
        writer_.set_next_level(1);
        writer_.set_unit(TAPE_TICKS_PER_ZX_TSTATE, 1);
        index();
        size_t i = 0;
        uint32_t played = 0;
        while (i < blocks_.size() && !writer_.full() && !result_.ended_early) {
            if (++played > CDT_BLOCKS_PLAYED_MAX) {
                stop("the tape's loops and jumps go on without end");
                break;
            }
            const CdtBlock& block = blocks_[i];
            if (!play_block(block, i)) break;
        }
        if (writer_.full()) stop("the tape is longer than the deck holds");
        // Only the blocks before one cut short are read.
        if (!cut_short_.empty()) stop(cut_short_);
        writer_.finish();
    }

private:
    // All block offsets in file order; a block that does not fit ends the list.
    void index() {
        size_t at = TZX_HEADER_BYTES;
        while (at < file_.size) {
            size_t body;
            if (!cdt_body_length(file_, at, body)) {
                cut_short_ = "block " + hex(file_.data[at]) + " at offset " + hex(at) + " is cut short";
                break;
            }
            blocks_.push_back({at, file_.data[at], body});
            at += 1 + body;
        }
    }

    void stop(const std::string& why) {
        if (result_.ended_early) return;
        result_.ended_early = true;
        result_.message = why;
    }

    uint32_t u8(const CdtBlock& block, size_t at) const { return file_.data[block.offset + 1 + at]; }
    uint32_t le(const CdtBlock& block, size_t at, int count) const {
        return file_.le(block.offset + 1 + at, count);
    }
    const uint8_t* body(const CdtBlock& block) const { return file_.data + block.offset + 1; }

    bool pulse_zx(uint32_t tstates) { return writer_.pulse(tstates); }
    bool tone_zx(uint64_t count, uint32_t tstates) { return writer_.pulses(count, tstates); }

    // A pause: silence at low. After a last pulse held low the signal first goes up for 1 ms, so
    // that the pulse ends with an edge, as one held high does.
    void pause(uint32_t ms) {
        if (ms == 0) return;
        const uint64_t tstates = uint64_t(ms) * ZX_TSTATES_PER_MS;
        if (writer_.next_level()) {
            writer_.pulse(ZX_TSTATES_PER_MS);
            writer_.pulse(tstates - ZX_TSTATES_PER_MS);
        } else {
            writer_.pulse(tstates);
        }
    }

    // Data bits MSB first, each as two equal pulses; `last_bits` of the last byte are used.
    void data_bits(const uint8_t* data, size_t length, uint32_t last_bits, uint32_t zero, uint32_t one) {
        if (last_bits == 0 || last_bits > 8) last_bits = 8;
        if (length == 0) return;
        writer_.data(data, uint64_t(length - 1) * 8 + last_bits, zero, one);
    }

    // A block mark, named after the CPC file header the data carries, if it carries one.
    void mark(const uint8_t* data, size_t length) {
        if (out_.blocks.size() >= TAPE_BLOCK_MARKS_MAX) return;
        TapeBlock& block = out_.blocks[writer_.mark_block()];
        if (data == nullptr || length < 1 + 64 || data[0] != CPC_SYNC_HEADER) return;
        block.has_name = true;
        block.file_block = data[CPC_HEADER_BLOCK];
        int end = 0;
        for (int k = 0; k < TAPE_NAME_BYTES; ++k) {
            const uint8_t c = data[CPC_HEADER_NAME + k];
            block.name[k] = (c >= 0x20 && c < 0x7F) ? char(c) : (c == 0 ? ' ' : '?');
            if (block.name[k] != ' ') end = k + 1;
        }
        block.name[end] = 0;
    }

    void turbo(uint32_t pilot, uint32_t sync1, uint32_t sync2, uint32_t zero, uint32_t one,
               uint32_t pilot_pulses, uint32_t last_bits, uint32_t pause_ms, const uint8_t* data,
               size_t length) {
        mark(data, length);
        tone_zx(pilot_pulses, pilot);
        pulse_zx(sync1);
        pulse_zx(sync2);
        data_bits(data, length, last_bits, zero, one);
        pause(pause_ms);
    }

    void direct_recording(uint32_t tstates_per_sample, uint32_t last_bits, const uint8_t* data, size_t length) {
        if (length == 0) return;
        if (last_bits == 0 || last_bits > 8) last_bits = 8;
        const uint64_t sample_tstates = tstates_per_sample;
        int level = data[0] >> 7;
        writer_.set_next_level(level);
        uint64_t run = 0;
        for (size_t i = 0; i < length && !writer_.full(); ++i) {
            const uint32_t bits = i + 1 == length ? last_bits : 8;
            for (uint32_t k = 0; k < bits; ++k) {
                const int bit = (data[i] >> (7 - k)) & 1;
                if (bit != level) {
                    writer_.pulse(run * sample_tstates);
                    level = bit;
                    run = 0;
                }
                ++run;
            }
        }
        writer_.pulse(run * sample_tstates);
    }

    void csw_block(const CdtBlock& block) {
        if (block.body < 14) return stop("a CSW block at offset " + hex(block.offset) + " is cut short");
        const uint32_t pause_ms = le(block, 4, 2);
        const uint32_t rate = le(block, 6, 3);
        const uint32_t compression = u8(block, 9);
        if (rate == 0 || rate > SAMPLE_RATE_MAX)
            return stop("a CSW block at offset " + hex(block.offset) + " has a sample rate of " +
                        std::to_string(rate));
        mark(nullptr, 0);
        use_sample_unit(writer_, rate);
        CswRle rle(writer_);
        const uint8_t* pulses = body(block) + 14;
        const size_t length = block.body - 14;
        if (compression == 1) {
            rle.feed(pulses, length);
        } else if (compression == 2) {
            std::string why;
            inflate_rle(ByteSource(pulses, length), 0, length, rle, why);
            if (!why.empty()) stop("a CSW block at offset " + hex(block.offset) + ": " + why);
        } else {
            stop("a CSW block at offset " + hex(block.offset) + " has an unknown compression");
        }
        writer_.set_unit(TAPE_TICKS_PER_ZX_TSTATE, 1);
        if (!result_.ended_early) pause(pause_ms);
    }

    // One symbol of a generalized data block: how its first pulse starts, then up to `max_pulses`
    // pulse lengths, a 0 ending it early.
    void symbol(const uint8_t* definition, uint32_t max_pulses) {
        switch (definition[0] & 3) {
        case 1: writer_.set_next_level(writer_.next_level() ^ 1); break;  // no edge before it
        case 2: writer_.set_next_level(0); break;
        case 3: writer_.set_next_level(1); break;
        }
        for (uint32_t p = 0; p < max_pulses; ++p) {
            const uint32_t length = definition[1 + 2 * p] | definition[2 + 2 * p] << 8;
            if (length == 0) break;
            pulse_zx(length);
        }
    }

    void generalized(const CdtBlock& block) {
        const std::string where = "a generalized data block at offset " + hex(block.offset);
        if (block.body < 18) return stop(where + " is cut short");
        const size_t end = block.body;
        const uint32_t pause_ms = le(block, 4, 2);
        const uint32_t totp = le(block, 6, 4), npp = u8(block, 10), asp = u8(block, 11) ? u8(block, 11) : 256;
        const uint32_t totd = le(block, 12, 4), npd = u8(block, 16), asd = u8(block, 17) ? u8(block, 17) : 256;
        size_t at = 18;
        mark(nullptr, 0);
        if (totp != 0) {
            const size_t table = at, entry = 1 + 2 * size_t(npp);
            at += asp * entry;
            if (at > end || uint64_t(totp) * 3 > end - at) return stop(where + " is cut short");
            for (uint32_t i = 0; i < totp && !writer_.full(); ++i, at += 3) {
                const uint32_t s = u8(block, at), repeat = le(block, at + 1, 2);
                if (s >= asp) return stop(where + " names a pilot symbol it does not define");
                const uint8_t* definition = body(block) + table + s * entry;
                if (npp >= 1 && (definition[0] & 3) == 0) {
                    const uint32_t first = definition[1] | definition[2] << 8;
                    const bool one_pulse = npp == 1 || (definition[3] | definition[4] << 8) == 0;
                    if (first != 0 && one_pulse) {
                        tone_zx(repeat, first);  // a plain tone: one run
                        continue;
                    }
                }
                for (uint32_t r = 0; r < repeat && !writer_.full(); ++r) symbol(definition, npp);
            }
        }
        if (totd != 0) {
            const size_t table = at, entry = 1 + 2 * size_t(npd);
            at += asd * entry;
            uint32_t bits_per_symbol = 0;
            while ((1u << bits_per_symbol) < asd) ++bits_per_symbol;
            const uint64_t stream_bytes = (uint64_t(totd) * bits_per_symbol + 7) / 8;
            if (at > end || stream_bytes > end - at) return stop(where + " is cut short");
            const uint8_t* stream = body(block) + at;
            uint64_t bit = 0;
            for (uint32_t i = 0; i < totd && !writer_.full(); ++i) {
                uint32_t s = 0;
                for (uint32_t k = 0; k < bits_per_symbol; ++k, ++bit)
                    s = s << 1 | ((stream[bit / 8] >> (7 - bit % 8)) & 1);
                if (s >= asd) return stop(where + " names a data symbol it does not define");
                symbol(body(block) + table + s * entry, npd);
            }
        }
        pause(pause_ms);
    }

    // Plays block `i` and moves `i` to the block that follows it; false ends the tape.
    bool play_block(const CdtBlock& block, size_t& i) {
        const size_t here = i++;
        const uint8_t* b = body(block);
        switch (block.id) {
        case 0x10: {
            const size_t length = le(block, 2, 2);
            const uint32_t pilot = length && b[4] < 0x80 ? STD_PILOT_HEADER : STD_PILOT_DATA;
            turbo(STD_PILOT, STD_SYNC1, STD_SYNC2, STD_ZERO, STD_ONE, pilot, 8, le(block, 0, 2), b + 4, length);
            break;
        }
        case 0x11:
            turbo(le(block, 0, 2), le(block, 2, 2), le(block, 4, 2), le(block, 6, 2), le(block, 8, 2),
                  le(block, 10, 2), u8(block, 12), le(block, 13, 2), b + 18, le(block, 15, 3));
            break;
        case 0x12:
            mark(nullptr, 0);
            tone_zx(le(block, 2, 2), le(block, 0, 2));
            break;
        case 0x13:
            mark(nullptr, 0);
            for (uint32_t p = 0; p < u8(block, 0); ++p) pulse_zx(le(block, 1 + 2 * p, 2));
            break;
        case 0x14:
            mark(b + 10, le(block, 7, 3));
            data_bits(b + 10, le(block, 7, 3), u8(block, 4), le(block, 0, 2), le(block, 2, 2));
            pause(le(block, 5, 2));
            break;
        case 0x15:
            mark(nullptr, 0);
            direct_recording(le(block, 0, 2), u8(block, 4), b + 8, le(block, 5, 3));
            pause(le(block, 2, 2));
            break;
        case 0x18: csw_block(block); break;
        case 0x19: generalized(block); break;
        // "Pause 0" stops the tape for a Spectrum; a CPC's deck runs on.
        case 0x20: pause(le(block, 0, 2)); break;
        case 0x23: {
            const int16_t jump = static_cast<int16_t>(le(block, 0, 2));
            if (jump == 0) return stop("a jump at offset " + hex(block.offset) + " goes to itself"), false;
            return go_to(here, jump, i);
        }
        case 0x24:
            if (loops_.size() >= NESTING_MAX) return stop("loops nest too deep"), false;
            loops_.push_back({i, le(block, 0, 2)});
            break;
        case 0x25:
            if (!loops_.empty()) {
                if (loops_.back().left > 1) {
                    --loops_.back().left;
                    i = loops_.back().start;
                } else {
                    loops_.pop_back();
                }
            }
            break;
        case 0x26: {
            if (le(block, 0, 2) == 0) break;
            if (calls_.size() >= NESTING_MAX) return stop("calls nest too deep"), false;
            calls_.push_back({here, 0});
            return go_to(here, static_cast<int16_t>(le(block, 2, 2)), i);
        }
        case 0x27: {
            if (calls_.empty()) break;
            Call& call = calls_.back();
            const CdtBlock& caller = blocks_[call.block];
            if (++call.next < le(caller, 0, 2))
                return go_to(call.block, static_cast<int16_t>(le(caller, 2 + 2 * call.next, 2)), i);
            i = call.block + 1;
            calls_.pop_back();
            break;
        }
        case 0x2B:
            // The level the signal is at now; the next pulse starts with an edge away from it.
            if (block.body >= 5) writer_.set_next_level(u8(block, 4) ? 0 : 1);
            break;
        // Groups, select, "stop if 48K" (which a CPC ignores), texts, archive and hardware
        // information, custom information, glue and everything unknown: no signal.
        default: break;
        }
        return true;
    }

    bool go_to(size_t from, int16_t offset, size_t& i) {
        const int64_t target = int64_t(from) + offset;
        if (target < 0 || target >= int64_t(blocks_.size())) {
            stop("a jump at offset " + hex(blocks_[from].offset) + " leads out of the file");
            return false;
        }
        i = static_cast<size_t>(target);
        return true;
    }

    struct Loop {
        size_t start;   // first block inside the loop
        uint32_t left;  // passes still to play, this one included
    };
    struct Call {
        size_t block;   // the call sequence block
        uint32_t next;  // entry of its list being played
    };

    const Bytes& file_;
    TapePulses& out_;
    TapePulseWriter writer_;
    TapeReadResult& result_;
    std::vector<CdtBlock> blocks_;
    std::string cut_short_;  // why the list of blocks ends before the file does
    std::vector<Loop> loops_;
    std::vector<Call> calls_;
};

}  // namespace

TapeReadResult read_cdt(const uint8_t* data, size_t size, TapePulses& out) {
    TapeReadResult result;
    out = TapePulses{};
    if (tape_format_of(data, size) != TapeFormat::cdt) {
        result.code = RESULT_UNKNOWN_TYPE;
        result.message = "no CDT signature";
        return result;
    }
    try {
        const Bytes file{data, size};
        CdtPlayer player(file, out, result);
        player.play();
    } catch (const std::bad_alloc&) {
        out = TapePulses{};
        result.code = RESULT_NO_MEMORY;
        result.message = "not enough memory for the tape";
    }
    return result;
}
