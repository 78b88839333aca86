#include "session/tape_session.h"

#include "machine/cpc_keys.h"
#include "session/disk_catalogue.h"
#include "session/session.h"
#include "session/settings.h"

#include <algorithm>
#include <cstdio>
#include <utility>

TapeSession tape_session = {TapeStartStage::idle, 0};

namespace {

constexpr int MODEL_464 = 0;

}  // namespace

void put_tape_in_deck(TapePulses pulses) {
    tape_insert(std::move(pulses));
    tape_set_stopped(false);
    tape_session.start = TapeStartStage::idle;
}

void start_tape_autostart() {
    const char* name = find_run_command(session.game_name);
    char text[AUTO_TYPE_MAX];
    std::snprintf(text, sizeof text, "%sRUN\"%s\n", settings.model == MODEL_464 ? "" : "|TAPE\n", name ? name : "");
    start_auto_type(text, TAPE_START_COUNTDOWN);
    tape_session.start = TapeStartStage::typing;
}

void tape_session_frame() {
    TapeSession& s = tape_session;
    switch (s.start) {
    case TapeStartStage::idle: break;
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

bool tape_turbo_wanted() { return settings.tape_turbo && tape_moving(); }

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
