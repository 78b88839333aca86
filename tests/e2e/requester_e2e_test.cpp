// A disk chosen with the buttons alone, on the 6128 with AMSDOS: the file requester lists disk/,
// B loads the image into drive A, and what host_explore_disk says happens next - the explorer,
// the start command typed, or typed and entered so the program on the disk runs.
#include <gtest/gtest.h>

#include "host/settings.h"
#include "media/disk_explorer.h"
#include "media/file_loading.h"
#include "menu/file_requester.h"
#include "support/button_script.h"
#include "support/cpc_screen.h"
#include "support/disk_builder.h"
#include "support/headless_fixture.h"
#include "support/test_data.h"

namespace {

constexpr int BOOT_FRAMES = 150;
constexpr int RUN_FRAMES = 600;  // typing starts after 1.2 s and takes 0.2 s a key, then the load

CpcFile basic_file(const std::string& name, const std::string& text) {
    return {name, "BAS", basic_print_program({text}), AMSDOS_BASIC, 0x170, 0};
}

class RequesterE2e : public HeadlessRun {
protected:
    // Starts the 6128 with run.txt and the setting given, boots to "Ready".
    void boot(int explore_disk, const std::string& run_txt = "") {
        REQUIRE_CPC_ROMS();
        run_dir.write("set/default.set", "host_explore_disk=" + std::to_string(explore_disk) + "\n");
        if (!run_txt.empty()) run_dir.write("run.txt", run_txt);
        reset_requester_directories();
        file_index = 0;
        ASSERT_EQ(start(options()), 0);
        headless_run_frames(BOOT_FRAMES);
        ASSERT_TRUE(cpc_screen_has_line("Ready")) << cpc_screen_dump();
    }
    // "Load Disk A": the requester with the buttons given, then the disk start-up action.
    int load_disk_a(const std::vector<std::string>& buttons, const std::vector<std::string>& explorer_buttons = {}) {
        int result;
        {
            ButtonScript script(press_sequence(buttons));
            result = file_requester(FILE_DISK, 'A');
            EXPECT_FALSE(script.ran_out());
        }
        if (result != 1) return result;
        ButtonScript script(press_sequence(explorer_buttons));
        if (settings.host_explore_disk == 1)
            disk_explorer();
        else if (settings.host_explore_disk >= 2)
            auto_start_disk();
        return result;
    }
    bool screen_shows(const std::string& text) { return cpc_screen_dump().find(text) != std::string::npos; }
};

TEST_F(RequesterE2e, WithSetting3TheProgramOnTheChosenDiskRuns) {
    run_dir.make_dir("disk/more");
    write_file(run_dir.file("disk/zzz.dsk"), build_disk_image(data_format_disk({basic_file("OTHER", "WRONG DISK")})));
    write_file(run_dir.file("disk/game.dsk"),
               build_disk_image(data_format_disk({basic_file("DISC", "HELLO FROM DISK")})));
    boot(3);
    // "..", "more/", "game.dsk", "zzz.dsk".
    ASSERT_EQ(load_disk_a({"DOWN", "DOWN", "B"}), 1);
    EXPECT_EQ(std::string(requester_list.entries[requester_list.order[1]].name), "more/") << "directories first";
    headless_run_frames(RUN_FRAMES);
    EXPECT_TRUE(cpc_screen_has_line("HELLO FROM DISK")) << cpc_screen_dump();
}

TEST_F(RequesterE2e, WithSetting1TheExplorerTypesRunAndTheName) {
    write_file(run_dir.file("disk/game.dsk"), build_disk_image(data_format_disk({basic_file("FIRST", "ONE"),
                                                                                 basic_file("SECOND", "TWO")})));
    boot(1);
    ASSERT_EQ(load_disk_a({"DOWN", "B"}, {"DOWN", "B"}), 1);
    headless_run_frames(RUN_FRAMES);
    EXPECT_TRUE(cpc_screen_has_line("RUN\"SECOND.BAS")) << cpc_screen_dump();
}

TEST_F(RequesterE2e, WithSetting0NothingIsTyped) {
    write_file(run_dir.file("disk/game.dsk"), build_disk_image(data_format_disk({basic_file("DISC", "HELLO")})));
    boot(0);
    ASSERT_EQ(load_disk_a({"DOWN", "B"}), 1);
    headless_run_frames(RUN_FRAMES);
    EXPECT_FALSE(screen_shows("RUN")) << cpc_screen_dump();
    EXPECT_EQ(catalogue_count, 1);
}

TEST_F(RequesterE2e, WiderImagesGarbageAndRunTxtStartAsTheyShould) {
    std::vector<std::vector<uint8_t>> noise;
    for (int i = 0; i < 30; ++i) noise.push_back(directory_entry(0, "\x01\x02" + std::to_string(i), "\x03"));
    write_file(run_dir.file("disk/a42.dsk"),
               build_disk_image(data_format_disk({basic_file("DISC", "FORTY TWO TRACKS")}, 42)));
    write_file(run_dir.file("disk/b2s.dsk"),
               build_disk_image(data_format_disk({basic_file("DISC", "TWO SIDES")}, 40, 2)));
    write_file(run_dir.file("disk/cjunk.dsk"), build_disk_image(raw_directory_disk(noise)));
    write_file(run_dir.file("disk/dnamed.dsk"),
               build_disk_image(data_format_disk({basic_file("DISC", "NOT THIS"), basic_file("OTHER", "RUN TXT WON")})));
    boot(3, "dnamed=OTHER.BAS\n");
    struct Case {
        const char* what;
        std::vector<std::string> buttons;  // from ".." in disk/
        const char* line;
    };
    const Case cases[] = {
        {"42 tracks", {"DOWN", "B"}, "FORTY TWO TRACKS"},
        {"two sides", {"DOWN", "DOWN", "B"}, "TWO SIDES"},
        {"run.txt", {"DOWN", "DOWN", "DOWN", "DOWN", "B"}, "RUN TXT WON"},
    };
    for (const Case& c : cases) {
        file_index = 0;
        ASSERT_EQ(load_disk_a(c.buttons), 1) << c.what;
        headless_run_frames(RUN_FRAMES);
        EXPECT_TRUE(cpc_screen_has_line(c.line)) << c.what << "\n" << cpc_screen_dump();
    }
    // The garbage catalogue: |CPM, left standing with the setting 2.
    settings.host_explore_disk = 2;
    file_index = 0;
    ASSERT_EQ(load_disk_a({"DOWN", "DOWN", "DOWN", "B"}), 1);
    EXPECT_EQ(catalogue_unusable, 1);
    headless_run_frames(RUN_FRAMES);
    EXPECT_TRUE(cpc_screen_has_line("|CPM")) << cpc_screen_dump();
}

}  // namespace
