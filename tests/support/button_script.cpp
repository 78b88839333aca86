/*
 * Turns a list of chords into button events and plays them through the pacer's tick source. The
 * constructor expands the chords into a time-sorted list and installs script_tick, which queues
 * what is due at each reading; the destructor puts the former source back. All progress sits in
 * file-level variables, so only one ButtonScript may be alive at a time.
 */
#include "support/button_script.h"

#include "session/controls.h"
#include "app/frame_loop.h"

#include <SDL.h>
#include <algorithm>
#include <stdexcept>

namespace {

constexpr uint32_t STEP_MS = 10;
constexpr uint32_t GRACE_MS = 2000;  // after the script, before SELECT ends what still waits

struct TimedEvent {
    uint32_t at_ms;
    int button;
    bool down;
};

std::vector<TimedEvent> events;
size_t next_event = 0;
uint32_t script_ms = 0;
uint32_t script_end_ms = 0;
bool ran_out_flag = false;
// -1 matches neither phase, so the first SELECT event is pushed whichever phase it falls in.
int select_phase = -1;
TickSource replaced_tick_source = nullptr;  // put back when the script ends

uint32_t script_tick() {
    script_ms += STEP_MS;
    while (next_event < events.size() && events[next_event].at_ms <= script_ms) {
        push_button_event(events[next_event].button, events[next_event].down);
        ++next_event;
    }
    if (next_event == events.size() && script_ms > script_end_ms + GRACE_MS) {
        // Press and release SELECT every 100 ms from now on.
        ran_out_flag = true;
        // With the last release at 150, this starts at 2160: 2160 / 50 = 43 is odd, so a release
        // goes out first, and the press follows at 2200.
        int phase = int(script_ms / 50 % 2);
        if (phase != select_phase) push_button_event(BUTTON_SELECT, phase == 0);
        select_phase = phase;
    }
    return script_ms;
}

}  // namespace

ButtonScript::ButtonScript(const std::vector<ScriptedPress>& presses) {
    events.clear();
    for (const ScriptedPress& press : presses) {
        std::string rest = press.chord;
        std::vector<int> buttons;
        while (!rest.empty()) {
            size_t plus = rest.find('+');
            std::string name = rest.substr(0, plus);
            int button = button_by_name(name.c_str());
            // Thrown before the tick source is replaced, since no destructor runs for a half-built
            // object.
            if (button < 0) throw std::runtime_error("no button " + name);
            buttons.push_back(button);
            rest = plus == std::string::npos ? "" : rest.substr(plus + 1);
        }
        for (int button : buttons) events.push_back({press.at_ms, button, true});
        for (int button : buttons) events.push_back({press.at_ms + press.hold_ms, button, false});
    }
    // Must be stable: events with equal times keep chord order, and a release stays ahead of a
    // later entry's press at the same moment.
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.at_ms < b.at_ms; });
    next_event = 0;
    script_ms = 0;
    script_end_ms = events.empty() ? 0 : events.back().at_ms;
    ran_out_flag = false;
    select_phase = -1;
    SDL_Event drop;
    while (SDL_PollEvent(&drop)) {
    }
    buttons.held = 0;
    replaced_tick_source = pacer.tick_source;
    pacer.tick_source = script_tick;
}

ButtonScript::~ButtonScript() {
    pacer.tick_source = replaced_tick_source;
    events.clear();
    SDL_Event drop;
    while (SDL_PollEvent(&drop)) {
    }
    buttons.held = 0;
}

bool ButtonScript::ran_out() const { return ran_out_flag; }
uint32_t ButtonScript::now_ms() const { return script_ms; }

// The defaults press at 100, 300, 500 and release at 150, 350, 550; a gap under 50 makes
// neighbouring chords overlap.
std::vector<ScriptedPress> press_sequence(const std::vector<std::string>& chords, uint32_t start_ms, uint32_t gap_ms) {
    std::vector<ScriptedPress> presses;
    uint32_t at = start_ms;
    for (const std::string& chord : chords) {
        presses.push_back({chord, at, 50});
        at += gap_ms;
    }
    return presses;
}
