// Tape files read into the deck's pulse list (machine/tape.h): CDT (the TZX format, version 1.20,
// with the CPC's reading of it), CSW (compressed square wave, versions 1 and 2) and WAV (PCM
// recordings of a cassette). A file is read from memory, or a recording piece by piece from its
// open file; nothing of it is kept afterwards.
//
// A CDT counts in T-states of 3.5 MHz, 8 tape ticks each, so its pulses come out exact. Sampled
// files place every edge at its sample's time from the start of the recording.
//
// Damage inside a file that began well (a block cut short, a length past the end, a jump out of
// the file, loops that would go on for hours) ends the tape early: the pulses up to there stay,
// and the result says where and why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "machine/tape.h"

enum class TapeFormat { unknown, cdt, csw, wav };

struct TapeReadResult {
    int code = RESULT_OK;      // RESULT_OK, RESULT_UNKNOWN_TYPE (no tape signature), RESULT_TRUNCATED
                               // (cut short before its first pulse), RESULT_BAD_COMPRESSION,
                               // RESULT_NO_MEMORY
    bool ended_early = false;  // the file went on past the last pulse read (see message)
    std::string message;       // what was wrong, in words, when something was
};

// The format `data` starts with: "ZXTape!" + 0x1A, "Compressed Square Wave" + 0x1A, RIFF/WAVE.
TapeFormat tape_format_of(const uint8_t* data, size_t size);

// Reads any of the three formats into `out` (emptied first). On a failure `out` is empty.
TapeReadResult read_tape_image(const uint8_t* data, size_t size, TapePulses& out);
TapeReadResult read_cdt(const uint8_t* data, size_t size, TapePulses& out);
TapeReadResult read_csw(const uint8_t* data, size_t size, TapePulses& out);
TapeReadResult read_wav(const uint8_t* data, size_t size, TapePulses& out);
// The same from the open regular file `fd` of `size` bytes: a WAV or CSW is read a piece at a
// time as it is packed (a recording of half an hour takes the memory of its packed pulses alone);
// a CDT, at most CDT_FILE_MAX bytes, is read whole. RESULT_TOO_LARGE and RESULT_READ_FAILED too.
TapeReadResult read_tape_file(int fd, uint64_t size, TapePulses& out);
// Largest CDT file read: its pulses could not fit the deck's TAPE_CODES_MAX anyway.
constexpr uint64_t CDT_FILE_MAX = TAPE_CODES_MAX;

// The tape as a CDT file: the firmware's records as turbo-speed blocks (11) holding their bytes,
// the rest as direct recordings (15) and pauses (20), with level blocks (2B) where a block must
// start at a given level. False (and `out` empty) when there is no memory for it.
bool write_cdt(const TapePulses& tape, std::vector<uint8_t>& out);

// Most blocks of a CDT played, loops and calls counted: a tape of a few hundred blocks plays each
// a few times at most, so a file that asks for more is looping without end.
constexpr uint32_t CDT_BLOCKS_PLAYED_MAX = 1u << 20;
// Block marks kept for winding (one per data block played).
constexpr size_t TAPE_BLOCK_MARKS_MAX = 1u << 16;
