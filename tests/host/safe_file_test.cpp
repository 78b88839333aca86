/*
 * Checks that saving to a path either replaces the old contents whole or leaves them as they were.
 * The tests write real files in a temporary directory and read them back, and the first also
 * counts directory entries to catch leftovers.
 */
#include "host/safe_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that can't be opened gives "<missing>", which keeps it distinct from an empty one.
std::string read_file(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    int c;
    while ((c = std::fgetc(f)) != EOF) out += static_cast<char>(c);
    std::fclose(f);
    return out;
}

// Names starting with a dot are skipped, so "." and ".." don't count and a directory holding just
// slot.snz gives 1.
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
    // Mode 0555 stops entries being created or renamed in the directory, while x.set itself stays
    // writable.
    chmod(dir.c_str(), 0555);
    if (access(dir.c_str(), W_OK) == 0) {
        // GTEST_SKIP returns at once, so the mode is restored first.
        chmod(dir.c_str(), 0755);
        GTEST_SKIP() << "running with rights that ignore directory permissions";
    }
    EXPECT_FALSE(safe_file_write_all(path.c_str(), "lost", 4));
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(read_file(path), "keep");
}
