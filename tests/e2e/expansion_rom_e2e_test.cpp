// Expansion ROMs in the slots a settings file names, with the real firmware: a background ROM of
// the test's own adds the command |MARK, which stores the ROM number it runs from; the 464 and the
// 6128 start it from slots 1 and 6. A file whose type byte is no ROM's is refused with a message
// and the command stays unknown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/headless.h"
#include "machine/cpc_keys.h"
#include "machine/memory.h"
#include "session/settings.h"
#include "support/cpc_screen.h"
#include "support/headless_fixture.h"
#include "support/test_data.h"

namespace {

constexpr uint16_t MARK_SLOT = 0x4000;  // where |MARK stores the ROM number it was called in
constexpr uint16_t MARK_DONE = 0x4001;  // and then this
constexpr uint8_t DONE = 0x5A;

// A 16 KB background ROM (type 1): the name table at 0xC00C names the ROM ("MARKROM", the first
// entry, its initialisation, which keeps the memory bounds and reports success with carry) and the
// command MARK (the second entry): KL CURR SELECTION (0xB912) gives the ROM number it runs in.
std::vector<uint8_t> rsx_rom(uint8_t type = 1) {
    std::vector<uint8_t> rom = {
        type, 1, 0, 0,       // 0xC000 type, mark, version, modification
        0x0C, 0xC0,          // 0xC004 the name table
        0xC3, 0x1A, 0xC0,    // 0xC006 JP init
        0xC3, 0x1C, 0xC0,    // 0xC009 JP mark
        'M', 'A', 'R', 'K', 'R', 'O', 'M' | 0x80,  // 0xC00C
        'M', 'A', 'R', 'K' | 0x80,                 // 0xC013
        0,                                         // 0xC017 end of the table
        0, 0,                                      // 0xC018
        0x37, 0xC9,                                // 0xC01A init: SCF, RET
        0xCD, 0x12, 0xB9,                          // 0xC01C mark: CALL KL CURR SELECTION
        0x32, uint8_t(MARK_SLOT), uint8_t(MARK_SLOT >> 8),  // LD (MARK_SLOT),A
        0x3E, DONE,                                          // LD A,DONE
        0x32, uint8_t(MARK_DONE), uint8_t(MARK_DONE >> 8),  // LD (MARK_DONE),A
        0xC9,                                                // RET
    };
    rom.resize(EXPANSION_ROM_BYTES, 0xFF);
    return rom;
}

struct RomCase {
    const char* name;
    int model;      // 0 464, 2 6128
    int slot;
    uint8_t type;   // the ROM's type byte: 1 background, 0x42 none
};

class ExpansionRom : public HeadlessRun, public ::testing::WithParamInterface<RomCase> {
  protected:
    bool run_until(bool (*done)(), int limit) {
        for (int i = 0; i < limit; ++i) {
            headless_run_frames(1);
            if (done()) return true;
        }
        return false;
    }
};

TEST_P(ExpansionRom, ASlotsCommandRunsFromItsSlot) {
    REQUIRE_CPC_ROMS();
    const RomCase& c = GetParam();
    run_dir.write("rom/mark.rom", rsx_rom(c.type));
    run_dir.write("set/default.set",
                  "model=" + std::to_string(c.model) + "\nrom_" + std::to_string(c.slot) + "= mark.rom \n");
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(start(options()), 0);
    std::string messages = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(run_until([] { return cpc_screen_has_line("Ready"); }, 400)) << cpc_screen_dump();
    start_auto_type("|MARK\n", 1);
    ASSERT_TRUE(run_until([] { return !auto_type_active(); }, 200));
    headless_run_frames(20);

    if (c.type == 1) {
        EXPECT_EQ(messages.find("mark.rom"), std::string::npos) << messages;
        EXPECT_EQ(ram[MARK_DONE], DONE) << cpc_screen_dump();
        EXPECT_EQ(ram[MARK_SLOT], c.slot);
        EXPECT_FALSE(cpc_screen_shows("Unknown command")) << cpc_screen_dump();
    } else {
        EXPECT_NE(messages.find("ERROR: mark.rom is not a CPC ROM file - clearing ROM slot " + std::to_string(c.slot)),
                  std::string::npos)
            << messages;
        EXPECT_STREQ(settings.expansion_rom_names[c.slot], "");
        EXPECT_NE(ram[MARK_DONE], DONE);
        EXPECT_TRUE(cpc_screen_shows("Unknown command")) << cpc_screen_dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, ExpansionRom,
                         ::testing::Values(RomCase{"Cpc464Slot1", 0, 1, 1}, RomCase{"Cpc464Slot6", 0, 6, 1},
                                           RomCase{"Cpc6128Slot1", 2, 1, 1}, RomCase{"Cpc6128Slot6", 2, 6, 1},
                                           RomCase{"Cpc6128NoRomType", 2, 6, 0x42}),
                         [](const ::testing::TestParamInfo<RomCase>& info) { return std::string(info.param.name); });

}  // namespace
