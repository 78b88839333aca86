#include "session/commands.h"
#include "session/controls.h"
#include "machine/cpc_keys.h"
#include "app/frame_loop.h"
#include "host/host_clock.h"
#include "host/pacer.h"
#include "host/render_modes.h"
#include "session/settings.h"
#include "machine/renderer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// A host clock under the test's control. Every reading lets one millisecond pass, so a busy wait
// ends exactly at its deadline; the test moves time on further where it wants a slow frame.
uint32_t fake_now = 0;
uint32_t fake_tick() { return fake_now++; }
// The pacer's sleep moves the same clock on (whole milliseconds; shorter naps add up).
uint32_t fake_sleep_left_us = 0;
void fake_sleep(uint32_t us) {
    fake_sleep_left_us += us;
    fake_now += fake_sleep_left_us / 1000;
    fake_sleep_left_us %= 1000;
}

class FrameLoop : public ::testing::Test {
protected:
    void SetUp() override {
        fill_builtin_defaults();
        reset_settings();
        frame_loop_reset();
        fake_now = 1000;
        pacer.tick_source = fake_tick;
        pacer.sleep = fake_sleep;
    }
    void TearDown() override {
        pacer.tick_source = SDL_GetTicks;
        pacer.sleep = sleep_us;
    }

    // Runs `frames` frame ends; returns the clock at the end of each displayed one.
    std::vector<uint32_t> run(int frames) {
        std::vector<uint32_t> shown;
        for (int i = 0; i < frames; i++) {
            uint32_t before = frame_loop.frames_displayed;
            frame_end_hook();
            if (frame_loop.frames_displayed != before) shown.push_back(fake_now);
        }
        return shown;
    }
};

}  // namespace

TEST(FramePacing, StepIsWholeMillisecondsDoubledInUltraMode) {
    const struct {
        int fps, mode;
        uint32_t step;
    } cases[] = {{50, 1, 20}, {60, 1, 16}, {7, 1, 142}, {50, 2, 20}, {50, 0, 40},
                 {60, 0, 32}, {7, 0, 284}, {1, 1, 1000}, {0, 1, 0},  {0, 0, 0},
                 {2000, 1, 0}, {-1, 1, 0}, {-50, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fps << " fps, mode " << c.mode);
        EXPECT_EQ(pacing_step_ms(c.fps, c.mode), c.step);
    }
}

TEST_F(FrameLoop, DisplayedFramesArePacedByTheLimiter) {
    const struct {
        int fps, mode;
        uint32_t period;
        int frames, shown;
    } cases[] = {
        {50, 1, 20, 10, 10}, {60, 1, 16, 10, 10}, {7, 1, 142, 10, 10},
        {50, 2, 20, 10, 10}, {50, 0, 40, 20, 10},  // ultra: every second frame, still 50 per second
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fps << " fps, mode " << c.mode);
        frame_loop_reset();
        settings.cpc_speed_limiter = c.fps;
        settings.cpc_render_mode = static_cast<uint8_t>(c.mode);
        std::vector<uint32_t> shown = run(c.frames);
        ASSERT_EQ(static_cast<int>(shown.size()), c.shown);
        for (size_t i = 2; i < shown.size(); i++) EXPECT_EQ(shown[i] - shown[i - 1], c.period) << i;
    }
}

TEST_F(FrameLoop, PacingSleepsAndOnlyNapsThroughTheLastMillisecond) {
    // A clock that stands still between readings: only the pacer's sleeps move it on.
    static int readings;
    static uint32_t slept_us;
    readings = 0;
    slept_us = 0;
    pacer.tick_source = [] {
        readings++;
        return fake_now;
    };
    pacer.sleep = [](uint32_t us) {
        slept_us += us;
        fake_sleep(us);
    };
    settings.cpc_speed_limiter = 50;
    run(2);  // the first frame sets the rhythm
    readings = 0;
    slept_us = 0;
    const uint32_t before = fake_now;
    run(1);
    EXPECT_EQ(fake_now - before, 20u);
    // 19 ms in one sleep, then the last millisecond in naps: a dozen readings, not thousands.
    EXPECT_GE(slept_us, 19000u);
    EXPECT_LE(readings, 2 + int(1000 / PACER_NAP_US) + 1);
}

TEST_F(FrameLoop, WithoutLimiterNothingWaits) {
    settings.cpc_speed_limiter = 0;
    fake_now = 0;  // before the first deadline: any wait would show
    frame_loop.display_deadline_ms = 50000;
    run(100);
    EXPECT_LT(fake_now, 50000u);
    EXPECT_EQ(frame_loop.display_deadline_ms, 50000u);
    EXPECT_EQ(frame_loop.frames_displayed, 100u);
}

