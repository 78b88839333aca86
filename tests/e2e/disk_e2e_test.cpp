// The 6128 firmware with AMSDOS working on disk images built in the test: catalogue, loading and
// running programs, saving, the second drive, and the image formats the controller must serve.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/cpc_keys.h"
#include "session/settings.h"
#include "session/disk_write_back.h"
#include "media/disk_writer.h"
#include "host/buttons.h"
#include "session/file_loading.h"
#include "support/button_script.h"
#include "support/media_files.h"
#include "machine/fdc.h"
#include "machine/memory.h"
#include "media/disk_image.h"
#include "support/cpc_screen.h"
#include "support/disk_builder.h"
#include "support/headless_fixture.h"
#include "support/menu_input.h"
#include "support/png_fixture.h"
#include "host/buttons.h"
#include "host/display.h"
#include "host/png_image.h"
#include "menu/gui.h"
#include "menu/menu_loop.h"
#include <SDL.h>
#include "support/test_data.h"

namespace {

constexpr int BOOT_FRAMES = 150;
constexpr int KEY_FRAMES = 3;  // the firmware scans the keyboard once per frame

using FdcCommandBytes = std::array<uint8_t, 9>;

// A binary program that drives the disk controller itself through ports 0xFA7E/0xFB7E/0xFB7F,
// with interrupts off: motor on, then three 9-byte commands from its table. For command i it
// keeps the result bytes at 0x5F00 + 16 i, the first and end address of the data it read at
// + 8 and + 10; the data of all commands go one after the other from 0x6000. 0x77 at 0x5FFF
// when all is done. A 3-byte Seek is padded with two Specify commands.
CpcFile fdc_probe(const std::array<FdcCommandBytes, 3>& commands) {
    std::vector<uint8_t> code = {
        0xF3,                    // 4000 di
        0x01, 0x7E, 0xFA,        // 4001 ld bc,0xFA7E
        0x3E, 0x01,              // 4004 ld a,1
        0xED, 0x79,              // 4006 out (c),a           motor on
        0x21, 0x7C, 0x40,        // 4008 ld hl,table
        0xDD, 0x21, 0x00, 0x5F,  // 400B ld ix,0x5F00        records
        0x11, 0x00, 0x60,        // 400F ld de,0x6000        data
        0x3E, 0x03,              // 4012 ld a,3              commands
        0x32, 0xF0, 0x5F,        // 4014 next: ld (0x5FF0),a
        0x3E, 0x09,              // 4017 ld a,9
        0x32, 0xF1, 0x5F,        // 4019 ld (0x5FF1),a       command bytes left
        0x01, 0x7E, 0xFB,        // 401C send: ld bc,0xFB7E  main status register
        0xED, 0x78,              // 401F in a,(c)
        0xF2, 0x1F, 0x40,        // 4021 jp p,401F           until RQM
        0x0C,                    // 4024 inc c               data register
        0x7E,                    // 4025 ld a,(hl)
        0xED, 0x79,              // 4026 out (c),a
        0x23,                    // 4028 inc hl
        0x3A, 0xF1, 0x5F,        // 4029 ld a,(0x5FF1)
        0x3D,                    // 402C dec a
        0x32, 0xF1, 0x5F,        // 402D ld (0x5FF1),a
        0x20, 0xEA,              // 4030 jr nz,send
        0xDD, 0x73, 0x08,        // 4032 ld (ix+8),e         data start
        0xDD, 0x72, 0x09,        // 4035 ld (ix+9),d
        0xDD, 0xE5,              // 4038 push ix
        0xFD, 0xE1,              // 403A pop iy              result bytes into the record
        0x01, 0x7E, 0xFB,        // 403C ld bc,0xFB7E
        0xED, 0x78,              // 403F exec: in a,(c)
        0xF2, 0x3F, 0x40,        // 4041 jp p,exec           until RQM
        0xE6, 0x20,              // 4044 and 0x20            execution phase?
        0x28, 0x08,              // 4046 jr z,result
        0x0C,                    // 4048 inc c
        0xED, 0x78,              // 4049 in a,(c)            data byte
        0x12,                    // 404B ld (de),a
        0x13,                    // 404C inc de
        0x0D,                    // 404D dec c
        0x18, 0xEF,              // 404E jr exec
        0xDD, 0x73, 0x0A,        // 4050 result: ld (ix+10),e  data end
        0xDD, 0x72, 0x0B,        // 4053 ld (ix+11),d
        0xED, 0x78,              // 4056 res_wait: in a,(c)
        0xF2, 0x56, 0x40,        // 4058 jp p,res_wait       until RQM
        0xE6, 0x40,              // 405B and 0x40            a result byte to read?
        0x28, 0x0B,              // 405D jr z,res_done
        0x0C,                    // 405F inc c
        0xED, 0x78,              // 4060 in a,(c)
        0xFD, 0x77, 0x00,        // 4062 ld (iy+0),a
        0xFD, 0x23,              // 4065 inc iy
        0x0D,                    // 4067 dec c
        0x18, 0xEC,              // 4068 jr res_wait
        0x01, 0x10, 0x00,        // 406A res_done: ld bc,16
        0xDD, 0x09,              // 406D add ix,bc           next record
        0x3A, 0xF0, 0x5F,        // 406F ld a,(0x5FF0)
        0x3D,                    // 4072 dec a
        0x20, 0x9F,              // 4073 jr nz,next
        0x3E, 0x77,              // 4075 ld a,0x77
        0x32, 0xFF, 0x5F,        // 4077 ld (0x5FFF),a       finished
        0x18, 0xFE,              // 407A jr 407A
    };                           // 407C table
    for (const FdcCommandBytes& command : commands) code.insert(code.end(), command.begin(), command.end());
    return {"PROBE", "BIN", code, AMSDOS_BINARY, 0x4000, 0x4000};
}

FdcCommandBytes seek_to(uint8_t track) { return {0x0F, 0x00, track, 0x03, 0xA1, 0x03, 0x03, 0xA1, 0x03}; }

struct ProbeRecord {
    std::vector<uint8_t> result;  // ST0, ST1, ST2, C, H, R, N (as many as were read)
    std::vector<uint8_t> data;
};

// A program that prints `text`, for RUN and for CAT.
CpcFile basic_file(const std::string& name, const std::string& text) {
    return {name, "BAS", basic_print_program({text}), AMSDOS_BASIC, 0x170, 0};
}

class DiskE2e : public HeadlessRun {
protected:
    // Starts the 6128 with `a` (and `b`) in the drives and waits for BASIC's "Ready".
    // A drive A image named *.dsz is written gzip-compressed.
    void boot(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b = {}, const std::string& a_name = "a.dsk") {
        HeadlessOptions o = options();
        if (!a.empty()) {
            write_file(run_dir.file(a_name), a, a_name.ends_with(".dsz"));
            o.disk = run_dir.file(a_name);
        }
        if (!b.empty()) {
            write_file(run_dir.file("b.dsk"), b);
            o.disk_b = run_dir.file("b.dsk");
        }
        ASSERT_EQ(start(o), 0);
        headless_run_frames(BOOT_FRAMES);
        ASSERT_TRUE(cpc_screen_has_line("Ready")) << cpc_screen_dump();
    }
    // Types `text` key by key, each held for a few frames, then runs `frames` more. The test's
    // own typist counts emulated frames, so typing does not depend on the host's speed.
    void type(const std::string& text, int frames = 100) {
        for (char c : text) {
            CpcKeyCode key = char_to_cpc_key(static_cast<int8_t>(c));
            ASSERT_GE(key, 0) << "no key types '" << c << "'";
            cpc_key_event(key, true);
            headless_run_frames(KEY_FRAMES);
            cpc_key_event(key, false);
            headless_run_frames(KEY_FRAMES);
        }
        headless_run_frames(3 * frames);
    }
    bool screen_shows(const std::string& text) { return cpc_screen_dump().find(text) != std::string::npos; }

