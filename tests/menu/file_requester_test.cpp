// The file requester on directories built in the test: what is listed and in which order, the
// browser's moves through directories and pages, the letter jump, deletion after confirmation,
// the preview of the highlighted game, and what reaches the loader.
#include "menu/file_requester.h"

#include "session/controls.h"
#include "host/display.h"
#include "session/settings.h"
#include "session/file_loading.h"
#include "session/save_slots.h"
#include "menu/virtual_keyboard.h"
#include "support/button_script.h"
#include "support/menu_input.h"
#include "host/png_image.h"
#include "support/png_fixture.h"
#include "support/temp_dir.h"
#include "menu/gui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names come through `listed_entry`, so they are in the order the browser shows, with directories
// carrying a trailing slash.
std::vector<std::string> listed(const RequesterList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.count; ++i) names.push_back(listed_entry(list, i).name);
    return names;
}

// Creates an empty file, or empties an existing one. A failed ASSERT returns from this helper
// only; the calling test records the failure but runs on.
void touch(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fclose(f);
}

// Runs the browser's logic without a display. The settings, the list and the highlighted index are
// globals shared with the requester, so they are put back both before and after a test; otherwise
// one test's directories or highlight would leak into the next.
class Requester : public ::testing::Test {
protected:
    void SetUp() override {
        fill_builtin_defaults();
        std::snprintf(settings.base_dir, SETTINGS_PATH_MAX, "%s", dir.path().c_str());
        std::snprintf(settings.save_dir, SETTINGS_PATH_MAX, "%s/save", dir.path().c_str());
        file_requester_state.file_index = 0;
        reset_requester_directories();
    }
    void TearDown() override {
        fill_builtin_defaults();
        file_requester_state.file_index = 0;
        reset_requester_directories();
    }
    // The browser in `relative` below the test directory.
    BrowserState browser_in(const std::string& relative, int kind) {
        // The zeroed state starts with the window at the top and no letter jump remembered.
        // `relative` has to end in a slash, because names are appended to the directory as it
        // stands.
        BrowserState state{};
        std::snprintf(state.dir, sizeof state.dir, "%s/%s", dir.path().c_str(), relative.c_str());
        state.kind = kind;
        // The entries go into the one global list, so opening a second browser replaces the list
        // of the first. `press` and `highlighted` work on that same list, and only the latest
        // browser matches it.
        list_directory(state.dir, kind, file_requester_state.list);
        file_requester_state.file_index = 0;
        return state;
    }
    BrowserAction press(BrowserState& state, ButtonMask combination) {
        return browser_handle(state, file_requester_state.list, combination);
    }
    std::string highlighted() const { return listed_entry(file_requester_state.list, file_requester_state.file_index).name; }

    TempDir dir;
};

// Combinations are built by or-ing these masks. The browser gets the whole set of held buttons, so
// LEFT with another button is not the same input as LEFT alone.
const ButtonMask UP = button_bit(BUTTON_UP), DOWN = button_bit(BUTTON_DOWN), LEFT = button_bit(BUTTON_LEFT),
                 RIGHT = button_bit(BUTTON_RIGHT), A = button_bit(BUTTON_A), B = button_bit(BUTTON_B),
                 X = button_bit(BUTTON_X), RTRIGGER = button_bit(BUTTON_RTRIGGER);

TEST_F(Requester, ListsDirectoriesFirstThenFilesOfTheKind) {
    dir.make_dir("d");
    // Extensions match in either case, as b.SNA and A.snz show. Names that start with a dot, names
    // without an extension and readme.txt are listed for none of the kinds below.
    for (const char* name : {"b.SNA", "A.snz", "readme.txt", "c.zip", "d.dsk", "e.kbd", ".hidden.sna", "noext"})
        touch(dir.file("d/" + std::string(name)));
    for (const char* sub : {"d/games", "d/Apps", "d/.config"}) dir.make_dir(sub);
    // Links: to a directory (a directory), to a file (a file), to nothing (left out); a pipe would
    // block whoever opened it and is left out too.
    ASSERT_EQ(symlink(dir.file("d/games").c_str(), dir.file("d/linked").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("d/b.SNA").c_str(), dir.file("d/link.sna").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("d/none.sna").c_str(), dir.file("d/dangling.sna").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("d/pipe.sna").c_str(), 0600), 0);
    struct Case {
        int kind;
        std::vector<std::string> names;
    };
    // Directories come first for every kind, each group sorted without regard to case. The archive
    // c.zip is offered for snapshots, disks and settings, but not for key maps or joysticks.
    const Case cases[] = {
        {FILE_SNAPSHOT, {"..", "Apps/", "games/", "linked/", "A.snz", "b.SNA", "c.zip", "link.sna"}},
        {FILE_DISK, {"..", "Apps/", "games/", "linked/", "c.zip", "d.dsk"}},
        {FILE_KEYMAP, {"..", "Apps/", "games/", "linked/", "e.kbd"}},
        {FILE_JOYSTICK, {"..", "Apps/", "games/", "linked/"}},
        {FILE_SETTINGS, {"..", "Apps/", "games/", "linked/", "c.zip"}},
    };
    for (const Case& c : cases) {
        list_directory(dir.file("d/").c_str(), c.kind, file_requester_state.list);
        EXPECT_EQ(listed(file_requester_state.list), c.names) << "kind " << c.kind;
    }
    list_directory("/", FILE_DISK, file_requester_state.list);
    ASSERT_GT(file_requester_state.list.count, 0);
    EXPECT_STRNE(listed_entry(file_requester_state.list, 0).name, "..") << "the root has no parent";
}