TEST_F(FrameLoop, LimiterAndSkipValuesNoMenuOffersDoNotFreezeTheDisplay) {
    // Values a hand-edited settings file may hold.
    const struct {
        int limiter, skip;
    } cases[] = {{-1, 0}, {-1000, 0}, {INT32_MIN, 0}, {0, -1}, {50, INT32_MIN}, {5000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.limiter << ", " << c.skip);
        frame_loop_reset();
        settings.cpc_speed_limiter = c.limiter;
        settings.host_skip_max_frame = c.skip;
        uint32_t start = fake_now;
        std::vector<uint32_t> shown = run(10);
        EXPECT_EQ(shown.size(), 10u);
        EXPECT_LT(fake_now - start, 10u * 21);
    }
}

TEST_F(FrameLoop, NoCatchUpAfterALongMenu) {
    settings.cpc_speed_limiter = 50;
    run(5);
    fake_now += 10000;  // ten seconds in a menu
    uint32_t back = fake_now;
    std::vector<uint32_t> shown = run(4);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_LE(shown[0] - back, 3u) << "the first frame after the menu is not delayed";
    // The deadline was set at the pacing's last clock reading; the button reading after it reads
    // the clock once more.
    EXPECT_EQ(frame_loop.display_deadline_ms, shown[3] - 2 + 20);
    EXPECT_EQ(shown[1] - shown[0], 20u) << "and no burst follows";
    EXPECT_EQ(shown[2] - shown[1], 20u);
}

TEST_F(FrameLoop, AFrameLateByLessThanAStepKeepsTheRhythm) {
    settings.cpc_speed_limiter = 50;
    std::vector<uint32_t> before = run(3);
    fake_now += 35;  // this frame took 35 ms: its deadline is missed, the next one is not
    std::vector<uint32_t> shown = run(3);
    EXPECT_LT(shown[0] - before[2], 40u);
    EXPECT_EQ(shown[1], before[2] + 40) << "the next deadline stays on the 20 ms grid";
    EXPECT_EQ(shown[2] - shown[1], 20u);
}

TEST_F(FrameLoop, SkippedFramesAreNotShownNorPaced) {
    settings.cpc_speed_limiter = 50;
    settings.host_skip_max_frame = 2;
    uint32_t start = fake_now;
    std::vector<uint32_t> shown = run(9);
    EXPECT_EQ(shown.size(), 3u);
    // Pacing only on displayed frames: the emulation runs at three times the limiter's rate.
    EXPECT_LE(fake_now - start, 3 * 20u + 2);
}

TEST_F(FrameLoop, SkipPattern) {
    const struct {
        int skip;
        const char* pattern;  // one letter per frame end: D displayed, s skipped
    } cases[] = {{0, "DDDDDD"}, {1, "DsDsDs"}, {2, "DssDss"}, {5, "DsssssD"}};
    settings.cpc_speed_limiter = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skip);
        frame_loop_reset();
        settings.host_skip_max_frame = c.skip;
        std::string pattern;
        for (const char* p = c.pattern; *p; p++) {
            uint32_t before = frame_loop.frames_displayed;
            frame_end_hook();
            pattern += frame_loop.frames_displayed != before ? 'D' : 's';
        }
        EXPECT_EQ(pattern, c.pattern);
    }
}

TEST_F(FrameLoop, LoweringTheSkipStillSkipsTheFramesAlreadyCounted) {
    settings.cpc_speed_limiter = 0;
    settings.host_skip_max_frame = 3;
    run(1);
    EXPECT_EQ(frame_loop.frame_skip_counter, 3);
    settings.host_skip_max_frame = 0;
    std::vector<uint32_t> shown;
    EXPECT_EQ(run(3).size(), 0u);
    EXPECT_EQ(run(2).size(), 2u);
}

TEST_F(FrameLoop, UltraModeAlternatesHalvesAndReloadsTheSkipAfterTheTopHalf) {
    settings.cpc_speed_limiter = 0;
    settings.cpc_render_mode = RENDER_ULTRA;
    settings.host_skip_max_frame = 1;
    // top half prepared (not shown, skip reloaded), skipped, bottom half shown, skipped, ...
    std::string pattern;
    for (int i = 0; i < 8; i++) {
        uint32_t before = frame_loop.frames_displayed;
        frame_end_hook();
        pattern += frame_loop.frames_displayed != before ? 'D' : 's';
    }
    EXPECT_EQ(pattern, "ssDsssDs");
}

TEST_F(FrameLoop, FpsCountsEveryFrameEndDisplayedOrSkipped) {
    settings.cpc_speed_limiter = 0;
    settings.cpc_view_fps = 1;
    settings.host_skip_max_frame = 2;
    pacer.tick_source = [] { return fake_now; };
    fake_now = 5;
    frame_end_hook();  // the first reading is past the initial window end 0: a window opens
    EXPECT_EQ(frame_loop.fps_window_end_ms, 1005u);
    for (int i = 0; i < 75; i++) {
        fake_now += 13;
        frame_end_hook();
    }
    // 76 * 13 = 988 ms: still inside the window.
    EXPECT_EQ(frame_loop.fps_frame_count, 75);
    fake_now = 1006;
    frame_end_hook();
    EXPECT_EQ(frame_loop.fps_shown, 76);
    EXPECT_EQ(frame_loop.fps_frame_count, 0);
    EXPECT_EQ(frame_loop.fps_window_end_ms, 2006u);
}

