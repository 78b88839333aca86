#include "app/headless_buttons.h"

#include "machine/cpc_keys.h"
#include "app/frame_loop.h"
#include "host/png_image.h"

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Phase { idle, pressed, seen };

struct Player {
    std::vector<ButtonList> lists;
    size_t list = 0;             // the list being pressed
    size_t item = 0;             // its next chord
    int frames_run = 0;          // emulated frames ended so far
    Phase phase = Phase::idle;
    ButtonMask held = 0;         // the chord pressed now
    uint32_t next_press_ms = 0;  // no press before this time
    uint32_t seen_ms = 0;        // when the reading took the chord
    bool for_keyboard = false;   // pressed while the virtual keyboard was shown
    uint32_t keyboard_look_us = 0;
    bool used_up = false;
    bool reader_waits = false;   // a reader slept, no button held, since the last press
    int steady_frames = 0;       // frame ends since a reader last waited: the emulation runs
    bool leaving = false;        // lists used up: menus are left with Y + SELECT
    std::string menu_shot;
    bool shot_written = false;
    bool shot_failed = false;
    bool own_clock = false;
    uint32_t waited_ms = 0;
    uint32_t held_wait_ms = 0;   // a reader has waited this long for buttons nobody lets go
    WaitSleep replaced_sleep = nullptr;  // put back at the end
};

Player player;

constexpr uint32_t STUCK_PRESS_MS = 500;
constexpr ButtonMask LEAVE_CHORD = button_bit(BUTTON_Y) | button_bit(BUTTON_SELECT);

void push_chord(ButtonMask chord, bool down) {
    for (int button = 0; button < BUTTON_COUNT; ++button)
        if (chord & button_bit(button)) push_button_event(button, down);
}

// The next chord to press: the lists' own, then (once they are used up and a menu waits) the
// chord that leaves every menu without changing anything.
bool next_chord(ButtonMask& chord) {
    Player& p = player;
    while (p.list < p.lists.size() && p.item >= p.lists[p.list].chords.size()) {
        ++p.list;
        p.item = 0;
    }
    if (p.list < p.lists.size()) {
        // A menu that waits stands the machine still: the list's frame would never come, so the
        // list begins in the menu.
        if (p.frames_run < p.lists[p.list].frame && !p.reader_waits) return false;
        chord = p.lists[p.list].chords[p.item];
        return true;
    }
    p.used_up = true;
    if (!p.leaving) return false;
    chord = LEAVE_CHORD;
    return true;
}

void advance_item() {
    Player& p = player;
    if (p.list < p.lists.size()) ++p.item;
}

// Called at every button reading, before the event queue is looked at.
void feed() {
    Player& p = player;
    uint32_t now = pacer.tick_source();
    switch (p.phase) {
    case Phase::idle: {
        if (now < p.next_press_ms) return;
        // A press goes to a reader that waits for one (a menu, a list) or to the running
        // emulation, never to a reading that waits for the buttons to be let go (a menu opening):
        // that one would swallow it.
        bool emulation = !p.reader_waits && p.steady_frames >= 2;
        if (!p.reader_waits && !emulation) return;
        // The emulation ignores the buttons while it types, and a key the virtual keyboard
        // typed must be let go before the keyboard looks again.
        if (emulation && (auto_type_active() || input_state.vkb_key_held)) return;
        ButtonMask chord;
        if (!next_chord(chord)) return;
        push_chord(chord, true);
        p.held = chord;
        p.phase = Phase::pressed;
        p.reader_waits = false;
        p.for_keyboard = emulation && virtual_keyboard_active();
        p.keyboard_look_us = auto_typer.last_step_us;
        return;
    }
    case Phase::pressed:
        // The reading before this one took the press events.
        if ((buttons.held & p.held) != p.held) return;
        p.phase = Phase::seen;
        p.seen_ms = now;
        return;
    case Phase::seen: {
        bool done = p.for_keyboard ? auto_typer.last_step_us != p.keyboard_look_us : now >= p.seen_ms + SCRIPT_HOLD_MS;
        if (!done) return;
        push_chord(p.held, false);
        p.held = 0;
        p.phase = Phase::idle;
        p.next_press_ms = now + SCRIPT_GAP_MS;
        advance_item();
        return;
    }
    }
}

