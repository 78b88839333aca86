#include "tools/bench/bench_assembler.h"

namespace bench {

namespace {

constexpr size_t SNA_HEADER_BYTES = 256;
constexpr size_t RAM_BYTES = 65536;

void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::vector<uint8_t> bench_snapshot(const std::vector<uint8_t>& memory, uint16_t pc, uint16_t sp, uint8_t mode_roms,
                                    const uint8_t (&crtc)[18], const uint8_t (&inks)[17]) {
    if (memory.size() != RAM_BYTES) throw std::logic_error("a snapshot of 64 KB");
    std::vector<uint8_t> file(SNA_HEADER_BYTES + RAM_BYTES, 0);
    std::memcpy(file.data(), "MV - SNA", 8);
    file[0x10] = 1;                    // version
    put16(file, 0x21, sp);
    put16(file, 0x23, pc);
    file[0x25] = 1;                    // IM 1, interrupts off until the program enables them
    std::memcpy(file.data() + 0x2F, inks, sizeof inks);
    file[0x40] = mode_roms & 0x3F;     // mode and ROM bits
    std::memcpy(file.data() + 0x43, crtc, sizeof crtc);
    file[0x59] = 0x82;                 // PPI control: A out, B in, C out
    put16(file, 0x6B, RAM_BYTES / 1024);
    std::memcpy(file.data() + SNA_HEADER_BYTES, memory.data(), RAM_BYTES);
    return file;
}

}  // namespace bench
