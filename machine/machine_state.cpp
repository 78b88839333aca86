#include "machine/machine_state.h"

#include <cstring>
#include <type_traits>

#include "machine/chip_clock.h"
#include "machine/crtc.h"
#include "machine/crtc_step.h"
#include "machine/fdc.h"
#include "machine/fdc_commands.h"
#include "machine/gate_array.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "machine/tape.h"
#include "machine/z80.h"

namespace {

// Fields the block needs that live scattered in records holding more than the machine: the tape's
// place (the deck also holds the tape itself), the beam's place on the host line, the disk
// controller's last search.
struct ScatteredFields {
    TapeCursor tape_cursor;
    uint64_t tape_tick;
    uint64_t tape_moved_at;
    uint64_t fdc_found_at;
    int32_t beam_x_words;
    int32_t beam_line_counter;
    uint8_t tape_motor;
    uint8_t tape_stopped;
    uint8_t tape_write_level;
    uint8_t tape_write_first_level;
};

MachineStateHeader live_header;
ScatteredFields scattered;

struct Record {
    void* data;
    uint32_t bytes;
};

template <typename T> Record record(T& value) {
    // Copied byte for byte: a record with a constructor, a destructor or an owning member (a
    // vector) cannot be.
    static_assert(std::is_trivially_copyable_v<T>, "a machine state record is copied byte for byte");
    return {&value, static_cast<uint32_t>(sizeof value)};
}

// The chip records, in block order: the only list of them. A record a chip gains goes here.
const Record CHIP_RECORDS[] = {
    record(z80),        record(gate_array),   record(ppi),
    record(crtc),       record(video_timing), record(crtccore::horizontal_matches),
    record(psg),        record(psg_gen),      record(fdc),
    record(chip_clock), record(scattered),
};

uint32_t chip_records_bytes() {
    uint32_t total = 0;
    for (const Record& r : CHIP_RECORDS)
        total += r.bytes;
    return total;
}

void gather_scattered() {
    std::memset(&scattered, 0, sizeof scattered);
    scattered.tape_cursor = tape_deck.cursor;
    scattered.tape_tick = tape_deck.tick;
    scattered.tape_moved_at = tape_deck.moved_at;
    scattered.tape_motor = tape_deck.motor;
    scattered.tape_stopped = tape_deck.stopped;
    scattered.tape_write_level = tape_deck.write_level;
    scattered.tape_write_first_level = tape_deck.write_first_level;
    scattered.fdc_found_at = *fdc_command_scratch().found_at;
    scattered.beam_x_words = render_target.x_words;
    scattered.beam_line_counter = render_target.line_counter;
}

void scatter_fields(const ScatteredFields& from) {
    tape_deck.cursor = from.tape_cursor;
    tape_deck.tick = from.tape_tick;
    tape_deck.moved_at = from.tape_moved_at;
    tape_deck.motor = from.tape_motor != 0;
    tape_deck.stopped = from.tape_stopped != 0;
    tape_deck.write_level = from.tape_write_level;
    tape_deck.write_first_level = from.tape_write_first_level;
    FdcCommandScratch scratch = fdc_command_scratch();
    *scratch.found_at = from.fdc_found_at;
    // The turn is built again from the track when a command needs it.
    *scratch.turn_built = false;
    render_target.x_words = from.beam_x_words;
    render_target.line_counter = from.beam_line_counter;
}

void add(MachineStateLayout& layout, void* live, uint32_t bytes,
         RegionChanges changes = RegionChanges::any_time, uint8_t drive = 0) {
    if (bytes == 0 || layout.count >= MACHINE_STATE_REGIONS_MAX) return;
    layout.regions[layout.count++] = {static_cast<uint8_t*>(live), bytes, changes, drive};
    layout.bytes += bytes;
}

void add_tracks(MachineStateLayout& layout, Drive& drive, uint8_t index, uint32_t& track_bytes) {
    for (auto& cylinder : drive.track)
        for (Track& track : cylinder)
            if (track.data && track.size) {
                add(layout, track.data, track.size, RegionChanges::with_disk_write, index);
                track_bytes += track.size;
            }
}

uint32_t ram_bytes() {
    return ram ? static_cast<uint32_t>(ram_allocated_kb) * 1024u : 0;
}

// A track's data block and length as a block holds them in its copy of a drive record.
struct TrackPlace {
    uint8_t* data;
    uint32_t size;
};
TrackPlace saved_track(const uint8_t* drive_record, int cylinder, int side) {
    const uint8_t* at =
        drive_record + offsetof(Drive, track) + (size_t(cylinder) * DSK_MAX_SIDES + side) * sizeof(Track);
    TrackPlace place;
    std::memcpy(&place.data, at + offsetof(Track, data), sizeof place.data);
    std::memcpy(&place.size, at + offsetof(Track, size), sizeof place.size);
    return place;
}

bool same_tracks(const uint8_t* drive_record, const Drive& live) {
    for (int cylinder = 0; cylinder < DSK_MAX_TRACKS; ++cylinder)
        for (int side = 0; side < DSK_MAX_SIDES; ++side) {
            TrackPlace saved = saved_track(drive_record, cylinder, side);
            const Track& now = live.track[cylinder][side];
            if (saved.data != now.data || saved.size != now.size) return false;
        }
    return true;
}

} // namespace

