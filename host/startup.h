// Program entry: the start-up sequence, the exit hook.
#pragma once

// Runs the start-up sequence and the emulation; returns only for a headless stop.
int program_main();
