// Changed disks written back: images read and written again unchanged are the file they came
// from, changes and new layouts survive a reload, and images that cannot be written faithfully
// are refused with the old file kept.
#include "media/disk_writer.h"

#include "media/disk_image.h"
#include "support/disk_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

SectorLayout sector(uint8_t c, uint8_t h, uint8_t r, uint8_t n, size_t length, uint8_t fill) {
    return SectorLayout{c, h, r, n, 0, 0, std::vector<uint8_t>(length, fill)};
}

// A two-sided extended image with sectors of several lengths, an absent track and a track whose
// block is longer than its sectors.
DiskLayout odd_extended() {
    DiskLayout disk;
    disk.extended = true;
    disk.sides = 2;
    for (uint8_t c = 0; c < 3; ++c)
        for (uint8_t h = 0; h < 2; ++h) {
            TrackLayout track;
            track.sectors = {sector(c, h, 1, 2, 512, 0x10 + c), sector(c, h, 2, 1, 256, 0x20 + h),
                             sector(c, h, 3, 3, 1024, 0x30)};
            track.sectors[1].st2 = 0x40;  // deleted data
            track.sectors[2].st1 = 0x20;  // data error stored with the sector
            if (c == 1 && h == 1) track.absent = true;
            disk.tracks.push_back(track);
        }
    return disk;
}

class DiskWriter : public ::testing::Test {
protected:
    void TearDown() override {
        eject_disk(drive);
        disk_source_clear(source);
    }
    // Writes the image to `name` and loads it into the drive as the program does.
    void insert(const std::string& name, const std::vector<uint8_t>& image, bool gzip = false) {
        path = dir.file(name);
        write_file(path, image, gzip);
        ASSERT_EQ(load_disk_image(path.c_str(), drive), 0);
        disk_source_note(source, drive, path.c_str(), image.data(), image.size(), false);
    }
    // Every sector of `a` and `b` alike: IDs, stored status, data.
    static void expect_same_disk(const Drive& a, const Drive& b) {
        ASSERT_EQ(a.tracks, b.tracks);
        ASSERT_EQ(a.sides, b.sides);
        for (uint32_t c = 0; c < a.tracks; ++c)
            for (uint32_t s = 0; s <= a.sides; ++s) {
                SCOPED_TRACE(testing::Message() << "cylinder " << c << " side " << s);
                const Track& x = a.track[c][s];
                const Track& y = b.track[c][s];
                ASSERT_EQ(x.sector_count, y.sector_count);
                for (uint32_t i = 0; i < x.sector_count; ++i) {
                    EXPECT_EQ(0, std::memcmp(x.sector[i].chrn, y.sector[i].chrn, 4));
                    EXPECT_EQ(x.sector[i].st1, y.sector[i].st1);
                    EXPECT_EQ(x.sector[i].st2, y.sector[i].st2);
                    size_t length = 128u << (x.sector[i].chrn[3] & 7);
                    size_t room_x = x.size - (x.sector[i].data - x.data);
                    size_t room_y = y.size - (y.sector[i].data - y.data);
                    size_t n = std::min({length, room_x, room_y});
                    EXPECT_EQ(0, std::memcmp(x.sector[i].data, y.sector[i].data, n));
                }
            }
    }
    // Reads `file` into a second drive.
    void reload(const std::string& file, Drive& into) { ASSERT_EQ(load_disk_image(file.c_str(), into), 0); }

    TempDir dir;
    std::string path;
    Drive drive{};
    DiskSource source{};
};

TEST_F(DiskWriter, AnUnchangedImageIsWrittenAsTheFileItCameFrom) {
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    };
    const std::vector<Case> cases = {
        {"standard data-format disk", build_disk_image(data_format_disk({{"HELLO", "BAS", {1, 2, 3}}}))},
        {"standard two-sided disk", build_disk_image(data_format_disk({}, 42, 2))},
        {"extended image of odd tracks", build_disk_image(odd_extended())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        insert("disk.dsk", c.image);
        ASSERT_TRUE(source.faithful);
        std::vector<uint8_t> written;
        ASSERT_TRUE(disk_image_bytes(drive, source, written));
        EXPECT_EQ(written, c.image);
    }
}

