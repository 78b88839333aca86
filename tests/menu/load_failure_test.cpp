// A file picked in the settings, keyboard or joystick menu that does not load: the menu says
// "Can't load file !" and, on the line below, why, as the main and cheat menus do.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

#include "base/result_codes.h"
#include "host/display.h"
#include "menu/file_requester.h"
#include "menu/font.h"
#include "menu/gui.h"
#include "menu/keyboard_menu.h"
#include "menu/menu_loop.h"
#include "menu/settings_menu.h"
#include "menu/virtual_keyboard.h"
#include "session/controls.h"
#include "session/settings.h"
#include "support/button_script.h"
#include "support/temp_dir.h"

namespace {

// The glyph of the menu font in the cell at (x, y) is `c` (a pixel set where the glyph has one).
bool glyph_at(int x, int y, char c) {
    for (int r = 0; r < FONT_HEIGHT; ++r) {
        const auto* line = reinterpret_cast<const uint16_t*>(
            static_cast<const uint8_t*>(display.back_buffer->pixels) + (y + r) * display.back_buffer->pitch);
        uint8_t row = 0;
        for (int col = 0; col < FONT_WIDTH; ++col)
            if (line[x + col] != 0) row |= FONT_LEFT_BIT >> col;
        if (row != menu_font[uint8_t(c)][r]) return false;
    }
    return true;
}

// Where `text` stands on the screen: its top-left corner, or y = -1.
struct Place {
    int x, y;
};
Place find_text(const std::string& text) {
    const int width = int(text.size()) * FONT_WIDTH;
    for (int y = 0; y + FONT_HEIGHT <= DISPLAY_HEIGHT; ++y)
        for (int x = 0; x + width <= DISPLAY_WIDTH; ++x) {
            bool all = true;
            for (size_t i = 0; all && i < text.size(); ++i)
                all = glyph_at(x + int(i) * FONT_WIDTH, y, text[i]);
            if (all) return {x, y};
        }
    return {0, -1};
}

// What the screen shows while a result message waits its second.
Place message_place, reason_place;
int messages_seen;
void note_message(uint32_t ms) {
    if (ms != MENU_MESSAGE_MS) return;
    ++messages_seen;
    message_place = find_text("Can't load file !");
    reason_place = find_text(result_text(RESULT_TOO_LARGE));
}

class LoadFailure : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        display.splash_wait_ms = 0;
        ASSERT_TRUE(display_open(WINDOW_SCALE_MIN));
        fill_builtin_defaults();
        input_init();
        std::snprintf(settings.base_dir, SETTINGS_PATH_MAX, "%s", dir.path().c_str());
        std::snprintf(settings.kbd_dir, SETTINGS_PATH_MAX, "%s/kbd", dir.path().c_str());
        reset_requester_directories();
        saved_sleep = buttons.wait_sleep;
        buttons.wait_sleep = note_message;
        messages_seen = 0;
        message_place = reason_place = {0, -1};
    }
    void TearDown() override {
        buttons.wait_sleep = saved_sleep;
        reset_key_mapping();
        reset_joystick_options();
        reset_requester_directories();
        fill_builtin_defaults();
        keyboard_menu_state.item = KBD_LOAD;
        joystick_menu_state.item = JOY_LOAD;
        gui_forget_pictures();
        virtual_keyboard_free();
        display_close();
        ASSERT_EQ(chdir(old_cwd), 0);
    }
    TempDir dir;
    char old_cwd[4096];
    WaitSleep saved_sleep = nullptr;
};

TEST_F(LoadFailure, EveryMenuSaysWhyAFileDoesNotLoad) {
    struct Case {
        const char* menu;
        const char* file; // below the working directory, where the menu's requester starts
        std::string start;
        size_t bound;
        std::function<void()> open_on_load;
    };
    const Case cases[] = {
        {"settings", "set/GAME.set", "cpc_view_fps=1\n", SETTINGS_FILE_MAX,
         [] {
             settings_menu_state.item = SETTINGS_LOAD;
             settings_menu();
         }},
        {"keyboard", "kbd/GAME.kbd", "A=42\n", CONTROL_FILE_MAX,
         [] {
             keyboard_menu_state.item = KBD_LOAD;
             keyboard_menu();
         }},
        {"joystick", "joy/GAME.joy", "cpc_auto_fire_period=7\n", CONTROL_FILE_MAX,
         [] {
             joystick_menu_state.item = JOY_LOAD;
             joystick_menu();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        std::string folder = std::string(c.file).substr(0, 3);
        dir.make_dir(folder);
        std::string content = c.start;
        content.resize(c.bound + 1, '#');
        dir.write(c.file, content);
        messages_seen = 0;
        {
            // Load, the file below "..", then leave the menu.
            ButtonScript script(press_sequence({"A", "DOWN", "B", "SELECT"}));
            c.open_on_load();
        }
        EXPECT_EQ(messages_seen, 1);
        ASSERT_GE(message_place.y, 0) << "Can't load file ! is shown";
        ASSERT_GE(reason_place.y, 0) << "the reason is shown";
        EXPECT_EQ(reason_place.x, message_place.x);
        EXPECT_EQ(reason_place.y, message_place.y + GUI_LINE_HEIGHT) << "on the line below";
    }
}

} // namespace
