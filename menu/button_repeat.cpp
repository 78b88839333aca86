#include "menu/button_repeat.h"

#include <SDL.h>

// Presses that wait in the queue one behind the other are taken together, so that buttons pressed
// at the same moment arrive as one combination, not one button at a time; releases likewise, so
// that letting go of a chord does not act as the button let go last.
void read_together(ButtonSample& sample) {
    ButtonMask before = buttons.held & BUTTON_MASK_ALL;
    read_buttons(sample);
    if (sample.mask == before) return;
    Uint8 kind = (sample.mask & before) == before ? SDL_KEYDOWN : SDL_KEYUP;
    SDL_Event next;
    while (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) == 1 && next.type == kind) read_buttons(sample);
}

bool repeat_accepts(ButtonRepeat& repeat, ButtonMask combination, uint32_t time_us, bool need_button) {
    if (need_button && combination == 0) {
        repeat.previous = 0;
        return false;
    }
    bool again = combination == repeat.previous;
    if (again && uint32_t(time_us - repeat.accepted_us) <= (repeat.repeating ? BUTTON_REPEAT_US : BUTTON_FIRST_REPEAT_US))
        return false;
    repeat.repeating = again;
    repeat.previous = combination;
    repeat.accepted_us = time_us;
    return true;
}

ButtonMask next_combination(ButtonRepeat& repeat, bool need_button) {
    ButtonSample sample;
    for (;;) {
        read_together(sample);
        if (quit_requested()) return 0;
        ButtonMask combination = sample.mask & BUTTON_MASK_ALL;
        if (repeat_accepts(repeat, combination, sample.time_us, need_button)) return combination;
        buttons.wait_sleep(BUTTON_POLL_SLEEP_MS);
    }
}
