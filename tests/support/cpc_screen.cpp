#include "support/cpc_screen.h"

#include <cstdint>

#include "machine/crtc.h"
#include "machine/memory.h"

namespace {

constexpr int COLUMNS = 40;
constexpr int ROWS = 25;
constexpr uint32_t FONT_OFFSET = 0x3800;  // the character set at the top of the lower ROM

// The 8 pixels of a mode 1 character line (two bytes of four pixels), 1 for any pen but 0.
// Pixel i of a byte has its pen bits at bits 7 - i and 3 - i.
uint8_t pixels_lit(uint8_t left, uint8_t right) {
    uint8_t out = 0;
    for (int i = 0; i < 4; ++i) {
        if (((left >> (7 - i)) | (left >> (3 - i))) & 1) out |= uint8_t(0x80 >> i);
        if (((right >> (7 - i)) | (right >> (3 - i))) & 1) out |= uint8_t(0x08 >> i);
    }
    return out;
}

}  // namespace

std::vector<std::string> cpc_screen_text() {
    std::vector<std::string> rows;
    if (!ram || !memory_blocks.system_rom) return rows;
    // The CRTC's memory address: bits 13-12 pick the 16 KB page, bits 9-0 the word within the
    // 2 KB of each scan line, and the scan line within the character row supplies bits 13-11.
    uint32_t start = ((uint32_t(crtc.registers[12]) << 8) | crtc.registers[13]) & 0x3FFF;
    for (int row = 0; row < ROWS; ++row) {
        std::string text;
        for (int col = 0; col < COLUMNS; ++col) {
            uint32_t ma = start + uint32_t(row * COLUMNS + col);
            uint8_t cell[8];
            for (uint32_t ra = 0; ra < 8; ++ra) {
                uint32_t address = ((ma & 0x3000) << 2) | (ra << 11) | ((ma & 0x3FF) << 1);
                cell[ra] = pixels_lit(ram[address], ram[address + 1]);  // bank 0: the screen is in the base 64 KB
            }
            char found = '?';
            for (int c = 32; c < 128 && found == '?'; ++c) {
                const uint8_t* glyph = memory_blocks.system_rom + FONT_OFFSET + c * 8;
                bool plain = true, inverted = true;
                for (int ra = 0; ra < 8; ++ra) {
                    plain &= cell[ra] == glyph[ra];
                    inverted &= cell[ra] == uint8_t(~glyph[ra]);
                }
                if (plain || inverted) found = char(c);
            }
            text += found;
        }
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    return rows;
}

std::string cpc_screen_dump() {
    std::string out;
    for (const std::string& row : cpc_screen_text()) out += row + "\n";
    return out;
}

bool cpc_screen_has_line(const std::string& line) {
    for (const std::string& row : cpc_screen_text())
        if (row == line) return true;
    return false;
}

bool cpc_screen_shows(const std::string& text) {
    for (const std::string& row : cpc_screen_text())
        if (row.find(text) != std::string::npos) return true;
    return false;
}
