// Where the end-to-end tests find the real CPC system ROMs and the Z80 exercisers. They are not
// part of the project: by default they are read from ../shared beside the checkout, or from the
// folders named by CPC_TEST_ROMS and CPC_TEST_Z80. A test that needs them skips with a message
// when they are absent, and fails instead when CPC_TEST_ROMS is set (as CI does).
#pragma once

#include <gtest/gtest.h>
#include <string>

std::string test_rom_dir();  // folder holding cpc464.rom, cpc664.rom, cpc6128.rom, amsdos.rom
std::string test_z80_dir();  // folder holding zexdoc.com, zexall.com

// Empty when every named file is present in `dir`, else a message naming what is missing.
std::string missing_test_files(const std::string& dir, std::initializer_list<const char*> names);

// True when the absence of test data must fail the test rather than skip it.
bool test_data_required();

#define REQUIRE_TEST_FILES(dir, ...)                                                  \
    do {                                                                              \
        std::string missing_ = missing_test_files((dir), {__VA_ARGS__});              \
        if (!missing_.empty()) {                                                      \
            if (test_data_required()) FAIL() << missing_;                             \
            GTEST_SKIP() << missing_;                                                 \
        }                                                                             \
    } while (0)

#define REQUIRE_CPC_ROMS() \
    REQUIRE_TEST_FILES(test_rom_dir(), "cpc464.rom", "cpc664.rom", "cpc6128.rom", "amsdos.rom")
#define REQUIRE_Z80_EXERCISERS() REQUIRE_TEST_FILES(test_z80_dir(), "zexdoc.com", "zexall.com")
