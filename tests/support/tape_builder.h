// Tapes built by the tests: the CPC firmware's cassette records (leader, sync bit, sync byte,
// 256-byte segments each followed by its CRC, trailer) for a file, put into CDT files (turbo or
// standard-speed blocks, or any block given byte by byte), and any pulse list recorded as a WAV
// (sample rate, noise and a wandering tape speed chosen) or a CSW (RLE or Z-RLE).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "machine/tape.h"

using TapeBytes = std::vector<uint8_t>;

// ---- The firmware's records -------------------------------------------------------------------

// Half a zero bit and half a one bit in 3.5 MHz T-states (a one lasts twice a zero).
struct CpcTapeSpeed {
    uint32_t zero;
    uint32_t one;
};
constexpr CpcTapeSpeed CPC_SPEED_1000_BAUD = {1167, 2333};  // SPEED WRITE 0: 333 us half zero
constexpr CpcTapeSpeed CPC_SPEED_2000_BAUD = {583, 1167};   // SPEED WRITE 1: 167 us

constexpr uint8_t CPC_SYNC_HEADER_RECORD = 0x2C, CPC_SYNC_DATA_RECORD = 0x16;
// The 464's firmware writes 2049 one-bits of leader (its count is 0x801); the trailer is 32.
constexpr int CPC_LEADER_BITS = 2049, CPC_TRAILER_BYTES = 4;
constexpr size_t CPC_SEGMENT_BYTES = 256, CPC_BLOCK_BYTES = 2048;
// File types (header byte 18): bits 3-1 the kind.
constexpr uint8_t CPC_FILE_BASIC = 0x00, CPC_FILE_BINARY = 0x02;

struct CpcTapeFile {
    std::string name;  // up to 16 characters
    uint8_t type = CPC_FILE_BINARY;
    uint16_t load = 0x4000;
    uint16_t entry = 0x4000;
    TapeBytes data;
};

// CRC-16 of a segment: polynomial 0x1021, start 0xFFFF, stored inverted, high byte first.
uint16_t cpc_tape_crc(const uint8_t* data, size_t length);
// The records of `file`, in tape order (header, data, per 2048-byte block), each as the bytes a
// CDT block carries: sync byte, segments and CRCs, trailer.
std::vector<TapeBytes> cpc_tape_records(const CpcTapeFile& file);

// ---- CDT blocks -------------------------------------------------------------------------------

// A whole CDT file of these blocks (each with its ID byte).
TapeBytes cdt_file(const std::vector<TapeBytes>& blocks);
// Block 11 for a firmware record: the leader of one-bits, one zero bit as sync, the bytes.
TapeBytes cdt_record_block(const TapeBytes& record, CpcTapeSpeed speed, uint16_t pause_ms);
TapeBytes cdt_turbo_block(uint16_t pilot, uint16_t sync1, uint16_t sync2, uint16_t zero, uint16_t one,
                          uint16_t pilot_pulses, uint8_t last_bits, uint16_t pause_ms, const TapeBytes& data);
TapeBytes cdt_standard_block(uint16_t pause_ms, const TapeBytes& data);
// Any block: its ID and body bytes.
TapeBytes cdt_block(uint8_t id, std::initializer_list<uint8_t> body);
// The firmware starts the motor before every block (it stops it after each) and waits about
// 2.3 s for it to reach speed before it writes or reads: a recording has that much silence before
// every block's header, which the reading firmware's own wait runs past.
constexpr uint16_t CPC_MOTOR_START_MS = 3000;
// A CDT of `file`'s records as the firmware records them: the motor's start before each block, 20 ms
// between a header and its data.
TapeBytes cdt_of_file(const CpcTapeFile& file, CpcTapeSpeed speed);
// The same of records given (header and data in turn), as cpc_tape_records makes them.
TapeBytes cdt_of_records(const std::vector<TapeBytes>& records, CpcTapeSpeed speed);

// Little-endian bytes of `value`.
TapeBytes le_bytes(uint64_t value, int count);
TapeBytes operator+(TapeBytes a, const TapeBytes& b);

// ---- Pulse lists, WAV and CSW ------------------------------------------------------------------

struct TapeEdgePulse {
    uint8_t level;
    uint64_t ticks;
    bool operator==(const TapeEdgePulse&) const = default;
};
// The signal of `pulses` from one edge to the next (pulses at one level with no edge between them
// joined), the trailing pulse included.
std::vector<TapeEdgePulse> tape_pulse_list(const TapePulses& pulses);

struct WavRecording {
    uint32_t rate = 44100;
    int bits = 16;         // 8 or 16
    int channels = 1;      // 1 or 2
    double noise = 0;      // peak noise, a fraction of the signal's amplitude
    double drift = 0;      // the tape speed wanders by up to this fraction ...
    double drift_period_s = 5;  // ... over this period
    uint32_t seed = 1;
};
// The recording of `pulses` played on a deck as `recording` says: a square wave at 60 % of full
// scale. Its edges fall at the played times, to the sample.
TapeBytes wav_of_pulses(const std::vector<TapeEdgePulse>& pulses, const WavRecording& recording);
// The CSW of `pulses` at `rate`: version 1 (RLE) or 2 (RLE or Z-RLE).
TapeBytes csw_of_pulses(const std::vector<TapeEdgePulse>& pulses, uint32_t rate, int version, bool z_rle);

// The tests' tape program: a binary at 0x4000 that prints "TAPE OK" through the firmware (TXT
// OUTPUT) and leaves TAPE_PROGRAM_MARK at TAPE_PROGRAM_MARK_ADDRESS.
constexpr uint16_t TAPE_PROGRAM_MARK_ADDRESS = 0x5000;
constexpr uint8_t TAPE_PROGRAM_MARK = 0x42;
CpcTapeFile tape_program();
