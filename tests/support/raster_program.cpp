#include "support/raster_program.h"

const uint8_t RASTER_PROGRAM[] = {
    0xF3,              // 8000 DI
    0x01, 0x00, 0xF5,  // 8001 LD BC,&F500      PPI port B: bit 0 is VSYNC
    0xED, 0x78,        // 8004 IN A,(C)
    0x1F,              // 8006 RRA
    0x30, 0xFB,        // 8007 JR NC,&8004
    0x01, 0x00, 0x7F,  // 8009 LD BC,&7F00      Gate Array
    0xAF,              // 800C XOR A            pen 0
    0xED, 0x79,        // 800D OUT (C),A
    0x3E, 0x44,        // 800F LD A,&44         ink: hardware colour 4, blue
    0xED, 0x79,        // 8011 OUT (C),A
    0x3E, 0x8D,        // 8013 LD A,&8D         mode 1
    0xED, 0x79,        // 8015 OUT (C),A
    0x21, 0x24, 0x06,  // 8017 LD HL,&0624      7 us a turn
    0x2B,              // 801A DEC HL
    0x7C,              // 801B LD A,H
    0xB5,              // 801C OR L
    0x20, 0xFB,        // 801D JR NZ,&801A
    0x3E, 0x4C,        // 801F LD A,&4C         ink: hardware colour 12, red
    0xED, 0x79,        // 8021 OUT (C),A
    0x3E, 0x8C,        // 8023 LD A,&8C         mode 0
    0xED, 0x79,        // 8025 OUT (C),A
    0x18, 0xD7,        // 8027 JR &8000
};
const size_t RASTER_PROGRAM_SIZE = sizeof RASTER_PROGRAM;
