// A private directory below /tmp for one test, removed with everything in it when the test ends,
// and small helpers to put files there and read them back.
#pragma once

#include <string>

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
    std::string read(const std::string& relative) const;  // "<missing>" when it does not open
    bool exists(const std::string& relative) const;

private:
    std::string path_;
};
