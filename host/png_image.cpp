#include "host/png_image.h"

#include <png.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "host/display.h"
#include "base/result_codes.h"
#include "base/safe_file.h"

namespace {

constexpr int PNG_SIGNATURE_BYTES = 8;
// The numbers looked at for a free one: a folder holding all of them gets no more screenshots.
constexpr int SCREENSHOT_NUMBER_LIMIT = 100000;

// libpng reports through these: errors unwind to the setjmp of the caller, nothing is printed.
void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

// A 16-bit surface of any 16-bit format; the loaders write two bytes per pixel.
bool is_16bit(const SDL_Surface* surface) {
    return surface && surface->pixels && surface->format->BytesPerPixel == 2;
}

// The pitch counts bytes and may include padding, so the row is found with byte arithmetic before
// the cast to pixels.
uint16_t* surface_row(SDL_Surface* surface, int row) {
    return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(surface->pixels) +
                                       row * surface->pitch);
}

// Everything a read owns, in memory, so that a longjmp out of libpng can free it.
struct PngRead {
    // The members start as null so that png_read_free can be called however far the read has got.
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep pixels = nullptr;
    png_bytepp rows = nullptr;
};

// Works at each stage of a read: after a bad signature only the file is open, and without an info
// struct libpng is given null for it. libpng does not close a stream passed to png_init_io, so
// that happens here.
void png_read_free(PngRead& job) {
    if (job.png) png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
    std::free(job.rows);
    std::free(job.pixels);
    if (job.file) std::fclose(job.file);
}

// Decodes the image with 8-bit channels, blue first, when it fits within max_w x max_h.
// Returns false for anything malformed; on true the rows, colour type and size are set.
bool png_decode(PngRead& job, int max_w, int max_h, png_uint_32& width, png_uint_32& height,
                int& colour_type) {
    // png_fail lands here a second time with a non-zero result. The buffers allocated below are
    // kept in the job rather than in locals, so the caller can still free them after such a jump.
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_init_io(job.png, job.file);
    // load_png_into has already read the 8 signature bytes; without this call libpng would look
    // for them again and reject the file.
    png_set_sig_bytes(job.png, PNG_SIGNATURE_BYTES);
    // Refuse a picture larger than the target before any row is allocated for it.
    png_set_user_limits(job.png, static_cast<png_uint_32>(max_w), static_cast<png_uint_32>(max_h));
    png_read_info(job.png, job.info);
    width = png_get_image_width(job.png, job.info);
    height = png_get_image_height(job.png, job.info);
    if (width > static_cast<png_uint_32>(max_w) || height > static_cast<png_uint_32>(max_h))
        return false;
    // These requests must come before png_read_update_info, which works out the row size and
    // colour type they lead to. Expansion turns palettes into RGB, grey below 8 bits into 8 bits
    // and a transparency chunk into an alpha channel, leaving the four layouts load_png_into
    // handles.
    png_set_strip_16(job.png);
    png_set_packing(job.png);
    png_set_expand(job.png);
    png_set_bgr(job.png);
    png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    colour_type = png_get_color_type(job.png, job.info);
    size_t row_bytes = png_get_rowbytes(job.png, job.info);
    job.pixels = static_cast<png_bytep>(std::malloc(row_bytes * height));
    job.rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * height));
    if (!job.pixels || !job.rows) return false;
    // libpng needs one pointer per row; they all point into the single pixel block, so only two
    // allocations have to be freed.
    for (png_uint_32 r = 0; r < height; ++r) job.rows[r] = job.pixels + r * row_bytes;
    png_read_image(job.png, job.rows);
    png_read_end(job.png, nullptr);
    return true;
}

// Drops the low bits each channel has no room for, then shifts the rest into place. In a 5-6-5
// format with red on top, (200, 100, 50) becomes 25, 25 and 6, giving 25 * 2048 + 25 * 32 + 6 =
// 52006.
uint16_t pack_pixel(const SDL_PixelFormat* f, unsigned r, unsigned g, unsigned b) {
    return static_cast<uint16_t>((((r >> f->Rloss) << f->Rshift) & f->Rmask) |
                                 (((g >> f->Gloss) << f->Gshift) & f->Gmask) |
                                 (((b >> f->Bloss) << f->Bshift) & f->Bmask));
}

// Everything a write owns; the file is the temporary beside the final one.
struct PngWrite {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep row = nullptr;
};

// Needs job.row to hold three bytes for each pixel of the width; the same buffer is refilled for
// every row. A failed write to the file also arrives as a jump to the setjmp and gives false.
bool png_encode(PngWrite& job, SDL_Surface* surface) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_init_io(job.png, job.file);
    png_set_IHDR(job.png, job.info, surface->w, surface->h, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job.png, job.info);
    const SDL_PixelFormat* f = surface->format;
    for (int y = 0; y < surface->h; ++y) {
        const uint16_t* source = surface_row(surface, y);
        png_bytep out = job.row;
        for (int x = 0; x < surface->w; ++x) {
            uint16_t p = source[x];
            // The low bits a 16-bit pixel cannot hold stay 0 (white reads as 248, 252, 248).
            *out++ = static_cast<png_byte>(((p & f->Rmask) >> f->Rshift) << f->Rloss);
            *out++ = static_cast<png_byte>(((p & f->Gmask) >> f->Gshift) << f->Gloss);
            *out++ = static_cast<png_byte>(((p & f->Bmask) >> f->Bshift) << f->Bloss);
        }
        png_write_row(job.png, job.row);
    }
    png_write_end(job.png, job.info);
    return true;
}

// A chunk: its length, its type, then the data, then the CRC.
constexpr size_t PNG_CHUNK_FRAME_BYTES = 12;
constexpr uint8_t PNG_END_TYPE[4] = {'I', 'E', 'N', 'D'};

