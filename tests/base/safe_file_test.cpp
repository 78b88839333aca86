#include "base/safe_file.h"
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
    const char* orphans[] = {"sav_game_0.snz.tmpAb12Cd", "default.set.tmpZZZZZZ", "unzip.tmpQ1w2E3"};
    const char* kept[] = {"notes.tmp",         "a.tmpABCDE",     "a.tmpABCDEFG", "a.tmpABC!EF",
                          ".tmpABCDEF",        "game.snz",       "target",       "sav_game_0.snz.tmpAb12C"};
    for (const char* name : orphans) put(name);
    for (const char* name : kept) put(name);
    ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/link.tmpLINK00").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/folder.tmpFOLDER").c_str(), 0700), 0);

    EXPECT_EQ(safe_file_remove_orphans(dir.c_str()), 3);
    for (const char* name : orphans) EXPECT_EQ(read_file(dir + "/" + name), "<missing>") << name;
    for (const char* name : kept) EXPECT_EQ(read_file(dir + "/" + name), "x") << name;
    struct stat st;
    EXPECT_EQ(lstat((dir + "/link.tmpLINK00").c_str(), &st), 0);
    EXPECT_EQ(stat((dir + "/folder.tmpFOLDER").c_str(), &st), 0);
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
