// Every reader of a file that comes from the card, given the files a card may hold in place of the
// one it expects: a FIFO (opening it would wait for a writer that never comes), a link to
// /dev/zero (reading it never ends), a folder, and a file larger than the reader's bound that
// begins like a good one. Each reader takes its good file, refuses the FIFO, the device and the
// folder without waiting, and either refuses the oversized file or (the viewers, which show only
// what fits) reads no further than its bound.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "host/display.h"
#include "host/png_image.h"
#include "media/cheats.h"
#include "media/disk_image.h"
#include "menu/cheat_search.h"
#include "menu/help_viewer.h"
#include "menu/text_document.h"
#include "session/controls.h"
#include "session/disk_catalogue.h"
#include "session/settings.h"
#include "support/disk_builder.h"
#include "support/png_fixture.h"
#include "support/temp_dir.h"

namespace {

enum class Shape { GOOD, FIFO, ENDLESS_DEVICE, FOLDER, OVERSIZED };

struct Reader {
    const char* what;
    std::string start;     // a good file of the kind
    size_t bound;          // the most the reader reads
    bool shows_only_start; // a viewer: an oversized file shows its start, never what follows
    // Reads the file at the path and says what it took: `start_seen` for the good file's content,
    // "" when it took nothing; a viewer's text includes "LATE" when it read past its bound.
    std::function<std::string(const std::string&)> read;
    std::string start_seen;
};

// The file of `shape` at `path`; an oversized one holds `start`, zeros up to `bound`, then "LATE".
void make(Shape shape, const std::string& path, const std::string& start, size_t bound) {
    switch (shape) {
    case Shape::GOOD:
    case Shape::OVERSIZED: {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, start.data(), start.size()), ssize_t(start.size()));
        // Past the bound, with a hole before it: the file takes no room on the card.
        const char late[] = "\nLATE\n";
        if (shape == Shape::OVERSIZED) {
            ASSERT_EQ(pwrite(fd, late, sizeof late - 1, off_t(bound)), ssize_t(sizeof late - 1));
        }
        close(fd);
        break;
    }
    case Shape::FIFO: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    case Shape::ENDLESS_DEVICE: ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); break;
    case Shape::FOLDER: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
    }
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "|";
    return text;
}

std::string png_file() {
    TempDir scratch;
    png_fixture::PngLayout layout;
    layout.width = 4;
    layout.height = 2;
    layout.rows.assign(2 * 12, 0x80);
    png_fixture::write_png(scratch.file("p.png"), layout);
    std::vector<uint8_t> bytes = png_fixture::read_file(scratch.file("p.png"));
    return std::string(bytes.begin(), bytes.end());
}

std::string disk_file() {
    DiskLayout layout;
    layout.tracks.push_back(data_format_track(0));
    std::vector<uint8_t> bytes = build_disk_image(layout);
    return std::string(bytes.begin(), bytes.end());
}

class HostileFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_back_buffer = display.back_buffer;
        display.back_buffer = png_fixture::make_565_surface(DISPLAY_WIDTH, DISPLAY_HEIGHT);
        thumbnail = png_fixture::make_565_surface(16, 16);
        fill_builtin_defaults();
        reset_settings();
        std::snprintf(settings.base_dir, sizeof settings.base_dir, "%s", dir.path().c_str());
    }
    void TearDown() override {
        SDL_FreeSurface(display.back_buffer);
        display.back_buffer = saved_back_buffer;
        SDL_FreeSurface(thumbnail);
        eject_disk(drive_a);
        forget_help_text();
        fill_builtin_defaults();
        reset_settings();
    }
    TempDir dir;
    SDL_Surface* saved_back_buffer = nullptr;
    SDL_Surface* thumbnail = nullptr;
};