TEST(FrameRateText, ClockAndFramesInFixedFields) {
    const struct {
        int mhz, frames;
        const char* text;
    } cases[] = {{336, 50, "336  50"}, {60, 5, "060   5"}, {432, 150, "432 150"}, {500, 0, "500   0"}};
    for (const auto& c : cases) {
        char text[16];
        format_fps_text(text, sizeof text, c.mhz, c.frames);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(FrameLoop, ScreenshotOnTheTenthDisplayedFrame) {
    const struct {
        int mode, skip, frame_ends;
    } cases[] = {{RENDER_FAST, 0, 10}, {RENDER_NORMAL, 0, 10}, {RENDER_FAST, 2, 28}, {RENDER_ULTRA, 0, 20}};
    settings.cpc_speed_limiter = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", skip " << c.skip);
        frame_loop_reset();
        settings.cpc_render_mode = static_cast<uint8_t>(c.mode);
        settings.host_skip_max_frame = c.skip;
        hotkey_action(C_SCREEN, true);
        EXPECT_EQ(frame_requests.screenshot_countdown, 10);
        run(c.frame_ends - 1);
        EXPECT_EQ(frame_requests.screenshot_countdown, 1);
        run(1);
        EXPECT_EQ(frame_requests.screenshot_countdown, 0);
    }
}

TEST_F(FrameLoop, Hotkeys) {
    hotkey_action(C_FPS, true);
    EXPECT_EQ(settings.cpc_view_fps, 1);
    hotkey_action(C_FPS, true);
    EXPECT_EQ(settings.cpc_view_fps, 0);

    joystick_options.reverse_analog = 0;
    hotkey_action(C_JOY, true);
    EXPECT_EQ(joystick_options.reverse_analog, 1);
    hotkey_action(C_JOY, true);
    EXPECT_EQ(joystick_options.reverse_analog, 0);

    settings.cpc_render_mode = 0;
    std::string modes;
    for (int i = 0; i < 4; i++) {
        hotkey_action(C_RENDER, true);
        modes += static_cast<char>('0' + settings.cpc_render_mode);
    }
    EXPECT_EQ(modes, "1201");

    joystick_options.auto_fire = 0;
    hotkey_action(C_AUTOFIRE, true);
    EXPECT_EQ(joystick_options.auto_fire, 1);
    hotkey_action(C_AUTOFIRE, true);
    EXPECT_EQ(joystick_options.auto_fire, 0);
}

TEST_F(FrameLoop, AutoFirePeriodStaysWithinItsRange) {
    const struct {
        int32_t start;
        CpcKeyCode code;
        int32_t expected;
    } cases[] = {{10, C_INCFIRE, 11}, {18, C_INCFIRE, 19}, {19, C_INCFIRE, 19}, {40, C_INCFIRE, 40},
                 {10, C_DECFIRE, 9},  {1, C_DECFIRE, 0},   {0, C_DECFIRE, 0},   {-3, C_DECFIRE, -3}};
    for (const auto& c : cases) {
        joystick_options.auto_fire_period = c.start;
        hotkey_action(c.code, true);
        EXPECT_EQ(joystick_options.auto_fire_period, c.expected) << c.start << " " << int(c.code);
    }
}

TEST_F(FrameLoop, CodesOutsideTheHotkeysChangeNothing) {
    Settings before = settings;
    JoystickOptions joy = joystick_options;
    FrameRequests requests = frame_requests;
    for (int code : {0, 148, 159, 255, -1}) hotkey_action(code, true);
    EXPECT_EQ(settings.cpc_view_fps, before.cpc_view_fps);
    EXPECT_EQ(settings.cpc_render_mode, before.cpc_render_mode);
    EXPECT_EQ(joystick_options.reverse_analog, joy.reverse_analog);
    EXPECT_EQ(joystick_options.auto_fire_period, joy.auto_fire_period);
    EXPECT_EQ(frame_requests.screenshot_countdown, requests.screenshot_countdown);
}

TEST_F(FrameLoop, AFrameIsPresentedBeforeTheButtonsAreReadForTheNext) {
    settings.cpc_speed_limiter = 0;
    input_state.startup = true;  // the first frame after start-up asks for the main menu
    uint32_t before = frame_loop.frames_displayed;
    EXPECT_EQ(frame_end_hook(), FrameOutcome::open_menu);
    EXPECT_EQ(frame_loop.frames_displayed, before + 1) << "the picture is out before the menu opens";
    EXPECT_EQ(frame_end_hook(), FrameOutcome::go_on);
    EXPECT_EQ(frame_loop.frames_displayed, before + 2);
}
