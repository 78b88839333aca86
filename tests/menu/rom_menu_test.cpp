// The expansion ROMs menu on a machine with blank system ROMs: what LEFT and RIGHT make of a slot
// with the ROM folder's files, slot 0 left alone, the texts shown, and what leaving it takes.
#include "menu/rom_menu.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/gate_array.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "machine/z80_machine.h"
#include "session/machine_files.h"
#include "session/settings.h"

namespace {

// Writes a few files into a ROM folder, takes the menu's working copy of the slots, then steps
// slots and compares names, texts and machine state. The fixture fills the folder before it calls
// load_rom_menu_copy, because that call makes the file list the steps go through. Steps change
// rom_menu_state alone; apply_rom_menu_copy carries the names to the settings, loads the ROM and
// resets the machine.
class RomMenu : public Z80Machine {
  protected:
    void SetUp() override {
        Z80Machine::SetUp();
        for (const char* name : {"b.rom", "a.rom", "C.ROM"}) rom_dir->write(name, rom(name[0]));
        rom_dir->write("readme.txt", "not a ROM");
        rom_dir->make_dir("folder.rom");
        load_rom_menu_copy();
    }
    static std::string rom(char fill) {
        std::string block(EXPANSION_ROM_BYTES, fill);
        // Only byte 0 is replaced, so byte 1 still holds the fill letter and tells which file was
        // loaded: 'C' for C.ROM.
        block[0] = 1;
        return block;
    }
};

TEST_F(RomMenu, ASlotStepsThroughNoneAndTheRomFolderFiles) {
    // Capitals sort before small letters, so C.ROM precedes a.rom. The text file and the directory
    // named folder.rom are left out.
    ASSERT_EQ(rom_menu_state.files, (std::vector<std::string>{"C.ROM", "a.rom", "b.rom"}))
        << "regular .rom files, sorted, no system ROM";
    struct Case {
        int slot;
        const char* start;
        std::vector<int> steps;
        const char* result;
    };
    // The round is none, C.ROM, a.rom, b.rom, none: four steps right from "" end at "" again. A
    // name not in the folder, gone.rom, steps right to the first file.
    const Case cases[] = {
        {3, "", {1}, "C.ROM"},        {3, "", {1, 1, 1}, "b.rom"},  {3, "", {1, 1, 1, 1}, ""},
        {3, "", {-1}, "b.rom"},       {15, "a.rom", {-1}, "C.ROM"}, {7, "gone.rom", {1}, "C.ROM"},
        {0, "", {1, -1, 1}, ""},      {0, "basic2.rom", {-1}, "basic2.rom"},
    };
    for (const Case& c : cases) {
        std::snprintf(rom_menu_state.names[c.slot], SETTINGS_PATH_MAX, "%s", c.start);
        for (int step : c.steps) step_rom_slot(c.slot, step);
        EXPECT_STREQ(rom_menu_state.names[c.slot], c.result) << "slot " << c.slot << " from " << c.start;
    }
}

TEST_F(RomMenu, SlotTextsSayWhatTheSlotHolds) {
    std::snprintf(rom_menu_state.names[0], SETTINGS_PATH_MAX, "%s", "");
    std::snprintf(rom_menu_state.names[2], SETTINGS_PATH_MAX, "%s", "");
    std::snprintf(rom_menu_state.names[3], SETTINGS_PATH_MAX, "%s", "maxam.rom");
    const std::string long_name = std::string(60, 'x') + " utilities v2.rom";
    std::snprintf(rom_menu_state.names[4], SETTINGS_PATH_MAX, "%s", long_name.c_str());
    EXPECT_EQ(rom_slot_text(0), "BASIC");
    EXPECT_EQ(rom_slot_text(2), "-");
    EXPECT_EQ(rom_slot_text(3), "maxam.rom");
    std::string shown = rom_slot_text(4);
    EXPECT_LT(shown.size(), long_name.size());
    EXPECT_LE(shown.size(), 44u) << "within the screen, with a margin";
    EXPECT_TRUE(shown.starts_with("..") && shown.ends_with(" utilities v2.rom")) << shown;
}

// Leaving with a changed slot loads it and resets the machine; without a change nothing happens.
TEST_F(RomMenu, LeavingTakesTheSlotsAndResetsForANewRom) {
    // A marker no reset would leave: PC is 0 after one.
    z80.PC.w.w = 0x1234;
    EXPECT_FALSE(apply_rom_menu_copy());
    EXPECT_EQ(z80.PC.w.w, 0x1234) << "no reset";

    step_rom_slot(5, 1);
    EXPECT_STREQ(settings.expansion_rom_names[5], "") << "the working copy only";
    EXPECT_TRUE(apply_rom_menu_copy());
    EXPECT_STREQ(settings.expansion_rom_names[5], "C.ROM");
    ASSERT_NE(memory_blocks.expansion_roms[5], nullptr);
    EXPECT_EQ(memory_blocks.expansion_roms[5][1], 'C');
    EXPECT_EQ(z80.PC.w.w, 0) << "reset";
}

}  // namespace
