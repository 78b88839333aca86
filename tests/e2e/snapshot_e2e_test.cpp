// Save slots and snapshot loading on the running program: the firmware at "Ready" with a BASIC
// program in memory is saved, the machine reset, the slot loaded, and the program runs on.
#include "machine/cpc_keys.h"
#include "session/session.h"
#include "host/display.h"
#include "host/png_image.h"
#include "session/settings.h"
#include "machine/machine_reset.h"
#include "machine/crtc.h"
#include "machine/fdc.h"
#include "machine/gate_array.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "machine/z80.h"
#include "media/disk_image.h"
#include "session/file_loading.h"
#include "session/save_slots.h"
#include "session/machine_files.h"
#include "support/cpc_screen.h"
#include "support/headless_fixture.h"
#include "support/media_files.h"
#include "support/test_data.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <cstring>
#include <set>
#include <zlib.h>

namespace {

// Drives the emulator without a window through its save and load paths and compares the machine
// before and after. The typing and screen helpers advance the CPC frame by frame, while
// MachineState copies the global chips and RAM so that two moments can be set side by side. The
// tests share those globals, so each calls start before it looks at the machine, and files it
// needs at start-up are written to run_dir first. After a reset BOOT_FRAMES, about three emulated
// seconds, go by before the screen is searched, because a "Ready" from before the reset could
// otherwise be taken for the new one.
constexpr int BOOT_FRAMES = 150;

// Runs frames until `line` shows on the CPC screen, at most `limit` frames.
bool run_until_line(const std::string& line, int limit) {
    // The screen is searched before any frame runs, so a line already showing returns at once, and
    // then only every tenth frame. A limit that is not a multiple of ten is rounded up: 25 would
    // run 30 frames.
    for (int done = 0; done < limit; done += 10) {
        if (cpc_screen_has_line(line)) return true;
        headless_run_frames(10);
    }
    // The last ten frames ran after the loop's last look, so they need one more.
    return cpc_screen_has_line(line);
}

// Types on the CPC keyboard frame by frame (each key down for two frames, up for two), so the
// typing keeps step with emulated time however fast the run goes.
void type_and_wait(const char* text, int frames) {
    for (const char* c = text; *c; ++c) {
        CpcKeyCode code = char_to_cpc_key(static_cast<int8_t>(*c));
        // A character without a CPC key is dropped and takes no frames; each of the others takes
        // four, so "RUN" and its newline take 16 before the final wait.
        if (code == -1) continue;
        cpc_key_event(code, true);
        headless_run_frames(2);
        cpc_key_event(code, false);
        headless_run_frames(2);
    }
    headless_run_frames(frames);
}

// A copy by value of the state that a slot has to bring back. The copy is needed because the
// globals change with the next frame or load.
struct MachineState {
    Z80State z80;
    GateArrayState gate_array;
    CrtcState crtc;
    int32_t hsync_total;
    uint8_t psg_regs[16];
    uint32_t head_a, head_b, motor;
    Bytes ram;

