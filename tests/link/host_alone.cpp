// Built from the host library's objects only (all of them, whole archive) on the machine and base
// libraries and SDL, SDL_image, libpng and zlib: it links when the SDL leaves need nothing of the
// settings, the menus, the media or the program above them.
int main() { return 0; }