TEST_F(Requester, TheSortKeyFoldsLettersButNotShiftJisPairs) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // The literals are split after a hex escape because C++ would otherwise read a following a or
    // b as further hex digits: "\x82a" is one escape, not two bytes.
    const Case cases[] = {
        {"abc", "ABC", 0},
        {"abc", "ABD", -1},
        {"Zed", "apple", 1},
        {"ab", "abc", -1},
        // Bytes compare as signed: 0xF0 sorts before every ASCII letter.
        {"\xF0", "A", -1},
        // A lead byte keeps the byte after it as it is: 'a' (0x61) after 'B' (0x42).
        {"\x82" "a", "\x82" "B", 1},
        {"\x82" "a", "\x82" "a", 0},
        // After the pair, letters fold again.
        {"\x82" "ax", "\x82" "aX", 0},
        {"\xE0" "b", "\xE0" "B", 1},
        {"\x80" "b", "\x80" "B", 0},
    };
    for (const Case& c : cases) {
        // Only the sign of the comparison is part of the contract, so it is reduced to -1, 0 or 1
        // before it is checked.
        int got = compare_sort_keys(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " / " << c.b;
    }
}

TEST_F(Requester, AHugeDirectoryStopsAt2048EntriesAndStaysSorted) {
    dir.make_dir("big");
    // 7919 shares no factor with 5000, so i * 7919 % 5000 gives each number from 0 to 4999 once,
    // in scrambled order: 0, 2919, 838 and so on. The files are thus not created in sorted order,
    // and a list that merely kept creation order would fail.
    for (int i = 0; i < 5000; ++i) touch(dir.file("big/g" + std::to_string(i * 7919 % 5000) + ".dsk"));
    for (int i = 0; i < 20; ++i) dir.make_dir("big/sub" + std::to_string(i));
    list_directory(dir.file("big/").c_str(), FILE_DISK, file_requester_state.list);
    ASSERT_EQ(file_requester_state.list.count, REQUESTER_MAX_ENTRIES);
    EXPECT_STREQ(listed_entry(file_requester_state.list, 0).name, "..");
    bool files_started = false;
    // Starting at 2 makes entry 1 the first one compared with its successor; entry 0, the "..",
    // was checked above and takes no part in the sorting.
    for (int i = 2; i < file_requester_state.list.count; ++i) {
        const RequesterEntry& before = listed_entry(file_requester_state.list, i - 1);
        const RequesterEntry& entry = listed_entry(file_requester_state.list, i);
        if (!entry.directory) files_started = true;
        EXPECT_FALSE(files_started && entry.directory) << "a directory after the files at " << i;
        // The order starts afresh where the directories end and the files begin, so names are
        // compared only within one group: "g0.dsk" may rightly follow "sub9/".
        if (before.directory == entry.directory) {
            EXPECT_LE(compare_sort_keys(before.name, entry.name), 0) << i;
        }
    }
}