    static MachineState take() {
        MachineState s;
        // The members bear the names of the globals, so the leading :: is what reaches the running
        // machine.
        s.z80 = ::z80;
        s.gate_array = ::gate_array;
        s.crtc = ::crtc;
        s.hsync_total = video_timing.hsync_total;
        std::memcpy(s.psg_regs, psg.regs, sizeof s.psg_regs);
        s.head_a = drive_a.head_track;
        s.head_b = drive_b.head_track;
        s.motor = fdc.motor;
        // The size follows the setting in kilobytes: 128 gives 131072 bytes. Two copies compare
        // equal only if the RAM size was the same at both moments.
        s.ram.assign(::ram, ::ram + static_cast<size_t>(settings.ram_size) * 1024);
        return s;
    }
};

TEST_F(HeadlessRun, ASavedSlotBringsTheMachineBackAndTheProgramRunsOn) {
    REQUIRE_CPC_ROMS();
    ASSERT_EQ(start(options()), 0);
    headless_run_frames(BOOT_FRAMES);
    ASSERT_TRUE(run_until_line("Ready", 200)) << cpc_screen_dump();
    type_and_wait("10 PRINT \"SLOT\";2*21\n", 100);
    type_and_wait("INK 1,6:BORDER 9\n", 100);
    ASSERT_TRUE(run_until_line("Ready", 100));
    // Head positions, motor and sound registers get distinctive values here, so that a slot which
    // left them out would show up in the comparison after the load.
    drive_a.head_track = 12;
    drive_b.head_track = 3;
    fdc_motor_write(1);
    psg_write(2, 0x9A);
    psg_write(9, 0x0C);
    psg_write(13, 10);

    // The thumbnail is compared with frame_surface further down, so that surface must hold the
    // current picture before the slot is saved.
    copy_display_to_frame();
    ASSERT_EQ(save_slot(0), 0);
    // No frame runs between the save and this copy, so both describe the same instant.
    MachineState saved = MachineState::take();

    const std::string slot_file = run_dir.file("save/sav_default_0.snz");
    Bytes raw = read_file(slot_file);
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ(raw[0], 0x1F);
    EXPECT_EQ(raw[1], 0x8B) << "the slot file is gzip";
    Bytes content = gunzip_file(slot_file);
    // A 256-byte header is followed by the whole RAM, unpacked: with 128 KB that makes 131328
    // bytes.
    ASSERT_EQ(content.size(), 256u + settings.ram_size * 1024u);
    // Offset 0x10 of a snapshot header holds the format's version.
    EXPECT_EQ(content[0x10], 3);
    EXPECT_TRUE(session.save_slots[0].used);
    EXPECT_TRUE(session.save_slots[0].has_thumbnail);

    // The thumbnail is a 106 x 80 PNG (IHDR width and height, big-endian) of the picture: every
    // third pixel of the frame.
    Bytes png = read_file(run_dir.file("save/sav_default_0.png"));
    // The 8-byte signature, the chunk's length and its type take 16 bytes; width and height fill
    // 16 to 23, hence at least 24.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(0, std::memcmp(png.data() + 1, "PNG", 3));
    EXPECT_EQ((png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19]), THUMB_WIDTH);
    EXPECT_EQ((png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23]), THUMB_HEIGHT);
    // The masks give 5-6-5 pixels, so the loaded thumbnail can be compared with the frame as raw
    // 16-bit values.
    SDL_Surface* thumbnail =
        SDL_CreateRGBSurface(SDL_SWSURFACE, THUMB_WIDTH, THUMB_HEIGHT, 16, 0xF800, 0x07E0, 0x001F, 0);
    ASSERT_TRUE(load_png_into(thumbnail, run_dir.file("save/sav_default_0.png").c_str()));
    int same = 0;
    std::set<uint16_t> colours;
    for (int y = 0; y < THUMB_HEIGHT; ++y)
        for (int x = 0; x < THUMB_WIDTH; ++x) {
            // The pitch is in bytes, so half of it is the row length in pixels. Thumbnail pixel
            // (5, 2) is compared with row 6, column FRAME_WINDOW_X + 15.
            uint16_t frame =
                static_cast<uint16_t*>(display.frame_surface->pixels)[3 * y * (display.frame_surface->pitch / 2) + FRAME_WINDOW_X + 3 * x];
            uint16_t small = static_cast<uint16_t*>(thumbnail->pixels)[y * (thumbnail->pitch / 2) + x];
            // Matches are counted and checked once after the loop, which keeps a wrong picture
            // from reporting thousands of failures.
            same += small == frame;
            colours.insert(small);
        }
    SDL_FreeSurface(thumbnail);
    EXPECT_EQ(same, THUMB_WIDTH * THUMB_HEIGHT);
    EXPECT_GE(colours.size(), 2u) << "the picture shows the border and the text, not one flat colour";

    reset_machine();
    // Motor and heads are set to zero by hand, so the 1, 12 and 3 expected below can only have
    // come from the slot.
    fdc_motor_write(0);
    drive_a.head_track = drive_b.head_track = 0;
    headless_run_frames(BOOT_FRAMES);
    ASSERT_TRUE(run_until_line("Ready", 200));
    ASSERT_EQ(load_slot(0), RESULT_OK);
    // Taken before any frame runs, since the first instruction would already change the registers.
    MachineState loaded = MachineState::take();

    EXPECT_EQ(loaded.z80.AF.d, saved.z80.AF.d);
    EXPECT_EQ(loaded.z80.BC.d, saved.z80.BC.d);
    EXPECT_EQ(loaded.z80.DE.d, saved.z80.DE.d);
    EXPECT_EQ(loaded.z80.HL.d, saved.z80.HL.d);
    EXPECT_EQ(loaded.z80.IX.d, saved.z80.IX.d);
    EXPECT_EQ(loaded.z80.IY.d, saved.z80.IY.d);
    EXPECT_EQ(loaded.z80.SP.d, saved.z80.SP.d);
    EXPECT_EQ(loaded.z80.PC.d, saved.z80.PC.d);
    EXPECT_EQ(loaded.z80.AF_alt.d, saved.z80.AF_alt.d);
    EXPECT_EQ(loaded.z80.BC_alt.d, saved.z80.BC_alt.d);
    EXPECT_EQ(loaded.z80.DE_alt.d, saved.z80.DE_alt.d);
    EXPECT_EQ(loaded.z80.HL_alt.d, saved.z80.HL_alt.d);
    EXPECT_EQ(loaded.z80.I, saved.z80.I);
    EXPECT_EQ(loaded.z80.R & 0x7F, saved.z80.R & 0x7F);
    EXPECT_EQ(loaded.z80.iff1, saved.z80.iff1);
    EXPECT_EQ(loaded.z80.im, saved.z80.im);
    EXPECT_EQ(loaded.z80.irq_pending, saved.z80.irq_pending);
    EXPECT_EQ(0, std::memcmp(loaded.gate_array.inks, saved.gate_array.inks, sizeof saved.gate_array.inks));
    EXPECT_EQ(0, std::memcmp(loaded.gate_array.ink_colours, saved.gate_array.ink_colours,
                             sizeof saved.gate_array.ink_colours));
    EXPECT_EQ(loaded.gate_array.rom_config & 0x0F, saved.gate_array.rom_config & 0x0F);
    EXPECT_EQ(loaded.gate_array.ram_config, saved.gate_array.ram_config);
    EXPECT_EQ(loaded.gate_array.interrupt_line_counter, saved.gate_array.interrupt_line_counter);
    EXPECT_EQ(0, std::memcmp(loaded.crtc.registers, saved.crtc.registers, 16));
    EXPECT_EQ(loaded.crtc.char_count, saved.crtc.char_count);
    EXPECT_EQ(loaded.crtc.row_count, saved.crtc.row_count);
    EXPECT_EQ(loaded.crtc.raster8, saved.crtc.raster8);
    EXPECT_EQ(loaded.crtc.hsync_count, saved.crtc.hsync_count);
    EXPECT_EQ(loaded.crtc.vsync_count, saved.crtc.vsync_count);
    EXPECT_EQ(loaded.crtc.row_address, saved.crtc.row_address);
    EXPECT_EQ(loaded.crtc.crtc_flags & 0xFFFF, saved.crtc.crtc_flags & 0xFFFF);
    // Only the saved side is masked: the loaded count must be the low 16 bits with nothing above
    // them, so 0x12345 would come back as 0x2345.
    EXPECT_EQ(loaded.hsync_total, saved.hsync_total & 0xFFFF);
    // Registers 0 to 13 make the sound; the last two are the chip's I/O ports and are left out.
    EXPECT_EQ(0, std::memcmp(loaded.psg_regs, saved.psg_regs, 14));
    EXPECT_EQ(loaded.head_a, 12u);
    EXPECT_EQ(loaded.head_b, 3u);
    EXPECT_EQ(loaded.motor, 1u);
    EXPECT_TRUE(loaded.ram == saved.ram) << "RAM differs after loading the slot";

    // The program was typed but not run before the save, so "SLOT 42" can appear only if the
    // restored BASIC executes it. BASIC prints a positive number with a space in front.
    type_and_wait("RUN\n", 100);
    EXPECT_TRUE(run_until_line("SLOT 42", 100)) << cpc_screen_dump();
}

