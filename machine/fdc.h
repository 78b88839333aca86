// uPD765 floppy disk controller as the CPC's disk firmware sees it: main status register and data
// register on ports 0xFB7E/0xFB7F, motor latch on 0xFA7E, command / execution / result phases, no
// DMA, no interrupt line, no terminal count. The processor polls the status register and moves every
// sector byte through the data register; a byte it does not serve in time is an overrun.
//
// The disks are the in-memory drives of machine/drives.h, turning under the head: a command waits
// for its sector (or the index pulse) to come round, and its result comes when the head has passed
// what it read. The controller's clock is the processor's: the time it has handed over
// (z80.accounted_tstates and the chip clock's share for the disk, exact at every port access)
// places the head on the turn. Nothing but the ports shows a wait end, so a wait (FDC_PHASE_WAIT)
// costs nothing while it lasts: the next port access that finds its time come ends it.
#pragma once

#include <cstdint>

#include "machine/drives.h"

// Phases of the protocol.
constexpr uint32_t FDC_PHASE_COMMAND = 0;
constexpr uint32_t FDC_PHASE_EXECUTION = 1;
constexpr uint32_t FDC_PHASE_RESULT = 2;
constexpr uint32_t FDC_PHASE_WAIT = 3;  // busy: the head waits for a data field or to pass what was read

// Transfer directions.
constexpr uint32_t FDC_TO_PROCESSOR = 0;    // reads
constexpr uint32_t FDC_FROM_PROCESSOR = 1;  // writes, scans, format

// `flags` bits.
constexpr uint32_t FDC_FLAG_SKIP = 0x01;           // SK: the opcode had bit 5 set
constexpr uint32_t FDC_FLAG_SEEK_END_A = 0x02;     // Seek/Recalibrate on drive A, until Sense Interrupt Status
constexpr uint32_t FDC_FLAG_SEEK_END_B = 0x04;
constexpr uint32_t FDC_FLAG_OVERRUN = 0x10;        // the processor missed a byte
constexpr uint32_t FDC_FLAG_SCAN = 0x20;           // a scan command is running
constexpr uint32_t FDC_FLAG_SCAN_FAILED = 0x40;    // a byte of this sector broke the scan condition
constexpr uint32_t FDC_FLAG_CHANGE_A = 0x80;       // status change pending for drive A
constexpr uint32_t FDC_FLAG_CHANGE_B = 0x100;

// Main status register.
constexpr uint8_t FDC_MSR_RQM = 0x80;   // request for master: the data register is ready
constexpr uint8_t FDC_MSR_DIO = 0x40;   // data direction: controller to processor
constexpr uint8_t FDC_MSR_EXM = 0x20;   // execution mode
constexpr uint8_t FDC_MSR_BUSY = 0x10;  // a command is in progress

// ST0.
constexpr uint8_t ST0_IC_MASK = 0xC0;
constexpr uint8_t ST0_ABNORMAL = 0x40;
constexpr uint8_t ST0_INVALID = 0x80;
constexpr uint8_t ST0_CHANGE = 0xC0;
constexpr uint8_t ST0_SE = 0x20;   // seek end
constexpr uint8_t ST0_NR = 0x08;   // not ready
constexpr uint8_t ST0_HD = 0x04;   // head
constexpr uint8_t ST0_UNIT = 0x03;
// ST1.
constexpr uint8_t ST1_EN = 0x80;   // end of cylinder
constexpr uint8_t ST1_DE = 0x20;   // data error
constexpr uint8_t ST1_OR = 0x10;   // overrun
constexpr uint8_t ST1_ND = 0x04;   // no data
constexpr uint8_t ST1_MA = 0x01;   // missing address mark
// ST2.
constexpr uint8_t ST2_CM = 0x40;   // control mark: deleted data
constexpr uint8_t ST2_DD = 0x20;   // data error in data field
constexpr uint8_t ST2_WC = 0x10;   // wrong cylinder
constexpr uint8_t ST2_SH = 0x08;   // scan equal hit
constexpr uint8_t ST2_SN = 0x04;   // scan not satisfied
constexpr uint8_t ST2_BC = 0x02;   // bad cylinder
constexpr uint8_t ST2_MD = 0x01;   // missing data address mark
// ST3.
constexpr uint8_t ST3_WP = 0x40;   // write protected
constexpr uint8_t ST3_RY = 0x20;   // ready
constexpr uint8_t ST3_T0 = 0x10;   // track 0
constexpr uint8_t ST3_TS = 0x08;   // two-sided
constexpr uint8_t ST3_HD = 0x04;

// Status bits a stored sector passes on to the result.
constexpr uint8_t SECTOR_ST1_REPORTED = ST1_DE | ST1_ND | ST1_MA;  // 0x25
constexpr uint8_t SECTOR_ST2_REPORTED = ST2_CM | ST2_DD | ST2_MD;  // 0x61

