#include "media/snapshot.h"

#include "base/safe_file.h"
#include "machine/machine_config.h"
#include "machine/machine_reset.h"
#include "machine/crtc.h"
#include "machine/fdc.h"
#include "machine/gate_array.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "machine/z80.h"
#include "media/disk_image.h"
#include "media/file_names.h"
#include "media/gzip_data.h"
#include "media/rom_files.h"
#include "media/snapshot_chunks.h"
#include "media/tape_snapshot.h"
#include "machine/tape.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr char SNA_MAGIC[8] = {'M', 'V', ' ', '-', ' ', 'S', 'N', 'A'};
constexpr int SNA_MAGIC_SIZE = 8;
constexpr uint8_t SNA_WRITTEN_VERSION = 3;

// Header layout. Register pairs are stored low byte first: F at 0x11 and A at 0x12 read together
// as AF, and so on.
constexpr int SNA_AF = 0x11, SNA_BC = 0x13, SNA_DE = 0x15, SNA_HL = 0x17;
constexpr int SNA_R = 0x19, SNA_I = 0x1A, SNA_IFF1 = 0x1B, SNA_IFF2 = 0x1C;
constexpr int SNA_IX = 0x1D, SNA_IY = 0x1F, SNA_SP = 0x21, SNA_PC = 0x23, SNA_IM = 0x25;
constexpr int SNA_AF_ALT = 0x26, SNA_BC_ALT = 0x28, SNA_DE_ALT = 0x2A, SNA_HL_ALT = 0x2C;
constexpr int SNA_PEN = 0x2E, SNA_INKS = 0x2F; // pens 0..15 and the border
constexpr int SNA_ROM_CONFIG = 0x40, SNA_RAM_CONFIG = 0x41;
constexpr int SNA_CRTC_SELECT = 0x42, SNA_CRTC_REGS = 0x43;
constexpr int SNA_UPPER_ROM = 0x55;
constexpr int SNA_PPI_A = 0x56; // then B, C and the control word
constexpr int SNA_PSG_SELECT = 0x5A, SNA_PSG_REGS = 0x5B;
constexpr int SNA_MOTOR = 0x9C, SNA_TRACK_A = 0x9D, SNA_TRACK_B = 0x9E;
constexpr int SNA_ENV_STEP = 0xA2, SNA_ENV_DIRECTION = 0xA3;
constexpr int SNA_ROW_ADDRESS = 0xA5, SNA_HSYNC_TOTAL = 0xA7, SNA_CHAR_COUNT = 0xA9;
constexpr int SNA_ROW_COUNT = 0xAB, SNA_RASTER = 0xAC, SNA_ADJUST_COUNT = 0xAD;
constexpr int SNA_HSYNC_COUNT = 0xAE, SNA_VSYNC_COUNT = 0xAF, SNA_CRTC_FLAGS = 0xB0;
constexpr int SNA_INT_DELAY = 0xB2, SNA_INT_COUNTER = 0xB3, SNA_IRQ = 0xB4;

constexpr int INK_ENTRIES = 17;
constexpr int CRTC_SAVED_REGISTERS = 18;
constexpr int PSG_SAVED_REGISTERS = 16;
constexpr uint32_t RAM_KB_UNIT_MASK = ~0x3Fu; // the dump size counts in whole 64 KB banks
constexpr uint32_t MAX_HEAD_TRACK = 101;

constexpr uint8_t ENV_UP = 1, ENV_DOWN = 0xFF, ENV_NONE = 0;

// Port addresses the loader restores the chips through, as the firmware would reach them.
constexpr uint16_t PORT_GATE_ARRAY = 0x7F00;
constexpr uint16_t PORT_CRTC_SELECT = 0xBC00;
constexpr uint16_t PORT_CRTC_WRITE = 0xBD00;
constexpr uint16_t PORT_ROM_SELECT = 0xDF00;
constexpr uint16_t PORT_PPI_A = 0xF400; // 0xF500 B, 0xF600 C, 0xF700 control

constexpr uint8_t GA_DATA_MASK = 0x3F; // the bits below the Gate Array's function bits