    // Runs PROBE.BIN from drive A and collects what it saw.
    std::vector<ProbeRecord> run_probe() {
        type("RUN\"PROBE\n", 150);
        EXPECT_EQ(ram[0x5FFF], 0x77) << "the probe did not finish\n" << cpc_screen_dump();
        std::vector<ProbeRecord> records;
        for (int i = 0; i < 3; ++i) {
            const uint8_t* r = ram + 0x5F00 + 16 * i;
            uint16_t start = r[8] | r[9] << 8, end = r[10] | r[11] << 8;
            ProbeRecord record;
            record.result.assign(r, r + 7);
            if (start >= 0x6000 && end >= start && end < 0x9000) record.data.assign(ram + start, ram + end);
            records.push_back(record);
        }
        return records;
    }
};

// ---- The firmware's own disk work --------------------------------------------------------------

TEST_F(DiskE2e, CatListsTheFilesOfTheDisk) {
    REQUIRE_CPC_ROMS();
    boot(build_disk_image(
        data_format_disk({basic_file("HELLO", "HI"), {"GAME", "BIN", std::vector<uint8_t>(3000, 0xC9)}})));
    type("CAT\n");
    EXPECT_TRUE(screen_shows("Drive A: user  0")) << cpc_screen_dump();
    EXPECT_TRUE(screen_shows("HELLO   .BAS")) << cpc_screen_dump();
    EXPECT_TRUE(screen_shows("GAME    .BIN")) << cpc_screen_dump();
}

TEST_F(DiskE2e, CompressedImageIsCataloguedLikeAPlainOne) {
    REQUIRE_CPC_ROMS();
    boot(build_disk_image(data_format_disk({basic_file("PACKED", "P")})), {}, "game.dsz");
    type("CAT\n");
    EXPECT_TRUE(screen_shows("PACKED  .BAS")) << cpc_screen_dump();
}

TEST_F(DiskE2e, RunLoadsAndStartsABasicProgram) {
    REQUIRE_CPC_ROMS();
    boot(build_disk_image(data_format_disk({basic_file("HELLO", "LOADED FROM DISC")})));
    type("RUN\"HELLO\n");
    EXPECT_TRUE(cpc_screen_has_line("LOADED FROM DISC")) << cpc_screen_dump();
}

TEST_F(DiskE2e, RunLoadsAndStartsABinaryProgram) {
    REQUIRE_CPC_ROMS();
    // Fills the top character row of the screen with a pattern, marks 0x9000 and stays.
    std::vector<uint8_t> code = {
        0x21, 0x00, 0xC0,  // ld hl,0xC000
        0x11, 0x01, 0xC0,  // ld de,0xC001
        0x01, 0x4F, 0x00,  // ld bc,79
        0x36, 0xF0,        // ld (hl),0xF0
        0xED, 0xB0,        // ldir
        0x3E, 0x5A,        // ld a,0x5A
        0x32, 0x00, 0x90,  // ld (0x9000),a
        0x18, 0xFE,        // jr $
    };
    // Long enough to take several blocks and two directory extents' worth of records.
    code.resize(20000, 0x00);
    boot(build_disk_image(data_format_disk({{"STRIPE", "BIN", code, AMSDOS_BINARY, 0x1000, 0x1000}})));
    type("RUN\"STRIPE\n", 200);
    EXPECT_EQ(ram[0x9000], 0x5A) << cpc_screen_dump();
    EXPECT_EQ(ram[0xC000], 0xF0);
    EXPECT_EQ(ram[0xC04F], 0xF0);
    EXPECT_EQ(std::memcmp(ram + 0x1000, code.data(), code.size()), 0);
}

TEST_F(DiskE2e, SavedProgramLoadsBackFromTheImageInMemory) {
    REQUIRE_CPC_ROMS();
    boot(build_disk_image(data_format_disk({basic_file("OTHER", "X")})));
    type("10 PRINT \"ROUND TRIP\"\nSAVE\"X\"\n", 150);
    type("NEW\nLOAD\"X\"\n", 150);
    type("RUN\n");
    EXPECT_TRUE(cpc_screen_has_line("ROUND TRIP")) << cpc_screen_dump();
    // The directory on the image in memory holds the new file.
    const Track& t = drive_a.track[0][0];
    bool found = false;
    for (int k = 0; k < 4 && !found; ++k)
        for (int e = 0; e < 16 && !found; ++e)
            found = std::memcmp(t.sector[k].data + 32 * e, "\0X       BAS", 12) == 0;
    EXPECT_TRUE(found);
}

TEST_F(DiskE2e, SecondDriveCatalogues) {
    REQUIRE_CPC_ROMS();
    boot(build_disk_image(data_format_disk({basic_file("ONA", "A")})),
         build_disk_image(data_format_disk({basic_file("ONB", "B"), basic_file("ALSOB", "B")})));
    type("|B\nCAT\n");
    EXPECT_TRUE(screen_shows("Drive B: user  0")) << cpc_screen_dump();
    EXPECT_TRUE(screen_shows("ONB     .BAS")) << cpc_screen_dump();
    EXPECT_TRUE(screen_shows("ALSOB   .BAS")) << cpc_screen_dump();
    EXPECT_FALSE(screen_shows("ONA")) << cpc_screen_dump();
}

// ---- Image formats, read by a program that drives the controller itself ---------------------

TEST_F(DiskE2e, FortyTwoTrackStandardImageIsReadToItsLastTrack) {
    REQUIRE_CPC_ROMS();
    DiskLayout disk = data_format_disk({fdc_probe({seek_to(41), FdcCommandBytes{0x46, 0, 41, 0, 0xC1, 2, 0xC9, 0x2A, 0xFF},
                                                 FdcCommandBytes{0x46, 0, 41, 0, 0xC9, 2, 0xC9, 0x2A, 0xFF}})},
                                      42);
    for (SectorLayout& s : disk.tracks[41].sectors) std::fill(s.data.begin(), s.data.end(), s.r);
    boot(build_disk_image(disk));
    std::vector<ProbeRecord> seen = run_probe();
    EXPECT_EQ(seen[1].result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 41, 0, 0xC9, 2}));
    ASSERT_EQ(seen[1].data.size(), 9 * 512u);
    EXPECT_EQ(seen[1].data[0], 0xC1);
    EXPECT_EQ(seen[1].data[8 * 512], 0xC9);
    EXPECT_EQ(seen[2].data, std::vector<uint8_t>(512, 0xC9));
    EXPECT_EQ(drive_a.head_track, 41u);
}

