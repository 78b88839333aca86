/*
 * Turns a layout into a PNG on disk and a PNG back into 8-bit RGB, with helpers for plain files,
 * 16-bit surfaces and the working directory beside them. write_png owns the file handle and lends
 * it to write_with, which drives libpng's write structures. decode_png uses libpng's simplified
 * calls instead and leaves ok false on failure. The calls share no state except the process's
 * working directory, which WorkingDir changes and restores.
 */
#include "support/png_fixture.h"

#include <png.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace png_fixture {

namespace {

int channels_of(int colour_type) {
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // palette
    }
}

bool write_with(FILE* file, const PngLayout& layout) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this setjmp, so a refused header or row frees the
    // structures and returns false.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bit_depth, layout.colour_type,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // An incomplete last triple is dropped: 7 bytes give 2 colours.
    for (size_t i = 0; i + 2 < layout.palette.size(); i += 3)
        palette.push_back({layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!layout.alpha.empty())
        png_set_tRNS(png, info, layout.alpha.data(), static_cast<int>(layout.alpha.size()), nullptr);
    png_write_info(png, info);
    if (layout.bit_depth == 16) png_set_swap(png);  // rows are given little-endian
    // Rounds up to whole bytes: 5 palette pixels of 2 bits are 10 bits, so 2 bytes. layout.rows
    // must hold height times this many.
    size_t row_bytes = (static_cast<size_t>(layout.width) * channels_of(layout.colour_type) *
                            layout.bit_depth + 7) / 8;
    std::vector<png_bytep> rows;
    for (int y = 0; y < layout.height; ++y)
        rows.push_back(const_cast<png_bytep>(layout.rows.data() + y * row_bytes));
    // Also makes the Adam7 passes when the header asks for interlacing, so the rows are given in
    // full either way.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_png(const std::string& path, const PngLayout& layout) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = write_with(file, layout);
    // fclose comes first so that the file is closed even after a failed write; its result counts
    // because buffered bytes may only reach the disk here.
    return std::fclose(file) == 0 && ok;
}

DecodedPng decode_png(const std::string& path) {
    DecodedPng result;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return result;
    image.format = PNG_FORMAT_RGB;
    result.rgb.resize(PNG_IMAGE_SIZE(image));
    // Row stride 0 means rows packed without padding, which DecodedPng::at relies on.
    if (!png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return result;
    }
    result.ok = true;
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    return result;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

SDL_Surface* make_565_surface(int width, int height) {
    return SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 16, 0xF800, 0x07E0, 0x001F, 0);
}

// The pitch is in bytes, so the row offset is added before the cast to 16-bit pixels. The
// coordinates are not checked.
uint16_t& pixel(SDL_Surface* surface, int x, int y) {
    return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(surface->pixels) +
                                       y * surface->pitch)[x];
}

void fill_surface(SDL_Surface* surface, uint16_t value) {
    for (int y = 0; y < surface->h; ++y)
        for (int x = 0; x < surface->w; ++x) pixel(surface, x, y) = value;
}

uint16_t rgb565(int r, int g, int b) {
    // Example: (255, 128, 8) becomes 31, 32 and 1, packed as 0xFC01.
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

WorkingDir::WorkingDir(const std::string& dir) {
    // Saved before the change, since afterwards the old folder could no longer be asked for.
    old_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
}

WorkingDir::~WorkingDir() {
    // The error_code overload keeps a failed restore from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
}

}  // namespace png_fixture