struct PairField {
    int offset;
    Z80Pair Z80State::*pair;
};

constexpr PairField PAIR_FIELDS[] = {
    {SNA_AF, &Z80State::AF},         {SNA_BC, &Z80State::BC},         {SNA_DE, &Z80State::DE},
    {SNA_HL, &Z80State::HL},         {SNA_IX, &Z80State::IX},         {SNA_IY, &Z80State::IY},
    {SNA_SP, &Z80State::SP},         {SNA_PC, &Z80State::PC},         {SNA_AF_ALT, &Z80State::AF_alt},
    {SNA_BC_ALT, &Z80State::BC_alt}, {SNA_DE_ALT, &Z80State::DE_alt}, {SNA_HL_ALT, &Z80State::HL_alt},
};

uint16_t read16(const uint8_t* header, int offset) {
    return static_cast<uint16_t>(header[offset] | header[offset + 1] << 8);
}

void write16(uint8_t* header, int offset, uint32_t value) {
    header[offset] = static_cast<uint8_t>(value);
    header[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Envelope shapes by the way the generator's phase flag moves their position (see psg.cpp).
bool shape_counts_up_while_flag_set(uint8_t shape) { // attack shapes
    return (shape >= 4 && shape <= 7) || shape >= 13;
}
bool shape_counts_down_while_flag_set(uint8_t shape) { // decay shapes and the downward triangle
    return shape <= 3 || shape == 9 || shape == 10 || shape == 11;
}

// The direction byte other programs read: where the envelope position goes next.
uint8_t envelope_direction(uint8_t env_flag, uint8_t shape) {
    if (shape >= 16) return ENV_NONE;
    if (env_flag) return (shape & 0x04) ? ENV_UP : ENV_DOWN;
    if (shape == 10 || shape == 12) return ENV_UP;
    if (shape == 8 || shape == 14) return ENV_DOWN;
    return ENV_NONE;
}

// The CRTC flag word: bits 0 (VSYNC) and 1 (HSYNC) mean the same in every program's files. The
// other bits are this program's own layout, which other programs do not write: their bits 2-6 are
// reserved zeros and bit 7 marks a running vertical adjust.
constexpr uint32_t CRTC_SYNC_BITS = CRTC_VSYNC | CRTC_HSYNC;
constexpr uint32_t CRTC_OWN_BITS =
    CRTC_H_DISPLAY | CRTC_V_DISPLAY | CRTC_H_TOTAL | CRTC_V_TOTAL | CRTC_LAST_RASTER | CRTC_VSYNC_DONE;

} // namespace

uint32_t crtc_flags_from_snapshot(uint16_t word) {
    uint32_t flags = word;
    bool own_layout = (flags & ~(CRTC_SYNC_BITS | CRTC_OWN_BITS)) == 0 && (flags & CRTC_OWN_BITS) != 0;
    if (own_layout) return flags;
    flags &= CRTC_SYNC_BITS;
    const uint8_t* r = crtc.registers;
    if (crtc.char_count < r[1]) flags |= CRTC_H_DISPLAY;
    if (crtc.row_count < r[6]) flags |= CRTC_V_DISPLAY;
    if (crtc.char_count == r[0]) flags |= CRTC_H_TOTAL;
    if (crtc.raster8 == crtc.max_raster8) {
        flags |= CRTC_LAST_RASTER;
        if (crtc.row_count == r[4]) flags |= CRTC_V_TOTAL;
    }
    if (!(flags & CRTC_VSYNC) && crtc.row_count >= r[7]) flags |= CRTC_VSYNC_DONE;
    return flags;
}

namespace {

// The RAM the snapshot code may touch of a machine of `ram_kb`: never more than the live block holds.
size_t usable_ram_kb(int ram_kb) {
    int kb = ram_kb < ram_allocated_kb ? ram_kb : ram_allocated_kb;
    return ram && kb > 0 ? static_cast<size_t>(kb) : 0;
}

void restore_processor(const uint8_t* header) {
    for (const PairField& field : PAIR_FIELDS)
        (z80.*field.pair).d = read16(header, field.offset);
    z80.R = header[SNA_R] & 0x7F;
    z80.r_bit7 = header[SNA_R] & 0x80;
    z80.I = header[SNA_I];
    if (header[SNA_IFF1]) z80.iff1 = 4;
    if (header[SNA_IFF2]) z80.iff2 = 4;
    z80.im = header[SNA_IM];
}

void restore_chips_through_ports(const uint8_t* header) {
    for (int pen = 0; pen < INK_ENTRIES; ++pen) {
        port_out(PORT_GATE_ARRAY, static_cast<uint8_t>(GA_SELECT_PEN | pen));
        port_out(PORT_GATE_ARRAY, static_cast<uint8_t>(GA_SET_INK | header[SNA_INKS + pen]));
    }
    port_out(PORT_GATE_ARRAY, header[SNA_PEN] & GA_DATA_MASK);
    port_out(PORT_GATE_ARRAY, (header[SNA_ROM_CONFIG] & GA_DATA_MASK) | GA_MODE_ROMS);
    port_out(PORT_GATE_ARRAY, (header[SNA_RAM_CONFIG] & GA_DATA_MASK) | GA_RAM_CONFIG);

    for (int reg = 0; reg < CRTC_SAVED_REGISTERS; ++reg) {
        port_out(PORT_CRTC_SELECT, static_cast<uint8_t>(reg));
        port_out(PORT_CRTC_WRITE, header[SNA_CRTC_REGS + reg]);
    }
    port_out(PORT_CRTC_SELECT, header[SNA_CRTC_SELECT]);

    port_out(PORT_ROM_SELECT, header[SNA_UPPER_ROM]);
    // The control word first: its mode set clears the output latches, which then take their values
    // (port C holds the keyboard row, the PSG's bus function and the tape motor).
    port_out(static_cast<uint16_t>(PORT_PPI_A + (3 << 8)), header[SNA_PPI_A + 3]);
    for (int port = 0; port < 3; ++port)
        port_out(static_cast<uint16_t>(PORT_PPI_A + (port << 8)), header[SNA_PPI_A + port]);

    // The PSG's bus lines are wired to PPI port C bits 7-6: its latch is what port C now holds.
    psg.control_latch = ppi.port_c;
    psg.selected_reg = header[SNA_PSG_SELECT];
    for (int reg = 0; reg < PSG_SAVED_REGISTERS; ++reg)
        psg_write(static_cast<uint8_t>(reg), header[SNA_PSG_REGS + reg]);
}

void restore_version3_fields(const uint8_t* header) {
    // One motor line for both drives, taken from bit 0 as the motor port latches it.
    fdc.motor = header[SNA_MOTOR] & 1;
    drive_a.head_track = header[SNA_TRACK_A] > MAX_HEAD_TRACK ? MAX_HEAD_TRACK : header[SNA_TRACK_A];
    drive_b.head_track = header[SNA_TRACK_B] > MAX_HEAD_TRACK ? MAX_HEAD_TRACK : header[SNA_TRACK_B];

    psg.env_step = header[SNA_ENV_STEP] * 2;
    uint8_t shape = psg.regs[PSG_ENV_SHAPE];
    uint8_t direction = header[SNA_ENV_DIRECTION];
    psg.env_flag = 0;
    if ((direction == ENV_UP && shape_counts_up_while_flag_set(shape)) ||
        (direction == ENV_DOWN && shape_counts_down_while_flag_set(shape)))
        psg.env_flag = 1;
    psg_state_changed();

    crtc.row_address = read16(header, SNA_ROW_ADDRESS);
    crtc.char_count = header[SNA_CHAR_COUNT];
    crtc.row_count = header[SNA_ROW_COUNT] & 0x7F;
    crtc.raster8 = static_cast<uint8_t>((header[SNA_RASTER] & 0x1F) * 8);
    crtc.hsync_count = header[SNA_HSYNC_COUNT] & 0x0F;
    crtc.vsync_count = header[SNA_VSYNC_COUNT] & 0x0F;
    crtc.crtc_flags = crtc_flags_from_snapshot(read16(header, SNA_CRTC_FLAGS));
    video_timing.hsync_total = read16(header, SNA_HSYNC_TOTAL);
    gate_array.interrupt_delay = header[SNA_INT_DELAY];
    gate_array.interrupt_line_counter = header[SNA_INT_COUNTER];
    z80.irq_pending = header[SNA_IRQ] ? 1 : 0;
}

// Applies a snapshot held in memory: `data` is the whole (unpacked) file. Everything that can fail
// - the header, the dump length, the chunks, the model and its ROM, the memory for a larger RAM
// block - is checked before the machine is touched, so a failed load leaves it exactly as it was.
// `after` comes in as the machine is and leaves as the snapshot made it.
int apply_snapshot(const uint8_t* data, size_t length, const char* rom_dir, SnapshotRead& after) {
    if (!data || length < SNA_MAGIC_SIZE || std::memcmp(data, SNA_MAGIC, SNA_MAGIC_SIZE) != 0)
        return RESULT_SNAPSHOT_INVALID;
    if (length < SNA_HEADER_SIZE) return RESULT_TRUNCATED;
    const uint8_t* header = data;
    uint8_t version = header[SNA_VERSION];
    uint32_t dump_kb = read16(header, SNA_RAM_KB) & RAM_KB_UNIT_MASK;

    // Memory chunks follow a version 3 file's plain dump, if any.
    size_t dump_bytes = static_cast<size_t>(dump_kb) * 1024;
    size_t body = length - SNA_HEADER_SIZE;
    MemoryChunks chunks{};
    if (version >= 3 && body > dump_bytes) {
        if (!scan_memory_chunks(data + SNA_HEADER_SIZE + dump_bytes, body - dump_bytes, chunks))
            return RESULT_SNAPSHOT_CHUNK_INVALID;
    }
    if (dump_kb == 0 && chunks.count == 0) return RESULT_SNAPSHOT_RAM_SIZE_ZERO;
    if (body < dump_bytes) return RESULT_TRUNCATED;
    // This program's own chunk: the tape in the deck. Without it the deck stays as it is.
    TapeDeckSnapshot tape;
    bool has_tape = false;
    if (version >= 3 && body > dump_bytes) {
        size_t tape_length = 0;
        const uint8_t* tape_data = find_tape_chunk(data + SNA_HEADER_SIZE + dump_bytes, body - dump_bytes, tape_length);
        if (tape_data && !read_tape_chunk(tape_data, tape_length, tape)) return RESULT_SNAPSHOT_CHUNK_INVALID;
        has_tape = tape_data != nullptr;
    }

    // A snapshot of another model brings that model's system ROM, read aside while the snapshot
    // is checked and put in place only when it is applied.
    bool new_model = version > 1 && header[SNA_MODEL] != after.model;
    std::vector<uint8_t> incoming_rom;
    if (new_model) {
        if (header[SNA_MODEL] > 2) return RESULT_SNAPSHOT_BAD_MODEL;
        incoming_rom.resize(SYSTEM_ROM_BYTES);
        if (read_system_rom_into(rom_dir, header[SNA_MODEL], incoming_rom.data()) != RESULT_OK)
            return RESULT_ROM_MISSING;
    }

    // A dump of more than the machine can map (larger expansions of other programs) gives its
    // first 576 KB; the rest is skipped. The last thing that can fail: a new, larger RAM block.
    uint32_t needed_kb = dump_kb > SNA_MAX_RAM_KB ? SNA_MAX_RAM_KB : dump_kb;
    if (chunks.highest_kb > needed_kb) needed_kb = chunks.highest_kb;
    if (static_cast<uint32_t>(after.ram_kb) < needed_kb ||
        static_cast<uint32_t>(ram_allocated_kb) < needed_kb) {
        if (ensure_ram_size(static_cast<int>(needed_kb)) != RESULT_OK) return RESULT_NO_MEMORY;
        if (static_cast<uint32_t>(after.ram_kb) < needed_kb) after.ram_kb = static_cast<int>(needed_kb);
    }
    // The memory map banks by the RAM size, the CRTC follows its type: the machine takes both
    // before its ports are set.
    machine_config.ram_size = after.ram_kb;
    if (version > 2 && header[SNA_CRTC_TYPE] < CRTC_TYPE_COUNT) after.crtc_type = header[SNA_CRTC_TYPE];
    machine_config.crtc_type = after.crtc_type;

    if (new_model) {
        std::memcpy(memory_blocks.system_rom, incoming_rom.data(), SYSTEM_ROM_BYTES);
        after.model = header[SNA_MODEL];
    }
    reset_machine();

    size_t ram_bytes = usable_ram_kb(after.ram_kb) * 1024;
    std::memcpy(ram, data + SNA_HEADER_SIZE, dump_bytes < ram_bytes ? dump_bytes : ram_bytes);
    apply_memory_chunks(chunks, ram, ram_bytes);

    restore_processor(header);
    restore_chips_through_ports(header);
    if (version > 2) restore_version3_fields(header);
    if (has_tape) tape_restore(std::move(tape.tape), tape.cursor, tape.tick, tape.stopped);
    return RESULT_OK;
}

// The whole (unpacked) file against `machine`. Only a load that succeeds changes the model or the
// RAM size (every failure is found before them).
SnapshotRead read_snapshot_block(const uint8_t* data, size_t length, const SnapshotMachine& machine) {
    SnapshotRead after{RESULT_OK, machine.model, machine.ram_kb, crtc.type};
    after.result = apply_snapshot(data, length, machine.rom_dir, after);
    if (after.result != RESULT_OK) after.crtc_type = crtc.type;
    return after;
}

} // namespace

SnapshotRead read_snapshot(const char* path, const SnapshotMachine& machine) {
    std::vector<uint8_t> file;
    int code = safe_file_read_all(path, SNAPSHOT_FILE_MAX, file);
    if (code != RESULT_OK) return {code, machine.model, machine.ram_kb, crtc.type};
    return read_snapshot_bytes(file.data(), file.size(), has_extension(path, ".snz"), machine);
}

SnapshotRead read_snapshot_data(const uint8_t* data, size_t length, const SnapshotMachine& machine) {
    return read_snapshot_block(data, length, machine);
}

SnapshotRead read_snapshot_bytes(const uint8_t* data, size_t length, bool packed,
                                 const SnapshotMachine& machine) {
    if (!packed) return read_snapshot_block(data, length, machine);
    std::vector<uint8_t> snapshot;
    int code = gunzip_data(data, length, SNAPSHOT_FILE_MAX, snapshot);
    if (code != RESULT_OK) return {code, machine.model, machine.ram_kb, crtc.type};
    return read_snapshot_block(snapshot.data(), snapshot.size(), machine);
}

void build_snapshot_header(uint8_t header[SNA_HEADER_SIZE], const SnapshotMachine& machine) {
    std::memset(header, 0, SNA_HEADER_SIZE);
    std::memcpy(header, SNA_MAGIC, SNA_MAGIC_SIZE);
    header[SNA_VERSION] = SNA_WRITTEN_VERSION;
    for (const PairField& field : PAIR_FIELDS)
        write16(header, field.offset, (z80.*field.pair).d);
    header[SNA_R] = static_cast<uint8_t>((z80.r_bit7 & 0x80) | (z80.R & 0x7F));
    header[SNA_I] = z80.I;
    header[SNA_IFF1] = z80.iff1 ? 1 : 0;
    header[SNA_IFF2] = z80.iff2 ? 1 : 0;
    header[SNA_IM] = z80.im;

    header[SNA_PEN] = gate_array.selected_pen;
    std::memcpy(header + SNA_INKS, gate_array.inks, INK_ENTRIES);
    header[SNA_ROM_CONFIG] = gate_array.rom_config;
    header[SNA_RAM_CONFIG] = gate_array.ram_config;
    header[SNA_CRTC_SELECT] = crtc.selected_register;
    std::memcpy(header + SNA_CRTC_REGS, crtc.registers, CRTC_SAVED_REGISTERS);
    header[SNA_UPPER_ROM] = gate_array.upper_rom_number;
    header[SNA_PPI_A] = ppi.port_a;
    header[SNA_PPI_A + 1] = ppi.port_b;
    header[SNA_PPI_A + 2] = ppi.port_c;
    header[SNA_PPI_A + 3] = ppi.control;
    header[SNA_PSG_SELECT] = psg.selected_reg;
    std::memcpy(header + SNA_PSG_REGS, psg.regs, PSG_SAVED_REGISTERS);
    write16(header, SNA_RAM_KB, static_cast<uint32_t>(usable_ram_kb(machine.ram_kb)));
    header[SNA_MODEL] = static_cast<uint8_t>(machine.model);

    header[SNA_MOTOR] = static_cast<uint8_t>(fdc.motor);
    header[SNA_TRACK_A] = static_cast<uint8_t>(drive_a.head_track);
    header[SNA_TRACK_B] = static_cast<uint8_t>(drive_b.head_track);
    header[SNA_ENV_STEP] = static_cast<uint8_t>(psg.env_step / 2);
    header[SNA_ENV_DIRECTION] = envelope_direction(psg.env_flag, psg.regs[PSG_ENV_SHAPE]);
    header[SNA_CRTC_TYPE] = crtc.type;
    write16(header, SNA_ROW_ADDRESS, crtc.row_address);
    write16(header, SNA_HSYNC_TOTAL, static_cast<uint32_t>(video_timing.hsync_total));
    header[SNA_CHAR_COUNT] = crtc.char_count;
    header[SNA_ROW_COUNT] = crtc.row_count;
    header[SNA_RASTER] = crtc.raster8 / 8;
    header[SNA_ADJUST_COUNT] = crtc.vertical_adjust_count;
    header[SNA_HSYNC_COUNT] = crtc.hsync_count;
    header[SNA_VSYNC_COUNT] = crtc.vsync_count;
    write16(header, SNA_CRTC_FLAGS, crtc.crtc_flags);
    header[SNA_INT_DELAY] = gate_array.interrupt_delay;
    header[SNA_INT_COUNTER] = gate_array.interrupt_line_counter;
    header[SNA_IRQ] = z80.irq_pending;
}

int write_snapshot_gzip(int fd, const SnapshotMachine& machine) {
    if (fd < 0) return RESULT_WRITE_FAILED;
    gzFile gz = gzdopen(fd, "wb");
    if (!gz) {
        close(fd);
        return RESULT_WRITE_FAILED;
    }
    uint8_t header[SNA_HEADER_SIZE];
    build_snapshot_header(header, machine);
    errno = 0;
    int error = 0;
    bool ok = gzwrite(gz, header, SNA_HEADER_SIZE) == SNA_HEADER_SIZE;
    if (!ok) error = errno;
    size_t ram_bytes = usable_ram_kb(machine.ram_kb) * 1024;
    if (ram_bytes == 0) ok = false;
    constexpr size_t PIECE = 64 * 1024;
    for (size_t done = 0; ok && done < ram_bytes; done += PIECE) {
        size_t n = ram_bytes - done < PIECE ? ram_bytes - done : PIECE;
        ok = gzwrite(gz, ram + done, static_cast<unsigned>(n)) == static_cast<int>(n);
        if (!ok) error = errno;
    }
    // The tape in the deck, in a chunk of its own after the memory, with what the CPC is
    // recording on it up to now.
    tape_keep_recording();
    const std::vector<uint8_t> tape = tape_chunk_of(tape_deck);
    for (size_t done = 0; ok && done < tape.size(); done += PIECE) {
        size_t n = tape.size() - done < PIECE ? tape.size() - done : PIECE;
        ok = gzwrite(gz, tape.data() + done, static_cast<unsigned>(n)) == static_cast<int>(n);
        if (!ok) error = errno;
    }
    // gzclose flushes the last compressed block: only its result says the file is complete.
    errno = 0;
    if (gzclose(gz) != Z_OK) {
        if (ok) error = errno;
        ok = false;
    }
    return ok ? RESULT_OK : write_failure_result(error);
}
