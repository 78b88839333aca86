// z80-bench [FILE.com [INSTRUCTIONS]]: runs a fixed number of instructions of a CP/M program
// (the documented-flags exerciser by default, from CPC_TEST_Z80 or ../shared/z80) on the Z80
// core and prints the emulated clock rate against the host time. --video also hands the
// video timing and the sound clock their time, as the real loop does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/cpm_harness.h"

namespace {
void discard(char, void*) {}
constexpr uint64_t DEFAULT_INSTRUCTIONS = 500'000'000;
} // namespace

int main(int argc, char** argv) {
    bool video = false;
    std::string path;
    uint64_t instructions = DEFAULT_INSTRUCTIONS;
    int positional = 0;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--video") == 0)
            video = true;
        else if (positional++ == 0)
            path = argv[i];
        else
            instructions = std::strtoull(argv[i], nullptr, 10);
    }
    if (path.empty()) {
        const char* dir = std::getenv("CPC_TEST_Z80");
        path = std::string(dir ? dir : "../shared/z80") + "/zexdoc.com";
    }
    std::string error;
    if (!cpm_load_file(path.c_str(), error)) {
        std::fprintf(stderr, "z80-bench: %s\n", error.c_str());
        return 1;
    }
    auto started = std::chrono::steady_clock::now();
    CpmRun run = cpm_run(discard, nullptr, instructions, video);
    double host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    cpm_close();
    double emulated_s = static_cast<double>(run.t_states) / 4e6; // the CPC's 4 MHz clock
    std::printf("workload=%s%s instructions=%llu t_states=%llu host_s=%.3f emulated_mhz=%.1f speed=%.1fx\n",
                path.c_str(), video ? " +video" : "", static_cast<unsigned long long>(run.instructions),
                static_cast<unsigned long long>(run.t_states), host_s,
                host_s > 0 ? static_cast<double>(run.t_states) / host_s / 1e6 : 0.0,
                host_s > 0 ? emulated_s / host_s : 0.0);
    return 0;
}
