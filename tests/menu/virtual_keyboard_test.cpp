// The virtual keyboard: what each button combination types, the edge detection, the skin list
// and its pictures, and where the pictures are drawn.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "host/display.h"
#include "session/settings.h"
#include "menu/virtual_keyboard.h"
#include "menu/virtual_keyboard_art.h"
#include "support/png_fixture.h"
#include "menu/gui.h"

using namespace png_fixture;

namespace {

// Feeds button masks to the keyboard and checks the returned codes, then builds skin folders of
// one-coloured pictures and reads pixels back from the display's buffer. The tests share the
// global `virtual_keyboard`, so they start from `fresh_keyboard` where an earlier press could
// change the result. The skin tests also change `settings`, `keyboard_skins` and the working
// directory, which the fixture sets up and puts back. For drawing, the order is skin files,
// `display_open`, load, place, draw.
constexpr ButtonMask UP = button_bit(BUTTON_UP), DOWN = button_bit(BUTTON_DOWN);
constexpr ButtonMask LEFT = button_bit(BUTTON_LEFT), RIGHT = button_bit(BUTTON_RIGHT);
constexpr ButtonMask X = button_bit(BUTTON_X), Y = button_bit(BUTTON_Y);
constexpr ButtonMask A = button_bit(BUTTON_A), B = button_bit(BUTTON_B);
constexpr ButtonMask LT = button_bit(BUTTON_LTRIGGER), RT = button_bit(BUTTON_RTRIGGER);
constexpr ButtonMask SELECT = button_bit(BUTTON_SELECT), START = button_bit(BUTTON_START);

// Puts the selection on the centre cell (row 1, column 1) of the unshifted letters with nothing
// held. The values follow the declaration order of the struct's fields, so a field added or moved
// there must be matched here. The position goes back to 0, 0 as well, so a drawing test calls
// `virtual_keyboard_place` after this, not before.
void fresh_keyboard() { virtual_keyboard = {1, 1, false, VKB_LETTERS, 0, true, 0, 0}; }

// One press: the buttons go down together (after nothing was held) and are let go again.
int press(ButtonMask mask) {
    // The look with nothing held makes the following mask count as a new press, and the last one
    // does the same for the next caller. Layout survives between calls, which lets a test switch
    // it with one press and type with the next.
    virtual_keyboard_select(0, 0);
    int typed = virtual_keyboard_select(mask, 0);
    virtual_keyboard_select(0, 0);
    return typed;
}

// Directions pick one of nine cells, the face button picks a character in it, and RTRIGGER picks
// the shifted one: UP + LEFT + X is ',' and with RTRIGGER '^'. Opposite directions cancel, so UP +
// DOWN + A gives the 'n' of the centre. Directions or RTRIGGER without a face button type nothing.
TEST(VirtualKeyboard, EachCombinationTypesItsCharacter) {
    struct Case {
        ButtonMask mask;
        int typed;
    } cases[] = {
        {UP | LEFT | X, ','},       {UP | LEFT | X | RT, '^'}, {A, 'n'},         {Y, 'm'},
        {B, ' '},                   {X, 9},                    {DOWN | RIGHT | A, 'z'},
        {DOWN | RIGHT | A | RT, 'Z'}, {RIGHT | B, 'p'},        {DOWN | LEFT | Y, 'r'},
        {UP | RIGHT | A, 'i'},      {UP | DOWN | A, 'n'},      {LEFT | RIGHT | Y, 'm'},  // both = neither
        {UP | Y | RT, 'D'},         {DOWN | X | RT, ';'},      {SELECT, VKB_MAIN_MENU},   {START, VKB_CLOSE},
        {0, VKB_NOTHING},           {RT, VKB_NOTHING},
    };
    for (const Case& c : cases) {
        fresh_keyboard();
        EXPECT_EQ(press(c.mask), c.typed) << "mask " << c.mask;
    }
}

// With several buttons going down in one look only one of them counts. X wins over Y, Y over B and
// B over A; a face button also wins over SELECT, START and LTRIGGER, so the fourth case still
// types the centre 'n' of the letters.
TEST(VirtualKeyboard, FaceButtonsTakePriorityXYBA) {
    struct Case {
        ButtonMask mask;
        int typed;
    } cases[] = {{X | Y | B | A, 9}, {Y | B | A, 'm'}, {B | A, ' '}, {A | SELECT | START | LT, 'n'}, {SELECT | START, 1}};
    for (const Case& c : cases) {
        fresh_keyboard();
        EXPECT_EQ(press(c.mask), c.typed) << "mask " << c.mask;
    }
}

// The keyboard is reset just once here, because the presses depend on the layout left by the first
// LTRIGGER. The second LTRIGGER leads back to the letters, shown by UP + LEFT + X typing ',' again
// instead of 3.
TEST(VirtualKeyboard, LtriggerTogglesTheNumbersLayout) {
    fresh_keyboard();
    EXPECT_EQ(press(LT), VKB_NOTHING);
    EXPECT_EQ(virtual_keyboard.layout, VKB_NUMBERS);
    EXPECT_EQ(press(UP | LEFT | X), 3) << "CONTROL";
    EXPECT_EQ(press(RIGHT | A), '6');
    EXPECT_EQ(press(RIGHT | B), 10) << "ENTER";
    EXPECT_EQ(press(DOWN | RIGHT | B), '0');
    EXPECT_EQ(press(DOWN | X | RT), '~');
    EXPECT_EQ(press(Y | RT), 0) << "an empty place types nothing";
    EXPECT_EQ(press(LT), VKB_NOTHING);
    EXPECT_EQ(press(UP | LEFT | X), ',');
}

// A press counts only if no face button was down at the previous look. X added to a held A is
// therefore lost, and it stays lost after A is let go, since X itself was down by then. Only a
// look with nothing held makes X type 9.
TEST(VirtualKeyboard, ACharacterComesOncePerPress) {
    fresh_keyboard();
    EXPECT_EQ(virtual_keyboard_select(A, 0), 'n');
    EXPECT_EQ(virtual_keyboard_select(A, 0), VKB_NOTHING) << "held";
    EXPECT_EQ(virtual_keyboard_select(A | UP, 0), VKB_NOTHING) << "moving while a face button is held";
    EXPECT_EQ(virtual_keyboard_select(A | X, 0), VKB_NOTHING) << "X while A is held";
    EXPECT_EQ(virtual_keyboard_select(X, 0), VKB_NOTHING) << "X still held after A";
    EXPECT_EQ(virtual_keyboard_select(0, 0), VKB_NOTHING);
    EXPECT_EQ(virtual_keyboard_select(X, 0), 9);
    // Directions and RTRIGGER alone do not count as held buttons.
    EXPECT_EQ(virtual_keyboard_select(UP | RT, 0), VKB_NOTHING);
    EXPECT_EQ(virtual_keyboard_select(0, 0), VKB_NOTHING);
    EXPECT_EQ(virtual_keyboard_select(UP | LEFT | RT | Y, 0), 'A');
}

// START both shows and hides the keyboard. Without priming, the press that showed it would be read
// as a new one at the first look and close it at once; here it has to be let go first.
TEST(VirtualKeyboard, PrimingTakesTheShowingButtonAsAlreadyHeld) {
    fresh_keyboard();
    virtual_keyboard_prime(START | UP);
    EXPECT_EQ(virtual_keyboard_select(START, 0), VKB_NOTHING);
    EXPECT_EQ(virtual_keyboard_select(0, 0), VKB_NOTHING);
    EXPECT_EQ(virtual_keyboard_select(START, 0), VKB_CLOSE);
}

// `virtual_keyboard_observe` tracks the buttons between two selects without typing. It can't
// simply store the latest mask as held: Y, seen going down after nothing was held, must still type
// 'm' at the next select. X seen going down beside Y stays refused.
TEST(VirtualKeyboard, AButtonLetGoBetweenLooksMakesTheNextPressANewOne) {
    fresh_keyboard();
    EXPECT_EQ(virtual_keyboard_select(A, 0), 'n');
    virtual_keyboard_observe(0);       // A let go while the typed key is held
    virtual_keyboard_observe(Y);       // Y pressed
    EXPECT_EQ(virtual_keyboard_select(Y, 0), 'm');
    virtual_keyboard_observe(Y | X);   // X pressed while Y is still held: a roll-over
    EXPECT_EQ(virtual_keyboard_select(X, 0), VKB_NOTHING) << "Y was still held at the last look";
}

// Selecting raises the flag only when row, column, shift or layout changes what is shown, and
// drawing clears it. UP moves row 1 to row 0, RTRIGGER then changes the shift alone, and repeating
// the same mask changes nothing.
TEST(VirtualKeyboard, TheRedrawFlagFollowsWhatThePictureShows) {
    fresh_keyboard();
    virtual_keyboard.redraw = false;
    virtual_keyboard_select(0, 0);
    EXPECT_FALSE(virtual_keyboard.redraw);
    virtual_keyboard_select(UP, 0);
    EXPECT_TRUE(virtual_keyboard.redraw);
    EXPECT_EQ(virtual_keyboard.row, 0);
    virtual_keyboard.redraw = false;
    virtual_keyboard_select(UP | RT, 0);
    EXPECT_TRUE(virtual_keyboard.redraw) << "shift";
    virtual_keyboard.redraw = false;
    virtual_keyboard_select(UP | RT, 0);
    EXPECT_FALSE(virtual_keyboard.redraw);
}

// Zero marks an empty place and needs no legend. Codes above 32 are their own legend, while the
// blank and control codes such as 9 need a text of one to three characters, as they have no
// visible shape.
TEST(VirtualKeyboard, EveryPrintableCharacterOfTheLayoutsHasALegend) {
    for (int i = 0; i < VKB_TABLE_SIZE; ++i) {
        uint8_t c = vkb_characters[i];
        if (i % VKB_GROUP_BYTES == 4) {
            EXPECT_EQ(c, 0) << "the fifth byte of every group";
            continue;
        }
        if (c == 0) continue;
        EXPECT_STRNE(vkb_legend(c), "") << "character " << int(c);
        EXPECT_LE(std::string(vkb_legend(c)).size(), 3u);
        if (c > 32) {
            EXPECT_EQ(std::string(vkb_legend(c)), std::string(1, char(c)));
        }
    }
}

// The keyboard sits 250 to the right of and 90 below the given corner, and negative corners are
// allowed: -48 gives 250 - 48 = 202 and 90 - 48 = 42.
TEST(VirtualKeyboard, PlacedRelativeToTheDisplaysCorner) {
    virtual_keyboard_place(0, 0);
    EXPECT_EQ(virtual_keyboard.x, 250);
    EXPECT_EQ(virtual_keyboard.y, 90);
    virtual_keyboard_place(-48, -48);
    EXPECT_EQ(virtual_keyboard.x, 202);
    EXPECT_EQ(virtual_keyboard.y, 42);
}

// ---- Skins on disk ----

// A run directory with skins in graphics/, entered for the test and left afterwards.
class KeyboardSkins : public ::testing::Test {
protected:
    // Skin paths are relative, so the test has to stand in the temporary directory. The display
    // isn't opened here; tests that load pictures do it themselves.
    void SetUp() override {
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        mkdir("graphics", 0755);
        display.splash_wait_ms = 0;
        saved_skin = settings.host_kbd_skin;
    }
    // Returning to the old directory comes before the fixture's members are destroyed, so the
    // process no longer stands in `dir` when that object goes. The skin setting is restored
    // because tests and a failed reload write to it.
    void TearDown() override {
        gui_forget_pictures();
        virtual_keyboard_free();
        display_close();
        settings.host_kbd_skin = saved_skin;
        ASSERT_EQ(chdir(old_cwd), 0);
    }