TEST_F(DiskE2e, ExtendedImageServesSectorsOf512256And1024Bytes) {
    REQUIRE_CPC_ROMS();
    DiskLayout disk = data_format_disk({fdc_probe({FdcCommandBytes{0x46, 0, 0, 0, 0xD1, 1, 0xD1, 0x2A, 0xFF},
                                                  FdcCommandBytes{0x46, 0, 0, 0, 0xD2, 3, 0xD2, 0x2A, 0xFF},
                                                  FdcCommandBytes{0x46, 0, 0, 0, 0xC4, 2, 0xC4, 0x2A, 0xFF}})},
                                      40);
    disk.extended = true;
    // Track 0 keeps the directory and the program in 0xC1..0xC6 and gains a 256- and a 1024-byte
    // sector, with IDs the firmware still takes for the data format whichever one Read ID meets.
    std::vector<SectorLayout>& sectors = disk.tracks[0].sectors;
    sectors.resize(6);
    sectors.push_back({0, 0, 0xD1, 1, 0, 0, std::vector<uint8_t>(256, 0x25)});
    sectors.push_back({0, 0, 0xD2, 3, 0, 0, std::vector<uint8_t>(1024, 0x10)});
    boot(build_disk_image(disk));
    type("CAT\n");
    EXPECT_TRUE(screen_shows("PROBE   .BIN")) << cpc_screen_dump();
    std::vector<ProbeRecord> seen = run_probe();
    EXPECT_EQ(seen[0].data, std::vector<uint8_t>(256, 0x25));
    EXPECT_EQ(seen[0].result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 0xD1, 1}));
    EXPECT_EQ(seen[1].data, std::vector<uint8_t>(1024, 0x10));
    EXPECT_EQ(seen[2].data.size(), 512u);
    EXPECT_EQ(seen[2].data[0], 0xE5);  // an empty directory sector
}

