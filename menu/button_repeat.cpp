#include "menu/button_repeat.h"

#include <SDL.h>

#include "session/startup.h"

namespace {

// One reading of the player's buttons. Presses that wait in the queue one behind the other are
// taken together, so that buttons pressed at the same moment arrive as one combination, not one
// button at a time; releases likewise, so that letting go of a chord does not act as the button
// let go last. A press and a release are never taken together: a quick tap is still seen.
void read_together(ButtonSample& sample) {
    ButtonMask before = buttons.held & BUTTON_MASK_ALL;
    read_buttons(sample);
    if (sample.mask == before) return;
    Uint8 kind = (sample.mask & before) == before ? SDL_KEYDOWN : SDL_KEYUP;
    SDL_Event next;
    while (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) == 1 && next.type == kind) read_buttons(sample);
}

}  // namespace

ButtonMask next_combination(ButtonRepeat& repeat, bool need_button) {
    ButtonSample sample;
    for (;;) {
        read_together(sample);
        end_program_on_quit_request();
        ButtonMask combination = sample.mask & BUTTON_MASK_ALL;
        if (need_button && combination == 0) {
            repeat.previous = 0;
        } else if (combination != repeat.previous ||
                   uint32_t(sample.time_us - repeat.accepted_us) > BUTTON_REPEAT_US) {
            repeat.previous = combination;
            repeat.accepted_us = sample.time_us;
            return combination;
        }
        buttons.wait_sleep(BUTTON_POLL_SLEEP_MS);
    }
}
