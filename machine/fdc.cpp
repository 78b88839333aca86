/*
 * Drives the controller's phases from port accesses. Bytes written to the data register collect a
 * command until the length in its table row is reached; its handler then leaves the phase at
 * command, wait, execution or result. In execution, data_pos and transfer_left follow the
 * transfer, and its last byte calls a finish routine that sets up the next sector or the result.
 * Reading the last result byte reopens the command phase. These steps share the state in fdc, and
 * fdc_tick stands in for a processor that is too slow.
 */
#include "machine/fdc.h"

#include "machine/chip_clock.h"
#include "machine/fdc_commands.h"
#include "machine/z80.h"

Drive drive_a;
Drive drive_b;
FdcState fdc;

namespace {

// Wraps at once on reaching data_end, one past the last byte, so data_pos is dereferenceable at
// the next access.
void advance_data_pos() {
    if (++fdc.data_pos == fdc.data_end) fdc.data_pos = fdc.data_start;
}

void command_byte(uint8_t value) {
    if (fdc.byte_index == 0) {
        // SK is stripped before the look-up and before cmd[0] is stored: the table and later
        // opcode comparisons hold it cleared.
        if (value & FDC_OPCODE_SK) {
            fdc.flags |= FDC_FLAG_SKIP;
            value &= ~FDC_OPCODE_SK;
        } else {
            fdc.flags &= ~FDC_FLAG_SKIP;
        }
        const FdcCommand* row = nullptr;
        for (const FdcCommand& candidate : fdc_command_table)
            if (candidate.opcode == value) {
                row = &candidate;
                break;
            }
        // byte_index is still 0 here, so the single ST0 byte is read from the start of res.
        if (!row) {
            fdc.phase = FDC_PHASE_RESULT;
            fdc.res[RES_ST0] = ST0_INVALID;
            fdc.res_length = 1;
            return;
        }
        // Copied rather than read from the row later, because a handler may shorten it: Sense
        // Interrupt Status sets 1 when nothing is pending.
        fdc.res_length = row->res_length;
        fdc.direction = row->direction;
        fdc.cmd_length = row->cmd_length;
        fdc.handler = row->handler;
        fdc.cmd[0] = value;
        fdc.byte_index = 1;
    } else {
        fdc.cmd[fdc.byte_index++] = value;
    }
    // Also met by the opcode itself when cmd_length is 1. Phase and byte_index are set before the
    // handler runs, since it may replace the phase and a result is read from index 0.
    if (static_cast<uint32_t>(fdc.byte_index) == fdc.cmd_length) {
        fdc.phase = FDC_PHASE_EXECUTION;
        fdc.byte_index = 0;
        fdc.handler();
    }
}

}  // namespace

// clang-format off
const FdcCommand fdc_command_table[FDC_COMMAND_COUNT] = {
    //  opcode                      cmd  res  direction            handler
    { FDC_OP_SPECIFY,                    3,   0,  FDC_TO_PROCESSOR,    fdc_cmd_specify },
    { FDC_OP_SENSE_DRIVE_STATUS,         2,   1,  FDC_TO_PROCESSOR,    fdc_cmd_sense_drive_status },
    { FDC_OP_RECALIBRATE,                2,   0,  FDC_TO_PROCESSOR,    fdc_cmd_recalibrate },
    { FDC_OP_SENSE_INTERRUPT_STATUS,     1,   2,  FDC_TO_PROCESSOR,    fdc_cmd_sense_interrupt_status },
    { FDC_OP_SEEK,                       3,   0,  FDC_TO_PROCESSOR,    fdc_cmd_seek },
    { FDC_OP_READ_TRACK,                 9,   7,  FDC_TO_PROCESSOR,    fdc_cmd_read_track },
    { FDC_OP_WRITE_DATA,                 9,   7,  FDC_FROM_PROCESSOR,  fdc_cmd_write_data },
    { FDC_OP_READ_DATA,                  9,   7,  FDC_TO_PROCESSOR,    fdc_cmd_read_data },
    { FDC_OP_WRITE_DELETED_DATA,         9,   7,  FDC_FROM_PROCESSOR,  fdc_cmd_write_data },
    { FDC_OP_READ_ID,                    2,   7,  FDC_TO_PROCESSOR,    fdc_cmd_read_id },
    { FDC_OP_READ_DELETED_DATA,          9,   7,  FDC_TO_PROCESSOR,    fdc_cmd_read_data },
    { FDC_OP_FORMAT_TRACK,               6,   7,  FDC_FROM_PROCESSOR,  fdc_cmd_format_track },
    { FDC_OP_SCAN_EQUAL,                 9,   7,  FDC_FROM_PROCESSOR,  fdc_cmd_scan },
    { FDC_OP_SCAN_LOW_OR_EQUAL,          9,   7,  FDC_FROM_PROCESSOR,  fdc_cmd_scan },
    { FDC_OP_SCAN_HIGH_OR_EQUAL,         9,   7,  FDC_FROM_PROCESSOR,  fdc_cmd_scan },
};
// clang-format on

uint64_t fdc_now() { return z80.accounted_tstates + chip_clock.disk_done - fdc.turn_origin; }

void fdc_catch_up() {
    if (fdc.phase == FDC_PHASE_WAIT && fdc_now() >= fdc.wait_until) fdc_wait_over();
}

