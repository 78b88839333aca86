// A bare CP/M-80 machine around the Z80 core, for instruction exercisers and other small CP/M
// programs: 64 KB of RAM, the program at 0x0100, the BDOS console calls 2 (character in E) and
// 9 (string at DE up to '$') trapped at 0x0005, the end at a jump to 0x0000. The CPC's other
// chips stay detached: no video, sound or disk time runs after the instructions (a port access
// still reaches the ports, and brings the video timing up to it, with frame ends ignored).
#pragma once

#include <cstdint>
#include <string>

constexpr uint16_t CPM_TPA = 0x0100;        // where a .com program is loaded and started
constexpr uint16_t CPM_BDOS = 0x0005;       // CALL 5 is the BDOS entry
constexpr uint16_t CPM_TOP_WORD = 0x0006;   // holds the top of usable memory
constexpr uint16_t CPM_MEMORY_TOP = 0xFE00; // where our BDOS "lives"; the stack starts below it
constexpr uint8_t CPM_CONSOLE_OUTPUT = 2;
constexpr uint8_t CPM_PRINT_STRING = 9;

// Console output goes to this sink (one character at a time).
using CpmOutput = void (*)(char c, void* context);

struct CpmRun {
    bool finished;         // the program jumped to 0x0000
    uint64_t instructions; // instructions executed
    uint64_t t_states;     // their duration (of a port instruction only the part after the access)
};

// Loads `program` (`size` bytes) at 0x0100 into a fresh all-RAM memory map. False when it does
// not fit below the top of memory.
bool cpm_load(const uint8_t* program, size_t size);
// Reads a .com file and loads it; false when it cannot be read or does not fit.
bool cpm_load_file(const char* path, std::string& error);
// Runs until the program ends or `max_instructions` have run (0 = no limit). With
// `with_video_timing` every instruction's time also advances the video timing (nothing drawn,
// frame ends ignored, sound off), as the real loop does: for measuring what that costs.
CpmRun cpm_run(CpmOutput output, void* context, uint64_t max_instructions, bool with_video_timing = false);
// Frees the harness's RAM and restores the memory map the machine had before cpm_load.
void cpm_close();