// Snapshots loaded as the snapshot requester would, through the runner's --load.
TEST_F(HeadlessRun, LoadOptionRunsASnapshotBuiltByteByByte) {
    REQUIRE_CPC_ROMS();
    // A 64 KB version 1 snapshot whose program writes 0x5A to 0x4000 and loops: LD A,5A / LD
    // (4000),A / JR $. Interrupts off, both ROMs off.
    Bytes s = sna_header(1, 64);
    // In the snapshot header 0x23 holds the program counter and 0x21 the stack pointer, both low
    // byte first.
    put16(s, 0x23, 0x0100);
    put16(s, 0x21, 0xBFF0);
    s[0x40] = 0x0C;
    const uint8_t crtc_regs[16] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0, 0, 0};
    std::memcpy(&s[0x43], crtc_regs, sizeof crtc_regs);
    // The RAM image has to exist before the program is copied in. It follows the header, so
    // address 0x0100 lies at offset 512.
    s.resize(256 + 65536, 0);
    const uint8_t program[] = {0x3E, 0x5A, 0x32, 0x00, 0x40, 0x18, 0xFE};
    std::memcpy(&s[256 + 0x100], program, sizeof program);
    write_file(run_dir.file("snap/LOOP.SNA"), s);

    HeadlessOptions o = options();
    o.load = run_dir.file("snap/LOOP.SNA");
    ASSERT_EQ(start(o), 0);
    EXPECT_STREQ(session.game_name, "LOOP");
    EXPECT_EQ(settings.ram_size, 128) << "the 6128's RAM stays";
    headless_run_frames(5);
    EXPECT_EQ(ram[0x4000], 0x5A);
    // The first byte beyond the snapshot's 64 KB stays zero.
    EXPECT_EQ(ram[65536], 0);
    // The two loads take five bytes from 0x0100, so the jump stands at 0x0105. Its displacement of
    // -2 leads back to itself, and the program counter stays there.
    EXPECT_EQ(z80.PC.d, 0x0105u);
    stop();

    // One byte short, 65791 instead of 65792, is enough for the loader to refuse the file.
    write_file(run_dir.file("snap/CUT.sna"), Bytes(s.begin(), s.end() - 1));
    o.load = run_dir.file("snap/CUT.sna");
    EXPECT_EQ(start(o), RESULT_TRUNCATED) << "a failed --load ends the run with the loader's code";
}

