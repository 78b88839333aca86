// A desktop window under a real X server (Xvfb): the picture is shown scaled, and text typed on
// the PC keyboard (xdotool) reaches BASIC. Skips with a message when Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#ifndef HANDCPC_CONSOLE

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/display.h"
#include "app/headless.h"
#include "host/pc_keyboard.h"
#include "support/cpc_screen.h"
#include "support/headless_fixture.h"
#include "support/test_data.h"

// libX11 keeps a few bytes of its locale set-up until the process ends; they are not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libX11.so\n"; }

namespace {

bool on_path(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// An X server of its own for the test; the server picks a free display number itself and
// tells it through a pipe, so test runs beside each other never share one.
class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                   (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        char number[16] = {};
        ssize_t got = pid_ > 0 ? read(fds[0], number, sizeof number - 1) : -1;
        close(fds[0]);
        if (got > 0) {
            display_ = ":" + std::string(number, size_t(got));
            while (!display_.empty() && (display_.back() == '\n' || display_.back() == ' ')) display_.pop_back();
        }
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return display_.size() > 1; }
    std::string display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Restores the environment the other tests run in.
struct DriverEnvironment {
    std::string old_display, old_driver;
    bool had_display, had_driver;
    DriverEnvironment() {
        const char* d = std::getenv("DISPLAY");
        const char* v = std::getenv("SDL_VIDEODRIVER");
        had_display = d != nullptr;
        had_driver = v != nullptr;
        if (d) old_display = d;
        if (v) old_driver = v;
    }
    ~DriverEnvironment() {
        if (had_display) setenv("DISPLAY", old_display.c_str(), 1); else unsetenv("DISPLAY");
        if (had_driver) setenv("SDL_VIDEODRIVER", old_driver.c_str(), 1); else unsetenv("SDL_VIDEODRIVER");
    }
};

// SDL key events as a desktop window sends them (the keycode, the character of the user's layout,
// the key's symbol), pushed into the real program's queue: typing mode from the start types each
// layout's characters into BASIC as the PC's keys show them.
TEST_F(HeadlessRun, EachLayoutsCharactersReachBasic) {
    REQUIRE_CPC_ROMS();
    struct Key {
        uint8_t keycode;
        bool shift;
        uint16_t unicode;
        int sym;
    };
    constexpr uint8_t SHIFT = 42, RETURN_KEY = 28, SPACE_KEY = 57;
    auto letters = [](const char* word) {
        // The letter keys of "print" on every one of these layouts: p r i n t.
        static const uint8_t codes[] = {25, 19, 23, 49, 20};
        std::vector<Key> keys;
        for (int i = 0; word[i]; ++i) keys.push_back({codes[i], false, uint16_t(word[i]), word[i]});
        return keys;
    };
    struct Case {
        const char* layout;
        std::vector<Key> typed;  // after "print "
        const char* line;        // what BASIC shows then, after RETURN
    } cases[] = {
        {"us", {{40, true, '"', '\''}, {30, false, 'a', 'a'}, {39, true, ':', ';'}, {3, true, '@', '2'}, {40, true, '"', '\''}}, "a:@"},
        {"gb", {{3, true, '"', '2'}, {30, false, 'a', 'a'}, {39, true, ':', ';'}, {40, true, '@', '\''}, {3, true, '"', '2'}}, "a:@"},
        {"de", {{3, true, '"', '2'}, {30, false, 'a', 'a'}, {52, true, ':', '.'}, {16, false, '@', 'q'}, {3, true, '"', '2'}}, "a:@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        ASSERT_EQ(start(options()), 0);
        for (int i = 0; i < 400 && !cpc_screen_has_line("Ready"); ++i) headless_run_frames(1);
        ASSERT_TRUE(cpc_screen_has_line("Ready"));
        pc_keyboard_init(true);  // as in a desktop window
        std::vector<Key> keys = letters("print");
        keys.push_back({SPACE_KEY, false, ' ', ' '});
        keys.insert(keys.end(), c.typed.begin(), c.typed.end());
        keys.push_back({RETURN_KEY, false, 13, 13});
        for (const Key& k : keys) {
            auto push = [](uint8_t keycode, bool down, uint16_t unicode, int sym) {
                SDL_Event e{};
                e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
                e.key.type = e.type;
                e.key.keysym.scancode = keycode;  // the dummy driver's keycodes are Linux keycodes
                e.key.keysym.unicode = down ? unicode : 0;
                e.key.keysym.sym = SDLKey(sym);
                ASSERT_EQ(SDL_PushEvent(&e), 0);
            };
            if (k.shift) push(SHIFT, true, 0, SDLK_LSHIFT);
            push(k.keycode, true, k.unicode, k.sym);
            headless_run_frames(4);
            push(k.keycode, false, 0, k.sym);
            if (k.shift) push(SHIFT, false, 0, SDLK_LSHIFT);
            headless_run_frames(4);
        }
        headless_run_frames(10);
        EXPECT_TRUE(cpc_screen_has_line(c.line)) << cpc_screen_dump();
        pc_keyboard_init(false);
        stop();
    }
}

TEST_F(HeadlessRun, APcKeyboardTypesIntoBasicInAScaledDesktopWindow) {
    REQUIRE_CPC_ROMS();
    if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup installs them)";
    XServer x;
    ASSERT_TRUE(x.ready()) << "Xvfb did not start";
    DriverEnvironment environment;
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_VIDEO_WINDOW_POS", "0,0", 1);

    HeadlessOptions o = options();
    o.no_limit = false;  // paced: the X server's key events come in real time
    // On a loaded machine the new server may take a moment before it takes connections.
    int status = start(o);
    for (int attempt = 0; status != 0 && attempt < 10; ++attempt) {
        usleep(200000);
        status = start(o);
    }
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(display_in_window());
    EXPECT_EQ(display_window_scale(), 2);
    ASSERT_NE(display.screen, nullptr);
    EXPECT_EQ(display.screen->w, 800);
    EXPECT_EQ(display.screen->h, 480);
    EXPECT_TRUE(pc_keyboard.enabled);
    for (int i = 0; i < 400 && !cpc_screen_has_line("Ready"); ++i) headless_run_frames(1);
    ASSERT_TRUE(cpc_screen_has_line("Ready")) << cpc_screen_dump();

    // A window types from the start: Space and Return are the CPC's, and Shift+8, Shift+; and
    // Shift+' give the characters the US layout shows on them. Each key is held a little, as
    // fingers do. The typing starts a second after "Ready": keys typed at once were lost in
    // some runs.
    std::string keys = "p r i n t space 6 shift+8 7 shift+semicolon p r i n t space shift+apostrophe o k "
                       "shift+apostrophe Return";
    std::string script = "sleep 1; xdotool mousemove 200 200; for k in " + keys +
                         "; do xdotool keydown $k; sleep 0.08; xdotool keyup $k; sleep 0.08; done";
    std::string command = "DISPLAY=" + x.display() + " sh -c '" + script + "' >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(command.c_str()), 0);
    bool answered = false;
    for (int i = 0; i < 600 && !answered; ++i) {
        headless_run_frames(1);
        answered = cpc_screen_has_line(" 42");
    }
    EXPECT_TRUE(cpc_screen_has_line("print 6*7:print \"ok\"")) << cpc_screen_dump();
    EXPECT_TRUE(answered) << cpc_screen_dump();
    EXPECT_TRUE(cpc_screen_has_line("ok")) << cpc_screen_dump();

    // "Window scale" applied from the settings: the window grows, the program's picture stays.
    SDL_Surface* picture = display.back_buffer;
    display_set_window_scale(3);
    EXPECT_EQ(display_window_scale(), 3);
    ASSERT_NE(display.screen, nullptr);
    EXPECT_EQ(display.screen->w, 1200);
    EXPECT_EQ(display.screen->h, 720);
    EXPECT_EQ(display.back_buffer, picture);
    EXPECT_EQ(display.back_buffer->w, 400);
    // A 1600 x 960 window does not fit the 1280 x 800 desktop: 4 is not taken.
    EXPECT_EQ(display_largest_window_scale(), 3);
    display_set_window_scale(4);
    EXPECT_EQ(display_window_scale(), 3);
    EXPECT_EQ(display.screen->w, 1200);
    headless_run_frames(5);
    EXPECT_TRUE(cpc_screen_has_line(" 42"));
    stop();
}

}  // namespace

#endif
