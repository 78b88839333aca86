// A small Z80 assembler for the programs tests run on the emulated CPC: each instruction is a
// call that appends its bytes, labels are names, and relative jumps to labels are patched once
// the program is complete (assemble), so the program runs wherever it is put. Only the
// instructions the tests use are here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Z80Assembler {
public:
    void label(const std::string& name);

    void di() { emit({0xF3}); }
    void ei() { emit({0xFB}); }
    void ret() { emit({0xC9}); }
    void push_af() { emit({0xF5}); }
    void pop_af() { emit({0xF1}); }
    void or_a() { emit({0xB7}); }
    void inc_a() { emit({0x3C}); }
    void inc_e() { emit({0x1C}); }
    void rra() { emit({0x1F}); }
    void sbc_a_a() { emit({0x9F}); }
    void ld_a_d() { emit({0x7A}); }
    void ld_a_e() { emit({0x7B}); }
    void ld_a_h() { emit({0x7C}); }
    void ld_h_a() { emit({0x67}); }
    void ld_e(uint8_t n) { emit({0x1E, n}); }
    void ld_a(uint8_t n) { emit({0x3E, n}); }
    void ld_b(uint8_t n) { emit({0x06, n}); }
    void ld_d(uint8_t n) { emit({0x16, n}); }
    void ld_bc(uint16_t nn) { emit({0x01, uint8_t(nn), uint8_t(nn >> 8)}); }
    void add_a(uint8_t n) { emit({0xC6, n}); }
    void and_a(uint8_t n) { emit({0xE6, n}); }
    void cp(uint8_t n) { emit({0xFE, n}); }
    void out_c_c() { emit({0xED, 0x49}); }  // OUT (C),C
    void out_c_a() { emit({0xED, 0x79}); }  // OUT (C),A
    void in_a_c() { emit({0xED, 0x78}); }   // IN A,(C)
    void call(uint16_t nn) { emit({0xCD, uint8_t(nn), uint8_t(nn >> 8)}); }
    void jr(const std::string& to) { relative(0x18, to); }
    void jr_z(const std::string& to) { relative(0x28, to); }
    void jr_nz(const std::string& to) { relative(0x20, to); }
    void jr_c(const std::string& to) { relative(0x38, to); }
    void jr_nc(const std::string& to) { relative(0x30, to); }

    // The program's bytes with every jump patched; an unknown label or a jump out of reach is a
    // test failure (an empty result).
    std::vector<uint8_t> assemble() const;

private:
    void emit(std::initializer_list<uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes); }
    void relative(uint8_t opcode, const std::string& to);

    std::vector<uint8_t> bytes_;
    std::map<std::string, size_t> labels_;
    std::vector<std::pair<size_t, std::string>> jumps_;  // offset of the displacement byte, target
};
