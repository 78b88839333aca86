/*
 * Creates a uniquely named directory, serves file access relative to it, and deletes the tree in
 * the destructor. The paths go through file(), so the helpers do not depend on the working
 * directory.
 */
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A nonzero result from remove stops the nftw walk.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

}  // namespace

TempDir::TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/handcpc-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

// FTW_DEPTH visits contents before their directory, which must be empty to be removed; FTW_PHYS
// removes symbolic links without following them.
TempDir::~TempDir() { nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

void TempDir::make_dir(const std::string& relative) const { mkdir(file(relative).c_str(), 0777); }

void TempDir::write(const std::string& relative, const std::string& content) const {
    FILE* f = std::fopen(file(relative).c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + file(relative));
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

void TempDir::write(const std::string& relative, const std::vector<uint8_t>& content) const {
    write(relative, std::string(content.begin(), content.end()));
}

std::vector<uint8_t> TempDir::read_bytes(const std::string& relative) const {
    // Checked first, or the "<missing>" text from read would come back as file bytes.
    if (!exists(relative)) return {};
    std::string text = read(relative);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string TempDir::read(const std::string& relative) const {
    FILE* f = std::fopen(file(relative).c_str(), "rb");
    if (!f) return "<missing>";
    std::string out;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, got);
    std::fclose(f);
    return out;
}

bool TempDir::exists(const std::string& relative) const {
    struct stat st;
    return stat(file(relative).c_str(), &st) == 0;
}
