#include "machine/fdc_commands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "machine/fdc_track.h"

namespace {

// Parameter bytes, by index into fdc.cmd.
constexpr int CMD_UNIT = 1;   // bit 0 drive, bit 2 head
constexpr int CMD_C = 2;
constexpr int CMD_R = 4;
constexpr int CMD_N = 5;
constexpr int CMD_EOT = 6;
constexpr int CMD_DTL = 8;    // scans: STP
constexpr int CMD_STP = 8;
constexpr int CMD_SEEK_TRACK = 2;
constexpr int CMD_FORMAT_N = 2;
constexpr int CMD_FORMAT_SC = 3;
constexpr int CMD_FORMAT_GPL = 4;
constexpr int CMD_FORMAT_FILLER = 5;
constexpr uint8_t UNIT_DRIVE = 0x01;
constexpr uint8_t UNIT_HEAD = 0x04;
constexpr uint8_t UNIT_BITS = 0x07;

constexpr uint8_t BAD_CYLINDER = 0xFF;  // a sector ID with C = 0xFF marks a bad cylinder
constexpr uint8_t MAX_SCAN_STEP = 2;
constexpr uint32_t SHORT_SECTOR_LIMIT = 128;  // N = 0: DTL bytes, at most this many
constexpr uint32_t CRC_BYTES = 2;

// A read that runs past what the image stores for its sector gets its bytes from here: the stored
// copy, then what follows it on the turn. A write longer than the stored sector lands here too and
// goes back into the sector when it ends. The longest transfer is one sector of size code 8.
uint8_t read_out[128u << DISK_MAX_SIZE_CODE];
uint8_t turn[DISK_TURN_BUFFER_BYTES];
// The turn of the selected track as built for the running command (a command's reads do not
// change the track; a write that goes back into a sector forgets it).
bool turn_built;
uint32_t turn_length;

// ---- The turning disk ---------------------------------------------------------------------

uint32_t turn_bytes_of(const Track& track) {
    uint32_t bytes = track.turn_bytes;
    return bytes < DISK_TURN_BYTES_LEAST || bytes > DISK_TURN_BYTES_MOST ? DISK_TURN_BYTES : bytes;
}

// The time the head takes to pass `bytes` bytes of the track.
uint64_t cycles_of(const Track& track, uint64_t bytes) { return bytes * DISK_TURN_CYCLES / turn_bytes_of(track); }

// Where the head is on the turn at elapsed time `when` of the command, in cycles past the index.
uint32_t angle_at(uint64_t when) { return static_cast<uint32_t>((fdc.start_angle + when) % DISK_TURN_CYCLES); }

// Cycles from elapsed time `from` until the head reaches angle `angle` of the turn.
uint64_t until_angle(uint64_t from, uint32_t angle) {
    return (uint64_t(angle) + DISK_TURN_CYCLES - angle_at(from)) % DISK_TURN_CYCLES;
}

// The elapsed time of the second index pulse after `from`: a search that has not found its
// sector by then gives up.
uint64_t second_index_after(uint64_t from) {
    uint32_t angle = angle_at(from);
    return from + (DISK_TURN_CYCLES - angle) + DISK_TURN_CYCLES;
}

// The head on the turn when the command's last byte arrived: the processor's time so far.
void start_clock() {
    turn_built = false;
    fdc.command_start = fdc_now();
    fdc.start_angle = static_cast<uint32_t>(fdc.command_start % DISK_TURN_CYCLES);
    fdc.head_free = 0;
}

// Cycles since the command started.
uint64_t elapsed() { return fdc_now() - fdc.command_start; }

// A search starts where the head is: past the field last read, or later when the processor took
// longer than the disk.
uint64_t search_start() {
    uint64_t now = elapsed();
    return fdc.head_free > now ? fdc.head_free : now;
}

uint32_t sector_angle(const Track& track, const Sector& sector) {
    return static_cast<uint32_t>(cycles_of(track, sector.position % turn_bytes_of(track)));
}

// The sector whose ID field begins under the head first from elapsed time `from`, and when.
int next_sector_passing(const Track& track, uint64_t from, uint64_t* at) {
    int best = -1;
    uint64_t best_wait = 0;
    for (uint32_t k = 0; k < track.sector_count; ++k) {
        uint64_t wait = until_angle(from, sector_angle(track, track.sector[k]));
        if (best < 0 || wait < best_wait) {
            best = static_cast<int>(k);
            best_wait = wait;
        }
    }
    *at = from + best_wait;
    return best;
}

// Holds a known result until the head has passed what the command read (fdc.head_free).
void hold_result() {
    if (fdc.head_free <= elapsed()) return;
    fdc.phase = FDC_PHASE_WAIT;
    fdc.wait_for_result = 1;
    fdc.wait_until = fdc.command_start + fdc.head_free;
}

// The data field arrives at time `when` of the command: until then the controller asks for nothing.
void wait_for_data(uint64_t when) {
    fdc.timeout = FDC_SECTOR_TIMEOUT;
    fdc.status_delay = 1;
    if (when <= elapsed()) return;
    fdc.phase = FDC_PHASE_WAIT;
    fdc.wait_for_result = 0;
    fdc.wait_until = fdc.command_start + when;
}

// When the ID found by the last search began to pass the head.
uint64_t found_at;

void select_drive() { fdc.selected_drive = (fdc.cmd[CMD_UNIT] & UNIT_DRIVE) ? &drive_b : &drive_a; }

// Clears the result, puts the unit bits in ST0 and adds abnormal termination + NR when the drive
// has no disk or the motor is off.
bool check_ready() {
    std::memset(fdc.res, 0, sizeof fdc.res);
    fdc.res[RES_ST0] = fdc.cmd[CMD_UNIT] & UNIT_BITS;
    bool ready = fdc.selected_drive->tracks != 0 && fdc.motor == 1;
    if (!ready) fdc.res[RES_ST0] += ST0_ABNORMAL | ST0_NR;
    return ready;
}

// Only the head position picks the track, never the command's C; a one-sided image answers on
// both heads.
void select_track() {
    uint32_t side = fdc.selected_drive->sides == 1 ? (fdc.cmd[CMD_UNIT] & UNIT_HEAD) >> 2 : 0;
    uint32_t cylinder = fdc.selected_drive->head_track;
    if (cylinder > FDC_SEEK_LIMIT) cylinder = FDC_SEEK_LIMIT;
    fdc.selected_track = &fdc.selected_drive->track[cylinder][side];
}

void enter_result(const uint8_t* chrn) {
    std::memcpy(fdc.res + RES_C, chrn, 4);
    fdc.phase = FDC_PHASE_RESULT;
    hold_result();
}
void enter_result_with_command_id() { enter_result(fdc.cmd + CMD_C); }

void end_no_data() {
    fdc.res[RES_ST0] |= ST0_ABNORMAL;
    fdc.res[RES_ST1] |= ST1_ND;
    enter_result_with_command_id();
}

void end_of_cylinder_status() {
    fdc.res[RES_ST0] |= ST0_ABNORMAL;
    fdc.res[RES_ST1] |= ST1_EN;
    if ((fdc.res[RES_ST1] & 0x7F) || (fdc.res[RES_ST2] & 0x7F)) {
        fdc.res[RES_ST1] &= ~ST1_EN;
        if (fdc.res[RES_ST1] & ST1_DE)
            fdc.res[RES_ST2] &= ~ST2_CM;
        else if (fdc.res[RES_ST2] & ST2_DD)
            fdc.res[RES_ST2] &= ~ST2_CM;
        else if (fdc.res[RES_ST2] & ST2_CM)
            fdc.res[RES_ST0] &= ~ST0_IC_MASK;  // deleted data read on purpose: normal termination
    }
    enter_result_with_command_id();
}

// The processor missed bytes of the sector just finished (reads: dropped, writes: 0xFF stored).
bool end_on_overrun() {
    if (!(fdc.flags & FDC_FLAG_OVERRUN)) return false;
    fdc.flags &= ~FDC_FLAG_OVERRUN;
    fdc.res[RES_ST0] |= ST0_ABNORMAL;
    fdc.res[RES_ST1] |= ST1_OR;
    enter_result_with_command_id();
    return true;
}

// The search meets the IDs in the order they pass the head from `from`; two passes of the index
// hole without the wanted ID: not found. Sectors passed on the way tell whether the head sits on a
// wrong (WC) or a bad (BC) cylinder. Of two sectors with the wanted ID, the one the head meets
// first is found.
bool find_sector(uint64_t from) {
    Drive& drive = *fdc.selected_drive;
    const Track& track = *fdc.selected_track;
    int found = -1;
    uint64_t found_wait = 0;
    for (uint32_t k = 0; k < track.sector_count; ++k) {
        if (std::memcmp(track.sector[k].chrn, fdc.cmd + CMD_C, 4) != 0) continue;
        uint64_t wait = until_angle(from, sector_angle(track, track.sector[k]));
        if (found < 0 || wait < found_wait) {
            found = static_cast<int>(k);
            found_wait = wait;
        }
    }
    uint8_t wanted_c = fdc.cmd[CMD_C];
    for (uint32_t k = 0; k < track.sector_count; ++k) {
        const Sector& sector = track.sector[k];
        if (found >= 0 && until_angle(from, sector_angle(track, sector)) >= found_wait) continue;
        if (found < 0 || std::memcmp(sector.chrn, fdc.cmd + CMD_C, 4) != 0) {
            if (sector.chrn[0] == BAD_CYLINDER)
                fdc.res[RES_ST2] |= ST2_BC;
            else if (sector.chrn[0] != wanted_c)
                fdc.res[RES_ST2] |= ST2_WC;
        }
    }
    if (found >= 0) fdc.res[RES_ST2] &= ~(ST2_WC | ST2_BC);
    if (fdc.res[RES_ST2] & ST2_BC) fdc.res[RES_ST2] &= ~ST2_WC;
    if (found < 0) {
        drive.sector_index = 0;
        fdc.head_free = second_index_after(from);
        return false;
    }
    drive.sector_index = static_cast<uint32_t>(found);
    found_at = from + found_wait;
    return true;
}

Sector& sector_under_head() { return fdc.selected_track->sector[fdc.selected_drive->sector_index]; }

uint32_t size_code_length(uint8_t n) { return sector_size_of_code(n); }

// Bytes moved per sector by the read and write commands: 128 x 2^N, or DTL (at most 128) for N = 0.
uint32_t data_length() {
    uint8_t n = fdc.cmd[CMD_N];
    if (n != 0) return size_code_length(n);
    uint32_t dtl = fdc.cmd[CMD_DTL];
    return dtl < SHORT_SECTOR_LIMIT ? dtl : SHORT_SECTOR_LIMIT;
}

// What a read of `length` bytes from the copy `copy` of the sector meets: the copy, then the
// turn from where it ends (its CRC and gap 3, the next sector's ID and data, ...).
void fill_read_out(const Track& track, const Sector& sector, uint32_t copy, uint32_t length) {
    uint32_t copy_bytes = sector_copy_bytes(sector);
    uint32_t from_copy = copy_bytes < length ? copy_bytes : length;
    if (from_copy > 0 && sector.data) std::memcpy(read_out, sector.data + uint64_t(copy) * copy_bytes, from_copy);
    if (from_copy == length) return;
    if (!turn_built) {
        turn_length = build_turn(track, turn);
        turn_built = true;
    }
    uint32_t at = static_cast<uint32_t>((uint64_t(sector.position) + ID_TO_DATA_BYTES + copy_bytes) % turn_length);
    for (uint32_t i = from_copy; i < length;) {
        uint32_t piece = turn_length - at < length - i ? turn_length - at : length - i;
        std::memcpy(read_out + i, turn + at, piece);
        i += piece;
        at = 0;
    }
}

// A sector of length 0 (N = 0 with DTL = 0) moves no byte; the command ends at once, as after
// the last sector. The data field comes `ID_TO_DATA_BYTES` after the ID field the search found;
// the head has passed the sector once its data and CRC have gone by. A read takes the weak
// sector's next copy; bytes past what the image stores come from the turn (read_out).
void start_transfer(Sector& sector, uint32_t length) {
    if (length == 0) {
        end_of_cylinder_status();
        return;
    }
    Track& track = *fdc.selected_track;
    uint64_t data_at = found_at + cycles_of(track, ID_TO_DATA_BYTES);
    fdc.head_free = data_at + cycles_of(track, uint64_t(length) + CRC_BYTES);
    uint32_t copy_bytes = sector_copy_bytes(sector);
    bool writing = fdc.direction == FDC_FROM_PROCESSOR && !fdc_is_scan();
    uint32_t copy = 0;
    if (!writing && sector.copies > 1) {
        copy = sector.next_copy;
        sector.next_copy = static_cast<uint8_t>((copy + 1) % sector.copies);
    }
    fdc.sector = &sector;
    fdc.sector_block = track.data;
    fdc.transfer_left = static_cast<int32_t>(length);
    bool direct = sector.data && track.data && length <= copy_bytes && (!writing || sector.copies == 1);
    fdc.copy_back = !direct && writing;
    if (direct) {
        fdc.data_pos = sector.data + uint64_t(copy) * copy_bytes;
        fdc.data_start = track.data;
        fdc.data_end = track.data + track.size;
    } else {
        fill_read_out(track, sector, copy, length);
        fdc.data_pos = read_out;
        fdc.data_start = read_out;
        fdc.data_end = read_out + length;
    }
    wait_for_data(data_at);
}

// A write that ran in read_out goes into every copy of its sector, as far as the image stores it.
void write_back_read_out() {
    if (!fdc.copy_back) return;
    fdc.copy_back = false;
    turn_built = false;
    Sector& sector = *fdc.sector;
    const Track& track = *fdc.selected_track;
    if (!sector.data || track.data != fdc.sector_block || track.data == nullptr) return;
    uint32_t copy_bytes = sector_copy_bytes(sector);
    uint32_t length = fdc.data_end > fdc.data_start ? static_cast<uint32_t>(fdc.data_end - fdc.data_start) : 0;
    uint32_t bytes = copy_bytes < length ? copy_bytes : length;
    for (uint32_t c = 0; c < sector.copies; ++c) {
        uint64_t at = uint64_t(c) * copy_bytes;
        if (sector.data + at + bytes > track.data + track.size) break;
        std::memcpy(sector.data + at, read_out, bytes);
    }
}

// A sector skipped for its mark still passes under the head: the search goes on after it.
void skip_sector(const Sector& sector) {
    const Track& track = *fdc.selected_track;
    fdc.head_free = found_at + cycles_of(track, uint64_t(ID_TO_DATA_BYTES) + sector_size_of_code(sector.chrn[3]) + CRC_BYTES);
}

// Read Data, Read Deleted Data. A sector whose mark is not the one asked for is skipped with SK
// and otherwise read as the last sector of the command.
void setup_read_sector() {
    for (;;) {
        if (!find_sector(search_start())) return end_no_data();
        Sector& sector = sector_under_head();
        fdc.res[RES_ST1] = sector.st1 & SECTOR_ST1_REPORTED;
        fdc.res[RES_ST2] = sector.st2 & SECTOR_ST2_REPORTED;
        if (fdc.cmd[0] == FDC_OP_READ_DELETED_DATA) fdc.res[RES_ST2] ^= ST2_CM;
        if ((fdc.flags & FDC_FLAG_SKIP) && (fdc.res[RES_ST2] & ST2_CM)) {
            skip_sector(sector);
            if (fdc.cmd[CMD_R] == fdc.cmd[CMD_EOT]) return end_of_cylinder_status();
            ++fdc.cmd[CMD_R];
            continue;
        }
        if (fdc.res[RES_ST2] & ST2_CM) fdc.cmd[CMD_EOT] = fdc.cmd[CMD_R];
        return start_transfer(sector, data_length());
    }
}

// Read Track takes the sectors in the order they pass the head, whatever their IDs.
void setup_read_track_sector() {
    Drive& drive = *fdc.selected_drive;
    int next = next_sector_passing(*fdc.selected_track, search_start(), &found_at);
    drive.sector_index = next < 0 ? 0 : static_cast<uint32_t>(next);
    Sector& sector = sector_under_head();
    if (std::memcmp(sector.chrn, fdc.cmd + CMD_C, 4) != 0) fdc.res[RES_ST1] |= ST1_ND;
    fdc.res[RES_ST2] &= ~ST2_CM;
    fdc.res[RES_ST1] |= sector.st1 & SECTOR_ST1_REPORTED;
    fdc.res[RES_ST2] |= sector.st2 & SECTOR_ST2_REPORTED;
    start_transfer(sector, data_length());
}

void setup_write_sector() {
    if (!find_sector(search_start())) return end_no_data();
    Sector& sector = sector_under_head();
    sector.st1 = 0;
    sector.st2 = fdc.cmd[0] == FDC_OP_WRITE_DELETED_DATA ? ST2_CM : 0;
    fdc.selected_drive->changed = true;
    start_transfer(sector, data_length());
}

void setup_scan_sector() {
    for (;;) {
        if (!find_sector(search_start())) return end_no_data();
        Sector& sector = sector_under_head();
        fdc.res[RES_ST1] = sector.st1 & SECTOR_ST1_REPORTED;
        fdc.res[RES_ST2] = sector.st2 & ST2_CM;
        if ((fdc.flags & FDC_FLAG_SKIP) && (fdc.res[RES_ST2] & ST2_CM)) {
            skip_sector(sector);
            if (fdc.cmd[CMD_R] == fdc.cmd[CMD_EOT]) return end_of_cylinder_status();
            fdc.cmd[CMD_R] += fdc.cmd[CMD_STP];
            continue;
        }
        if (fdc.res[RES_ST2] & ST2_CM) fdc.cmd[CMD_EOT] = fdc.cmd[CMD_R];
        fdc.res[RES_ST2] |= ST2_SH;
        fdc.flags &= ~FDC_FLAG_SCAN_FAILED;
        return start_transfer(sector, size_code_length(fdc.cmd[CMD_N]));
    }
}

// Common start of the data commands: not ready or an unformatted track ends the command.
bool start_data_command(bool needs_formatted_track) {
    start_clock();
    fdc.copy_back = false;
    select_drive();
    if (!check_ready()) {
        enter_result_with_command_id();
        return false;
    }
    select_track();
    if (needs_formatted_track && fdc.selected_track->sector_count == 0) {
        // No address mark comes round: the controller gives up at the second index pulse.
        fdc.head_free = second_index_after(0);
        fdc.res[RES_ST0] |= ST0_ABNORMAL;
        fdc.res[RES_ST1] |= ST1_MA;
        enter_result_with_command_id();
        return false;
    }
    return true;
}

// The sectors a Format Track leaves, in the order they pass the index. The controller writes the
// preamble and then SC sectors - ID field, gap 2, data field of the command's N, gap 3 - however
// long they come out: a format longer than a turn runs on past the index and writes over the
// track's start. What stays is the last turn written, the sectors whose ID fields lie wholly in
// it. A track holds at most DSK_MAX_SECTORS of them (the most an image keeps; real hardware: a
// disk can hold more of the smallest sectors, the later ones are not kept here).
int formatted_sectors(uint32_t count, uint32_t length, uint32_t gap3, uint8_t survivors[DSK_MAX_SECTORS],
                      uint32_t positions[DSK_MAX_SECTORS]) {
    const uint64_t pitch = uint64_t(FDC_FORMAT_SECTOR_OVERHEAD) + length + gap3;
    const uint64_t end = TRACK_PREAMBLE_BYTES + pitch * count;
    const uint64_t last_turn = end > DISK_TURN_BYTES ? end - DISK_TURN_BYTES : 0;
    struct Place {
        uint32_t on_turn;
        uint8_t index;
    } places[256];
    int kept = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t at = TRACK_PREAMBLE_BYTES + pitch * k;
        if (at >= last_turn) places[kept++] = {uint32_t(at % DISK_TURN_BYTES), uint8_t(k)};
    }
    std::stable_sort(places, places + kept, [](const Place& a, const Place& b) { return a.on_turn < b.on_turn; });
    if (kept > DSK_MAX_SECTORS) kept = DSK_MAX_SECTORS;
    for (int i = 0; i < kept; ++i) {
        survivors[i] = places[i].index;
        positions[i] = places[i].on_turn;
    }
    return kept;
}

