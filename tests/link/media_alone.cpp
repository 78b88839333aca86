// Built from the media library's objects only (all of them, whole archive) with the machine and
// base libraries, zlib and minizip: it links when the file formats need nothing of the settings,
// the host, the menus or SDL.
int main() { return 0; }
