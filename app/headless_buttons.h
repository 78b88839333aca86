// The headless runner's player: lists of console buttons (--buttons FRAME:LIST) pressed one after
// another as a person would, whoever reads the buttons then (the emulation, a menu, the file
// requester, the disk explorer, the virtual keyboard), and the picture of the menu that waits
// once the lists are used up (--menu-shot), after which every menu is left so the run ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/controls.h"

// One --buttons option: from emulated frame `frame` on, each chord is pressed and let go in turn.
struct ButtonList {
    int frame = 0;
    std::vector<ButtonMask> chords;  // buttons held together ("RIGHT+B"), at least one each
};

// A press is held until its reader has seen it (a menu, the emulation: 100 ms after the reading
// that took it; the virtual keyboard: until it has looked at the buttons), then let go, and the
// next press follows this long after.
constexpr uint32_t SCRIPT_HOLD_MS = 100;
constexpr uint32_t SCRIPT_GAP_MS = 100;

// "FRAME:ITEM,ITEM,..." with ITEM a button name or names joined by '+'; false for anything else
// (an unknown name, JOY_FIRE, an empty item).
bool parse_button_list(const char* text, ButtonList& list);

// Starts the player: the lists run one after another in the order of their frames; a list whose
// frame has not come yet begins at once when a menu waits for a button (the machine stands still
// in a menu, so its frame would never come). With a
// `menu_shot` path the display is written there the first time a menu waits for a button after
// the lists are used up. With `own_clock` (an unpaced run) waiting moves the runner's clock
// instead of sleeping: see script_waited_ms.
void script_start(const std::vector<ButtonList>& lists, const std::string& menu_shot, bool own_clock);
// An emulated frame ended: the emulation runs (menus left after the lists are used up stop being
// left), and lists waiting for this frame may begin.
void script_frame_end(int frames_run);
// Puts the program's reading and sleeping back.
void script_stop();
// Between script_start and script_stop.
bool script_running();

// Milliseconds the program waited for the player on the runner's own clock.
uint32_t script_waited_ms();
// Whether every listed press has been made and let go.
bool script_used_up();
// Whether the menu picture was written, and whether writing it failed.
bool script_menu_shot_written();
bool script_menu_shot_failed();

// The buttons of a --press name that is a chord of the emulator's own ("rewind" and
// "fast-forward": both triggers and LEFT or RIGHT); 0 for any other name.
ButtonMask headless_chord(const char* name);
// Queues the key events of a chord's buttons going down (the triggers first) or up.
void push_chord_events(ButtonMask chord, bool down);
