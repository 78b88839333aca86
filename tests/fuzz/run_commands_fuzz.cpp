// Arbitrary bytes as "run.txt", read from the file in the base folder as the start-up reads it:
// every line kept has a game and a command of at most 511 characters, and each game's command is
// found again by its name.
#include "fuzz_input.h"
#include "session/disk_catalogue.h"
#include "session/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::snprintf(settings.base_dir, sizeof settings.base_dir, "%s", fuzz_folder().c_str());
    fuzz_file("run.txt", data, size);
    if (load_run_commands() != 0) {
        if (size <= RUN_FILE_MAX || !run_commands.lines.empty()) std::abort();
        return 0;
    }
    if (size > RUN_FILE_MAX) std::abort();
    for (const RunCommand& line : run_commands.lines) {
        if (line.game.size() > size_t(RUN_LINE_MAX) || line.command.size() > size_t(RUN_LINE_MAX))
            std::abort();
        const char* found = find_run_command(line.game.c_str());
        if (!found) std::abort();
    }
    return 0;
}
