/*
 * Checks how disk images are loaded into drive_a, from building the bytes to inspecting the
 * resulting tracks. The tests describe a disk as a DiskLayout, turn it into bytes with
 * build_disk_image, often patch or cut those bytes, write them to a temporary file and load that
 * file by path. The drive is global state, so the fixture empties it after each test. The first
 * group covers images that load, the next covers sector tables claiming more than their track
 * holds, and the last covers failures, which must leave the previous disk in place.
 */
#include "media/disk_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

#include "support/disk_builder.h"
#include "support/temp_dir.h"

namespace {

// Gives each test its own temporary folder and leaves the shared drive empty for the next one.
class DiskImage : public ::testing::Test {
protected:
    // eject_disk leaves the head where it stands, so the head has to be put back to track 0 by
    // hand or it would carry over into the next test.
    void TearDown() override {
        eject_disk(drive_a);
        drive_a.head_track = 0;
    }
    // Returns the full path, ready for load_disk_image. The gzip flag controls the content alone;
    // the name is independent of it, which lets tests pair packed bytes with a plain extension and
    // the reverse.
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes, bool gzip = false) {
        std::string path = dir + "/" + name;
        write_file(path, bytes, gzip);
        return path;
    }
    TempDir temp;
    // Must stay declared after temp: members are initialized in declaration order, and this one
    // calls temp.path().
    const std::string dir = temp.path();
};

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Looks at every track slot of both sides, not just those below the track count, so a block left
// behind by an earlier disk is noticed. The head position is deliberately not part of being empty.
bool drive_is_empty(const Drive& d) {
    if (d.tracks != 0 || d.sides != 0 || d.sector_index != 0) return false;
    for (const auto& cylinder : d.track)
        for (const Track& t : cylinder)
            if (t.data != nullptr || t.sector_count != 0 || t.size != 0) return false;
    return true;
}

// Every sector's stored bytes must lie wholly inside its track's block.
void expect_sectors_inside_tracks(const Drive& d) {
    for (const auto& cylinder : d.track)
        for (const Track& t : cylinder)
            for (uint32_t k = 0; k < t.sector_count; ++k) {
                const Sector& s = t.sector[k];
                // A sector without stored bytes has nothing to bound, so its data pointer is not
                // examined.
                if (s.stored == 0) continue;
                ASSERT_GE(s.data, t.data);
                ASSERT_LE(s.data + s.stored, t.data + t.size);
            }
}

// Tracks are appended cylinder by cylinder with the sides interleaved, the order in which the
// image stores them. The fill byte is c + 16 * h, so the content of a sector tells where it came
// from: cylinder 41 holds 41 on side 0 and 57 on side 1.
DiskLayout standard_disk(int cylinders, int sides = 1) {
    DiskLayout layout;
    layout.sides = sides;
    for (int c = 0; c < cylinders; ++c)
        for (int h = 0; h < sides; ++h) layout.tracks.push_back(data_format_track(c, h, static_cast<uint8_t>(c + 16 * h)));
    return layout;
}

// The size code n and the number of bytes are separate, so a sector can announce 512 bytes with n
// = 2 and still store none. The cylinder and head in its ID are always 0.
SectorLayout sector_of(uint8_t r, uint8_t n, size_t length, uint8_t fill) {
    return {0, 0, r, n, 0, 0, std::vector<uint8_t>(length, fill)};
}

// ---- Images that load -------------------------------------------------------------------------

