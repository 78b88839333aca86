// Writes the program's pictures (menu background, help backdrop, empty-slot picture, splash and
// the virtual keyboard skins) into a folder, by default the source tree's assets/.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "host/png_image.h"
#include "menu/artwork.h"
#include "menu/virtual_keyboard_art.h"

namespace {

// The folders of a relative file name below `folder` ("graphics/default/keys.png").
void make_parent_folders(const char* folder, const char* file_name) {
    std::string path = folder;
    std::string name = file_name;
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        mkdir((path + "/" + name.substr(0, slash)).c_str(), 0755);
}

int write_artwork(const char* folder, const Artwork& art) {
    char path[1024];
    std::snprintf(path, sizeof path, "%s/%s", folder, art.file_name);
    make_parent_folders(folder, art.file_name);
    SDL_Surface* surface = create_artwork_surface(art.width, art.height);
    bool ok = surface != nullptr;
    if (ok) {
        art.draw(surface);
        ok = save_png(surface, path);
    }
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path);
    if (surface) SDL_FreeSurface(surface);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* folder = argc > 1 ? argv[1] : "assets";
    int failures = 0;
    for (const Artwork& art : artworks) failures += write_artwork(folder, art);
    for (const Artwork& art : keyboard_skin_artworks) failures += write_artwork(folder, art);
    return failures ? 1 : 0;
}
