/*
 * Checks what loading a file by path does to the emulated machine: which loader the extension
 * picks, how archives are opened, and which game name, cheats, key mapping, joystick options and
 * settings follow. Small snapshots, disk images and ZIP archives are written into a scratch
 * directory, loaded through load_file or load_game_disk, and the results are read from globals
 * such as game_name, drive_a, z80 and cheats. Those globals outlive a test, so the fixture puts
 * several of them back to a known state before each one. The last test covers the comment lines
 * looked up by a file's base name.
 */
#include "media/file_loading.h"

#include "host/controls.h"
#include "host/settings.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "media/disk_image.h"
#include "media/save_slots.h"
#include "media/snapshot.h"
#include "menu/cheats.h"
#include "support/media_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// These are passed as load_file's second argument. For a plain file the extension decides, as the
// GAME.SNA case shows; for an archive the kind decides what is looked for inside it.
constexpr int KIND_SNAPSHOT = 1;
constexpr int KIND_DISK = 2;
constexpr int KIND_KEYMAP = 3;

TEST(FileType, ByTheTextFromTheLastDot) {
    struct Case {
        const char* path;
        int type;
    };
    // Case does not matter, and only the text after the last dot counts: "a.dsk.bak" is no disk,
    // and "a.sna.zip" is an archive rather than a snapshot.
    const Case cases[] = {
        {"a.sna", FILE_SNAPSHOT},    {"a.SNZ", FILE_SNAPSHOT}, {"a.Dsk", FILE_DISK},
        {"a.dsz", FILE_DISK},        {"a.kbd", FILE_KEYMAP},   {"a.joy", FILE_JOYSTICK},
        {"a.cht", FILE_CHEATS},      {"a.ZIP", FILE_ARCHIVE},  {"a.set", FILE_SETTINGS},
        {"a.txt", FILE_OTHER},       {"a", FILE_OTHER},        {"a.dsk.bak", FILE_OTHER},
        {"a.sna.zip", FILE_ARCHIVE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_type(c.path), c.type) << c.path;
}

// The machine with stand-in ROMs in a scratch run directory that is also the working directory
// (settings files are read from "./set").
class FileLoading : public ::testing::Test {
  protected:
    // The old working directory is read before chdir, since TearDown needs it to get back. The
    // relative paths in the tests, such as "./snap/GAME.SNA", depend on the chdir having
    // succeeded.
    void SetUp() override {
        char cwd[4096];
        old_cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
        start_test_machine(dir, 2, 128);
        for (const char* sub : {"snap", "disk"})
            dir.make_dir(sub);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        set_game_name("default");
        clear_cheats();
        eject_disk(drive_a);
        eject_disk(drive_b);
    }
    // Leaves the scratch directory while it still exists: the member dir is destroyed only after
    // TearDown has run.
    void TearDown() override {
        eject_disk(drive_a);
        eject_disk(drive_b);
        if (chdir(old_cwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd;
        stop_test_machine();
    }
    // A snapshot the tests can recognise once loaded: the program counter at offset 0x23 is 0x1234
    // and the memory is filled with 0x3C. The resize keeps the header bytes and appends the fill
    // up to 256 + 65536 = 65792 bytes.
    static Bytes snapshot_file() {
        Bytes s = sna_header(3, 64);
        s[0x6D] = 2;
        put16(s, 0x23, 0x1234);
        s.resize(256 + 65536, 0x3C);
        return s;
    }
    TempDir dir;
    std::string old_cwd;
};

TEST_F(FileLoading, MissingFilesFailAndOtherTypesLoadNothing) {
    EXPECT_EQ(load_file(dir.file("snap/none.sna").c_str(), KIND_SNAPSHOT, 'A'), -1);
    EXPECT_EQ(last_load_result, RESULT_OPEN_FAILED);
    EXPECT_STREQ(game_name, "default") << "a file that is not there changes nothing";

    dir.write_text("snap/notes.txt", "x");
    // A result of 1 does not prove that something was loaded: a type with no loader here also
    // gives 1, and the game name stays.
    EXPECT_EQ(load_file(dir.file("snap/notes.txt").c_str(), KIND_SNAPSHOT, 'A'), 1);
    // The archive does hold a disk, but a keymap was asked for, so the drive must stay empty.
    dir.write("kbd/game.zip", zip_archive({{"GAME.DSK", standard_disk_image(1)}}));
    EXPECT_EQ(load_file(dir.file("kbd/game.zip").c_str(), KIND_KEYMAP, 'A'), 1);
    EXPECT_STREQ(game_name, "default");
    EXPECT_EQ(drive_a.tracks, 0u);
}

TEST_F(FileLoading, SnapshotNamesTheGameAndReadsItsFiles) {
    dir.write("snap/GAME.SNA", snapshot_file());
    dir.write_text("cht/GAME.cht", "1,a000,ff,Lives\n");
    dir.write_text(std::string("kbd/GAME.kbd"), std::string(mapping_slot_names[0]) + "=42\n");
    dir.write_text("joy/GAME.joy", "cpc_auto_fire_period=7\n");
    dir.write_text("set/GAME.set", "cpc_view_fps=1\n");
    // Both values start at 0 so that the 1 and the 7 expected below can only come from the files.
    settings.cpc_view_fps = 0;
    joystick_options.auto_fire_period = 0;

    // Kind and drive are deliberately wrong for a snapshot.
    ASSERT_EQ(load_file("./snap/GAME.SNA", KIND_DISK, 'B'), 1) << "the type comes from the extension";
    EXPECT_STREQ(game_name, "GAME");
    EXPECT_EQ(z80.PC.d, 0x1234u);
    EXPECT_EQ(ram[0], 0x3C);
    EXPECT_EQ(cheats[0].state, CHEAT_ENABLED);
    EXPECT_EQ(cheats[0].address, 0xA000);
    EXPECT_EQ(mapping_value(button_mapping, 0), 42);
    EXPECT_EQ(joystick_options.auto_fire_period, 7);
    EXPECT_EQ(settings.cpc_view_fps, 1);

    // Another game without files: no cheats, the settings as they are.
    dir.write("snap/OTHER.sna", snapshot_file());
    // Cheats are dropped when the game changes, but settings carry over: cpc_view_fps is still the
    // 1 read for GAME.
    ASSERT_EQ(load_file("./snap/OTHER.sna", KIND_SNAPSHOT, 'A'), 1);
    EXPECT_STREQ(game_name, "OTHER");
    EXPECT_EQ(cheats[0].state, CHEAT_EMPTY);
    EXPECT_EQ(settings.cpc_view_fps, 1);

    // A failed load has still made the game current.
    dir.write("snap/BROKEN.sna", Bytes(300, 0));
    // The name is set before the contents prove valid, so callers cannot take a new game_name as a
    // sign of success.
    EXPECT_EQ(load_file("./snap/BROKEN.sna", KIND_SNAPSHOT, 'A'), -1);
    EXPECT_EQ(last_load_result, RESULT_SNAPSHOT_INVALID);
    EXPECT_STREQ(game_name, "BROKEN");
}

TEST_F(FileLoading, ArchiveChosenInTheSnapshotRequester) {
    dir.write("snap/SNAPS.zip",
              zip_archive({{"readme.txt", Bytes(10, 'x')}, {"level2.SNA", snapshot_file(), true}}));
    dir.write("snap/GAME.ZIP",
              zip_archive({{"README.TXT", Bytes(10, 'x')}, {"GAME.DSK", standard_disk_image(2)}}));

    ASSERT_EQ(load_file("./snap/SNAPS.zip", KIND_SNAPSHOT, 'A'), 1);
    EXPECT_STREQ(game_name, "SNAPS") << "the archive names the game, not its member";
    EXPECT_EQ(z80.PC.d, 0x1234u);

    // A disk in the archive is no substitute for a snapshot: the load fails and drive A stays
    // empty, yet the game is renamed.
    EXPECT_EQ(load_file("./snap/GAME.ZIP", KIND_SNAPSHOT, 'A'), -1) << "no member holds \"sna\"";
    EXPECT_STREQ(game_name, "GAME");
    EXPECT_EQ(drive_a.tracks, 0u);
}

TEST_F(FileLoading, ArchiveChosenInTheDiskRequesterGoesThroughTheTemporaryFile) {
    dir.write("disk/GAME.ZIP",
              zip_archive({{"README.TXT", Bytes(10, 'x')}, {"GAME.DSK", standard_disk_image(3)}}));
    // The first field of a cheat line gives its state: 2 is read as disabled here, where the 1 in
    // the snapshot test is read as enabled.
    dir.write_text("cht/GAME.cht", "2,10,20,from the game\n");
    ASSERT_EQ(load_file("./disk/GAME.ZIP", KIND_DISK, 'A'), 1) << last_load_result;
    EXPECT_STREQ(game_name, "GAME");
    EXPECT_EQ(drive_a.tracks, 3u);
    EXPECT_FALSE(dir.exists("unzip.tmp")) << "the temporary file is removed afterwards";
    EXPECT_EQ(cheats[0].state, CHEAT_DISABLED);

    // Named without its extension: found through the ".zip" retry. The game keeps the bare name.
    dir.write("disk/other.zip", zip_archive({{"disks/Other.dsk", standard_disk_image(1)}}));
    // load_game_disk returns 0 on success, unlike load_file, which returns 1.
    ASSERT_EQ(load_game_disk("./disk/other", 'A', true), 0);
    EXPECT_STREQ(game_name, "other");
    EXPECT_EQ(drive_a.tracks, 1u);

    // An archive without a disk, and one whose disk member is broken.
    dir.write("disk/TEXT.zip", zip_archive({{"README.TXT", Bytes(10, 'x')}}));
    // Here 1 means that no disk was found, while a broken disk member passes on the disk loader's
    // own error code. The temporary file must be gone after that failure too.
    EXPECT_EQ(load_game_disk("./disk/TEXT.zip", 'A', true), 1);
    dir.write("disk/BAD.zip", zip_archive({{"BAD.DSK", Bytes(100, 'x')}}));
    EXPECT_EQ(load_game_disk("./disk/BAD.zip", 'A', true), RESULT_DISK_INVALID);
    EXPECT_FALSE(dir.exists("unzip.tmp"));
}

TEST_F(FileLoading, DriveBNeitherResetsNorReadsTheGameFiles) {
    dir.write("disk/B.dsk", standard_disk_image(2));
    dir.write_text("cht/B.cht", "1,1,1,x\n");
    // The reset setting is on and B.cht exists, so an unchanged PC of 0x4444 and an empty cheat
    // slot show that drive B ignores both. The game name still changes.
    settings.cpc_reset_load_disk = 1;
    z80.PC.d = 0x4444;
    ASSERT_EQ(load_file("./disk/B.dsk", KIND_DISK, 'B'), 1);
    EXPECT_STREQ(game_name, "B");
    EXPECT_EQ(drive_b.tracks, 2u);
    EXPECT_EQ(drive_a.tracks, 0u);
    EXPECT_EQ(z80.PC.d, 0x4444u);
    EXPECT_EQ(cheats[0].state, CHEAT_EMPTY);

    dir.write("disk/Z.zip", zip_archive({{"Z.DSK", standard_disk_image(1)}}));
    ASSERT_EQ(load_file("./disk/Z.zip", KIND_DISK, 'B'), 1);
    EXPECT_FALSE(dir.exists("unzip.tmp")) << "drive B does not leave the temporary file behind";
}

TEST_F(FileLoading, DriveAResetsFirstOnlyWhenTheSettingSaysSo) {
    dir.write("disk/A.dsk", standard_disk_image(1));
    for (int reset : {0, 1}) {
        SCOPED_TRACE(reset);
        settings.cpc_reset_load_disk = reset;
        // A marker value: a reset brings PC to 0, and a disk load without one leaves 0x4444.
        z80.PC.d = 0x4444;
        ASSERT_EQ(load_file("./disk/A.dsk", KIND_DISK, 'A'), 1);
        EXPECT_EQ(z80.PC.d, reset ? 0u : 0x4444u);
        EXPECT_EQ(drive_a.tracks, 1u);
    }
}

TEST_F(FileLoading, ALongNameDeepInFoldersNamesTheGameWhole) {
    // The file requester hands over folder + name: a 255-byte name below a long folder path.
    std::string folder = "disk";
    // Each round adds 41 characters, so the folder grows to 4 + 6 * 41 = 250. With the slash and
    // the 255-byte name the path is 506 characters, before the scratch directory's own path is put
    // in front.
    for (int i = 0; i < 6; ++i) {
        folder += "/" + std::string(40, char('a' + i));
        dir.make_dir(folder);
    }
    const std::string name = std::string(251, 'g') + ".dsk";
    dir.write(folder + "/" + name, standard_disk_image(1));
    ASSERT_EQ(load_file(dir.file(folder + "/" + name).c_str(), KIND_DISK, 'A'), 1);
    EXPECT_EQ(std::string(game_name), std::string(251, 'g'));
}

TEST_F(FileLoading, CommentLineForEveryFileOfTheSameName) {
    dir.write_text("txt/notes.txt", std::string(70, 'n') + "\nsecond line\n");
    dir.write_text("txt/Dos.TXT", "first\r\nsecond\r\n");
    dir.write_text("txt/empty.txt", "");
    dir.write_text("txt/other.doc", "not a comment");
    // A directory whose name ends in ".txt" must not count as a comment file.
    dir.make_dir("txt/folder.txt");
    // The index is built once the files are in place and before the first look-up.
    build_comment_index();
    struct Case {
        const char* path;
        const char* line; // nullptr: none
    };
    // The 70-character first line comes back cut to 59.
    const std::string fifty_nine(59, 'n');
    // Folder, extension and case are ignored in the match, so "./snap/dos.zip" finds "Dos.TXT",
    // and its line comes back without the carriage return. An empty text file, another extension
    // or a path with no file name finds nothing.
    const Case cases[] = {
        {"./disk/notes.dsk", fifty_nine.c_str()},
        {"NOTES.sna", fifty_nine.c_str()},
        {"notes", fifty_nine.c_str()},
        {"./snap/dos.zip", "first"},
        {"empty.dsk", nullptr},
        {"other.dsk", nullptr},
        {"folder", nullptr},
        {"./disk/", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The buffer starts with other text, so a match has to overwrite it to pass.
        char line[COMMENT_LINE_MAX + 1] = "junk";
        bool found = find_comment_line(c.path, line);
        EXPECT_EQ(found, c.line != nullptr);
        if (c.line) {
            EXPECT_STREQ(line, c.line);
        }
    }
}

} // namespace
