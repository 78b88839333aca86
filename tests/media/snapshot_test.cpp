/*
 * Feeds hand-built snapshot images to the loader and compares the machine's global state with what
 * the header bytes and the dump call for; other tests write the running machine out and read it
 * back. The fixture's snapshot() makes a header and a numbered dump, which tests patch at header
 * offsets and pass to load() or store as a file for load_snapshot. Registers, RAM, system ROM and
 * settings are globals, so a machine has to be started before a load and stopped afterwards. Loops
 * over cases restart or reset it where one case must not inherit the state left by the one before.
 */
#include "machine/machine_config.h"
#include "machine/machine_reset.h"
#include "media/snapshot.h"
#include "session/machine_files.h"

#include "session/settings.h"
#include "machine/crtc.h"
#include "machine/fdc.h"
#include "machine/gate_array.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "machine/z80.h"
#include "media/disk_image.h"
#include "support/media_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/tape.h"

namespace {

class SnapshotLoad : public ::testing::Test {
  protected:
    void SetUp() override { start_test_machine(dir, 2, 128); }
    void TearDown() override { stop_test_machine(); }

    // A snapshot image: header plus a dump of `dump_kb` KB whose every 1 KB block holds its
    // block number (so a misplaced block shows).
    static Bytes snapshot(uint8_t version, uint16_t header_kb, size_t dump_kb) {
        Bytes bytes = sna_header(version, header_kb);
        // Numbering starts at 1, which tells the first block from cleared RAM. The number wraps at
        // 256, so block index 575 holds 576 - 512 = 64.
        for (size_t kb = 0; kb < dump_kb; ++kb)
            bytes.insert(bytes.end(), 1024, static_cast<uint8_t>(kb + 1));
        return bytes;
    }
    static int load(const Bytes& bytes) { return load_snapshot_data(bytes.data(), bytes.size()); }

    TempDir dir;
};

TEST_F(SnapshotLoad, RestoresProcessorGateArrayCrtcPpiAndPsgFromTheHeader) {
    Bytes s = snapshot(1, 64, 64);
    const uint8_t regs[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}; // F A C B E D L H
    std::memcpy(&s[0x11], regs, sizeof regs);
    // 0xA5 splits into 0x25 for the seven counting bits in R and 0x80 in r_bit7, which are checked
    // separately below.
    s[0x19] = 0xA5; // R: bit 7 kept apart
    s[0x1A] = 0x3F;
    s[0x1B] = 0x80; // any non-zero IFF byte enables
    s[0x1C] = 0x00;
    put16(s, 0x1D, 0x1234);
    put16(s, 0x1F, 0x5678);
    put16(s, 0x21, 0xBFF0);
    put16(s, 0x23, 0x4000);
    s[0x25] = 2;
    put16(s, 0x26, 0xAAF1);
    put16(s, 0x28, 0xBBC2);
    put16(s, 0x2A, 0xCCD3);
    put16(s, 0x2C, 0xDDE4);
    s[0x2E] = 0x10; // border selected
    // Masking to five bits keeps each value a possible ink number: pen 11 gets 33 & 0x1F = 1.
    for (int pen = 0; pen < 17; ++pen)
        s[0x2F + pen] = static_cast<uint8_t>((pen * 3) & 0x1F);
    s[0x40] = 0x0C | 0x01; // mode 1, both ROMs off
    s[0x41] = 0x02;        // RAM configuration 2
    const uint8_t crtc_regs[18] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x20, 0x10, 0, 0, 0, 0};
    std::memcpy(&s[0x43], crtc_regs, sizeof crtc_regs);
    s[0x42] = 12;
    s[0x55] = 7;
    s[0x56] = 0x0E;
    s[0x57] = 0x5E;
    s[0x58] = 0x00; // port C inactive, so the later PSG latch is inactive too
    s[0x59] = 0x82;
    s[0x5A] = 9;
    for (int r = 0; r < 16; ++r)
        s[0x5B + r] = static_cast<uint8_t>(r + 1);

    ASSERT_EQ(load(s), RESULT_OK);
    // The header stores the low register of each pair first, so F = 0x11 and A = 0x22 read back as
    // AF = 0x2211.
    EXPECT_EQ(z80.AF.d, 0x2211u);
    EXPECT_EQ(z80.BC.d, 0x4433u);
    EXPECT_EQ(z80.DE.d, 0x6655u);
    EXPECT_EQ(z80.HL.d, 0x8877u);
    EXPECT_EQ(z80.R, 0x25);
    EXPECT_EQ(z80.r_bit7, 0x80);
    EXPECT_EQ(z80.I, 0x3F);
    // A set interrupt flip-flop is held as 4, whatever non-zero byte the header had; 0x80 was
    // given here.
    EXPECT_EQ(z80.iff1, 4);
    EXPECT_EQ(z80.iff2, 0);
    EXPECT_EQ(z80.IX.d, 0x1234u);
    EXPECT_EQ(z80.IY.d, 0x5678u);
    EXPECT_EQ(z80.SP.d, 0xBFF0u);
    EXPECT_EQ(z80.PC.d, 0x4000u);
    EXPECT_EQ(z80.im, 2);
    EXPECT_EQ(z80.AF_alt.d, 0xAAF1u);
    EXPECT_EQ(z80.BC_alt.d, 0xBBC2u);
    EXPECT_EQ(z80.DE_alt.d, 0xCCD3u);
    EXPECT_EQ(z80.HL_alt.d, 0xDDE4u);

