// handcpc-run: the emulator headless for a number of frames; the last line gives its speed.
#include "app/headless.h"

int main(int argc, char** argv) { return headless_main(argc, argv); }