TEST_F(DiskImage, StandardFortyTrackDataDiskLoadsEveryTrackAndLeavesSideOneUnformatted) {
    ASSERT_EQ(load_disk_image(file("a.dsk", build_disk_image(standard_disk(40))).c_str(), drive_a), RESULT_OK);
    EXPECT_EQ(drive_a.tracks, 40u);
    // sides holds the highest side number, not a count: 0 for a one-sided disk, 1 for a two-sided
    // one.
    EXPECT_EQ(drive_a.sides, 0u);
    for (uint32_t c = 0; c < 40; ++c) {
        const Track& t = drive_a.track[c][0];
        // The count is asserted before the loop below indexes nine sectors. Nine sectors of 512
        // bytes make the 4608 bytes of the track.
        ASSERT_EQ(t.sector_count, 9u);
        ASSERT_EQ(t.size, 4608u);
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(t.sector[k].chrn[0], c);
            EXPECT_EQ(t.sector[k].chrn[2], 0xC1 + k);
            // Sectors point into the one block of their track, at multiples of 512, rather than
            // owning separate memory.
            EXPECT_EQ(t.sector[k].data, t.data + 512 * k);
            EXPECT_EQ(t.sector[k].data[0], c);
        }
        EXPECT_EQ(drive_a.track[c][1].sector_count, 0u);
        EXPECT_EQ(drive_a.track[c][1].data, nullptr);
    }
    // The first cylinder past the end of the image must not have been filled.
    EXPECT_EQ(drive_a.track[40][0].sector_count, 0u);
}

TEST_F(DiskImage, TwoSidedStandardImageKeepsBothSidesApart) {
    ASSERT_EQ(load_disk_image(file("two.dsk", build_disk_image(standard_disk(42, 2))).c_str(), drive_a), RESULT_OK);
    EXPECT_EQ(drive_a.tracks, 42u);
    EXPECT_EQ(drive_a.sides, 1u);
    EXPECT_EQ(drive_a.track[41][0].sector[0].data[0], 41);
    // Same cylinder, other side: a loader that mixed up the interleaved tracks would return 41 or
    // the fill of a neighbouring cylinder here.
    EXPECT_EQ(drive_a.track[41][1].sector[0].data[0], 41 + 16);
    EXPECT_EQ(drive_a.track[41][1].sector[0].chrn[1], 1);
}

TEST_F(DiskImage, HeaderAnnouncingMoreThanTheTrackLimitLoadsOnlyTheLimit) {
    // The file really contains three tracks more than the drive can hold, so stopping at the limit
    // is the loader's decision and not the end of the data.
    std::vector<uint8_t> image = build_disk_image(standard_disk(DSK_MAX_TRACKS + 3));
    image[0x30] = 200;  // the file holds 105 tracks; the rest of what is announced is not there
    ASSERT_EQ(load_disk_image(file("big.dsk", image).c_str(), drive_a), RESULT_OK);
    EXPECT_EQ(drive_a.tracks, static_cast<uint32_t>(DSK_MAX_TRACKS));
    EXPECT_EQ(drive_a.track[DSK_MAX_TRACKS - 1][0].sector[0].data[0], static_cast<uint8_t>(DSK_MAX_TRACKS - 1));
}

TEST_F(DiskImage, ExtendedImagePlacesMixedSectorSizesBackToBack) {
    DiskLayout layout;
    layout.extended = true;
    // The sizes differ and are out of order, so each start depends on the lengths before it: 0,
    // then 512, then 512 + 256 = 768. The total is 1792 bytes.
    layout.tracks.push_back({{sector_of(1, 2, 512, 0xA1), sector_of(2, 1, 256, 0xA2), sector_of(3, 3, 1024, 0xA3)}});
    ASSERT_EQ(load_disk_image(file("ext.dsk", build_disk_image(layout)).c_str(), drive_a), RESULT_OK);
    const Track& t = drive_a.track[0][0];
    ASSERT_EQ(t.sector_count, 3u);
    EXPECT_EQ(t.size, 1792u);  // seven 256-byte units after the track header
    EXPECT_EQ(t.sector[0].data, t.data);
    EXPECT_EQ(t.sector[1].data, t.data + 512);
    EXPECT_EQ(t.sector[2].data, t.data + 768);
    EXPECT_EQ(t.sector[1].data[0], 0xA2);
    EXPECT_EQ(t.sector[2].data[1023], 0xA3);
    EXPECT_EQ(t.sector[2].chrn[3], 3);
}