// Format Track, once all SC x 4 ID bytes have arrived. The sectors keep the IDs the processor
// gave, whatever size code they claim; each stores the command's N bytes of filler.
void finish_format() {
    Track& track = *fdc.selected_track;
    fdc.selected_drive->changed = true;
    std::free(track.data);
    track.data = nullptr;
    track.size = 0;
    track.sector_count = 0;
    uint32_t count = fdc.cmd[CMD_FORMAT_SC];
    uint32_t length = size_code_length(fdc.cmd[CMD_FORMAT_N]);
    uint8_t survivors[DSK_MAX_SECTORS];
    uint32_t positions[DSK_MAX_SECTORS];
    const uint32_t kept = uint32_t(formatted_sectors(count, length, fdc.cmd[CMD_FORMAT_GPL], survivors, positions));
    if (kept > 0) {
        track.data = static_cast<uint8_t*>(std::malloc(size_t(kept) * length));
        if (track.data) {
            std::memset(track.data, fdc.cmd[CMD_FORMAT_FILLER], size_t(kept) * length);
            track.size = kept * length;
            track.sector_count = kept;
            for (uint32_t i = 0; i < kept; ++i) {
                Sector& sector = track.sector[i];
                std::memcpy(sector.chrn, fdc.format_ids + 4 * survivors[i], 4);
                sector.st1 = 0;
                sector.st2 = 0;
                sector.stored = length;
                sector.next_copy = 0;
                sector.data = track.data + i * length;
            }
        }
    }
    track.gap3 = fdc.cmd[CMD_FORMAT_GPL];
    track.filler = fdc.cmd[CMD_FORMAT_FILLER];
    track.turn_bytes = DISK_TURN_BYTES;
    place_sectors(track);
    // The sectors lie where they were written (the ID's size code may claim another length).
    for (uint32_t i = 0; i < track.sector_count; ++i) track.sector[i].position = positions[i];
    fdc.head_free += DISK_TURN_CYCLES;
    static const uint8_t no_id[4] = {};
    enter_result(count > 0 ? fdc.format_ids + 4 * (count - 1) : no_id);
    fdc.res[RES_N] = fdc.cmd[CMD_FORMAT_N];
    // Missed ID bytes arrived as 0xFF: the command reports it itself.
    if (fdc.flags & FDC_FLAG_OVERRUN) {
        fdc.flags &= ~FDC_FLAG_OVERRUN;
        fdc.res[RES_ST0] |= ST0_ABNORMAL;
        fdc.res[RES_ST1] |= ST1_OR;
    }
}

}  // namespace

