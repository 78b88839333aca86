// A machine-side picture bench for the ports, CRTC and renderer tests: the video chips reset as
// the machine reset leaves them, the colour palette in RGB565, and a small 16-bit surface the
// beam draws into, filled with a sentinel so untouched pixels show.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "host/display.h"
#include "host/render_modes.h"
#include "session/settings.h"
#include "machine/chip_links.h"
#include "machine/crtc.h"
#include "machine/gate_array.h"
#include "machine/memory.h"
#include "machine/renderer.h"
#include "machine/z80.h"

constexpr uint16_t SENTINEL = 0x1234;  // no CPC colour maps to it in RGB565

inline uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b) {
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

class VideoBench : public ::testing::Test {
public:
    SDL_Surface* surface = nullptr;
    uint8_t* saved_ram = nullptr;
    uint8_t test_ram[65536];
    bool processor_mapped = false;  // processor_on_test_ram pointed the memory map here
    uint32_t frame_end_base = 0;  // frame_end.count at SetUp
    static VideoBench* current;

    // Frame ends the video timing marked since SetUp.
    int frame_ends() const { return int(frame_end.count - frame_end_base); }

    void SetUp() override {
        current = this;
        settings = Settings{};
        settings.brightness = 10;
        machine_config.cpc_display_border = 1;
        machine_config.crtc_type = 0;  // a run of the program before may have left another
        display.back_buffer = nullptr;
        display.frame_surface = nullptr;
        refresh_pen_pairs();
        build_palette(false, settings.brightness);
        render_target_attach(PixelBuffer{}, 0);  // no picture, and no beam run planned for one
        crtc_reset();
        video_timing.chars_per_line = 0;  // the beam's window: the CPC's 40 characters alone
        video_timing_reset();
        gate_array_reset();
        ppi_reset();
        for (uint8_t& row : keyboard_matrix) row = 0xFF;
        if (ram != test_ram) saved_ram = ram;  // tests of several cases call SetUp again
        ram = test_ram;
        std::fill(test_ram, test_ram + sizeof test_ram, 0);
        cpu_irq_pending() = 0;
        frame_end_base = frame_end.count;
    }

    void TearDown() override {
        if (processor_mapped) memory_map = MemoryMap{};  // the bench's RAM goes with it
        processor_mapped = false;
        z80.stop_requested = false;
        ram = saved_ram;
        render_target_attach(PixelBuffer{}, 0);  // no picture, and no beam run planned for one
        if (surface) SDL_FreeSurface(surface);
        surface = nullptr;
        current = nullptr;
    }

    // For a processor running on the bench: the flag tables, and all four pages reading and
    // writing test_ram with both ROMs off (the upper ROM stays off whatever the ROM select port
    // is sent).
    void processor_on_test_ram() {
        processor_mapped = true;
        gate_array.rom_config = GA_LOWER_ROM_OFF | GA_UPPER_ROM_OFF;
        for (int page = 0; page < PAGE_COUNT; page++) {
            memory_map.read_pages[page] = test_ram + page * PAGE_BYTES;
            memory_map.write_pages[page] = test_ram + page * PAGE_BYTES;
        }
    }
    // A frame_surface-sized target (384 x 312, origin 0), all SENTINEL.
    void attach_surface(int width = 384, int height = 312, int origin = 0) {
        surface = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, 16, 0xF800, 0x07E0, 0x001F, 0);
        ASSERT_NE(surface, nullptr);
        fill_sentinel();
        render_target_attach(surface_pixels(surface), origin);
    }

    void fill_sentinel() {
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x) pixel(x, y) = SENTINEL;
    }
    // After a reset the beam draws nothing until the first frame end, then every frame alike.
    void settle() {
        ASSERT_TRUE(run_to_frame_end());
        fill_sentinel();
    }

    uint16_t& pixel(int x, int y) {
        return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch)[x];
    }

    // Gate Array writes through the real port.
    static void set_ink(int pen, int colour) {
        port_out(0x7F00, uint8_t(pen == BORDER_PEN ? 0x10 : pen));
        port_out(0x7F00, uint8_t(0x40 | colour));
    }
    static void set_crtc(int reg, uint8_t value) {
        port_out(0xBC00, uint8_t(reg));
        port_out(0xBD00, value);
    }
    static uint16_t colour_of(int hardware_colour) { return uint16_t(hardware_colours[hardware_colour]); }

    // Runs to the next frame end (at most two frames' time); false if none came.
    bool run_to_frame_end() {
        int before = frame_ends();
        for (int us = 0; us < 2 * 19968 && frame_ends() == before; ++us) video_step(1);
        return frame_ends() != before;
    }
    // Runs one character at a time until the CRTC is at scan line `line` of the frame, char 0.
    void run_to_line(int line) {
        for (int guard = 0; guard < 3 * 19968; ++guard) {
            if (crtc.char_count == 0 && current_line() == line) return;
            video_step(1);
        }
        FAIL() << "line " << line << " never reached";
    }
    static int current_line() { return crtc.row_count * (crtc.registers[9] + 1) + crtc.raster8 / 8; }
};

inline VideoBench* VideoBench::current = nullptr;
