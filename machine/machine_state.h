// The whole emulated machine as one block of bytes in memory: every chip's record, the RAM, both
// drives with their disks' sector data, the disk controller's transfer buffer and the tape's place.
// A machine put back from such a block runs on exactly as the one it was taken from did: the same
// T-states, picture and samples. Nothing here touches a file; save slots keep their own format.
//
// The block is the records themselves, byte for byte, in the order of machine_state_layout: a new
// field in any of them comes along by itself. What belongs to the host and not to the machine is
// left out: the picture the beam draws into (a state is taken between two frames, where the render
// target stands rewound), the sample buffers, the host's colours and level tables, the settings
// (machine_config), the keyboard matrix (what the player's hands hold now) and the tape's pulses
// themselves (a tape change starts a new history; the place on the tape is kept).
//
// A block is only ever put back onto the machine it fits: the same build (magic, version and the
// records' sizes), the same RAM block and the same disk layout (every track's data block where and
// as long as it was). Anything else is refused whole, before a byte of the machine changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/drives.h"

constexpr uint32_t MACHINE_STATE_MAGIC = 0x534D4348; // "HCMS" as little-endian bytes
constexpr uint32_t MACHINE_STATE_VERSION = 1;

struct MachineStateHeader {
    uint32_t magic;           // MACHINE_STATE_MAGIC
    uint32_t version;         // MACHINE_STATE_VERSION
    uint32_t records_bytes;   // the sizes of the chip records of this build, added up
    uint32_t bytes;           // the whole block, this header included
    uint32_t ram_bytes;       // the RAM block's length
    uint32_t drive_offset[2]; // where drive A's and drive B's records lie in the block
    uint32_t track_bytes;     // sector data of both drives, every track's data block in turn
    uint64_t tape_ticks;      // length of the tape in the deck (0: none)
};

// What can change a region's bytes, for whoever looks for changes between two states.
enum class RegionChanges : uint8_t {
    any_time,        // the processor and the chips, at any moment
    with_disk_chip,  // only what the disk controller does, which always changes its own record
                     // (the drives, the transfer buffer)
    with_disk_write, // only a write or format of that drive's disk, which also marks the drive
                     // changed until its disk is written back (a drive's sector data)
};

// One stretch of the machine's memory the block holds, in block order.
struct StateRegion {
    uint8_t* live; // where the bytes live in the running machine
    uint32_t bytes;
    RegionChanges changes;
    uint8_t drive; // with_disk_write: 0 drive A, 1 drive B
};

// The records (header, chips, buffers), the RAM, the two drives, and at most every track of both.
constexpr int MACHINE_STATE_REGIONS_MAX = 20 + 2 * DSK_MAX_TRACKS * DSK_MAX_SIDES;

struct MachineStateLayout {
    StateRegion regions[MACHINE_STATE_REGIONS_MAX];
    int count;
    uint32_t bytes;           // all regions, the header included
    int disk_chip_region;     // the disk controller's record among the regions
    uint32_t drive_offset[2]; // where the drive records lie in the block
};

// The block the live machine makes: its regions, its length. Brings the header and the small
// records that gather scattered fields (the tape's place, the disk controller's search) up to
// date first, so the regions then hold exactly what a save copies.
void machine_state_layout(MachineStateLayout& layout);

// Bytes a block of the live machine needs.
uint32_t machine_state_bytes();
// Copies the live machine into `buffer`; false (nothing written) when `capacity` is too small.
bool machine_state_save(uint8_t* buffer, size_t capacity);
// Whether `buffer` is a block this build made of a machine laid out as the live one.
bool machine_state_fits(const uint8_t* buffer, size_t length);
// Puts the machine back as `buffer` holds it, with what the records derive rebuilt and the host's
// own fields (the sound format's routine) kept; false, with the machine untouched, when it does
// not fit.
bool machine_state_restore(const uint8_t* buffer, size_t length);
