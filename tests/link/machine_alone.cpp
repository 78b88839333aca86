// Built from the machine library's objects only (all of them, whole archive): it links when the
// emulated CPC needs nothing of the host, the media, the menus or SDL.
int main() { return 0; }