TEST_F(DiskImage, ExtendedImageWithAnAbsentTrackLeavesItUnformattedAndReadsTheNextOnes) {
    DiskLayout layout;
    layout.extended = true;
    for (int c = 0; c < 42; ++c) layout.tracks.push_back(data_format_track(c, 0, static_cast<uint8_t>(c)));
    // An absent track has no block in the file, so the data of cylinder 41 follows that of
    // cylinder 39. If the loader skipped any bytes for the gap, the checks on cylinder 41 would
    // fail.
    layout.tracks[40].absent = true;
    ASSERT_EQ(load_disk_image(file("gap.dsk", build_disk_image(layout)).c_str(), drive_a), RESULT_OK);
    EXPECT_EQ(drive_a.tracks, 42u);
    EXPECT_EQ(drive_a.track[40][0].sector_count, 0u);
    EXPECT_EQ(drive_a.track[40][0].data, nullptr);
    EXPECT_EQ(drive_a.track[41][0].sector_count, 9u);
    EXPECT_EQ(drive_a.track[41][0].sector[0].data[0], 41);
}

// Copy tools write an unformatted track as its "Track-Info" block alone, listing no sector.
TEST_F(DiskImage, ExtendedImageWithHeaderOnlyTracksLoadsThemUnformatted) {
    DiskLayout layout;
    layout.extended = true;
    layout.sides = 2;
    // The order is cylinder 0 side 0, cylinder 0 side 1, cylinder 1 side 0, cylinder 1 side 1. The
    // two empty layouts therefore sit on different sides, and a formatted track follows them to
    // show that reading stays in step.
    layout.tracks = {data_format_track(0), TrackLayout{}, TrackLayout{}, data_format_track(1, 1)};
    std::vector<uint8_t> image = build_disk_image(layout);
    // The extended header keeps one size byte per track from 0x34 on, in units of 256 bytes, so
    // 0x35 belongs to the second track. This confirms that the builder produced the intended input
    // before the loader is judged.
    ASSERT_EQ(image[0x35], 1) << "the header-only track takes one 256-byte unit";
    ASSERT_EQ(load_disk_image(file("header_only.dsk", image).c_str(), drive_a), RESULT_OK);
    EXPECT_EQ(drive_a.tracks, 2u);
    EXPECT_EQ(drive_a.track[0][0].sector_count, 9u);
    EXPECT_EQ(drive_a.track[0][1].sector_count, 0u);
    EXPECT_EQ(drive_a.track[1][0].sector_count, 0u);
    ASSERT_EQ(drive_a.track[1][1].sector_count, 9u);
    EXPECT_EQ(drive_a.track[1][1].sector[0].chrn[1], 1);
    EXPECT_FALSE(drive_a.trimmed);
}

TEST_F(DiskImage, ExtendedSideByteUsesOnlyItsLowBits) {
    DiskLayout layout;
    layout.extended = true;
    layout.tracks.push_back(data_format_track(0));
    std::vector<uint8_t> image = build_disk_image(layout);
    // 0x41 has the low bits of 1, so it counts as one side. A standard image with the same byte is
    // refused, as the table of malformed files shows.
    image[0x31] = 0x41;
    ASSERT_EQ(load_disk_image(file("bits.dsk", image).c_str(), drive_a), RESULT_OK);
    EXPECT_EQ(drive_a.sides, 0u);
}