TEST_F(Requester, StrangeNamesAreListedWholeAndCutOnlyOnScreen) {
    // 251 letters and the 4 of ".dsk" make 255 bytes, the longest name common Linux file systems
    // accept.
    const std::string long_name = std::string(251, 'n') + ".dsk";  // 255 bytes
    const std::string latin1 = "caf\xE9-\xFF\x80.dsk";              // not UTF-8
    dir.make_dir("s");
    touch(dir.file("s/" + long_name));
    touch(dir.file("s/" + latin1));
    BrowserState state = browser_in("s/", FILE_DISK);
    EXPECT_EQ(listed(file_requester_state.list), (std::vector<std::string>{"..", latin1, long_name}));
    file_requester_state.file_index = 2;
    // Room for the longest directory and the longest name together, so the path cannot be cut for
    // want of space.
    char path[REQUESTER_PATH_MAX + REQUESTER_NAME_BYTES];
    ASSERT_TRUE(browser_highlighted_path(state, file_requester_state.list, path, sizeof path));
    EXPECT_EQ(std::string(path), dir.file("s/" + long_name)) << "the file picked is the file loaded";

    struct Case {
        const char* text;
        int width;
        const char* shown;
    };
    // The width counts characters on screen, not bytes: an accented letter in UTF-8 takes two
    // bytes and one column, so the third case fits 5 bytes into 3 columns. Short text is padded
    // with blanks. Bytes that form no UTF-8 character, like the lone E9 ones, take one column
    // each.
    const Case cases[] = {
        {"abcdef", 4, "abcd"},
        {"ab", 4, "ab  "},
        // A UTF-8 pair is one character on screen and never split.
        {"\xC3\xA9t\xC3\xA9", 3, "\xC3\xA9t\xC3\xA9"},
        {"ab\xC3\xA9", 2, "ab"},
        {"\xE9\xE9\xE9", 2, "\xE9\xE9"},
    };
    for (const Case& c : cases) {
        char out[64];
        fit_to_width(out, sizeof out, c.text, c.width);
        EXPECT_STREQ(out, c.shown) << c.text;
    }
    // Four bytes hold three characters and the terminator, far fewer than the width asked for, so
    // here the buffer's size is the limit that counts.
    char tiny[4];
    fit_to_width(tiny, sizeof tiny, long_name.c_str(), REQUESTER_NAME_WIDTH);
    EXPECT_STREQ(tiny, "nnn") << "the output size is kept";
}

TEST_F(Requester, DirectoriesThatCannotBeReadListOnlyTheParent) {
    // A directory that does not exist still gives a list with "..", so the player has a way out of
    // it.
    list_directory(dir.file("missing/").c_str(), FILE_DISK, file_requester_state.list);
    EXPECT_EQ(listed(file_requester_state.list), std::vector<std::string>{".."});
    dir.make_dir("locked");
    touch(dir.file("locked/a.dsk"));
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0), 0);
    list_directory(dir.file("locked/").c_str(), FILE_DISK, file_requester_state.list);
    // Root may read a directory whatever its permission bits say, so the empty list can be
    // expected only from an ordinary user.
    if (geteuid() != 0) {
        EXPECT_EQ(listed(file_requester_state.list), std::vector<std::string>{".."});
    }
    // Gives the permissions back, since an ordinary user could not empty the directory, and so not
    // remove it, without them.
    chmod(dir.file("locked").c_str(), 0700);

    // A directory that goes while it is shown: entering it, going up and picking from it are safe.
    dir.make_dir("going");
    dir.make_dir("going/inner");
    touch(dir.file("going/a.kbd"));
    BrowserState state = browser_in("going/", FILE_KEYMAP);
    // The browser has already listed "..", "inner/" and "a.kbd"; now they vanish from the disk
    // behind its back. The order matters because `rmdir` removes empty directories only, so the
    // contents go before "going" itself.
    std::remove(dir.file("going/a.kbd").c_str());
    rmdir(dir.file("going/inner").c_str());
    rmdir(dir.file("going").c_str());
    file_requester_state.file_index = 1;
    // Index 1 is "inner/" in the old list. Entering it changes the directory although it is gone,
    // and the new listing then finds nothing but the parent.
    EXPECT_EQ(press(state, A), BrowserAction::none);
    EXPECT_EQ(listed(file_requester_state.list), std::vector<std::string>{".."});
    EXPECT_EQ(std::string(state.dir), dir.file("going/inner/"));
    EXPECT_EQ(press(state, B), BrowserAction::none);  // ".." goes up, into a directory that is gone too
    EXPECT_EQ(std::string(state.dir), dir.file("going/"));
    EXPECT_EQ(listed(file_requester_state.list), std::vector<std::string>{".."});
    EXPECT_EQ(press(state, X), BrowserAction::none);
    EXPECT_EQ(std::string(state.dir), dir.path() + "/");
    EXPECT_EQ(file_requester_state.file_index, 0) << "the directory left is not there to highlight";
}

