// What happens to a tape the CPC recorded on when it is about to be lost, for each setting,
// moment and kind of file it came from; where the CDT goes, and that it is one.
#include "session/tape_write_back.h"

#include "machine/tape.h"
#include "media/tape_image.h"
#include "session/settings.h"
#include "support/tape_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int questions_asked = 0;
int asked_about = -1;
bool answer_save = false;
bool answer(int drive) {
    ++questions_asked;
    asked_about = drive;
    return answer_save;
}

bool is_cdt(const std::string& content) {
    return content.compare(0, 8, std::string("ZXTape!\x1A", 8)) == 0;
}

class TapeWriteBack : public ::testing::Test {
  protected:
    void SetUp() override {
        fill_builtin_defaults();
        std::snprintf(settings.base_dir, sizeof settings.base_dir, "%s", dir.path().c_str());
        dir.make_dir("tape");
        questions_asked = 0;
        disk_change_hooks.question = answer;
    }
    void TearDown() override {
        disk_change_hooks.question = nullptr;
        tape_eject();
        tape_source = TapeSource{};
        fill_builtin_defaults();
    }
    // A tape from `name` in the deck, with something recorded on it.
    void recorded_tape_from(const std::string& name, bool from_archive = false) {
        dir.write(name, "old");
        tape_insert(blank_tape(1));
        tape_source_note(dir.file(name).c_str(), from_archive);
        tape_deck.recorded = true;
    }
    TempDir dir;
};

TEST_F(TapeWriteBack, TheSettingAndTheMomentDecide) {
    struct Case {
        const char* what;
        int setting;
        DiskMoment moment;
        bool save; // the player's answer when asked
        int asked;
        bool image_written;
        bool side_file;
        bool still_recorded;
    };
    const Case cases[] = {
        {"never: nothing is ever written", DISK_WRITE_NEVER, DiskMoment::EXIT, true, 0, false, false, true},
        {"always: written back without a question", DISK_WRITE_ALWAYS, DiskMoment::REPLACED, false, 0, true,
         false, false},
        {"always, at an unasked end", DISK_WRITE_ALWAYS, DiskMoment::UNASKED_EXIT, false, 0, true, false,
         false},
        {"ask, B: written back", DISK_WRITE_ASK, DiskMoment::EXIT, true, 1, true, false, false},
        {"ask, Y at the end: dropped for good", DISK_WRITE_ASK, DiskMoment::EXIT, false, 1, false, false,
         false},
        {"ask, Y on a new tape: kept in case the new one fails", DISK_WRITE_ASK, DiskMoment::REPLACED, false,
         1, false, false, true},
        {"ask, unasked end: the side file", DISK_WRITE_ASK, DiskMoment::UNASKED_EXIT, true, 0, false, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(dir.file("game.changed.cdt").c_str());
        recorded_tape_from("game.cdt");
        questions_asked = 0;
        settings.disk_write_back = c.setting;
        answer_save = c.save;
        keep_all_disk_changes(c.moment);
        EXPECT_EQ(questions_asked, c.asked);
        if (c.asked) {
            EXPECT_EQ(asked_about, TAPE_DECK);
        }
        EXPECT_EQ(is_cdt(dir.read("game.cdt")), c.image_written);
        EXPECT_EQ(dir.exists("game.changed.cdt"), c.side_file);
        if (c.side_file) {
            EXPECT_TRUE(is_cdt(dir.read("game.changed.cdt")));
        }
        EXPECT_EQ(tape_deck.recorded, c.still_recorded);
    }
}

// Where the CDT goes for each kind of source: over a CDT or TZX itself; beside a recording or an
// archive as NAME.cdt, the next free NAME_n.cdt when that is taken; a blank tape as
// tape/blank_n.cdt, the first free n. A side file that exists is not written over.
TEST_F(TapeWriteBack, EachSourceHasItsFile) {
    struct Case {
        const char* source;
        bool from_archive;
        const char* taken; // a file there already, or ""
        bool side_file;
        const char* written;
    };
    const Case cases[] = {
        {"a.cdt", false, "", false, "a.cdt"},
        {"b.TZX", false, "", false, "b.TZX"},
        {"c.wav", false, "", false, "c.cdt"},
        {"d.csw", false, "d.cdt", false, "d_1.cdt"},
        {"e.zip", true, "", false, "e.cdt"},
        {"f.cdt", false, "f.changed.cdt", true, "f.changed_1.cdt"},
        {"g.wav", false, "", true, "g.changed.cdt"},
        {"", false, "", false, "tape/blank_1.cdt"},
        {"", false, "tape/blank_1.cdt", true, "tape/blank_2.cdt"},
    };
    settings.disk_write_back = DISK_WRITE_ASK;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        if (*c.taken) dir.write(c.taken, "taken");
        if (*c.source) {
            recorded_tape_from(c.source, c.from_archive);
        } else {
            put_blank_tape_in_deck();
            tape_deck.recorded = true;
        }
        answer_save = true;
        keep_tape_changes(c.side_file ? DiskMoment::UNASKED_EXIT : DiskMoment::EXIT);
        EXPECT_TRUE(is_cdt(dir.read(c.written)));
        if (*c.taken) {
            EXPECT_EQ(dir.read(c.taken), "taken");
        }
        if (*c.source && std::string(c.source) != c.written) {
            EXPECT_EQ(dir.read(c.source), "old");
        }
        EXPECT_FALSE(tape_deck.recorded);
    }
}

// The program makes no folders: a run folder without tape/ gets the blank tape itself.
TEST_F(TapeWriteBack, WithoutATapeFolderABlankTapeGoesIntoTheBaseFolder) {
    rmdir(dir.file("tape").c_str());
    settings.disk_write_back = DISK_WRITE_ALWAYS;
    put_blank_tape_in_deck();
    tape_deck.recorded = true;
    keep_tape_changes(DiskMoment::EXIT);
    EXPECT_TRUE(is_cdt(dir.read("blank_1.cdt")));
    EXPECT_FALSE(dir.exists("tape"));
}

// A tape the CPC did not record on asks nothing and writes nothing; neither does an empty deck.
TEST_F(TapeWriteBack, UnrecordedTapesAskNothing) {
    settings.disk_write_back = DISK_WRITE_ALWAYS;
    recorded_tape_from("game.cdt");
    tape_deck.recorded = false;
    keep_all_disk_changes(DiskMoment::EXIT);
    EXPECT_EQ(dir.read("game.cdt"), "old");
    tape_eject();
    tape_deck.recorded = true;
    keep_tape_changes(DiskMoment::EXIT);
    EXPECT_EQ(questions_asked, 0);
    EXPECT_EQ(dir.read("game.cdt"), "old");
}

// A file nobody may write is not written over, even by the superuser; the recording stays.
TEST_F(TapeWriteBack, AReadOnlyTapeIsKept) {
    settings.disk_write_back = DISK_WRITE_ALWAYS;
    recorded_tape_from("game.cdt");
    chmod(dir.file("game.cdt").c_str(), 0444);
    keep_tape_changes(DiskMoment::EXIT);
    EXPECT_EQ(dir.read("game.cdt"), "old");
    EXPECT_TRUE(tape_deck.recorded);
}

TEST(TapeWriteBackText, TheQuestion) {
    char text[64];
    disk_change_question_text(TAPE_DECK, text, sizeof text);
    EXPECT_STREQ(text, "Tape changed: B = save, Y = discard");
}

} // namespace
