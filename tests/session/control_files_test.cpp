// Key map (.kbd) and joystick option (.joy) files: the reader's line rules, the writers' exact
// output, and writes that fail without losing the file they would replace.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "session/controls.h"
#include "support/temp_dir.h"

namespace {

// The mapping, the joystick options and the input state are globals shared by the whole test
// program, so both resets run before each test and no test sees what an earlier one left behind.
class ControlFiles : public ::testing::Test {
protected:
    TempDir temp;
    // Built from temp, so temp has to stay declared above it: members are initialised in
    // declaration order.
    const std::string dir = temp.path();
    void SetUp() override {
        reset_key_mapping();
        reset_joystick_options();
    }

    // Binary mode keeps CR LF pairs and NUL bytes exactly as given. The stream is a temporary that
    // closes at the end of its statement, so the content is on disk before the path is returned to
    // a loader.
    std::string write(const std::string& name, const std::string& content) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A file that cannot be opened reads as an empty string, so comparing it with expected text
    // fails instead of stopping the test.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The -A option also shows names that start with a dot, so a hidden temporary file would be
    // noticed. ls sorts its output, which lets callers compare with a fixed order.
    std::vector<std::string> listing() {
        std::vector<std::string> names;
        FILE* ls = popen(("ls -A '" + dir + "'").c_str(), "r");
        char line[512];
        while (ls && fgets(line, sizeof line, ls)) names.emplace_back(line, strcspn(line, "\n"));
        if (ls) pclose(ls);
        return names;
    }
};

// The default mapping with some values changed: {index in file order, value}.
ButtonMapping defaults_with(std::vector<std::pair<int, CpcKeyCode>> changes) {
    // Works on a copy, because mapping_value gives write access to the slot and the defaults must
    // stay intact for later comparisons.
    ButtonMapping m = default_button_mapping;
    for (auto [i, v] : changes) mapping_value(m, i) = v;
    return m;
}

// Compares every value, not just the changed ones, so a line that also wrote into a neighbouring
// slot or another layer is caught.
void expect_mapping(const ButtonMapping& expected) {
    for (int i = 0; i < MAPPING_VALUES; ++i)
        EXPECT_EQ(mapping_value(button_mapping, i), mapping_value(expected, i)) << "value " << i;
}

// Indexes run through the primary slots, then the L layer, then the R layer. With the 51 lines the
// writer test expects, a layer has 17 slots, so L is 17, R is 34, and R + SLOT_JOY_LEFT is 34 + 16
// = 50, the last value.
constexpr int L = MAPPING_SLOTS;  // first L_ value
constexpr int R = 2 * MAPPING_SLOTS;

}  // namespace

