// Button readings for lists that wait for the player (file requester, disk explorer): a
// combination different from the last one acts at once, the same one again only after 150 ms, so
// a held direction steps about seven times a second. Between readings that bring nothing to act
// on the program sleeps a few milliseconds instead of spinning: the console runs on a battery.
#pragma once

#include <cstdint>

#include "session/controls.h"

constexpr uint32_t BUTTON_REPEAT_US = 150000;

struct ButtonRepeat {
    ButtonMask previous = 0;   // the combination accepted last
    uint32_t accepted_us = 0;  // and when
};

// One reading in which button events that wait together (a chord, or the release of one) are taken
// as one combination; a press and a release are never taken together, so a quick tap is seen.
void read_together(ButtonSample& sample);
// Whether `combination` read at `time_us` may act: a new one at once, the same one after 150 ms.
// With `need_button` a reading without a button never acts and makes the next press act at once.
bool repeat_accepts(ButtonRepeat& repeat, ButtonMask combination, uint32_t time_us, bool need_button);

// Reads until a combination may act and returns it (0 once a quit is requested). With `need_button` readings without a button
// never act (and letting go makes the next press act at once); without it letting go acts too.
// Button events that wait together (a chord) are read as one combination. Waiting until no button
// is held or until one is: wait_for_release and wait_for_button (host/buttons.h), which sleep too.
ButtonMask next_combination(ButtonRepeat& repeat, bool need_button);
