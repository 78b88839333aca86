/*
 * Checks how settings travel between the global settings record, the .set files and the parts of
 * the program that act on them: clock, palette, RAM block and mixer. The fixture builds a fresh
 * start from the built-in values and a reset, points base_dir at a temporary folder, and load()
 * feeds a text through the real file reader. The first tests pin single rules by hand-written
 * examples; later ones walk setting_definitions() row by row, so a new row is covered as soon as
 * it is added. The record is shared, so tests refill it wherever leftovers would matter.
 */
#include "host/audio.h"
#include "host/host_clock.h"
#include "session/session.h"
#include "host/register_window.h"
#include "host/render_modes.h"
#include "session/settings.h"
#include "machine/machine_reset.h"
#include "machine/memory.h"
#include "machine/renderer.h"
#include "session/save_slots.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class SettingsFile : public ::testing::Test {
protected:
    // The fill has to precede the reset, which leaves some fields alone, such as the keyboard
    // skin. base_dir is set after the fill, because that puts "." back, and a save would then go
    // to the working directory instead of the temporary folder.
    void SetUp() override {
        clock_close();
        clock_open();
        fill_builtin_defaults();
        reset_settings();
        std::snprintf(settings.base_dir, sizeof settings.base_dir, "%s", dir.path().c_str());
        std::snprintf(session.game_name, GAME_NAME_MAX, "%s", "somegame");
    }
    void TearDown() override { clock_close(); }

    // Reads `text` as a settings file.
    void load(const std::string& text) {
        // The same file is rewritten at each call, and nothing is refilled here: a second load
        // works on what the first one left in settings. Success is expected for unusable text too.
        dir.write("test.set", text);
        EXPECT_EQ(load_settings_file(dir.file("test.set").c_str()), 0);
    }

    TempDir dir;
};

// What a save writes after the fill and the reset: 24 lines, 25 with the window scale. Order
// matters, as the tests compare whole files. ROM lines are absent because slots that hold their
// built-in file are not written.
std::string defaults_file() {
    return "model=2\nram_size=128\nspeed=4\ncpc_speed_limiter=50\ncpc_view_fps=0\ncpc_green=0\n"
           "snd_playback_rate=2\nsnd_volume=50\nsnd_buffer=512\nhost_cpu_clock=336\nhost_skip_max_frame=0\n"
           "cpc_render_mode=1\ncpc_display_border=1\nhost_explore_disk=3\ncpc_reset_load_disk=1\n"
           "host_kbd_skin=-1\ndisk_write_back=1\ncrtc_type=0\n"
#ifndef HANDCPC_CONSOLE
           // Desktop builds keep their window's scale too.
           "host_window_scale=2\n"
#endif
           "tape_autostart=1\ntape_turbo=1\nrewind_memory=8\nfast_forward_toggle=0\nsnd_enable=1\nhost_mixer_volume=50\n";
}

}  // namespace

struct LimitCase {
    const char* text;
    int32_t Settings::*field;
    int32_t expected;
};

// The limits have to run after the last line, because the least RAM depends on the model. With
// model=7 and ram_size=64 the model first falls back to 2, a 6128, and then the RAM rises to 128;
// a check line by line would make the result depend on their order.
TEST_F(SettingsFile, LimitsApplyAfterTheWholeFileIsRead) {
    // Values out of range are treated in several ways. Some go to the nearest limit
    // (snd_volume=201 gives 200), some to a fixed value (speed=33 gives 4), and ram_size=-5 goes
    // to the upper limit 576. host_kbd_skin=99 and cpc_speed_limiter=1000 stay as read. snd_buffer
    // ends on one of 512, 1024 and 2048, so 1500 becomes 1024.
    const LimitCase cases[] = {
        {"ram_size=64\n", &Settings::ram_size, 128},  // a 6128 has at least 128 KB
        {"model=0\nram_size=64\n", &Settings::ram_size, 64},
        {"model=0\n", &Settings::ram_size, 64},  // a 464 without a RAM line: no second bank
        {"model=1\n", &Settings::ram_size, 64},  // nor has a 664
        {"model=1\nram_size=128\n", &Settings::ram_size, 128},
        {"model=0\nram_size=128\n", &Settings::ram_size, 128},
        {"tape_autostart=0\n", &Settings::tape_autostart, 0},
        {"tape_autostart=5\n", &Settings::tape_autostart, 1},
        {"tape_turbo=0\n", &Settings::tape_turbo, 0},
        {"tape_turbo=-1\n", &Settings::tape_turbo, 1},
        {"rewind_memory=100\n", &Settings::rewind_memory, 64},  // the most the history may take
        {"rewind_memory=-3\n", &Settings::rewind_memory, 0},
        {"fast_forward_toggle=2\n", &Settings::fast_forward_toggle, 0},
        {"ram_size=64\nmodel=0\n", &Settings::ram_size, 64},  // order in the file does not matter
        {"model=7\nram_size=64\n", &Settings::ram_size, 128},  // the 6128 rule sees the limited model
        {"Model=7\n", &Settings::model, 2},
        {"model=-1\n", &Settings::model, 2},
        {"model=1\n", &Settings::model, 1},
        {"ram_size=1000\n", &Settings::ram_size, 576},
        {"ram_size=-5\n", &Settings::ram_size, 576},
        {"model=0\nram_size=0\n", &Settings::ram_size, 64},  // no RAM below the base 64 KB
        {"model=0\nram_size=576\n", &Settings::ram_size, 576},
        {"speed=1\n", &Settings::speed, 4},
        {"speed=33\n", &Settings::speed, 4},
        {"speed=2\n", &Settings::speed, 2},
        {"speed=32\n", &Settings::speed, 32},
        {"snd_playback_rate=9\n", &Settings::snd_playback_rate, 3},
        {"snd_playback_rate=-1\n", &Settings::snd_playback_rate, 3},
        {"snd_playback_rate=4\n", &Settings::snd_playback_rate, 4},
        // The volume is held to the generator's range: 120 from a file once wrapped round.
        {"snd_volume=-7\n", &Settings::snd_volume, 0},
        {"snd_volume=120\n", &Settings::snd_volume, 120},
        {"snd_volume=201\n", &Settings::snd_volume, 200},
        {"snd_buffer=1024\n", &Settings::snd_buffer, 1024},
        {"snd_buffer=2048\n", &Settings::snd_buffer, 2048},
        {"snd_buffer=1500\n", &Settings::snd_buffer, 1024},
        {"snd_buffer=64\n", &Settings::snd_buffer, 512},
        {"snd_buffer=99999\n", &Settings::snd_buffer, 2048},
        {"cpc_speed_limiter=1000\n", &Settings::cpc_speed_limiter, 1000},
        {"host_kbd_skin=99\n", &Settings::host_kbd_skin, 99},
        {"disk_write_back=2\n", &Settings::disk_write_back, 2},
        {"disk_write_back=3\n", &Settings::disk_write_back, 1},
        {"disk_write_back=-1\n", &Settings::disk_write_back, 1},
        {"crtc_type=4\n", &Settings::crtc_type, 4},
        {"crtc_type=5\n", &Settings::crtc_type, 0},
        {"crtc_type=-1\n", &Settings::crtc_type, 0},
#ifndef HANDCPC_CONSOLE
        {"host_window_scale=4\n", &Settings::host_window_scale, 4},
        {"host_window_scale=5\n", &Settings::host_window_scale, 2},
        {"host_window_scale=0\n", &Settings::host_window_scale, 2},
#endif
        {"model=99999999999999\n", &Settings::model, 2},  // beyond 32 bits
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.text);
        fill_builtin_defaults();
        reset_settings();
        load(c.text);
        EXPECT_EQ(settings.*c.field, c.expected);
    }
}

