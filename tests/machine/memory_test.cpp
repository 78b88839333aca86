// The memory map: the Gate Array's RAM configurations and expansion banks for each RAM size, the
// ROM enables and the upper ROM selection, the ROM files with their messages, the machine reset
// and the change of the RAM size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "session/settings.h"
#include "machine/machine_reset.h"
#include "machine/gate_array.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "machine/z80_machine.h"
#include "session/machine_files.h"

namespace {

// The tests drive the map through port writes and then compare the page pointers in memory_map as
// offsets into RAM. The fixture's machine starts with 128 KB, so expansion bank 0 exists unless a
// test changes the size.
class MemoryMapTest : public Z80Machine {
  protected:
    // The RAM offset a page points at, or -1 when it is not inside RAM.
    static long offset_of(uint8_t* page) {
        // A page that points into a ROM gives -1, which can never match an expected offset, so no
        // test can mistake ROM for RAM.
        if (page < ram || page >= ram + ram_allocated_kb * 1024L) return -1;
        return page - ram;
    }
    // The low three bits of the value are the configuration row and the next three the expansion
    // bank: bank 3 with row 2 is (3 << 3) | 2 = 0x1A.
    static void write_ram_config(uint8_t value) { port_out(0x7F00, GA_RAM_CONFIG | value); }
};

// Offsets of the four write pages for each configuration row with expansion bank n mapped at
// E = (n + 1) x 64 KB ("E+" marks an offset into the expansion bank).
struct Layout {
    // Where this is true, E is added to the page's offset. In row 7 with bank 0, page 1 lies at
    // 0x10000 + 0xC000 = 0x1C000, while page 3 stays at 0xC000 in the base 64 KB.
    bool expansion[4];
    uint32_t offset[4];
};
// clang-format off
const Layout LAYOUTS[8] = {
    {{false, false, false, false}, {0x0000, 0x4000, 0x8000, 0xC000}},
    {{false, false, false, true}, {0x0000, 0x4000, 0x8000, 0xC000}},
    {{true, true, true, true}, {0x0000, 0x4000, 0x8000, 0xC000}},
    {{false, false, false, true}, {0x0000, 0xC000, 0x8000, 0xC000}},
    {{false, true, false, false}, {0x0000, 0x0000, 0x8000, 0xC000}},
    {{false, true, false, false}, {0x0000, 0x4000, 0x8000, 0xC000}},
    {{false, true, false, false}, {0x0000, 0x8000, 0x8000, 0xC000}},
    {{false, true, false, false}, {0x0000, 0xC000, 0x8000, 0xC000}},
};
// clang-format on

TEST_F(MemoryMapTest, RamConfigurationsMapTheBanksThatExist) {
    // The sizes give no expansion bank, one, two and all eight (64 + 8 x 64 = 576).
    for (int kilobytes : {64, 128, 192, 576}) {
        start_machine(kilobytes);
        for (int bank = 0; bank < 8; bank++) {
            for (int row = 0; row < 8; row++) {
                write_ram_config(static_cast<uint8_t>((bank << 3) | row));
                // 64 KB has no expansion bank at all: configuration 0 stays in force.
                bool exists = kilobytes >= (bank + 2) * 64;
                int used_row = kilobytes == 64 ? 0 : row;
                // A bank the machine lacks falls back to bank 0. With 192 KB, bank 1 exists and
                // gives 2 x 65536 = 131072, while bank 3 would need 320 KB and so gives 65536.
                uint32_t expansion = ((exists ? bank : 0) + 1) * 65536u;
                for (int page = 0; page < 4; page++) {
                    const Layout& layout = LAYOUTS[used_row];
                    long expected = layout.offset[page] + (layout.expansion[page] ? expansion : 0);
                    EXPECT_EQ(offset_of(memory_map.write_pages[page]), expected)
                        << kilobytes << " KB, bank " << bank << ", row " << row << ", page " << page;
                }
                if (kilobytes == 64) {
                    // The stored register must stay 0 as well, not just the pages, so nothing that
                    // rebuilds the map from it later can pick up a refused row.
                    EXPECT_EQ(gate_array.ram_config, 0) << "row " << row;
                }
            }
        }
    }
}

// The smaller of the two sizes decides. With a 128 KB block and a setting of 576, trusting the
// setting alone would put bank 3 at 4 x 65536 = 262144, beyond the block's end at 131072.
TEST_F(MemoryMapTest, BanksExistOnlyWhereBothTheSettingAndTheBlockHoldThem) {
    struct Case {
        int block_kb, setting_kb;
    };
    // A game's settings file may change the setting while the block stays as it is.
    for (Case c : {Case{576, 128}, Case{128, 576}}) {
        start_machine(c.block_kb);
        // Assigned directly, because set_ram_size() would replace the block too and the two sizes
        // would agree again.
        machine_config.ram_size = c.setting_kb;  // as the host hands the setting over
        write_ram_config((3 << 3) | 2);  // bank 3 needs 320 KB
        EXPECT_EQ(offset_of(memory_map.write_pages[0]), 65536) << c.block_kb << " / " << c.setting_kb;
        write_ram_config((0 << 3) | 2);
        EXPECT_EQ(offset_of(memory_map.write_pages[0]), 65536) << c.block_kb << " / " << c.setting_kb;
    }
}

TEST_F(MemoryMapTest, WritesUnderAnEnabledRomReachTheRamBelow) {
    reset_machine(); // both ROMs on, BASIC as upper ROM
    // The ROM bytes are planted in the block itself, since write_byte() reaches only the RAM
    // below. The lower ROM is the first 16 KB of system_rom and BASIC follows at 0x4000, so 0x4000
    // + 0x0123 is read at 0xC123.
    memory_blocks.system_rom[0x0123] = 0xAA;
    memory_blocks.system_rom[0x4000 + 0x0123] = 0xBB;
    write_byte(0x0123, 0x11);
    write_byte(0xC123, 0x22);
    EXPECT_EQ(read_byte(0x0123), 0xAA);
    EXPECT_EQ(read_byte(0xC123), 0xBB);
    EXPECT_EQ(ram[0x0123], 0x11);
    EXPECT_EQ(ram[0xC123], 0x22);
    // With both ROMs off the same addresses read the RAM, which shows that the earlier writes
    // landed there and that only the read pages had been diverted.
    port_out(0x7F00, GA_MODE_ROMS | GA_LOWER_ROM_OFF | GA_UPPER_ROM_OFF);
    EXPECT_EQ(read_byte(0x0123), 0x11);
    EXPECT_EQ(read_byte(0xC123), 0x22);
}

TEST_F(MemoryMapTest, UpperRomSelectionTakesEffectAtOnceAndEmptySlotsShowBasic) {
    // Static, because the slot table keeps a plain pointer to it; being static, its other bytes
    // start as 0.
    static uint8_t rom7[EXPANSION_ROM_BYTES];
    rom7[0] = 0x01;
    rom7[0x10] = 0x77;
    memory_blocks.expansion_roms[7] = rom7;
    memory_blocks.system_rom[0x4000 + 0x10] = 0xBA;
    reset_machine();
    EXPECT_EQ(read_byte(0xC010), 0xBA);
    port_out(0xDF00, 7);
    EXPECT_EQ(read_byte(0xC010), 0x77);
    EXPECT_EQ(gate_array.upper_rom_number, 7);
    port_out(0xDF00, 3);
    EXPECT_EQ(read_byte(0xC010), 0xBA);
    // The highest number the port can carry must also end at BASIC when no ROM answers to it.
    port_out(0xDF00, 0xFF);
    EXPECT_EQ(read_byte(0xC010), 0xBA);
    // While the upper ROM is off a selection waits until it is switched on.
    port_out(0x7F00, GA_MODE_ROMS | GA_UPPER_ROM_OFF);
    port_out(0xDF00, 7);
    EXPECT_EQ(read_byte(0xC010), ram[0xC010]);
    // Neither "off" bit is set here, so both ROMs are on again, and the upper page must show slot
    // 7, chosen while it was hidden, rather than BASIC, which was showing before.
    port_out(0x7F00, GA_MODE_ROMS);
    EXPECT_EQ(read_byte(0xC010), 0x77);
    // Slots normally hold blocks obtained through block_allocator, so the pointer to this static
    // array must not stay in the table.
    memory_blocks.expansion_roms[7] = nullptr;
}

TEST_F(MemoryMapTest, ResetReleasesEveryKeyClearsRamAndEnablesBothRoms) {
    ram[0x1234] = 0x55;
    // The last byte of the 128 KB, so the reset has to clear the expansion bank and not just the
    // base 64 KB.
    ram[0x1FFFF] = 0x66;
    // A 0 bit is a key held down, so this row has all eight keys pressed; 0xFF is a row with none.
    keyboard_matrix[3] = 0x00;
    // Row 2 maps all four pages to the expansion bank and the next write turns both ROMs off, so
    // the reset has two changes to undo before the map checks below can pass.
    write_ram_config(0x02);
    port_out(0x7F00, GA_MODE_ROMS | GA_LOWER_ROM_OFF | GA_UPPER_ROM_OFF);
    reset_machine();
    EXPECT_EQ(ram[0x1234], 0);
    EXPECT_EQ(ram[0x1FFFF], 0);
    for (uint8_t row : keyboard_matrix)
        EXPECT_EQ(row, 0xFF);
    // Pages 0 and 3 are read from ROM, yet the write pages checked below all stay in RAM: after a
    // reset the two sets differ.
    EXPECT_EQ(memory_map.read_pages[0], memory_blocks.system_rom);
    EXPECT_EQ(memory_map.read_pages[3], memory_blocks.default_upper_rom);
    EXPECT_EQ(offset_of(memory_map.read_pages[1]), 0x4000);
    for (int page = 0; page < 4; page++)
        EXPECT_EQ(offset_of(memory_map.write_pages[page]), page * 0x4000L);
}

// ---- The RAM size ----

void* no_memory(size_t) {
    return nullptr;
}

TEST_F(MemoryMapTest, NewRamSizeGetsANewBlockAndAReset) {
    ram[0x100] = 0x42;
    z80.PC.w.w = 0x1234;
    EXPECT_EQ(set_ram_size(576), 0);
    EXPECT_EQ(ram_allocated_kb, 576);
    EXPECT_EQ(machine_config.ram_size, 576);
    EXPECT_EQ(ram[0x100], 0);
    EXPECT_EQ(z80.PC.w.w, 0);
    write_ram_config((7 << 3) | 2);
    // Bank 7 starts at 8 x 64 KB = 512 KB, the last 64 KB of a 576 KB block.
    EXPECT_EQ(offset_of(memory_map.write_pages[0]), 8 * 65536L);
    // The same size again changes nothing.
    z80.PC.w.w = 0x1234;
    // A reset would set PC to 0, so the value planted above shows whether one took place.
    EXPECT_EQ(set_ram_size(576), 0);
    EXPECT_EQ(z80.PC.w.w, 0x1234);
}

TEST_F(MemoryMapTest, WithoutMemoryForANewBlockTheMachineKeepsItsOldOne) {
    uint8_t* old_block = ram;
    ram[0x100] = 0x42;
    z80.PC.w.w = 0x1234;
    BlockAllocator usual = block_allocator;
    block_allocator = no_memory;
    EXPECT_EQ(set_ram_size(576), RESULT_NO_MEMORY);
    EXPECT_EQ(ensure_ram_size(576), RESULT_NO_MEMORY);
    // The allocator is a global, so the usual one goes back before the checks and before anything
    // else asks for memory.
    block_allocator = usual;
    EXPECT_EQ(ram, old_block);
    EXPECT_EQ(ram_allocated_kb, 128);
    EXPECT_EQ(machine_config.ram_size, 128);
    EXPECT_EQ(ram[0x100], 0x42);
    EXPECT_EQ(z80.PC.w.w, 0x1234);
    // Bank 3 does not exist in 128 KB, so the map stays inside the old block.
    write_ram_config((3 << 3) | 2);
    EXPECT_EQ(offset_of(memory_map.write_pages[0]), 65536);
}

// set_ram_size() holds a size to the range of 64 to 576 KB and succeeds, whereas ensure_ram_size()
// refuses one it cannot provide and leaves the block as it was: a snapshot needing more RAM cannot
// be loaded into less.
TEST_F(MemoryMapTest, SizesOutsideWhatTheGateArrayAddressesAreHeldToIt) {
    EXPECT_EQ(set_ram_size(100000), 0);
    EXPECT_EQ(ram_allocated_kb, 576);
    EXPECT_EQ(set_ram_size(-5), 0);
    EXPECT_EQ(ram_allocated_kb, 64);
    EXPECT_EQ(ensure_ram_size(1 << 20), RESULT_NO_MEMORY);
    EXPECT_EQ(ram_allocated_kb, 64);
}

// Growing replaces the block, so pages set up before it would still point into the old one;
// offset_of() returns -1 for such a page.
TEST_F(MemoryMapTest, GrowingForASnapshotKeepsTheMapInsideTheNewBlock) {
    write_ram_config((0 << 3) | 2); // bank 0 mapped everywhere
    EXPECT_EQ(ensure_ram_size(256), 0);
    EXPECT_EQ(ram_allocated_kb, 256);
    for (int page = 0; page < 4; page++)
        EXPECT_GE(offset_of(memory_map.write_pages[page]), 0) << page;
    // Unlike set_ram_size(), which goes from 576 down to 64 KB in the test above, this call never
    // shrinks the block.
    EXPECT_EQ(ensure_ram_size(128), 0); // smaller: nothing to do
    EXPECT_EQ(ram_allocated_kb, 256);
}

// ---- The ROM files ----

class RomFiles : public Z80Machine {
  protected:
    // The first byte is the ROM type the loader checks and the rest is filler. The size must be at
    // least 1, as byte 0 is always written.
    static std::string block(uint8_t type, size_t size, uint8_t fill) {
        std::string data(size, static_cast<char>(fill));
        data[0] = static_cast<char>(type);
        return data;
    }
    // A 128-byte AMSDOS header whose checksum is right (or off by one).
    static std::string amsdos_header(bool valid) {
        std::string header(128, '\0');
        header[1] = 'R', header[2] = 'O', header[3] = 'M';
        header[18] = 2;
        // The checksum is the sum of bytes 0 to 66, stored low byte first in bytes 67 and 68. Here
        // 'R' + 'O' + 'M' + 2 = 82 + 79 + 77 + 2 = 240, so byte 67 is 0xF0 and byte 68 is 0; the
        // damaged header holds 0xF1.
        unsigned sum = 0;
        for (int i = 0; i < 67; i++)
            sum += static_cast<uint8_t>(header[i]);
        if (!valid) sum++;
        header[67] = static_cast<char>(sum & 0xFF);
        header[68] = static_cast<char>(sum >> 8);
        return header;
    }
    void use_slot(int slot, const char* name) {
        std::snprintf(settings.expansion_rom_names[slot], SETTINGS_PATH_MAX, "%s", name);
    }
    // Loads all ROMs as the settings name them and keeps what was printed to stderr. Each call
    // replaces the messages of the one before, so a test must check them before reloading.
    int reload() {
        testing::internal::CaptureStderr();
        int result = load_roms();
        messages = testing::internal::GetCapturedStderr();
        return result;
    }
    std::string messages;
};

TEST_F(RomFiles, ExpansionRomsLoadWithOrWithoutAnAmsdosHeader) {
    struct Case {
        const char* name;
        std::string content;
        bool loaded;
        uint8_t first_byte;
        const char* message;
    };
    // A full-size ROM of type 1, used bare and behind each header. The cases share slot 5, so
    // every load also has to replace what the previous case left there.
    const std::string rom = block(0x01, EXPANSION_ROM_BYTES, 0x5A);
    const Case cases[] = {
        {"plain.rom", rom, true, 0x01, ""},
        {"header.rom", amsdos_header(true) + rom, true, 0x01, ""},
        // A damaged checksum: read from its first byte, which is 0 here (a valid type).
        {"damaged.rom", amsdos_header(false) + rom, true, 0x00, ""},
        {"basic.rom", block(0x80, EXPANSION_ROM_BYTES, 0), false, 0,
         "ERROR: basic.rom is not a CPC ROM file - clearing ROM slot 5.\n"},
        {"absent.rom", "", false, 0, "ERROR: The absent.rom file is missing - clearing ROM slot 5.\n"},
        {"short.rom", block(0x02, 300, 0x33), true, 0x02, ""},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) != "absent.rom") rom_dir->write(c.name, c.content);
        use_slot(5, c.name);
        ASSERT_EQ(reload(), 0) << c.name;
        EXPECT_EQ(messages, c.message) << c.name;
        EXPECT_EQ(memory_blocks.expansion_roms[5] != nullptr, c.loaded) << c.name;
        // A missing or unsuitable file also clears the name in the settings, in contrast to a
        // shortage of memory, which keeps it.
        EXPECT_EQ(settings.expansion_rom_names[5][0] != '\0', c.loaded) << c.name;
        if (c.loaded) {
            EXPECT_EQ(memory_blocks.expansion_roms[5][0], c.first_byte) << c.name;
        }
    }
}