TEST_F(DiskWriter, ChangesAndMarksSurviveTheWriteAndAStandardImageStaysStandard) {
    insert("game.dsk", build_disk_image(data_format_disk({}, 40)));
    Track& track = drive.track[3][0];
    std::memset(track.sector[4].data, 0x77, 512);
    track.sector[4].st2 = 0x40;
    drive.changed = true;
    std::string written;
    ASSERT_EQ(write_disk_image(drive, source, DiskWriteTarget::IMAGE, &written), DiskWrite::WRITTEN);
    EXPECT_EQ(written, path);
    EXPECT_FALSE(drive.changed);
    std::string file = dir.read("game.dsk");
    EXPECT_EQ(file.compare(0, 8, "MV - CPC"), 0);
    Drive again{};
    reload(path, again);
    expect_same_disk(drive, again);
    EXPECT_EQ(again.track[3][0].sector[4].data[100], 0x77);
    EXPECT_EQ(again.track[3][0].sector[4].st2, 0x40);
    // What was written is what would be written for it: a second write changes nothing.
    std::vector<uint8_t> twice;
    disk_source_note(source, again, path.c_str(), reinterpret_cast<const uint8_t*>(file.data()), file.size(), false);
    ASSERT_TRUE(disk_image_bytes(again, source, twice));
    EXPECT_EQ(twice, bytes_of(file));
    eject_disk(again);
}

// What the controller's Format Track leaves: `count` sectors of 128 << n bytes filled with `fill`.
void format_track(Track& track, uint8_t cylinder, uint32_t count, uint8_t n, uint8_t first_r, uint8_t fill) {
    std::free(track.data);
    uint32_t length = 128u << n;
    track.data = static_cast<uint8_t*>(std::malloc(count * length));
    std::memset(track.data, fill, count * length);
    track.size = count * length;
    track.sector_count = count;
    for (uint32_t i = 0; i < count; ++i) {
        Sector& s = track.sector[i];
        s.chrn[0] = cylinder;
        s.chrn[1] = 0;
        s.chrn[2] = static_cast<uint8_t>(first_r + i);
        s.chrn[3] = n;
        s.st1 = s.st2 = 0;
        s.stored = length;
        s.copies = 1;
        s.data = track.data + i * length;
    }
}