TEST_F(ControlFiles, KbdLinesFollowTheReaderRules) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::pair<int, CpcKeyCode>> changes;
    };
    // An empty change list means that every line was ignored and the defaults stand. In "UP==5"
    // the value text is "=5", which has no leading digits and reads as 0, while "B=6=7" stops at
    // the second = and gives 6. The NUL case passes its length of 9, since a string built from the
    // bare literal would itself end at the NUL.
    const Case cases[] = {
        {"one line", "UP=42\n", {{BUTTON_UP, 42}}},
        {"no final line feed", "UP=42", {{BUTTON_UP, 42}}},
        {"CR LF line ends", "UP=42\r\nB=10\r\n", {{BUTTON_UP, 42}, {BUTTON_B, 10}}},
        {"lower and mixed case names", "up=42\nl_Joy_Left=5\nr_start=7\n",
         {{BUTTON_UP, 42}, {L + SLOT_JOY_LEFT, 5}, {R + BUTTON_START, 7}}},
        {"comments", "#UP=42\n# B=1\nX=3\n", {{BUTTON_X, 3}}},
        {"a leading blank spoils the name", " UP=42\n", {}},
        {"a blank before = spoils the name", "UP =42\n", {}},
        {"junk and unknown names", "garbage\n\n=5\nFOO=3\nL_=4\nUPX=1\n", {}},
        {"values: blanks, sign, trailing text", "UP=  -7xyz\nB=+12\nA=\t3 4\n",
         {{BUTTON_UP, -7}, {BUTTON_B, 12}, {BUTTON_A, 3}}},
        {"no digits read as 0", "UP=abc\nB=\n", {{BUTTON_UP, 0}, {BUTTON_B, 0}}},
        {"the first = splits", "UP==5\nB=6=7\n", {{BUTTON_UP, 0}, {BUTTON_B, 6}}},
        {"the last of a doubled name", "UP=1\nUP=2\n", {{BUTTON_UP, 2}}},
        {"huge values held to an int", "UP=99999999999999\nB=-99999999999999\n",
         {{BUTTON_UP, INT_MAX}, {BUTTON_B, INT_MIN}}},
        {"a carriage return ends the line", "UP=42\rB=10\n", {{BUTTON_UP, 42}}},
        {"every layer", "L_UP=1\nR_UP=2\nJOY_FIRE=3\n", {{L + BUTTON_UP, 1}, {R + BUTTON_UP, 2}, {BUTTON_JOY_FIRE, 3}}},
        // A line longer than the 511 characters of a read comes in pieces, each taken as a line.
        {"a long line in pieces", std::string(511, 'x') + "UP=5\n", {{BUTTON_UP, 5}}},
        {"a NUL byte ends what is seen of a line", std::string("UP=4\0B=9\n", 9), {{BUTTON_UP, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The current mapping is not the base of a read: the defaults are.
        for (int i = 0; i < MAPPING_VALUES; ++i) mapping_value(button_mapping, i) = 99;
        // Set beforehand so that the check after the load proves the load switched the layer off.
        input_state.l_layer_active = true;
        EXPECT_EQ(load_kbd_file(write("case.kbd", c.content).c_str()), 0);
        expect_mapping(defaults_with(c.changes));
        EXPECT_FALSE(input_state.l_layer_active);
    }
}

TEST_F(ControlFiles, AMissingKbdFileChangesNothingButTheLayers) {
    // 7 differs from the default of 80, so a loader that reset the mapping before finding the file
    // missing would be caught.
    button_mapping.primary[BUTTON_UP] = 7;
    input_state.r_layer_active = true;
    EXPECT_EQ(load_kbd_file((dir + "/none.kbd").c_str()), 1);
    expect_mapping(defaults_with({{BUTTON_UP, 7}}));
    EXPECT_FALSE(input_state.r_layer_active);
    EXPECT_EQ(load_kbd_file(dir.c_str()), 1) << "a directory is no key map: only regular files are read";
}

TEST_F(ControlFiles, TheKbdWriterWritesAll51LinesInSlotOrder) {
    button_mapping.r_layer[SLOT_JOY_LEFT] = -3;
    button_mapping.primary[BUTTON_A] = 612;
    std::string path = dir + "/game.kbd";
    ASSERT_EQ(save_kbd_file(path.c_str()), 0);
    std::string text = read(path);
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Has to be an ASSERT: the checks below index up to lines[50] and would read past the end of a
    // shorter vector.
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[0], "UP=80");
    EXPECT_EQ(lines[1], "RIGHT=79");
    EXPECT_EQ(lines[5], "A=612");
    EXPECT_EQ(lines[8], "SELECT=-1");
    EXPECT_EQ(lines[10], "LTRIGGER=-2");
    EXPECT_EQ(lines[16], "JOY_LEFT=131");
    EXPECT_EQ(lines[17], "L_UP=129");
    EXPECT_EQ(lines[21], "L_X=152");
    EXPECT_EQ(lines[34], "R_UP=129");
    EXPECT_EQ(lines[50], "R_JOY_LEFT=-3");
    // Checked on the raw text because getline yields the same 51 lines with or without a final
    // line feed.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(listing(), std::vector<std::string>{"game.kbd"}) << "no temporary file left behind";
    // What is written reads back as the same mapping.
    ButtonMapping saved = button_mapping;
    // Without this reset, a load that did nothing would still pass the comparison, as the saved
    // values would already be in place.
    reset_key_mapping();
    ASSERT_EQ(load_kbd_file(path.c_str()), 0);
    expect_mapping(saved);
}

TEST_F(ControlFiles, WritersThatCannotWriteReportItAndKeepTheOldFile) {
    EXPECT_EQ(save_kbd_file((dir + "/missing/game.kbd").c_str()), 1);
    EXPECT_EQ(save_joy_file((dir + "/missing/game.joy").c_str()), 1);
    EXPECT_EQ(listing(), std::vector<std::string>{});

    // A write that fails part-way (the file size limit stands in for a full card) must not
    // replace the old file. Run in a child, so the limit does not reach the rest of the tests.
    std::string kbd = write("game.kbd", "UP=1\n");
    std::string joy = write("game.joy", "host_reverse_analog=1\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the file size limit raises SIGXFSZ, which by default kills the process.
        // Ignored, it lets the write fail with an error that the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // Ten bytes is too small for either file: the line host_reverse_analog=0 alone takes 22
        // with its line feed.
        rlimit limit{10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        int kbd_result = save_kbd_file(kbd.c_str());
        joystick_options.auto_fire_period = 12345678;
        int joy_result = save_joy_file(joy.c_str());
        // The exit code carries the result, since a failed expectation in the child would not be
        // counted in the parent. _exit also keeps the child from running the remaining tests or
        // flushing output buffers copied from the parent.
        _exit(kbd_result == 1 && joy_result == 1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // WIFEXITED comes first so that a child killed by a signal counts as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed writes reported success";
    EXPECT_EQ(read(kbd), "UP=1\n");
    EXPECT_EQ(read(joy), "host_reverse_analog=1\n");
    EXPECT_EQ(listing(), (std::vector<std::string>{"game.joy", "game.kbd"}));
}

// Unlike a key map, a .joy file is applied on top of the current options, not the defaults.
TEST_F(ControlFiles, JoyFilesSetOnlyWhatTheyName) {
    struct Case {
        const char* what;
        std::string content;
        uint8_t reverse_analog;
        int32_t period;
    };
    // Analog values keep their low byte, so 257 = 256 + 1 becomes 1, while periods are clamped, so
    // 20 becomes 19.
    const Case cases[] = {
        {"both", "host_reverse_analog=1\ncpc_auto_fire_period=15\n", 1, 15},
        {"any letter case, CR LF", "HOST_Reverse_Analog=2\r\nCPC_AUTO_FIRE_PERIOD=3\r\n", 2, 3},
        {"the low 8 bits of reverse_analog", "host_reverse_analog=257\n", 1, 4},
        {"a missing key keeps its value", "cpc_auto_fire_period=0\n", 9, 0},
        {"comments and junk", "#cpc_auto_fire_period=1\njunk\nauto_fire=1\n", 9, 4},
        // Periods the hotkeys could never reach are brought into 0..19; -1 would leave the
        // auto-fire interval without a divisor.
        {"period -1", "cpc_auto_fire_period=-1\n", 9, 0},
        {"period below the range", "cpc_auto_fire_period=-2000000000\n", 9, 0},
        {"period above the range", "cpc_auto_fire_period=20\n", 9, 19},
        {"period far above", "cpc_auto_fire_period=99999999999\n", 9, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No case writes 9 or 4 as a value, so finding them afterwards means the option was left
        // alone.
        joystick_options.reverse_analog = 9;
        joystick_options.auto_fire_period = 4;
        EXPECT_EQ(load_joy_file(write("case.joy", c.content).c_str()), 0);
        EXPECT_EQ(joystick_options.reverse_analog, c.reverse_analog);
        EXPECT_EQ(joystick_options.auto_fire_period, c.period);
    }
    joystick_options.auto_fire = 1;
    EXPECT_EQ(load_joy_file((dir + "/none.joy").c_str()), 1);
    EXPECT_EQ(joystick_options.auto_fire, 1);
}

// The whole text is compared, so this also shows that auto_fire, although switched on, is not
// saved.
TEST_F(ControlFiles, TheJoyWriterWritesTheTwoKeys) {
    joystick_options.reverse_analog = 1;
    joystick_options.auto_fire_period = 17;
    joystick_options.auto_fire = 1;
    std::string path = dir + "/game.joy";
    ASSERT_EQ(save_joy_file(path.c_str()), 0);
    EXPECT_EQ(read(path), "host_reverse_analog=1\ncpc_auto_fire_period=17\n");
}

TEST(KeyMapDefaults, RestoringTheHotkeysTouchesOnlyTheirSlots) {
    // Starting from all zeros makes any slot written outside the hotkey list show up as a non-zero
    // value.
    for (int i = 0; i < MAPPING_VALUES; ++i) mapping_value(button_mapping, i) = 0;
    restore_default_hotkeys();
    const std::vector<std::pair<int, CpcKeyCode>> hotkeys = {
        {L + BUTTON_X, C_LOAD},         {L + BUTTON_A, C_RENDER},        {L + BUTTON_B, C_SAVE},
        {L + BUTTON_Y, C_FPS},          {R + BUTTON_RIGHT, C_INCFIRE},   {R + BUTTON_LEFT, C_DECFIRE},
        {R + BUTTON_B, C_AUTOFIRE},
    };
    for (int i = 0; i < MAPPING_VALUES; ++i) {
        CpcKeyCode expected = 0;
        for (auto [slot, code] : hotkeys)
            if (slot == i) expected = code;
        EXPECT_EQ(mapping_value(button_mapping, i), expected) << "value " << i;
    }
    reset_key_mapping();
    for (int i = 0; i < MAPPING_VALUES; ++i)
        EXPECT_EQ(mapping_value(button_mapping, i), mapping_value(default_button_mapping, i));
}

TEST(JoystickDefaults, ResetClearsEverythingButThePeriod) {
    // Each value differs from the one expected after the reset, so a field the reset skipped would
    // fail. The period returns to 10 and does not keep its old value.
    joystick_options = {1, 3, 1, 1, 1};
    reset_joystick_options();
    EXPECT_EQ(joystick_options.reverse_analog, 0);
    EXPECT_EQ(joystick_options.auto_fire_period, 10);
    EXPECT_EQ(joystick_options.auto_fire, 0);
    EXPECT_EQ(joystick_options.auto_fire_joystick, 0);
    EXPECT_EQ(joystick_options.auto_fire_pressed, 0);
}
