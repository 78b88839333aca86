// A test of the disk catalogue and what starts from it: the settings at their reset with the
// per-game files in a temporary folder, no auto-typing and an empty catalogue before and after,
// an image written there and scanned, and the text the auto-typer was given.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/cpc_keys.h"
#include "session/disk_catalogue.h"
#include "session/session.h"
#include "session/settings.h"
#include "support/disk_builder.h"
#include "support/temp_dir.h"

class CatalogueFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fill_builtin_defaults();
        reset_settings();
        std::snprintf(settings.base_dir, SETTINGS_PATH_MAX, "%s", dir.path().c_str());
        std::snprintf(session.game_name, GAME_NAME_MAX, "default");
        auto_type_reset();
        clear_disk_catalogue();
    }
    void TearDown() override {
        fill_builtin_defaults();
        std::snprintf(session.game_name, GAME_NAME_MAX, "default");
        auto_type_reset();
        clear_disk_catalogue();
    }
    // Writes the image (gzip for a ".dsz" name) and scans it.
    int scan(const std::vector<uint8_t>& image, const std::string& name = "a.dsk") {
        write_file(dir.file(name), image, name.ends_with(".dsz"));
        return scan_disk_catalogue(dir.file(name).c_str());
    }
    std::string typed() const { return std::string(auto_typer.text, size_t(auto_typer.length)); }

    TempDir dir;
};
