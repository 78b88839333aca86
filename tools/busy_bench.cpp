// busy-bench [--write DIR] [RUNNER OPTIONS]: the busy benchmark (tools/bench/busy_program.h), a
// program that keeps the CPC's video, sound, keyboard and disk chips at work on every frame, run
// by the headless runner unpaced: the runner's options (--frames N, --roms DIR, --dir DIR, ...)
// pass through, and its line of figures is printed. With --write DIR it only writes busy.sna and
// busy.dsk into DIR, for `handcpc-run --disk DIR/busy.dsk --load DIR/busy.sna`.
// Under `valgrind --tool=callgrind` two run lengths give the host instructions per emulated
// second (tools/cost_bench.sh does both).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/headless.h"
#include "tools/bench/busy_program.h"

namespace {

// A fresh directory for the two files, removed after the run.
struct FilesDir {
    std::string path;
    FilesDir() {
        char name[] = "/tmp/busy-bench-XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~FilesDir() {
        if (path.empty()) return;
        for (const char* file : {"/busy.sna", "/busy.dsk"}) unlink((path + file).c_str());
        rmdir(path.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        if (!write_busy_files(argv[2], error)) {
            std::fprintf(stderr, "busy-bench: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    FilesDir files;
    if (files.path.empty() || !write_busy_files(files.path, error)) {
        std::fprintf(stderr, "busy-bench: %s\n", error.empty() ? "cannot make a temporary folder" : error.c_str());
        return 1;
    }
    std::string disk = files.path + "/busy.dsk";
    std::string snapshot = files.path + "/busy.sna";
    std::vector<char*> args(argv, argv + argc);
    const char* added[] = {"--no-limit", "--disk", disk.c_str(), "--load", snapshot.c_str()};
    for (const char* arg : added) args.push_back(const_cast<char*>(arg));
    return headless_main(static_cast<int>(args.size()), args.data());
}
