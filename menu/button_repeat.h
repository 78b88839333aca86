// Button readings for the screens that wait for the player (every menu, list and value): a
// combination different from the last one acts at once; held, it acts again after 400 ms and
// then every 150 ms, as a hand-held's menus repeat, so a short press moves one row and a held
// direction then steps about seven times a second. Between readings that bring nothing to act
// on the program sleeps a few milliseconds instead of spinning: the console runs on a battery.
#pragma once

#include <cstdint>

#include "session/controls.h"

constexpr uint32_t BUTTON_FIRST_REPEAT_US = 400000;
constexpr uint32_t BUTTON_REPEAT_US = 150000;

struct ButtonRepeat {
    ButtonMask previous = 0;   // the combination accepted last
    uint32_t accepted_us = 0;  // and when
    bool repeating = false;    // it has acted again since it was pressed: the shorter interval
};

// One reading in which button events that wait together (a chord, or the release of one) are taken
// as one combination; a press and a release are never taken together, so a quick tap is seen.
void read_together(ButtonSample& sample);
// Whether `combination` read at `time_us` may act: a new one at once, the same one after 400 ms
// and then every 150 ms.
// With `need_button` a reading without a button never acts and makes the next press act at once.
bool repeat_accepts(ButtonRepeat& repeat, ButtonMask combination, uint32_t time_us, bool need_button);

// Reads until a combination may act and returns it (0 once a quit is requested). With `need_button` readings without a button
// never act (and letting go makes the next press act at once); without it letting go acts too.
// Button events that wait together (a chord) are read as one combination. Waiting until no button
// is held or until one is: wait_for_release and wait_for_button (host/buttons.h), which sleep too.
ButtonMask next_combination(ButtonRepeat& repeat, bool need_button);