TEST_F(DiskE2e, TwoSidedImageCataloguesSideZeroAndAnswersHeadOneFromSideOne) {
    REQUIRE_CPC_ROMS();
    DiskLayout disk = data_format_disk({fdc_probe({FdcCommandBytes{0x46, 0x04, 0, 1, 0xC1, 2, 0xC1, 0x2A, 0xFF},
                                                  FdcCommandBytes{0x46, 0x04, 0, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF},
                                                  FdcCommandBytes{0x46, 0x00, 0, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF}}),
                                       basic_file("FRONT", "F")},
                                      40, 2);
    boot(build_disk_image(disk));
    type("CAT\n");
    EXPECT_TRUE(screen_shows("FRONT   .BAS")) << cpc_screen_dump();
    std::vector<ProbeRecord> seen = run_probe();
    EXPECT_EQ(seen[0].data, std::vector<uint8_t>(512, 0x11));  // side 1
    EXPECT_EQ(seen[0].result, (std::vector<uint8_t>{0x44, 0x80, 0x00, 0, 1, 0xC1, 2}));
    // Head 1 asking for an ID with H = 0 finds nothing: side 1's IDs say head 1.
    EXPECT_TRUE(seen[1].data.empty());
    EXPECT_EQ(seen[1].result[1], ST1_ND);
    EXPECT_EQ(seen[2].data.size(), 512u);
    EXPECT_EQ(seen[2].data[1], 'P');  // the directory entry of PROBE.BIN on side 0
}