uint32_t big_endian_32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

bool png_chunks_are_whole(const uint8_t* data, size_t size) {
    if (size < PNG_SIGNATURE_BYTES || png_sig_cmp(data, 0, PNG_SIGNATURE_BYTES) != 0) return false;
    for (size_t at = PNG_SIGNATURE_BYTES; size - at >= PNG_CHUNK_FRAME_BYTES;) {
        size_t length = big_endian_32(data + at);
        if (length > size - at - PNG_CHUNK_FRAME_BYTES) return false;
        if (std::memcmp(data + at + 4, PNG_END_TYPE, sizeof PNG_END_TYPE) == 0) return true;
        at += PNG_CHUNK_FRAME_BYTES + length;
    }
    return false;
}

Screenshots screenshots = {0};

bool load_png_into(SDL_Surface* surface, const char* path) {
    if (!is_16bit(surface) || !path) return false;
    // The file whole, its chunks walked before libpng sees it: libpng allocates (and clears) room
    // for a chunk as long as the chunk says, 2 GB for a few bytes of file.
    std::vector<uint8_t> bytes;
    if (safe_file_read_all(path, PICTURE_FILE_MAX, bytes) != RESULT_OK || !png_chunks_are_whole(bytes.data(), bytes.size()))
        return false;
    PngRead job;
    job.file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!job.file) return false;
    png_byte signature[PNG_SIGNATURE_BYTES];
    if (std::fread(signature, 1, sizeof signature, job.file) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0) {
        png_read_free(job);
        return false;
    }
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (job.png) job.info = png_create_info_struct(job.png);
    png_uint_32 width = 0, height = 0;
    int colour_type = 0;
    bool ok = job.png && job.info &&
              png_decode(job, surface->w, surface->h, width, height, colour_type);
    if (!ok) {
        png_read_free(job);
        return false;
    }

    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    const SDL_PixelFormat* f = surface->format;
    for (png_uint_32 y = 0; y < height; ++y) {
        const png_byte* p = job.rows[y];
        uint16_t* out = surface_row(surface, static_cast<int>(y));
        for (png_uint_32 x = 0; x < width; ++x) {
            switch (colour_type) {
            case PNG_COLOR_TYPE_GRAY: out[x] = pack_pixel(f, p[0], p[0], p[0]); p += 1; break;
            case PNG_COLOR_TYPE_GRAY_ALPHA: out[x] = pack_pixel(f, p[0], p[0], p[0]); p += 2; break;
            case PNG_COLOR_TYPE_RGB: out[x] = pack_pixel(f, p[2], p[1], p[0]); p += 3; break;
            case PNG_COLOR_TYPE_RGB_ALPHA: out[x] = pack_pixel(f, p[2], p[1], p[0]); p += 4; break;
            default: out[x] = 0; break;  // a layout the expansion did not turn into channels
            }
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    png_read_free(job);
    return true;
}

bool save_png(SDL_Surface* surface, const char* path) {
    if (!is_16bit(surface) || !path || surface->w <= 0 || surface->h <= 0) return false;
    SafeFile target;
    PngWrite job;
    job.file = safe_file_open_stream(target, path, "wb");
    if (!job.file) return false;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (job.png) job.info = png_create_info_struct(job.png);
    job.row = static_cast<png_bytep>(std::malloc(static_cast<size_t>(surface->w) * 3));
    // Stays false when an allocation failed, and the common clean-up below still runs so that the
    // stream is closed.
    bool ok = false;
    if (job.png && job.info && job.row) {
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        ok = png_encode(job, surface);
        // Reached after a libpng error too, because the jump ends inside png_encode and not
        // further out.
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    }
    if (job.png) png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
    std::free(job.row);
    // The stream is handed back together with the result, which is why job.file is not closed
    // here.
    return safe_file_close_stream(target, job.file, ok);
}

bool save_display_png(const char* path) { return save_png(display.back_buffer, path); }

bool write_slot_thumbnail(SDL_Surface* thumbnail, const char* path) {
    if (!is_16bit(thumbnail) || !display.frame_surface || thumbnail->w < THUMB_WIDTH ||
        thumbnail->h < THUMB_HEIGHT)
        return false;
    for (int y = 0; y < THUMB_HEIGHT; ++y) {
        const uint16_t* source = surface_row(display.frame_surface, THUMB_STEP * y);
        uint16_t* out = surface_row(thumbnail, y);
        for (int x = 0; x < THUMB_WIDTH; ++x) out[x] = source[FRAME_WINDOW_X + THUMB_STEP * x];
    }
    return save_png(thumbnail, path);
}

namespace {

std::string screenshot_name(const char* folder, int number) {
    return std::string(folder) + "/screenshot_" + std::to_string(number) + ".png";
}

// Anything of that name, a file or not, holds the number.
bool screenshot_number_taken(const char* folder, int number) {
    struct stat st;
    return stat(screenshot_name(folder, number).c_str(), &st) == 0;
}

}  // namespace

int next_screenshot_number(const char* folder) {
    while (screenshots.next_number < SCREENSHOT_NUMBER_LIMIT && screenshot_number_taken(folder, screenshots.next_number))
        ++screenshots.next_number;
    return screenshots.next_number < SCREENSHOT_NUMBER_LIMIT ? screenshots.next_number : -1;
}

int write_screenshot(const char* folder) {
    int number = next_screenshot_number(folder);
    if (number < 0) return -1;
    // A number tried once is not tried again in this run, written or not.
    screenshots.next_number = number + 1;
    return save_png(display.back_buffer, screenshot_name(folder, number).c_str()) ? number : -1;
}

void reset_screenshot_counter() { screenshots.next_number = 0; }
