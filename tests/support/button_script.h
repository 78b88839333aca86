// Buttons pressed by a script for tests of the modal lists (file requester, disk explorer): the
// script runs on a clock of its own that moves on 10 ms at every reading of the host tick, and
// queues each press and release as the console's key event once its time has come. So a list
// that waits for the player sees the presses at the script's times, however fast the host is.
// When the script is used up, SELECT is pressed again and again, so that no list waits forever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScriptedPress {
    std::string chord;      // "B", "RTRIGGER+B": buttons pressed together, in this order
    uint32_t at_ms;         // script time of the press
    uint32_t hold_ms = 50;  // released this much later
};

class ButtonScript {
public:
    // Takes over the host tick source and empties the event queue; needs SDL's video started.
    explicit ButtonScript(const std::vector<ScriptedPress>& presses);
    ~ButtonScript();
    ButtonScript(const ButtonScript&) = delete;
    ButtonScript& operator=(const ButtonScript&) = delete;

    // Whether the lists read on after the last scripted release (SELECT was needed to end them).
    bool ran_out() const;
    uint32_t now_ms() const;
};

// One press after another, `gap_ms` apart from `start_ms`, each held 50 ms.
std::vector<ScriptedPress> press_sequence(const std::vector<std::string>& chords, uint32_t start_ms = 100,
                                          uint32_t gap_ms = 200);