TEST_F(DiskE2e, DeletedDataSectorIsReadOrSkippedAsTheCommandAsks) {
    REQUIRE_CPC_ROMS();
    // 0xC9 of track 0 lies outside every file: it is stored as deleted data.
    DiskLayout disk = data_format_disk({fdc_probe({FdcCommandBytes{0x46, 0, 0, 0, 0xC9, 2, 0xC9, 0x2A, 0xFF},
                                                  FdcCommandBytes{0x66, 0, 0, 0, 0xC9, 2, 0xC9, 0x2A, 0xFF},
                                                  FdcCommandBytes{0x6C, 0, 0, 0, 0xC8, 2, 0xC9, 0x2A, 0xFF}})});
    SectorLayout& deleted = disk.tracks[0].sectors[8];
    deleted.st2 = ST2_CM;
    std::fill(deleted.data.begin(), deleted.data.end(), 0xDD);
    boot(build_disk_image(disk));
    std::vector<ProbeRecord> seen = run_probe();
    // Read Data without skip: the deleted sector is read and ends the command normally.
    EXPECT_EQ(seen[0].data, std::vector<uint8_t>(512, 0xDD));
    EXPECT_EQ(seen[0].result, (std::vector<uint8_t>{0x00, 0x00, ST2_CM, 0, 0, 0xC9, 2}));
    // With skip it is passed over: nothing is transferred.
    EXPECT_TRUE(seen[1].data.empty());
    EXPECT_EQ(seen[1].result, (std::vector<uint8_t>{0x00, 0x00, ST2_CM, 0, 0, 0xC9, 2}));
    // Read Deleted Data with skip passes over the normal 0xC8 and reads 0xC9.
    EXPECT_EQ(seen[2].data, std::vector<uint8_t>(512, 0xDD));
    EXPECT_EQ(seen[2].result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 0xC9, 2}));
}

// ---- Images the runner refuses ------------------------------------------------------------------

int run_main(std::vector<std::string> args) {
    args.insert(args.begin(), "handcpc-run");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return headless_main(static_cast<int>(argv.size()), argv.data());
}

