// demo-disk FILE.dsk: writes the project's own demo disk, an AMSDOS data disk holding DEMO.BIN,
// a few bytes of Z80 code that hand a text to the firmware's text output: mode 0, a title and a
// bar in each of thirteen pens. The README's screenshots start it from the main menu.
#include "support/disk_builder.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// The firmware's text output, the same on every CPC model.
constexpr uint16_t TXT_OUTPUT = 0xBB5A;
constexpr uint16_t LOAD_ADDRESS = 0x4000;

// Text control codes the firmware obeys.
constexpr uint8_t MODE = 4;     // 4, n: screen mode n, cleared, windows the whole screen
constexpr uint8_t PEN = 15;     // 15, n: text pen n
constexpr uint8_t PAPER = 14;   // 14, n: text paper n
constexpr uint8_t LOCATE = 31;  // 31, column, row (from 1)

std::vector<uint8_t> demo_program() {
    std::vector<uint8_t> code = {
        0x21, 0x00, 0x00,                         //        ld hl,text  (both filled in below)
        0x11, 0x00, 0x00,                         //        ld de,length
        0x7E,                                     // next:  ld a,(hl)
        0xCD, TXT_OUTPUT & 0xFF, TXT_OUTPUT >> 8, //        call TXT OUTPUT
        0x23,                                     //        inc hl
        0x1B,                                     //        dec de
        0x7A,                                     //        ld a,d
        0xB3,                                     //        or e
        0x20, 0xF6,                               //        jr nz,next
        0x18, 0xFE,                               // stay:  jr stay
    };
    // The text holds zero bytes (parameters of its control codes): it is counted, not ended.
    const size_t text_start = code.size();
    uint16_t text = uint16_t(LOAD_ADDRESS + text_start);
    code[1] = uint8_t(text & 0xFF);
    code[2] = uint8_t(text >> 8);

    auto put = [&](std::initializer_list<uint8_t> bytes) { code.insert(code.end(), bytes); };
    auto print = [&](const char* s) {
        for (; *s; ++s) code.push_back(uint8_t(*s));
    };
    put({MODE, 0, LOCATE, 5, 3, PAPER, 0, PEN, 1});
    print("HANDCPC");
    put({LOCATE, 8, 5, PEN, 2});
    print("demo");
    // One bar per pen 1..13, the full width of the mode 0 screen.
    for (uint8_t pen = 1; pen <= 13; ++pen) {
        put({LOCATE, 1, uint8_t(7 + pen), PAPER, pen});
        print("                    ");
    }
    put({PAPER, 0, PEN, 4, LOCATE, 2, 23});
    print("made by the project");
    size_t length = code.size() - text_start;
    code[4] = uint8_t(length & 0xFF);
    code[5] = uint8_t(length >> 8);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo-disk FILE.dsk\n");
        return 2;
    }
    try {
        CpcFile demo{"DEMO", "BIN", demo_program()};
        demo.load = LOAD_ADDRESS;
        demo.exec = LOAD_ADDRESS;
        write_file(argv[1], build_disk_image(data_format_disk({demo})));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo-disk: %s\n", e.what());
        return 1;
    }
    return 0;
}
