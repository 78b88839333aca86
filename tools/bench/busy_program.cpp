#include "tools/bench/busy_program.h"

#include <cstring>
#include <map>
#include <stdexcept>

#include "base/safe_file.h"
#include "support/disk_builder.h"
#include "tools/bench/bench_assembler.h"

namespace {

using namespace bench;

constexpr uint16_t CODE = 0x4000;
constexpr uint16_t INTERRUPT_TABLES = 0x4F00;  // three 8-entry tables in one page
constexpr uint16_t INTERRUPT_COUNT = 0x8222;   // interrupts since the last VSYNC
constexpr uint16_t SAVED_SP = 0x8224;
constexpr uint16_t FDC_COMMANDS = 0x8240;      // Seek (3), Sense Interrupt Status (1), Read Data (9)
constexpr uint16_t SEEK = FDC_COMMANDS, SENSE = FDC_COMMANDS + 3, READ = FDC_COMMANDS + 4;
constexpr uint16_t STACK_TOP = 0xBFF0;
constexpr uint8_t MODE_0_ROMS_OFF = 0x8C;      // Gate Array: mode and ROM byte, both ROMs disabled
constexpr int SCREEN_BLOCK = 0x800;            // one character line's bytes are 2 KB apart
constexpr int PUSHES_UNROLLED = 32;

// The PSG registers 0..12 as the program starts them; it rewrites the tone and noise periods
// every frame. Mixer 0x20: all tones, noise on A and B, the PSG port is an input (the keyboard).
constexpr uint8_t PSG_START[13] = {0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x10,
                                   0x20, 0x10, 0x0C, 0x0A, 0x00, 0x04};
constexpr uint8_t ENVELOPE_SHAPE = 0x0E;  // up and down again without end

// Per interrupt (index since VSYNC): the border ink, pen 1's ink, and the mode byte.
constexpr uint8_t BORDER_INKS[8] = {0x54, 0x44, 0x55, 0x5C, 0x58, 0x5D, 0x4C, 0x45};
constexpr uint8_t PEN1_INKS[8] = {0x4B, 0x4A, 0x53, 0x4E, 0x47, 0x43, 0x4F, 0x52};
constexpr uint8_t MODES[8] = {MODE_0_ROMS_OFF, MODE_0_ROMS_OFF | 1, MODE_0_ROMS_OFF, MODE_0_ROMS_OFF | 2,
                              MODE_0_ROMS_OFF, MODE_0_ROMS_OFF, MODE_0_ROMS_OFF, MODE_0_ROMS_OFF};

void assemble(std::vector<uint8_t>& memory) {
    Assembler a(CODE);
    // ---- Start: interrupt mode 1, the disk motor on, PPI port A out, B in, C out.
    a.label("start");
    a.op({0xF3});                      // di
    a.op({0xED, 0x56});                // im 1
    a.op16({0x31}, STACK_TOP);         // ld sp,STACK_TOP
    a.op16({0x01}, 0xFA7E);            // ld bc,0xFA7E
    a.op({0x3E, 0x01});                // ld a,1
    a.op({0xED, 0x79});                // out (c),a        motor on
    a.op16({0x01}, 0xF782);            // ld bc,0xF782
    a.op({0xED, 0x49});                // out (c),c        PPI control
    a.op({0xFB});                      // ei

    // ---- Every frame: wait for the VSYNC to begin (PPI port B bit 0).
    a.label("frame");
    a.op({0x06, 0xF5});                // ld b,0xF5
    a.label("vsync_end");
    a.op({0xED, 0x78, 0x1F});          // in a,(c) : rra
    a.rel(JR_C, "vsync_end");          // jr c,vsync_end
    a.label("vsync_start");
    a.op({0xED, 0x78, 0x1F});          // in a,(c) : rra
    a.rel(JR_NC, "vsync_start");       // jr nc,vsync_start
    a.op({0xAF});                      // xor a
    a.op16({0x32}, INTERRUPT_COUNT);   // ld (INTERRUPT_COUNT),a
    a.op16({0x01}, 0x7F00 | MODE_0_ROMS_OFF);  // ld bc,0x7F8C
    a.op({0xED, 0x49});                // out (c),c        mode 0 at the top
    a.op16({0x2A}, BUSY_FRAME_COUNT);  // ld hl,(FRAME_COUNT)
    a.op({0x23});                      // inc hl
    a.op16({0x22}, BUSY_FRAME_COUNT);  // ld (FRAME_COUNT),hl
    a.op({0x65});                      // ld h,l           this frame's screen bytes

    // ---- The whole screen, character line by character line, 2 bytes a PUSH. The interrupts
    // push below SP, into bytes the loop writes next (or below the screen): harmless.
    a.op16({0xED, 0x73}, SAVED_SP);    // ld (SAVED_SP),sp
    constexpr int LINE_BYTES = BUSY_SCREEN_COLUMNS * 2 * BUSY_SCREEN_ROWS;
    for (int line = 0; line < 8; ++line) {
        std::string loop = "fill" + std::to_string(line);
        a.op16({0x31}, static_cast<uint16_t>(BUSY_SCREEN + line * SCREEN_BLOCK + LINE_BYTES));  // ld sp,end
        a.op({0x06, static_cast<uint8_t>(LINE_BYTES / 2 / PUSHES_UNROLLED)});                   // ld b,n
        a.label(loop);
        for (int i = 0; i < PUSHES_UNROLLED; ++i) a.op({0xE5});                                 // push hl
        a.rel(DJNZ, loop);                                                                      // djnz
    }
    a.op16({0xED, 0x7B}, SAVED_SP);    // ld sp,(SAVED_SP)

    a.to({0xCD}, "psg_update");        // call psg_update
    a.to({0xCD}, "keyboard_scan");     // call keyboard_scan
    a.op16({0x3A}, BUSY_FRAME_COUNT);  // ld a,(FRAME_COUNT)
    a.op({0xE6, BUSY_FRAMES_PER_DISK_READ - 1});  // and 15
    a.to({0xCC}, "disk_read");         // call z,disk_read
    a.to({0xC3}, "frame");             // jp frame

    // ---- Interrupts: the border, pen 1 and the mode from the tables, by interrupt number.
    a.label("interrupt");
    a.op({0xF5, 0xC5, 0xE5});          // push af : push bc : push hl
    a.op16({0x21}, INTERRUPT_COUNT);   // ld hl,INTERRUPT_COUNT
    a.op({0x7E, 0x34});                // ld a,(hl) : inc (hl)
    a.op({0xE6, 0x07});                // and 7
    a.op({0x21, 0x00, INTERRUPT_TABLES >> 8});  // ld hl,INTERRUPT_TABLES
    a.op({0x6F});                      // ld l,a
    a.op({0x06, 0x7F});                // ld b,0x7F
    a.op({0x0E, 0x10, 0xED, 0x49});    // ld c,0x10 : out (c),c      select the border
    a.op({0x4E, 0xED, 0x49});          // ld c,(hl) : out (c),c      its ink
    a.op({0x0E, 0x01, 0xED, 0x49});    // ld c,1 : out (c),c         select pen 1
    a.op({0x7D, 0xC6, 0x08, 0x6F});    // ld a,l : add a,8 : ld l,a
    a.op({0x4E, 0xED, 0x49});          // ld c,(hl) : out (c),c      its ink
    a.op({0x7D, 0xC6, 0x08, 0x6F});    // ld a,l : add a,8 : ld l,a
    a.op({0x4E, 0xED, 0x49});          // ld c,(hl) : out (c),c      the mode
    a.op({0xE1, 0xC1, 0xF1});          // pop hl : pop bc : pop af
    a.op({0xFB, 0xED, 0x4D});          // ei : reti

    // ---- Sound: new tone and noise periods, registers 0..12 written, the envelope restarted
    // every 32 frames.
    a.label("psg_update");
    a.op16({0x2A}, BUSY_FRAME_COUNT);  // ld hl,(FRAME_COUNT)
    a.op({0x7D});                      // ld a,l
    a.op16({0x32}, BUSY_PSG_TABLE + 0);  // ld (table+0),a    tone A
    a.op({0x87});                      // add a,a
    a.op16({0x32}, BUSY_PSG_TABLE + 2);  // ld (table+2),a    tone B
    a.op({0x2F});                      // cpl
    a.op16({0x32}, BUSY_PSG_TABLE + 4);  // ld (table+4),a    tone C
    a.op({0x7D, 0xE6, 0x1F});          // ld a,l : and 0x1F
    a.op16({0x32}, BUSY_PSG_TABLE + 6);  // ld (table+6),a    noise
    a.op16({0x21}, BUSY_PSG_TABLE);    // ld hl,table
    a.op({0x1E, 0x00});                // ld e,0
    a.label("psg_next");
    a.op({0x7B, 0x4E});                // ld a,e : ld c,(hl)
    a.to({0xCD}, "psg_write");         // call psg_write
    a.op({0x23, 0x1C, 0x7B});          // inc hl : inc e : ld a,e
    a.op({0xFE, 13});                  // cp 13
    a.rel(JR_NZ, "psg_next");          // jr nz,psg_next
    a.op16({0x3A}, BUSY_FRAME_COUNT);  // ld a,(FRAME_COUNT)
    a.op({0xE6, 0x1F, 0xC0});          // and 31 : ret nz
    a.op({0x3E, 13, 0x0E, ENVELOPE_SHAPE});  // ld a,13 : ld c,shape
    // falls into psg_write

    // PSG register A := C through PPI port A, with the bus control lines on port C bits 7-6.
    a.label("psg_write");
    a.op({0x06, 0xF4, 0xED, 0x79});    // ld b,0xF4 : out (c),a      register number
    a.op({0x06, 0xF6, 0x3E, 0xC0, 0xED, 0x79});  // ld b,0xF6 : ld a,0xC0 : out (c),a   select
    a.op({0xAF, 0xED, 0x79});          // xor a : out (c),a          inactive
    a.op({0x06, 0xF4, 0xED, 0x49});    // ld b,0xF4 : out (c),c      value
    a.op({0x06, 0xF6, 0x3E, 0x80, 0xED, 0x79});  // ld b,0xF6 : ld a,0x80 : out (c),a   write
    a.op({0xAF, 0xED, 0x79});          // xor a : out (c),a          inactive
    a.op({0xC9});                      // ret

    // ---- Keyboard: PSG register 14 selected, port A turned to input, the ten lines read.
    a.label("keyboard_scan");
    a.op16({0x01}, 0xF40E);            // ld bc,0xF40E
    a.op({0xED, 0x49});                // out (c),c
    a.op16({0x01}, 0xF6C0);            // ld bc,0xF6C0
    a.op({0xED, 0x49});                // out (c),c
    a.op16({0x01}, 0xF600);            // ld bc,0xF600
    a.op({0xED, 0x49});                // out (c),c
    a.op16({0x01}, 0xF792);            // ld bc,0xF792
    a.op({0xED, 0x49});                // out (c),c        port A input
    a.op16({0x21}, BUSY_KEY_LINES);    // ld hl,KEY_LINES
    a.op({0x3E, 0x40});                // ld a,0x40        read, line 0
    a.label("key_next");
    a.op({0x06, 0xF6, 0xED, 0x79});    // ld b,0xF6 : out (c),a
    a.op({0x06, 0xF4, 0xED, 0x50});    // ld b,0xF4 : in d,(c)
    a.op({0x72, 0x23, 0x3C});          // ld (hl),d : inc hl : inc a
    a.op({0xFE, 0x4A});                // cp 0x4A
    a.rel(JR_NZ, "key_next");          // jr nz,key_next
    a.op16({0x01}, 0xF782);            // ld bc,0xF782
    a.op({0xED, 0x49});                // out (c),c        port A output again
    a.op16({0x01}, 0xF600);            // ld bc,0xF600
    a.op({0xED, 0x49, 0xC9});          // out (c),c : ret

    // ---- Disk: read number k seeks cylinder (k >> 3) & 3 and reads sector 0xC1 + (k & 7).
    a.label("disk_read");
    a.op16({0x2A}, BUSY_DISK_READS);   // ld hl,(DISK_READS)
    a.op({0x23});                      // inc hl
    a.op16({0x22}, BUSY_DISK_READS);   // ld (DISK_READS),hl
    a.op({0x7D, 0xE6, 0x07, 0xC6, 0xC1});  // ld a,l : and 7 : add a,0xC1
    a.op16({0x32}, READ + 4);          // ld (READ+4),a    R
    a.op16({0x32}, READ + 6);          // ld (READ+6),a    EOT
    a.op({0x7D, 0x0F, 0x0F, 0x0F, 0xE6, BUSY_CYLINDERS - 1});  // ld a,l : rrca x3 : and 3
    a.op16({0x32}, SEEK + 2);          // ld (SEEK+2),a    new cylinder
    a.op16({0x32}, READ + 2);          // ld (READ+2),a    C
    a.op16({0x21}, SEEK);              // ld hl,SEEK
    a.op({0x1E, 0x03});                // ld e,3
    a.to({0xCD}, "fdc_send");          // call fdc_send
    a.op16({0x21}, SENSE);             // ld hl,SENSE
    a.op({0x1E, 0x01});                // ld e,1
    a.to({0xCD}, "fdc_send");          // call fdc_send
    a.to({0xCD}, "fdc_results");       // call fdc_results
    a.op16({0x21}, READ);              // ld hl,READ
    a.op({0x1E, 0x09});                // ld e,9
    a.to({0xCD}, "fdc_send");          // call fdc_send
    a.op16({0x21}, BUSY_SECTOR_BUFFER);  // ld hl,SECTOR_BUFFER
    a.label("fdc_data");               //                  execution phase: every byte polled
    a.op({0xED, 0x78});                // in a,(c)
    a.to({0xF2}, "fdc_data");          // jp p,fdc_data    until RQM
    a.op({0xE6, 0x20});                // and 0x20         still executing?
    a.rel(JR_Z, "fdc_results");        // jr z,fdc_results
    a.op({0x0C, 0xED, 0x78});          // inc c : in a,(c)
    a.op({0x77, 0x23, 0x0D});          // ld (hl),a : inc hl : dec c
    a.rel(JR, "fdc_data");             // jr fdc_data

    // The result bytes into FDC_RESULT, until the controller wants a command again.
    a.label("fdc_results");
    a.op16({0x21}, BUSY_FDC_RESULT);   // ld hl,FDC_RESULT
    a.op16({0x01}, 0xFB7E);            // ld bc,0xFB7E
    a.label("fdc_result");
    a.op({0xED, 0x78});                // in a,(c)
    a.to({0xF2}, "fdc_result");        // jp p,fdc_result
    a.op({0xE6, 0x40, 0xC8});          // and 0x40 : ret z
    a.op({0x0C, 0xED, 0x78});          // inc c : in a,(c)
    a.op({0x77, 0x23, 0x0D});          // ld (hl),a : inc hl : dec c
    a.rel(JR, "fdc_result");           // jr fdc_result

    // E command bytes from HL, each when the controller asks for it. Leaves BC = 0xFB7E.
    a.label("fdc_send");
    a.op16({0x01}, 0xFB7E);            // ld bc,0xFB7E
    a.label("fdc_byte");
    a.op({0xED, 0x78});                // in a,(c)
    a.to({0xF2}, "fdc_byte");          // jp p,fdc_byte
    a.op({0x0C, 0x7E, 0xED, 0x79});    // inc c : ld a,(hl) : out (c),a
    a.op({0x0D, 0x23, 0x1D});          // dec c : inc hl : dec e
    a.rel(JR_NZ, "fdc_byte");          // jr nz,fdc_byte
    a.op({0xC9});                      // ret

    a.place(memory);
    // The IM 1 vector: a jump to the handler.
    uint16_t handler = a.address("interrupt");
    memory[0x38] = 0xC3;
    memory[0x39] = static_cast<uint8_t>(handler);
    memory[0x3A] = static_cast<uint8_t>(handler >> 8);
}

}  // namespace

