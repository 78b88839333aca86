// Writing a tape's pulses as a CDT file (TZX 1.20), for a tape the CPC recorded on. The firmware's
// records (a leader of one-bits, a zero bit as sync, the bytes as pulse pairs) become turbo-speed
// blocks (11) that carry their bytes; whatever else the tape holds becomes direct recordings (15)
// sampled at 44.3 kHz, and long silences pauses (20). A level block (2B) goes before a block whose
// first pulse would otherwise start at the wrong level.
#include "media/tape_image.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

constexpr char TZX_SIGNATURE[] = "ZXTape!\x1A";
constexpr uint8_t TZX_MAJOR = 1, TZX_MINOR = 20;
constexpr uint8_t ID_TURBO = 0x11, ID_DIRECT = 0x15, ID_PAUSE = 0x20, ID_LEVEL = 0x2B;

constexpr uint64_t PAST_THE_END = std::numeric_limits<uint64_t>::max();
constexpr uint32_t ZX_TSTATES_PER_MS = 3500;
// 44.3 kHz, the rate direct recordings usually have.
constexpr uint32_t DIRECT_SAMPLE_TSTATES = 79;
constexpr size_t DIRECT_BLOCK_BYTES_MAX = 1u << 20;
// A silence at least this long is a pause rather than samples.
constexpr uint64_t PAUSE_FROM_TSTATES = 10 * ZX_TSTATES_PER_MS;
constexpr uint32_t PAUSE_MS_MAX = 0xFFFF;

// A firmware record: a leader of at least this many pulses, all within a quarter of their mean;
// half-bits within 35 % of the mean of their kind; a sync pulse between 30 % and 75 % of the
// leader's; at least one byte. The pulses a block 11 gives each half are the means.
constexpr uint32_t LEADER_PULSES_MIN = 256;
constexpr uint32_t LEADER_PULSES_MAX = 0xFFFF;
constexpr uint32_t RECORD_BITS_MIN = 8;
constexpr uint64_t PULSE_FIELD_MAX = 0xFFFF;

struct ZxPulse {
    uint8_t level;
    uint64_t length; // 3.5 MHz T-states, the edges rounded to the nearest
};

// The tape's signal edge to edge (pulses at one level with no edge between them joined), in the
// 3.5 MHz unit. A copy is a place to come back to.
struct PulseStream {
    const TapePulses* tape;
    TapeCursor cursor;
    uint64_t tick;  // tape tick where the next pulse starts
    uint64_t zx_at; // the same, rounded to T-states

    bool next(ZxPulse& out) {
        if (tick >= tape->length_ticks) return false;
        tape_cursor_advance(cursor, *tape, tick);
        if (cursor.pulse_end == PAST_THE_END) return false;
        const uint8_t level = cursor.level;
        uint64_t end = std::min(cursor.pulse_end, tape->length_ticks);
        while (end < tape->length_ticks) {
            TapeCursor ahead = cursor;
            tape_cursor_advance(ahead, *tape, end);
            if (ahead.pulse_end == PAST_THE_END || ahead.level != level) break;
            cursor = ahead;
            end = std::min(cursor.pulse_end, tape->length_ticks);
        }
        const uint64_t zx_end = (end + TAPE_TICKS_PER_ZX_TSTATE / 2) / TAPE_TICKS_PER_ZX_TSTATE;
        out.level = level;
        out.length = zx_end - zx_at;
        zx_at = zx_end;
        tick = end;
        return true;
    }
};

bool within(uint64_t x, uint64_t mean, uint64_t percent) {
    const uint64_t d = x > mean ? x - mean : mean - x;
    return d * 100 <= mean * percent;
}

struct Record {
    uint8_t level; // of the first leader pulse
    uint32_t pilot, pilot_pulses, sync1, sync2, zero, one;
    std::vector<uint8_t> bytes;
    uint32_t bits;
    uint8_t next_after; // level of the pulse after the record's last
};

// A firmware record starting at `s`; on success `s` is moved past it. `skip` says how many pulses
// are certainly no record's start when there is none (a run of like pulses without a sync after it).
bool read_record(PulseStream& s, Record& record, uint64_t& skip) {
    PulseStream at = s;
    ZxPulse p;
    skip = 1;
    if (!at.next(p) || p.length == 0 || p.length > PULSE_FIELD_MAX) return false;
    record.level = p.level;
    uint64_t sum = p.length, count = 1;
    PulseStream before_sync = at;
    while (at.next(p) && within(p.length, sum / count, 25) && count < LEADER_PULSES_MAX) {
        sum += p.length;
        ++count;
        before_sync = at;
    }
    skip = count;
    if (count < LEADER_PULSES_MIN) return false;
    at = before_sync;
    const uint64_t pilot = sum / count;
    ZxPulse s1, s2;
    if (!at.next(s1) || !at.next(s2)) return false;
    auto sync_like = [pilot](uint64_t x) { return x * 100 >= pilot * 30 && x * 100 <= pilot * 75; };
    if (!sync_like(s1.length) || !sync_like(s2.length)) return false;
    const uint64_t zero_guess = (s1.length + s2.length) / 2;
    const uint64_t split = (zero_guess + pilot) / 2;
    uint64_t sums[2] = {0, 0}, counts[2] = {0, 0};
    record.bytes.clear();
    record.bits = 0;
    PulseStream after = at;
    for (;;) {
        PulseStream pair = after;
        ZxPulse a, b;
        if (!pair.next(a) || !pair.next(b)) break;
        const int kind = a.length >= split;
        if ((b.length >= split) != kind) break;
        const uint64_t expect = kind ? pilot : zero_guess;
        if (!within(a.length, expect, 35) || !within(b.length, expect, 35)) break;
        sums[kind] += a.length + b.length;
        counts[kind] += 2;
        if (record.bits % 8 == 0) record.bytes.push_back(0);
        if (kind) record.bytes.back() |= uint8_t(0x80 >> (record.bits % 8));
        ++record.bits;
        after = pair;
    }
    if (record.bits < RECORD_BITS_MIN) return false;
    record.pilot = static_cast<uint32_t>(pilot);
    record.pilot_pulses = static_cast<uint32_t>(count);
    record.sync1 = static_cast<uint32_t>(s1.length);
    record.sync2 = static_cast<uint32_t>(s2.length);
    record.zero = static_cast<uint32_t>(counts[0] ? (sums[0] + counts[0] / 2) / counts[0] : zero_guess);
    record.one = static_cast<uint32_t>(counts[1] ? (sums[1] + counts[1] / 2) / counts[1] : pilot);
    const uint64_t pulses = count + 2 + 2 * uint64_t(record.bits);
    record.next_after = static_cast<uint8_t>((record.level ^ (pulses & 1)));
    s = after;
    return true;
}

