// The CPC key table against the keyboard's matrix, pressing keys with their modifiers, the
// character search and the auto-typer's timing.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "machine/cpc_keys.h"
#include "machine/gate_array.h"

namespace {

// Sets every row to 0xFF, which is the idle state because the matrix is active low: a 0 bit is a
// key held down. The matrix is global and outlives a test, so the tests that press keys call this
// first; otherwise a key left down earlier would show up in their checks.
void clear_matrix() { std::memset(keyboard_matrix, 0xFF, sizeof keyboard_matrix); }

// Turns the active-low bit into a plain yes or no, so the rest of the tests can ask whether a key
// is down without repeating the inversion.
bool bit_down(int row, int bit) { return !(keyboard_matrix[row] & (1u << bit)); }
bool shift_down() { return bit_down(SHIFT_ROW, 5); }
bool control_down() { return bit_down(SHIFT_ROW, 7); }

// The CPC 6128 keyboard as the firmware's key-number chart draws it: row x bit, each cell the
// legends of the key (unshifted first). Written from the hardware, not from the table under test.
struct MatrixCell {
    // The SHIFT key's cell has nullptr here and its name under shifted, because its table entry
    // carries MOD_SHIFT itself.
    const char* plain;    // name of the key without SHIFT (nullptr: none in the table)
    const char* shifted;  // name of the key with SHIFT
};
//                   bit 0                bit 1               bit 2                  bit 3             bit 4            bit 5                 bit 6               bit 7
const MatrixCell cpc_matrix[10][8] = {
    /* row 0 */ {{"CUR_UP", "CPY_UP"}, {"CUR_RIGHT", "CPY_RIGHT"}, {"CUR_DOWN", "CPY_DOWN"}, {"F9", nullptr}, {"F6", nullptr}, {"F3", nullptr}, {"ENTER", nullptr}, {"FPERIOD", nullptr}},
    /* row 1 */ {{"CUR_LEFT", "CPY_LEFT"}, {"COPY", nullptr}, {"F7", nullptr}, {"F8", nullptr}, {"F5", nullptr}, {"F1", nullptr}, {"F2", nullptr}, {"F0", nullptr}},
    /* row 2 */ {{"CLR", nullptr}, {"[", "{"}, {"RETURN", nullptr}, {"]", "}"}, {"F4", nullptr}, {nullptr, "LSHIFT"}, {"/", "`"}, {"CONTROL", nullptr}},
    /* row 3 */ {{"^", "$"}, {"-", "="}, {"@", "|"}, {"p", "P"}, {";", "+"}, {":", "*"}, {"/", "?"}, {".", ">"}},
    /* row 4 */ {{"0", "_"}, {"9", ")"}, {"o", "O"}, {"i", "I"}, {"l", "L"}, {"k", "K"}, {"m", "M"}, {",", "<"}},
    /* row 5 */ {{"8", "("}, {"7", "'"}, {"u", "U"}, {"y", "Y"}, {"h", "H"}, {"j", "J"}, {"n", "N"}, {"SPACE", nullptr}},
    /* row 6 */ {{"6", "&"}, {"5", "%"}, {"r", "R"}, {"t", "T"}, {"g", "G"}, {"f", "F"}, {"b", "B"}, {"v", "V"}},
    /* row 7 */ {{"4", "$"}, {"3", "#"}, {"e", "E"}, {"w", "W"}, {"s", "S"}, {"d", "D"}, {"c", "C"}, {"x", "X"}},
    /* row 8 */ {{"1", "!"}, {"2", "\""}, {"ESC", nullptr}, {"q", "Q"}, {"TAB", nullptr}, {"a", "A"}, {"CAPSLOCK", nullptr}, {"z", "Z"}},
    /* row 9 */ {{"J0_UP", nullptr}, {"J0_DOWN", nullptr}, {"J0_LEFT", nullptr}, {"J0_RIGHT", nullptr}, {"J0_FIRE1", nullptr}, {"J0_FIRE2", nullptr}, {nullptr, nullptr}, {"DEL", nullptr}},
};

// A nullptr on either side never matches, so an empty cell of the chart accepts no key and strcmp
// is never handed a null pointer.
bool same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

}  // namespace

