#include "session/tape_session.h"

#include "machine/cpc_keys.h"
#include "machine/crtc.h"
#include "machine/memory.h"
#include "session/disk_catalogue.h"
#include "session/session.h"
#include "session/settings.h"

#include <algorithm>
#include <cstdio>
#include <utility>

TapeSession tape_session = {TapeStartStage::idle, 0};

namespace {

constexpr int MODEL_464 = 0;

// BASIC's start-up screen: mode 1, 40 x 25 characters of 8 lines, 2 bytes a character line.
constexpr int SCREEN_COLUMNS = 40;
constexpr int SCREEN_ROWS = 25;
constexpr uint32_t FONT_OFFSET = 0x3800;  // the character set at the top of the lower ROM
constexpr char READY[] = "Ready";
constexpr int READY_LENGTH = 5;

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

// The pixels of the character cell at (row, col) as the CRTC shows it from its start address:
// bits 13-12 of the address pick the 16 KB page, bits 9-0 the word, the scan line bits 13-11.
void screen_cell(int row, int col, uint8_t cell[8]) {
    const uint32_t start = ((uint32_t(crtc.registers[12]) << 8) | crtc.registers[13]) & 0x3FFF;
    const uint32_t ma = (start + uint32_t(row * SCREEN_COLUMNS + col)) & 0x3FFF;
    for (uint32_t ra = 0; ra < 8; ++ra) {
        const uint32_t address = ((ma & 0x3000) << 2) | (ra << 11) | ((ma & 0x3FF) << 1);
        cell[ra] = pixels_lit(ram[address], ram[address + 1]);
    }
}

bool cell_is(const uint8_t cell[8], char c) {
    const uint8_t* glyph = memory_blocks.system_rom + FONT_OFFSET + uint8_t(c) * 8;
    for (int ra = 0; ra < 8; ++ra)
        if (cell[ra] != glyph[ra]) return false;
    return true;
}

bool cell_blank(const uint8_t cell[8]) {
    for (int ra = 0; ra < 8; ++ra)
        if (cell[ra]) return false;
    return true;
}

// The cursor waiting for input: a character cell in inverse, all pixels lit.
bool cell_cursor(const uint8_t cell[8]) {
    for (int ra = 0; ra < 8; ++ra)
        if (cell[ra] != 0xFF) return false;
    return true;
}

// Columns from `from` on are blank.
bool blank_from(int row, int from) {
    uint8_t cell[8];
    for (int col = from; col < SCREEN_COLUMNS; ++col) {
        screen_cell(row, col, cell);
        if (!cell_blank(cell)) return false;
    }
    return true;
}

bool row_is_ready(int row) {
    uint8_t cell[8];
    for (int col = 0; col < READY_LENGTH; ++col) {
        screen_cell(row, col, cell);
        if (!cell_is(cell, READY[col])) return false;
    }
    return blank_from(row, READY_LENGTH);
}

void type_load_command() {
    const char* name = find_run_command(session.game_name);
    char text[AUTO_TYPE_MAX];
    std::snprintf(text, sizeof text, "%sRUN\"%s\n", settings.model == MODEL_464 ? "" : "|TAPE\n", name ? name : "");
    start_auto_type(text, 1);
    tape_session.start = TapeStartStage::typing;
}

}  // namespace

bool basic_at_ready() {
    if (!ram || !memory_blocks.system_rom) return false;
    int row = SCREEN_ROWS - 1;
    while (row >= 0 && blank_from(row, 0)) --row;
    if (row < 0) return false;
    // The cursor alone on the line below "Ready".
    uint8_t cell[8];
    screen_cell(row, 0, cell);
    if (cell_cursor(cell) && blank_from(row, 1)) --row;
    return row >= 0 && row_is_ready(row);
}

void put_tape_in_deck(TapePulses pulses) {
    tape_insert(std::move(pulses));
    tape_set_stopped(false);
    tape_session.start = TapeStartStage::idle;
}

void start_tape_autostart() {
    tape_session.start = TapeStartStage::ready;
    tape_session.wait_frames = TAPE_READY_WAIT_FRAMES;
}

void tape_session_frame() {
    TapeSession& s = tape_session;
    switch (s.start) {
    case TapeStartStage::idle: break;
    case TapeStartStage::ready:
        if (basic_at_ready()) type_load_command();
        else if (--s.wait_frames <= 0) s.start = TapeStartStage::idle;
        break;
    case TapeStartStage::typing:
        if (!auto_type_active()) {
            s.start = TapeStartStage::waiting;
            s.wait_frames = TAPE_PROMPT_WAIT_FRAMES;
        }
        break;
    case TapeStartStage::waiting:
        if (--s.wait_frames > 0) break;
        // Any key will do; a space typed at BASIC's prompt, should the load have failed, is harmless.
        start_auto_type(" ", 1);
        s.start = TapeStartStage::idle;
        break;
    }
}

void tape_play_or_stop() { tape_set_stopped(!tape_deck.stopped); }

// To the very start, before the first block's lead-in, as a cassette rewinds.
void tape_rewind() {
    TapeDeck& deck = tape_deck;
    deck.cursor = tape_cursor_start(deck.tape);
    deck.tick = 0;
    tape_cursor_advance(deck.cursor, deck.tape, 0);
}

// Recording past the end of the tape (a second file saved after the first) runs flat out too.
bool tape_turbo_wanted() { return settings.tape_turbo && (tape_moving() || tape_recording()); }

void tape_block_text(char* text, size_t size) {
    const size_t total = tape_deck.tape.blocks.size();
    if (tape_deck.tape.codes.empty()) {
        std::snprintf(text, size, "no tape");
        return;
    }
    std::snprintf(text, size, "%zu/%zu", total ? tape_current_block() + 1 : 0, total);
}

// A data record carries no name: it belongs to the file whose header record came before it.
const char* tape_block_name() {
    const std::vector<TapeBlock>& blocks = tape_deck.tape.blocks;
    if (blocks.empty()) return "";
    for (size_t block = std::min(tape_current_block(), blocks.size() - 1) + 1; block-- > 0;)
        if (blocks[block].has_name) return blocks[block].name;
    return "";
}
