/*
 * Builds a global machine on zero-filled ROM files and runs it one cpu_step at a time. SetUp must
 * create the directory before start_machine points the settings at it, loads the ROMs and maps
 * them out. From then on, step measures time as the difference between two readings of the sound
 * clock's upper half.
 */
#include "machine/z80_machine.h"

#include <cstdio>

#include "session/settings.h"
#include "machine/crtc.h"
#include "machine/gate_array.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "machine/z80.h"
#include "session/machine_files.h"

void Z80Machine::SetUp() {
    rom_dir = std::make_unique<TempDir>();
    std::string blank(SYSTEM_ROM_BYTES, '\0');
    for (const char* name : {"cpc464.rom", "cpc664.rom", "cpc6128.rom"})
        rom_dir->write(name, blank);
    start_machine(128);
}

void Z80Machine::start_machine(int kilobytes) {
    // The defaults come first because the lines below override some of them.
    fill_builtin_defaults();
    std::snprintf(settings.rom_dir, sizeof settings.rom_dir, "%s", rom_dir->path().c_str());
    for (auto& name : settings.expansion_rom_names)
        name[0] = '\0';
    settings.ram_size = kilobytes;
    machine_config.sound_on = 1;
    // No sample ever falls due: the sample clock's integer half counts T-states.
    psg.cycles_per_sample = ~0ull;
    psg.sample_clock = 0;
    ASSERT_EQ(load_roms(), 0) << rom_error_path();
    roms_off();
}

void Z80Machine::TearDown() {
    memory_close();
    z80.stop_requested = false;
    rom_dir.reset();
}

void Z80Machine::roms_off() {
    gate_array.rom_config = GA_LOWER_ROM_OFF | GA_UPPER_ROM_OFF;
    update_memory_map();
}

void Z80Machine::program(uint16_t address, std::initializer_list<uint8_t> bytes) {
    poke(address, bytes);
    z80.PC.w.w = address;
}

void Z80Machine::poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
    // The 16-bit address wraps, so a run of bytes passing 0xFFFF continues at 0x0000.
    for (uint8_t byte : bytes)
        ram[address++] = byte;
}

uint64_t Z80Machine::t_states() {
    return psg.sample_clock >> 32;
}

uint64_t Z80Machine::step() {
    uint64_t before = t_states();
    cpu_step();
    return t_states() - before;
}