// Timing and limits.
constexpr int32_t FDC_SECTOR_TIMEOUT = 2048;       // cycles to the first byte of a sector
constexpr int32_t FDC_BYTE_TIMEOUT = 512;          // cycles between two bytes
constexpr uint8_t FDC_SCAN_DONT_CARE = 0xFF;  // a scanned byte that meets every condition
constexpr uint32_t FDC_FORMAT_SECTOR_OVERHEAD = 62;  // ID field, gaps and sync per formatted sector
constexpr uint32_t FDC_SEEK_LIMIT = DSK_MAX_TRACKS - 1;
// A head step takes 16 - SRT (Specify's step rate) units of 2 ms: the CPC clocks the controller at
// 4 MHz, half the rate the step times are given for.
constexpr uint32_t FDC_STEP_UNIT_CYCLES = 8000;
constexpr uint32_t FDC_STEP_RATES = 16;
constexpr int FDC_MAX_FORMAT_SECTORS = 255;
// Largest size code whose length 128 x 2^N is used as it stands; bigger codes transfer this
// many bytes, so every sector ends (real hardware: behaviour above code 8 unverified).
constexpr uint8_t FDC_MAX_SIZE_CODE = DISK_MAX_SIZE_CODE;

constexpr int FDC_CMD_BYTES = 12;
constexpr int FDC_RES_BYTES = 8;

using FdcHandler = void (*)();

struct FdcState {
    int32_t timeout;         // execution phase: cycles left before the next byte is overrun
    uint32_t motor;          // 1 = drive motor on (one motor for both drives)
    uint32_t flags;          // FDC_FLAG_ bits
    uint32_t phase;          // FDC_PHASE_COMMAND, _EXECUTION, _RESULT, _WAIT
    int32_t byte_index;      // command phase: bytes received; result phase: next result byte
    int32_t transfer_left;   // bytes still to move in the current sector
    uint32_t cmd_length;     // command bytes including the opcode
    uint32_t res_length;     // result bytes
    uint32_t direction;      // FDC_TO_PROCESSOR or FDC_FROM_PROCESSOR
    FdcHandler handler;      // runs when the last command byte has arrived
    uint8_t* data_pos;       // next byte of sector data (or of format_ids)
    uint8_t* data_end;       // end of the selected track's data (or of the read-out or the format IDs)
    // Where a transfer running off data_end continues: the selected track's first byte, the
    // read-out of a read past its sector's stored bytes, or format_ids for Format Track.
    uint8_t* data_start;
    uint32_t status_delay;   // status reads left that show "busy, no request" after a sector set-up
    Drive* selected_drive = &drive_a;              // drive the current command addresses
    Track* selected_track = &drive_a.track[0][0];  // track under the head for the current command
    uint8_t cmd[FDC_CMD_BYTES];  // [0] opcode with bit 5 cleared, then the parameters
    uint8_t res[FDC_RES_BYTES];  // ST0, ST1, ST2, C, H, R, N
    uint8_t format_ids[FDC_MAX_FORMAT_SECTORS * 4];  // sector IDs received by Format Track
    // The turning disk.
    uint64_t turn_origin;       // the processor's time at which the index pulse passed at reset
    uint64_t command_start;     // fdc_now() when the command's last byte arrived
    uint64_t head_free;         // time after command_start at which the head has passed what it read
    uint64_t wait_until;        // FDC_PHASE_WAIT: the fdc_now() at which the wait ends
    Sector* sector;             // the sector of the running transfer
    uint8_t* sector_block;      // its track's data block when the transfer began
    uint32_t wait_for_result;   // FDC_PHASE_WAIT: 1 the result follows, 0 the data of a sector
    uint32_t start_angle;       // cycles of the turn past the index pulse when the command started
    uint32_t copy_back;         // 1: the transfer runs in the read-out buffer; a write goes back at the end
    uint32_t step_cycles;       // time of one head step, from Specify's step rate
    uint64_t seek_done[2];      // fdc_now() at which each drive's head has reached its Seek's cylinder
    uint32_t seek_st0[2];       // ST0 of each drive's Seek without its interrupt code bits (NR, head, unit)
};

struct FdcCommand {
    uint8_t opcode;  // first command byte with SK (bit 5) cleared; MF set, MT clear for data commands
    uint32_t cmd_length;
    uint32_t res_length;
    uint32_t direction;
    FdcHandler handler;
};

constexpr int FDC_COMMAND_COUNT = 15;
extern const FdcCommand fdc_command_table[FDC_COMMAND_COUNT];

extern FdcState fdc;

uint8_t fdc_status_read();
uint8_t fdc_data_read();
void fdc_data_write(uint8_t value);
void fdc_motor_write(uint8_t value);
// Counts the execution-phase byte timeout down by `cycles` T-states; an expired timeout drops a
// read byte or stores 0xFF for a write and marks the overrun.
void fdc_tick(int cycles);
// The controller's clock: the processor's time handed over so far, from the reset on.
uint64_t fdc_now();
// Ends a wait whose time has come (every port access does this first).
void fdc_catch_up();
// Power-on state: command phase, status changes pending for both drives. Drives are untouched.
void fdc_reset();
