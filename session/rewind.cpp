#include "session/rewind.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "machine/drives.h"
#include "machine/machine_state.h"

RewindHistory rewind_history;

namespace {

constexpr double FRAMES_PER_SECOND = 50.0;
// A packed stretch: its offset in the state (4 bytes) and its length (2), then pairs of a zero
// run and a run of bytes (one byte each, up to 255) until the stretch is covered.
constexpr uint32_t STRETCH_HEADER_BYTES = 6;
// What a stretch packs into at worst: every pair but the first and those after a full run covers
// two equal bytes at least, so the pairs cost no more than the equal bytes they pass, plus a few.
constexpr uint32_t STRETCH_WORST_BYTES = STRETCH_HEADER_BYTES + REWIND_STRETCH_BYTES + 16;
constexpr uint32_t RUN_MAX = 255;
constexpr uint32_t SCAN_BLOCK_BYTES = 16 * REWIND_STRETCH_BYTES;

MachineStateLayout layout;

RewindHistory& h = rewind_history;

// The most a difference of a state of `bytes` can pack into.
uint32_t worst_difference(uint32_t bytes) {
    return (bytes / REWIND_STRETCH_BYTES + 1) * STRETCH_WORST_BYTES + 4;
}

void put32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}
uint32_t get32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// Eight bytes at once: the stretches are walked a word at a time where they are alike or all
// different, and byte by byte only where a run starts or ends.
uint64_t word_at(const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}
constexpr uint64_t LOW_BITS = 0x0101010101010101ull;
constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;
bool has_zero_byte(uint64_t word) {
    return ((word - LOW_BITS) & ~word & HIGH_BITS) != 0;
}

// The exclusive-or of `old_bytes` and `new_bytes` (n of them) packed at `out`: runs of equal bytes
// (a zero in the exclusive-or) and of the differing ones between them. A run of differing bytes
// goes on over a single equal byte, which costs less than a new pair. Returns the end.
uint8_t* pack_stretch(uint8_t* out, uint32_t offset, const uint8_t* old_bytes, const uint8_t* new_bytes,
                      uint32_t n) {
    put32(out, offset);
    out[4] = uint8_t(n & 0xFF);
    out[5] = uint8_t(n >> 8);
    out += STRETCH_HEADER_BYTES;
    uint32_t i = 0;
    while (i < n) {
        uint32_t zeros = 0;
        while (i + 8 <= n && zeros + 8 <= RUN_MAX) {
            const uint64_t x = word_at(old_bytes + i) ^ word_at(new_bytes + i);
            if (x == 0) {
                zeros += 8, i += 8;
                continue;
            }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            // The equal bytes before the first differing one, at once (the lowest byte first).
            const uint32_t equal = uint32_t(__builtin_ctzll(x)) / 8;
            zeros += equal, i += equal;
#endif
            break;
        }
        while (i < n && zeros < RUN_MAX && old_bytes[i] == new_bytes[i])
            ++zeros, ++i;
        uint8_t* count = out + 1;
        *out = uint8_t(zeros);
        out += 2;
        uint32_t bytes = 0;
        while (i < n && bytes < RUN_MAX) {
            if (i + 8 <= n && bytes + 8 <= RUN_MAX) {
                const uint64_t x = word_at(old_bytes + i) ^ word_at(new_bytes + i);
                if (!has_zero_byte(x)) {
                    std::memcpy(out, &x, sizeof x);
                    out += 8, bytes += 8, i += 8;
                    continue;
                }
            }
            if (old_bytes[i] == new_bytes[i] && (i + 1 >= n || old_bytes[i + 1] == new_bytes[i + 1])) break;
            *out++ = uint8_t(old_bytes[i] ^ new_bytes[i]);
            ++bytes, ++i;
        }
        *count = uint8_t(bytes);
    }
    return out;
}

// Applies a packed difference of `bytes` to `state` (its length `state_bytes`); false when it
// reaches outside the state (nothing of the history can make that, but nothing is written then).
bool apply_difference(uint8_t* state, uint32_t state_bytes, const uint8_t* diff, uint32_t bytes) {
    const uint8_t* end = diff + bytes;
    while (diff < end) {
        if (end - diff < STRETCH_HEADER_BYTES) return false;
        uint32_t offset = get32(diff);
        uint32_t n = diff[4] | (uint32_t(diff[5]) << 8);
        diff += STRETCH_HEADER_BYTES;
        if (offset > state_bytes || n > state_bytes - offset) return false;
        uint8_t* at = state + offset;
        uint32_t done = 0;
        while (done < n) {
            if (end - diff < 2) return false;
            uint32_t zeros = diff[0], run = diff[1];
            diff += 2;
            if (done + zeros + run > n || uint32_t(end - diff) < run) return false;
            done += zeros;
            for (uint32_t k = 0; k < run; ++k)
                at[done + k] ^= diff[k];
            diff += run;
            done += run;
        }
    }
    return true;
}