TEST_F(SettingsFile, RenderModeIsStoredAsAByteAndLimitedToNormal) {
    // The low byte is taken first and limited afterwards: 258 & 0xFF = 2, 256 & 0xFF = 0, and -1
    // becomes 255, which is held to 2.
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"cpc_render_mode=0\n", 0}, {"cpc_render_mode=2\n", 2}, {"cpc_render_mode=3\n", 2},
                 {"cpc_render_mode=258\n", 2}, {"cpc_render_mode=256\n", 0}, {"cpc_render_mode=-1\n", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        load(c.text);
        EXPECT_EQ(settings.cpc_render_mode, c.expected);
    }
}

TEST_F(SettingsFile, BrightnessOutOfRangeIsMendedWheneverAFileIsRead) {
    // Brightness is out of range before the load, and the file does not mention it. It becomes 10
    // all the same, since reading a file also checks fields that the file did not name. 15 is
    // within range and stays.
    settings.brightness = 3;
    load("unknown_key=1\n");
    EXPECT_EQ(settings.brightness, 10);
    settings.brightness = 15;
    load("\n");
    EXPECT_EQ(settings.brightness, 15);
}

// Absence counts as success, and the limits are skipped as well: both values set here are out of
// range and must survive.
TEST_F(SettingsFile, AMissingFileChangesNothingAndReportsSuccess) {
    settings.brightness = 3;  // out of range: limits would mend it
    settings.speed = 99;
    EXPECT_EQ(load_settings_file(dir.file("absent.set").c_str()), 0);
    EXPECT_EQ(settings.brightness, 3);
    EXPECT_EQ(settings.speed, 99);
}

