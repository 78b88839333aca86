/*
 * Keeps labels and jumps as offsets into the emitted bytes and patches a copy at the end, so jumps
 * may name later labels.
 */
#include "support/z80_assembler.h"

void Z80Assembler::label(const std::string& name) { labels_[name] = bytes_.size(); }

void Z80Assembler::relative(uint8_t opcode, const std::string& to) {
    emit({opcode, 0});
    jumps_.push_back({bytes_.size() - 1, to});
}

std::vector<uint8_t> Z80Assembler::assemble() const {
    std::vector<uint8_t> bytes = bytes_;
    for (const auto& [at, to] : jumps_) {
        auto target = labels_.find(to);
        if (target == labels_.end()) return {};
        // The displacement counts from the instruction after the jump.
        const long distance = long(target->second) - long(at + 1);
        if (distance < -128 || distance > 127) return {};
        // A jump at offset 0 to itself gives 0 - 2 = -2, stored as 0xFE.
        bytes[at] = uint8_t(int8_t(distance));
    }
    return bytes;
}
