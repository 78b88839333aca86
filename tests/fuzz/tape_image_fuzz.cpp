// Fuzz target: any bytes fed to the tape readers, as they come (a file of any of the three kinds,
// or none), behind a CDT signature, behind a CSW version 2 header with Z-RLE pulses (the bytes
// packed), and behind a WAV header of 8- or 16-bit samples. The first input byte picks the way.
// Every tape read must decode to exactly the length it claims and stay inside the deck's bounds;
// one in four is also played through the deck at the machine's side, motor running; one in four is
// written as a CDT that must read again whole, then recorded on.
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "machine/tape.h"
#include "media/tape_image.h"

namespace {

std::vector<uint8_t> with_prefix(std::initializer_list<uint8_t> prefix, const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(prefix);
    file.insert(file.end(), data, data + size);
    return file;
}

void le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> csw2_z_rle(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file;
    const char signature[] = "Compressed Square Wave\x1A";
    file.insert(file.end(), signature, signature + 23);
    file.push_back(2);
    file.push_back(0);
    le(file, 44100, 4);
    le(file, uint32_t(size), 4);
    file.push_back(2);  // Z-RLE
    file.push_back(0);
    file.push_back(0);
    file.insert(file.end(), 16, 'f');
    uLongf packed = compressBound(uLong(size));
    const size_t at = file.size();
    file.resize(at + packed);
    compress2(file.data() + at, &packed, data, uLong(size), 1);
    file.resize(at + packed);
    return file;
}

std::vector<uint8_t> wav(const uint8_t* data, size_t size, bool sixteen) {
    std::vector<uint8_t> file{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    le(file, 1, 2);
    le(file, 1, 2);
    le(file, 8000, 4);
    le(file, sixteen ? 16000 : 8000, 4);
    le(file, sixteen ? 2 : 1, 2);
    le(file, sixteen ? 16 : 8, 2);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    le(file, uint32_t(size), 4);
    file.insert(file.end(), data, data + size);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t way = data[0];
    ++data;
    --size;
    std::vector<uint8_t> file;
    switch (way & 7) {
    case 0: case 1: file.assign(data, data + size); break;
    case 2: case 3: file = with_prefix({'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}, data, size); break;
    case 4: file = csw2_z_rle(data, size); break;
    case 5: file = with_prefix({'C', 'o', 'm', 'p', 'r', 'e', 's', 's', 'e', 'd', ' ', 'S', 'q', 'u', 'a', 'r', 'e',
                                ' ', 'W', 'a', 'v', 'e', 0x1A, 1, 1, 0x44, 0xAC, 1, 0, 0, 0, 0},
                               data, size);
        break;
    default: file = wav(data, size, way & 1); break;
    }
    TapePulses tape;
    const TapeReadResult result = read_tape_image(file.data(), file.size(), tape);
    if (result.code != RESULT_OK && !tape.codes.empty()) std::abort();
    if (tape.length_ticks > TAPE_TICKS_MAX || tape.codes.size() > TAPE_CODES_MAX) std::abort();
    for (const TapeBlock& block : tape.blocks)
        if (block.code > tape.codes.size() || block.tick > tape.length_ticks || block.name[TAPE_NAME_BYTES] != 0)
            std::abort();
    // The codes decode to the length the tape claims: pulse by pulse for the first 200000, then
    // in one step to the last pulse, which must end there.
    TapeCursor cursor = tape_cursor_start(tape);
    uint64_t tick = 0;
    for (int pulses = 0; tick < tape.length_ticks && pulses < 200000; ++pulses) {
        tape_cursor_advance(cursor, tape, tick);
        if (cursor.pulse_end <= tick) std::abort();
        tick = cursor.pulse_end;
    }
    if (tick < tape.length_ticks) {
        tape_cursor_advance(cursor, tape, tape.length_ticks - 1);
        tick = cursor.pulse_end;
    }
    if (tick != tape.length_ticks) std::abort();
    tape_cursor_advance(cursor, tape, tick);
    if (cursor.code != tape.codes.size()) std::abort();
    if ((way & 0x18) == 0x10 && tape.length_ticks <= uint64_t(TAPE_TICKS_PER_SECOND) * 600) {
        // Written as a CDT, the tape reads again whole; then recorded on from a place the input
        // picks, with edges at gaps it picks, and the tape still decodes to its length.
        std::vector<uint8_t> cdt;
        if (!write_cdt(tape, cdt)) std::abort();
        TapePulses again;
        const TapeReadResult reread = read_cdt(cdt.data(), cdt.size(), again);
        if (reread.code != RESULT_OK || reread.ended_early) std::abort();
        const uint64_t place = size > 4 ? (uint64_t(data[1]) << 16 | uint64_t(data[2]) << 8) * 64 : 0;
        const bool has_tape = !tape.codes.empty();  // an empty deck takes no recording
        tape_insert(std::move(tape));
        tape_wind_to_block(0);
        tape_deck.tick = std::min(place, tape_deck.tape.length_ticks);
        tape_port_c_at(PPI_C_TAPE_MOTOR, 1000);
        uint64_t now = 1000;
        uint8_t level = 0;
        for (size_t i = 0; i < 2 * TAPE_RECORD_EDGES_MIN; ++i) {
            now += 1 + (size ? data[i % size] : 0) * 16;
            level ^= PPI_C_TAPE_WRITE;
            tape_port_c_at(PPI_C_TAPE_MOTOR | level, now);
        }
        tape_port_c_at(level, now + 5000);
        const TapePulses& recorded = tape_deck.tape;
        TapeCursor end = tape_cursor_start(recorded);
        tape_cursor_advance(end, recorded, recorded.length_ticks);
        if (end.code != recorded.codes.size() || tape_deck.recorded != has_tape) std::abort();
        tape_eject();
    } else if ((way & 0x18) == 0x18) {
        const size_t blocks = tape.blocks.size();
        tape_insert(std::move(tape));
        tape_port_c_at(PPI_C_TAPE_MOTOR, 0);
        for (uint64_t t = 0; t < 4000000; t += 997) tape_level_at(t);
        tape_wind_to_block(blocks / 2);
        tape_level_at(4100000);
        tape_port_c_at(0, 4200000);
        tape_eject();
    }
    return 0;
}