TEST_F(DiskE2e, BrokenImagesEndTheRunWithTheReadersCodeAndAnEmptyDrive) {
    REQUIRE_CPC_ROMS();
    std::vector<uint8_t> good = build_disk_image(data_format_disk({basic_file("HELLO", "HI")}));
    struct Case {
        const char* name;
        size_t at;       // byte to change, or the length to cut the file to
        int value;       // -1: cut the file instead
        int code;
    };
    const Case cases[] = {
        {"no magic", 0, 'm', RESULT_DISK_INVALID},
        {"three sides", 0x31, 3, RESULT_DISK_SIDES},
        {"30 sectors in a track", 256 + 0x15, 30, RESULT_DISK_SECTORS},
        {"truncated inside the last track", good.size() - 700, -1, RESULT_TRUNCATED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = good;
        if (c.value < 0)
            image.resize(c.at);
        else
            image[c.at] = static_cast<uint8_t>(c.value);
        write_file(run_dir.file("bad.dsk"), image);
        ::testing::internal::CaptureStderr();
        int status = run_main({"--dir", run_dir.path(), "--roms", test_rom_dir(), "--frames", "2", "--no-limit",
                               "--disk", run_dir.file("bad.dsk")});
        std::string error = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.code) << error;
        EXPECT_NE(error.find("bad.dsk"), std::string::npos) << error;
        EXPECT_NE(error.find(result_text(c.code)), std::string::npos) << "what failed, in words: " << error;
        EXPECT_EQ(drive_a.tracks, 0u);
        for (const auto& cylinder : drive_a.track) EXPECT_EQ(cylinder[0].data, nullptr);
    }
    // Files that are no disk image at all end the run with a code and a message as well.
    write_file(run_dir.file("game.txt"), good);
    write_file(run_dir.file("game"), good);
    ASSERT_EQ(mkfifo(run_dir.file("pipe.dsk").c_str(), 0600), 0);
    const struct {
        const char* option;
        std::string path;
        int code;
    } others[] = {
        {"--disk-b", run_dir.file("absent.dsk"), RESULT_OPEN_FAILED},
        {"--disk", run_dir.file("game.txt"), RESULT_UNKNOWN_TYPE},
        {"--disk", run_dir.file("game"), RESULT_UNKNOWN_TYPE},
        {"--disk", run_dir.file("pipe.dsk"), RESULT_NOT_A_FILE},
        {"--load", run_dir.file("pipe.dsk"), RESULT_NOT_A_FILE},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.path);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run_main({"--dir", run_dir.path(), "--roms", test_rom_dir(), "--frames", "2", "--no-limit",
                            other.option, other.path.c_str()}),
                  other.code);
        std::string error = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(error.find(result_text(other.code)), std::string::npos) << error;
    }
    std::remove(run_dir.file("pipe.dsk").c_str());
}



// ---- Changed disks kept ----------------------------------------------------------------------

class DiskKept : public DiskE2e {
protected:
    // Boots with `name` in drive A, saves a BASIC program HISCORE onto it, returns the image.
    std::vector<uint8_t> boot_and_save(const std::string& name, int write_back) {
        std::vector<uint8_t> image = build_disk_image(data_format_disk({basic_file("OTHER", "X")}));
        boot(image, {}, name);
        settings.disk_write_back = write_back;
        type("10 PRINT \"BEST 4200\"\nSAVE\"HISCORE\"\n", 150);
        EXPECT_TRUE(drive_a.changed);
        return image;
    }
    // A fresh start with `path` in drive A lists and runs HISCORE.
    void expect_hiscore_on(const std::string& path) {
        stop();
        HeadlessOptions o = options();
        o.disk = path;
        ASSERT_EQ(start(o), 0);
        headless_run_frames(BOOT_FRAMES);
        type("CAT\n");
        EXPECT_TRUE(screen_shows("HISCORE .BAS")) << cpc_screen_dump();
        type("RUN\"HISCORE\n");
        EXPECT_TRUE(cpc_screen_has_line("BEST 4200")) << cpc_screen_dump();
    }
    std::vector<uint8_t> file(const std::string& name) {
        std::string s = run_dir.read(name);
        return std::vector<uint8_t>(s.begin(), s.end());
    }
};

TEST_F(DiskKept, ExitingWithBSavesTheDiskAndWithYLeavesTheFileAsItWas) {
    REQUIRE_CPC_ROMS();
    boot_and_save("a.dsk", DISK_WRITE_ASK);
    {
        ButtonScript script(press_sequence({"B"}));
        keep_all_disk_changes(DiskMoment::EXIT);
    }
    EXPECT_FALSE(drive_a.changed);
    expect_hiscore_on(run_dir.file("a.dsk"));

    std::vector<uint8_t> image = boot_and_save("b.dsk", DISK_WRITE_ASK);
    {
        ButtonScript script(press_sequence({"Y"}));
        keep_all_disk_changes(DiskMoment::EXIT);
    }
    stop();
    EXPECT_EQ(file("b.dsk"), image);
    EXPECT_FALSE(run_dir.exists("b.changed.dsk")) << "discarded means discarded";
}

