// The text editor: a full-screen editor over the help picture for a game's comment file and for
// the cheat database, driven by the buttons and the virtual keyboard. The document it edits
// (menu/text_document.h) stays between openings, so reopening the same file goes on where the
// player left it.
#pragma once

#include <cstdint>

#include "session/controls.h"
#include "menu/menu_loop.h"

// Edits the file at `path` until SELECT, then saves it when it was changed. A file beyond the
// editor's limits opens read-only, with a message, and is never written back. Quit (nothing
// saved) on START + LTRIGGER + RTRIGGER or when the program is to end.
ScreenEnd text_editor(const char* path);

// The repeat rule of the editor's buttons: a new combination acts at once, the same one held acts
// again after 150 ms, or 10 ms when the readings came more than 300 ms apart (a slow redraw).
struct EditorRepeat {
    ButtonMask previous;
    uint32_t accepted_us;
    uint32_t last_reading_us;
    bool quick;  // the next repetition comes after the short interval
};

// True when the reading `mask` at `time_us` acts.
bool editor_repeat_accepts(EditorRepeat& repeat, ButtonMask mask, uint32_t time_us);
