// Arbitrary bytes as "help.txt", read from a file as the help viewer reads it and scrolled page
// by page (some inputs drawn on a screen-sized surface): at most 4096 lines of at most 511 bytes,
// no screen line longer than its text line, and the drawing (any byte through the font) stays on
// the surface.
#include "fuzz_input.h"
#include "host/buttons.h"
#include "host/display.h"
#include "menu/help_viewer.h"

#include <SDL.h>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!display.back_buffer)
        display.back_buffer =
            SDL_CreateRGBSurface(SDL_SWSURFACE, DISPLAY_WIDTH, DISPLAY_HEIGHT, 16, 0xF800, 0x07E0, 0x001F, 0);
    std::string path = fuzz_file("help.txt", data, size);
    forget_help_text();
    load_help_text(path.c_str());
    if (help_text.lines.size() > size_t(HELP_MAX_LINES)) std::abort();
    for (const std::string& line : help_text.lines)
        if (line.size() >= size_t(HELP_LINE_BYTES)) std::abort();
    // Drawing a page costs a hundred times the rest of a run: one run in 256 (the first of each
    // 256, so a single input given to reproduce a failure is drawn) has its second page drawn,
    // whatever the input, so that drawing is no new coverage the fuzzer could breed for.
    static unsigned runs = 0;
    const bool drawn = runs++ % 256 == 0;
    for (int page = 0; page < 3; ++page) {
        for (int row = 0; row < HELP_ROWS; ++row)
            if (help_screen_line(row).size() > size_t(HELP_LINE_BYTES)) std::abort();
        if (drawn && page == 1) help_draw();
        for (int i = 0; i < HELP_ROWS; ++i)
            help_scroll(button_bit(BUTTON_DOWN));
    }
    return 0;
}