FdcCommandScratch fdc_command_scratch() { return {read_out, sizeof read_out, &found_at, &turn_built}; }

bool fdc_is_scan() {
    return fdc.cmd[0] == FDC_OP_SCAN_EQUAL || fdc.cmd[0] == FDC_OP_SCAN_LOW_OR_EQUAL ||
           fdc.cmd[0] == FDC_OP_SCAN_HIGH_OR_EQUAL;
}

// ---- Command handlers -----------------------------------------------------------------------

// Only the step rate (SRT, the high half of the first parameter) matters without DMA and head load.
void fdc_cmd_specify() {
    fdc.step_cycles = (FDC_STEP_RATES - (fdc.cmd[CMD_UNIT] >> 4)) * FDC_STEP_UNIT_CYCLES;
    fdc.phase = FDC_PHASE_COMMAND;
}

void fdc_cmd_sense_drive_status() {
    select_drive();
    const Drive& drive = *fdc.selected_drive;
    uint8_t st3 = fdc.cmd[CMD_UNIT] & UNIT_BITS;
    if (drive.tracks == 0)
        st3 += ST3_WP | ST3_TS;
    else if (fdc.motor == 1)
        st3 += ST3_RY;
    if (drive.head_track == 0) st3 += ST3_T0;
    fdc.res[RES_ST0] = st3;
    fdc.phase = FDC_PHASE_RESULT;
}

