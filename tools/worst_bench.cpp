// worst-bench PROGRAM [RUNNER OPTIONS]: one of the cost benchmark's worst cases
// (tools/bench/worst_programs.h: halt, pending, periods, silent, fdc) run by the headless runner
// unpaced; the runner's options (--frames N, --roms DIR, ...) pass through, and its line of
// figures is printed. tools/cost_bench.sh runs it under callgrind at two lengths.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/headless.h"
#include "base/safe_file.h"
#include "tools/bench/busy_program.h"
#include "tools/bench/worst_programs.h"

namespace {

// A fresh directory for the snapshot and the disk, removed after the run.
struct FilesDir {
    std::string path;
    FilesDir() {
        char name[] = "/tmp/worst-bench-XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~FilesDir() {
        if (path.empty()) return;
        for (const char* file : {"/worst.sna", "/worst.dsk"}) unlink((path + file).c_str());
        rmdir(path.c_str());
    }
};

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (safe_file_write_all(path.c_str(), bytes.data(), bytes.size())) return true;
    std::fprintf(stderr, "worst-bench: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<uint8_t> snapshot = argc >= 2 ? worst_snapshot(argv[1]) : std::vector<uint8_t>{};
    if (snapshot.empty()) {
        std::fprintf(stderr, "usage: worst-bench PROGRAM [RUNNER OPTIONS], PROGRAM one of:");
        for (const char* name : WORST_PROGRAMS) std::fprintf(stderr, " %s", name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    FilesDir files;
    if (files.path.empty()) {
        std::fprintf(stderr, "worst-bench: cannot make a temporary folder\n");
        return 1;
    }
    const std::string snapshot_path = files.path + "/worst.sna", disk_path = files.path + "/worst.dsk";
    if (!write(snapshot_path, snapshot) || !write(disk_path, busy_disk())) return 1;
    std::vector<char*> args;
    args.push_back(argv[0]);
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    const char* added[] = {"--no-limit", "--disk", disk_path.c_str(), "--load", snapshot_path.c_str()};
    for (const char* arg : added) args.push_back(const_cast<char*>(arg));
    return headless_main(static_cast<int>(args.size()), args.data());
}