uint8_t fdc_status_read() {
    if (fdc.phase == FDC_PHASE_WAIT) {
        fdc_catch_up();
        if (fdc.phase == FDC_PHASE_WAIT) return FDC_MSR_BUSY;
    }
    switch (fdc.phase) {
    case FDC_PHASE_COMMAND: return fdc.byte_index == 0 ? FDC_MSR_RQM : FDC_MSR_RQM | FDC_MSR_BUSY;
    case FDC_PHASE_EXECUTION: {
        uint8_t dio = fdc.direction == FDC_TO_PROCESSOR ? FDC_MSR_DIO : 0;
        // Polling itself uses up the delay: with status_delay 1, the first read shows busy without
        // RQM and the second requests the byte.
        if (fdc.status_delay > 0) {
            --fdc.status_delay;
            return dio | FDC_MSR_BUSY;
        }
        return FDC_MSR_RQM | dio | FDC_MSR_EXM | FDC_MSR_BUSY;
    }
    case FDC_PHASE_RESULT: return FDC_MSR_RQM | FDC_MSR_DIO | FDC_MSR_BUSY;
    default: return FDC_MSR_RQM;
    }
}

uint8_t fdc_data_read() {
    if (fdc.phase == FDC_PHASE_RESULT) {
        uint8_t value = fdc.res[fdc.byte_index++ & (FDC_RES_BYTES - 1)];
        if (static_cast<uint32_t>(fdc.byte_index) >= fdc.res_length) {
            fdc.flags &= ~FDC_FLAG_SCAN;
            fdc.byte_index = 0;
            fdc.phase = FDC_PHASE_COMMAND;
        }
        return value;
    }
    if (fdc.phase != FDC_PHASE_EXECUTION || fdc.direction != FDC_TO_PROCESSOR) {
        if (fdc.phase != FDC_PHASE_WAIT) return 0xFF;
        // The retry goes one level deep at most, as the phase is no longer WAIT when it is made.
        fdc_catch_up();
        return fdc.phase == FDC_PHASE_WAIT ? 0xFF : fdc_data_read();
    }
    // Re-armed before the finish routine, which may set the longer FDC_SECTOR_TIMEOUT for a
    // following sector.
    fdc.timeout = FDC_BYTE_TIMEOUT;
    if (fdc_transfer_area_gone()) return 0xFF;
    // Fetched before the finish routine can move data_pos or refill the read-out buffer.
    uint8_t value = *fdc.data_pos;
    advance_data_pos();
    if (--fdc.transfer_left == 0) fdc_read_sector_finished();
    return value;
}

void fdc_data_write(uint8_t value) {
    if (fdc.phase == FDC_PHASE_COMMAND) return command_byte(value);
    if (fdc.phase != FDC_PHASE_EXECUTION || fdc.direction != FDC_FROM_PROCESSOR) {
        if (fdc.phase != FDC_PHASE_WAIT) return;
        fdc_catch_up();
        if (fdc.phase != FDC_PHASE_WAIT) fdc_data_write(value);
        return;
    }
    fdc.timeout = FDC_BYTE_TIMEOUT;
    if (fdc_transfer_area_gone()) return;
    if (fdc_is_scan()) {
        // A byte of &FF from either side is "don't care": it meets every condition.
        const uint8_t disk = *fdc.data_pos;
        // ST2_SH starts set for each sector and the first unequal pair clears it. For scan low or
        // equal, disk 0x10 against 0x20 meets the condition but still loses the equal hit.
        if (disk != FDC_SCAN_DONT_CARE && value != FDC_SCAN_DONT_CARE) {
            if (!fdc_scan_condition_holds(disk, value)) fdc.flags |= FDC_FLAG_SCAN_FAILED;
            if (disk != value) fdc.res[RES_ST2] &= ~ST2_SH;
        }
    } else {
        *fdc.data_pos = value;
    }
    advance_data_pos();
    if (--fdc.transfer_left == 0) fdc_write_sector_finished();
}

// Any write marks a status change on both drives, even when the motor bit stays the same.
void fdc_motor_write(uint8_t value) {
    fdc.motor = value & 1;
    fdc.flags |= FDC_FLAG_CHANGE_A | FDC_FLAG_CHANGE_B;
}

void fdc_tick(int cycles) {
    if (fdc.phase != FDC_PHASE_EXECUTION) return;
    fdc.timeout -= cycles;
    if (fdc.timeout > 0) return;
    // Set before the substitute access: if that moves the sector's last byte, the finish routine
    // must already see the overrun. The access also re-arms the timeout, so one call replaces at
    // most one byte.
    fdc.flags |= FDC_FLAG_OVERRUN;
    if (fdc.direction == FDC_TO_PROCESSOR)
        fdc_data_read();
    else
        fdc_data_write(0xFF);
}

void fdc_reset() {
    fdc = FdcState{};
    // The disk's place on the turn is counted from the reset, so a machine run again from a reset
    // meets its sectors at the same moments.
    fdc.turn_origin = z80.accounted_tstates + chip_clock.disk_done;
    // Longest step until Specify sets another: 16 x 8000 = 128000 cycles, or 32 ms.
    fdc.step_cycles = FDC_STEP_RATES * FDC_STEP_UNIT_CYCLES;
    fdc.flags = FDC_FLAG_CHANGE_A | FDC_FLAG_CHANGE_B;
    fdc.phase = FDC_PHASE_COMMAND;
}
