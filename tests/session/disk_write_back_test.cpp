// What happens to a changed disk when it is about to be lost, for each setting and moment.
#include "session/disk_write_back.h"

#include "session/settings.h"
#include "media/disk_image.h"
#include "media/disk_writer.h"
#include "support/disk_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// The hook is a free function with no access to the fixture, so the count and the answer are
// globals. SetUp resets the count; a test that expects a question sets the answer itself.
int questions_asked = 0;
bool answer_save = false;
// True stands for B, save, and false for Y, discard. The drive number is ignored, as these tests
// change drive A only.
bool answer(int) {
    ++questions_asked;
    return answer_save;
}

class DiskWriteBack : public ::testing::Test {
protected:
    void SetUp() override {
        fill_builtin_defaults();
        image = build_disk_image(data_format_disk({}, 40));
        path = dir.file("game.dsk");
        write_file(path, image);
        ASSERT_EQ(load_disk_image(path.c_str(), drive_a), 0);
        // The source is noted while drive and file still agree. The change below comes afterwards,
        // so the noted bytes are those of the file as it was loaded.
        disk_source_note(disk_sources[0], drive_a, path.c_str(), image.data(), image.size(), false);
        drive_a.track[0][0].sector[0].data[0] = 0x42;  // what the CPC wrote
        // The byte was written straight into the sector, past the emulated controller, so the flag
        // has to be set by hand.
        drive_a.changed = true;
        questions_asked = 0;
        disk_change_hooks.question = answer;
    }
    void TearDown() override {
        // Settings, hooks, drive and disk source are all global; each is put back so that the next
        // test does not start with this disk or ask through this function.
        disk_change_hooks.question = nullptr;
        eject_disk(drive_a);
        disk_source_clear(disk_sources[0]);
        fill_builtin_defaults();
    }
    // Compares the whole file with the bytes written in SetUp, so a change anywhere in it counts.
    bool image_changed() const { return dir.read("game.dsk") != std::string(image.begin(), image.end()); }

    TempDir dir;
    std::vector<uint8_t> image;
    std::string path;
};

