#include "base/safe_file.h"
#include "base/result_codes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string read_file(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    int c;
    while ((c = std::fgetc(f)) != EOF) out += static_cast<char>(c);
    std::fclose(f);
    return out;
}

int count_entries(const std::string& dir) {
    int n = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

}  // namespace

TEST(SafeFile, ReplacesTheOldFileOnlyWhenTheNewOneIsComplete) {
    TempDir temp;
    const std::string& dir = temp.path();
    std::string path = dir + "/slot.snz";
    ASSERT_TRUE(safe_file_write_all(path.c_str(), "old", 3));
    EXPECT_EQ(read_file(path), "old");

    SafeFile file;
    ASSERT_TRUE(safe_file_begin(file, path.c_str()));
    FILE* stream = safe_file_stream(file, "wb");
    ASSERT_NE(stream, nullptr);
    std::fputs("half", stream);
    std::fclose(stream);
    EXPECT_FALSE(safe_file_commit(file, false));  // the writer saw an error
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(count_entries(dir), 1) << "the temporary file is removed";

    ASSERT_TRUE(safe_file_write_all(path.c_str(), "new", 3));
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(count_entries(dir), 1);
}

TEST(SafeFile, FailsWithoutTouchingAnythingWhenTheDirectoryIsMissingOrReadOnly) {
    TempDir temp;
    const std::string& dir = temp.path();
    EXPECT_FALSE(safe_file_write_all((dir + "/none/x.set").c_str(), "x", 1));

    std::string path = dir + "/x.set";
    ASSERT_TRUE(safe_file_write_all(path.c_str(), "keep", 4));
    chmod(dir.c_str(), 0555);
    if (access(dir.c_str(), W_OK) == 0) {
        chmod(dir.c_str(), 0755);
        GTEST_SKIP() << "running with rights that ignore directory permissions";
    }
    EXPECT_FALSE(safe_file_write_all(path.c_str(), "lost", 4));
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(read_file(path), "keep");
}

// What a killed save leaves behind (its own temporary pattern) goes at the next start; nothing
// else does, and a symbolic link or a folder of that pattern is never followed or removed.
TEST(SafeFile, OrphanedTemporaryFilesOfItsOwnPatternOnly) {
    TempDir temp;
    const std::string& dir = temp.path();
    auto put = [&](const std::string& name) {
        FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr) << name;
        std::fputs("x", f);
        std::fclose(f);
    };
    const char* orphans[] = {".handcpc-tmpAb12Cd", ".handcpc-tmpZZZZZZ", "unzip.handcpc-tmpQ1w2E3"};
    // Names that merely look temporary are the player's: only the program's own mark is removed.
    const char* kept[] = {"notes.tmp",          "a.tmpABCDE",           "a.tmpABCDEFG",
                          "a.tmpABC!EF",        ".tmpABCDEF",           "game.snz",
                          "target",             "sav_game_0.snz.tmpAb12C", "notes.tmp2024ab",
                          "sav_game_0.snz.tmpAb12Cd", "default.set.tmpZZZZZZ", ".handcpc-tmpABCDE",
                          ".handcpc-tmpABCDEFG", ".handcpc-tmpAB!DEF"};
    for (const char* name : orphans) put(name);
    for (const char* name : kept) put(name);
    ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/link.tmpLINK00").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/.handcpc-tmpLINK00").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/folder.tmpFOLDER").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/.handcpc-tmpFOLDER").c_str(), 0700), 0);

    EXPECT_EQ(safe_file_remove_orphans(dir.c_str()), 3);
    for (const char* name : orphans) EXPECT_EQ(read_file(dir + "/" + name), "<missing>") << name;
    for (const char* name : kept) EXPECT_EQ(read_file(dir + "/" + name), "x") << name;
    struct stat st;
    EXPECT_EQ(lstat((dir + "/link.tmpLINK00").c_str(), &st), 0);
    EXPECT_EQ(lstat((dir + "/.handcpc-tmpLINK00").c_str(), &st), 0);
    EXPECT_EQ(stat((dir + "/folder.tmpFOLDER").c_str(), &st), 0);
    EXPECT_EQ(stat((dir + "/.handcpc-tmpFOLDER").c_str(), &st), 0);
    EXPECT_EQ(safe_file_remove_orphans((dir + "/absent").c_str()), 0);
}