// Looks each entry up the other way round: its row and bit select a cell of the chart, and the
// name found there must agree with the entry's name and modifier. A key with a wrong position
// therefore lands on a foreign cell and fails by name.
TEST(CpcKeyTable, EveryKeySitsWhereTheKeyboardHasItWithItsModifier) {
    for (CpcKeyCode code = 0; code <= 128; ++code) {
        const CpcKeyEntry& e = cpc_key_names[code];
        SCOPED_TRACE("code " + std::to_string(code) + " " + e.name);
        // These have to be ASSERTs, since row and bit index the chart just below; a row of -1, as
        // the foreign keys have, would read outside it.
        ASSERT_GE(e.row, 0);
        ASSERT_LE(e.row, 9);
        ASSERT_GE(e.bit, 0);
        ASSERT_LE(e.bit, 7);
        const MatrixCell& cell = cpc_matrix[e.row][e.bit];
        std::string name = e.name;
        // The chart has columns only for plain and SHIFT, so cursor keys combined with CONTROL,
        // such as CUR_ENDBL (code 81), cannot be found in it by name.
        bool control_variant = name.rfind("CUR_", 0) == 0 && e.modifier == MOD_CONTROL;
        // CONTROL needs this branch as well: the chart lists it as a plain key, but its entry
        // carries MOD_CONTROL and would fail the MOD_NONE condition below. Only the modifier is
        // compared here, not the position.
        if (control_variant || name == "CONTROL") {
            EXPECT_EQ(e.modifier, MOD_CONTROL);
        } else if (same(cell.plain, e.name) && e.modifier == MOD_NONE) {
        } else if (same(cell.shifted, e.name) && e.modifier == MOD_SHIFT) {
        } else if (name == "RSHIFT" && same(cell.shifted, "LSHIFT") && e.modifier == MOD_SHIFT) {
        } else {
            // Reached when no branch accepted the entry; the empty branches above are the accepted
            // cases. RSHIFT has its own branch because it shares the cell that the chart names
            // LSHIFT.
            ADD_FAILURE() << "not at " << int(e.row) << "/" << int(e.bit) << " with modifier " << int(e.modifier);
        }
    }
}

TEST(CpcKeyTable, JoysticksForeignKeysAndHotkeysHaveTheirFixedPlaces) {
    struct Case {
        CpcKeyCode code;
        const char* name;
        // A row of -1 stands for a key without a place in the matrix; its bit then has no meaning
        // and is not compared.
        int row, bit;
    };
    const Case cases[] = {
        {J0_UP, "J0_UP", 9, 0},       {J0_DOWN, "J0_DOWN", 9, 1},   {J0_LEFT, "J0_LEFT", 9, 2},
        {J0_RIGHT, "J0_RIGHT", 9, 3}, {J0_FIRE1, "J0_FIRE1", 9, 4}, {J0_FIRE2, "J0_FIRE2", 9, 5},
        // The second joystick shares row 6 with the keys 6 5 R T G F.
        {J1_UP, "J1_UP", 6, 0},       {J1_DOWN, "J1_DOWN", 6, 1},   {J1_LEFT, "J1_LEFT", 6, 2},
        {J1_RIGHT, "J1_RIGHT", 6, 3}, {J1_FIRE1, "J1_FIRE1", 6, 4}, {J1_FIRE2, "J1_FIRE2", 6, 5},
        {141, "ES_NTILDE", -1, 0},    {142, "ES_nTILDE", -1, 0},    {148, "FR_uGRAVE", -1, 0},
        {C_FPS, "C_FPS", -1, 0},      {C_AUTOFIRE, "C_AUTOFIRE", -1, 0}, {C_SCREEN, "C_SCREEN", -1, 0},
    };
    for (const Case& c : cases) {
        const CpcKeyEntry& e = cpc_key_names[c.code];
        EXPECT_STREQ(e.name, c.name) << c.code;
        EXPECT_EQ(e.row, c.row) << c.name;
        if (c.row >= 0) {
            EXPECT_EQ(e.bit, c.bit) << c.name;
        }
        // Joystick directions and hotkeys carry neither a modifier nor a character, so a character
        // search has nothing to match them by.
        EXPECT_EQ(e.modifier, MOD_NONE) << c.name;
        EXPECT_EQ(e.character, NO_CHARACTER) << c.name;
    }
}

// Counts the names over the whole table, beyond code 128 too, so a newly added entry that reuses a
// name fails here.
TEST(CpcKeyTable, OnlyTheTwoKnownNamesOccurTwice) {
    std::multiset<std::string> names;
    for (const CpcKeyEntry& e : cpc_key_names) names.insert(e.name);
    std::vector<std::string> doubled;
    // The set visits each distinct name once and in sorted order. That is why the expected list
    // has "$" (36) before "/" (47), whatever their order in the table.
    for (const std::string& n : std::set<std::string>(names.begin(), names.end()))
        if (names.count(n) > 1) doubled.push_back(n);
    EXPECT_EQ(doubled, (std::vector<std::string>{"$", "/"}));
    EXPECT_EQ(cpc_key_names[66].character, 92);  // the backslash key is shown as "/"
    EXPECT_EQ(cpc_key_names[115].character, 36);
}