TEST_F(Requester, LeavingADirectoryHighlightsTheOneLeft) {
    dir.make_dir("t");
    // The names run from d10 to d69, all of two digits, so sorted order is also numerical order.
    // With ".." at 0 and "d10/" at 1, "d35/" stands at 26.
    for (int i = 0; i < 60; ++i) dir.make_dir("t/d" + std::to_string(10 + i));
    touch(dir.file("t/d35/game.dsk"));
    BrowserState state = browser_in("t/", FILE_DISK);
    file_requester_state.file_index = 26;  // "d35/"
    ASSERT_EQ(highlighted(), "d35/");
    EXPECT_EQ(press(state, B), BrowserAction::none);
    EXPECT_EQ(std::string(state.dir), dir.file("t/d35/"));
    EXPECT_EQ(listed(file_requester_state.list), (std::vector<std::string>{"..", "game.dsk"}));
    EXPECT_EQ(file_requester_state.file_index, 0);
    // X goes up from wherever the highlight is. The browser looks up the directory it came from in
    // the parent's list, highlights it at 26 and puts the window's top at 26 - 3 = 23.
    press(state, X);
    EXPECT_EQ(std::string(state.dir), dir.file("t/"));
    EXPECT_EQ(highlighted(), "d35/");
    EXPECT_EQ(state.top, 23) << "three lines above the directory left";
    // A on ".." is X; the parent's list highlights "t/".
    file_requester_state.file_index = 0;
    press(state, A);
    EXPECT_EQ(std::string(state.dir), dir.path() + "/");
    EXPECT_EQ(highlighted(), "t/");
    // "t/" is at index 1, where three lines above would be negative, so the window stays at the
    // top.
    EXPECT_EQ(state.top, 0);

    // At the root there is no parent to go to, so X has to leave the directory as it is instead of
    // cutting the last slash away.
    BrowserState root{};
    std::snprintf(root.dir, sizeof root.dir, "/");
    list_directory(root.dir, FILE_DISK, file_requester_state.list);
    press(root, X);
    EXPECT_STREQ(root.dir, "/") << "nothing above the root";
}

TEST_F(Requester, PagesMoveByTenAndTheWindowFollowsTheHighlight) {
    dir.make_dir("five");
    for (int i = 0; i < 4; ++i) touch(dir.file("five/f" + std::to_string(i) + ".dsk"));
    BrowserState state = browser_in("five/", FILE_DISK);  // "..", four files
    // A page is ten lines, but the list has only indexes 0 to 4, so the move stops at the last
    // entry instead of overshooting; LEFT stops at 0 in the same way.
    press(state, RIGHT);
    EXPECT_EQ(file_requester_state.file_index, 4);
    press(state, LEFT);
    EXPECT_EQ(file_requester_state.file_index, 0);
    press(state, RIGHT | UP);  // not exactly RIGHT: UP wins
    EXPECT_EQ(file_requester_state.file_index, 0);

    dir.make_dir("thirty");
    for (int i = 0; i < 29; ++i) touch(dir.file("thirty/f" + std::to_string(10 + i) + ".dsk"));
    state = browser_in("thirty/", FILE_DISK);
    // The list holds "..", then 29 files: indexes 0 to 29. The window shows 20 lines, so index 19
    // is the last that needs no scrolling and index 20 moves the top to 1.
    for (int i = 0; i < 19; ++i) press(state, DOWN);
    EXPECT_EQ(state.top, 0);
    press(state, DOWN);
    EXPECT_EQ(file_requester_state.file_index, 20);
    EXPECT_EQ(state.top, 1);
    for (int i = 0; i < 20; ++i) press(state, DOWN);
    EXPECT_EQ(file_requester_state.file_index, 29);
    EXPECT_EQ(state.top, 10);
    // UP goes to 28 and LEFT to 18, which is still inside the window from 10, so the top stays.
    // The next LEFT goes to 8, above the window, and pulls the top up to 8.
    press(state, UP);
    press(state, LEFT);
    EXPECT_EQ(file_requester_state.file_index, 18);
    EXPECT_EQ(state.top, 10);
    press(state, LEFT);
    EXPECT_EQ(state.top, 8);
}

// Repeating a letter goes to the next name with that initial, in either case, and after the last
// one wraps round to the first: alpha, Apple, avocado, alpha. A letter that no name starts with,
// like z, leaves the highlight alone.
TEST_F(Requester, LettersJumpThroughTheNamesWithThatInitial) {
    dir.make_dir("l");
    for (const char* name : {"alpha.dsk", "Apple.dsk", "beta.dsk", "avocado.dsk"}) touch(dir.file("l/" + std::string(name)));
    BrowserState state = browser_in("l/", FILE_DISK);  // "..", alpha, Apple, avocado, beta
    struct Step {
        int character;
        ButtonMask press;  // moved with this instead when not 0
        const char* highlighted;
    };
    // The step after DOWN is the telling one: the highlight is on Apple, so a browser that still
    // remembered the earlier jumps could go on to avocado, yet it goes back to alpha.
    const Step steps[] = {
        {'a', 0, "alpha.dsk"}, {'A', 0, "Apple.dsk"}, {'a', 0, "avocado.dsk"}, {'a', 0, "alpha.dsk"},
        {'b', 0, "beta.dsk"},  {'z', 0, "beta.dsk"},  {'a', 0, "alpha.dsk"},   {0, DOWN, "Apple.dsk"},
        // The move made the browser forget: 'a' starts from the first name again.
        {'a', 0, "alpha.dsk"},
    };
    for (const Step& step : steps) {
        if (step.press)
            press(state, step.press);
        else
            browser_letter_jump(state, file_requester_state.list, step.character);
        EXPECT_EQ(highlighted(), step.highlighted) << char(step.character);
    }
}