namespace {

constexpr int RAM_BYTES = 65536;
constexpr int DISK_CYLINDERS = 40;
constexpr uint8_t FIRST_SECTOR = 0xC1;
constexpr int SECTORS_PER_TRACK = 9;
constexpr int SECTOR_BYTES = 512;

// CRTC registers 0..17: the usual 50 Hz frame (64 us lines, 312 lines) with a 32 x 16 screen at
// 0xC000 in its middle.
constexpr uint8_t CRTC_REGISTERS[18] = {63, BUSY_SCREEN_COLUMNS, 42, 0x8E, 38, 0, BUSY_SCREEN_ROWS, 30, 0,
                                        7,  0,  0, 0x30, 0x00, 0, 0, 0, 0};
// Hardware colour numbers of pens 0..15 and the border.
constexpr uint8_t INKS[17] = {0x14, 0x04, 0x15, 0x1C, 0x18, 0x1D, 0x0C, 0x05, 0x0D,
                              0x16, 0x06, 0x17, 0x1E, 0x00, 0x1F, 0x0E, 0x14};

std::vector<uint8_t> ram_image() {
    std::vector<uint8_t> memory(RAM_BYTES, 0);
    assemble(memory);
    for (int i = 0; i < 8; ++i) {
        memory[INTERRUPT_TABLES + i] = BORDER_INKS[i];
        memory[INTERRUPT_TABLES + 8 + i] = PEN1_INKS[i];
        memory[INTERRUPT_TABLES + 16 + i] = MODES[i];
    }
    std::memcpy(memory.data() + BUSY_PSG_TABLE, PSG_START, sizeof PSG_START);
    const uint8_t commands[13] = {0x0F, 0x00, 0x00,                                   // Seek drive A
                                  0x08,                                               // Sense Interrupt Status
                                  0x46, 0x00, 0x00, 0x00, FIRST_SECTOR, 0x02, FIRST_SECTOR, 0x2A, 0xFF};  // Read Data
    std::memcpy(memory.data() + FDC_COMMANDS, commands, sizeof commands);
    return memory;
}

}  // namespace