// The temporary name the writer makes is one the start-up cleaner knows.
TEST(SafeFile, TheWritersTemporaryNameIsOfThePattern) {
    TempDir temp;
    const std::string& dir = temp.path();
    SafeFile file;
    ASSERT_TRUE(safe_file_begin(file, (dir + "/slot.snz").c_str()));
    std::string name = file.temp_path;
    EXPECT_TRUE(is_safe_file_temporary(name.substr(name.rfind('/') + 1).c_str())) << name;
    EXPECT_FALSE(safe_file_commit(file, false));
}

// The clean-up of the folders images are written back in reaches their sub-folders, and only the
// program's own leftovers there.
TEST(SafeFile, OrphansBelowAFolderGoToo) {
    TempDir temp;
    temp.make_dir("games");
    temp.make_dir("games/side");
    temp.write("games/side/.handcpc-tmpAAAAAA", "x");
    temp.write("games/.handcpc-tmpBBBBBB", "x");
    temp.write("games/side/notes.tmp2024ab", "x");
    EXPECT_EQ(safe_file_remove_orphans(temp.path().c_str()), 0) << "one folder alone stays one folder";
    EXPECT_EQ(safe_file_remove_orphans_below(temp.path().c_str()), 2);
    EXPECT_FALSE(temp.exists("games/side/.handcpc-tmpAAAAAA"));
    EXPECT_FALSE(temp.exists("games/.handcpc-tmpBBBBBB"));
    EXPECT_TRUE(temp.exists("games/side/notes.tmp2024ab"));
}

// A file the player made read-only is never replaced and keeps its mode; a file that is replaced
// keeps the mode it had.
TEST(SafeFile, ReadOnlyFilesAreRefusedAndModesKept) {
    TempDir temp;
    struct Case {
        const char* what;
        mode_t mode;
        bool written;
    };
    const Case cases[] = {
        {"read-only for all", 0444, false},
        {"no permission at all", 0000, false},
        {"writable by its owner alone", 0600, true},
        {"writable by the group alone", 0464, true},
        {"open to all", 0666, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = temp.file("slot.snz");
        chmod(path.c_str(), 0600);
        ASSERT_TRUE(safe_file_write_all(path.c_str(), "old", 3));
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        SafeFile file;
        EXPECT_EQ(safe_file_begin(file, path.c_str()), c.written);
        if (c.written) {
            FILE* stream = safe_file_stream(file, "wb");
            ASSERT_NE(stream, nullptr);
            std::fputs("new", stream);
            std::fclose(stream);
            EXPECT_TRUE(safe_file_commit(file, true));
        } else {
            EXPECT_EQ(write_failure_result(file.error), RESULT_READ_ONLY);
        }
        EXPECT_EQ(read_file(path), c.written ? "new" : "old");
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(count_entries(temp.path()), 1) << "no temporary file is left";
    }
    EXPECT_STREQ(result_text(RESULT_READ_ONLY), "the file or folder is read-only");
}

// After the rename the folder is flushed: the new name is on the card, not just in memory.
TEST(SafeFile, TheFolderIsFlushedAfterTheRename) {
    TempDir temp;
    SafeFile file;
    ASSERT_TRUE(safe_file_begin(file, temp.file("game.dsk").c_str()));
    EXPECT_FALSE(file.folder_synced);
    EXPECT_TRUE(safe_file_commit(file, true));
    EXPECT_TRUE(file.folder_synced);
}

// The temporary name does not grow with the final one: a name as long as a folder takes still
// saves, and a folder in the way of the final name is left alone.
TEST(SafeFile, TheLongestNameSavesAndAFolderIsNeverReplaced) {
    TempDir temp;
    std::string name(250, 'n');
    name += ".dsk";
    ASSERT_TRUE(safe_file_write_all(temp.file(name).c_str(), "disk", 4));
    EXPECT_EQ(read_file(temp.file(name)), "disk");
    temp.make_dir("folder.dsk");
    EXPECT_FALSE(safe_file_write_all(temp.file("folder.dsk").c_str(), "disk", 4));
    struct stat st;
    ASSERT_EQ(stat(temp.file("folder.dsk").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}
