// End-to-end tests run the real program headless in a run directory of their own: the folders
// the program reads and writes, the pictures from the source tree, and the CPC ROMs copied in by
// the start-up itself (--roms). Each test starts the program, runs frames, looks at the state.
#pragma once

#include "app/headless.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

// The run-time pictures and texts of the source tree's assets/ (with the keyboard skins, without
// which the program does not start) copied into a run directory.
void copy_run_assets(const std::string& dir);

class HeadlessRun : public ::testing::Test {
public:
    // Options for a start in this test's run directory with the test ROMs and no pacing.
    HeadlessOptions options() const;
    // headless_start with `o`; remembers to stop.
    int start(const HeadlessOptions& o);
    void stop();

protected:
    HeadlessRun();
    ~HeadlessRun() override;

    TempDir run_dir;
    bool started = false;
    std::string old_cwd;
};
