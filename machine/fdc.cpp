#include "machine/fdc.h"

#include <cstring>

FdcState fdc;
uint32_t status_delay;
Drive* selected_drive = &drive_a;
Track* selected_track;
uint8_t format_ids[FDC_MAX_FORMAT_SECTORS * 4];

const FdcCommand fdc_command_table[FDC_COMMAND_COUNT] = {};

uint8_t fdc_status_read() { return 0x80; }
uint8_t fdc_data_read() { return 0xFF; }
void fdc_data_write(uint8_t) {}
void fdc_motor_write(uint8_t value) { fdc.motor = value & 1; }
void fdc_tick(int) {}
void fdc_reset() {
    std::memset(&fdc, 0, sizeof fdc);
    fdc.flags = FDC_FLAG_CHANGE_A | FDC_FLAG_CHANGE_B;
}