    // Colour of picture `role` of combination `c` in skin number `skin`; cells add their index.
    static uint16_t colour_of(int skin, int c, int role, int cell = 0) {
        // Red and blue both depend on the cell, so skin 1 cell 0 (red 40, blue 200) differs from
        // skin 0 cell 5 (red 40, blue 160). Green steps by 60 per combination and 20 per role,
        // which keeps three roles apart. Steps of 8 survive the loss of the three low bits in
        // RGB565. `write_picture` must use the same formula.
        return rgb565(40 * skin + 8 * cell, 60 * c + 20 * role, 200 - 8 * cell);
    }

    // The twelve pictures of a skin, each of one colour (cells one colour per cell).
    void make_skin(const std::string& name, int skin) {
        // The result is ignored on purpose: when the folder exists, the call only rewrites the
        // pictures, which is how a spoiled skin is repaired.
        mkdir(("graphics/" + name).c_str(), 0755);
        for (int c = 0; c < VKB_COMBINATIONS; ++c)
            for (int role = 0; role < VKB_ROLES; ++role)
                write_picture("graphics/" + name + "/" + vkb_picture_names[c][role], skin, c, role);
    }

    // A `side` of 0 means the right size for the role; another value makes a picture of the wrong
    // size. The assertion at the end leaves only this helper, so the calling test is marked as
    // failed but runs on.
    void write_picture(const std::string& path, int skin, int c, int role, int side = 0) {
        if (!side) side = role == VKB_ROLE_CELLS ? VKB_CELLS_PICTURE_SIZE : VKB_PICTURE_SIZE;
        PngLayout png;
        png.width = png.height = side;
        png.rows.resize(size_t(side) * side * 3);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                // Cells are numbered row by row in a 3 by 3 grid: the third row's second cell is 3
                // * 2 + 1 = 7.
                int cell = role == VKB_ROLE_CELLS ? 3 * (y / VKB_CELL_SIZE) + x / VKB_CELL_SIZE : 0;
                uint8_t* p = &png.rows[(size_t(y) * side + x) * 3];
                p[0] = uint8_t(40 * skin + 8 * cell);
                p[1] = uint8_t(60 * c + 20 * role);
                p[2] = uint8_t(200 - 8 * cell);
            }
        ASSERT_TRUE(write_png(path, png));
    }

