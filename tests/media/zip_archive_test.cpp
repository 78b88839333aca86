#include "media/zip_archive.h"

#include "support/media_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(ArchiveMember, FirstMemberContainingAWordInAnyCase) {
    struct Case {
        const char* what;
        std::vector<ZipMember> members;
        const char* words;
        const char* chosen; // nullptr: none
    };
    const Case cases[] = {
        {"the disk after a text",
         {{"README.TXT", text("hi")}, {"GAME.DSK", text("disk")}},
         "dsk",
         "GAME.DSK"},
        {"no snapshot in it", {{"README.TXT", text("hi")}, {"GAME.DSK", text("disk")}}, "sna", nullptr},
        {"any case, anywhere in the name",
         {{"tools/DskTools.txt", text("x")}, {"a.dsk", text("y")}},
         "dsk",
         "tools/DskTools.txt"},
        {"a word list", {{"one.bin", text("x")}, {"two.Sna", text("y")}}, "dsk.sna", "two.Sna"},
        {"empty words match nothing", {{"one.bin", text("x")}}, ".", nullptr},
        {"compressed members are found alike", {{"game.sna", Bytes(5000, 7), true}}, "sna", "game.sna"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("a.zip", zip_archive(c.members));
        const char* member = find_archive_member(dir.file("a.zip").c_str(), c.words);
        if (c.chosen) {
            ASSERT_NE(member, nullptr);
            EXPECT_STREQ(member, c.chosen);
        } else {
            EXPECT_EQ(member, nullptr);
        }
    }
}

TEST(ArchiveMember, NameWithoutExtensionIsRetriedWithZip) {
    TempDir dir;
    dir.write("game.zip", zip_archive({{"GAME.DSK", text("disk")}}));
    const char* member = find_archive_member(dir.file("game").c_str(), "dsk");
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member, "GAME.DSK");
    size_t length = 0;
    uint8_t* block = extract_archive_member(dir.file("game").c_str(), "GAME.DSK", &length);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, block + length), "disk");
    std::free(block);
    EXPECT_EQ(find_archive_member(dir.file("other").c_str(), "dsk"), nullptr);
}

TEST(ArchiveMember, ExtractsStoredAndDeflatedMembersWhole) {
    Bytes big(300000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 31 >> 3);
    TempDir dir;
    dir.write("a.zip", zip_archive({{"stored.bin", big}, {"packed.bin", big, true}, {"tiny", text("x")}}));
    for (const char* name : {"stored.bin", "packed.bin"}) {
        SCOPED_TRACE(name);
        size_t length = 0;
        uint8_t* block = extract_archive_member(dir.file("a.zip").c_str(), name, &length);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Bytes(block, block + length), big);
        std::free(block);
    }
}

TEST(ArchiveMember, UnusableMembersGiveNothing) {
    struct Case {
        const char* what;
        ZipMember member;
    };
    const Case cases[] = {
        {"a directory entry", {"disks/", Bytes()}},
        {"a directory entry, DOS style", {"disks\\", Bytes()}},
        {"an empty member", {"empty.dsk", Bytes()}},
        {"a size claim of gigabytes", {"huge.dsk", Bytes(100, 1), false, 0xFFFFFF00u}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("a.zip", zip_archive({c.member}));
        size_t length = 123;
        EXPECT_EQ(extract_archive_member(dir.file("a.zip").c_str(), c.member.name.c_str(), &length), nullptr);
        EXPECT_EQ(length, 0u);
    }
    size_t length = 0;
    EXPECT_EQ(extract_archive_member(dir.file("a.zip").c_str(), "absent", &length), nullptr);
    dir.write("not.zip", text("PK but not really an archive"));
    EXPECT_EQ(extract_archive_member(dir.file("not.zip").c_str(), "x", &length), nullptr);
    EXPECT_EQ(find_archive_member(dir.file("not.zip").c_str(), "x"), nullptr);
}

// A small archive whose member inflates to more than any image must not fill the memory: a true
// size field above the bound is refused, and a lying one stops the reading where it claims.
TEST(ArchiveMember, InflatingPastTheBoundIsRefused) {
    TempDir dir;
    Bytes zeros(ARCHIVE_MEMBER_MAX + 4096, 0);
    dir.write("bomb.zip", zip_archive({{"bomb.dsk", zeros, true}, {"liar.dsk", zeros, true, 1000}}));
    zeros.clear();
    zeros.shrink_to_fit();
    size_t length = 0;
    EXPECT_EQ(extract_archive_member(dir.file("bomb.zip").c_str(), "bomb.dsk", &length), nullptr);
    uint8_t* block = extract_archive_member(dir.file("bomb.zip").c_str(), "liar.dsk", &length);
    EXPECT_LE(length, 1000u);
    std::free(block);
}

} // namespace
