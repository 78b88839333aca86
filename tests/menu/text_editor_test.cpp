// The text editor driven by scripted buttons over the dummy display: typing through the virtual
// keyboard, the editing buttons, saving on leaving, and files it must not write back.
#include "menu/text_editor.h"
#include "session/session.h"

#include "host/display.h"
#include "session/settings.h"
#include "session/save_slots.h"
#include "menu/gui.h"
#include "menu/virtual_keyboard.h"
#include "support/button_script.h"
#include "support/menu_input.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        fill_builtin_defaults();
        std::snprintf(settings.base_dir, SETTINGS_PATH_MAX, "%s", dir.path().c_str());
        set_game_name("GAME");
        dir.make_dir("txt");
        display.splash_wait_ms = 0;
        ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
    }
    void TearDown() override {
        gui_forget_pictures();
        virtual_keyboard_free();
        display_close();
        fill_builtin_defaults();
        set_game_name("default");
    }
    std::string comment() const { return dir.file("txt/GAME.txt"); }
    TempDir dir;
};

TEST(EditorRepeat, NewCombinationsActAtOnceHeldOnesEvery150msQuickerAfterASlowReading) {
    struct Step {
        ButtonMask mask;
        uint32_t at_us;
        bool acts;
    };
    const ButtonMask R = button_bit(BUTTON_RIGHT), L = button_bit(BUTTON_LEFT);
    const Step steps[] = {
        {R, 1000000, true},  {R, 1100000, false}, {R, 1150000, false}, {R, 1160000, true},
        {L, 1170000, true},  {0, 1180000, false}, {L, 1190000, true},
        // A reading 400 ms after the last one: the next repetition comes 10 ms later.
        {L, 1590000, true},  {L, 1595000, false}, {L, 1600001, false},
    };
    EditorRepeat repeat{};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "at " << s.at_us);
        EXPECT_EQ(editor_repeat_accepts(repeat, s.mask, s.at_us), s.acts);
    }
    // Held without a slow reading: 150 ms again.
    repeat = EditorRepeat{};
    EXPECT_TRUE(editor_repeat_accepts(repeat, R, 0));
    EXPECT_FALSE(editor_repeat_accepts(repeat, R, 100000));
    EXPECT_TRUE(editor_repeat_accepts(repeat, R, 200000));
}

TEST_F(Editor, TypesACommentThroughTheVirtualKeyboardAndSavesItOnLeaving) {
    session.has_comment = 0;
    std::vector<std::string> chords = {"START"};
    for (char c : std::string("hi")) chords.push_back(vkb_chord_for(c));
    chords.push_back("SELECT");  // hides the keyboard
    chords.push_back("A");       // a blank
    chords.push_back("B");       // a new line
    chords.push_back("START");
    chords.push_back(vkb_chord_for('o'));
    chords.push_back("START");   // hides it again
    chords.push_back("SELECT");  // saves and leaves
    {
        ButtonScript script(press_sequence(chords));
        text_editor(comment().c_str());
        EXPECT_FALSE(script.ran_out());
    }
    EXPECT_EQ(dir.read("txt/GAME.txt"), "hi \r\no\r\n");
    EXPECT_EQ(session.has_comment, 1);

    // Reopened, the document goes on at the cursor: backspace everything and leave removes it.
    {
        ButtonScript script(press_sequence({"X", "X", "X", "X", "X", "X", "SELECT"}));
        text_editor(comment().c_str());
    }
    EXPECT_FALSE(dir.exists("txt/GAME.txt"));
    EXPECT_EQ(session.has_comment, 0);
}

TEST_F(Editor, AFileTooBigToHoldIsNeverWrittenBack) {
    std::string big(3000, 'z');
    dir.write("txt/GAME.txt", big + "\r\n");
    {
        ButtonScript script(press_sequence({"A", "B", "X", "SELECT"}));
        text_editor(comment().c_str());
    }
    EXPECT_EQ(dir.read("txt/GAME.txt"), big + "\r\n");
}

TEST_F(Editor, LeavingWithoutAChangeWritesNothing) {
    dir.write("txt/GAME.txt", "keep\n");
    {
        ButtonScript script(press_sequence({"DOWN", "RIGHT", "LTRIGGER+RIGHT", "SELECT"}));
        text_editor(comment().c_str());
    }
    EXPECT_EQ(dir.read("txt/GAME.txt"), "keep\n");
}

}  // namespace
