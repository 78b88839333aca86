/*
 * Checks how a command line becomes a HeadlessOptions value, without running the machine. Each
 * test passes its arguments through one helper, which builds the argc/argv pair that
 * parse_headless_options takes, then compares the filled fields, or expects a refusal with a
 * reason. Chord names are also looked up through headless_chord, since the parsed press keeps just
 * the name.
 */
#include "app/headless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes `args` by value: argv needs writable characters, and the strings must outlive the call.
// The program name goes in before any pointer is taken, because an insertion can move the strings
// and leave earlier pointers dangling. No null pointer ends argv, so argc alone bounds it.
bool parse(std::vector<std::string> args, HeadlessOptions& options, std::string& error) {
    args.insert(args.begin(), "handcpc-run");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return parse_headless_options(static_cast<int>(argv.size()), argv.data(), options, error);
}

}  // namespace

TEST(HeadlessOptions, DefaultsWithoutArguments) {
    HeadlessOptions options;
    std::string error;
    ASSERT_TRUE(parse({}, options, error));
    EXPECT_EQ(options.frames, 300);
    EXPECT_FALSE(options.no_limit);
    EXPECT_TRUE(options.dir.empty());
    EXPECT_TRUE(options.screenshot.empty());
}

TEST(HeadlessOptions, EveryOptionLandsInItsField) {
    HeadlessOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--dir", "/r", "--roms", "/roms", "--frames", "12", "--no-limit", "--screenshot", "s.png",
                       "--type", "50:RUN\"DISC\\n", "--type", "7:a:b", "--press", "3:SELECT", "--press",
                       "9:ltrigger:4", "--wav", "o.wav", "--disk", "a.dsk", "--disk-b", "b.dsk", "--load", "g.sna",
                       "--tape", "t.cdt"},
                      o, error))
        << error;
    EXPECT_EQ(o.dir, "/r");
    EXPECT_EQ(o.roms, "/roms");
    EXPECT_EQ(o.frames, 12);
    EXPECT_TRUE(o.no_limit);
    EXPECT_EQ(o.screenshot, "s.png");
    // An ASSERT, not an EXPECT: a wrong size ends the test here instead of indexing past the end
    // below.
    ASSERT_EQ(o.type.size(), 2u);
    EXPECT_EQ(o.type[0].frame, 50);
    // The argument holds a backslash and the letter n, two characters; the parser makes them one
    // newline.
    EXPECT_EQ(o.type[0].text, "RUN\"DISC\n");
    EXPECT_EQ(o.type[1].frame, 7);
    // Only the first colon separates, so "7:a:b" is frame 7 and the text "a:b".
    EXPECT_EQ(o.type[1].text, "a:b");
    ASSERT_EQ(o.press.size(), 2u);
    EXPECT_EQ(o.press[0].frame, 3);
    EXPECT_EQ(o.press[0].button, "SELECT");
    // "3:SELECT" gives no length, and the press then lasts one frame.
    EXPECT_EQ(o.press[0].frames, 1);
    EXPECT_EQ(o.press[1].button, "ltrigger");
    EXPECT_EQ(o.press[1].frames, 4);
    EXPECT_EQ(o.wav, "o.wav");
    EXPECT_EQ(o.disk, "a.dsk");
    EXPECT_EQ(o.disk_b, "b.dsk");
    EXPECT_EQ(o.load, "g.sna");
    EXPECT_EQ(o.tape, "t.cdt");
}

TEST(HeadlessOptions, BadCommandLinesAreRefusedWithAReason) {
    // Numbers must be whole, in range and without a tail: "12x" fails, and so does a value too
    // large for 64 bits. Chord names are case-sensitive: "rewind" is known, "REWIND" is not.
    const std::vector<std::vector<std::string>> cases = {
        {"--frames"},
        {"--frames", "ten"},
        {"--frames", "-1"},
        {"--frames", "12x"},
        {"--frames", "99999999999999999999"},
        {"--type", "RUN"},
        {"--type", "x:RUN"},
        {"--press", "3"},
        {"--press", "3:"},
        {"--press", "3:NOSUCHBUTTON"},
        {"--press", "3:UP:0"},
        {"--press", "3:UP:z"},
        {"--press", "3:rewind:0"},
        {"--press", "3:rewinding:5"},
        {"--press", "3:REWIND:5"},
        {"--tape"},
        {"--bogus"},
        {"frames"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        HeadlessOptions options;
        std::string error;
        EXPECT_FALSE(parse(args, options, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(HeadlessOptions, RewindAndFastForwardArePressedAsTheirChords) {
    HeadlessOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--press", "100:rewind:50", "--press", "300:fast-forward:20"}, o, error)) << error;
    ASSERT_EQ(o.press.size(), 2u);
    EXPECT_EQ(o.press[0].button, "rewind");
    EXPECT_EQ(o.press[0].frames, 50);
    EXPECT_EQ(o.press[1].button, "fast-forward");
    EXPECT_EQ(headless_chord("rewind"), CHORD_TRIGGERS | CHORD_REWIND);
    EXPECT_EQ(headless_chord("fast-forward"), CHORD_TRIGGERS | CHORD_FAST_FORWARD);
    // A plain button is no chord and gives the empty mask.
    EXPECT_EQ(headless_chord("LEFT"), 0u);
}

TEST(HeadlessOptions, ButtonListsAreChordsInTurn) {
    HeadlessOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--buttons", "40:SELECT,down,RIGHT+B", "--buttons", "0:Y", "--menu-shot", "m.png"}, o, error))
        << error;
    ASSERT_EQ(o.buttons.size(), 2u);
    EXPECT_EQ(o.buttons[0].frame, 40);
    // Commas separate successive chords and a plus joins buttons within one, so
    // "SELECT,down,RIGHT+B" makes three masks, the last with two bits set.
    const std::vector<ButtonMask> chords = {button_bit(BUTTON_SELECT), button_bit(BUTTON_DOWN),
                                            button_bit(BUTTON_RIGHT) | button_bit(BUTTON_B)};
    EXPECT_EQ(o.buttons[0].chords, chords);
    EXPECT_EQ(o.buttons[1].frame, 0);
    EXPECT_EQ(o.buttons[1].chords, std::vector<ButtonMask>{button_bit(BUTTON_Y)});
    EXPECT_EQ(o.menu_shot, "m.png");

    // One empty item or unknown name refuses the whole list, even after a valid "UP".
    for (const char* bad : {"SELECT", "x:SELECT", "3:", "3:UP,", "3:,UP", "3:UP++B", "3:JOY_FIRE", "3:UP+NOPE", "-1:UP"}) {
        SCOPED_TRACE(bad);
        HeadlessOptions options;
        EXPECT_FALSE(parse({"--buttons", bad}, options, error));
    }
}