// A fresh start has model 2, so an expected 2 means that the line was ignored, while 0 or 1 proves
// that it was read.
TEST_F(SettingsFile, LineSyntax) {
    const struct {
        const char* text;
        int32_t model;
    } cases[] = {
        {"#model=0\n", 2},           // comment
        {"model 0\n", 2},            // no "="
        {"model =0\n", 2},           // the key is not trimmed
        {" model=0\n", 2},
        {"model= 0\n", 0},           // leading white space of the value is allowed
        {"model=1abc\n", 1},         // reading stops at the first other character
        {"model=\n", 0},             // no digits give 0
        {"model=+1\n", 1},
        {"model=1=0\n", 1},          // the first "=" splits
        {"MODEL=1\n", 1},            // keys are compared without regard to case
        {"mOdEl=0\n", 0},
        {"model=1\nmodel=0\n", 0},   // the last one counts
        {"model=1\r\n", 1},          // DOS line ends
        {"model=0\rspeed=8\n", 0},   // cut at the carriage return
        {"model=0", 0},              // no line feed at the end of the file
        {"", 2},
        {"=1\n", 2},
        {"modelx=0\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        fill_builtin_defaults();
        reset_settings();
        load(c.text);
        EXPECT_EQ(settings.model, c.model);
    }
}

TEST_F(SettingsFile, ACarriageReturnCutsTheRestOfThatLine) {
    // The cut goes as far as the line feed: model=0 is behind the carriage return, so the model
    // keeps its 2.
    load("speed=8\rmodel=0\n");
    EXPECT_EQ(settings.speed, 8);
    EXPECT_EQ(settings.model, 2);
}

TEST_F(SettingsFile, LongLinesAreReadInPiecesWithoutOverrun) {
    // A 511-character piece, then the rest of the line as the next piece.
    load(std::string(511, 'x') + "model=0\n");
    // The first piece holds 511 characters without "=" and is ignored; model=0 starts the second
    // piece and so counts as a line of its own.
    EXPECT_EQ(settings.model, 0);

    fill_builtin_defaults();
    reset_settings();
    // Of the long volume line the first piece carries the key and 500 digits (11 + 500 = 511). The
    // pieces after it are digits without "=" and change nothing, so the value stays at the limit.
    load(std::string(5000, 'a') + "\nspeed=8\n" + "snd_volume=" + std::string(3000, '7') + "\n");
    EXPECT_EQ(settings.speed, 8);
    EXPECT_EQ(settings.snd_volume, 200) << "a value beyond 32 bits, held to the volume's range";

    load(std::string(100000, '=') + "\n" + std::string(70000, '\r'));
    EXPECT_EQ(settings.speed, 8);
}

TEST_F(SettingsFile, BinaryGarbageIsSurvived) {
    std::string junk;
    // 7919 is odd, so the low byte runs through all 256 values, zero and line feed among them,
    // 4096 / 256 = 16 times. The line feed after the junk gives speed=16 a line of its own.
    for (int i = 0; i < 4096; i++) junk += static_cast<char>((i * 7919) & 0xFF);
    load(junk + "\nspeed=16\n");
    EXPECT_EQ(settings.speed, 16);
}

TEST_F(SettingsFile, GreenMonitorPaletteIsRebuiltOnlyOnChange) {
    // Both blacks are recorded first as yardsticks. The green palette is built last and cpc_green
    // set to 1, so the setting and the colour table agree when the first file is read.
    build_palette(false, settings.brightness);
    uint32_t colour_black = hardware_colours[20];
    build_palette(true, settings.brightness);
    settings.cpc_green = 1;
    uint32_t green_black = hardware_colours[20];
    ASSERT_NE(colour_black, green_black) << "green and colour palettes should differ";

    // Already green: a rebuild would overwrite the marker.
    hardware_colours[20] = 0x12345678;
    load("cpc_green=1\n");
    EXPECT_EQ(hardware_colours[20], 0x12345678u);

    load("cpc_green=0\n");
    EXPECT_EQ(settings.cpc_green, 0);
    EXPECT_EQ(hardware_colours[20], colour_black);

    // 5 selects green just as 1 does, and it is stored as it was read.
    load("cpc_green=5\n");
    EXPECT_EQ(settings.cpc_green, 5);
    EXPECT_EQ(hardware_colours[20], green_black);
}

TEST_F(SettingsFile, HostClockFromAFileIsAppliedUnlimited) {
    // The count of register writes tells whether the hardware was programmed. Within range it
    // grows and both clock fields follow; with 500 the count stands still and hardware_mhz keeps
    // the 400 of the first load.
    uint32_t writes_before = register_windows.clock.writes;
    load("host_cpu_clock=400\n");
    EXPECT_EQ(host_clock.current_mhz, 400);
    EXPECT_EQ(host_clock.hardware_mhz, 400);
    EXPECT_GT(register_windows.clock.writes, writes_before);

    // Out of the hardware's range: remembered for the frame-rate text, never programmed.
    writes_before = register_windows.clock.writes;
    load("host_cpu_clock=500\n");
    EXPECT_EQ(settings.host_cpu_clock, 500);
    EXPECT_EQ(host_clock.current_mhz, 500);
    EXPECT_EQ(host_clock.hardware_mhz, 400);
    EXPECT_EQ(register_windows.clock.writes, writes_before);
}

TEST_F(SettingsFile, SavedDefaultsAreExactlyTheNineteenLinesAndTheWindowScale) {
    // The folder must be there beforehand, as a save does not create it. The file name comes from
    // session.game_name, here somegame.
    dir.make_dir("set");
    ASSERT_EQ(save_game_settings(), 0);
    EXPECT_EQ(dir.read("set/somegame.set"), defaults_file());
}

// rom_0 .. rom_15 name the expansion ROM slots' files in the ROM folder.
TEST_F(SettingsFile, RomLinesNameTheSlotsFiles) {
    // slot is where the effect is looked for. For lines that must be ignored it names a slot that
    // a loose reading could hit, slot 1 for rom_01, and that slot has to keep its built-in file.
    // message tells whether a refusal is reported on stderr, as for a name with a folder in it.
    struct Case {
        const char* text;
        int slot;
        const char* name;
        bool message;
    };
    const Case cases[] = {
        {"rom_1=mark.rom\n", 1, "mark.rom", false},
        {"ROM_15=  spaced name.rom \t\r\n", 15, "spaced name.rom", false},
        {"rom_0=basic2.rom\n", 0, "basic2.rom", false},
        {"rom_7=\n", 7, "", false},  // no AMSDOS
        {"rom_7=../elsewhere.rom\n", 7, "amsdos.rom", true},
        {"rom_3=/etc/passwd\n", 3, "", true},
        {"rom_16=x.rom\n", 15, "", false},
        {"rom_01=x.rom\n", 1, "", false},
        {"rom_=x.rom\nrom_x=y.rom\n", 0, "", false},
        {"rom_2=a.rom\nrom_2=b.rom\n", 2, "b.rom", false},
    };
    for (const Case& c : cases) {
        fill_builtin_defaults();
        ::testing::internal::CaptureStderr();
        load(c.text);
        std::string messages = ::testing::internal::GetCapturedStderr();
        EXPECT_STREQ(settings.expansion_rom_names[c.slot], c.name) << c.text;
        EXPECT_EQ(!messages.empty(), c.message) << c.text << messages;
        for (int slot = 0; slot < EXPANSION_ROM_SLOTS; ++slot)
            if (slot != c.slot) EXPECT_STREQ(settings.expansion_rom_names[slot], expansion_rom_built_in(slot)) << c.text;
    }

    // Saved: the slots that differ from the built-in files, after the other keys; read back alike.
    dir.make_dir("set");
    fill_builtin_defaults();
    reset_settings();
    std::snprintf(settings.base_dir, sizeof settings.base_dir, "%s", dir.path().c_str());
    // Slot 6 gets a file it lacks by default and slot 7 loses amsdos.rom. The empty rom_7= line
    // must be written too, or the next load would bring the built-in file back. base_dir was set
    // once more above because the fill had reset it.
    std::snprintf(settings.expansion_rom_names[6], SETTINGS_PATH_MAX, "mark.rom");
    settings.expansion_rom_names[7][0] = 0;
    ASSERT_EQ(save_game_settings(), 0);
    EXPECT_EQ(dir.read("set/somegame.set"), defaults_file() + "rom_6=mark.rom\nrom_7=\n");
    fill_builtin_defaults();
    load(dir.read("set/somegame.set"));
    EXPECT_STREQ(settings.expansion_rom_names[6], "mark.rom");
    EXPECT_STREQ(settings.expansion_rom_names[7], "");
}

TEST_F(SettingsFile, RoundTripKeepsEveryValue) {
    dir.make_dir("set");
    // Each value differs from that of a fresh start, so a key that is not written or not read
    // cannot pass. The values also lie within their limits, as they have to come back unchanged.
    settings.model = 1;
    settings.ram_size = 320;
    settings.speed = 7;
    settings.cpc_speed_limiter = 0;
    settings.cpc_view_fps = 1;
    settings.cpc_green = 1;
    settings.snd_playback_rate = 4;
    settings.snd_volume = 80;
    settings.host_cpu_clock = 392;
    settings.host_skip_max_frame = 2;
    settings.cpc_render_mode = 2;
    settings.cpc_display_border = 0;
    settings.host_explore_disk = 1;
    settings.cpc_reset_load_disk = 0;
    settings.host_kbd_skin = 3;
    settings.disk_write_back = 2;
    settings.crtc_type = 3;
    settings.host_window_scale = 4;
    Settings saved = settings;
    ASSERT_EQ(save_game_settings(), 0);

    fill_builtin_defaults();
    reset_settings();
    std::snprintf(settings.base_dir, sizeof settings.base_dir, "%s", dir.path().c_str());
    ASSERT_EQ(load_settings_file(dir.file("set/somegame.set").c_str()), 0);
    EXPECT_EQ(settings.model, saved.model);
    EXPECT_EQ(settings.ram_size, saved.ram_size);
    EXPECT_EQ(settings.speed, saved.speed);
    EXPECT_EQ(settings.cpc_speed_limiter, saved.cpc_speed_limiter);
    EXPECT_EQ(settings.cpc_view_fps, saved.cpc_view_fps);
    EXPECT_EQ(settings.cpc_green, saved.cpc_green);
    EXPECT_EQ(settings.snd_playback_rate, saved.snd_playback_rate);
    EXPECT_EQ(settings.snd_volume, saved.snd_volume);
    EXPECT_EQ(settings.host_cpu_clock, saved.host_cpu_clock);
    EXPECT_EQ(settings.host_skip_max_frame, saved.host_skip_max_frame);
    EXPECT_EQ(settings.cpc_render_mode, saved.cpc_render_mode);
    EXPECT_EQ(settings.cpc_display_border, saved.cpc_display_border);
    EXPECT_EQ(settings.host_explore_disk, saved.host_explore_disk);
    EXPECT_EQ(settings.cpc_reset_load_disk, saved.cpc_reset_load_disk);
    EXPECT_EQ(settings.host_kbd_skin, saved.host_kbd_skin);
    EXPECT_EQ(settings.disk_write_back, saved.disk_write_back);
    EXPECT_EQ(settings.crtc_type, saved.crtc_type);
#ifndef HANDCPC_CONSOLE
    EXPECT_EQ(settings.host_window_scale, saved.host_window_scale);
#endif
    EXPECT_EQ(host_clock.current_mhz, 392);
}

TEST_F(SettingsFile, SavingWithoutTheSetFolderFailsAndCreatesNothing) {
    EXPECT_EQ(save_game_settings(), 1);
    EXPECT_FALSE(dir.exists("set"));
}

TEST_F(SettingsFile, AFailedSaveKeepsTheOldFile) {
    dir.make_dir("set");
    ASSERT_EQ(save_game_settings(), 0);
    // A directory where the temporary file's rename must land: the write cannot complete.
    std::snprintf(session.game_name, GAME_NAME_MAX, "%s", "blocked");
    // Renaming a file onto a folder fails. The file kept inside shows that the folder was not
    // cleared to make room.
    dir.make_dir("set/blocked.set");
    dir.write("set/blocked.set/keep", "old");
    EXPECT_EQ(save_game_settings(), 1);
    EXPECT_EQ(dir.read("set/blocked.set/keep"), "old");
    EXPECT_EQ(dir.read("set/somegame.set"), defaults_file());
}

TEST(SettingsDefaults, BuiltInFillAndReset) {
    // This test stands outside the fixture, since SetUp would already have run the reset. After
    // the fill alone the render mode is 0; the reset makes it 1.
    clock_open();
    fill_builtin_defaults();
    EXPECT_EQ(settings.cpc_render_mode, 0);
    EXPECT_EQ(settings.host_kbd_skin, -1);
    EXPECT_STREQ(settings.rom_dir, "./rom");
    EXPECT_STREQ(settings.base_dir, ".");
    EXPECT_STREQ(settings.save_dir, "./save");
    EXPECT_STREQ(settings.kbd_dir, "./kbd");
    EXPECT_STREQ(settings.scr_dir, "./scr");
    EXPECT_STREQ(settings.expansion_rom_names[7], "amsdos.rom");
    for (int slot = 0; slot < EXPANSION_ROM_SLOTS; slot++) {
        if (slot != 7) {
            EXPECT_STREQ(settings.expansion_rom_names[slot], "") << slot;
        }
    }
    EXPECT_EQ(settings.brightness, 10);
    EXPECT_EQ(settings.sound_on, 1);
    EXPECT_EQ(host_clock.current_mhz, 336);
    EXPECT_EQ(register_windows.clock.writes, 0u) << "the hardware already runs at 336 MHz";

    settings.host_kbd_skin = 4;
    settings.model = 0;
    settings.host_skip_max_frame = 3;
    reset_settings();
    EXPECT_EQ(settings.model, 2);
    EXPECT_EQ(settings.cpc_render_mode, 1);
    EXPECT_EQ(settings.host_skip_max_frame, 0);
    EXPECT_EQ(settings.host_kbd_skin, 4) << "the reset keeps the skin";
    clock_close();
}

TEST_F(SettingsFile, RamSizeBeforeStartUpIsOnlyStored) {
    // Without a RAM block there is nothing to grow, and reading the setting must not allocate one
    // early.
    memory_close();
    load("ram_size=320\n");
    EXPECT_EQ(settings.ram_size, 320);
    EXPECT_EQ(ram, nullptr);
}

TEST_F(SettingsFile, ALargerRamSizeGrowsTheBlockAndKeepsTheMachinesRam) {
    ASSERT_EQ(set_ram_size(128), 0);
    // The growth below is proven just when the block starts at exactly 128 KB; one left larger by
    // earlier work would make the next checks meaningless.
    ASSERT_EQ(ram_allocated_kb, 128);
    // The marks sit near the start and on the last byte of the old block, so a copy that stops
    // short is noticed. The last byte of the new block must read 0.
    ram[100] = 0x5A;
    ram[128 * 1024 - 1] = 0x33;

    load("ram_size=576\n");
    EXPECT_EQ(settings.ram_size, 576);
    ASSERT_GE(ram_allocated_kb, 576) << "the block is never smaller than ram_size";
    EXPECT_EQ(ram[100], 0x5A) << "no reset: a snapshot loaded before its settings file survives";
    EXPECT_EQ(ram[128 * 1024 - 1], 0x33);
    EXPECT_EQ(ram[576 * 1024 - 1], 0);

    // Smaller: stored, the larger block stays.
    load("model=0\nram_size=64\n");
    // model=0 is needed for 64 to stand, as a 6128 would raise it to 128.
    EXPECT_EQ(settings.ram_size, 64);
    EXPECT_EQ(ram_allocated_kb, 576);
    EXPECT_EQ(ram[100], 0x5A);

    // The settings reset asks for 128 KB, which the block already holds.
    reset_settings();
    EXPECT_EQ(settings.ram_size, 128);
    EXPECT_EQ(ram_allocated_kb, 576);
    memory_close();
}

// ---- The table of definitions, row by row ----

namespace {

// INT32_MIN as the lower limit and INT32_MAX as the upper one mean that the side is open.
bool limited_below(const SettingLimits& limits) { return limits.lower > INT32_MIN; }
bool limited_above(const SettingLimits& limits) { return limits.upper < INT32_MAX; }

bool within(const SettingLimits& limits, int32_t value) {
    return value >= limits.lower && value <= limits.upper;
}

// A value within the limits that is not the built-in one.
int32_t other_value(const SettingDefinition& setting) {
    // The upper limit is preferred, then the lower one: limits 0..2 with a built-in 2 give 0. The
    // last line is for rows where neither limit helps; it stays within the limits as long as the
    // upper side is open, for example -1 + 3 = 2.
    const SettingLimits& limits = setting.limits;
    if (limited_above(limits) && limits.upper != setting.built_in) return limits.upper;
    if (limited_below(limits) && limits.lower != setting.built_in) return limits.lower;
    return setting.built_in + 3;
}

// The text and size of open_memstream are valid once the stream is closed, hence the order of
// fclose, copy and free. The check is an EXPECT with an early return because a fatal ASSERT needs
// a void function.
std::string written_settings() {
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    EXPECT_NE(stream, nullptr);
    if (!stream) return "";
    EXPECT_TRUE(write_settings_stream(stream));
    std::fclose(stream);
    std::string written(text, size);
    std::free(text);
    return written;
}

// Returns nothing, so that the ASSERT compiles; it ends just this helper, and the caller has to
// check for a fatal failure itself. The stream is opened for reading, which leaves the const text
// untouched.
void read_settings_text(const std::string& text) {
    FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ASSERT_NE(stream, nullptr);
    read_settings_stream(stream);
    std::fclose(stream);
}

}  // namespace

TEST_F(SettingsFile, TheWriterPutsTheTablesKeysInTheTablesOrder) {
    // Rows without a key are not written. The second comparison is against the fixed text: the
    // first would still pass if a row were moved or its key renamed, the second would not.
    std::string expected;
    for (const SettingDefinition& setting : setting_definitions())
        if (setting.key)
            expected += std::string(setting.key) + "=" + std::to_string(settings.*setting.field) + "\n";
    EXPECT_EQ(written_settings(), expected);
    EXPECT_EQ(written_settings(), defaults_file()) << "the files of earlier versions load unchanged";
}

TEST_F(SettingsFile, EveryKeyOfTheTableRoundTripsThroughWriterAndReader) {
    for (const SettingDefinition& setting : setting_definitions()) {
        if (!setting.key) continue;
        SCOPED_TRACE(setting.key);
        fill_builtin_defaults();
        reset_settings();
        int32_t value = other_value(setting);
        settings.*setting.field = value;
        std::string written = written_settings();
        std::string line = std::string(setting.key) + "=" + std::to_string(value) + "\n";
        EXPECT_NE(written.find(line), std::string::npos) << written;

        // The value is wiped before reading, so it can come back solely from the written text.
        fill_builtin_defaults();
        reset_settings();
        ASSERT_NO_FATAL_FAILURE(read_settings_text(written));
        EXPECT_EQ(settings.*setting.field, value);
    }
}

TEST(SettingsTable, EveryBuiltInAndResetValueIsWithinItsLimits) {
    for (const SettingDefinition& setting : setting_definitions()) {
        SCOPED_TRACE(setting.key ? setting.key : setting.menu.label ? setting.menu.label : "a row without key");
        const SettingLimits& limits = setting.limits;
        EXPECT_LE(limits.lower, limits.upper);
        EXPECT_TRUE(within(limits, setting.built_in)) << setting.built_in;
        if (setting.reset.kind == SettingReset::value) EXPECT_TRUE(within(limits, setting.reset.value));
        if (limits.outside == SettingOutside::replaced) EXPECT_TRUE(within(limits, limits.fallback));
        // A setting that steps through a list of sizes needs at least one, and none may lie
        // outside the limits, or the menu could choose a value that the file reader then changes.
        if (setting.menu.step == SettingStep::through) {
            ASSERT_FALSE(setting.menu.sizes.empty());
            for (int32_t size : setting.menu.sizes) EXPECT_TRUE(within(limits, size)) << size;
        }
    }
}

TEST(SettingsTable, EveryFieldOfTheRecordHasOneRow) {
    const auto definitions = setting_definitions();
    for (size_t i = 0; i < definitions.size(); ++i)
        for (size_t j = i + 1; j < definitions.size(); ++j)
            EXPECT_NE(definitions[i].field, definitions[j].field) << i << " and " << j;
    // The expected numbers equal the line count of defaults_file(), so a new key has to be added
    // in both places.
    int keys = 0;
    for (const SettingDefinition& setting : definitions) keys += setting.key != nullptr;
#ifdef HANDCPC_CONSOLE
    EXPECT_EQ(keys, 24);
#else
    EXPECT_EQ(keys, 25);
#endif
}

TEST_F(SettingsFile, TheFillAndTheResetGiveTheTablesValues) {
    fill_builtin_defaults();
    for (const SettingDefinition& setting : setting_definitions())
        EXPECT_EQ(settings.*setting.field, setting.built_in) << (setting.key ? setting.key : "");
    // Everything away from its built-in value, then the reset.
    for (const SettingDefinition& setting : setting_definitions())
        settings.*setting.field = other_value(setting);
    // Moving each field off its built-in value first lets the three kinds of reset be told apart:
    // kept must still show other_value(), which gives the same answer for the same row.
    reset_settings();
    for (const SettingDefinition& setting : setting_definitions()) {
        SCOPED_TRACE(setting.key ? setting.key : "");
        switch (setting.reset.kind) {
        case SettingReset::built_in: EXPECT_EQ(settings.*setting.field, setting.built_in); break;
        case SettingReset::value: EXPECT_EQ(settings.*setting.field, setting.reset.value); break;
        case SettingReset::kept: EXPECT_EQ(settings.*setting.field, other_value(setting)); break;
        }
    }
}

TEST_F(SettingsFile, AValueBeyondALimitReadFromAFileIsHeldToIt) {
    for (const SettingDefinition& setting : setting_definitions()) {
        if (!setting.key) continue;
        const SettingLimits& limits = setting.limits;
        // One step past the limit and the farthest 32-bit value are tried on each limited side.
        // For limits 2..32 that makes 33, 2147483647, 1 and -2147483648; an open side adds
        // nothing.
        std::vector<int64_t> beyond;
        if (limited_above(limits)) beyond.insert(beyond.end(), {int64_t(limits.upper) + 1, INT32_MAX});
        if (limited_below(limits)) beyond.insert(beyond.end(), {int64_t(limits.lower) - 1, INT32_MIN});
        for (int64_t value : beyond) {
            SCOPED_TRACE(std::string(setting.key) + "=" + std::to_string(value));
            fill_builtin_defaults();
            reset_settings();
            // A 464 first, so the 6128's own RAM rule stays out of the way.
            load("model=0\n" + std::string(setting.key) + "=" + std::to_string(value) + "\n");
            int32_t read = settings.*setting.field;
            // held sends values above the range and negative ones to the upper limit, the rest to
            // the lower one: with 64..576, 577 and -2147483648 give 576, and 63 gives 64. clamped
            // goes to the limit that was passed. low_byte keeps eight bits first, so with an upper
            // limit of 2, 2147483647 becomes 255 and then 2.
            switch (limits.outside) {
            case SettingOutside::kept:
                EXPECT_EQ(read, value) << "the limits are the menu's only";
                continue;
            case SettingOutside::replaced: EXPECT_EQ(read, limits.fallback); break;
            case SettingOutside::held:
                EXPECT_EQ(read, value > limits.upper || value < 0 ? limits.upper : limits.lower);
                break;
            case SettingOutside::clamped:
                EXPECT_EQ(read, value > limits.upper ? limits.upper : limits.lower);
                break;
            case SettingOutside::low_byte:
                EXPECT_EQ(read, std::min<int32_t>(value & 0xFF, limits.upper));
                break;
            }
            EXPECT_TRUE(within(limits, read)) << read;
        }
    }
}

// ---- What the player changes is kept ----

namespace {

Settings with_view_fps(int32_t value) {
    Settings changed = settings;
    changed.cpc_view_fps = value;
    return changed;
}

}  // namespace

// A change goes to the loaded game's own profile when it has one, else to the global one; the
// other profile is not touched.
TEST_F(SettingsFile, AKeptChangeGoesToTheGamesOwnProfileElseToTheGlobalOne) {
    struct Case {
        const char* name;
        const char* game;
        bool own_profile;
        const char* written;
        const char* untouched;
    };
    const Case cases[] = {
        {"no game loaded", "default", false, "set/default.set", "set/somegame.set"},
        {"a game without its own profile", "somegame", false, "set/default.set", "set/somegame.set"},
        {"a game with its own profile", "somegame", true, "set/somegame.set", "set/default.set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case, since a profile left by an earlier case would change which one is
        // chosen.
        TempDir fresh;
        fresh.make_dir("set");
        std::snprintf(settings.base_dir, sizeof settings.base_dir, "%s", fresh.path().c_str());
        std::snprintf(session.game_name, GAME_NAME_MAX, "%s", c.game);
        if (c.own_profile) fresh.write("set/somegame.set", "cpc_green=1\n");
        // The choice rests on whether the game's own file exists; the name default leads to the
        // global profile.
        EXPECT_EQ(settings_profile(), c.own_profile ? SettingsProfile::game : SettingsProfile::all_games);
        const Settings before = settings;
        ASSERT_EQ(keep_changed_settings(before, with_view_fps(1)), 0);
        const std::string written = fresh.read(c.written);
        EXPECT_NE(written.find("cpc_view_fps=1\n"), std::string::npos) << written;
        EXPECT_EQ(written.find("cpc_view_fps=1\n"), written.rfind("cpc_view_fps=1\n")) << "once";
        if (c.own_profile) EXPECT_EQ(fresh.read(c.untouched), "<missing>");
        else EXPECT_EQ(fresh.read(c.untouched), "<missing>") << "no profile is made for the game";
    }
}

// Merging a change into a profile keeps what the file held: comments, keys of other versions, the
// other settings; every line of the changed key (in any letter case) takes the new value, and a
// key the file lacks is added at its end. Nothing changed: nothing is written.
TEST_F(SettingsFile, KeepingAChangeKeepsEveryOtherLineOfTheProfile) {
    dir.make_dir("set");
    std::snprintf(session.game_name, GAME_NAME_MAX, "%s", "default");
    const Settings before = settings;
    ASSERT_EQ(keep_changed_settings(before, before), 0);
    EXPECT_FALSE(dir.exists("set/default.set")) << "nothing changed, nothing written";

    // The length is given because the text contains a zero byte, at which the string would
    // otherwise end; it must follow any change to the text. model=1 in the file differs from the
    // session's 2, but it stays: what counts is the difference between before and after, not the
    // one between file and session.
    dir.write("set/default.set", std::string("# my settings\r\nmodel=1\nrom_3=mine.rom\nCPC_VIEW_FPS=0\ncpc_view_fps=0\n"
                                             "a\0b\xff\nlast line", 82));
    Settings after = with_view_fps(1);
    after.snd_volume = 70;
    ASSERT_EQ(keep_changed_settings(before, after), 0);
    // The last line had no line feed, so one is added before the new key: 82 + 1 + 14 = 97 bytes.
    // Both spellings of cpc_view_fps end up in lower case.
    EXPECT_EQ(dir.read("set/default.set"),
              std::string("# my settings\r\nmodel=1\nrom_3=mine.rom\ncpc_view_fps=1\ncpc_view_fps=1\n"
                          "a\0b\xff\nlast line\nsnd_volume=70\n", 97));

    // And the reader takes them back.
    fill_builtin_defaults();
    reset_settings();
    ASSERT_EQ(load_settings_file(dir.file("set/default.set").c_str()), 0);
    EXPECT_EQ(settings.cpc_view_fps, 1);
    EXPECT_EQ(settings.snd_volume, 70);
    EXPECT_EQ(settings.model, 1);
}

TEST_F(SettingsFile, AChangeThatCannotBeKeptLeavesTheProfileAsItWas) {
    std::snprintf(session.game_name, GAME_NAME_MAX, "%s", "default");
    EXPECT_EQ(keep_changed_settings(settings, with_view_fps(1)), 1) << "no set folder";
    EXPECT_FALSE(dir.exists("set"));
    dir.make_dir("set");
    dir.make_dir("set/default.set");  // the rename cannot land
    dir.write("set/default.set/keep", "old");
    EXPECT_EQ(keep_changed_settings(settings, with_view_fps(1)), 1);
    EXPECT_EQ(dir.read("set/default.set/keep"), "old");

    // A profile far larger than any real one is not rewritten: its end would be lost.
    TempDir large;
    large.make_dir("set");
    std::snprintf(settings.base_dir, sizeof settings.base_dir, "%s", large.path().c_str());
    // 70000 comment characters put the key far from the start. The whole file must come back
    // unchanged, with the failure reported as 1.
    const std::string huge = std::string(70000, '#') + "\ncpc_view_fps=0\n";
    large.write("set/default.set", huge);
    EXPECT_EQ(keep_changed_settings(settings, with_view_fps(1)), 1);
    EXPECT_EQ(large.read("set/default.set"), huge);
}

// "Save settings" writes the game's profile (which it then has), "Save for all games" the global one.
TEST_F(SettingsFile, SavingForTheGameOrForAllGamesWritesEveryKeyThere) {
    dir.make_dir("set");
    ASSERT_EQ(save_settings_for(SettingsProfile::all_games), 0);
    EXPECT_EQ(dir.read("set/default.set"), defaults_file());
    EXPECT_FALSE(dir.exists("set/somegame.set"));
    // Saving for all games does not give somegame a profile, so the choice is still the global
    // one; it changes after the second save.
    EXPECT_EQ(settings_profile(), SettingsProfile::all_games);
    ASSERT_EQ(save_settings_for(SettingsProfile::game), 0);
    EXPECT_EQ(dir.read("set/somegame.set"), defaults_file());
    EXPECT_EQ(settings_profile(), SettingsProfile::game);
}

// The main menu's volume is a setting: read from a profile, the console's mixer takes it.
TEST_F(SettingsFile, TheMixerVolumeOfAProfileIsTakenByTheMixer) {
    load("host_mixer_volume=64\n");
    EXPECT_EQ(audio_output.mixer_volume, 64);
    load("host_mixer_volume=250\n");
    EXPECT_EQ(audio_output.mixer_volume, 100);
    load("snd_enable=0\n");
    EXPECT_EQ(settings.sound_on, 0);
}

// ---- The README's table of the settings file ----

namespace {

// A row of the README's settings table as the settings table defines it: the key, its values
// (the range, or each value's name; the README may say more after them), the value a fresh start
// has, the settings menu's label ("-" for none).
struct ReadmeRow {
    std::string start;  // the row up to the values' rule, included
    std::string end;    // from the end of the values column
};

// The row is split where the README may add words after the values. With limits 2..32, start value
// 4 and no menu label, a key speed gives the start "| `speed` | 2..32" and the end " | 4 | - |".
// The key must not be null; the caller filters such rows out.
ReadmeRow readme_row(const SettingDefinition& d) {
    std::string values;
    const auto names = d.menu.names;
    if (!names.empty()) {
        for (size_t i = 0; i < names.size(); ++i) values += (i ? ", " : "") + std::to_string(i) + " " + names[i];
    } else if (d.limits.lower == INT32_MIN && d.limits.upper == INT32_MAX) {
        values = "any";
    } else {
        values = std::to_string(d.limits.lower) + ".." + std::to_string(d.limits.upper);
    }
    // Where the reset has a value of its own, a fresh start ends with that one, because the reset
    // runs after the fill. The other kinds show the built-in value.
    const int32_t start = d.reset.kind == SettingReset::value ? d.reset.value : d.built_in;
    std::string label = "-";
    if (d.menu.label) {
        label = d.menu.label;
        while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
        label = "\"" + label + "\"";
    }
    return {"| `" + std::string(d.key) + "` | " + values, " | " + std::to_string(start) + " | " + label + " |"};
}

bool row_matches(const std::string& row, const ReadmeRow& expected) {
    // The length check comes first, as it keeps the subtractions from wrapping and start and end
    // from overlapping. The last condition wants the next column mark exactly where end begins:
    // extra words after the values are allowed, another column is not.
    return row.size() >= expected.start.size() + expected.end.size() && row.rfind(expected.start, 0) == 0 &&
           row.compare(row.size() - expected.end.size(), expected.end.size(), expected.end) == 0 &&
           row.find(" | ", expected.start.size()) == row.size() - expected.end.size();
}

// The table's rows in the README: the lines from the heading "### The settings file" that begin
// with "| `".
std::vector<std::string> readme_settings_rows() {
    std::vector<std::string> rows;
    FILE* file = std::fopen(HANDCPC_SOURCE_DIR "/README.md", "r");
    if (!file) return rows;
    char line[1024];
    bool in_section = false;
    while (std::fgets(line, sizeof line, file)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // A line beginning with # switches the section on or off, on just for this exact heading,
        // so tables in other sections do not count. The line feed has to be gone by now for the
        // comparison to hold.
        if (text.rfind("#", 0) == 0) in_section = text == "### The settings file";
        else if (in_section && text.rfind("| `", 0) == 0) rows.push_back(text);
    }
    std::fclose(file);
    return rows;
}

}  // namespace

// The README lists every key of the settings file with its values, its start value and its menu
// label, row for row as the settings table has them: a row added to the table without its line
// in the README (or a changed default) fails here, with the line to put there.
TEST(SettingsTable, TheReadmeListsEveryKeyAsTheTableDefinesIt) {
    const std::vector<std::string> rows = readme_settings_rows();
    ASSERT_FALSE(rows.empty()) << "README.md has no table under \"### The settings file\"";
    std::vector<ReadmeRow> expected;
    for (const SettingDefinition& d : setting_definitions())
        if (d.key) expected.push_back(readme_row(d));
    // A row of the table must match exactly one README line, so a doubled line fails too. The loop
    // after this one goes the other way and finds README rows that the table does not know.
    for (const ReadmeRow& row : expected) {
        int found = 0;
        for (const std::string& line : rows) found += row_matches(line, row);
        EXPECT_EQ(found, 1) << "README.md needs the row (more may follow the values)\n" << row.start << row.end;
    }
    for (const std::string& line : rows) {
#ifdef HANDCPC_CONSOLE
        // The window's scale is a setting of desktop builds only.
        if (line.rfind("| `host_window_scale`", 0) == 0) continue;
#endif
        bool defined = false;
        for (const ReadmeRow& row : expected) defined = defined || row_matches(line, row);
        EXPECT_TRUE(defined) << "README.md has a row the settings table does not define as it stands\n" << line;
    }
}