    std::string skin_names() {
        std::string all;
        for (int i = 0; i < keyboard_skins.count; ++i) all += keyboard_skins.names[i] + std::string(" ");
        return all;
    }

    TempDir dir;
    char old_cwd[4096];
    int saved_skin;
};

// The order ignores case, or "Blue" would come before "amber". Listed names carry a trailing
// slash.
TEST_F(KeyboardSkins, FoldersAreListedSortedWithoutFilesOrHiddenOnes) {
    for (const char* name : {"red", "Blue", ".hidden", "amber", "zz"}) mkdir((std::string("graphics/") + name).c_str(), 0755);
    ASSERT_TRUE(write_file("graphics/file.png", {1, 2, 3}));
    list_keyboard_skins(VKB_SKIN_DIR);
    EXPECT_EQ(skin_names(), "amber/ Blue/ red/ zz/ ");
}

// An index is valid from 0 to count - 1, so 2 is stale with two skins. The name "default" matches
// in any case, and the list must be read again before a new folder is seen.
TEST_F(KeyboardSkins, AnUnsetOrStaleIndexChoosesDefaultElseTheFirst) {
    mkdir("graphics/blue", 0755);
    mkdir("graphics/red", 0755);
    list_keyboard_skins(VKB_SKIN_DIR);
    EXPECT_EQ(choose_keyboard_skin(-1), 0) << "blue, with no default";
    EXPECT_EQ(choose_keyboard_skin(1), 1);
    EXPECT_EQ(choose_keyboard_skin(2), 0);
    mkdir("graphics/DEFAULT", 0755);
    list_keyboard_skins(VKB_SKIN_DIR);
    EXPECT_EQ(skin_names(), "blue/ DEFAULT/ red/ ");
    EXPECT_EQ(choose_keyboard_skin(-1), 1);
    EXPECT_EQ(choose_keyboard_skin(99), 1);
}