void drop_oldest() {
    h.first = (h.first + 1) % REWIND_ENTRIES_MAX;
    h.count--;
}

const RewindEntry& oldest() {
    return h.entries[h.first];
}

// Room for `bytes` at the ring's head, the oldest differences dropped where it needs theirs; the
// offset of the room.
uint32_t make_room(uint32_t bytes) {
    if (h.count == REWIND_ENTRIES_MAX) drop_oldest();
    if (h.head + bytes > h.ring_bytes) {
        // The tail past the head is left empty: the differences still there are the oldest.
        while (h.count > 0 && oldest().offset >= h.head)
            drop_oldest();
        h.head = 0;
    }
    while (h.count > 0 && oldest().offset < h.head + bytes && oldest().offset + oldest().bytes > h.head)
        drop_oldest();
    return h.head;
}

void push_difference(const uint8_t* diff, uint32_t bytes) {
    if (bytes > h.ring_bytes) {
        // A change this large cannot be held: the history starts again from here.
        h.count = 0;
        h.head = 0;
        return;
    }
    uint32_t at = make_room(bytes);
    std::memcpy(h.ring + at, diff, bytes);
    h.entries[(h.first + h.count) % REWIND_ENTRIES_MAX] = {at, bytes};
    h.count++;
    h.head = at + bytes;
}

// The block divided for states of `bytes`: the newest state and the work area, each as large as a
// difference of such a state can be, the index, the ring. False when the budget is too small.
bool carve(uint32_t bytes) {
    const uint32_t room = worst_difference(bytes);
    const size_t index = sizeof(RewindEntry) * REWIND_ENTRIES_MAX;
    h.state_room = 0;
    h.ring_bytes = 0;
    if (!h.block || size_t(room) * 2 + index + REWIND_STRETCH_BYTES >= h.block_bytes) return false;
    h.state_room = room;
    h.latest = h.block;
    h.work = h.block + room;
    h.entries = reinterpret_cast<RewindEntry*>(h.block + 2 * size_t(room));
    h.ring = h.block + 2 * size_t(room) + index;
    h.ring_bytes = uint32_t(h.block_bytes - 2 * size_t(room) - index);
    return true;
}

// The newest state taken whole, the older ones forgotten.
void start_over() {
    h.count = 0;
    h.first = 0;
    h.head = 0;
    h.latest_bytes = 0;
    // A state that has grown (a disk put in) or shrunk (one taken out) gets the block divided anew.
    if (worst_difference(layout.bytes) != h.state_room && !carve(layout.bytes)) return;
    uint8_t* out = h.latest;
    for (int i = 0; i < layout.count; ++i) {
        std::memcpy(out, layout.regions[i].live, layout.regions[i].bytes);
        out += layout.regions[i].bytes;
    }
    h.latest_bytes = layout.bytes;
    h.compare_all = false;
}

// Whether the drive's disk is marked changed in the newest state or in the live machine: only
// then can its sector data differ between them.
bool disk_marked(int drive) {
    const Drive& live = drive ? drive_b : drive_a;
    bool kept;
    std::memcpy(&kept, h.latest + layout.drive_offset[drive] + offsetof(Drive, changed), sizeof kept);
    return live.changed || kept;
}