    EXPECT_EQ(gate_array.selected_pen, 16);
    for (int pen = 0; pen < 17; ++pen)
        EXPECT_EQ(gate_array.inks[pen], (pen * 3) & 0x1F) << "pen " << pen;
    EXPECT_EQ(gate_array.rom_config & 0x0F, 0x0D);
    EXPECT_EQ(gate_array.requested_mode, 1);
    EXPECT_EQ(gate_array.ram_config & 0x07, 0x02);
    EXPECT_EQ(memory_map.read_pages[0], ram + 65536) << "configuration 2 maps bank 0 of the expansion";
    for (int r = 0; r < 16; ++r)
        EXPECT_EQ(crtc.registers[r], crtc_regs[r]) << "R" << r;
    EXPECT_EQ(crtc.selected_register, 12);
    // The address is derived from R12 and R13: 0x20 in R12 selects the 16 KB page at 0x8000, and
    // 0x10 in R13 counts two-byte characters, which adds 0x20.
    EXPECT_EQ(crtc.start_address, 0x8020u);
    EXPECT_EQ(gate_array.upper_rom_number, 7);
    // The control word comes first: its mode set clears the output latches, which then take the
    // snapshot's values (port C keeps the keyboard row, the PSG's function and the tape motor).
    EXPECT_EQ(ppi.control, 0x82);
    EXPECT_EQ(ppi.port_a, 0x0E);
    EXPECT_EQ(ppi.port_c, 0x00);
    EXPECT_EQ(psg.selected_reg, 9);
    EXPECT_EQ(psg.control_latch, ppi.port_c);
    // The generator keeps only the bits each register has.
    const uint8_t stored_bits[14] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F,
                                     0x3F, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F};
    for (int r = 0; r < 14; ++r)
        EXPECT_EQ(psg.regs[r], (r + 1) & stored_bits[r]) << "PSG R" << r;
}

// A snapshot taken while the tape motor ran (a slot saved during a load) runs it again, and the
// keyboard row the firmware had selected stays selected.
TEST_F(SnapshotLoad, PortCKeepsTheMotorAndTheKeyboardRow) {
    Bytes s = snapshot(1, 64, 64);
    s[0x58] = PPI_C_TAPE_MOTOR | 0x09;
    s[0x59] = 0x82;
    ASSERT_EQ(load(s), RESULT_OK);
    EXPECT_EQ(ppi.port_c, PPI_C_TAPE_MOTOR | 0x09);
    // The low four bits of port C select the keyboard row, so restoring the port must also update
    // the row derived from it.
    EXPECT_EQ(ppi.keyboard_row & 0x0F, 0x09);
    EXPECT_TRUE(tape_deck.motor);
    // Writing 0 to port C stops the motor again, because the tape deck is global state that
    // outlives this test.
    tape_port_c_at(0, 0);
}