// The head steps at the step rate: the seek ends, and Sense Interrupt Status reports it, once it
// has made every step.
void fdc_cmd_seek() {
    select_drive();
    int unit = (fdc.cmd[CMD_UNIT] & UNIT_DRIVE) ? 1 : 0;
    fdc.seek_done[unit] = fdc_now();
    if (check_ready()) {
        uint32_t target = fdc.cmd[CMD_SEEK_TRACK];
        if (target > FDC_SEEK_LIMIT) target = FDC_SEEK_LIMIT;
        uint32_t from = fdc.selected_drive->head_track;
        uint32_t steps = target > from ? target - from : from - target;
        fdc.seek_done[unit] += uint64_t(steps) * fdc.step_cycles;
        fdc.selected_drive->head_track = target;
    }
    // What the readiness check found goes into the seek end's ST0, whatever comes in between.
    fdc.seek_st0[unit] = fdc.res[RES_ST0] & 0xF8;
    fdc.flags |= (fdc.cmd[CMD_UNIT] & UNIT_DRIVE) ? FDC_FLAG_SEEK_END_B : FDC_FLAG_SEEK_END_A;
    fdc.phase = FDC_PHASE_COMMAND;
}

void fdc_cmd_recalibrate() {
    fdc.cmd[CMD_SEEK_TRACK] = 0;
    fdc_cmd_seek();
}