class CdtWriter {
  public:
    explicit CdtWriter(std::vector<uint8_t>& out) : out_(out) {
        out_.assign(TZX_SIGNATURE, TZX_SIGNATURE + 8);
        out_.push_back(TZX_MAJOR);
        out_.push_back(TZX_MINOR);
    }

    // A pulse that no record holds: samples, or a pause when it is a long silence.
    void loose(const ZxPulse& p) {
        if (p.length >= PAUSE_FROM_TSTATES) {
            end_direct();
            pause(p.length);
            return;
        }
        if (!direct_open_) {
            direct_open_ = true;
            direct_.clear();
            direct_bits_ = 0;
            direct_t_ = 0;
            direct_samples_ = 0;
        }
        direct_t_ += p.length;
        const uint64_t upto = (direct_t_ + DIRECT_SAMPLE_TSTATES / 2) / DIRECT_SAMPLE_TSTATES;
        for (; direct_samples_ < upto; ++direct_samples_) {
            if (direct_bits_ % 8 == 0) direct_.push_back(0);
            if (p.level) direct_.back() |= uint8_t(0x80 >> (direct_bits_ % 8));
            ++direct_bits_;
            last_sample_ = p.level;
        }
        if (direct_.size() >= DIRECT_BLOCK_BYTES_MAX) end_direct();
    }

    void record(const Record& r) {
        end_direct();
        level_for(r.level);
        const size_t length = r.bytes.size();
        const uint32_t last_bits = r.bits % 8 ? r.bits % 8 : 8;
        out_.push_back(ID_TURBO);
        for (uint32_t v : {r.pilot, r.sync1, r.sync2, r.zero, r.one, r.pilot_pulses})
            put(v, 2);
        out_.push_back(static_cast<uint8_t>(last_bits));
        put(0, 2); // no pause: the silence after it follows as a block of its own
        put(length, 3);
        out_.insert(out_.end(), r.bytes.begin(), r.bytes.end());
        next_ = r.next_after;
    }

    void finish() { end_direct(); }

  private:
    void put(uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out_.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }

    // The next block's first pulse is to be at `level`: a TZX pulse starts with an edge, so the
    // signal must stand at the other level before it.
    void level_for(uint8_t level) {
        if (next_ == level) return;
        out_.push_back(ID_LEVEL);
        put(1, 4);
        out_.push_back(level ^ 1);
        next_ = level;
    }

    void end_direct() {
        if (!direct_open_) return;
        direct_open_ = false;
        if (direct_bits_ == 0) return;
        out_.push_back(ID_DIRECT);
        put(DIRECT_SAMPLE_TSTATES, 2);
        put(0, 2);
        out_.push_back(static_cast<uint8_t>(direct_bits_ % 8 ? direct_bits_ % 8 : 8));
        put(direct_.size(), 3);
        out_.insert(out_.end(), direct_.begin(), direct_.end());
        next_ = last_sample_ ^ 1;
    }

    // Silence: the signal low (a reader first ends a pulse held low with 1 ms up).
    void pause(uint64_t tstates) {
        uint64_t ms = (tstates + ZX_TSTATES_PER_MS / 2) / ZX_TSTATES_PER_MS;
        while (ms != 0) {
            const uint64_t take = std::min<uint64_t>(ms, PAUSE_MS_MAX);
            out_.push_back(ID_PAUSE);
            put(take, 2);
            ms -= take;
        }
        next_ = 1;
    }

    std::vector<uint8_t>& out_;
    uint8_t next_ = 1; // level a reader gives the next pulse: a TZX starts low
    bool direct_open_ = false;
    std::vector<uint8_t> direct_;
    uint64_t direct_bits_ = 0, direct_t_ = 0, direct_samples_ = 0;
    uint8_t last_sample_ = 0;
};

} // namespace

bool write_cdt(const TapePulses& tape, std::vector<uint8_t>& out) {
    try {
        CdtWriter writer(out);
        PulseStream s{&tape, tape_cursor_start(tape), 0, 0};
        Record record;
        for (;;) {
            uint64_t skip;
            if (read_record(s, record, skip)) {
                writer.record(record);
                continue;
            }
            ZxPulse p;
            bool more = true;
            for (uint64_t k = 0; k < skip && (more = s.next(p)); ++k)
                writer.loose(p);
            if (!more) break;
        }
        writer.finish();
        return true;
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}
