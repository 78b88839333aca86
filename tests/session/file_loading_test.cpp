/*
 * These tests write files into a scratch directory, hand their paths to load_file or
 * load_game_disk, and then look at what changed. A load is judged by its return value, by the
 * reason left in session.last_load_result, by session.game_name, and by marks in the machine such
 * as the program counter, a RAM byte or a drive's track count. The session, settings, drives and
 * cheats are globals, so the fixture resets part of them and tests that change further settings or
 * hooks have to allow for what stays behind. The last test covers the index of comment lines,
 * which must be built after its text files exist.
 */
#include "session/file_loading.h"

#include "session/session.h"
#include "session/disk_write_back.h"
#include "base/safe_file.h"
#include "session/controls.h"
#include "session/settings.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "media/disk_image.h"
#include "media/disk_writer.h"
#include "session/save_slots.h"
#include "session/machine_files.h"
#include "session/cheat_list.h"
#include "support/media_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kind is the second argument of load_file and says which requester the file was chosen in.
// For a plain file the extension decides instead; for an archive the kind selects which sort of
// member is looked for.
constexpr int KIND_SNAPSHOT = 1;
constexpr int KIND_DISK = 2;
constexpr int KIND_KEYMAP = 3;

TEST(FileType, ByTheTextFromTheLastDot) {
    struct Case {
        const char* path;
        int type;
    };
    // Upper and lower case count alike, and just the last extension matters: "a.dsk.bak" is no
    // disk, and "a.sna.zip" is an archive rather than a snapshot.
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
    void SetUp() override {
        char cwd[4096];
        // getcwd gives null on failure, so "." is used instead of a buffer that was never filled.
        old_cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
        start_test_machine(dir, 2, 128);
        for (const char* sub : {"snap", "disk"})
            dir.make_dir(sub);
        // The tests use paths such as "./snap/GAME.SNA", which need this directory to be current.
        // A fatal failure here makes gtest skip the test body, so nothing is written elsewhere.
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        // The name, cheats and drives outlive a test. Known values here let a test check that a
        // failed load left "default" and an empty drive alone.
        set_game_name("default");
        clear_cheats();
        eject_disk(drive_a);
        eject_disk(drive_b);
    }
    void TearDown() override {
        eject_disk(drive_a);
        eject_disk(drive_b);
        // A non-fatal failure is used because an ASSERT would return at once and leave the test
        // machine running.
        if (chdir(old_cwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd;
        stop_test_machine();
    }
    // Builds a 64 KB snapshot with two marks to look for after loading: 0x1234 at offset 0x23
    // arrives in the program counter, and the fill byte 0x3C arrives in RAM. The header is patched
    // before the resize, which fills only the bytes it adds.
    static Bytes snapshot_file() {
        Bytes s = sna_header(3, 64);
        s[0x6D] = 2;
        put16(s, 0x23, 0x1234);
        s.resize(256 + 65536, 0x3C);
        return s;
    }
    // No file of the temporary pattern in the run directory.
    bool no_temporary_files() const {
        DIR* listing = opendir(dir.path().c_str());
        bool none = true;
        // Names are matched by their first nine characters, so "unzip.tmpLINK00" counts as well as
        // "unzip.tmp". Just the run directory itself is listed, not "disk" or "snap" below it. A
        // null listing ends the loop before its first pass.
        while (dirent* entry = listing ? readdir(listing) : nullptr)
            if (std::strncmp(entry->d_name, "unzip.tmp", 9) == 0 || is_safe_file_temporary(entry->d_name))
                none = false;
        if (listing) closedir(listing);
        return none;
    }
    static std::string read_text(const std::string& path) {
        Bytes bytes = read_file(path);
        return std::string(bytes.begin(), bytes.end());
    }
    // gtest builds a new fixture object for each test, so no test sees another's files. TearDown
    // has already left the directory by the time this member is destroyed.
    TempDir dir;
    std::string old_cwd;
};

// A file that loads nothing is a failure with its reason, never a silent success.
TEST_F(FileLoading, MissingSpecialAndUnknownFilesFailWithTheirReason) {
    // These two files exist and can be read, so their failure has to come from the type and not
    // from opening them.
    dir.write_text("snap/notes.txt", "x");
    dir.write_text("snap/noext", "x");
    dir.write("kbd/game.zip", zip_archive({{"GAME.DSK", standard_disk_image(1)}}));
    // Opening a FIFO for reading normally blocks until something opens it for writing. Nothing
    // does here, so a loader that opened it that way would hang the test.
    ASSERT_EQ(mkfifo(dir.file("disk/pipe.dsk").c_str(), 0600), 0);
    dir.make_dir("disk/folder.dsk");
    struct Case {
        std::string path;
        int kind;
        int result;
    };
    // The kind does not stand in for a missing extension: "noext" fails even from the disk
    // requester. The archive in "kbd" holds a good disk, yet asking for a key map gives an unknown
    // type. The pipe gives the same result for two kinds, since being no regular file settles it.
    const Case cases[] = {
        {dir.file("snap/none.sna"), KIND_SNAPSHOT, RESULT_OPEN_FAILED},
        {dir.file("snap/notes.txt"), KIND_SNAPSHOT, RESULT_UNKNOWN_TYPE},
        {dir.file("snap/noext"), KIND_DISK, RESULT_UNKNOWN_TYPE},
        {dir.file("kbd/game.zip"), KIND_KEYMAP, RESULT_UNKNOWN_TYPE},
        {dir.file("disk/pipe.dsk"), KIND_DISK, RESULT_NOT_A_FILE}, // must not wait for a writer
        {dir.file("disk/pipe.dsk"), KIND_KEYMAP, RESULT_NOT_A_FILE},
        {dir.file("disk/folder.dsk"), KIND_DISK, RESULT_NOT_A_FILE},
        {"", KIND_DISK, RESULT_OPEN_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ::testing::internal::CaptureStderr();
        // The return value says just that the load failed; the reason is read from
        // session.last_load_result below.
        EXPECT_EQ(load_file(c.path.c_str(), c.kind, 'A'), -1);
        // The capture has to end before the next round starts another one, and the text must be
        // fetched before it can be searched.
        std::string error = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(session.last_load_result, c.result);
        EXPECT_NE(error.find(result_text(c.result)), std::string::npos) << "said in words: " << error;
        EXPECT_STREQ(session.game_name, "default");
        // Zero tracks is how an empty drive looks.
        EXPECT_EQ(drive_a.tracks, 0u);
    }
}

// Every distinct failure has a code of its own and words of its own.
TEST(ResultCodes, DistinctCodesHaveDistinctWords) {
    // The list is kept by hand: a new result code is checked for uniqueness and length only once
    // it is added here.
    const int codes[] = {RESULT_OK,
                         RESULT_NO_SUCH_SLOT,
                         RESULT_NO_MEMORY,
                         RESULT_ROM_MISSING,
                         RESULT_NOT_A_ROM,
                         RESULT_OPEN_FAILED,
                         RESULT_SNAPSHOT_INVALID,
                         RESULT_SNAPSHOT_RAM_SIZE_ZERO,
                         RESULT_SNAPSHOT_BAD_MODEL,
                         RESULT_WRITE_FAILED,
                         RESULT_DISK_INVALID,
                         RESULT_DISK_SIDES,
                         RESULT_DISK_SECTORS,
                         RESULT_TRUNCATED,
                         RESULT_BAD_COMPRESSION,
                         RESULT_NOT_A_FILE,
                         RESULT_PATH_TOO_LONG,
                         RESULT_UNKNOWN_TYPE,
                         RESULT_NO_MEMBER,
                         RESULT_ARCHIVE_INVALID,
                         RESULT_CRC_MISMATCH,
                         RESULT_TOO_LARGE,
                         RESULT_NO_SPACE,
                         RESULT_READ_FAILED,
                         RESULT_SNAPSHOT_CHUNK_INVALID,
                         RESULT_READ_ONLY,
                         RESULT_DISK_NO_CYLINDERS};
    std::set<int> seen_codes;
    std::set<std::string> seen_words;
    for (int code : codes) {
        // insert reports false in its second value when the element was already there, which is
        // how a repeated code, and below it a repeated text, is found.
        EXPECT_TRUE(seen_codes.insert(code).second) << code;
        std::string words = result_text(code);
        EXPECT_TRUE(seen_words.insert(words).second) << words;
        EXPECT_LE(words.size(), 35u) << words << ": fits the line under a menu message";
        // The words for -1 serve as the text of a code without an entry, so a listed code sharing
        // them has been given no words of its own.
        EXPECT_NE(words, result_text(-1));
    }
}

TEST_F(FileLoading, SnapshotNamesTheGameAndReadsItsFiles) {
    dir.write("snap/GAME.SNA", snapshot_file());
    dir.write_text("cht/GAME.cht", "1,a000,ff,Lives\n");
    // The slot's name is taken from the table, so the test holds whatever slot 0 is called; the
    // value is read back by index below.
    dir.write_text(std::string("kbd/GAME.kbd"), std::string(mapping_slot_names[0]) + "=42\n");
    dir.write_text("joy/GAME.joy", "cpc_auto_fire_period=7\n");
    dir.write_text("set/GAME.set", "cpc_view_fps=1\n");
    // Both values start different from those in the files, so 1 and 7 afterwards can only have
    // come from loading.
    settings.cpc_view_fps = 0;
    joystick_options.auto_fire_period = 0;

    // Disk kind and drive B are deliberately at odds with a ".SNA" file.
    ASSERT_EQ(load_file("./snap/GAME.SNA", KIND_DISK, 'B'), 1) << "the type comes from the extension";
    EXPECT_STREQ(session.game_name, "GAME");
    EXPECT_EQ(z80.PC.d, 0x1234u);
    EXPECT_EQ(ram[0], 0x3C);
    // In the line "1,a000,ff,Lives" the leading 1 makes the cheat enabled, and the address is read
    // as hexadecimal without a prefix.
    EXPECT_EQ(cheats[0].state, CHEAT_ENABLED);
    EXPECT_EQ(cheats[0].address, 0xA000);
    EXPECT_EQ(mapping_value(button_mapping, 0), 42);
    EXPECT_EQ(joystick_options.auto_fire_period, 7);
    EXPECT_EQ(settings.cpc_view_fps, 1);

    // Another game without files: no cheats, the settings as they are.
    dir.write("snap/OTHER.sna", snapshot_file());
    ASSERT_EQ(load_file("./snap/OTHER.sna", KIND_SNAPSHOT, 'A'), 1);
    EXPECT_STREQ(session.game_name, "OTHER");
    EXPECT_EQ(cheats[0].state, CHEAT_EMPTY);
    EXPECT_EQ(settings.cpc_view_fps, 1);

    // A failed load leaves the running game current: its slots are not another game's.
    dir.write("snap/BROKEN.sna", Bytes(300, 0));
    // 300 zero bytes are longer than the 256-byte header but lack the signature a snapshot starts
    // with.
    EXPECT_EQ(load_file("./snap/BROKEN.sna", KIND_SNAPSHOT, 'A'), -1);
    EXPECT_EQ(session.last_load_result, RESULT_SNAPSHOT_INVALID);
    EXPECT_STREQ(session.game_name, "OTHER");
}

// The game is named after the file's own name whatever the path before it; a path too long to
// open is an error, not another game.
TEST_F(FileLoading, GameNameComesFromTheFilesOwnNameWhateverThePathLength) {
    // Grows by 101 characters a step from 4 to 610. FIRST and SECOND then share a very long
    // beginning, so a name taken from a path cut short would come out the same for both or wrong.
    std::string folder = "snap";
    while (folder.size() < 580) folder += "/" + std::string(100, 'f');
    std::string slash_at_256 = "snap/" + std::string(250, 's'); // the 256th character is the "/"
    // 5 + 250 characters, plus the two of the "./" put in front when the file is loaded, make 257
    // before the slash that follows the folder.
    ASSERT_EQ(slash_at_256.size() + 2, 257u);
    struct Case {
        std::string folder;
        std::string file;
        std::string name;
    };
    // 250 + 4 = 254 bytes, where common file systems allow 255 for one name.
    const std::string long_file(250, 'L'); // with ".sna", near the longest name a folder holds
    const Case cases[] = {
        {folder, "FIRST.sna", "FIRST"},
        {folder, "SECOND.sna", "SECOND"},
        {slash_at_256, "THIRD.sna", "THIRD"},
        {"snap", long_file + ".sna", long_file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 40));
        // Creates the parents from the outside in: for "snap/a/b" it makes "snap", then "snap/a",
        // and the line after the loop makes the whole path. The search starts one past the last
        // slash, or it would find the same one again.
        for (size_t at = 0; (at = c.folder.find('/', at + 1)) != std::string::npos;) dir.make_dir(c.folder.substr(0, at));
        dir.make_dir(c.folder);
        dir.write(c.folder + "/" + c.file, snapshot_file());
        ASSERT_EQ(load_file(("./" + c.folder + "/" + c.file).c_str(), KIND_SNAPSHOT, 'A'), 1) << session.last_load_result;
        EXPECT_EQ(std::string(session.game_name), c.name);
    }
    // Adds 201 characters a step and stops at 5027, beyond the 4096 that Linux allows for a path.
    // None of these folders exist, so the expected code also shows that the length is reported
    // rather than a failed open.
    std::string too_long = "./";
    while (too_long.size() < 5000) too_long += std::string(200, 'x') + "/";
    EXPECT_EQ(load_file((too_long + "GAME.sna").c_str(), KIND_SNAPSHOT, 'A'), -1);
    EXPECT_EQ(session.last_load_result, RESULT_PATH_TOO_LONG);
    EXPECT_EQ(std::string(session.game_name), long_file) << "the game stays";
}

TEST_F(FileLoading, ArchiveChosenInTheSnapshotRequester) {
    // The text member comes first in both archives, so taking the first member would fail; the
    // snapshot has to be found by its extension, whatever its case.
    dir.write("snap/SNAPS.zip",
              zip_archive({{"readme.txt", Bytes(10, 'x')}, {"level2.SNA", snapshot_file(), true}}));
    dir.write("snap/GAME.ZIP",
              zip_archive({{"README.TXT", Bytes(10, 'x')}, {"GAME.DSK", standard_disk_image(2)}}));

    ASSERT_EQ(load_file("./snap/SNAPS.zip", KIND_SNAPSHOT, 'A'), 1);
    EXPECT_STREQ(session.game_name, "SNAPS") << "the archive names the game, not its member";
    EXPECT_EQ(z80.PC.d, 0x1234u);

    // The archive does hold a disk, but the snapshot requester does not fall back to it, and drive
    // A stays empty.
    EXPECT_EQ(load_file("./snap/GAME.ZIP", KIND_SNAPSHOT, 'A'), -1) << "no snapshot member";
    EXPECT_EQ(session.last_load_result, RESULT_NO_MEMBER);
    EXPECT_STREQ(session.game_name, "SNAPS") << "a failed load names no game";
    EXPECT_EQ(drive_a.tracks, 0u);

    // A packed snapshot member is read through gzip; a member failing its CRC is no snapshot.
    dir.write("snap/PACKED.zip", zip_archive({{"Game (SNA)/", Bytes()}, {"Game (SNA)/x.snz", gzip_bytes(snapshot_file())}}));
    // The previous snapshot left 0x1234 here. Without clearing it, the check after the next load
    // would pass even if nothing had been loaded.
    z80.PC.d = 0;
    ASSERT_EQ(load_file("./snap/PACKED.zip", KIND_SNAPSHOT, 'A'), 1) << session.last_load_result;
    EXPECT_EQ(z80.PC.d, 0x1234u);
    dir.write("snap/CRC.zip", zip_archive({{"a.sna", snapshot_file(), true, 0, 1}}));
    EXPECT_EQ(load_file("./snap/CRC.zip", KIND_SNAPSHOT, 'A'), -1);
    EXPECT_EQ(session.last_load_result, RESULT_CRC_MISMATCH);
    // PACKED was the last archive to load, so the one with the bad CRC must not have taken over
    // the name.
    EXPECT_STREQ(session.game_name, "PACKED");
}

TEST_F(FileLoading, ArchiveChosenInTheDiskRequesterGoesThroughTheTemporaryFile) {
    dir.write("disk/GAME.ZIP",
              zip_archive({{"README.TXT", Bytes(10, 'x')}, {"GAME.DSK", standard_disk_image(3)}}));
    // The cheat file matches the archive's name, and its leading 2 makes the cheat disabled,
    // unlike the 1 used for an enabled one.
    dir.write_text("cht/GAME.cht", "2,10,20,from the game\n");
    ASSERT_EQ(load_file("./disk/GAME.ZIP", KIND_DISK, 'A'), 1) << session.last_load_result;
    EXPECT_STREQ(session.game_name, "GAME");
    // The number given to standard_disk_image comes back as the track count. The tests use
    // different counts to tell which image is in the drive.
    EXPECT_EQ(drive_a.tracks, 3u);
    EXPECT_TRUE(no_temporary_files()) << "the temporary file is removed afterwards";
    EXPECT_EQ(cheats[0].state, CHEAT_DISABLED);

    // Named without its extension: found through the ".zip" retry. The game keeps the bare name.
    dir.write("disk/other.zip", zip_archive({{"disks/Other.dsk", standard_disk_image(1)}}));
    // load_game_disk returns the result code itself, with 0 for success, whereas load_file returns
    // 1 or -1.
    ASSERT_EQ(load_game_disk("./disk/other", 'A', true), 0);
    EXPECT_STREQ(session.game_name, "other");
    EXPECT_EQ(drive_a.tracks, 1u);

    // Archives that fail: the disk in the drive and the game stay.
    Bytes cut_gzip = gzip_bytes(standard_disk_image(2));
    // A gzip stream ends in an 8-byte trailer of CRC and length. Cutting 9 bytes takes that and
    // the last byte of the compressed data.
    cut_gzip.resize(cut_gzip.size() - 9);
    struct Case {
        const char* archive;
        std::vector<ZipMember> members;
        int result;
    };
    const Case cases[] = {
        {"TEXT.zip", {{"README.TXT", Bytes(10, 'x')}}, RESULT_NO_MEMBER},
        {"BAD.zip", {{"BAD.DSK", Bytes(100, 'x')}}, RESULT_DISK_INVALID},
        {"CRC.zip", {{"C.DSK", standard_disk_image(2), true, 0, 0x100}}, RESULT_CRC_MISMATCH},
        {"CUT.zip", {{"C.dsz", cut_gzip}}, RESULT_BAD_COMPRESSION},
        // Larger than any disk image the console takes, though far below the largest member.
        {"BIG.zip", {{"BIG.DSK", Bytes(DSK_FILE_MAX + 1, 0), true}}, RESULT_TOO_LARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        dir.write(std::string("disk/") + c.archive, zip_archive(c.members));
        EXPECT_EQ(load_game_disk((std::string("./disk/") + c.archive).c_str(), 'A', true), c.result);
        // One track is the mark of other.zip, loaded before this loop. The archives here with a
        // readable disk in them hold two tracks, so a partial replacement would show.
        EXPECT_EQ(drive_a.tracks, 1u);
        EXPECT_STREQ(session.game_name, "other");
    }
    EXPECT_TRUE(no_temporary_files());

    // The member by its own extension: a folder and a text naming the kind come first.
    dir.write("disk/Folder.zip", zip_archive({{"Game (DSK)/", Bytes()},
                                              {"Game (DSK)/readme_dsk.txt", Bytes(5, 'r')},
                                              {"Game (DSK)/game.DSZ", gzip_bytes(standard_disk_image(4))}}));
    ASSERT_EQ(load_file("./disk/Folder.zip", KIND_DISK, 'A'), 1) << session.last_load_result;
    EXPECT_EQ(drive_a.tracks, 4u);
}

// The temporary copy of an archive's disk is a fresh file of its own: a file or a symbolic link
// already named like the old fixed name is never written, followed or removed.
TEST_F(FileLoading, TheTemporaryFileNeverTouchesAFileOfTheSameName) {
    dir.write_text("unzip.tmp", "the user's own file");
    dir.write_text("target", "the link's target");
    // Both links lead to "target", so a write that followed either one would change its text,
    // which is compared afterwards.
    ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("unzip.tmpLINK00").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("unzip.handcpc-tmpLINK00").c_str()), 0);
    dir.write("disk/GAME.ZIP", zip_archive({{"GAME.DSK", standard_disk_image(2)}}));
    ASSERT_EQ(load_file("./disk/GAME.ZIP", KIND_DISK, 'A'), 1);
    EXPECT_EQ(drive_a.tracks, 2u);
    EXPECT_EQ(read_text(dir.file("unzip.tmp")), "the user's own file");
    EXPECT_EQ(read_text(dir.file("target")), "the link's target");
    struct stat st;
    // lstat looks at the link itself. stat would follow it and report on "target" instead, even
    // though the link is what must survive.
    EXPECT_EQ(lstat(dir.file("unzip.tmpLINK00").c_str(), &st), 0);
    EXPECT_EQ(lstat(dir.file("unzip.handcpc-tmpLINK00").c_str(), &st), 0);
    // The decoys have names that no_temporary_files looks for, so they are removed first; whatever
    // it finds after that was left by the load.
    std::remove(dir.file("unzip.tmpLINK00").c_str());
    std::remove(dir.file("unzip.handcpc-tmpLINK00").c_str());
    std::remove(dir.file("unzip.tmp").c_str());
    EXPECT_TRUE(no_temporary_files());
}

// A disk that fails to load into drive A costs nothing: no restart, the old disk stays.
TEST_F(FileLoading, AFailedDiskLoadNeitherResetsNorEjects) {
    dir.write("disk/A.dsk", standard_disk_image(3));
    ASSERT_EQ(load_file("./disk/A.dsk", KIND_DISK, 'A'), 1);
    Bytes broken = standard_disk_image(3);
    // Ten bytes short, the image still starts like a good one, and the damage shows only at its
    // end.
    broken.resize(broken.size() - 10);
    dir.write("disk/CUT.dsk", broken);
    // With this setting on, a successful load into drive A resets the machine and puts the program
    // counter at 0. The 0x4444 surviving below therefore shows that the image was found bad before
    // any reset.
    settings.cpc_reset_load_disk = 1;
    z80.PC.d = 0x4444;
    EXPECT_EQ(load_file("./disk/CUT.dsk", KIND_DISK, 'A'), -1);
    EXPECT_EQ(session.last_load_result, RESULT_TRUNCATED);
    EXPECT_EQ(z80.PC.d, 0x4444u);
    EXPECT_EQ(drive_a.tracks, 3u);
    EXPECT_STREQ(session.game_name, "A");
}

// Loading again the image that is in the drive: what the CPC saved on the disk is written back
// first, so the disk read afterwards holds it, and what the CPC saves next is added to it.
TEST_F(FileLoading, ReloadingTheDiskInTheDriveKeepsWhatTheCpcSaved) {
    struct Case {
        const char* what;
        char drive;
        int setting;
    };
    const Case cases[] = {
        {"drive A, written back", 'A', DISK_WRITE_ALWAYS},
        {"drive A, asked and saved", 'A', DISK_WRITE_ASK},
        {"drive B, written back", 'B', DISK_WRITE_ALWAYS},
        {"drive B, asked and saved", 'B', DISK_WRITE_ASK},
    };
    // Answers yes to whatever is asked, which the two DISK_WRITE_ASK cases rely on. The hook is
    // global and is taken out again after the loop.
    disk_change_hooks.question = [](int) { return true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.disk_write_back = c.setting;
        Drive& d = c.drive == 'A' ? drive_a : drive_b;
        // Each case starts from a fresh image, otherwise the T and U saved by the case before
        // would already be in the file.
        dir.write("disk/G.dsk", standard_disk_image(2));
        ASSERT_EQ(load_file("./disk/G.dsk", KIND_DISK, c.drive), 1);
        d.track[0][0].sector[0].data[0] = 'T';  // SAVE"T"
        // The byte is put straight into the sector's memory, so the flag has to be set by hand to
        // mark the disk as having something to write back.
        d.changed = true;
        // The order inside this load is what is tested: were the file read before the old disk was
        // written back, T would be lost.
        ASSERT_EQ(load_file("./disk/G.dsk", KIND_DISK, c.drive), 1);
        EXPECT_EQ(d.track[0][0].sector[0].data[0], 'T') << "the disk read again holds T";
        EXPECT_FALSE(d.changed);
        d.track[1][0].sector[0].data[0] = 'U';  // SAVE"U"
        d.changed = true;
        // Drives are numbered from 0 here, not lettered. This write works only if the reload left
        // the drive still tied to its file.
        keep_disk_changes(c.drive == 'A' ? 0 : 1, DiskMoment::EXIT);
        Bytes file = read_file(dir.file("disk/G.dsk"));
        // The file is read into a separate Drive, so the checks see what reached the file and not
        // what is in the emulated drive's memory. That drive is not covered by TearDown and is
        // ejected here.
        Drive again{};
        ASSERT_EQ(load_disk_image_data(file.data(), file.size(), again), RESULT_OK);
        EXPECT_EQ(again.track[0][0].sector[0].data[0], 'T');
        EXPECT_EQ(again.track[1][0].sector[0].data[0], 'U');
        eject_disk(again);
    }
    // SetUp does not reset the hook, this setting or the disk sources, so they are put back here
    // for the tests that follow.
    disk_change_hooks.question = nullptr;
    settings.disk_write_back = DISK_WRITE_ASK;
    disk_source_clear(disk_sources[0]);
    disk_source_clear(disk_sources[1]);
}

// Changes that cannot be written anywhere keep their disk: the new one is not loaded over them.
// And a disk's folder loses what killed writes left there when the disk is loaded.
TEST_F(FileLoading, ADiskWhoseChangesCannotBeKeptStaysInTheDrive) {
    settings.disk_write_back = DISK_WRITE_ALWAYS;
    dir.write("disk/A.dsk", standard_disk_image(2));
    dir.write("disk/B.dsk", standard_disk_image(3));
    dir.write("disk/.handcpc-tmpK1lLed", "a write killed part-way");
    ASSERT_EQ(load_file("./disk/A.dsk", KIND_DISK, 'A'), 1);
    EXPECT_FALSE(dir.exists("disk/.handcpc-tmpK1lLed"));
    drive_a.track[0][0].sector[0].data[0] = 'T';
    drive_a.changed = true;
    // The folder "gone" was never made, so writing the changed disk back has to fail.
    disk_sources[0].path = dir.file("gone/A.dsk");
    EXPECT_EQ(load_file("./disk/B.dsk", KIND_DISK, 'A'), -1);
    EXPECT_EQ(session.last_load_result, RESULT_WRITE_FAILED);
    // Two tracks belong to A.dsk and three to B.dsk, so this tells which of them is in the drive.
    EXPECT_EQ(drive_a.tracks, 2u);
    EXPECT_EQ(drive_a.track[0][0].sector[0].data[0], 'T');
    EXPECT_TRUE(drive_a.changed);
    // Drops the unsaved byte on purpose, so that nothing is left to write when the drive is
    // emptied.
    drive_a.changed = false;
    settings.disk_write_back = DISK_WRITE_ASK;
    disk_source_clear(disk_sources[0]);
}

TEST_F(FileLoading, DriveBNeitherResetsNorReadsTheGameFiles) {
    dir.write("disk/B.dsk", standard_disk_image(2));
    dir.write_text("cht/B.cht", "1,1,1,x\n");
    // The reset setting is on and a cheat file for B exists, so the unchanged program counter and
    // empty cheat list come from the choice of drive alone. The game's name still changes.
    settings.cpc_reset_load_disk = 1;
    z80.PC.d = 0x4444;
    ASSERT_EQ(load_file("./disk/B.dsk", KIND_DISK, 'B'), 1);
    EXPECT_STREQ(session.game_name, "B");
    EXPECT_EQ(drive_b.tracks, 2u);
    EXPECT_EQ(drive_a.tracks, 0u);
    EXPECT_EQ(z80.PC.d, 0x4444u);
    EXPECT_EQ(cheats[0].state, CHEAT_EMPTY);

    dir.write("disk/Z.zip", zip_archive({{"Z.DSK", standard_disk_image(1)}}));
    ASSERT_EQ(load_file("./disk/Z.zip", KIND_DISK, 'B'), 1);
    EXPECT_TRUE(no_temporary_files()) << "drive B does not leave a temporary file behind";
}

TEST_F(FileLoading, DriveAResetsFirstOnlyWhenTheSettingSaysSo) {
    dir.write("disk/A.dsk", standard_disk_image(1));
    for (int reset : {0, 1}) {
        SCOPED_TRACE(reset);
        settings.cpc_reset_load_disk = reset;
        // Set again each round because the round with a reset leaves 0. The disk must be in the
        // drive either way, so a reset has to come before the new disk goes in or leave it there.
        z80.PC.d = 0x4444;
        ASSERT_EQ(load_file("./disk/A.dsk", KIND_DISK, 'A'), 1);
        EXPECT_EQ(z80.PC.d, reset ? 0u : 0x4444u);
        EXPECT_EQ(drive_a.tracks, 1u);
    }
}

TEST_F(FileLoading, ALongNameDeepInFoldersNamesTheGameWhole) {
    // The file requester hands over folder + name: a 255-byte name below a long folder path.
    std::string folder = "disk";
    // Each step adds 41 characters, so the folder reaches 4 + 6 * 41 = 250 before the scratch
    // directory's own path is put in front.
    for (int i = 0; i < 6; ++i) {
        folder += "/" + std::string(40, char('a' + i));
        dir.make_dir(folder);
    }
    // 251 + 4 = 255 bytes, the longest name common file systems take. The game keeps the 251
    // before the extension.
    const std::string name = std::string(251, 'g') + ".dsk";
    dir.write(folder + "/" + name, standard_disk_image(1));
    ASSERT_EQ(load_file(dir.file(folder + "/" + name).c_str(), KIND_DISK, 'A'), 1);
    EXPECT_EQ(std::string(session.game_name), std::string(251, 'g'));
}

// A FIFO where a game's own files are looked for (cheats, comment, settings, key map, joystick
// options, slot thumbnail) is passed over: loading the game never waits for a writer.
TEST_F(FileLoading, SpecialFilesAmongTheGamesFilesArePassedOver) {
    for (const char* fifo : {"cht/GAME.cht", "txt/GAME.txt", "set/GAME.set", "kbd/GAME.kbd", "joy/GAME.joy",
                             "save/sav_GAME_0.png", "save/sav_GAME_0.snz"}) {
        size_t slash = std::string(fifo).rfind('/');
        // The FIFO's folder must exist first; several entries share "save", so this may be called
        // for a folder already there.
        dir.make_dir(std::string(fifo).substr(0, slash));
        ASSERT_EQ(mkfifo(dir.file(fifo).c_str(), 0600), 0) << fifo;
    }
    dir.write("snap/GAME.sna", snapshot_file());
    ASSERT_EQ(load_file("./snap/GAME.sna", KIND_SNAPSHOT, 'A'), 1) << session.last_load_result;
    EXPECT_STREQ(session.game_name, "GAME");
    build_comment_index();
    char line[COMMENT_LINE_MAX + 1];
    // txt/GAME.txt would be the comment for this game, but as a FIFO it yields no line, and
    // building the index must not wait on it.
    EXPECT_FALSE(find_comment_line("./snap/GAME.sna", line));
}

TEST_F(FileLoading, CommentLineForEveryFileOfTheSameName) {
    // The first line is longer than a comment line may be: of its 70 characters 59 are kept, and
    // the second line is ignored.
    dir.write_text("txt/notes.txt", std::string(70, 'n') + "\nsecond line\n");
    // Checks two things at once: name and extension match in any case, and the carriage return is
    // not part of the line.
    dir.write_text("txt/Dos.TXT", "first\r\nsecond\r\n");
    dir.write_text("txt/empty.txt", "");
    dir.write_text("txt/other.doc", "not a comment");
    dir.make_dir("txt/folder.txt");
    // The index is built once, after the files are written; the lookups below then use it.
    build_comment_index();
    struct Case {
        const char* path;
        const char* line; // nullptr: none
    };
    const std::string fifty_nine(59, 'n');
    // Folder and extension of the path asked for do not matter, and a bare name works too. An
    // empty text, another extension, a directory named like a text and a path without a file name
    // give no line.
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
        // Starts with other text, so a lookup that reports success without filling the buffer
        // fails the comparison.
        char line[COMMENT_LINE_MAX + 1] = "junk";
        bool found = find_comment_line(c.path, line);
        EXPECT_EQ(found, c.line != nullptr);
        if (c.line) {
            EXPECT_STREQ(line, c.line);
        }
    }
}

} // namespace
