// A small CPC program that changes the picture while the beam draws it: it waits for VSYNC,
// makes pen 0 blue in mode 1, waits about 170 lines, makes pen 0 red and asks for mode 0; for
// ever, with interrupts off so that the firmware changes nothing. Loaded at RASTER_PROGRAM_ADDRESS.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t RASTER_PROGRAM_ADDRESS = 0x8000;
extern const uint8_t RASTER_PROGRAM[];
extern const size_t RASTER_PROGRAM_SIZE;
