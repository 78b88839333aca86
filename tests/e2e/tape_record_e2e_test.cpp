// Recording end to end with the real firmware, headless: "New blank tape" from the main menu, a
// BASIC program SAVEd onto it (on the 464 straight away, on the 6128 after |TAPE), the tape
// written to the card when the program ends, the file checked block by block as a CDT with the
// firmware's two records in it, and the program loaded back from it and run.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/headless.h"
#include "host/pacer.h"
#include "machine/cpc_keys.h"
#include "machine/tape.h"
#include "menu/main_menu.h"
#include "session/save_slots.h"
#include "session/settings.h"
#include "session/tape_session.h"
#include "session/tape_write_back.h"
#include "support/cpc_screen.h"
#include "support/headless_fixture.h"
#include "support/media_files.h"
#include "support/menu_input.h"
#include "support/tape_builder.h"
#include "support/test_data.h"
#include "support/tzx_walk.h"

namespace {

// A clock of the test's own: emulated frames and the sleeps (the menu's message) move it.
uint32_t slept_ms = 0;
uint32_t test_ms() {
    return uint32_t(headless_frame_count()) * 20u + slept_ms;
}
void test_sleep(uint32_t us) {
    slept_ms += us / 1000 + 1;
}

ButtonList buttons_at(int frame, const std::string& list) {
    ButtonList parsed;
    EXPECT_TRUE(parse_button_list((std::to_string(frame) + ":" + list).c_str(), parsed)) << list;
    return parsed;
}

// From "Load Snapshot", where the menu opens: up past "Command" to "New blank tape", under
// "Help"; B puts the tape in, Y goes back to the CPC.
constexpr char NEW_BLANK_TAPE[] = "UP,UP,B,Y";

class TapeRecordEndToEnd : public HeadlessRun {
  protected:
    TickSource saved_tick_source = pacer.tick_source;
    SleepFunction saved_sleep = pacer.sleep;
    TempDir system_roms;

    void TearDown() override {
        tape_eject();
        stop();
        tape_source = TapeSource{};
        pacer.tick_source = saved_tick_source;
        pacer.sleep = saved_sleep;
    }

    bool run_until(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            headless_run_frames(1);
            if (done()) return true;
        }
        return false;
    }

    // The 464 without a disk interface (the system ROMs only), or the 6128 with its disk ROM.
    HeadlessOptions model_options(int model) {
        run_dir.write("set/default.set", model == 0 ? "model=0\nram_size=64\n" : "model=2\n");
        HeadlessOptions o = options();
        if (model == 0) {
            for (const char* name : {"cpc464.rom", "cpc664.rom", "cpc6128.rom"})
                system_roms.write(name, read_file(test_rom_dir() + "/" + name));
            o.roms = system_roms.path();
        }
        return o;
    }
};

// A slot holds a tape of its own: loading it puts that tape in the deck, so what the CPC recorded
// on the tape in the deck is written back first (here by the "always" rule), never lost.
TEST_F(TapeRecordEndToEnd, LoadingASlotKeepsWhatWasRecordedFirst) {
    REQUIRE_CPC_ROMS();
    main_menu_state.item = MAIN_MENU_LOAD_SNAPSHOT;
    std::remove(run_dir.file("tape/blank_1.cdt").c_str());
    HeadlessOptions o = model_options(2);
    o.buttons = {buttons_at(0, "Y")};
    ASSERT_EQ(start(o), 0);
    headless_run_frames(20);
    put_blank_tape_in_deck();
    ASSERT_EQ(save_slot(0), 0);
    tape_deck.recorded = true;  // as after a SAVE onto the blank tape
    settings.disk_write_back = DISK_WRITE_ALWAYS;
    ASSERT_EQ(load_slot(0), 0);
    EXPECT_TRUE(run_dir.exists("tape/blank_1.cdt")) << "the recording went to the card before the slot's tape came in";
    EXPECT_FALSE(tape_deck.recorded);
}

TEST_F(TapeRecordEndToEnd, SaveOnABlankTapeWritesACdtThatLoadsBack) {
    REQUIRE_CPC_ROMS();
    for (int model : {0, 2}) {
        SCOPED_TRACE(model);
        main_menu_state.item = MAIN_MENU_LOAD_SNAPSHOT;
        std::remove(run_dir.file("tape/blank_1.cdt").c_str());

        pacer.tick_source = saved_tick_source;
        pacer.sleep = saved_sleep;
        HeadlessOptions o = model_options(model);
        o.buttons = {buttons_at(0, NEW_BLANK_TAPE)};
        ASSERT_EQ(start(o), 0);
        // The menu's buttons on the real clock (its message waits a second), then the test's own.
        ASSERT_TRUE(run_until(script_used_up, 400));
        pacer.tick_source = test_ms;
        pacer.sleep = test_sleep;
        ASSERT_TRUE(run_until([] { return cpc_screen_has_line("Ready"); }, 400)) << cpc_screen_dump();
        EXPECT_TRUE(tape_source.inserted && tape_source.path.empty()) << "a blank tape in the deck";
        if (model != 0) {
            start_auto_type("|TAPE\n", 1);
            ASSERT_TRUE(run_until([] { return !auto_type_active() && cpc_screen_shows("|TAPE"); }, 200));
            headless_run_frames(10);
        }
        start_auto_type("10 PRINT \"SAVED OK\"\nSAVE \"PROG\"\n", 1);
        ASSERT_TRUE(run_until([] { return cpc_screen_shows("Press REC and PLAY then any key:"); }, 400))
            << cpc_screen_dump();
        start_auto_type(" ", 1);
        ASSERT_TRUE(run_until([] { return tape_deck.motor; }, 100));
        ASSERT_TRUE(run_until([] { return !tape_deck.motor; }, 3000)) << cpc_screen_dump();
        EXPECT_TRUE(tape_deck.recorded);
        EXPECT_STREQ(tape_block_name(), "PROG") << "the menu names the recorded file";
        // The program ends where nobody is asked: a blank tape goes to a new file of its own.
        stop();
        ASSERT_TRUE(run_dir.exists("tape/blank_1.cdt"));

        const TapeBytes cdt = run_dir.read_bytes("tape/blank_1.cdt");
        std::vector<WalkedBlock> blocks;
        ASSERT_TRUE(walk_tzx(cdt, blocks));
        const std::vector<TapeBytes> records = turbo_block_data(blocks);
        ASSERT_EQ(records.size(), 2u) << "header and data";
        EXPECT_EQ(records[0][0], CPC_SYNC_HEADER_RECORD);
        EXPECT_EQ(std::string(records[0].begin() + 1, records[0].begin() + 5), "PROG");
        EXPECT_EQ(records[1][0], CPC_SYNC_DATA_RECORD);
        for (const TapeBytes& record : records) {
            ASSERT_GE(record.size(), 1 + 258u);
            EXPECT_EQ(cpc_tape_crc(record.data() + 1, 258), uint16_t(~0x1D0F));
        }

        // Back on the card, the tape loads as any tape does: RUN" typed by the automatic start.
        o = model_options(model);
        o.tape = run_dir.file("tape/blank_1.cdt");
        pacer.tick_source = test_ms;
        pacer.sleep = test_sleep;
        ASSERT_EQ(start(o), 0);
        ASSERT_TRUE(run_until([] { return cpc_screen_has_line("SAVED OK"); }, 4000)) << cpc_screen_dump();
        tape_eject();
        stop();
    }
}

} // namespace
