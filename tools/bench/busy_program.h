// The busy benchmark: a small Z80 program, assembled here byte by byte, that keeps every chip of
// the CPC at work on every frame, as a demanding game or demo would:
//  - the video: a 32 x 16 character mode 0 screen (8 KB) rewritten whole in every frame by a PUSH
//    loop, the fastest way a 4 MHz Z80 can fill memory (a full-size 16 KB screen takes longer than
//    a frame at any speed); the six interrupts of a frame change the border and pen 1 inks and
//    switch mode 1 and mode 2 bands in mid-frame;
//  - the sound: three tone channels whose periods move every frame, noise on two of them, one
//    channel on a repeating envelope restarted every 32 frames;
//  - the keyboard: all ten matrix lines read through the PPI and the PSG's port every frame;
//  - the disk: every 16th frame a Seek, a Sense Interrupt Status and a Read Data of one 512-byte
//    sector, in turn each of sectors 0xC1..0xC8 of cylinders 0..3, polled through the FDC's ports.
// The program runs from a snapshot (64 KB, version 1) with both ROMs off, next to a disk image
// whose sector bytes tell where they come from (see busy_sector_byte).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the program leaves what it did, for checks after a run.
constexpr uint16_t BUSY_SECTOR_BUFFER = 0x8000;  // the last sector read (512 bytes)
constexpr uint16_t BUSY_FDC_RESULT = 0x8200;     // the Read Data result bytes (ST0 ST1 ST2 C H R N)
constexpr uint16_t BUSY_KEY_LINES = 0x8210;      // the ten keyboard matrix lines of the last scan
constexpr uint16_t BUSY_FRAME_COUNT = 0x8220;    // 16-bit count of frames begun
constexpr uint16_t BUSY_DISK_READS = 0x8228;     // 16-bit count of sector reads begun
constexpr uint16_t BUSY_PSG_TABLE = 0x8230;      // the values written to PSG registers 0..12
constexpr uint16_t BUSY_SCREEN = 0xC000;         // screen base (CRTC R12/R13)
constexpr int BUSY_SCREEN_COLUMNS = 32;           // R1: characters per line (2 bytes each)
constexpr int BUSY_SCREEN_ROWS = 16;              // R6: character rows (8 lines each)
constexpr int BUSY_FRAMES_PER_DISK_READ = 16;
constexpr int BUSY_CYLINDERS = 4;                 // cylinders the reads visit (the disk has 40)

// The 64 KB snapshot file image that starts the program.
std::vector<uint8_t> busy_snapshot();
// The standard disk image it reads: 40 cylinders of nine 512-byte sectors 0xC1..0xC9.
std::vector<uint8_t> busy_disk();
// Byte `index` of sector `sector` (0xC1..) of cylinder `cylinder` on that disk.
uint8_t busy_sector_byte(int cylinder, int sector, int index);
// The (cylinder, sector) read by the program's read number `read` (1 for the first).
void busy_read_target(int read, int& cylinder, int& sector);

// Writes busy.sna and busy.dsk into `dir`. False with a message when a file cannot be written.
bool write_busy_files(const std::string& dir, std::string& error);