// The stretches of the live machine that differ from the newest state, packed into the work area
// and copied into the newest state. Regions are passed over in one comparison while they are
// equal, which most are from one frame to the next; the drives and their disks only where the disk
// controller has been at work since (and the disks only where one was written on).
uint32_t take_difference() {
    uint8_t* out = h.work;
    uint32_t offset = 0;
    const bool marked[2] = {disk_marked(0), disk_marked(1)};
    bool disk_chip_moved = h.compare_all;
    for (int i = 0; i < layout.count; ++i) {
        const StateRegion& region = layout.regions[i];
        uint8_t* kept = h.latest + offset;
        offset += region.bytes;
        if (!h.compare_all) {
            if (region.changes == RegionChanges::with_disk_chip && !disk_chip_moved) continue;
            if (region.changes == RegionChanges::with_disk_write &&
                !(disk_chip_moved && marked[region.drive]))
                continue;
            if (std::memcmp(kept, region.live, region.bytes) == 0) continue;
        }
        if (i == layout.disk_chip_region) disk_chip_moved = true;
        // A frame changes a few places of a large region (RAM): blocks of sixteen stretches are
        // passed over whole where they are alike.
        for (uint32_t block = 0; block < region.bytes; block += SCAN_BLOCK_BYTES) {
            const uint32_t block_end =
                region.bytes - block < SCAN_BLOCK_BYTES ? region.bytes : block + SCAN_BLOCK_BYTES;
            if (std::memcmp(kept + block, region.live + block, block_end - block) == 0) continue;
            for (uint32_t at = block; at < block_end; at += REWIND_STRETCH_BYTES) {
                uint32_t n = block_end - at < REWIND_STRETCH_BYTES ? block_end - at : REWIND_STRETCH_BYTES;
                if (std::memcmp(kept + at, region.live + at, n) == 0) continue;
                out = pack_stretch(out, offset - region.bytes + at, kept + at, region.live + at, n);
                std::memcpy(kept + at, region.live + at, n);
            }
        }
    }
    h.compare_all = false;
    return uint32_t(out - h.work);
}

} // namespace

bool rewind_set_budget(int megabytes) {
    if (megabytes < 0) megabytes = 0;
    if (megabytes > REWIND_MEMORY_MAX_MB) megabytes = REWIND_MEMORY_MAX_MB;
    if (megabytes == h.budget_mb) return megabytes == 0 || h.block;
    rewind_free();
    // A budget whose memory could not be had is not asked for again until the setting changes.
    h.budget_mb = megabytes;
    if (megabytes == 0) return true;
    size_t bytes = size_t(megabytes) * 1024 * 1024;
    h.block = static_cast<uint8_t*>(std::malloc(bytes));
    if (!h.block) return false;
    h.block_bytes = bytes;
    return true;
}

void rewind_clear() {
    h.count = 0;
    h.first = 0;
    h.head = 0;
    h.latest_bytes = 0;
    h.frames_since_state = 0;
    h.compare_all = false;
}

void rewind_free() {
    std::free(h.block);
    h = RewindHistory{};
}

void rewind_frame_ran() {
    if (!h.block) return;
    if (++h.frames_since_state < REWIND_FRAMES_PER_STATE && h.latest_bytes != 0) return;
    h.frames_since_state = 0;
    machine_state_layout(layout);
    // A machine laid out anew (another RAM size, a disk put in or formatted, another tape) starts a
    // new history: the older states would not fit it.
    if (h.latest_bytes == 0 || layout.bytes != h.latest_bytes ||
        std::memcmp(h.latest, layout.regions[0].live, layout.regions[0].bytes) != 0) {
        start_over();
        return;
    }
    push_difference(h.work, take_difference());
}

bool rewind_step_back() {
    if (!h.block || h.latest_bytes == 0) return false;
    if (h.count > 0) {
        uint32_t newest = (h.first + h.count - 1) % REWIND_ENTRIES_MAX;
        const RewindEntry entry = h.entries[newest];
        h.count--;
        h.head = h.count == 0 ? 0
                              : h.entries[(h.first + h.count - 1) % REWIND_ENTRIES_MAX].offset +
                                    h.entries[(h.first + h.count - 1) % REWIND_ENTRIES_MAX].bytes;
        if (!apply_difference(h.latest, h.latest_bytes, h.ring + entry.offset, entry.bytes)) {
            rewind_clear();
            return false;
        }
    }
    if (!machine_state_restore(h.latest, h.latest_bytes)) {
        rewind_clear();
        return false;
    }
    h.frames_since_state = 0;
    return true;
}

double rewind_seconds_held() {
    if (h.latest_bytes == 0) return 0.0;
    return double(h.count) * REWIND_FRAMES_PER_STATE / FRAMES_PER_SECOND;
}

size_t rewind_bytes_used() {
    if (!h.block || h.state_room == 0) return 0;
    size_t used = 2 * size_t(h.state_room) + sizeof(RewindEntry) * REWIND_ENTRIES_MAX;
    for (uint32_t i = 0; i < h.count; ++i)
        used += h.entries[(h.first + i) % REWIND_ENTRIES_MAX].bytes;
    return used;
}
