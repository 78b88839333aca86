#include "machine/z80.h"

uint8_t sz_flags[256];
uint8_t sz_bit_flags[256];
uint8_t szp_flags[256];
uint8_t inc_flags[256];
uint8_t dec_flags[256];

void init_flag_tables() {}