std::vector<uint8_t> busy_snapshot() {
    return bench_snapshot(ram_image(), CODE, STACK_TOP, MODE_0_ROMS_OFF, CRTC_REGISTERS, INKS);
}

uint8_t busy_sector_byte(int cylinder, int sector, int index) {
    return static_cast<uint8_t>(index * 7 + cylinder * 64 + (sector - FIRST_SECTOR) * 8 + 1);
}

void busy_read_target(int read, int& cylinder, int& sector) {
    sector = FIRST_SECTOR + (read & 7);
    cylinder = (read >> 3) & (BUSY_CYLINDERS - 1);
}

std::vector<uint8_t> busy_disk() {
    DiskLayout layout;
    for (int cylinder = 0; cylinder < DISK_CYLINDERS; ++cylinder) {
        TrackLayout track;
        for (int s = 0; s < SECTORS_PER_TRACK; ++s) {
            SectorLayout sector{static_cast<uint8_t>(cylinder), 0, static_cast<uint8_t>(FIRST_SECTOR + s), 2, 0, 0, {}};
            sector.data.resize(SECTOR_BYTES);
            for (int i = 0; i < SECTOR_BYTES; ++i) sector.data[i] = busy_sector_byte(cylinder, FIRST_SECTOR + s, i);
            track.sectors.push_back(sector);
        }
        layout.tracks.push_back(track);
    }
    return build_disk_image(layout);
}

bool write_busy_files(const std::string& dir, std::string& error) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {{"busy.sna", busy_snapshot()}, {"busy.dsk", busy_disk()}};
    for (const auto& file : files) {
        std::string path = dir + "/" + file.name;
        if (!safe_file_write_all(path.c_str(), file.bytes.data(), file.bytes.size())) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}
