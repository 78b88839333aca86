// Arbitrary bytes as a picture file (the menus' pictures, a skin picture, a save slot's
// thumbnail), read from a file through the checked reader and decoded from memory: SDL_image
// and the thumbnail reader take what fits or refuse it, never decoding a picture that claims more
// than the largest side. The first input byte picks whether the rest follows a PNG signature and
// a header chunk of the size it gives (so the decoders' deeper paths are reached at once).
#include "fuzz_input.h"
#include "host/display.h"
#include "host/png_image.h"

#include <SDL.h>
#include <SDL_image.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Held open, so SDL_image does not load and unload its PNG library for every picture.
    static bool prepared = IMG_Init(IMG_INIT_PNG) != 0;
    (void)prepared;
    static SDL_Surface* thumbnail =
        SDL_CreateRGBSurface(SDL_SWSURFACE, 106, 80, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (!display.back_buffer)
        display.back_buffer =
            SDL_CreateRGBSurface(SDL_SWSURFACE, DISPLAY_WIDTH, DISPLAY_HEIGHT, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (size < 1) return 0;
    std::vector<uint8_t> file;
    if (data[0] & 1) {
        const uint8_t head[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        file.assign(head, head + sizeof head);
    }
    file.insert(file.end(), data + 1, data + size);
    std::string path = fuzz_file("picture.png", file.data(), file.size());
    SDL_Surface* picture = load_picture(path.c_str());
    if (picture && (picture->w > PICTURE_MAX_SIDE || picture->h > PICTURE_MAX_SIDE)) std::abort();
    free_picture(picture);
    if (load_png_into(thumbnail, path.c_str()) && thumbnail->w != 106) std::abort();
    return 0;
}