TEST_F(SnapshotLoad, ResultCodesAndRamSizes) {
    struct Case {
        const char* what;
        uint8_t version;
        uint16_t header_kb;
        size_t dump_kb;
        int start_ram_kb;
        int result;
        int ram_kb_after;
    };
    // RAM sizes count in whole 64 KB banks, rounded down: 127 becomes 64 and 40 becomes 0. A
    // smaller snapshot doesn't shrink the RAM, and a failed one doesn't grow it.
    const Case cases[] = {
        {"64 KB into 128 KB keeps 128", 1, 64, 64, 128, RESULT_OK, 128},
        {"128 KB into 64 KB grows before the reset", 1, 128, 128, 64, RESULT_OK, 128},
        {"127 KB counts as 64", 1, 127, 64, 128, RESULT_OK, 128},
        {"40 KB counts as 0", 1, 40, 40, 128, RESULT_SNAPSHOT_RAM_SIZE_ZERO, 128},
        {"0 KB without chunks", 3, 0, 0, 128, RESULT_SNAPSHOT_RAM_SIZE_ZERO, 128},
        {"short dump", 1, 128, 127, 128, RESULT_TRUNCATED, 128},
        {"no dump at all", 2, 64, 0, 128, RESULT_TRUNCATED, 128},
        {"a short dump never grows the RAM", 1, 256, 255, 128, RESULT_TRUNCATED, 128},
        {"more than the machine can map: the first 576 KB", 1, 640, 640, 128, RESULT_OK, 576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp has already started a machine, so it is stopped before one with this case's RAM
        // size takes its place.
        stop_test_machine();
        start_test_machine(dir, 0, c.start_ram_kb);
        Bytes s = snapshot(c.version, c.header_kb, c.dump_kb);
        EXPECT_EQ(load(s), c.result);
        EXPECT_EQ(settings.ram_size, c.ram_kb_after);
        EXPECT_GE(ram_allocated_kb, settings.ram_size);
        if (c.result == RESULT_OK) {
            size_t loaded = std::min<size_t>(c.dump_kb, 576) * 1024;
            if (c.header_kb == 127) loaded = 64 * 1024;
            EXPECT_EQ(ram[0], 1);
            // The last loaded byte carries the number of its block, which is the loaded size in KB
            // cut to a byte: 128 for 128 KB, 64 for 576 KB.
            EXPECT_EQ(ram[loaded - 1], static_cast<uint8_t>(loaded / 1024));
            size_t total = static_cast<size_t>(settings.ram_size) * 1024;
            // When the dump fills the whole RAM, the index would lie one past its end, so the
            // check applies just to smaller dumps.
            if (loaded < total) {
                EXPECT_EQ(ram[loaded], 0) << "RAM past the dump stays cleared by the reset";
            }
            EXPECT_EQ(settings.model, 0) << "a version 1 file names no model";
        }
    }
}

// The reader is given the machine's model, RAM size and ROM directory and reports the model and
// RAM size the snapshot left; it changes no setting itself.
TEST_F(SnapshotLoad, TheReaderReportsTheModelAndRamSizeAndLeavesTheSettingsAlone) {
    struct Case {
        const char* what;
        Bytes snapshot;
        SnapshotMachine machine;
        SnapshotRead expected;
        uint8_t rom_byte_after;
    };
    // The image comes in by value, so each table row patches its own copy.
    auto with_model = [](Bytes s, uint8_t model) {
        s[0x6D] = model;
        return s;
    };
    const std::string rom_dir = dir.file("rom");
    // This directory holds no ROMs. A load that succeeds with it shows that no ROM was looked for,
    // and one that needs another model has to fail.
    const std::string no_roms = dir.file("none");
    // The last column is the first byte of the system ROM, which marks the model in these tests:
    // 0x64 for model 0, 0x66 for 1 and 0x28 for 2. In the third row the caller passes model 1
    // while the ROM in memory is that of model 2; it stays, since a version 1 file asks for no
    // change.
    const Case cases[] = {
        {"a 464 of 256 KB", with_model(snapshot(3, 256, 256), 0), {2, 128, rom_dir.c_str()},
         {RESULT_OK, 0, 256}, 0x64},
        {"the same model, less RAM", with_model(snapshot(2, 64, 64), 2), {2, 128, rom_dir.c_str()},
         {RESULT_OK, 2, 128}, 0x28},
        {"version 1 keeps the model given", snapshot(1, 64, 64), {1, 128, no_roms.c_str()},
         {RESULT_OK, 1, 128}, 0x28},
        {"another model's ROM from the directory given", with_model(snapshot(2, 64, 64), 1),
         {2, 128, no_roms.c_str()}, {RESULT_ROM_MISSING, 2, 128}, 0x28},
        {"a failure reports the machine as it came", snapshot(2, 128, 64), {0, 64, rom_dir.c_str()},
         {RESULT_TRUNCATED, 0, 64}, 0x28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A successful case may have exchanged the ROM or grown the RAM, so each one starts again
        // from model 2 with 128 KB.
        stop_test_machine();
        start_test_machine(dir, 2, 128);
        SnapshotRead got = read_snapshot_data(c.snapshot.data(), c.snapshot.size(), c.machine);
        EXPECT_EQ(got.result, c.expected.result);
        EXPECT_EQ(got.model, c.expected.model);
        EXPECT_EQ(got.ram_kb, c.expected.ram_kb);
        EXPECT_EQ(memory_blocks.system_rom[0], c.rom_byte_after);
        // These stay at the values given to start_test_machine even where the reader reports model
        // 0 or 256 KB; taking over the result is left to its caller.
        EXPECT_EQ(settings.model, 2);
        EXPECT_EQ(settings.ram_size, 128);
        if (got.result == RESULT_OK) {
            EXPECT_EQ(machine_config.ram_size, got.ram_kb) << "the memory map's size";
        }
    }
}

TEST_F(SnapshotLoad, RejectsWrongMagicAndBlocksShorterThanTheHeader) {
    Bytes s = snapshot(3, 64, 64);
    s[3] = 'x';
    EXPECT_EQ(load(s), RESULT_SNAPSHOT_INVALID);
    // 255 bytes is one less than a header. The signature is put in so that the length, not the
    // magic, decides the result.
    Bytes short_block(255, 0);
    std::memcpy(short_block.data(), "MV - SNA", 8);
    EXPECT_EQ(load(short_block), RESULT_TRUNCATED) << "a signature and less than a header is a damaged file";
    // An empty block has no signature either, so it counts as no snapshot at all rather than a
    // truncated one.
    EXPECT_EQ(load_snapshot_data(nullptr, 0), RESULT_SNAPSHOT_INVALID);
}

// Everything is checked before the machine is touched: a snapshot that fails leaves the running
// machine exactly as it was (the game in progress is not lost to a damaged slot file).
TEST_F(SnapshotLoad, AFailedLoadLeavesTheMachineExactlyAsItWas) {
    auto with = [](Bytes s, size_t at, uint8_t value) {
        s[at] = value;
        return s;
    };
    // Removes bytes from the end: taking 156 from a bare 256-byte header leaves the 100 bytes of
    // the case that uses it.
    auto cut = [](Bytes s, size_t remove) {
        s.resize(s.size() - remove);
        return s;
    };
    struct Case {
        const char* what;
        Bytes snapshot;
        int result;
    };
    const Case cases[] = {
        {"one byte short", cut(snapshot(1, 64, 64), 1), RESULT_TRUNCATED},
        {"a header without its 64 KB", snapshot(3, 64, 0), RESULT_TRUNCATED},
        {"128 KB announced, 64 KB there", snapshot(2, 128, 64), RESULT_TRUNCATED},
        {"model 3", with(snapshot(2, 64, 64), 0x6D, 3), RESULT_SNAPSHOT_BAD_MODEL},
        {"model 255, version 3", with(snapshot(3, 64, 64), 0x6D, 255), RESULT_SNAPSHOT_BAD_MODEL},
        {"RAM size zero", snapshot(3, 0, 0), RESULT_SNAPSHOT_RAM_SIZE_ZERO},
        {"100 bytes with a good signature", cut(snapshot(3, 64, 0), 156), RESULT_TRUNCATED},
        {"no signature", with(snapshot(1, 64, 64), 0, 'X'), RESULT_SNAPSHOT_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Recognisable values go into the processor, near both ends of the RAM and into the gate
        // array, so that a reset or a partial load in the failing call would change at least one
        // of them. The machine is not restarted between cases, as each must leave it intact.
        z80.PC.d = 0x1234;
        z80.SP.d = 0xBF00;
        ram[100] = 0x77;
        ram[128 * 1024 - 1] = 0x55;
        port_out(0x7F00, 0x00);
        // The write before selected pen 0; this one gives it ink 11, as the top two bits of the
        // byte choose the gate array function.
        port_out(0x7F00, 0x40 | 0x0B);
        // Keeping the address catches a RAM block that was replaced by a new one with the same
        // contents.
        uint8_t* block = ram;
        GateArrayState gate_array_before = gate_array;
        CrtcState crtc_before = crtc;
        EXPECT_EQ(load(c.snapshot), c.result);
        EXPECT_EQ(z80.PC.d, 0x1234u);
        EXPECT_EQ(z80.SP.d, 0xBF00u);
        EXPECT_EQ(ram, block) << "the RAM block is the same";
        EXPECT_EQ(ram[100], 0x77);
        EXPECT_EQ(ram[128 * 1024 - 1], 0x55);
        EXPECT_EQ(0, std::memcmp(&gate_array_before, &gate_array, sizeof gate_array));
        EXPECT_EQ(0, std::memcmp(&crtc_before, &crtc, sizeof crtc));
        EXPECT_EQ(settings.model, 2);
        EXPECT_EQ(settings.ram_size, 128);
    }
}

TEST_F(SnapshotLoad, AnotherModelReloadsItsSystemRomFromVersion2On) {
    struct Case {
        uint8_t version;
        uint8_t model_byte;
        int result;
        int model_after;
        uint8_t rom_byte_after;
    };
    // Columns: version, model byte, result, then the model and the first system ROM byte
    // afterwards. Model 0 in a version 2 file turns 0x28 into 0x64, while the same byte in a
    // version 1 file is ignored.
    const Case cases[] = {
        {1, 0, RESULT_OK, 2, 0x28}, // version 1 has no model
        {2, 0, RESULT_OK, 0, 0x64},        {3, 1, RESULT_OK, 1, 0x66},
        {2, 2, RESULT_OK, 2, 0x28}, // the same model: nothing read
        {2, 3, RESULT_SNAPSHOT_BAD_MODEL, 2, 0x28}, // and nothing else changes either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " model " << int(c.model_byte));
        stop_test_machine();
        start_test_machine(dir, 2, 128);
        Bytes s = snapshot(c.version, 64, 64);
        s[0x6D] = c.model_byte;
        s[0x23] = 0x42; // PC
        // The marker is set and remembered in one step. It differs from the 0x42 in the image, so
        // the check on PC below tells a completed load from a refused one.
        uint32_t pc_before = z80.PC.d = 0x777;
        EXPECT_EQ(load(s), c.result);
        EXPECT_EQ(settings.model, c.model_after);
        EXPECT_EQ(memory_blocks.system_rom[0], c.rom_byte_after);
        EXPECT_EQ(z80.PC.d, c.result == RESULT_OK ? 0x42u : pc_before);
    }
}

TEST_F(SnapshotLoad, AMissingOrShortSystemRomKeepsThePresentOne) {
    // 20000 bytes is less than the 32 KB of a system ROM, so model 0 meets a short file; model 1
    // meets none, as its file is removed next.
    dir.write("rom/cpc464.rom", Bytes(20000, 0x64));
    std::remove(dir.file("rom/cpc664.rom").c_str());
    for (uint8_t model : {0, 1}) {
        Bytes s = snapshot(2, 64, 64);
        s[0x6D] = model;
        z80.PC.d = 0x2345;
        EXPECT_EQ(load(s), RESULT_ROM_MISSING);
        EXPECT_EQ(z80.PC.d, 0x2345u) << "the machine runs on";
        EXPECT_EQ(settings.model, 2);
        EXPECT_EQ(memory_blocks.system_rom[0], 0x28);
        // The last byte is checked as well as the first, so that a ROM replaced in part would be
        // seen at either end.
        EXPECT_EQ(memory_blocks.system_rom[32767], 0x28);
    }
}

TEST_F(SnapshotLoad, TheCrtcTypeByteOfVersion3IsTakenAndWritten) {
    struct Case {
        const char* what;
        uint8_t version;
        uint8_t type_byte;
        int running;   // the machine's type before the load
        int expected;  // after it, in the machine and in the settings
    };
    const Case cases[] = {
        {"type 1 from a version 3 file", 3, 1, 0, 1},
        {"type 4", 3, 4, 2, 4},
        {"type 0 over a running type 3", 3, 0, 3, 0},
        {"no type beyond 4: the machine's stays", 3, 5, 2, 2},
        {"a version 2 file has no type byte", 2, 1, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The setting reaches the machine through apply_machine_settings and the reset, so both
        // have to run before the image is loaded.
        settings.crtc_type = c.running;
        apply_machine_settings();
        reset_machine();
        Bytes s = snapshot(c.version, 64, 64);
        s[0x6D] = 2;
        s[SNA_CRTC_TYPE] = c.type_byte;
        ASSERT_EQ(load(s), RESULT_OK);
        EXPECT_EQ(crtc.type, c.expected) << "the CRTC the machine has";
        EXPECT_EQ(settings.crtc_type, c.expected) << "the setting follows the machine";
        EXPECT_EQ(machine_config.crtc_type, c.expected);

        uint8_t header[SNA_HEADER_SIZE];
        // The header is built from the live machine after the load, which checks the writing side
        // with the same expected type.
        build_snapshot_header(header, snapshot_machine());
        EXPECT_EQ(header[SNA_CRTC_TYPE], c.expected) << "written as the machine runs it";
    }
    // A failed load keeps the type.
    settings.crtc_type = 2;
    apply_machine_settings();
    reset_machine();
    // The header announces 128 KB over a 64 KB dump, so the load fails and the type 4 set next
    // must not be taken.
    Bytes cut = snapshot(3, 128, 64);
    cut[SNA_CRTC_TYPE] = 4;
    EXPECT_EQ(load(cut), RESULT_TRUNCATED);
    EXPECT_EQ(crtc.type, 2);
    EXPECT_EQ(settings.crtc_type, 2);
}

TEST_F(SnapshotLoad, Version3RestoresDrivesEnvelopeAndCounters) {
    Bytes s = snapshot(3, 64, 64);
    s[0x6D] = 2;
    s[0x9C] = 1;
    s[0x9D] = 17;
    // 200 is limited to 101 on restoring, the highest cylinder the head can stand on here.
    s[0x9E] = 200;     // beyond the last cylinder
    s[0x5B + 13] = 14; // envelope shape
    // The envelope position is stored halved, so 9 comes back as step 18. The byte after it is the
    // direction, which for shape 14 reads back as phase flag 1.
    s[0xA2] = 9;
    s[0xA3] = 1;
    put16(s, 0xA5, 0xC0A0);
    put16(s, 0xA7, 12345);
    s[0xA9] = 21;
    // This and the next three bytes carry more bits than their counters keep: 0x85 becomes row 5,
    // 0x23 raster 3 (held times 8), 0x1A HSYNC count 10 and 0x13 VSYNC count 3.
    s[0xAB] = 0x85;
    s[0xAC] = 0x23;
    s[0xAE] = 0x1A;
    s[0xAF] = 0x13;
    put16(s, 0xB0, CRTC_HSYNC | CRTC_H_DISPLAY | CRTC_V_DISPLAY);
    s[0xB2] = 2;
    s[0xB3] = 33;
    s[0xB4] = 1;
    ASSERT_EQ(load(s), RESULT_OK);
    EXPECT_EQ(fdc.motor, 1u);
    EXPECT_EQ(drive_a.head_track, 17u);
    EXPECT_EQ(drive_b.head_track, 101u);
    EXPECT_EQ(psg.env_step, 18);
    EXPECT_EQ(psg.env_flag, 1);
    EXPECT_EQ(crtc.row_address, 0xC0A0u);
    EXPECT_EQ(video_timing.hsync_total, 12345);
    EXPECT_EQ(crtc.char_count, 21);
    EXPECT_EQ(crtc.row_count, 5);
    EXPECT_EQ(crtc.raster8, 3 * 8);
    EXPECT_EQ(crtc.hsync_count, 0x0A);
    EXPECT_EQ(crtc.vsync_count, 3);
    EXPECT_EQ(crtc.crtc_flags, CRTC_HSYNC | CRTC_H_DISPLAY | CRTC_V_DISPLAY);
    EXPECT_EQ(gate_array.interrupt_delay, 2);
    EXPECT_EQ(gate_array.interrupt_line_counter, 33);
    EXPECT_EQ(z80.irq_pending, 1);

    // A version 2 file leaves all of these at their reset values.
    s[0x10] = 2;
    ASSERT_EQ(load(s), RESULT_OK);
    EXPECT_EQ(drive_a.head_track, 17u) << "the head belongs to the drive; only version 3 sets it";
    EXPECT_EQ(crtc.char_count, 0);
    EXPECT_EQ(z80.irq_pending, 0);
}

TEST(SnapshotEnvelope, DirectionByteReadsBackToThePhaseFlag) {
    // Byte 0xA3 as written for each shape and phase, and the phase a reader gets back from it.
    struct Case {
        uint8_t shape;
        uint8_t flag;
        uint8_t written;
        uint8_t flag_read;
    };
    // Shapes 8 and 12 write the same byte in both phases, so a reader can't tell them apart and
    // gets 0. Shapes 10 and 14 use 1 and 0xFF for their two phases, the opposite way round from
    // each other, and both phases survive.
    const Case cases[] = {
        {0, 1, 0xFF, 1},  {3, 1, 0xFF, 1},  {4, 1, 1, 1},     {7, 1, 1, 1},  {8, 1, 0xFF, 0}, {9, 1, 0xFF, 1},
        {10, 1, 0xFF, 1}, {11, 1, 0xFF, 1}, {12, 1, 1, 0},    {13, 1, 1, 1}, {14, 1, 1, 1},   {15, 1, 1, 1},
        {0, 0, 0, 0},     {7, 0, 0, 0},     {8, 0, 0xFF, 0},  {9, 0, 0, 0},  {10, 0, 1, 0},   {11, 0, 0, 0},
        {12, 0, 1, 0},    {13, 0, 0, 0},    {14, 0, 0xFF, 0}, {15, 0, 0, 0},
    };
    TempDir dir;
    start_test_machine(dir, 2, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << int(c.shape) << " flag " << int(c.flag));
        // Writing register 13 restarts the envelope, so the phase under test has to be set after
        // it.
        psg_write(13, c.shape);
        psg.env_flag = c.flag;
        uint8_t header[SNA_HEADER_SIZE];
        build_snapshot_header(header, snapshot_machine());
        EXPECT_EQ(header[0xA3], c.written);
        Bytes s(header, header + SNA_HEADER_SIZE);
        // 64 KB of zeros is the least dump that loads, and it matches the RAM size of the machine
        // the header was built from.
        s.resize(SNA_HEADER_SIZE + 65536, 0);
        ASSERT_EQ(load_snapshot_data(s.data(), s.size()), RESULT_OK);
        EXPECT_EQ(psg.env_flag, c.flag_read);
    }
    stop_test_machine();
}

// The CRTC flag word: this program's own words come back whole; words of other programs keep the
// two sync bits and get the rest from the restored counters.
TEST_F(SnapshotLoad, CrtcFlagWordOfOtherProgramsIsRebuiltFromTheCounters) {
    struct Case {
        const char* what;
        uint16_t word;
        uint8_t char_count, row_count, raster; // raster line 0..31
        uint32_t flags;
    };
    // Registers: R0 63, R1 40, R4 38, R6 25, R7 30, R9 7 (max_raster8 56).
    const Case cases[] = {
        {"own word, displaying", 0x000C, 10, 3, 2, 0x000C},
        {"own word, after VSYNC in the border", 0x0100, 50, 31, 0, 0x0100},
        {"own word with a pending line start", 0x0010 | 0x0004 | 0x0008, 63, 1, 1, 0x001C},
        {"foreign, in the display", 0x0000, 10, 3, 2, CRTC_H_DISPLAY | CRTC_V_DISPLAY},
        {"foreign, HSYNC in the right border", 0x0002, 47, 3, 2, CRTC_HSYNC | CRTC_V_DISPLAY},
        {"foreign, VSYNC", 0x0001, 5, 30, 1, CRTC_VSYNC | CRTC_H_DISPLAY},
        {"foreign, vertical adjust marker", 0x0080, 5, 31, 0, CRTC_H_DISPLAY | CRTC_VSYNC_DONE},
        {"foreign, last raster of the last row", 0x0000, 63, 38, 7,
         CRTC_H_TOTAL | CRTC_LAST_RASTER | CRTC_V_TOTAL | CRTC_VSYNC_DONE},
        {"foreign bits above our layout", 0x8004, 10, 3, 2, CRTC_H_DISPLAY | CRTC_V_DISPLAY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes s = snapshot(3, 64, 64);
        s[0x6D] = 2;
        // These registers set the limits for the rebuilt flags. Character 47 is past R1 = 40, so
        // horizontal display is off; row 30 is past R6 = 25, so vertical display is off; row 31 is
        // past R7 = 30, so VSYNC counts as done. Character 63, row 38 and raster 7 equal R0, R4
        // and R9 and so raise the three end flags.
        const uint8_t crtc_regs[16] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0};
        std::memcpy(&s[0x43], crtc_regs, sizeof crtc_regs);
        s[0xA9] = c.char_count;
        s[0xAB] = c.row_count;
        s[0xAC] = c.raster;
        put16(s, 0xB0, c.word);
        ASSERT_EQ(load(s), RESULT_OK);
        EXPECT_EQ(crtc.crtc_flags, c.flags);
    }
}

TEST_F(SnapshotLoad, WrittenSnapshotReadsBackTheSameMachine) {
    // i * 7 alone would repeat after 256 bytes; adding i >> 11 raises the pattern by one from each
    // 2 KB block to the next, so blocks that changed places would show.
    for (size_t i = 0; i < 128 * 1024; ++i)
        ram[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    z80.AF.d = 0x1234;
    z80.HL_alt.d = 0xFEDC;
    z80.PC.d = 0x0BCD;
    z80.R = 0x55;
    z80.r_bit7 = 0x80;
    z80.iff1 = z80.iff2 = 4;
    z80.im = 1;
    // These writes reach the gate array as a program's would: pen 3, ink 11 for it, the mode and
    // ROM byte 0x8C, then RAM configuration 1. The next two select CRTC register 6 and set it to
    // 20.
    port_out(0x7F00, 0x03);
    port_out(0x7F00, 0x40 | 0x0B);
    port_out(0x7F00, 0x8C);
    port_out(0x7F00, 0xC1);
    port_out(0xBC00, 6);
    port_out(0xBD00, 20);
    psg_write(0, 0x77);
    psg_write(13, 10);
    // Position and phase are set after the shape, since writing register 13 would start the
    // envelope afresh.
    psg.env_step = 13;
    psg.env_flag = 0;
    fdc.motor = 1;
    drive_a.head_track = 39;
    drive_b.head_track = 2;
    crtc.char_count = 30;
    crtc.row_count = 12;
    crtc.raster8 = 40;
    crtc.hsync_count = 3;
    crtc.vsync_count = 0;
    crtc.crtc_flags = CRTC_H_DISPLAY | CRTC_V_DISPLAY;
    crtc.row_address = 0xC3C0;
    video_timing.hsync_total = 4321;
    gate_array.interrupt_line_counter = 17;
    z80.irq_pending = 1;

    // Copies are needed because the reset and the load below overwrite the live globals.
    Bytes before_ram(ram, ram + 128 * 1024);
    Z80State before_z80 = z80;
    GateArrayState before_ga = gate_array;
    CrtcState before_crtc = crtc;
    PsgState before_psg = psg;

    std::string path = dir.file("round.snz");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write_snapshot_gzip(fd, snapshot_machine()), RESULT_OK);
    Bytes file = read_file(path);
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(file[0], 0x1F);
    EXPECT_EQ(file[1], 0x8B) << "slots are gzip files";

    reset_machine();
    // The motor and the head positions belong to the drives and are cleared by hand, so that the
    // values found after the load must have come from the file.
    fdc.motor = 0;
    drive_a.head_track = drive_b.head_track = 0;
    ASSERT_EQ(load_snapshot(path.c_str()), RESULT_OK);
    EXPECT_EQ(0, std::memcmp(ram, before_ram.data(), before_ram.size()));
    EXPECT_EQ(z80.AF.d, before_z80.AF.d);
    EXPECT_EQ(z80.HL_alt.d, before_z80.HL_alt.d);
    EXPECT_EQ(z80.PC.d, before_z80.PC.d);
    // Bit 7 of R is kept in r_bit7, so just the low seven bits are compared here.
    EXPECT_EQ(z80.R, before_z80.R & 0x7F);
    EXPECT_EQ(z80.r_bit7, 0x80);
    EXPECT_EQ(z80.iff1, 4);
    EXPECT_EQ(z80.im, 1);
    EXPECT_EQ(z80.irq_pending, 1);
    EXPECT_EQ(0, std::memcmp(gate_array.inks, before_ga.inks, sizeof before_ga.inks));
    EXPECT_EQ(gate_array.selected_pen, before_ga.selected_pen);
    EXPECT_EQ(gate_array.rom_config, before_ga.rom_config);
    EXPECT_EQ(gate_array.ram_config, before_ga.ram_config);
    EXPECT_EQ(gate_array.interrupt_line_counter, 17);
    EXPECT_EQ(0, std::memcmp(crtc.registers, before_crtc.registers, 16));
    EXPECT_EQ(crtc.char_count, 30);
    EXPECT_EQ(crtc.row_count, 12);
    EXPECT_EQ(crtc.raster8, 40);
    EXPECT_EQ(crtc.hsync_count, 3);
    EXPECT_EQ(crtc.crtc_flags, before_crtc.crtc_flags);
    EXPECT_EQ(crtc.row_address, 0xC3C0u);
    EXPECT_EQ(video_timing.hsync_total, 4321);
    EXPECT_EQ(0, std::memcmp(psg.regs, before_psg.regs, 14));
    // Halving 13 gives 6, which reads back as 12: an odd step loses its lowest bit.
    EXPECT_EQ(psg.env_step, 12) << "the position is stored halved";
    EXPECT_EQ(psg.env_flag, 0);
    EXPECT_EQ(fdc.motor, 1u);
    EXPECT_EQ(drive_a.head_track, 39u);
    EXPECT_EQ(drive_b.head_track, 2u);
}

// A full card is its own failure, told apart from other write failures.
// A slot saved while the CPC records on the tape holds what it has recorded so far.
TEST_F(SnapshotLoad, ASlotSavedWhileRecordingHoldsTheRecording) {
    tape_insert(blank_tape(5));
    uint64_t now = 1000;
    uint8_t level = 0;
    // The motor starts with the write level low, so the first toggle in the loop makes the first
    // edge, at 1000 + 1333.
    tape_port_c_at(PPI_C_TAPE_MOTOR, now);
    for (int i = 0; i < 600; ++i) {
        now += 1333;
        level ^= PPI_C_TAPE_WRITE;
        tape_port_c_at(PPI_C_TAPE_MOTOR | level, now);
    }
    // The processor's clock tells the writer how far the recording has run: the last pulse is
    // still open and reaches to this moment, 5000 ticks after the last edge.
    z80.accounted_tstates = now + 5000;
    const std::string path = dir.file("recording.snz");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write_snapshot_gzip(fd, snapshot_machine()), RESULT_OK);
    // Ejecting first makes sure that the tape examined below was restored from the slot.
    tape_eject();
    ASSERT_EQ(load_snapshot(path.c_str()), RESULT_OK);
    // Silence until the first edge, 599 pulses between edges, the last one up to the save.
    size_t pulses = 0;
    TapeCursor cursor = tape_cursor_start(tape_deck.tape);
    // Jumps from pulse to pulse, as the end of one is the time at which the next is asked for; the
    // tape's length ends the loop.
    for (uint64_t t = 0; t < tape_deck.tape.length_ticks; t = cursor.pulse_end, ++pulses)
        tape_cursor_advance(cursor, tape_deck.tape, t);
    // One silent stretch before the first edge, 599 pulses between the 600 edges and the open one
    // at the end make 601.
    EXPECT_EQ(pulses, 601u);
    // The motor is stopped at a time later than the save, and the deck is emptied so that the tape
    // does not outlive the test.
    tape_port_c_at(0, now + 6000);
    tape_eject();
}

TEST_F(SnapshotLoad, WritingToAFullCardSaysSo) {
    // Writes to this Linux device fail with the error for a full disk, so no real card has to be
    // filled.
    int fd = open("/dev/full", O_WRONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(write_snapshot_gzip(fd, snapshot_machine()), RESULT_NO_SPACE);
    // An invalid descriptor fails for another reason and must give the general write error.
    EXPECT_EQ(write_snapshot_gzip(-1, snapshot_machine()), RESULT_WRITE_FAILED);
}

TEST_F(SnapshotLoad, FilesPlainAndGzipByExtension) {
    Bytes s = snapshot(1, 64, 64);
    Bytes truncated(s.begin(), s.end() - 1000);
    Bytes packed = gzip_bytes(s);
    dir.write("whole.sna", s);
    // The upper-case extension has to be recognised too, as the packed bytes do not begin with the
    // snapshot signature.
    dir.write("whole.SNZ", packed);
    dir.write("plain_but_named.snz", s); // gzip reading passes an uncompressed file through
    dir.write("noext", s);
    dir.write("cut.sna", truncated);
    dir.write("short_dump.snz", gzip_bytes(truncated));
    dir.write("cut_in_half.snz", Bytes(packed.begin(), packed.begin() + packed.size() / 2));
    // A gzip file ends with eight bytes, a checksum and the unpacked length. Without them the data
    // still unpacks in full, but nothing confirms it, so the load must fail.
    dir.write("no_trailer.snz", Bytes(packed.begin(), packed.end() - 8));
    Bytes bad_crc = packed;
    // The checksum fills the first four of the last eight bytes, so size - 7 lies within it and a
    // single flipped bit makes it wrong.
    bad_crc[bad_crc.size() - 7] ^= 1;
    dir.write("bad_crc.snz", bad_crc);
    // The compression is intact here, so the missing dump has to be found in the unpacked data.
    dir.write("header_only.snz", gzip_bytes(Bytes(s.begin(), s.begin() + 256)));
    dir.write("tiny.sna", Bytes(s.begin(), s.begin() + 100));
    // Opening a pipe for reading normally blocks until something opens it for writing, so a loader
    // that did so would hang this test.
    mkfifo(dir.file("pipe.sna").c_str(), 0600);
    dir.make_dir("folder.sna");
    struct Case {
        const char* file;
        int result;
    };
    const Case cases[] = {
        {"whole.sna", RESULT_OK},
        {"whole.SNZ", RESULT_OK},
        {"plain_but_named.snz", RESULT_OK},
        {"noext", RESULT_OK},
        {"cut.sna", RESULT_TRUNCATED},
        {"short_dump.snz", RESULT_TRUNCATED}, // gzip or not, a short dump is a damaged file
        {"cut_in_half.snz", RESULT_BAD_COMPRESSION},
        {"no_trailer.snz", RESULT_BAD_COMPRESSION},
        {"bad_crc.snz", RESULT_BAD_COMPRESSION},
        {"header_only.snz", RESULT_TRUNCATED},
        {"tiny.sna", RESULT_TRUNCATED}, // a damaged file, not "RAM size zero"
        {"absent.sna", RESULT_OPEN_FAILED},
        {"pipe.sna", RESULT_NOT_A_FILE}, // must not wait for a writer
        {"folder.sna", RESULT_NOT_A_FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        reset_machine();
        // A loaded dump puts its first block number, 1, here; 0x99 surviving shows that a refused
        // file left the RAM alone.
        ram[5] = 0x99;
        EXPECT_EQ(load_snapshot(dir.file(c.file).c_str()), c.result);
        EXPECT_EQ(ram[5], c.result == RESULT_OK ? 1 : 0x99);
    }
}

} // namespace