TEST_F(KeyboardSkins, LoadingWithoutSkinsOrWithABadPictureFails) {
    ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
    settings.host_kbd_skin = -1;
    EXPECT_EQ(virtual_keyboard_load(), 1) << "no skin at all";
    EXPECT_FALSE(virtual_keyboard_loaded());

    make_skin("default", 0);
    struct Case {
        const char* what;
        std::function<void()> spoil;
    } cases[] = {
        {"missing", [] { std::remove("graphics/default/nums_c_t.png"); }},
        {"truncated", [] {
             std::vector<uint8_t> bytes = read_file("graphics/default/keys_s.png");
             bytes.resize(bytes.size() / 2);
             write_file("graphics/default/keys_s.png", bytes);
         }},
        {"not a picture", [] { write_file("graphics/default/keys.png", std::vector<uint8_t>(300, 0x89)); }},
        {"wrong size", [this] { write_picture("graphics/default/nums_s_c.png", 0, 3, VKB_ROLE_CELLS, 150); }},
    };
    // Each round rewrites the whole skin first, so just one picture is bad at a time. One bad
    // picture is enough to reject the skin, and the good load after the loop shows that earlier
    // failures leave nothing behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_skin("default", 0);
        c.spoil();
        EXPECT_EQ(virtual_keyboard_load(), 1);
        EXPECT_FALSE(virtual_keyboard_loaded());
        EXPECT_EQ(virtual_keyboard_link.select, nullptr) << "START shows nothing without pictures";
    }
    make_skin("default", 0);
    EXPECT_EQ(virtual_keyboard_load(), 0);
    EXPECT_TRUE(virtual_keyboard_loaded());
    EXPECT_NE(virtual_keyboard_link.select, nullptr);
}