TEST_F(DiskKept, AlwaysWritesWhenAnotherDiskGoesInNeverWritesNothing) {
    REQUIRE_CPC_ROMS();
    std::vector<uint8_t> other = build_disk_image(data_format_disk({basic_file("NEXT", "N")}));
    write_file(run_dir.file("next.dsk"), other);

    boot_and_save("a.dsk", DISK_WRITE_ALWAYS);
    ASSERT_EQ(load_file(run_dir.file("next.dsk").c_str(), 2, 'A'), 1);
    expect_hiscore_on(run_dir.file("a.dsk"));

    std::vector<uint8_t> image = boot_and_save("b.dsk", DISK_WRITE_NEVER);
    ASSERT_EQ(load_file(run_dir.file("next.dsk").c_str(), 2, 'A'), 1);
    stop();
    EXPECT_EQ(file("b.dsk"), image);
    EXPECT_EQ(file("next.dsk"), other);
    EXPECT_FALSE(run_dir.exists("b.changed.dsk"));
}

TEST_F(DiskKept, TheRunnersEndKeepsCompressedAndArchivedDisksTheirOwnWay) {
    REQUIRE_CPC_ROMS();
    // ".dsz": written compressed where it was.
    boot_and_save("a.dsz", DISK_WRITE_ALWAYS);
    stop();
    EXPECT_EQ(file("a.dsz")[0], 0x1F) << "still gzip";
    expect_hiscore_on(run_dir.file("a.dsz"));
    stop();

    // A ZIP member: a new GAME.dsk beside the archive, the archive untouched.
    std::vector<uint8_t> image = build_disk_image(data_format_disk({basic_file("OTHER", "X")}));
    std::vector<uint8_t> archive = zip_archive({{"game.dsk", image}});
    write_file(run_dir.file("GAME.zip"), archive);
    HeadlessOptions o = options();
    o.disk = run_dir.file("GAME.zip");
    ASSERT_EQ(start(o), 0);
    headless_run_frames(BOOT_FRAMES);
    settings.disk_write_back = DISK_WRITE_ASK;
    type("10 PRINT \"BEST 4200\"\nSAVE\"HISCORE\"\n", 150);
    // The runner's end asks nobody: "ask" writes the side file beside the archive.
    stop();
    EXPECT_EQ(file("GAME.zip"), archive);
    EXPECT_TRUE(run_dir.exists("GAME.changed.dsk"));
    EXPECT_FALSE(run_dir.exists("GAME.dsk"));
    expect_hiscore_on(run_dir.file("GAME.changed.dsk"));
}

namespace {

// What the screen showed while the program waited its second before the window went.
png_fixture::DecodedPng shown_while_waiting;

void remember_the_screen(uint32_t ms) {
    if (ms != MENU_MESSAGE_MS || !display.back_buffer) return;
    std::string path = "/tmp/handcpc-closing-" + std::to_string(getpid()) + ".png";
    if (save_display_png(path.c_str())) shown_while_waiting = png_fixture::decode_png(path);
    std::remove(path.c_str());
}

}  // namespace

// Closing the window with a changed disk ("ask": nobody can be asked any more) writes the side
// file and says so on the screen, centred, for a second before the program ends.
TEST_F(DiskKept, ClosingTheWindowShowsWhereTheChangedDiskWent) {
    REQUIRE_CPC_ROMS();
    boot_and_save("a.dsk", DISK_WRITE_ASK);
    shown_while_waiting = {};
    WaitSleep saved_sleep = buttons.wait_sleep;
    buttons.wait_sleep = remember_the_screen;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_FALSE(headless_run_frames(50)) << "the closed window ends the run";
    stop();
    buttons.wait_sleep = saved_sleep;
    buttons.quit_requested = false;
    ASSERT_TRUE(run_dir.exists("a.changed.dsk"));
    ASSERT_TRUE(shown_while_waiting.ok) << "nothing was shown for a second";
    const std::string expected = "Disk A saved in a.changed.dsk";
    const int x = (DISPLAY_WIDTH - GUI_CHAR_WIDTH * int(expected.size())) / 2;
    EXPECT_EQ(menu_text_at(shown_while_waiting, x, 115, int(expected.size()), 255, 255, 0), expected);
}

