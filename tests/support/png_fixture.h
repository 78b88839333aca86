// Test helpers for pictures: PNG files of any layout written with libpng directly, PNG files
// decoded independently of the program's reader, surfaces in the console's format, and a
// scratch folder that is removed afterwards.
#pragma once

#include <SDL.h>
#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace png_fixture {

struct PngLayout {
    int width = 1;
    int height = 1;
    int colour_type = 2;  // PNG_COLOR_TYPE_*
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<uint8_t> rows;     // packed rows as the file holds them, height x row bytes
    std::vector<uint8_t> palette;  // RGB triples for a paletted image
    std::vector<uint8_t> alpha;    // tRNS entries for a paletted image
};

// Writes the image as a PNG file; false when libpng refuses it.
bool write_png(const std::string& path, const PngLayout& layout);

// A PNG as 8-bit RGB, read through libpng's simplified interface (not the program's reader).
struct DecodedPng {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};
DecodedPng decode_png(const std::string& path);

std::vector<uint8_t> read_file(const std::string& path);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
bool file_exists(const std::string& path);

// An RGB 565 software surface like the display's.
SDL_Surface* make_565_surface(int width, int height);
uint16_t& pixel(SDL_Surface* surface, int x, int y);
void fill_surface(SDL_Surface* surface, uint16_t value);
uint16_t rgb565(int r, int g, int b);  // the program's 8-bit to 5-6-5 reduction

// Runs with the working directory set to a folder, restoring the old one afterwards.
class WorkingDir {
public:
    explicit WorkingDir(const std::string& dir);
    ~WorkingDir();
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

private:
    std::string old_;
};

}  // namespace png_fixture