void machine_state_layout(MachineStateLayout& layout) {
    gather_scattered();
    layout.count = 0;
    layout.bytes = 0;
    layout.disk_chip_region = -1;
    add(layout, &live_header, sizeof live_header);
    for (const Record& r : CHIP_RECORDS) {
        if (r.data == &fdc) layout.disk_chip_region = layout.count;
        add(layout, r.data, r.bytes);
    }
    FdcCommandScratch scratch = fdc_command_scratch();
    add(layout, scratch.read_out, scratch.read_out_bytes, RegionChanges::with_disk_chip);
    add(layout, ram, ram_bytes());
    uint32_t* drive_offset = layout.drive_offset;
    drive_offset[0] = layout.bytes;
    add(layout, &drive_a, sizeof drive_a, RegionChanges::with_disk_chip);
    drive_offset[1] = layout.bytes;
    add(layout, &drive_b, sizeof drive_b, RegionChanges::with_disk_chip);
    uint32_t track_bytes = 0;
    add_tracks(layout, drive_a, 0, track_bytes);
    add_tracks(layout, drive_b, 1, track_bytes);

    std::memset(&live_header, 0, sizeof live_header);
    live_header.magic = MACHINE_STATE_MAGIC;
    live_header.version = MACHINE_STATE_VERSION;
    live_header.records_bytes = chip_records_bytes();
    live_header.bytes = layout.bytes;
    live_header.ram_bytes = ram_bytes();
    live_header.drive_offset[0] = drive_offset[0];
    live_header.drive_offset[1] = drive_offset[1];
    live_header.track_bytes = track_bytes;
    live_header.tape_ticks = tape_deck.tape.length_ticks;
}

uint32_t machine_state_bytes() {
    static MachineStateLayout layout;
    machine_state_layout(layout);
    return layout.bytes;
}

bool machine_state_save(uint8_t* buffer, size_t capacity) {
    static MachineStateLayout layout;
    machine_state_layout(layout);
    if (!buffer || capacity < layout.bytes) return false;
    uint8_t* out = buffer;
    for (int i = 0; i < layout.count; ++i) {
        std::memcpy(out, layout.regions[i].live, layout.regions[i].bytes);
        out += layout.regions[i].bytes;
    }
    return true;
}

bool machine_state_fits(const uint8_t* buffer, size_t length) {
    if (!buffer || length < sizeof(MachineStateHeader)) return false;
    static MachineStateLayout layout;
    machine_state_layout(layout);
    MachineStateHeader saved;
    std::memcpy(&saved, buffer, sizeof saved);
    const MachineStateHeader& live = live_header;
    if (saved.magic != live.magic || saved.version != live.version ||
        saved.records_bytes != live.records_bytes)
        return false;
    if (saved.bytes != length || saved.bytes != live.bytes || saved.ram_bytes != live.ram_bytes ||
        saved.track_bytes != live.track_bytes || saved.tape_ticks != live.tape_ticks)
        return false;
    const Drive* drives[2] = {&drive_a, &drive_b};
    for (int d = 0; d < 2; ++d) {
        if (saved.drive_offset[d] != live.drive_offset[d]) return false;
        if (!same_tracks(buffer + saved.drive_offset[d], *drives[d])) return false;
    }
    return true;
}

bool machine_state_restore(const uint8_t* buffer, size_t length) {
    if (!machine_state_fits(buffer, length)) return false;
    static MachineStateLayout layout;
    machine_state_layout(layout);
    // The host's own: the routine of the sound format the device was opened with, and the
    // generation of the CRTC's match table, which must move on so that no plan kept for a table
    // of the abandoned future is taken for the restored one.
    const SynthRoutine synth = psg.synth;
    const uint32_t generation = crtccore::horizontal_matches.generation;
    const uint8_t* in = buffer;
    for (int i = 0; i < layout.count; ++i) {
        std::memcpy(layout.regions[i].live, in, layout.regions[i].bytes);
        in += layout.regions[i].bytes;
    }
    psg.synth = synth;
    crtccore::horizontal_matches.generation = generation + 1 == 0 ? 1 : generation + 1;
    scatter_fields(scattered);
    // The memory map, the page layouts of the restored bank, the inks' display pixels and the
    // beam's plans are derived from the records.
    build_ram_config_table();
    select_upper_rom(gate_array.upper_rom_number);
    update_memory_map();
    gate_array_refresh_inks();
    render_target_rewind();
    return true;
}