TEST_F(DiskImage, CompressionFollowsTheDszExtensionWhateverItsCase) {
    std::vector<uint8_t> image = build_disk_image(standard_disk(2));
    for (const char* name : {"game.dsz", "GAME.DSZ", "Game.DsZ"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(load_disk_image(file(name, image, true).c_str(), drive_a), RESULT_OK);
        EXPECT_EQ(drive_a.tracks, 2u);
        // The last byte of the last sector: reaching it proves that the whole file was unpacked,
        // not just its start.
        EXPECT_EQ(drive_a.track[1][0].sector[8].data[511], 1);
    }
    // A gzip file under another name is read as it stands: its first bytes are no magic.
    EXPECT_EQ(load_disk_image(file("packed.dsk", image, true).c_str(), drive_a), RESULT_DISK_INVALID);
    EXPECT_EQ(drive_a.tracks, 2u) << "a failed load keeps the disk in the drive";
    // A plain image under the gzip name passes through, as the gzip reader lets it.
    ASSERT_EQ(load_disk_image(file("plain.dsz", build_disk_image(standard_disk(3))).c_str(), drive_a), RESULT_OK);
    EXPECT_EQ(drive_a.tracks, 3u);
}

// Damaged gzip data is a failed load, never a disk with zeros where the data stopped.
TEST_F(DiskImage, DamagedGzipDataFails) {
    std::vector<uint8_t> image = build_disk_image(standard_disk(2));
    std::string whole = file("whole.dsz", image, true);
    std::vector<uint8_t> packed = read_file(whole);
    // Makes sure the cuts and flips below, which reach up to eight bytes back from the end, fall
    // inside a file of reasonable length.
    ASSERT_GT(packed.size(), 40u);
    // Returns the first keep bytes of the packed file, with the byte at flip_at altered; -1 alters
    // nothing.
    auto changed = [&](size_t keep, int flip_at) {
        std::vector<uint8_t> bytes(packed.begin(), packed.begin() + keep);
        if (flip_at >= 0) bytes[flip_at] ^= 0x55;
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // A gzip file ends with four bytes of CRC followed by four bytes of unpacked length. Flipping
    // the byte 6 from the end therefore damages the CRC, and the byte 2 from the end the length,
    // while the compressed data stays intact.
    const Case cases[] = {
        {"cut in half", changed(packed.size() / 2, -1)},
        {"without its last byte", changed(packed.size() - 1, -1)},
        {"without its CRC and length", changed(packed.size() - 8, -1)},
        {"a CRC that does not match", changed(packed.size(), static_cast<int>(packed.size()) - 6)},
        {"a length that does not match", changed(packed.size(), static_cast<int>(packed.size()) - 2)},
        {"only the signature", changed(2, -1)},
    };
    // Small data that unpacks to more than any disk image can be is refused, not filled into memory.
    std::string bomb = file("bomb.dsz", std::vector<uint8_t>(DSK_FILE_MAX + 1, 0), true);
    // The packed file must be small, so that the refusal below can come only from the size of the
    // unpacked data.
    EXPECT_LT(read_file(bomb).size(), 100000u);
    ASSERT_EQ(load_disk_image(file("first.dsk", build_disk_image(standard_disk(5))).c_str(), drive_a), RESULT_OK);
    EXPECT_EQ(load_disk_image(bomb.c_str(), drive_a), RESULT_TOO_LARGE);
    EXPECT_EQ(drive_a.tracks, 5u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(load_disk_image(file("good.dsk", build_disk_image(standard_disk(5))).c_str(), drive_a), RESULT_OK);
        // The bytes are already packed, so they are written as they are; compressing them again
        // would hide the damage inside a valid gzip file.
        EXPECT_EQ(load_disk_image(file("bad.dsz", c.bytes).c_str(), drive_a), RESULT_BAD_COMPRESSION);
        EXPECT_EQ(drive_a.tracks, 5u);
    }
}

TEST_F(DiskImage, LoadingAndEjectingKeepTheHeadPosition) {
    drive_a.head_track = 17;
    ASSERT_EQ(load_disk_image(file("a.dsk", build_disk_image(standard_disk(40))).c_str(), drive_a), RESULT_OK);
    EXPECT_EQ(drive_a.head_track, 17u);
    // A value other than 0 gives the eject something to reset, since drive_is_empty requires a
    // sector index of 0.
    drive_a.sector_index = 5;
    eject_disk(drive_a);
    EXPECT_TRUE(drive_is_empty(drive_a));
    EXPECT_EQ(drive_a.head_track, 17u);
}

// ---- Sector tables limited to the track's block ---------------------------------------------

TEST_F(DiskImage, SectorsReachingPastTheirTrackKeepTheirIdsAndWhatTheTrackHolds) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> image;
        uint32_t listed;             // every ID stays in the table
        uint32_t sectors_with_data;  // sectors that keep stored bytes
        bool trimmed;                // the drive says the image claimed more than it held
    };
    // A size code N stands for 128 << N bytes, so N = 3 gives 1024. Four such sectors use 4096 of
    // the 4608 bytes, the fifth keeps the last 512, and the other four keep only their IDs. That
    // is why nine are listed and five have data.
    const Case cases[] = {
        {"standard, N = 6 sectors on a 4608-byte track",
         [] {
             DiskLayout layout = standard_disk(1);
             std::vector<uint8_t> image = build_disk_image(layout);
             image[256 + 0x14] = 6;  // 8 KB per sector: the first keeps the track's 4608 bytes
             return image;
         },
         9, 1, true},
        {"standard, N = 3 sectors on a 4608-byte track",
         [] {
             std::vector<uint8_t> image = build_disk_image(standard_disk(1));
             image[256 + 0x14] = 3;  // 1 KB sectors: four fit, the fifth keeps 512 bytes
             return image;
         },
         9, 5, true},
        {"standard, size code 255",
         [] {
             std::vector<uint8_t> image = build_disk_image(standard_disk(1));
             // Far beyond any real size code, where a plain shift by it would be undefined. The
             // outcome must match N = 6: the first sector takes the whole track.
             image[256 + 0x14] = 255;
             return image;
         },
         9, 1, true},
        {"extended, listed lengths longer than the track",
         [] {
             DiskLayout layout;
             layout.extended = true;
             layout.tracks.push_back({{sector_of(1, 2, 512, 1), sector_of(2, 2, 512, 2)}});
             std::vector<uint8_t> image = build_disk_image(layout);
             // The stored length is little-endian at bytes 6 and 7 of each 8-byte entry, so 0x00,
             // 0x20 reads as 0x2000 = 8192. The second sector still has the 512 bytes left in the
             // track, so both sectors keep data.
             image[256 + 0x18 + 8 + 6] = 0x00, image[256 + 0x18 + 8 + 7] = 0x20;  // second sector 8 KB
             return image;
         },
         2, 2, true},
        {"extended, a zero-length sector at the very end",
         [] {
             DiskLayout layout;
             layout.extended = true;
             // Storing nothing is a legitimate claim, so the image is not reported as trimmed even
             // though the second sector begins exactly where the data ends.
             layout.tracks.push_back({{sector_of(1, 2, 512, 1), sector_of(2, 2, 0, 2)}});
             return build_disk_image(layout);  // 512 bytes of data, the second sector starts at its end
         },
         2, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load_disk_image(file("limit.dsk", c.image()).c_str(), drive_a), RESULT_OK);
        const Track& track = drive_a.track[0][0];
        EXPECT_EQ(track.sector_count, c.listed);
        uint32_t with_data = 0;
        // Adds 1 for each sector that kept at least one byte; the comparison converts to 0 or 1.
        for (uint32_t k = 0; k < track.sector_count; ++k) with_data += track.sector[k].stored > 0;
        EXPECT_EQ(with_data, c.sectors_with_data);
        EXPECT_EQ(drive_a.trimmed, c.trimmed);
        expect_sectors_inside_tracks(drive_a);
    }
}