// Cells are 64 pixels wide but placed 43 apart, at 0, 43 and 86, so neighbours overlap and the
// last ends at 86 + 64 = 150, the keyboard's edge. The pixels read lie just inside and outside
// these borders.
TEST_F(KeyboardSkins, DrawingCopiesTheKeyboardAndTheSelectedCell) {
    make_skin("default", 0);
    ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
    settings.host_kbd_skin = -1;
    ASSERT_EQ(virtual_keyboard_load(), 0);
    fresh_keyboard();
    virtual_keyboard_place(-48, -48);
    const int x0 = 202, y0 = 42;

    fill_display(0);
    virtual_keyboard_draw();
    EXPECT_FALSE(virtual_keyboard.redraw);
    // Centre selected: the first picture, the centre cell over it at (43, 43).
    EXPECT_EQ(pixel(display.back_buffer, x0, y0), colour_of(0, 0, VKB_ROLE_CENTRE));
    EXPECT_EQ(pixel(display.back_buffer, x0 + 149, y0 + 149), colour_of(0, 0, VKB_ROLE_CENTRE));
    EXPECT_EQ(pixel(display.back_buffer, x0 + 43, y0 + 43), colour_of(0, 0, VKB_ROLE_CELLS, 4));
    EXPECT_EQ(pixel(display.back_buffer, x0 + 106, y0 + 106), colour_of(0, 0, VKB_ROLE_CELLS, 4));
    EXPECT_EQ(pixel(display.back_buffer, x0 + 107, y0 + 107), colour_of(0, 0, VKB_ROLE_CENTRE));
    EXPECT_EQ(pixel(display.back_buffer, x0 - 1, y0), 0);
    EXPECT_EQ(pixel(display.back_buffer, x0 + 150, y0), 0);

    // DOWN + RIGHT with shift: the second picture of letters-shifted, cell 8 at (86, 86).
    virtual_keyboard_select(DOWN | RIGHT | RT, 0);
    virtual_keyboard_draw();
    EXPECT_EQ(pixel(display.back_buffer, x0, y0), colour_of(0, 1, VKB_ROLE_OTHER));
    EXPECT_EQ(pixel(display.back_buffer, x0 + 86, y0 + 86), colour_of(0, 1, VKB_ROLE_CELLS, 8));
    EXPECT_EQ(pixel(display.back_buffer, x0 + 85, y0 + 86), colour_of(0, 1, VKB_ROLE_OTHER));

    // Numbers, UP + LEFT: cell 0 at the corner.
    virtual_keyboard_select(LT, 0);
    virtual_keyboard_select(UP | LEFT, 0);
    virtual_keyboard_draw();
    EXPECT_EQ(pixel(display.back_buffer, x0 + 100, y0 + 100), colour_of(0, 2, VKB_ROLE_OTHER));
    EXPECT_EQ(pixel(display.back_buffer, x0, y0), colour_of(0, 2, VKB_ROLE_CELLS, 0));
    EXPECT_EQ(pixel(display.back_buffer, x0 + 63, y0 + 63), colour_of(0, 2, VKB_ROLE_CELLS, 0));
    fresh_keyboard();
}

// Indexes follow the sorted list, not the colour numbers: "green" is index 2 but was painted as
// skin 1. "broken" at index 0 lacks one picture, so its reload must put the setting back to 2 and
// leave the green pictures in use.
TEST_F(KeyboardSkins, ReloadSwitchesSkinsAndKeepsTheOldPicturesWhenTheNewOnesFail) {
    make_skin("default", 0);
    make_skin("green", 1);
    make_skin("broken", 2);
    std::remove("graphics/broken/keys.png");
    ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
    settings.host_kbd_skin = -1;
    ASSERT_EQ(virtual_keyboard_load(), 0);
    list_keyboard_skins(VKB_SKIN_DIR);
    ASSERT_EQ(skin_names(), "broken/ default/ green/ ");
    EXPECT_EQ(virtual_keyboard_skin(), 1);
    fresh_keyboard();
    virtual_keyboard_place(0, 0);

    settings.host_kbd_skin = 2;
    EXPECT_EQ(virtual_keyboard_reload(), 0);
    virtual_keyboard_draw();
    EXPECT_EQ(pixel(display.back_buffer, 250, 90), colour_of(1, 0, VKB_ROLE_CENTRE));

    settings.host_kbd_skin = 0;
    EXPECT_EQ(virtual_keyboard_reload(), 1);
    EXPECT_EQ(settings.host_kbd_skin, 2);
    EXPECT_EQ(virtual_keyboard_skin(), 2);
    // Clearing the buffer proves that the green pixel comes from a new drawing and not from the
    // one before the failed reload.
    fill_display(0);
    virtual_keyboard_draw();
    EXPECT_EQ(pixel(display.back_buffer, 250, 90), colour_of(1, 0, VKB_ROLE_CENTRE));
}

}  // namespace