TEST_F(DiskWriter, FormattedLayoutsAreKeptStandardWhileTheyFitExtendedOtherwise) {
    struct Case {
        const char* what;
        uint32_t count;
        uint8_t n;
        uint32_t cylinder;
        const char* magic;
    };
    const Case cases[] = {
        {"18 sectors of 256 bytes fit the 4608-byte tracks", 18, 1, 5, "MV - CPC"},
        {"8 sectors of 512 bytes fit", 8, 2, 5, "MV - CPC"},
        {"10 sectors of 512 bytes do not", 10, 2, 5, "EXTENDED"},
        {"a cylinder formatted beyond the image's 40", 9, 2, 40, "MV - CPC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        insert("fmt.dsk", build_disk_image(data_format_disk({}, 40)));
        format_track(drive.track[c.cylinder][0], static_cast<uint8_t>(c.cylinder), c.count, c.n, 0x41, 0xAB);
        drive.changed = true;
        ASSERT_EQ(write_disk_image(drive, source, DiskWriteTarget::IMAGE, nullptr), DiskWrite::WRITTEN);
        EXPECT_EQ(dir.read("fmt.dsk").compare(0, 8, c.magic), 0);
        Drive again{};
        reload(path, again);
        EXPECT_EQ(again.tracks, std::max<uint32_t>(40, c.cylinder + 1));
        const Track& t = again.track[c.cylinder][0];
        ASSERT_EQ(t.sector_count, c.count);
        EXPECT_EQ(t.sector[c.count - 1].chrn[2], 0x41 + c.count - 1);
        EXPECT_EQ(t.sector[c.count - 1].data[(128u << c.n) - 1], 0xAB);
        if (c.cylinder < 40) expect_same_disk(drive, again);
        eject_disk(again);
        eject_disk(drive);
    }
}

TEST_F(DiskWriter, ImagesTheLoaderHadToCutAreRefusedAndTheFileKept) {
    // 4 KB sectors in a 4.5 KB track: the loader keeps only the first.
    std::vector<uint8_t> oversized = build_disk_image(data_format_disk({}, 40));
    size_t track_length = oversized[0x32] | oversized[0x33] << 8;
    oversized[256 + 2 * track_length + 0x14] = 5;
    DiskLayout many = data_format_disk({}, 40);
    many.tracks.resize(110, data_format_track(0));
    for (int c = 40; c < 110; ++c) many.tracks[c] = data_format_track(static_cast<uint8_t>(c));
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    };
    const std::vector<Case> cases = {
        {"sectors beyond their track", oversized},
        {"more cylinders than a drive holds", build_disk_image(many)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        insert("odd.dsk", c.image);
        EXPECT_FALSE(source.faithful);
        drive.changed = true;
        EXPECT_EQ(write_disk_image(drive, source, DiskWriteTarget::IMAGE, nullptr), DiskWrite::UNFAITHFUL);
        EXPECT_EQ(bytes_of(dir.read("odd.dsk")), c.image);
        EXPECT_TRUE(drive.changed);
    }
}

TEST_F(DiskWriter, WhereEachKindOfSourceIsWritten) {
    std::vector<uint8_t> image = build_disk_image(data_format_disk({}, 40));
    // A ".dsz" is written compressed and still loads.
    insert("packed.dsz", image, true);
    EXPECT_TRUE(source.compressed);
    drive.track[0][0].sector[0].data[0] = 0x99;
    ASSERT_EQ(write_disk_image(drive, source, DiskWriteTarget::IMAGE, nullptr), DiskWrite::WRITTEN);
    EXPECT_EQ(static_cast<uint8_t>(dir.read("packed.dsz")[0]), 0x1F);  // gzip
    Drive again{};
    reload(path, again);
    EXPECT_EQ(again.track[0][0].sector[0].data[0], 0x99);
    eject_disk(again);

    // A ZIP member goes beside the archive as GAME.dsk, with a number when that name is taken.
    dir.write("GAME.zip", "PK archive left as it was");
    dir.write("GAME.dsk", "someone else's file");
    disk_source_note(source, drive, dir.file("GAME.zip").c_str(), image.data(), image.size(), true);
    std::string written;
    ASSERT_EQ(write_disk_image(drive, source, DiskWriteTarget::IMAGE, &written), DiskWrite::WRITTEN);
    EXPECT_EQ(written, dir.file("GAME_1.dsk"));
    EXPECT_EQ(dir.read("GAME.zip"), "PK archive left as it was");
    EXPECT_EQ(dir.read("GAME.dsk"), "someone else's file");
    // From then on the disk belongs to that file.
    EXPECT_EQ(source.path, dir.file("GAME_1.dsk"));
    EXPECT_FALSE(source.from_archive);

    // The side file: nothing is overwritten unasked.
    insert("mine.dsk", image);
    drive.track[0][0].sector[0].data[0] = 0x55;
    ASSERT_EQ(write_disk_image(drive, source, DiskWriteTarget::SIDE_FILE, &written), DiskWrite::WRITTEN);
    EXPECT_EQ(written, dir.file("mine.changed.dsk"));
    EXPECT_EQ(bytes_of(dir.read("mine.dsk")), image);

    // A folder that is not there: the write fails and the drive still counts as changed.
    drive.changed = true;
    source.path = dir.file("gone/mine.dsk");
    EXPECT_EQ(write_disk_image(drive, source, DiskWriteTarget::IMAGE, nullptr), DiskWrite::FAILED);
    EXPECT_TRUE(drive.changed);
}

// Format Track as copy formatters use it: the IDs the track had (size code 2) over sectors of
// another length. Every sector must be where it was written when the image is read again.
TEST_F(DiskWriter, AReformattedTrackIsReadBackWithItsSectorsInPlace) {
    struct Case {
        const char* what;
        uint32_t length;  // the format command's sector length
        bool standard;    // the image can stay standard
    };
    const Case cases[] = {
        {"128-byte sectors under IDs of 512", 128, true},
        {"256-byte sectors under IDs of 512", 256, true},
        {"1024-byte sectors under IDs of 512, more than the track size", 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        insert("copy.dsk", build_disk_image(data_format_disk({}, 40)));
        Track& track = drive.track[5][0];
        std::free(track.data);
        track.data = static_cast<uint8_t*>(std::malloc(size_t(track.sector_count) * c.length));
        track.size = track.sector_count * c.length;
        for (uint32_t i = 0; i < track.sector_count; ++i) {
            track.sector[i].data = track.data + i * c.length;
            track.sector[i].stored = c.length;
            std::memset(track.sector[i].data, 0x10 + int(i), c.length);
        }
        drive.changed = true;
        ASSERT_EQ(write_disk_image(drive, source, DiskWriteTarget::IMAGE, nullptr), DiskWrite::WRITTEN);
        EXPECT_EQ(dir.read("copy.dsk").compare(0, 8, c.standard ? "MV - CPC" : "EXTENDED"), 0);
        Drive again{};
        reload(path, again);
        const Track& read = again.track[5][0];
        ASSERT_EQ(read.sector_count, track.sector_count);
        for (uint32_t i = 0; i < read.sector_count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(read.sector[i].chrn[3], 2);
            ASSERT_EQ(read.sector[i].stored, c.length);
            EXPECT_EQ(read.sector[i].data[0], 0x10 + int(i));
            EXPECT_EQ(read.sector[i].data[c.length - 1], 0x10 + int(i));
        }
        EXPECT_EQ(again.track[6][0].sector[0].stored, 512u) << "the other tracks keep their size";
        eject_disk(again);
        eject_disk(drive);
    }
}

// A disk the loader had to cut is never written over the file that held more, but what the
// drive holds, the CPC's changes with it, goes to its side file as an extended image.
TEST_F(DiskWriter, ACutDiskGoesToItsSideFileAsLoaded) {
    std::vector<uint8_t> oversized = build_disk_image(data_format_disk({}, 40));
    size_t track_length = oversized[0x32] | oversized[0x33] << 8;
    oversized[256 + 2 * track_length + 0x14] = 5;
    DiskLayout many = data_format_disk({}, 40);
    many.tracks.resize(110, data_format_track(0));
    for (int c = 40; c < 110; ++c) many.tracks[c] = data_format_track(static_cast<uint8_t>(c));
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    };
    const std::vector<Case> cases = {
        {"sectors beyond their track", oversized},
        {"more cylinders than a drive holds", build_disk_image(many)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(dir.file("cut.changed.dsk").c_str());
        insert("cut.dsk", c.image);
        ASSERT_FALSE(source.faithful);
        drive.track[1][0].sector[3].data[7] = 0x5A;
        drive.changed = true;
        std::string written;
        ASSERT_EQ(write_disk_image(drive, source, DiskWriteTarget::SIDE_FILE, &written), DiskWrite::WRITTEN);
        EXPECT_EQ(written, dir.file("cut.changed.dsk"));
        EXPECT_FALSE(drive.changed);
        EXPECT_EQ(bytes_of(dir.read("cut.dsk")), c.image);
        EXPECT_EQ(dir.read("cut.changed.dsk").compare(0, 8, "EXTENDED"), 0);
        Drive again{};
        reload(written, again);
        EXPECT_FALSE(again.trimmed);
        ASSERT_EQ(again.tracks, drive.tracks);
        for (uint32_t t = 0; t < drive.tracks; ++t) {
            const Track& x = drive.track[t][0];
            const Track& y = again.track[t][0];
            ASSERT_EQ(x.sector_count, y.sector_count) << t;
            for (uint32_t k = 0; k < x.sector_count; ++k) {
                ASSERT_EQ(x.sector[k].stored, y.sector[k].stored) << t << "/" << k;
                EXPECT_EQ(0, std::memcmp(x.sector[k].chrn, y.sector[k].chrn, 4));
                if (x.sector[k].stored) EXPECT_EQ(0, std::memcmp(x.sector[k].data, y.sector[k].data, x.sector[k].stored));
            }
        }
        EXPECT_EQ(again.track[1][0].sector[3].data[7], 0x5A);
        eject_disk(again);
        eject_disk(drive);
    }
}

// A side file of an earlier session is never replaced: the next free name is taken, and that
// file stays this disk's side file for the rest of the session.
TEST_F(DiskWriter, ASideFileTakesTheNextFreeName) {
    std::vector<uint8_t> image = build_disk_image(data_format_disk({}, 40));
    struct Case {
        const char* what;
        std::vector<const char*> earlier;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"none yet", {}, "mine.changed.dsk"},
        {"one of an earlier session", {"mine.changed.dsk"}, "mine.changed2.dsk"},
        {"two", {"mine.changed.dsk", "mine.changed2.dsk"}, "mine.changed3.dsk"},
        {"a gap is filled", {"mine.changed.dsk", "mine.changed3.dsk"}, "mine.changed2.dsk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"mine.changed.dsk", "mine.changed2.dsk", "mine.changed3.dsk"})
            std::remove(dir.file(name).c_str());
        for (const char* name : c.earlier) dir.write(name, "an earlier session's changes");
        insert("mine.dsk", image);
        drive.track[0][0].sector[0].data[0] = 0x55;
        drive.changed = true;
        std::string written;
        ASSERT_EQ(write_disk_image(drive, source, DiskWriteTarget::SIDE_FILE, &written), DiskWrite::WRITTEN);
        EXPECT_EQ(written, dir.file(c.expected));
        for (const char* name : c.earlier) EXPECT_EQ(dir.read(name), "an earlier session's changes") << name;
        drive.track[0][0].sector[0].data[0] = 0x66;
        drive.changed = true;
        std::string again;
        ASSERT_EQ(write_disk_image(drive, source, DiskWriteTarget::SIDE_FILE, &again), DiskWrite::WRITTEN);
        EXPECT_EQ(again, written) << "the session's own side file takes its later changes";
        EXPECT_EQ(static_cast<uint8_t>(dir.read(c.expected)[256 + 256]), 0x66);
        eject_disk(drive);
    }
}

// An image the player made read-only is refused and kept as it is, mode and all.
TEST_F(DiskWriter, AReadOnlyImageIsRefused) {
    std::vector<uint8_t> image = build_disk_image(data_format_disk({}, 40));
    insert("locked.dsk", image);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    drive.track[0][0].sector[0].data[0] = 0x55;
    drive.changed = true;
    EXPECT_EQ(write_disk_image(drive, source, DiskWriteTarget::IMAGE, nullptr), DiskWrite::READ_ONLY);
    EXPECT_TRUE(drive.changed);
    EXPECT_EQ(bytes_of(dir.read("locked.dsk")), image);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

}  // namespace