void fdc_cmd_sense_interrupt_status() {
    const Drive* drive;
    uint64_t now = fdc_now();
    if ((fdc.flags & FDC_FLAG_SEEK_END_A) && now >= fdc.seek_done[0]) {
        fdc.res[RES_ST0] = static_cast<uint8_t>(fdc.seek_st0[0] + ST0_SE);
        fdc.flags &= ~(FDC_FLAG_SEEK_END_A | FDC_FLAG_CHANGE_A);
        drive = &drive_a;
    } else if ((fdc.flags & FDC_FLAG_SEEK_END_B) && now >= fdc.seek_done[1]) {
        fdc.res[RES_ST0] = static_cast<uint8_t>(fdc.seek_st0[1] + ST0_SE + 1);
        fdc.flags &= ~(FDC_FLAG_SEEK_END_B | FDC_FLAG_CHANGE_B);
        drive = &drive_b;
    } else if (fdc.flags & FDC_FLAG_CHANGE_A) {
        fdc.res[RES_ST0] = (drive_a.tracks == 0 || fdc.motor != 1) ? ST0_CHANGE | ST0_NR : ST0_CHANGE;
        fdc.flags &= ~FDC_FLAG_CHANGE_A;
        drive = &drive_a;
    } else if (fdc.flags & FDC_FLAG_CHANGE_B) {
        fdc.res[RES_ST0] = ((drive_b.tracks == 0 || fdc.motor != 1) ? ST0_CHANGE | ST0_NR : ST0_CHANGE) + 1;
        fdc.flags &= ~FDC_FLAG_CHANGE_B;
        drive = &drive_b;
    } else {
        fdc.res[RES_ST0] = ST0_INVALID;
        fdc.res_length = 1;
        fdc.phase = FDC_PHASE_RESULT;
        return;
    }
    fdc.res[RES_ST1] = static_cast<uint8_t>(drive->head_track);
    fdc.phase = FDC_PHASE_RESULT;
}

