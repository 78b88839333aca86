#include "menu/button_repeat.h"

#include <SDL.h>

ButtonMask next_combination(ButtonRepeat& repeat, bool need_button) {
    ButtonSample sample;
    for (;;) {
        read_buttons(sample);
        ButtonMask combination = sample.mask & BUTTON_MASK_ALL;
        if (need_button && combination == 0) {
            repeat.previous = 0;
        } else if (combination != repeat.previous ||
                   uint32_t(sample.time_us - repeat.accepted_us) > BUTTON_REPEAT_US) {
            repeat.previous = combination;
            repeat.accepted_us = sample.time_us;
            return combination;
        }
        SDL_Delay(BUTTON_POLL_SLEEP_MS);
    }
}

void wait_for_release_sleeping() {
    ButtonSample sample;
    while (read_buttons(sample)) SDL_Delay(BUTTON_POLL_SLEEP_MS);
}

ButtonMask wait_for_press_sleeping() {
    ButtonSample sample;
    while (!read_buttons(sample)) SDL_Delay(BUTTON_POLL_SLEEP_MS);
    return sample.mask;
}