// Waiting for the player: sleeping, or moving the runner's own clock.
void wait(uint32_t ms) {
    Player& p = player;
    // A short sleep with no button held is a reader waiting for a press (a result message's
    // second is not).
    ButtonMask held = buttons.held & BUTTON_MASK_ALL;
    // Buttons held by --press are let go by emulated frames, which do not come while a menu
    // stands the machine still: a menu waiting for them to be let go gets that after a while.
    if (ms <= BUTTON_POLL_SLEEP_MS && held != 0 && p.phase == Phase::idle) {
        p.held_wait_ms += ms;
        if (p.held_wait_ms >= STUCK_PRESS_MS) {
            push_chord(held, false);
            p.held_wait_ms = 0;
        }
    } else {
        p.held_wait_ms = 0;
    }
    if (ms <= BUTTON_POLL_SLEEP_MS && held == 0) {
        p.reader_waits = true;
        p.steady_frames = 0;
        ButtonMask chord;
        if (p.phase == Phase::idle && !next_chord(chord) && p.used_up) {
            if (!p.menu_shot.empty() && !p.shot_written) {
                p.shot_written = true;
                p.shot_failed = !save_display_png(p.menu_shot.c_str());
                if (p.shot_failed) std::fprintf(stderr, "cannot write %s\n", p.menu_shot.c_str());
            }
            p.leaving = true;
        }
    }
    if (p.own_clock)
        p.waited_ms += ms;
    else
        SDL_Delay(ms);
}

}  // namespace

bool parse_button_list(const char* text, ButtonList& list) {
    const char* colon = std::strchr(text, ':');
    if (!colon || colon == text) return false;
    char* end = nullptr;
    long frame = std::strtol(text, &end, 10);
    if (end != colon || frame < 0 || frame > 100000000) return false;
    list = ButtonList{};
    list.frame = static_cast<int>(frame);
    std::string rest = colon + 1;
    if (rest.empty()) return false;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t comma = rest.find(',', start);
        std::string item = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        ButtonMask chord = 0;
        size_t from = 0;
        while (from <= item.size()) {
            size_t plus = item.find('+', from);
            std::string name = item.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
            int button = button_by_name(name.c_str());
            // Only the buttons the console has (JOY_FIRE has no key of its own).
            if (name.empty() || keycode_for_button(button) == 0) return false;
            chord |= button_bit(button);
            if (plus == std::string::npos) break;
            from = plus + 1;
        }
        list.chords.push_back(chord);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

void script_start(const std::vector<ButtonList>& lists, const std::string& menu_shot, bool own_clock) {
    WaitSleep replaced = buttons.wait_sleep == wait ? player.replaced_sleep : buttons.wait_sleep;
    player = Player{};
    player.replaced_sleep = replaced;
    player.lists = lists;
    std::stable_sort(player.lists.begin(), player.lists.end(),
                     [](const ButtonList& a, const ButtonList& b) { return a.frame < b.frame; });
    player.menu_shot = menu_shot;
    player.own_clock = own_clock;
    buttons.feed = feed;
    buttons.wait_sleep = wait;
}

void script_frame_end(int frames_run) {
    player.frames_run = frames_run;
    player.steady_frames++;
    player.reader_waits = false;
    player.leaving = false;
}

void script_stop() {
    if (buttons.feed == feed) buttons.feed = nullptr;
    if (buttons.wait_sleep == wait && player.replaced_sleep) buttons.wait_sleep = player.replaced_sleep;
    player = Player{};
}

bool script_running() { return buttons.feed == feed; }

uint32_t script_waited_ms() { return player.waited_ms; }
bool script_used_up() { return player.used_up; }
bool script_menu_shot_written() { return player.shot_written; }
bool script_menu_shot_failed() { return player.shot_failed; }

ButtonMask headless_chord(const char* name) {
    if (std::strcmp(name, "rewind") == 0) return CHORD_TRIGGERS | CHORD_REWIND;
    if (std::strcmp(name, "fast-forward") == 0) return CHORD_TRIGGERS | CHORD_FAST_FORWARD;
    return 0;
}

void push_chord_events(ButtonMask chord, bool down) {
    constexpr int ORDER[] = {BUTTON_LTRIGGER, BUTTON_RTRIGGER, BUTTON_LEFT, BUTTON_RIGHT};
    for (int button : ORDER)
        if (chord & button_bit(button)) push_button_event(button, down);
}