// A slot whose name the settings changed is read again when the machine is about to be reset;
// the others keep their blocks, and the ROM the select port chose is chosen afresh.
TEST_F(RomFiles, ChangedSlotNamesAreReadAgainBeforeAReset) {
    rom_dir->write("a.rom", block(0x01, EXPANSION_ROM_BYTES, 0xAA));
    rom_dir->write("b.rom", block(0x02, EXPANSION_ROM_BYTES, 0xBB));
    use_slot(5, "a.rom");
    use_slot(6, "a.rom");
    ASSERT_EQ(reload(), 0);
    // Comparing this address later shows that slot 6 was not loaded again; its contents alone
    // could not, since a second read of a.rom gives the same bytes.
    const uint8_t* kept = memory_blocks.expansion_roms[6];
    EXPECT_EQ(take_expansion_rom_settings(), 0) << "nothing changed";

    // The selection now points at slot 5's present block. Once the slot is read again that pointer
    // would be stale, so it has to be worked out anew.
    select_upper_rom(5);
    use_slot(5, "b.rom");
    use_slot(3, "b.rom");
    testing::internal::CaptureStderr();
    // Two slots changed and the result is still 1: it says that something changed, not how many
    // slots did.
    EXPECT_EQ(take_expansion_rom_settings(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(memory_blocks.expansion_roms[5], nullptr);
    // Byte 1 is filler and tells the files apart, 0xBB for b.rom against 0xAA for a.rom.
    EXPECT_EQ(memory_blocks.expansion_roms[5][1], 0xBB);
    EXPECT_EQ(memory_blocks.expansion_roms[3][0], 0x02);
    EXPECT_EQ(memory_blocks.expansion_roms[6], kept);
    EXPECT_EQ(memory_blocks.selected_upper_rom, memory_blocks.expansion_roms[5]);

    use_slot(5, "");
    use_slot(3, "gone.rom");
    testing::internal::CaptureStderr();
    EXPECT_EQ(take_expansion_rom_settings(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: The gone.rom file is missing - clearing ROM slot 3.\n");
    EXPECT_EQ(memory_blocks.expansion_roms[5], nullptr);
    EXPECT_EQ(memory_blocks.expansion_roms[3], nullptr);
    EXPECT_STREQ(settings.expansion_rom_names[3], "");
    EXPECT_EQ(memory_blocks.selected_upper_rom, memory_blocks.default_upper_rom) << "BASIC in place of the empty slot";
    // The missing file's name was cleared along with its slot, so the next call sees no difference
    // and does not report the error again.
    EXPECT_EQ(take_expansion_rom_settings(), 0);
}

TEST_F(RomFiles, HeaderedRomKeepsTheBytesBehindTheHeader) {
    std::string rom = block(0x01, EXPANSION_ROM_BYTES, 0x00);
    // The pattern exposes a wrong starting point: 128 bytes further on, the value differs by 128 x
    // 7 = 896, which is 128 modulo 256. Byte 0 keeps the type.
    for (size_t i = 1; i < rom.size(); i++)
        rom[i] = static_cast<char>(i * 7);
    rom_dir->write("amsdos.rom", amsdos_header(true) + rom);
    use_slot(7, "amsdos.rom");
    ASSERT_EQ(reload(), 0);
    ASSERT_NE(memory_blocks.expansion_roms[7], nullptr);
    // The length is given explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory_blocks.expansion_roms[7]), EXPANSION_ROM_BYTES), rom);
}

TEST_F(RomFiles, MissingOrShortSystemRomFailsAndNamesTheFile) {
    rom_dir->write("cpc6128.rom", std::string(1000, '\0'));
    EXPECT_EQ(reload(), RESULT_ROM_MISSING);
    EXPECT_EQ(std::string(rom_error_path()), rom_dir->file("cpc6128.rom"));
    settings.model = 0;
    std::remove(rom_dir->file("cpc464.rom").c_str());
    EXPECT_EQ(reload(), RESULT_ROM_MISSING);
    EXPECT_EQ(std::string(rom_error_path()), rom_dir->file("cpc464.rom"));
    settings.model = 1;
    // A load that succeeds must also clear the path left by the failure before it.
    EXPECT_EQ(reload(), 0);
    EXPECT_STREQ(rom_error_path(), "");
}

// Refuses only requests of exactly one expansion ROM's size and serves the others with zeroed
// memory, so that load_roms() gets as far as the slots.
void* no_rom_blocks(size_t bytes) {
    return bytes == EXPANSION_ROM_BYTES ? nullptr : std::calloc(1, bytes);
}

TEST_F(RomFiles, WithoutMemoryForARomTheSlotStaysEmptyAndKeepsItsName) {
    rom_dir->write("a.rom", block(0x01, EXPANSION_ROM_BYTES, 0));
    use_slot(2, "a.rom");
    BlockAllocator usual = block_allocator;
    block_allocator = no_rom_blocks;
    int result = reload();
    block_allocator = usual;
    // An expansion ROM without memory does not fail the load as a missing system ROM does; the
    // machine can start without it.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(memory_blocks.expansion_roms[2], nullptr);
    EXPECT_STREQ(settings.expansion_rom_names[2], "a.rom");
    EXPECT_EQ(messages, "ERROR: Not enough memory for a.rom - ROM slot 2 left empty.\n");
}

// A snapshot naming another model reads that model's ROM into the running machine.
TEST_F(RomFiles, AShortSystemRomLeavesTheOneInUseAlone) {
    std::string firmware(SYSTEM_ROM_BYTES, '\x11');
    rom_dir->write("cpc664.rom", firmware);
    ASSERT_EQ(read_system_rom(1), 0);
    // One byte short is the closest a file can come to the full size and still be refused.
    rom_dir->write("cpc464.rom", std::string(SYSTEM_ROM_BYTES - 1, '\x22'));
    EXPECT_EQ(read_system_rom(0), RESULT_ROM_MISSING);
    EXPECT_EQ(std::string(rom_error_path()), rom_dir->file("cpc464.rom"));
    // The whole ROM must still be the earlier firmware, so a file that proves too short may not
    // have been partly copied over it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory_blocks.system_rom), SYSTEM_ROM_BYTES), firmware);
}

TEST_F(RomFiles, LoadingAgainFreesTheEarlierBlocks) {
    rom_dir->write("a.rom", block(0x01, EXPANSION_ROM_BYTES, 0));
    use_slot(1, "a.rom");
    // Each round loads the same slot again, so the second and third find a block already there to
    // release.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(reload(), 0);
    EXPECT_NE(memory_blocks.expansion_roms[1], nullptr);
    EXPECT_EQ(ram_allocated_kb, settings.ram_size);
    // Any leak shows under the address sanitizer at the end of the run.
}

} // namespace