void fdc_cmd_read_data() {
    if (start_data_command(true)) setup_read_sector();
}

void fdc_cmd_write_data() {
    if (start_data_command(true)) setup_write_sector();
}

// Read Track starts at the index pulse.
void fdc_cmd_read_track() {
    if (!start_data_command(true)) return;
    fdc.cmd[CMD_R] = 1;
    fdc.selected_drive->sector_index = 0;
    fdc.head_free = until_angle(0, 0);
    setup_read_track_sector();
}

void fdc_cmd_scan() {
    if (!start_data_command(true)) return;
    if (fdc.cmd[CMD_STP] > MAX_SCAN_STEP) fdc.cmd[CMD_STP] = MAX_SCAN_STEP;
    // A step of 0 would scan one sector again and again; the chip knows steps 1 and 2 only.
    if (fdc.cmd[CMD_STP] == 0) fdc.cmd[CMD_STP] = 1;
    fdc.flags |= FDC_FLAG_SCAN;
    setup_scan_sector();
}

// Read ID gives the ID field that passes under the head next, once it has passed.
void fdc_cmd_read_id() {
    start_clock();
    select_drive();
    if (!check_ready()) {
        fdc.phase = FDC_PHASE_RESULT;
        return;
    }
    select_track();
    const Track& track = *fdc.selected_track;
    if (track.sector_count == 0) {
        fdc.head_free = second_index_after(0);
        fdc.res[RES_ST0] |= ST0_ABNORMAL;
        fdc.res[RES_ST1] |= ST1_MA;
        enter_result_with_command_id();
        return;
    }
    Drive& drive = *fdc.selected_drive;
    uint64_t at = 0;
    int index = next_sector_passing(track, 0, &at);
    drive.sector_index = static_cast<uint32_t>(index);
    fdc.head_free = at + cycles_of(track, ID_FIELD_BYTES);
    enter_result(track.sector[index].chrn);
}

