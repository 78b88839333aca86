// The one temporary-directory helper of the tests: a private directory below /tmp, removed with
// everything in it when the object goes, and small helpers to put files there and read them back.
// A test that changes into it changes back before it goes (the fixtures do).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // PATH/relative.
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }
    void make_dir(const std::string& relative) const;
    void write(const std::string& relative, const std::string& content) const;
    void write(const std::string& relative, const std::vector<uint8_t>& content) const;
    void write_text(const std::string& relative, const std::string& content) const { write(relative, content); }
    std::string read(const std::string& relative) const;  // "<missing>" when it does not open
    std::vector<uint8_t> read_bytes(const std::string& relative) const;  // empty when it does not open
    bool exists(const std::string& relative) const;

private:
    std::string path_;
};