// ---- Images that fail -----------------------------------------------------------------------

TEST_F(DiskImage, MalformedFilesFailWithTheirCodeAndLeaveTheDiskInTheDriveAsItWas) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> image;
        int code;
    };
    auto standard = [] { return build_disk_image(standard_disk(3)); };
    auto extended = [] {
        DiskLayout layout;
        layout.extended = true;
        for (int c = 0; c < 3; ++c) layout.tracks.push_back(data_format_track(c));
        return build_disk_image(layout);
    };
    // Wraps an image maker in another that overwrites one byte. Everything is captured by value,
    // because the result outlives this call, and because the result is itself a maker, patches can
    // be nested to change two bytes.
    auto patched = [](std::function<std::vector<uint8_t>()> make, size_t at, uint8_t value) {
        return [=] {
            std::vector<uint8_t> image = make();
            image[at] = value;
            return image;
        };
    };
    // Removes bytes from the end. A three-track standard image has 256 + 3 * 4864 = 14848 bytes,
    // so removing 3 * 4864 + 56 leaves 200, less than the disk header.
    auto cut = [](std::function<std::vector<uint8_t>()> make, size_t remove) {
        return [=] {
            std::vector<uint8_t> image = make();
            image.resize(image.size() - remove);
            return image;
        };
    };
    // Offset of the third track's header: the disk header, then two tracks of 256 header bytes and
    // 4608 data bytes each, which gives 9984.
    const size_t last_track = 256 + 2 * (256 + 4608);
    // The standard track length is the little-endian word at 0x32 and includes the track header.
    // The bytes 0x00, 0x01 give 256, which leaves no room for data, and 0x10, 0x00 give 16, less
    // than the header itself. The extended track cut to one unit still lists nine sectors, which
    // is what sets it apart from the header-only tracks that load.
    const Case cases[] = {
        {"empty file", [] { return std::vector<uint8_t>{}; }, RESULT_DISK_INVALID},
        {"header shorter than 256 bytes", cut(standard, 3 * (256 + 4608) + 56), RESULT_TRUNCATED},
        {"neither magic", patched(standard, 0, 'X'), RESULT_DISK_INVALID},
        {"standard, 0 sides", patched(standard, 0x31, 0), RESULT_DISK_SIDES},
        {"standard, 3 sides", patched(standard, 0x31, 3), RESULT_DISK_SIDES},
        {"standard, 0x41 sides (no masking)", patched(standard, 0x31, 0x41), RESULT_DISK_SIDES},
        {"extended, 0 sides", patched(extended, 0x31, 0x00), RESULT_DISK_SIDES},
        {"extended, 3 sides", patched(extended, 0x31, 0x03), RESULT_DISK_SIDES},
        {"standard, 30 sectors in the last track", patched(standard, last_track + 0x15, 30), RESULT_DISK_SECTORS},
        {"extended, 255 sectors in the first track", patched(extended, 256 + 0x15, 255), RESULT_DISK_SECTORS},
        {"standard, no Track-Info in the second track", patched(standard, 256 + 256 + 4608, 't'), RESULT_DISK_INVALID},
        {"extended, no Track-Info", patched(extended, 256 + 5, '_'), RESULT_DISK_INVALID},
        {"standard, truncated inside the last track", cut(standard, 100), RESULT_TRUNCATED},
        {"standard, truncated inside the last track header", cut(standard, 4608 + 100), RESULT_TRUNCATED},
        {"extended, truncated inside the last track", cut(extended, 1), RESULT_TRUNCATED},
        {"standard, track length of only the header", patched(patched(standard, 0x32, 0x00), 0x33, 0x01),
         RESULT_DISK_INVALID},
        {"standard, track length below the header", patched(patched(standard, 0x32, 0x10), 0x33, 0x00),
         RESULT_DISK_INVALID},
        {"extended, track of only the header", patched(extended, 0x34, 1), RESULT_DISK_INVALID},
        // A disk with no cylinder at all is no disk: the drive would never become ready.
        {"standard, 0 cylinders", patched(standard, 0x30, 0), RESULT_DISK_NO_CYLINDERS},
        {"extended, 0 cylinders", patched(extended, 0x30, 0), RESULT_DISK_NO_CYLINDERS},
    };
    std::vector<uint8_t> good = build_disk_image(standard_disk(40));
    std::string good_path = file("good.dsk", good);
    // The good image is loaded again for each case, so every failure meets the same known disk and
    // the byte changed below starts from its original value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good image first: the failed load must leave it in the drive exactly as it was.
        ASSERT_EQ(load_disk_image(good_path.c_str(), drive_a), RESULT_OK);
        drive_a.head_track = 7;
        // The fill of this track is 39, so 0xEE can survive only if the data in memory is kept.
        // Reloading the good file would bring back 39.
        drive_a.track[39][0].sector[8].data[511] = 0xEE; // as a write command of the controller would
        // Comparing the pointer afterwards shows that the track's block was neither freed nor
        // replaced by a copy.
        const uint8_t* block = drive_a.track[39][0].data;
        EXPECT_EQ(load_disk_image(file("bad.dsk", c.image()).c_str(), drive_a), c.code);
        EXPECT_EQ(drive_a.tracks, 40u);
        EXPECT_EQ(drive_a.track[39][0].data, block);
        EXPECT_EQ(drive_a.track[39][0].sector_count, 9u);
        EXPECT_EQ(drive_a.track[39][0].sector[8].data[511], 0xEE);
        EXPECT_EQ(drive_a.head_track, 7u);
    }
    // After the last failure the drive still holds the good disk, so ejecting it also shows that
    // the failed loads left nothing behind in any slot.
    eject_disk(drive_a);
    EXPECT_TRUE(drive_is_empty(drive_a));
}