TEST_F(Requester, RTriggerAsksBeforeDeletingAFileAndIgnoresDirectories) {
    dir.make_dir("r");
    dir.make_dir("r/sub");
    touch(dir.file("r/x.dsk"));
    BrowserState state = browser_in("r/", FILE_DISK);  // "..", "sub/", "x.dsk"
    file_requester_state.file_index = 1;
    EXPECT_EQ(press(state, RTRIGGER), BrowserAction::none);
    file_requester_state.file_index = 2;
    EXPECT_EQ(press(state, RTRIGGER), BrowserAction::confirm_delete);
    // The deletion request wins over the pick when both buttons are down, so a held RTRIGGER
    // cannot turn into loading the file.
    EXPECT_EQ(press(state, RTRIGGER | B), BrowserAction::confirm_delete) << "RTRIGGER + B asks, it does not load";
    EXPECT_TRUE(dir.exists("r/x.dsk"));
    // `browser_handle` only reports that a confirmation is wanted, and the file is still there at
    // this point. This call deletes without asking, so whoever calls it must have had the answer
    // first.
    browser_delete_highlighted(state, file_requester_state.list);
    EXPECT_FALSE(dir.exists("r/x.dsk"));
    EXPECT_EQ(listed(file_requester_state.list), (std::vector<std::string>{"..", "sub/"}));
    // The deleted file was the last entry, at index 2. The highlight steps back to 1 so that it
    // still points into the shortened list.
    EXPECT_EQ(file_requester_state.file_index, 1);
}

