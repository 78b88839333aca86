#include "tools/bench/worst_programs.h"

#include "tools/bench/bench_assembler.h"

using namespace bench;

const char* const WORST_PROGRAMS[6] = {"halt", "pending", "periods", "silent", "fdc", "waits"};

namespace {

constexpr uint16_t CODE = 0x4000;
constexpr uint16_t READ_COMMAND = 0x4F00;   // the nine bytes of Read Data
constexpr uint16_t SECTOR_BUFFER = 0x8000;  // where the track's bytes go (4.5 KB)
constexpr uint16_t STACK_TOP = 0xBFF0;
constexpr uint8_t MODE_1_ROMS_OFF = 0x8D;
constexpr uint16_t SCREEN = 0xC000;

// The usual 50 Hz frame with the firmware's 40 x 25 screen at 0xC000.
constexpr uint8_t CRTC_REGISTERS[18] = {63, 40, 46, 0x8E, 38, 0, 25, 30, 0, 7, 0, 0, 0x30, 0x00, 0, 0, 0, 0};
constexpr uint8_t INKS[17] = {0x14, 0x04, 0x15, 0x1C, 0x18, 0x1D, 0x0C, 0x05, 0x0D,
                              0x16, 0x06, 0x17, 0x1E, 0x00, 0x1F, 0x0E, 0x14};

// PSG register `reg` := `value` through the PPI: select, then write (port A out).
void psg_write(Assembler& a, uint8_t reg, uint8_t value) {
    a.op16({0x01}, 0xF400 | reg);      // ld bc,0xF4rr
    a.op({0xED, 0x49});                // out (c),c        register number on port A
    a.op16({0x01}, 0xF6C0);            // ld bc,0xF6C0
    a.op({0xED, 0x49});                // out (c),c        select
    a.op({0x0E, 0x00, 0xED, 0x49});    // ld c,0 : out (c),c   inactive
    a.op16({0x01}, 0xF400 | value);    // ld bc,0xF4vv
    a.op({0xED, 0x49});                // out (c),c        value on port A
    a.op16({0x01}, 0xF680);            // ld bc,0xF680
    a.op({0xED, 0x49});                // out (c),c        write
    a.op({0x0E, 0x00, 0xED, 0x49});    // ld c,0 : out (c),c   inactive
}

// The loop that keeps the processor reading memory.
void reading_loop(Assembler& a) {
    a.op16({0x21}, 0x0000);            // ld hl,0
    a.label("loop");
    a.op({0x7E, 0x23});                // ld a,(hl) : inc hl
    a.rel(JR, "loop");                 // jr loop
}

void fdc_program(Assembler& a) {
    a.op16({0x01}, 0xFA7E);            // ld bc,0xFA7E
    a.op({0x3E, 0x01});                // ld a,1
    a.op({0xED, 0x79});                // out (c),a        motor on
    a.op({0xFB});                      // ei
    a.label("again");
    a.op16({0x21}, READ_COMMAND);      // ld hl,READ_COMMAND
    a.op({0x1E, 0x09});                // ld e,9
    a.op16({0x01}, 0xFB7E);            // ld bc,0xFB7E     main status register
    a.label("command");
    a.op({0xED, 0x78});                // in a,(c)
    a.to({0xF2}, "command");           // jp p,command     until RQM
    a.op({0x0C, 0x7E, 0xED, 0x79});    // inc c : ld a,(hl) : out (c),a
    a.op({0x0D, 0x23, 0x1D});          // dec c : inc hl : dec e
    a.rel(JR_NZ, "command");           // jr nz,command
    a.op16({0x21}, SECTOR_BUFFER);     // ld hl,SECTOR_BUFFER
    a.label("execution");
    a.op({0xED, 0x78});                // in a,(c)
    a.to({0xF2}, "execution");         // jp p,execution   until RQM
    a.op({0xE6, 0x20});                // and 0x20
    a.rel(JR_Z, "result");             // jr z,result      execution over
    a.op({0x0C, 0xED, 0x78, 0x0D});    // inc c : in a,(c) : dec c
    a.op({0x77, 0x23});                // ld (hl),a : inc hl
    a.rel(JR, "execution");            // jr execution
    a.label("result");
    a.op({0xED, 0x78});                // in a,(c)
    a.to({0xF2}, "result");            // jp p,result
    a.op({0xE6, 0x40});                // and 0x40
    a.rel(JR_Z, "again");              // jr z,again       the controller waits for a command
    a.op({0x0C, 0xED, 0x78, 0x0D});    // inc c : in a,(c) : dec c
    a.rel(JR, "result");               // jr result
}

}  // namespace

std::vector<uint8_t> worst_snapshot(const std::string& name) {
    std::vector<uint8_t> memory(65536, 0);
    // A picture in every byte of the screen, as a game's would be.
    for (int i = 0; i < 0x4000; ++i) memory[SCREEN + i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    Assembler a(CODE);
    a.op({0xF3});                      // di
    if (name == "halt") {
        a.op({0x76});                  // halt
    } else if (name == "pending") {
        reading_loop(a);
    } else if (name == "periods" || name == "silent") {
        const bool periods = name == "periods";
        const uint8_t values[8] = {0x40, 0x01, 0x9C, 0x00, 0x1D, 0x03, 0x11, 0x38};
        for (uint8_t reg = 0; reg < 7; ++reg) psg_write(a, reg, periods ? values[reg] : 0);
        psg_write(a, 7, 0x38);         // tones on, noise off, port A input
        for (uint8_t reg = 8; reg < 11; ++reg) psg_write(a, reg, 0);
        a.op({0xFB});                  // ei
        reading_loop(a);
    } else if (name == "fdc") {
        fdc_program(a);
        const uint8_t command[9] = {0x46, 0x00, 0x00, 0x00, 0xC1, 0x02, 0xC9, 0x2A, 0xFF};
        for (int i = 0; i < 9; ++i) memory[READ_COMMAND + i] = command[i];
    } else if (name == "waits") {
        a.op({0x0E, 150});             // ld c,150
        a.label("turn");
        a.op({0xF3});                  // di
        for (int stretch = 0; stretch < 8; ++stretch) {
            const std::string wait = "masked" + std::to_string(stretch);
            a.op({0x41});              // ld b,c
            a.label(wait);
            a.rel(DJNZ, wait);         // djnz wait      (b = 0: 256 times)
        }
        a.op({0xFB, 0x76});            // ei : halt
        a.op({0x0C});                  // inc c
        a.rel(JR, "turn");             // jr turn
    } else {
        return {};
    }
    a.place(memory);
    // The interrupt handler: EI : RET.
    memory[0x38] = 0xFB;
    memory[0x39] = 0xC9;
    return bench_snapshot(memory, CODE, STACK_TOP, MODE_1_ROMS_OFF, CRTC_REGISTERS, INKS);
}