void fdc_cmd_format_track() {
    if (!start_data_command(false)) return;
    uint32_t id_bytes = fdc.cmd[CMD_FORMAT_SC] * 4u;
    // SC = 0 expects no ID byte: the track is formatted without sectors in one turn.
    if (id_bytes == 0) {
        fdc.head_free = until_angle(0, 0);
        return finish_format();
    }
    fdc.transfer_left = static_cast<int32_t>(id_bytes);
    fdc.data_pos = fdc.format_ids;
    fdc.data_start = fdc.format_ids;
    fdc.data_end = fdc.format_ids + id_bytes;
    // Formatting starts at the index pulse and writes one whole turn.
    uint64_t index = until_angle(0, 0);
    fdc.head_free = index;
    wait_for_data(index);
}

// ---- Execution phase: ends of sectors ------------------------------------------------------

void fdc_read_sector_finished() {
    ++fdc.selected_drive->sector_index;
    if (end_on_overrun()) return;
    if (fdc.cmd[0] == FDC_OP_READ_TRACK) {
        if (--fdc.cmd[CMD_EOT] == 0) {
            fdc.res[RES_ST1] |= ST1_EN;
            fdc.res[RES_ST0] |= ST0_ABNORMAL;
            return enter_result_with_command_id();
        }
        if (fdc.selected_drive->sector_index >= fdc.selected_track->sector_count) fdc.selected_drive->sector_index = 0;
        ++fdc.cmd[CMD_R];
        return setup_read_track_sector();
    }
    bool error = (fdc.res[RES_ST1] & (ST1_DE | ST1_OR | ST1_MA)) || (fdc.res[RES_ST2] & (ST2_DD | ST2_MD));
    if (!error && fdc.cmd[CMD_R] != fdc.cmd[CMD_EOT]) {
        ++fdc.cmd[CMD_R];
        return setup_read_sector();
    }
    end_of_cylinder_status();
}

