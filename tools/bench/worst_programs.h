// The worst cases of the cost benchmark: small Z80 programs, each of which keeps the machine on
// one of its dearest paths for the whole run while the screen shows a full mode 1 picture:
//  - "halt": DI : HALT, the processor halted for good with the Gate Array's request raised;
//  - "pending": interrupts disabled with the Gate Array's request raised, and a loop reading
//    memory;
//  - "periods": interrupts on, the same loop, the sound chip silent (volumes 0) with its tone and
//    noise periods non-zero and the tones on in the mixer;
//  - "silent": the same with every period 0 (what "periods" is compared with);
//  - "fdc": interrupts on, a Read Data of a whole track (sectors 0xC1..0xC9 of cylinder 0) again
//    and again, the main status register polled for every byte and while the first sector comes
//    round (the disk is busy_disk());
//  - "waits": interrupts off for a stretch of 4.8 to 8.2 ms that grows by 32 us at every turn
//    (the Gate Array's request raised and held across scan lines, accepted up to 76 lines late),
//    then EI : HALT, waiting for the next interrupt, as games wait for the frame.
// Each runs from a snapshot (64 KB, version 1) with both ROMs off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The program's names, in the order above.
extern const char* const WORST_PROGRAMS[6];

// The snapshot file image that starts the named program (empty for an unknown name).
std::vector<uint8_t> worst_snapshot(const std::string& name);