// Several keys can produce the same character, and the lowest code has to win. '$' belongs to 87
// and to 115, so the search gives 87; a character no key has, such as '~', gives -1.
TEST(CharToCpcKey, FindsTheFirstKeyInCodeOrder) {
    struct Case {
        // Held as int so that the negative cursor characters can be written directly and a failure
        // prints a number instead of a raw character.
        int c;
        CpcKeyCode code;
    };
    const Case cases[] = {
        {'A', 10},  {'Z', 35},   {'a', 36},  {'z', 61},  {'0', 0},         {'9', 9},
        {'$', 87},  // not the pound key's SHIFT variant 115
        {'.', FPERIOD},  // the keypad full stop comes before the main one (112)
        {'\n', ENTER}, {' ', SPACE}, {'"', 85}, {26, CONTROL_ENTER},    {-2, CUR_DOWN},
        {-3, CUR_UP},  {-4, CUR_RIGHT}, {-5, CUR_LEFT}, {'\\', 66},  {'~', -1}, {0, -1},
        {9, DEL},   {11, ESC},   {-1, -1},   {-100, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(char_to_cpc_key(int8_t(c.c)), c.code) << "character " << c.c;
}

// States the first-match rule for the whole table rather than for samples: the key found may
// differ from the one asked about, but it must come no later and carry the same character. Code
// 115, for instance, leads to 87, and both have character 36.
TEST(CharToCpcKey, EveryCharacterKeyIsReachableOrShadowedByAnEarlierOne) {
    for (CpcKeyCode code = 0; code <= 128; ++code) {
        int8_t c = cpc_key_names[code].character;
        if (c == NO_CHARACTER) continue;
        CpcKeyCode found = char_to_cpc_key(c);
        // Has to stop the test, because found is used as an index two lines further down and -1
        // lies before the table.
        ASSERT_NE(found, -1) << code;
        EXPECT_LE(found, code) << code;
        EXPECT_EQ(cpc_key_names[found].character, c) << code;
    }
}

// Each case starts from an idle matrix and compares all 16 rows, so a stray bit in another row
// fails as surely as a missing one. The release must then restore every row, also for codes whose
// press did nothing.
TEST(CpcKeyEvent, PressesKeysWithTheirModifiers) {
    struct Case {
        const char* what;
        CpcKeyCode code;
        int row, bit;  // the key's own matrix bit, row -1 for none
        bool shift, control;
    };
    const Case cases[] = {
        {"capital A is a with SHIFT", 10, 8, 5, true, false},
        {"small a", 36, 8, 5, false, false},
        {"SHIFT forced onto a", CPC_FORCE_SHIFT + 36, 8, 5, true, false},
        {"CONTROL forced onto CAPSLOCK", CPC_FORCE_CONTROL + CAPSLOCK, 8, 6, false, true},
        {"CONTROL forced onto capital A keeps SHIFT", CPC_FORCE_CONTROL + 10, 8, 5, true, true},
        {"CONTROL + small ENTER", CONTROL_ENTER, 0, 6, false, true},
        {"CUR_ENDBL is cursor down with CONTROL", 81, 0, 2, false, true},
        {"CPY_UP is cursor up with SHIFT", CPY_UP, 0, 0, true, false},
        {"the SHIFT key holds SHIFT", LSHIFT, 2, 5, true, false},
        {"the CONTROL key holds CONTROL", CONTROL, 2, 7, false, true},
        {"a forced key beyond the table does nothing", CPC_FORCE_CONTROL + 143, -1, 0, false, false},
        {"a forced hotkey does nothing", CPC_FORCE_SHIFT + C_FPS, -1, 0, false, false},
        {"a foreign key has no place", 141, -1, 0, false, false},
        {"a forced foreign key has no place", CPC_FORCE_SHIFT + 142, -1, 0, false, false},
        {"negative codes do nothing", -1, -1, 0, false, false},
        {"the layer selectors do nothing", KEY_R_MAPPING, -1, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_matrix();
        cpc_key_event(c.code, true);
        uint8_t expected[16];
        std::memset(expected, 0xFF, sizeof expected);
        // Builds the expected picture by clearing bits. CONTROL forced onto capital A clears bit 5
        // of row 8, giving 0xDF, and then bits 5 and 7 of row 2, giving 0x5F. For the SHIFT and
        // CONTROL keys the same bit is cleared twice, which changes nothing.
        if (c.row >= 0) expected[c.row] &= uint8_t(~(1u << c.bit));
        if (c.shift) expected[2] &= uint8_t(~SHIFT_BIT);
        if (c.control) expected[2] &= uint8_t(~CONTROL_BIT);
        EXPECT_EQ(0, std::memcmp(keyboard_matrix, expected, sizeof expected));
        cpc_key_event(c.code, false);
        for (int row = 0; row < 16; ++row) EXPECT_EQ(keyboard_matrix[row], 0xFF) << "row " << row;
    }
}

// The matrix is cleared per case but not between steps, so each step meets the modifiers the
// previous one left. An ordinary key press sets SHIFT and CONTROL to what that key needs, dropping
// a held one, and its release drops both. Joystick events must leave them as they are, even for
// joystick 1, whose bits are those of ordinary keys in row 6.
TEST(CpcKeyEvent, EachKeyDecidesTheModifiersAndJoysticksLeaveThemAlone) {
    struct Step {
        CpcKeyCode code;
        bool pressed;
        bool shift, control;  // modifier state after the step
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a key pressed while SHIFT is held types unshifted", {{LSHIFT, true, true, false}, {36, true, false, false}}},
        {"any key release lets both modifiers go",
         {{CONTROL, true, false, true}, {10, true, true, false}, {CPC_FORCE_CONTROL + 36, true, false, true},
          {10, false, false, false}}},
        {"a joystick press keeps a held SHIFT", {{LSHIFT, true, true, false}, {J0_UP, true, true, false}}},
        {"a joystick release keeps a held CONTROL",
         {{J0_FIRE1, true, false, false}, {CONTROL, true, false, true}, {J0_FIRE1, false, false, true}}},
        {"joystick 1 keeps SHIFT too", {{10, true, true, false}, {J1_FIRE1, true, true, false}, {J1_FIRE1, false, true, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_matrix();
        int n = 0;
        for (const Step& s : c.steps) {
            cpc_key_event(s.code, s.pressed);
            // Only the modifiers are compared here; the keys' own bits are covered by the test
            // before.
            EXPECT_EQ(shift_down(), s.shift) << "step " << n;
            EXPECT_EQ(control_down(), s.control) << "step " << n;
            ++n;
        }
    }
}

TEST(CpcKeyEvent, HotkeysAndCodesPastThemAreNoCpcKeys) {
    // The emulator's hotkeys are acted on by the button mapping (Controls tests); on their way to
    // the CPC they, and any code past them, leave the matrix untouched.
    clear_matrix();
    // LAST_HOTKEY and the code right after it test both sides of the range's end.
    for (CpcKeyCode code : {C_FPS, C_RESET, LAST_HOTKEY, LAST_HOTKEY + 1, 255}) {
        cpc_key_event(code, true);
        cpc_key_event(code, false);
    }
    for (int row = 0; row < 16; ++row) EXPECT_EQ(keyboard_matrix[row], 0xFF);
}

TEST(ReleaseAllCpcKeys, LetsGoOfEveryMatrixKeyAndNothingElse) {
    // All zeros means every bit is held, including those no key uses, so afterwards the bits that
    // were released can be told from those that were never touched.
    std::memset(keyboard_matrix, 0x00, sizeof keyboard_matrix);
    release_all_cpc_keys();
    for (int row = 0; row < 9; ++row) EXPECT_EQ(keyboard_matrix[row], 0xFF) << "row " << row;
    // 0xBF is 0xFF without bit 6: that bit keeps the 0 it started with because no key in the table
    // sits there. Filling the whole matrix with 0xFF would therefore fail this line and the next.
    EXPECT_EQ(keyboard_matrix[9], 0xBF);  // row 9 bit 6 carries no key
    for (int row = 10; row < 16; ++row) EXPECT_EQ(keyboard_matrix[row], 0x00) << "row " << row;
}

namespace {

// One auto-typer step per call, each a little more than a step interval after the last; returns
// what was held down after each step ("" for nothing).
std::vector<std::string> run_auto_typer(uint32_t start_us, int max_steps) {
    std::vector<std::string> seen;
    uint32_t now = start_us;
    // max_steps bounds the loop, so a typer that never becomes inactive gives a wrong list instead
    // of hanging the test.
    for (int i = 0; i < max_steps && auto_type_active(); ++i) {
        now += AUTO_TYPE_STEP_US + 1;
        auto_type_step(now);
        std::string held;
        // Codes up to 128 all have a matrix position, so bit_down gets a valid row. Joystick 1
        // lies above them, which keeps its names from being reported for the row 6 keys it shares,
        // such as R.
        for (CpcKeyCode code = 0; code <= 128; ++code) {
            const CpcKeyEntry& e = cpc_key_names[code];
            // One matrix bit serves several entries, so the modifiers decide between them: row 8
            // bit 5 is "A" with SHIFT down and "a" without.
            bool modifiers_match = shift_down() == ((e.modifier & MOD_SHIFT) != 0) &&
                                   control_down() == ((e.modifier & MOD_CONTROL) != 0);
            // The first match in code order is kept. LSHIFT and CONTROL are left out because their
            // own bits are down whenever a key is typed with that modifier, and they would be
            // taken for the typed key.
            if (bit_down(e.row, e.bit) && modifiers_match && held.empty() && code != LSHIFT && code != CONTROL)
                held = e.name;
        }
        // Overrides whatever the table search found, giving this combination one fixed name for
        // the expected lists.
        if (control_down() && bit_down(0, 6)) held = "CONTROL+ENTER";
        seen.push_back(held);
    }
    return seen;
}

}  // namespace

// A typed character takes two steps, press and release, and one last step finds the text at its
// end. "RUN\n" thus takes 4 * 2 + 1 = 9 steps. The countdown includes the step of the first press,
// so 3 puts two empty steps before "a".
TEST(AutoTyper, HoldsEachKeyForOneStepAndLetsGoForOne) {
    struct Case {
        const char* text;
        int countdown;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"RUN\n", 1, {"R", "", "U", "", "N", "", "ENTER", "", ""}},
        {"a", 3, {"", "", "a", "", ""}},
        // A character without a key uses its step with nothing pressed.
        {"a~b", 1, {"a", "", "", "b", "", ""}},
        {"\x1a", 1, {"CONTROL+ENTER", "", ""}},
        {"", 1, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        clear_matrix();
        auto_type_reset();
        start_auto_type(c.text, c.countdown);
        // Holds for the empty text as well: the typer becomes inactive only in the step that finds
        // nothing left.
        EXPECT_TRUE(auto_type_active());
        EXPECT_EQ(run_auto_typer(5000000, 400), c.steps);
        EXPECT_FALSE(auto_type_active());
        for (int row = 0; row < 16; ++row) EXPECT_EQ(keyboard_matrix[row], 0xFF);
    }
}

TEST(AutoTyper, StepsOnlyAfterMoreThanOneStepInterval) {
    clear_matrix();
    auto_type_reset();
    // Starting 65536 microseconds before the wrap makes the later times numerically smaller than
    // t0, so the elapsed time has to come out right across the wrap.
    uint32_t t0 = 0xFFFF0000u;  // close to the wrap of the microsecond count
    // Set directly so that the first interval is measured from a known time.
    auto_typer.last_step_us = t0;
    start_auto_type("x", 1);
    auto_type_step(t0 + AUTO_TYPE_STEP_US);
    EXPECT_TRUE(keyboard_matrix[7] == 0xFF) << "exactly one interval is not enough";
    auto_type_step(t0 + AUTO_TYPE_STEP_US + 1);
    EXPECT_TRUE(bit_down(7, 7));
    uint32_t pressed_at = t0 + AUTO_TYPE_STEP_US + 1;  // wraps past 2^32
    // 50000 is shorter than the step interval, so this call must neither release the key nor move
    // the start of the interval.
    auto_type_step(pressed_at + 50000);
    EXPECT_TRUE(bit_down(7, 7)) << "held for a whole step";
    auto_type_step(pressed_at + AUTO_TYPE_STEP_US + 1);
    EXPECT_FALSE(bit_down(7, 7));
}

// The typer keeps at most AUTO_TYPE_MAX characters, so of these 200 the rest is dropped without
// the start being refused.
TEST(AutoTyper, KeepsTheFirst128CharactersAndRestartsCleanly) {
    std::string text(200, 'q');
    auto_type_reset();
    start_auto_type(text.c_str(), 10);
    EXPECT_EQ(auto_typer.length, AUTO_TYPE_MAX);
    EXPECT_EQ(auto_typer.countdown, 10);
    // A new text replaces a half-typed one, and a key held from it is released at the next step.
    clear_matrix();
    start_auto_type("ab", 1);
    auto_type_step(1000000);
    // Confirms that "a" is really down, so the restart below happens in the middle of a key press.
    EXPECT_TRUE(bit_down(8, 5));
    start_auto_type("z", 1);
    // A length of 1 and a position of 0 show that "z" replaced the old text and was not appended
    // to the untyped "b".
    EXPECT_EQ(auto_typer.length, 1);
    EXPECT_EQ(auto_typer.position, 0);
    EXPECT_FALSE(auto_typer.key_held);
}