// Only regular files are read: a FIFO named like an image must not wait for a writer forever, a
// folder or a device is not an image, and a path too long to open says so.
TEST_F(DiskImage, MissingUnreadableAndSpecialFilesFail) {
    ASSERT_EQ(load_disk_image(file("good.dsk", build_disk_image(standard_disk(2))).c_str(), drive_a), RESULT_OK);
    ASSERT_EQ(mkfifo((dir + "/pipe.dsk").c_str(), 0600), 0);
    // One name of 300 characters goes over the usual limit of 255 for a single path component,
    // while the path as a whole stays short.
    std::string too_long = dir + "/" + std::string(300, 'd') + ".dsk";
    // The opposite case: every component has 200 characters and is acceptable, but the whole path
    // passes the usual Linux limit of 4096. The folders are never created.
    std::string deep = dir;
    while (deep.size() < 5000) deep += "/" + std::string(200, 'x');
    struct Case {
        std::string path;
        int code;
    };
    const Case cases[] = {
        {dir + "/absent.dsk", RESULT_OPEN_FAILED}, {dir + "/absent.dsz", RESULT_OPEN_FAILED},
        {std::string(), RESULT_OPEN_FAILED},       {dir, RESULT_NOT_A_FILE},
        {dir + "/pipe.dsk", RESULT_NOT_A_FILE},    {"/dev/null", RESULT_NOT_A_FILE},
        {too_long, RESULT_PATH_TOO_LONG},          {deep + "/game.dsk", RESULT_PATH_TOO_LONG},
    };
    for (const Case& c : cases) {
        // Shortens the message, since one of the paths has more than 5000 characters.
        SCOPED_TRACE(c.path.substr(0, 80));
        EXPECT_EQ(load_disk_image(c.path.c_str(), drive_a), c.code);
        EXPECT_EQ(drive_a.tracks, 2u) << "the drive keeps its disk";
    }
    // A null path gets the same code as an empty one or a file that does not exist.
    EXPECT_EQ(load_disk_image(nullptr, drive_a), RESULT_OPEN_FAILED);
}

}  // namespace
