// uPD765 commands inside the disk controller: what each command of fdc_command_table does once
// its last byte has arrived, the sector search, and the ends of the data commands' sectors. Used by
// machine/fdc.cpp, which runs the phases and the ports; not for other modules.
#pragma once

#include <cstdint>

#include "machine/fdc.h"

// Opcodes, compared with the first command byte after SK (bit 5) has been cleared.
constexpr uint8_t FDC_OP_SPECIFY = 0x03;
constexpr uint8_t FDC_OP_SENSE_DRIVE_STATUS = 0x04;
constexpr uint8_t FDC_OP_RECALIBRATE = 0x07;
constexpr uint8_t FDC_OP_SENSE_INTERRUPT_STATUS = 0x08;
constexpr uint8_t FDC_OP_SEEK = 0x0F;
constexpr uint8_t FDC_OP_READ_TRACK = 0x42;
constexpr uint8_t FDC_OP_WRITE_DATA = 0x45;
constexpr uint8_t FDC_OP_READ_DATA = 0x46;
constexpr uint8_t FDC_OP_WRITE_DELETED_DATA = 0x49;
constexpr uint8_t FDC_OP_READ_ID = 0x4A;
constexpr uint8_t FDC_OP_READ_DELETED_DATA = 0x4C;
constexpr uint8_t FDC_OP_FORMAT_TRACK = 0x4D;
constexpr uint8_t FDC_OP_SCAN_EQUAL = 0x51;
constexpr uint8_t FDC_OP_SCAN_LOW_OR_EQUAL = 0x59;
constexpr uint8_t FDC_OP_SCAN_HIGH_OR_EQUAL = 0x5D;
constexpr uint8_t FDC_OPCODE_SK = 0x20;

// Result bytes, by index into fdc.res.
constexpr int RES_ST0 = 0;
constexpr int RES_ST1 = 1;
constexpr int RES_ST2 = 2;
constexpr int RES_C = 3;   // then H, R, N
constexpr int RES_N = 6;

// Handlers of fdc_command_table.
void fdc_cmd_specify();
void fdc_cmd_sense_drive_status();
void fdc_cmd_recalibrate();
void fdc_cmd_sense_interrupt_status();
void fdc_cmd_seek();
void fdc_cmd_read_track();
void fdc_cmd_read_data();    // Read Data and Read Deleted Data
void fdc_cmd_write_data();   // Write Data and Write Deleted Data
void fdc_cmd_read_id();
void fdc_cmd_format_track();
void fdc_cmd_scan();         // the three scans

// The last byte of a sector (or of the format IDs) has moved: set up the next sector or end.
void fdc_read_sector_finished();
void fdc_write_sector_finished();
// True (and the command ended "not ready") when the data under a running transfer is gone.
bool fdc_transfer_area_gone();
bool fdc_is_scan();
// The head has come to the data field the command waits for, or past what it read.
void fdc_wait_over();
// The scan condition of the running scan for one byte of the disk and one of the processor.
bool fdc_scan_condition_holds(uint8_t disk, uint8_t processor);

// What a running command keeps outside the controller's record: the read-out buffer a transfer
// may run in, the moment its search found the sector's ID, and whether the selected track's turn
// is built (machine/machine_state.h takes them along with the machine).
struct FdcCommandScratch {
    uint8_t* read_out;
    uint32_t read_out_bytes;
    uint64_t* found_at;
    bool* turn_built;
};
FdcCommandScratch fdc_command_scratch();
