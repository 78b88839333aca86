// Writes the program's pictures (menu background, help backdrop, empty-slot picture, splash)
// into a folder, by default the source tree's assets/.
#include <cstdio>

#include "host/png_image.h"
#include "menu/artwork.h"

int main(int argc, char** argv) {
    const char* folder = argc > 1 ? argv[1] : "assets";
    int failures = 0;
    for (const Artwork& art : artworks) {
        char path[1024];
        std::snprintf(path, sizeof path, "%s/%s", folder, art.file_name);
        SDL_Surface* surface = create_artwork_surface(art.width, art.height);
        bool ok = surface != nullptr;
        if (ok) {
            art.draw(surface);
            ok = save_png(surface, path);
        }
        std::printf("%s %s\n", ok ? "wrote" : "FAILED", path);
        if (!ok) ++failures;
        if (surface) SDL_FreeSurface(surface);
    }
    return failures ? 1 : 0;
}
