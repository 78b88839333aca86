// handcpc-cpm FILE.com: runs a CP/M program on the emulator's Z80 core and prints its console
// output. Exit status 0 when the program ends, 1 when it cannot be loaded.
#include <cstdio>
#include <string>

#include "machine/cpm_harness.h"

namespace {
void print_char(char c, void*) {
    std::fputc(c, stdout);
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: handcpc-cpm FILE.com\n");
        return 2;
    }
    std::string error;
    if (!cpm_load_file(argv[1], error)) {
        std::fprintf(stderr, "handcpc-cpm: %s\n", error.c_str());
        return 1;
    }
    cpm_run(print_char, nullptr, 0);
    std::fflush(stdout);
    cpm_close();
    return 0;
}
