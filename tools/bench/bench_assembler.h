// The benchmarks' tools for their programs: a very small Z80 assembler and the snapshot file that
// starts a program with both ROMs off.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// A very small assembler: bytes with the mnemonic beside them in the source, labels, and fixups
// for the absolute (JP, CALL, LD nn) and relative (JR, DJNZ) references to labels.
class Assembler {
  public:
    explicit Assembler(uint16_t origin) : origin_(origin) {}

    uint16_t here() const { return static_cast<uint16_t>(origin_ + bytes_.size()); }
    void op(std::initializer_list<uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes); }
    void word(uint16_t value) { op({static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}); }
    // An opcode followed by a 16-bit operand.
    void op16(std::initializer_list<uint8_t> opcode, uint16_t value) {
        op(opcode);
        word(value);
    }
    void label(const std::string& name) {
        if (!labels_.emplace(name, here()).second) throw std::logic_error("label twice: " + name);
    }
    // An opcode followed by a label's address.
    void to(std::initializer_list<uint8_t> opcode, const std::string& name) {
        op(opcode);
        fixups_.push_back({bytes_.size(), name, false});
        word(0);
    }
    // A relative jump opcode (JR cc, DJNZ) to a label.
    void rel(uint8_t opcode, const std::string& name) {
        op({opcode});
        fixups_.push_back({bytes_.size(), name, true});
        op({0});
    }
    // The code with every reference resolved, placed at its origin in `memory`.
    void place(std::vector<uint8_t>& memory) {
        for (const Fixup& fix : fixups_) {
            uint16_t target = address(fix.name);
            if (fix.relative) {
                int distance = target - (origin_ + static_cast<int>(fix.at) + 1);
                if (distance < -128 || distance > 127) throw std::logic_error("jump too far: " + fix.name);
                bytes_[fix.at] = static_cast<uint8_t>(distance);
            } else {
                bytes_[fix.at] = static_cast<uint8_t>(target);
                bytes_[fix.at + 1] = static_cast<uint8_t>(target >> 8);
            }
        }
        if (origin_ + bytes_.size() > memory.size()) throw std::logic_error("code beyond memory");
        std::memcpy(memory.data() + origin_, bytes_.data(), bytes_.size());
    }

    uint16_t address(const std::string& name) const {
        auto found = labels_.find(name);
        if (found == labels_.end()) throw std::logic_error("no label " + name);
        return found->second;
    }

  private:
    struct Fixup {
        size_t at;
        std::string name;
        bool relative;
    };
    uint16_t origin_;
    std::vector<uint8_t> bytes_;
    std::map<std::string, uint16_t> labels_;
    std::vector<Fixup> fixups_;
};

// Opcodes of the relative jumps.
constexpr uint8_t JR = 0x18, JR_NZ = 0x20, JR_Z = 0x28, JR_NC = 0x30, JR_C = 0x38, DJNZ = 0x10;

// A version 1 snapshot of the 64 KB `memory` that starts at `pc` with SP at `sp`, interrupt mode 1
// and interrupts off, the Gate Array's mode and ROM byte `mode_roms` (0x8C: mode 0, both ROMs
// off), the CRTC's registers 0..17 and the inks of pens 0..15 and the border as given, and the
// PPI with port A out, B in, C out.
std::vector<uint8_t> bench_snapshot(const std::vector<uint8_t>& memory, uint16_t pc, uint16_t sp, uint8_t mode_roms,
                                    const uint8_t (&crtc)[18], const uint8_t (&inks)[17]);

}  // namespace bench