TEST_F(DiskKept, SigtermLeavesTheSideFileAndTheOriginalUntouched) {
    REQUIRE_CPC_ROMS();
    std::vector<uint8_t> image = build_disk_image(data_format_disk({basic_file("OTHER", "X")}));
    write_file(run_dir.file("a.dsk"), image);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HeadlessOptions o = options();
        o.disk = run_dir.file("a.dsk");
        if (headless_start(o) != 0) _exit(3);
        headless_run_frames(BOOT_FRAMES);
        type("10 PRINT \"BEST 4200\"\nSAVE\"HISCORE\"\n", 150);
        if (!drive_a.changed) _exit(4);
        std::raise(SIGTERM);
        // The window-closed event ends the program from here, through its end's return path.
        if (headless_run_frames(50)) _exit(5);
        _exit(headless_end());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself, not through the exit path";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(file("a.dsk"), image);
    ASSERT_TRUE(run_dir.exists("a.changed.dsk"));
    expect_hiscore_on(run_dir.file("a.changed.dsk"));
}

// Every signal that ends the program (a terminal closed, Ctrl-C, a kill) only sets the program's
// own flag, in place of SDL's handler: the program then ends as for a closed window, and with
// "always" the CPC's save is in the image itself.
TEST_F(DiskKept, EachEndingSignalEndsThroughTheExitPathWithTheDiskWritten) {
    REQUIRE_CPC_ROMS();
    const struct {
        const char* name;
        int number;
    } cases[] = {{"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stop();
        std::vector<uint8_t> image = build_disk_image(data_format_disk({basic_file("OTHER", "X")}));
        write_file(run_dir.file("a.dsk"), image);
        std::fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            HeadlessOptions o = options();
            o.disk = run_dir.file("a.dsk");
            if (headless_start(o) != 0) _exit(3);
            if (!buttons_signals_caught()) _exit(6);
            headless_run_frames(BOOT_FRAMES);
            settings.disk_write_back = DISK_WRITE_ALWAYS;
            type("10 PRINT \"BEST 4200\"\nSAVE\"HISCORE\"\n", 150);
            if (!drive_a.changed) _exit(4);
            std::raise(c.number);
            if (headless_run_frames(50)) _exit(5);
            _exit(headless_end());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself, not through the exit path";
        ASSERT_EQ(WEXITSTATUS(status), 0) << "3: no start, 6: not the program's handlers, 4: nothing saved, 5: ran on";
        EXPECT_NE(file("a.dsk"), image);
        EXPECT_FALSE(run_dir.exists("a.changed.dsk"));
        expect_hiscore_on(run_dir.file("a.dsk"));
    }
}

// The runner's end fails when what the CPC saved could not be written anywhere: its status says
// so instead of 0.
TEST_F(DiskKept, TheRunnerEndsWithAFailureWhenTheFinalWriteFails) {
    REQUIRE_CPC_ROMS();
    boot_and_save("a.dsk", DISK_WRITE_ALWAYS);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The image's folder is gone by the end of the run.
        disk_sources[0].path = run_dir.file("gone/a.dsk");
        _exit(headless_end());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    settings.disk_write_back = DISK_WRITE_NEVER;  // the test's own end writes nothing
}

TEST_F(DiskKept, AWriteThatFailsPartWayKeepsTheOldImage) {
    REQUIRE_CPC_ROMS();
    std::vector<uint8_t> image = boot_and_save("a.dsk", DISK_WRITE_ALWAYS);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16384, 16384};
        setrlimit(RLIMIT_FSIZE, &limit);
        disk_change_hooks.message = nullptr;
        keep_disk_changes(0, DiskMoment::EXIT);
        _exit(drive_a.changed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a failed write leaves the disk marked as changed";
    EXPECT_EQ(file("a.dsk"), image);
    settings.disk_write_back = DISK_WRITE_NEVER;  // the test's own end writes nothing
}

}  // namespace
