#include "machine/cpm_harness.h"

#include "base/safe_file.h"
#include <cstdio>
#include <cstring>
#include <vector>

#include "machine/chip_clock.h"
#include "machine/machine_config.h"
#include "machine/crtc.h"
#include "machine/memory.h"
#include "machine/z80_step.h"

namespace {

constexpr uint8_t OP_RET = 0xC9;
constexpr uint8_t OP_JP = 0xC3;

// The harness's own machine: its RAM, and the map the CPC had before cpm_load.
struct CpmMachine {
    uint8_t ram[65536];
    MemoryMap saved_map;
    bool map_saved;
};
CpmMachine cpm;

void map_all_ram() {
    if (!cpm.map_saved) {
        cpm.saved_map = memory_map;
        cpm.map_saved = true;
    }
    for (int page = 0; page < PAGE_COUNT; page++) {
        memory_map.read_pages[page] = cpm.ram + page * PAGE_BYTES;
        memory_map.write_pages[page] = cpm.ram + page * PAGE_BYTES;
    }
}

// The BDOS call the program made, then a RET in its place (the trap address holds RET).
void bdos_call(CpmOutput output, void* context) {
    if (z80.BC.b.l == CPM_CONSOLE_OUTPUT) {
        output(static_cast<char>(z80.DE.b.l), context);
    } else if (z80.BC.b.l == CPM_PRINT_STRING) {
        // A string without its '$' stops at the end of memory rather than going round.
        for (uint32_t address = z80.DE.w.w; address < 0x10000 && cpm.ram[address] != '$'; address++)
            output(static_cast<char>(cpm.ram[address]), context);
    }
}

} // namespace

bool cpm_load(const uint8_t* program, size_t size) {
    if (size > CPM_MEMORY_TOP - CPM_TPA) return false;
    std::memset(cpm.ram, 0, sizeof cpm.ram);
    std::memcpy(cpm.ram + CPM_TPA, program, size);
    // 0x0000: JP 0x0000 is never run (reaching 0 ends the program); 0x0005 JP to a RET at the top.
    cpm.ram[0x0000] = OP_JP;
    cpm.ram[CPM_BDOS] = OP_JP;
    cpm.ram[CPM_TOP_WORD] = static_cast<uint8_t>(CPM_MEMORY_TOP);
    cpm.ram[CPM_TOP_WORD + 1] = static_cast<uint8_t>(CPM_MEMORY_TOP >> 8);
    cpm.ram[CPM_MEMORY_TOP] = OP_RET;
    map_all_ram();
    z80_reset();
    z80.PC.w.w = CPM_TPA;
    z80.SP.w.w = CPM_MEMORY_TOP;
    return true;
}

bool cpm_load_file(const char* path, std::string& error) {
    FILE* file = safe_file_open_binary(path);
    if (!file) {
        error = std::string("cannot open ") + path;
        return false;
    }
    std::vector<uint8_t> program(CPM_MEMORY_TOP - CPM_TPA + 1);
    size_t size = std::fread(program.data(), 1, program.size(), file);
    std::fclose(file);
    if (!cpm_load(program.data(), size)) {
        error = std::string(path) + " does not fit into the CP/M memory";
        return false;
    }
    return true;
}

namespace {

template <bool WithVideo> CpmRun run_program(CpmOutput output, void* context, uint64_t max_instructions) {
    CpmRun run{};
    if constexpr (WithVideo) chip_clock_plan();
    for (;;) {
        uint16_t pc = z80.PC.w.w;
        if (pc == 0x0000) {
            run.finished = true;
            break;
        }
        if (pc == CPM_BDOS) bdos_call(output, context);
        if (max_instructions && run.instructions >= max_instructions) break;
        z80core::step<WithVideo>();
        // No frame loop runs here: a frame end the video timing marked (also from a port
        // access, which brings the video timing up to it) is let go at once.
        z80.stop_requested = false;
        run.instructions++;
        run.t_states += z80.instr_cycles;
    }
    if constexpr (WithVideo) chip_clock_hand_over(0);
    return run;
}

} // namespace

CpmRun cpm_run(CpmOutput output, void* context, uint64_t max_instructions, bool with_video_timing) {
    // A port instruction still brings the video timing up to its access: no sound is generated.
    int32_t saved_sound = machine_config.sound_on;
    machine_config.sound_on = 0;
    CpmRun run;
    if (with_video_timing) {
        run = run_program<true>(output, context, max_instructions);
    } else {
        // Without the end-of-instruction accounting the chips get their time only from the port
        // instructions, each its own: every access must hand it over, none may leave it pending.
        const bool saved_every_instruction = chip_clock.every_instruction;
        chip_clock.every_instruction = true;
        chip_clock_plan();
        run = run_program<false>(output, context, max_instructions);
        chip_clock.every_instruction = saved_every_instruction;
        chip_clock_plan();
    }
    machine_config.sound_on = saved_sound;
    return run;
}

void cpm_close() {
    if (cpm.map_saved) memory_map = cpm.saved_map;
    cpm.map_saved = false;
}
