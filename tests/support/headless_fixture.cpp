/*
 * Gives each test a run directory of its own and sees that the program is stopped before the
 * directory goes away. The constructor notes the working directory and fills the run directory,
 * start records whether the program came up, and the destructor stops it and then restores the
 * working directory.
 */
#include "support/headless_fixture.h"

#include "support/test_data.h"

#include <climits>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const RUN_FOLDERS[] = {"rom", "save", "kbd", "scr", "set", "joy", "cht", "txt", "snap", "disk", "tape", "graphics"};

// A source that does not open is passed over without an error, and so is a destination.
void copy_file(const std::string& source, const std::string& dest) {
    FILE* in = std::fopen(source.c_str(), "rb");
    if (!in) return;
    FILE* out = std::fopen(dest.c_str(), "wb");
    char buffer[8192];
    size_t got;
    while (out && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, got, out);
    if (out) std::fclose(out);
    std::fclose(in);
}

// The folder's files and sub-folders (the keyboard skins below graphics/) into `to`.
void copy_tree(const std::string& from, const std::string& to) {
    DIR* listing = opendir(from.c_str());
    if (!listing) return;
    while (dirent* entry = readdir(listing)) {
        // Skipping "." and ".." keeps the recursion from running forever; other dot files are left
        // out too.
        if (entry->d_name[0] == '.') continue;
        std::string source = from + "/" + entry->d_name;
        std::string dest = to + "/" + entry->d_name;
        struct stat st;
        if (stat(source.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The result is ignored because the folder may exist already, as graphics does in a
            // HeadlessRun.
            mkdir(dest.c_str(), 0755);
            copy_tree(source, dest);
        } else {
            copy_file(source, dest);
        }
    }
    closedir(listing);
}

}  // namespace

void copy_run_assets(const std::string& dir) { copy_tree(std::string(HANDCPC_SOURCE_DIR) + "/assets", dir); }

HeadlessRun::HeadlessRun() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) old_cwd = cwd;
    for (const char* folder : RUN_FOLDERS) run_dir.make_dir(folder);
    copy_run_assets(run_dir.path());
}

// run_dir is a member, so it is destroyed only after this body has run.
HeadlessRun::~HeadlessRun() {
    stop();
    if (!old_cwd.empty() && chdir(old_cwd.c_str()) != 0) std::perror("chdir");
}

HeadlessOptions HeadlessRun::options() const {
    HeadlessOptions o;
    o.dir = run_dir.path();
    o.roms = test_rom_dir();
    o.no_limit = true;
    return o;
}

int HeadlessRun::start(const HeadlessOptions& o) {
    int status = headless_start(o);
    started = status == 0;
    return status;
}

// Clearing the flag lets a test call stop itself and the destructor call it again.
void HeadlessRun::stop() {
    if (started) headless_stop();
    started = false;
}
