#include "media/zip_archive.h"

#include "base/result_codes.h"
#include "support/media_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Gathers the outputs of one read so that a test can check them together. Name and content start
// empty, which is also what the tests expect after a failure.
struct Found {
    int result;
    std::string name;
    Bytes content;
};

// extensions lists the accepted kinds joined by dots, as in dsk.dsz. An input carries either a
// path or a memory block, and the pointer of the unused side is null.
Found read_member(const ArchiveInput& input, const char* extensions) {
    Found found;
    found.result = read_archive_member(input, extensions, found.name, found.content);
    return found;
}

Found read_file_member(const std::string& path, const char* extensions) {
    return read_member(ArchiveInput{path.c_str(), nullptr, 0}, extensions);
}

// The member is chosen by its own extension, in the order of the archive: a folder or a text
// whose name merely holds "dsk" never stands in the way of the disk image.
TEST(ArchiveMember, FirstMemberOfTheKindByItsOwnExtension) {
    // 304 characters with the extension, so a name cut at 256 would lose its ending and the disk
    // would not be found.
    const std::string long_name = std::string(300, 'n') + ".dsk";
    struct Case {
        const char* what;
        std::vector<ZipMember> members;
        const char* extensions;
        int result;
        std::string chosen;
    };
    const Case cases[] = {
        {"the disk after a text", {{"README.TXT", text("hi")}, {"GAME.DSK", text("disk")}}, "dsk.dsz", RESULT_OK,
         "GAME.DSK"},
        {"no snapshot in it", {{"README.TXT", text("hi")}, {"GAME.DSK", text("disk")}}, "sna.snz", RESULT_NO_MEMBER, ""},
        {"a folder named after the kind comes first",
         {{"Game (DSK)/", Bytes()}, {"Game (DSK)/readme_dsk.txt", text("x")}, {"Game (DSK)/game.dsk", text("y")}},
         "dsk.dsz", RESULT_OK, "Game (DSK)/game.dsk"},
        {"a folder ending in the extension is no member", {{"disks.dsk/", Bytes()}, {"b.Dsk", text("y")}}, "dsk",
         RESULT_OK, "b.Dsk"},
        {"DOS-style folder names", {{"sub\\a.txt", text("x")}, {"sub\\a.sna", text("y")}}, "sna", RESULT_OK,
         "sub\\a.sna"},
        {"the archive's order, not the name's", {{"z.snz", text("1")}, {"a.sna", text("2")}}, "sna.snz", RESULT_OK,
         "z.snz"},
        {"a name longer than 256 characters", {{long_name, text("long")}}, "dsk", RESULT_OK, long_name},
        {"an extension only as a name", {{"dsk", text("x")}, {".dsk.bak", text("y")}}, "dsk", RESULT_NO_MEMBER, ""},
        {"compressed members alike", {{"game.sna", Bytes(5000, 7), true}}, "sna", RESULT_OK, "game.sna"},
        {"an empty archive (minizip opens none)", {}, "dsk", RESULT_ARCHIVE_INVALID, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes archive = zip_archive(c.members);
        Found found = read_member(ArchiveInput{nullptr, archive.data(), archive.size()}, c.extensions);
        EXPECT_EQ(found.result, c.result);
        EXPECT_EQ(found.name, c.chosen);
    }
}

TEST(ArchiveMember, FileAndMemoryGiveTheSameAndANameWithoutExtensionIsRetriedWithZip) {
    TempDir dir;
    Bytes archive = zip_archive({{"GAME.DSK", text("disk")}});
    dir.write("game.zip", archive);
    // Just game.zip exists, so the second path can succeed only through the retry with the ending
    // added.
    for (const std::string& path : {dir.file("game.zip"), dir.file("game")}) {
        SCOPED_TRACE(path);
        Found found = read_file_member(path, "dsk");
        ASSERT_EQ(found.result, RESULT_OK);
        EXPECT_EQ(found.name, "GAME.DSK");
        EXPECT_EQ(found.content, text("disk"));
    }
    Found from_memory = read_member(ArchiveInput{nullptr, archive.data(), archive.size()}, "dsk");
    EXPECT_EQ(from_memory.content, text("disk"));
    EXPECT_EQ(read_file_member(dir.file("other"), "dsk").result, RESULT_OPEN_FAILED);
}

TEST(ArchiveMember, ExtractsStoredAndDeflatedMembersWhole) {
    Bytes big(300000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 31 >> 3);
    for (bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        Bytes archive = zip_archive({{"tiny", text("x")}, {"member.bin", big, deflate}});
        Found found = read_member(ArchiveInput{nullptr, archive.data(), archive.size()}, "bin");
        ASSERT_EQ(found.result, RESULT_OK);
        EXPECT_EQ(found.content, big);
    }
}

// Damaged archives and members are failures with their own codes, never a silent success.
TEST(ArchiveMember, DamagedArchivesAndMembersFail) {
    Bytes data(4000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    Bytes good = zip_archive({{"a.dsk", data, true}});
    Bytes cut_data = good;
    cut_data.erase(cut_data.begin() + 100, cut_data.begin() + 400); // deflate data damaged in the middle
    struct Case {
        const char* what;
        Bytes archive;
        int result;
    };
    // In these members the third value asks for deflate, the fourth claims a false size and the
    // fifth spoils the CRC. A claim of 1000 for 4000 bytes stops the read at 1000, whose CRC is
    // not that of the whole; a claim of 0xFFFFFF00 is refused by size although 100 bytes are
    // there.
    const Case cases[] = {
        {"a stored member failing its CRC", zip_archive({{"a.dsk", data, false, 0, 0x10}}), RESULT_CRC_MISMATCH},
        {"a deflated member failing its CRC", zip_archive({{"a.dsk", data, true, 0, 0x10}}), RESULT_CRC_MISMATCH},
        {"a member claiming fewer bytes than it holds", zip_archive({{"a.dsk", data, false, 1000}}),
         RESULT_CRC_MISMATCH},
        {"a size claim of gigabytes", zip_archive({{"a.dsk", Bytes(100, 1), false, 0xFFFFFF00u}}), RESULT_TOO_LARGE},
        {"no archive at all", text("PK but not really an archive"), RESULT_ARCHIVE_INVALID},
        {"nothing", Bytes(), RESULT_ARCHIVE_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Found found = read_member(ArchiveInput{nullptr, c.archive.data(), c.archive.size()}, "dsk");
        EXPECT_EQ(found.result, c.result);
        EXPECT_TRUE(found.content.empty());
    }
    Found damaged = read_member(ArchiveInput{nullptr, cut_data.data(), cut_data.size()}, "dsk");
    EXPECT_NE(damaged.result, RESULT_OK) << "an archive with bytes cut out of it";
}

// A small archive whose member inflates to more than any image must not fill the memory: a true
// size field above the bound is refused, and a lying one stops the reading where it claims.
TEST(ArchiveMember, InflatingPastTheBoundIsRefused) {
    // Zeros deflate to a tiny fraction of their size, so both archives stay small while the member
    // is 4096 bytes over the bound.
    Bytes zeros(ARCHIVE_MEMBER_MAX + 4096, 0);
    Bytes bomb = zip_archive({{"bomb.dsk", zeros, true}});
    Bytes liar = zip_archive({{"liar.dsk", zeros, true, 1000}});
    zeros.clear();
    zeros.shrink_to_fit();
    EXPECT_EQ(read_member(ArchiveInput{nullptr, bomb.data(), bomb.size()}, "dsk").result, RESULT_TOO_LARGE);
    Found found = read_member(ArchiveInput{nullptr, liar.data(), liar.size()}, "dsk");
    EXPECT_NE(found.result, RESULT_OK);
    EXPECT_TRUE(found.content.empty());
}

// The archive's comment follows its end record and may be as long as the record's 16-bit length
// field allows; a reader that looks for the record only in the last 65,535 bytes misses it behind
// a long comment.
TEST(ArchiveMember, CommentsOfEveryLengthAreAccepted) {
    TempDir dir;
    const Bytes image = standard_disk_image(1);
    for (size_t comment : {size_t(0), size_t(1), size_t(65513), size_t(65514), size_t(65535)}) {
        SCOPED_TRACE(comment);
        Bytes archive = zip_archive({{"GAME.DSK", image, true}});
        ASSERT_EQ(archive[archive.size() - 22], 'P');
        archive[archive.size() - 2] = uint8_t(comment);
        archive[archive.size() - 1] = uint8_t(comment >> 8);
        // A comment that holds a false end record of its own is passed over too.
        Bytes text(comment, 'c');
        if (comment > 100) std::memcpy(text.data() + 40, "PK\x05\x06", 4);
        archive.insert(archive.end(), text.begin(), text.end());
        Found in_memory = read_member(ArchiveInput{nullptr, archive.data(), archive.size()}, "dsk");
        EXPECT_EQ(in_memory.result, RESULT_OK);
        EXPECT_EQ(in_memory.content, image);
        write_file(dir.file("game.zip"), archive);
        Found on_card = read_file_member(dir.file("game.zip"), "dsk");
        EXPECT_EQ(on_card.result, RESULT_OK);
        EXPECT_EQ(on_card.content, image);
    }
}

// Each kind has its own bound: a member that says it is larger is refused before it is unpacked,
// and one that unpacks to more than it says stops where it says (and fails its checksum).
// The archive of one member with its size before packing given as `claim` (both of its headers).
Bytes with_unpacked_size(Bytes archive, uint32_t claim) {
    auto put32 = [&](size_t at) {
        for (int i = 0; i < 4; ++i) archive[at + i] = uint8_t(claim >> (8 * i));
    };
    put32(22);  // the local header's
    for (size_t at = 0; at + 4 <= archive.size(); ++at)
        if (std::memcmp(archive.data() + at, "PK\x01\x02", 4) == 0) put32(at + 24);
    return archive;
}

TEST(ArchiveMember, AMemberIsRefusedByTheBoundOfItsKind) {
    const Bytes zeros(64 * 1024 + 1, 0);
    struct Case {
        const char* what;
        Bytes archive;
        size_t limit;
        int result;
    };
    const Case cases[] = {
        {"just the bound", zip_archive({{"a.dsk", Bytes(64 * 1024, 0), true}}), 64 * 1024, RESULT_OK},
        {"a byte more than the bound", zip_archive({{"a.dsk", zeros, true}}), 64 * 1024, RESULT_TOO_LARGE},
        {"a claim of 100 bytes, unpacking to more", with_unpacked_size(zip_archive({{"a.dsk", zeros, true}}), 100),
         64 * 1024, RESULT_CRC_MISMATCH},
        {"a claim within the bound, unpacking past it", with_unpacked_size(zip_archive({{"a.dsk", zeros, true}}), 1000),
         4096, RESULT_CRC_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name;
        Bytes content;
        EXPECT_EQ(read_archive_member(ArchiveInput{nullptr, c.archive.data(), c.archive.size()}, "dsk", name, content,
                                      c.limit),
                  c.result);
        EXPECT_EQ(content.empty(), c.result != RESULT_OK);
    }
}

TEST(ArchiveMember, OnlyRegularFilesAreOpened) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe.zip").c_str(), 0600), 0);
    dir.make_dir("folder.zip");
    EXPECT_EQ(read_file_member(dir.file("pipe.zip"), "dsk").result, RESULT_NOT_A_FILE) << "must not wait for a writer";
    EXPECT_EQ(read_file_member(dir.file("folder.zip"), "dsk").result, RESULT_NOT_A_FILE);
}

// Appends the low bytes of value, lowest first, as ZIP stores its numbers: 0x04034b50 in four
// bytes becomes 50 4B 03 04. Higher bytes are dropped when value does not fit.
void put(Bytes& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A ZIP64 archive: the member's sizes in its ZIP64 extra field, the ZIP64 end records, and the
// member's local header at `offset`. Written as a sparse file, so an offset beyond 4 GB takes a
// few kilobytes on the disk. False when the file system takes no such file.
bool write_zip64_archive(const std::string& path, uint64_t offset, const std::string& name, const Bytes& data) {
    uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    // 0xFFFFFFFF itself counts as far, because in a 32-bit field that value means that the real
    // one is in the extra field.
    bool far = offset >= 0xFFFFFFFFu;
    Bytes tail;
    put(tail, 0x04034b50, 4);
    put(tail, 45, 2), put(tail, 0, 2), put(tail, 0, 2), put(tail, 0, 2), put(tail, 0x21, 2);
    // Both 32-bit sizes hold the marker, so a reader must take them from the extra field below,
    // whose 20 bytes are a 4-byte head and two 8-byte sizes.
    put(tail, crc, 4), put(tail, 0xFFFFFFFFu, 4), put(tail, 0xFFFFFFFFu, 4);
    put(tail, name.size(), 2), put(tail, 20, 2);
    tail.insert(tail.end(), name.begin(), name.end());
    put(tail, 0x0001, 2), put(tail, 16, 2), put(tail, data.size(), 8), put(tail, data.size(), 8);
    tail.insert(tail.end(), data.begin(), data.end());

    // The directory starts right after the local header, name, extra field and data. For near.dsk
    // at offset 0 that is 30 + 8 + 20 + 27 = 85, and its 54 directory bytes put the ZIP64 end
    // record at 139.
    uint64_t directory_offset = offset + tail.size();
    Bytes directory;
    put(directory, 0x02014b50, 4);
    put(directory, 45, 2), put(directory, 45, 2), put(directory, 0, 2), put(directory, 0, 2);
    put(directory, 0, 2), put(directory, 0x21, 2);
    put(directory, crc, 4), put(directory, data.size(), 4), put(directory, data.size(), 4);
    put(directory, name.size(), 2), put(directory, far ? 12 : 0, 2), put(directory, 0, 2);
    put(directory, 0, 2), put(directory, 0, 2), put(directory, 0, 4), put(directory, far ? 0xFFFFFFFFu : offset, 4);
    directory.insert(directory.end(), name.begin(), name.end());
    // Just the offset goes into this extra field, since the directory's sizes hold real values. A
    // head of 4 bytes and the 8-byte offset make the 12 announced above.
    if (far) put(directory, 0x0001, 2), put(directory, 8, 2), put(directory, offset, 8);
    tail.insert(tail.end(), directory.begin(), directory.end());

    uint64_t end64_offset = directory_offset + directory.size();
    // 44 is the length of this record without its first 12 bytes, the signature and the length
    // field.
    put(tail, 0x06064b50, 4), put(tail, 44, 8), put(tail, 45, 2), put(tail, 45, 2);
    put(tail, 0, 4), put(tail, 0, 4), put(tail, 1, 8), put(tail, 1, 8);
    put(tail, directory.size(), 8), put(tail, directory_offset, 8);
    put(tail, 0x07064b50, 4), put(tail, 0, 4), put(tail, end64_offset, 8), put(tail, 1, 4);
    // The classic end record holds markers in place of count, size and offset, which send a reader
    // to the ZIP64 record by way of the locator just before it.
    put(tail, 0x06054b50, 4), put(tail, 0, 2), put(tail, 0, 2), put(tail, 0xFFFF, 2), put(tail, 0xFFFF, 2);
    put(tail, 0xFFFFFFFFu, 4), put(tail, 0xFFFFFFFFu, 4), put(tail, 0, 2);

    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    // Writing at offset in an empty file leaves a hole before the data. A short write counts as a
    // failure, like an error.
    bool written = pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(tail.size());
    close(fd);
    return written;
}

// ZIP64 archives are read as far as minizip reads them: 64-bit sizes and end records always. A
// member whose local header lies beyond 4 GB the installed minizip (1.1) refuses to open; it must
// then fail with a code, never give wrong data.
TEST(ArchiveMember, Zip64Archives) {
    TempDir dir;
    const Bytes data = text("a member of a ZIP64 archive");
    const std::string near_path = dir.file("near.zip");
    ASSERT_TRUE(write_zip64_archive(near_path, 0, "near.dsk", data));
    Found near = read_file_member(near_path, "dsk");
    ASSERT_EQ(near.result, RESULT_OK);
    EXPECT_EQ(near.content, data);

    const std::string far_path = dir.file("far.zip");
    // The offset needs 33 bits. A reader that kept 32 of them would look at 4096, inside the hole,
    // where there are just zeros.
    bool written = write_zip64_archive(far_path, (uint64_t(1) << 32) + 4096, "far.dsk", data);
    if (written) {
        Found far = read_file_member(far_path, "dsk");
        std::remove(far_path.c_str());
        EXPECT_TRUE(far.result == RESULT_OK || far.result == RESULT_ARCHIVE_INVALID) << far.result;
        if (far.result == RESULT_OK) EXPECT_EQ(far.content, data);
    }
}

} // namespace