TEST_F(DiskWriteBack, TheSettingAndTheMomentDecide) {
    struct Case {
        const char* what;
        int setting;
        DiskMoment moment;
        bool save;  // the player's answer when asked
        int asked;
        bool image_written;
        bool side_file;
        bool still_changed;
    };
    // With "never" the flag stays set, as the changes were neither kept nor given up. Y at the
    // exit clears it, while Y on a replaced disk leaves it, because the old disk stays in the
    // drive if the new one cannot be loaded. An unasked end must not touch the image without
    // consent, so the changes go to the side file and count as kept.
    const Case cases[] = {
        {"never: nothing is ever written", DISK_WRITE_NEVER, DiskMoment::EXIT, true, 0, false, false, true},
        {"never, at an unasked end", DISK_WRITE_NEVER, DiskMoment::UNASKED_EXIT, true, 0, false, false, true},
        {"always: written back without a question", DISK_WRITE_ALWAYS, DiskMoment::REPLACED, false, 0, true, false, false},
        {"always, at an unasked end", DISK_WRITE_ALWAYS, DiskMoment::UNASKED_EXIT, false, 0, true, false, false},
        {"ask, B: written back", DISK_WRITE_ASK, DiskMoment::EXIT, true, 1, true, false, false},
        {"ask, Y at the end: dropped for good", DISK_WRITE_ASK, DiskMoment::EXIT, false, 1, false, false, false},
        {"ask, Y on a new disk: kept in case the new one fails", DISK_WRITE_ASK, DiskMoment::REPLACED, false, 1, false,
         false, true},
        {"ask, unasked end: the side file", DISK_WRITE_ASK, DiskMoment::UNASKED_EXIT, true, 0, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier cases may have rewritten the image, left a side file or cleared the flag. All
        // three are restored, or a case would pass or fail on the traces of the one before.
        write_file(path, image);
        std::remove(dir.file("game.changed.dsk").c_str());
        drive_a.changed = true;
        questions_asked = 0;
        settings.disk_write_back = c.setting;
        answer_save = c.save;
        keep_disk_changes(0, c.moment);
        EXPECT_EQ(questions_asked, c.asked);
        EXPECT_EQ(image_changed(), c.image_written);
        EXPECT_EQ(dir.exists("game.changed.dsk"), c.side_file);
        EXPECT_EQ(drive_a.changed, c.still_changed);
    }
}

TEST_F(DiskWriteBack, UnchangedDisksAndEmptyDrivesAskNothing) {
    settings.disk_write_back = DISK_WRITE_ASK;
    drive_a.changed = false;
    // The question hook is still set and the setting is "ask", so a question for the unchanged
    // disk or for the other drive would be counted.
    keep_all_disk_changes(DiskMoment::EXIT);
    EXPECT_EQ(questions_asked, 0);
    EXPECT_FALSE(image_changed());
    // Without anybody to ask the side file is written.
    drive_a.changed = true;
    // The moment is EXIT, at which the player would be asked. With no hook it has to end like an
    // unasked exit: side file written, image untouched.
    disk_change_hooks.question = nullptr;
    keep_disk_changes(0, DiskMoment::EXIT);
    EXPECT_TRUE(dir.exists("game.changed.dsk"));
    EXPECT_FALSE(image_changed());
}

std::vector<std::string> messages;
void note_message(const char* text) { messages.push_back(text); }

// An image that may not take the changes keeps its content and mode; the changes go to the side
// file, and the player is told why.
TEST_F(DiskWriteBack, AnImageThatMayNotBeWrittenSendsTheChangesBeside) {
    DiskLayout many = data_format_disk({}, 40);
    // resize fills up with copies of track 0, all of which claim cylinder 0; the loop after it
    // gives tracks 40 to 109 their own numbers. With 110 tracks the image has more than the loader
    // takes.
    many.tracks.resize(110, data_format_track(0));
    for (int c = 40; c < 110; ++c) many.tracks[c] = data_format_track(static_cast<uint8_t>(c));
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        mode_t mode;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"a read-only image", image, 0444, "Disk A is read-only: written to game.changed.dsk"},
        {"an image the loader had to cut", build_disk_image(many), 0644, "Disk A was cut when loaded: written to game.changed.dsk"},
    };
    disk_change_hooks.message = note_message;
    settings.disk_write_back = DISK_WRITE_ALWAYS;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        std::remove(dir.file("game.changed.dsk").c_str());
        // The read-only case leaves the file at mode 0444, so it is made writable before the next
        // image is written over it.
        chmod(path.c_str(), 0644);
        write_file(path, c.file);
        ASSERT_EQ(load_disk_image(path.c_str(), drive_a), 0);
        disk_source_note(disk_sources[0], drive_a, path.c_str(), c.file.data(), c.file.size(), false);
        // The mode is set only after the file is written and loaded, since a read-only file could
        // not have been prepared.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        // Loading has replaced the content of the drive, so the change from SetUp is gone and is
        // made again.
        drive_a.track[0][0].sector[0].data[0] = 0x42;
        drive_a.changed = true;
        // Changes that end up in the side file are kept, so this is a success and the flag is
        // cleared below.
        EXPECT_TRUE(keep_disk_changes(0, DiskMoment::REPLACED));
        EXPECT_EQ(dir.read_bytes("game.dsk"), c.file);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        ASSERT_TRUE(dir.exists("game.changed.dsk"));
        Drive side{};
        // The side file has to be a complete image that loads by itself, not a list of
        // differences.
        ASSERT_EQ(load_disk_image(dir.file("game.changed.dsk").c_str(), side), 0);
        EXPECT_EQ(side.track[0][0].sector[0].data[0], 0x42);
        eject_disk(side);
        EXPECT_FALSE(drive_a.changed);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find(c.said), std::string::npos) << messages[0];
        eject_disk(drive_a);
    }
    chmod(path.c_str(), 0644);
    // The fixture resets only the question hook, so the message hook is taken back here.
    disk_change_hooks.message = nullptr;
}

// A write that fails keeps the changes nowhere: the caller learns it (the runner's status).
TEST_F(DiskWriteBack, AFailedWriteIsReported) {
    settings.disk_write_back = DISK_WRITE_ALWAYS;
    // The directory "gone" does not exist, so the file cannot be created there.
    disk_sources[0].path = dir.file("gone/game.dsk");
    EXPECT_FALSE(keep_all_disk_changes(DiskMoment::UNASKED_EXIT));
    // After a failed write the flag must stay set: the drive holds the only copy of the changes.
    EXPECT_TRUE(drive_a.changed);
    drive_a.changed = false;
    EXPECT_TRUE(keep_all_disk_changes(DiskMoment::UNASKED_EXIT)) << "nothing to keep, nothing lost";
}

TEST(DiskWriteBackText, TheQuestion) {
    char text[64];
    // The letter comes from the drive index, 0 for A and 1 for B. The "B" behind the colon is the
    // button and stays the same for both drives.
    disk_change_question_text(0, text, sizeof text);
    EXPECT_STREQ(text, "Disk A changed: B = save, Y = discard");
    disk_change_question_text(1, text, sizeof text);
    EXPECT_STREQ(text, "Disk B changed: B = save, Y = discard");
}

}  // namespace
