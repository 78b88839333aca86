// On a 32-bit host (the console) the C library's file calls use 32-bit offsets and inode numbers
// unless the build asks for 64-bit ones; a directory entry with a large inode number then makes
// readdir fail, and the file requester would show an empty folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "support/temp_dir.h"

TEST(FileOffsets, SixtyFourBitOffsetsAndInodesOnEveryHost) {
    EXPECT_EQ(sizeof(off_t), 8u);
    EXPECT_EQ(sizeof(ino_t), 8u);
    struct stat st;
    EXPECT_EQ(sizeof(st.st_ino), 8u);
    EXPECT_EQ(sizeof(static_cast<dirent*>(nullptr)->d_ino), 8u);
}

TEST(FileOffsets, ADirectoryListsWhatItHolds) {
    TempDir dir;
    dir.write("a.dsk", "x");
    dir.write("b.sna", "y");
    DIR* listing = opendir(dir.path().c_str());
    ASSERT_NE(listing, nullptr);
    int files = 0;
    while (dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.') ++files;
    closedir(listing);
    EXPECT_EQ(files, 2);
}