void fdc_write_sector_finished() {
    if (fdc.cmd[0] == FDC_OP_FORMAT_TRACK) return finish_format();
    write_back_read_out();
    // The processor was too slow and 0xFF went into the sector: the write reports it at once.
    if (end_on_overrun()) return;
    if (fdc_is_scan()) {
        if (fdc.flags & FDC_FLAG_SCAN_FAILED) {
            if (fdc.cmd[CMD_R] == fdc.cmd[CMD_EOT]) {
                fdc.res[RES_ST2] |= ST2_SN;
            } else {
                fdc.cmd[CMD_R] += fdc.cmd[CMD_STP];
                return setup_scan_sector();
            }
        }
        return enter_result_with_command_id();
    }
    if (fdc.cmd[CMD_R] != fdc.cmd[CMD_EOT]) {
        ++fdc.cmd[CMD_R];
        return setup_write_sector();
    }
    fdc.res[RES_ST0] |= ST0_ABNORMAL;
    fdc.res[RES_ST1] |= ST1_EN;
    enter_result_with_command_id();
}

// The disk under a running transfer was ejected or replaced (a load from the menu without a
// reset): the old data block is gone, so the command ends as "not ready" instead of touching it.
bool fdc_transfer_area_gone() {
    // The common case first: a sector's bytes straight from its track's block.
    const Track& track = *fdc.selected_track;
    if (fdc.data_start == track.data && track.data != nullptr && fdc.data_end == track.data + track.size &&
        fdc.data_pos >= track.data && fdc.data_pos < fdc.data_end)
        return false;
    if (fdc.data_end != nullptr && (fdc.data_start == fdc.format_ids || fdc.data_start == read_out)) return false;
    fdc.flags &= ~FDC_FLAG_OVERRUN;
    fdc.res[RES_ST0] |= ST0_ABNORMAL | ST0_NR;
    enter_result_with_command_id();
    return true;
}

void fdc_wait_over() {
    if (fdc.wait_for_result) {
        fdc.phase = FDC_PHASE_RESULT;
        return;
    }
    fdc.phase = FDC_PHASE_EXECUTION;
    fdc.timeout = FDC_SECTOR_TIMEOUT;
    fdc.status_delay = 1;
}

bool fdc_scan_condition_holds(uint8_t disk, uint8_t processor) {
    switch (fdc.cmd[0]) {
    case FDC_OP_SCAN_LOW_OR_EQUAL: return disk <= processor;
    case FDC_OP_SCAN_HIGH_OR_EQUAL: return disk >= processor;
    default: return disk == processor;
    }
}