// The whole requester, drawn on the display and driven by scripted buttons.
class RequesterScreen : public Requester {
protected:
    void SetUp() override {
        Requester::SetUp();
        display.splash_wait_ms = 0;
        ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
        // The requester finds its start directories below the working directory, so the process
        // moves into the test's own directory. Without this the tests would read and delete files
        // in the directory they were started from.
        ASSERT_EQ(chdir(dir.path().c_str()), 0) << "the start directories lie below the working directory";
        for (const char* sub : {"kbd", "disk", "save", "txt"}) dir.make_dir(sub);
    }
    void TearDown() override {
        // Reports a failure without returning, so the display is still closed and the base class
        // still cleans up when the way back is gone.
        if (chdir(old_cwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd;
        gui_forget_pictures();
        virtual_keyboard_free();
        display_close();
        Requester::TearDown();
    }
    // Expected paths are built from this instead of `dir.path()`, because `getcwd` gives the path
    // with symbolic links resolved, and the two can differ when the temporary directory is reached
    // through a link.
    static std::string cwd() {
        char buffer[4096];
        return getcwd(buffer, sizeof buffer) ? buffer : ".";
    }
    // Initialised when the fixture is constructed, which is before `SetUp` changes the directory;
    // taken any later it would hold the test's directory.
    std::string old_cwd = cwd();
};

TEST_F(RequesterScreen, OpensInTheStartDirectoryAndThenWhereTheLastFileWasChosen) {
    dir.make_dir("kbd/more");
    dir.write("kbd/more/pad.kbd", "UP=CUR_UP\n");
    dir.write("kbd/top.kbd", "UP=CUR_UP\n");
    EXPECT_EQ(std::string(requester_directory(FILE_KEYMAP)), cwd() + "/kbd/");
    EXPECT_EQ(std::string(requester_directory(FILE_OTHER)), cwd() + "/disk/") << "other kinds use the disk one";
    {
        // "..", "more/", "top.kbd": into more/, then pad.kbd.
        ButtonScript script(press_sequence({"DOWN", "B", "DOWN", "B"}));
        // The result is 1 when a file was loaded and 0 when the player cancelled; a file that was
        // chosen but could not be loaded gives -1, as the keyboard test below shows.
        EXPECT_EQ(file_requester(FILE_KEYMAP, 'A'), 1);
        EXPECT_FALSE(script.ran_out());
    }
    EXPECT_EQ(std::string(requester_directory(FILE_KEYMAP)), cwd() + "/kbd/more/");
    EXPECT_EQ(std::string(requester_directory(FILE_DISK)), cwd() + "/disk/");
    {
        // The second requester opens in more/ with the highlight kept: Y cancels at once.
        ButtonScript script(press_sequence({"Y"}));
        EXPECT_EQ(file_requester(FILE_KEYMAP, 'A'), 0);
        // Index 1 is pad.kbd, the line chosen last time; a fresh start would have been on "..".
        EXPECT_EQ(file_requester_state.file_index, 1);
        EXPECT_EQ(listed(file_requester_state.list), (std::vector<std::string>{"..", "pad.kbd"}));
    }
}

TEST_F(RequesterScreen, DeletesOnlyWhenBConfirms) {
    dir.write("disk/keep.dsk", "x");
    dir.write("disk/lose.dsk", "x");
    {
        // "..", "keep.dsk", "lose.dsk": RTRIGGER on keep.dsk, then A: kept; then SELECT.
        ButtonScript script(press_sequence({"DOWN", "RTRIGGER", "A", "SELECT"}));
        EXPECT_EQ(file_requester(FILE_DISK, 'A'), 0);
        EXPECT_FALSE(script.ran_out());
        EXPECT_TRUE(dir.exists("disk/keep.dsk"));
    }
    {
        // The requester reopens on keep.dsk, where the first script left it, so this one DOWN
        // reaches lose.dsk at index 2. If the highlight were not kept, the same script would
        // delete keep.dsk.
        ButtonScript script(press_sequence({"DOWN", "RTRIGGER", "B", "SELECT"}));
        EXPECT_EQ(file_requester(FILE_DISK, 'A'), 0);
        EXPECT_FALSE(script.ran_out());
        EXPECT_TRUE(dir.exists("disk/keep.dsk"));
        EXPECT_FALSE(dir.exists("disk/lose.dsk"));
        EXPECT_EQ(listed(file_requester_state.list), (std::vector<std::string>{"..", "keep.dsk"}));
    }
}

TEST_F(RequesterScreen, ShowsTheSlotThumbnailAndCommentOfTheHighlightedGame) {
    using namespace png_fixture;
    dir.write("kbd/my_game.kbd", "UP=CUR_UP\n");
    dir.write("kbd/other.kbd", "UP=CUR_UP\n");
    // The first line is longer than the screen shows and a second one follows, so the drawing has
    // to cut the text.
    dir.write("txt/my_game.txt", std::string(70, 'c') + "\nsecond line\n");
    PngLayout red;
    red.width = THUMB_WIDTH;
    red.height = THUMB_HEIGHT;
    red.rows.assign(size_t(THUMB_WIDTH * THUMB_HEIGHT * 3), 0);
    // Pixels are three bytes, red first, so setting every third byte from 0 on gives a picture of
    // plain red.
    for (size_t i = 0; i < red.rows.size(); i += 3) red.rows[i] = 255;
    ASSERT_TRUE(write_png(dir.file("save/sav_my_game_2.png"), red));
    touch(dir.file("save/sav_my_game_2.snz"));

    // "..", "my_game.kbd", "other.kbd": highlight my_game.kbd, and the script runs out with the
    // requester open: SELECT ends it, after the picture was drawn.
    ButtonScript script(press_sequence({"DOWN"}));
    EXPECT_EQ(file_requester(FILE_KEYMAP, 'A'), 0);
    // Both opposite corners are checked, which pins the position as well as the full size of the
    // thumbnail.
    EXPECT_EQ(pixel(display.back_buffer, 180, 135), rgb565(255, 0, 0));
    EXPECT_EQ(pixel(display.back_buffer, 180 + THUMB_WIDTH - 1, 135 + THUMB_HEIGHT - 1), rgb565(255, 0, 0));
    // The comment: " " and 50 characters, the rest cut; its first 'c' at x = 16, on the line at
    // y = 222 (clear of the frame at the bottom).
    uint16_t yellow = rgb565(255, 255, 0);
    bool drawn = false, beyond = false;
    // Characters are 6 pixels wide and the line starts at x = 10, so the leading blank takes 10 to
    // 15 and the first letter 16 to 21. The 51 characters end at 10 + 51 * 6 = 316; from 322 on,
    // one more character further right, no yellow may appear.
    for (int y = 222; y < 232; ++y) {
        for (int x = 16; x < 22; ++x) drawn = drawn || pixel(display.back_buffer, x, y) == yellow;
        for (int x = 10 + 52 * 6; x < 400; ++x) beyond = beyond || pixel(display.back_buffer, x, y) == yellow;
    }
    EXPECT_TRUE(drawn);
    EXPECT_FALSE(beyond);
}

TEST_F(RequesterScreen, StartShowsTheVirtualKeyboardWhoseLettersJump) {
    // The keyboard's pictures are looked for below the working directory, which is now the test's,
    // so the real graphics directory is linked into it.
    ASSERT_EQ(symlink(HANDCPC_RUN_DIR "/graphics", dir.file("graphics").c_str()), 0);
    ASSERT_EQ(virtual_keyboard_load(), 0);
    for (const char* name : {"alpha.dsk", "mango.dsk", "mint.dsk", "nova.dsk"}) dir.write("disk/" + std::string(name), "x");
    struct Case {
        std::vector<std::string> buttons;  // after START; the centre group types 9 m SPACE n
        const char* highlighted;
        int result;
    };
    // Each letter moves the highlight at once. Y types m, so Y twice goes from mango to mint, and
    // Y then A, which types n, ends on nova.
    const Case cases[] = {
        {{"Y", "SELECT", "SELECT"}, "mango.dsk", 0},
        {{"Y", "Y", "SELECT", "SELECT"}, "mint.dsk", 0},
        {{"Y", "A", "SELECT", "SELECT"}, "nova.dsk", 0},
        // UP + LEFT chooses the group of 'a'; Y types it. START hides the keyboard again.
        {{"UP+LEFT+Y", "START", "Y"}, "alpha.dsk", 0},
        // The space bar is B: the highlighted file is loaded (a disk image that is no image).
        {{"Y", "B"}, "mango.dsk", -1},
    };
    for (const Case& c : cases) {
        file_requester_state.file_index = 0;
        std::vector<std::string> buttons = {"START"};
        buttons.insert(buttons.end(), c.buttons.begin(), c.buttons.end());
        ButtonScript script(press_sequence(buttons));
        // The last case gives -1 because the files contain just "x": the choice reaches the
        // loader, which refuses it. The highlight stays on the file.
        EXPECT_EQ(file_requester(FILE_DISK, 'B'), c.result) << c.highlighted;
        EXPECT_FALSE(script.ran_out()) << c.highlighted;
        EXPECT_EQ(highlighted(), c.highlighted);
    }
    virtual_keyboard_free();
}

}  // namespace

namespace {

// The requester's last picture, read back as the player sees it.
png_fixture::DecodedPng requester_picture(const TempDir& dir) {
    // An EXPECT is used because ASSERT can only stand in a function that returns nothing. When
    // saving fails, the callers are stopped by their own check of `ok`.
    EXPECT_TRUE(save_display_png(dir.file("shown.png").c_str()));
    return png_fixture::decode_png(dir.file("shown.png"));
}

}  // namespace

// The right side says what is loaded and from where; an empty folder says so in the list; the
// list keeps 8 pixels from the frame.
TEST_F(RequesterScreen, SaysWhatItLoadsFromWhichFolderAndWhenTheFolderIsEmpty) {
    // `SetUp` creates neither of these two; they stay empty so that the snapshot and tape
    // requesters have nothing to list.
    dir.make_dir("snap");
    dir.make_dir("tape");
    dir.write("kbd/pad.kbd", "UP=CUR_UP\n");
    struct Case {
        int kind;
        char drive;
        const char* title;
        const char* folder;
        bool empty;
    };
    const Case cases[] = {
        {FILE_DISK, 'A', "Load Disk A", "disk/", true},
        {FILE_DISK, 'B', "Load Disk B", "disk/", true},
        {FILE_SNAPSHOT, 'A', "Load Snapshot", "snap/", true},
        {FILE_TAPE, 'A', "Load Tape", "tape/", true},
        {FILE_KEYMAP, 'A', "Load Key map", "kbd/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        {
            // An empty script presses nothing: the requester draws itself and is then ended by the
            // SELECT that comes when a script runs out, so its last picture can be examined.
            ButtonScript script(press_sequence({}));
            EXPECT_EQ(file_requester(c.kind, c.drive), 0);
        }
        png_fixture::DecodedPng shown = requester_picture(dir);
        ASSERT_TRUE(shown.ok);
        EXPECT_EQ(menu_text_at(shown, 186, 15, int(std::strlen(c.title)), 255, 255, 255), c.title);
        EXPECT_EQ(menu_text_at(shown, 186, 35, 7, 255, 255, 0), "Folder:");
        char folder[REQUESTER_PATH_MAX];
        // The temporary directory's path can be longer than the 33 characters there is room for,
        // so the expected text is shortened by the same function as the screen's.
        fit_in_middle(folder, sizeof folder, (cwd() + "/" + c.folder).c_str(), 33);
        EXPECT_EQ(menu_text_at(shown, 186, 45, int(std::strlen(folder)), 128, 128, 255), folder);
        EXPECT_EQ(menu_text_at(shown, 8, 15, 2, 0, 255, 255), "..") << "8 pixels in from the frame";
        // The second row of the list is read in yellow. In an empty folder it holds the 13 letters
        // of the message; in kbd/ it holds a file name in another colour, so looking for yellow
        // finds 13 blanks.
        EXPECT_EQ(menu_text_at(shown, 8, 25, 13, 255, 255, 0), c.empty ? "No files here" : "             ");
    }
}

// A name longer than its row keeps its end: the two sides of a game are told apart.
TEST_F(RequesterScreen, ALongNameShowsItsEnd) {
    // The two names differ only near the end. Cut on the right, both rows would read the same.
    const std::string side_a = "The Very Long Adventure of the Castle (1987) Side A.dsk";
    const std::string side_b = "The Very Long Adventure of the Castle (1987) Side B.dsk";
    dir.write("disk/" + side_a, "x");
    dir.write("disk/" + side_b, "x");
    {
        ButtonScript script(press_sequence({"DOWN"}));
        EXPECT_EQ(file_requester(FILE_DISK, 'A'), 0);
    }
    png_fixture::DecodedPng shown = requester_picture(dir);
    ASSERT_TRUE(shown.ok);
    // The 28 columns are filled by the first 12 characters, three dots and the last 13. Side A is
    // in the highlight's colour because DOWN moved onto it; Side B has the colour of the other
    // rows.
    EXPECT_EQ(menu_text_at(shown, 8, 25, REQUESTER_NAME_WIDTH, 0, 255, 255), "The Very Lon...7) Side A.dsk");
    EXPECT_EQ(menu_text_at(shown, 8, 35, REQUESTER_NAME_WIDTH, 128, 128, 255), "The Very Lon...7) Side B.dsk");
}

// Each kind of requester comes back to its own highlighted line; a snapshot chosen in between
// does not move the disk requester's.
TEST_F(RequesterScreen, EachKindKeepsItsOwnHighlightedLine) {
    dir.make_dir("snap");
    for (const char* name : {"a.dsk", "b.dsk", "c.dsk"}) dir.write("disk/" + std::string(name), "x");
    for (const char* name : {"x.sna", "y.sna"}) dir.write("snap/" + std::string(name), "x");
    // The script lives inside the lambda, so each requester gets its own buttons and no press is
    // carried over into the next one.
    auto open = [](int kind, std::vector<std::string> buttons) {
        ButtonScript script(press_sequence(buttons));
        file_requester(kind, 'A');
        EXPECT_FALSE(script.ran_out());
    };
    // Y cancels, so nothing is loaded here: the line is remembered on leaving, not only when a
    // file is chosen. Three DOWNs end on c.dsk at 3, and the snapshot's single DOWN on x.sna at 1.
    open(FILE_DISK, {"DOWN", "DOWN", "DOWN", "Y"});
    open(FILE_SNAPSHOT, {"DOWN", "Y"});
    open(FILE_DISK, {"Y"});
    EXPECT_EQ(file_requester_state.file_index, 3);
    open(FILE_SNAPSHOT, {"Y"});
    EXPECT_EQ(file_requester_state.file_index, 1);
}

// Where each kind was last used is kept in set/folders.txt for the next run; a line naming what
// is no longer a folder, a relative path or a line too long is passed over.
TEST_F(RequesterScreen, TheFoldersLastUsedAreKeptBetweenRuns) {
    dir.make_dir("set");
    dir.make_dir("kbd/more");
    dir.write("kbd/more/pad.kbd", "UP=CUR_UP\n");
    {
        // "..", "more/": into more/, then pad.kbd.
        ButtonScript script(press_sequence({"DOWN", "B", "DOWN", "B"}));
        EXPECT_EQ(file_requester(FILE_KEYMAP, 'A'), 1);
    }
    // The line holds the absolute directory with its closing slash, not the file chosen in it.
    EXPECT_NE(dir.read("set/folders.txt").find("keymap=" + cwd() + "/kbd/more/\n"), std::string::npos)
        << dir.read("set/folders.txt");

    reset_requester_directories();  // the next run
    // The reset has dropped what was held in memory, so this answer can only come from the file.
    // Disks were never loaded from anywhere, so they still start in the default directory.
    EXPECT_EQ(std::string(requester_directory(FILE_KEYMAP)), cwd() + "/kbd/more/");
    EXPECT_EQ(std::string(requester_directory(FILE_DISK)), cwd() + "/disk/");

    // One bad line of each sort: a folder that does not exist, a relative path, a path of 9000
    // characters, a file in place of a folder, a line without "=", one with nothing before it, and
    // one whose name is not text. None of them may stop the reading or replace a default.
    dir.write("set/folders.txt", "disk=" + cwd() + "/gone/\nsnapshot=snap/\ntape=/" + std::string(9000, 'x') +
                                     "/\nkeymap=" + cwd() + "/kbd/more/pad.kbd\ncheats\n=\n\xff\xfe=\x01\n");
    reset_requester_directories();
    EXPECT_EQ(std::string(requester_directory(FILE_DISK)), cwd() + "/disk/");
    // The default is returned although this test never created snap/ or tape/; only folders read
    // from the file have to exist.
    EXPECT_EQ(std::string(requester_directory(FILE_SNAPSHOT)), cwd() + "/snap/");
    EXPECT_EQ(std::string(requester_directory(FILE_TAPE)), cwd() + "/tape/");
    EXPECT_EQ(std::string(requester_directory(FILE_KEYMAP)), cwd() + "/kbd/");
}