// The model is changed by the snapshot alone: the machine starts as a 6128 and the header's model
// byte at 0x6D names the 464. Settings and the ROM in memory must both follow.
TEST_F(HeadlessRun, ASnapshotOfAnotherModelReloadsItsRom) {
    REQUIRE_CPC_ROMS();
    ASSERT_EQ(start(options()), 0);
    ASSERT_EQ(settings.model, 2);
    Bytes s = sna_header(2, 64);
    s[0x6D] = 0;
    s.resize(256 + 65536, 0);
    ASSERT_EQ(load_snapshot_data(s.data(), s.size()), RESULT_OK);
    EXPECT_EQ(settings.model, 0);
    Bytes rom_464 = read_file(run_dir.file("rom/cpc464.rom"));
    ASSERT_GE(rom_464.size(), 32768u);
    // The 32 KB are the firmware and BASIC, 16 KB each.
    EXPECT_EQ(0, std::memcmp(memory_blocks.system_rom, rom_464.data(), 32768));

    // A reset now boots the 464's BASIC.
    reset_machine();
    headless_run_frames(BOOT_FRAMES);
    EXPECT_TRUE(run_until_line("Ready", 200)) << cpc_screen_dump();
    // "Ready" appears on either model; the version in the banner tells the 464's BASIC from the
    // 6128's 1.1.
    EXPECT_NE(cpc_screen_dump().find("BASIC 1.0"), std::string::npos) << cpc_screen_dump();
}

TEST_F(HeadlessRun, AGameZipLoadsItsDiskAndTheGamesFilesInto) {
    REQUIRE_CPC_ROMS();
    // The text file comes first in the archive, so the loader has to pass over it to find the disk
    // image.
    write_file(run_dir.file("disk/GAME.ZIP"),
               zip_archive({{"README.TXT", Bytes(20, 'r')}, {"GAME.DSK", standard_disk_image(40)}}));
    // The list shares the archive's base name, GAME, which ties it to the game. Address and value
    // are read as hexadecimal, as the check of 0x4000 for 0x77 shows.
    run_dir.write("cht/GAME.cht", "1,4000,77,Poke\n");
    ASSERT_EQ(start(options()), 0);
    ASSERT_EQ(load_file("./disk/GAME.ZIP", 2, 'A'), 1);
    EXPECT_STREQ(session.game_name, "GAME");
    EXPECT_EQ(drive_a.tracks, 40u);
    EXPECT_FALSE(run_dir.exists("unzip.tmp"));
    headless_run_frames(3);
    EXPECT_EQ(ram[0x4000], 0x77) << "the game's cheat list is applied";
}

} // namespace

// A save killed part-way (power lost on the console) leaves its temporary file beside the good
// one; the next start removes it, in every folder the program writes and below disk/ and snap/,
// and removes nothing that merely looks like a temporary file.
TEST_F(HeadlessRun, StartUpRemovesTheLeftoversOfKilledSaves) {
    REQUIRE_CPC_ROMS();
    run_dir.write("save/sav_GAME_0.snz", "the good save");
    run_dir.make_dir("disk/games");
    // Each of these names ends in ".handcpc-tmp" and six letters or digits, with or without
    // something in front.
    const char* leftovers[] = {"save/.handcpc-tmpA1b2C3", "set/.handcpc-tmpXyZ123", "unzip.handcpc-tmp9z8Y7x",
                               "disk/.handcpc-tmpQ1w2E3", "disk/games/.handcpc-tmpR4t5Y6", "snap/.handcpc-tmpU7i8O9"};
    // Near misses that must survive: a plain .tmp, a .tmp with six characters but without the
    // program's tag, and the bare tag with nothing after it.
    const char* players[] = {"save/notes.tmp", "save/notes.tmp2024ab", "disk/game.dsk.tmpA1b2C3",
                             "set/GAME.set.tmpXyZ123", "disk/games/.handcpc-tmp"};
    for (const char* name : leftovers) run_dir.write(name, "half a save");
    for (const char* name : players) run_dir.write(name, "the player's own file");
    ASSERT_EQ(start(options()), 0);
    for (const char* name : leftovers) EXPECT_FALSE(run_dir.exists(name)) << name;
    // Comparing the contents shows that the file is both still there and unchanged.
    for (const char* name : players) EXPECT_EQ(run_dir.read(name), "the player's own file") << name;
    EXPECT_EQ(run_dir.read("save/sav_GAME_0.snz"), "the good save");
}