TEST_F(HostileFiles, EveryReaderTakesItsFileAndNeitherWaitsNorReadsPastItsBound) {
    const std::string key_line = std::string(mapping_slot_names[0]) + "=42\n";
    const Reader readers[] = {
        {"settings", "cpc_view_fps=1\n", SETTINGS_FILE_MAX, false,
         [](const std::string& path) {
             settings.cpc_view_fps = 0;
             load_settings_file(path.c_str());
             return std::string(settings.cpc_view_fps == 1 ? "taken" : "");
         },
         "taken"},
        {"key map", key_line, CONTROL_FILE_MAX, false,
         [](const std::string& path) { return std::string(load_kbd_file(path.c_str()) == 0 ? "taken" : ""); },
         "taken"},
        {"joystick options", "cpc_auto_fire_period=7\n", CONTROL_FILE_MAX, false,
         [](const std::string& path) { return std::string(load_joy_file(path.c_str()) == 0 ? "taken" : ""); },
         "taken"},
        {"run.txt", "GAME=START\n", RUN_FILE_MAX, false,
         [](const std::string&) {
             int result = load_run_commands();
             return std::string(result == 0 && run_commands.lines.size() == 1 ? "taken" : "");
         },
         "taken"},
        {"cheat file", "1,a000,ff,Lives\n", CHT_FILE_MAX, false,
         [](const std::string& path) {
             Cheat list[CHEAT_COUNT];
             read_cht_file(path.c_str(), list);
             return std::string(list[0].state == CHEAT_ENABLED ? "taken" : "");
         },
         "taken"},
        {"picture", png_file(), PICTURE_FILE_MAX, false,
         [](const std::string& path) {
             SDL_Surface* picture = load_picture(path.c_str());
             std::string taken = picture ? "taken" : "";
             free_picture(picture);
             return taken;
         },
         "taken"},
        {"thumbnail", png_file(), PICTURE_FILE_MAX, false,
         [this](const std::string& path) {
             return std::string(load_png_into(thumbnail, path.c_str()) ? "taken" : "");
         },
         "taken"},
        {"disk image", disk_file(), DSK_FILE_MAX, false,
         [](const std::string& path) {
             return std::string(load_disk_image(path.c_str(), drive_a) == RESULT_OK ? "taken" : "");
         },
         "taken"},
        {"help text", "first\n", HELP_FILE_MAX, true,
         [](const std::string& path) {
             forget_help_text();
             load_help_text(path.c_str());
             return help_text.lines.empty() || help_text.lines[0] == "no help file found !"
                        ? ""
                        : joined(help_text.lines);
         },
         "first|"},
        {"cheat database", "1234-56 first\n", CHEAT_DATABASE_FILE_MAX, true,
         [](const std::string& path) {
             CheatDatabase database;
             cheat_database_load(database, path.c_str());
             return database.lines[0] == "no cheat file found !" ? "" : joined(database.lines);
         },
         "1234-56 first|"},
        {"text document", "first\n", DOC_FILE_MAX, true,
         [](const std::string& path) {
             TextDocument doc;
             if (doc_load_file(doc, path) == DocRead::NEW_FILE) return std::string();
             std::vector<std::string> lines;
             for (const DocLine& line : doc.lines)
                 if (!line.text.empty()) lines.push_back(line.text.substr(0, 8));
             return joined(lines);
         },
         "first|"},
    };
    struct Kind {
        Shape shape;
        const char* what;
    };
    const Kind kinds[] = {{Shape::GOOD, "a good file"},
                          {Shape::FIFO, "a FIFO"},
                          {Shape::ENDLESS_DEVICE, "a link to /dev/zero"},
                          {Shape::FOLDER, "a folder"},
                          {Shape::OVERSIZED, "a file past the bound"}};
    int file = 0;
    for (const Reader& reader : readers) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(reader.what) + ", " + kind.what);
            // run.txt has its one place in the base folder.
            std::string path = std::string(reader.what) == "run.txt" ? dir.file("run.txt")
                                                                     : dir.file("f" + std::to_string(file++));
            unlink(path.c_str());
            make(kind.shape, path, reader.start, reader.bound);
            std::string seen = reader.read(path);
            if (kind.shape == Shape::OVERSIZED && reader.shows_only_start) {
                EXPECT_EQ(seen.substr(0, reader.start_seen.size()), reader.start_seen);
                EXPECT_EQ(seen.find("LATE"), std::string::npos) << "read past its bound";
            } else {
                EXPECT_EQ(seen, kind.shape == Shape::GOOD ? reader.start_seen : "");
            }
            if (kind.shape == Shape::FOLDER) rmdir(path.c_str());
        }
    }
}

} // namespace
