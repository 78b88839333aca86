// The chip clock hands the video timing, the sound clock and the disk controller their time in
// batches. Whatever the processor does meanwhile, every chip must end up where handing over after
// every instruction leaves it: the same picture to the pixel, the same T-states, frame ends,
// registers, memory and sound.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/display.h"
#include "machine/chip_clock.h"
#include "machine/fdc.h"
#include "machine/memory.h"
#include "machine/psg.h"
#include "machine/z80.h"
#include "media/disk_image.h"
#include "support/disk_builder.h"
#include "support/headless_fixture.h"
#include "support/state_hash.h"
#include "support/test_data.h"
#include "tools/bench/busy_program.h"
#include "tools/bench/worst_programs.h"
#include "video_fixture.h"
#include "z80_machine.h"

namespace {

using Digest = StateHash;

// The processor's registers as the program sees them.
void add_processor(Digest& d) {
    for (const Z80Pair* pair : {&z80.AF, &z80.BC, &z80.DE, &z80.HL, &z80.PC, &z80.SP, &z80.AF_alt, &z80.BC_alt,
                                &z80.DE_alt, &z80.HL_alt, &z80.IX, &z80.IY, &z80.WZ})
        d.add(pair->w.w);
    for (uint8_t field : {z80.I, z80.iff1, z80.iff2, z80.im, z80.halted, z80.ei_delay, z80.irq_pending})
        d.add(field);
    d.add(z80.R);
}

// The counts that run on over a whole test process, taken at the start of a run.
struct RunStart {
    uint64_t tstates = z80.accounted_tstates;
    uint32_t frame_ends = frame_end.count;
};

// The video timing's counters and flags: where the beam stands.
void add_beam(Digest& d, const RunStart& start) {
    d.add(crtc.crtc_flags);
    d.add(crtc.row_address);
    for (uint8_t field : {crtc.char_count, crtc.row_count, crtc.raster8, crtc.hsync_count, crtc.vsync_count,
                          crtc.vertical_adjust_count, crtc.skew, crtc.row_chars})
        d.add(field);
    for (int32_t field : {video_timing.line_start_countdown, video_timing.hsync_phase, video_timing.frame_end_delay,
                          video_timing.vsync_delay, video_timing.hsync_total, video_timing.chars_since_line_start,
                          video_timing.draw_chars_left, video_timing.draw_lines_left, render_target.x_words,
                          render_target.line_counter})
        d.add(field);
    d.add(gate_array.interrupt_line_counter);
    d.add(frame_end.count - start.frame_ends);
    d.add(frame_end.at_tstates - start.tstates);
    d.add(frame_end.chars_after);
    d.add(z80.accounted_tstates - start.tstates);
}

// ---- A program that writes the very screen bytes the beam is drawing ----

class RacingTheBeam : public VideoBench {
  protected:
    void SetUp() override {
        VideoBench::SetUp();
        processor_on_test_ram();
        machine_config.sound_on = 0;
        attach_surface();
        settle();
    }
    void TearDown() override {
        chip_clock.every_instruction = false;
        VideoBench::TearDown();
    }

    struct Run {
        std::vector<uint16_t> pixels;  // the last frame's picture
        std::vector<uint64_t> frames;  // the machine's digest at each frame end
    };

    // From a fresh start of the beam and the processor: `frames` runs of cpu_run, each to the
    // next frame end, with the chips handed their time after every instruction or in batches.
    Run run(const std::vector<uint8_t>& program, bool every_instruction, int frames) {
        crtc_reset();
        video_timing_reset();
        gate_array_reset();
        render_target_attach(surface_pixels(surface), 0);
        // Paper, three pens and the border in colours of their own, so every byte value shows.
        const int inks[] = {0x14, 0x0B, 0x0C, 0x12};
        for (int pen = 0; pen < 4; ++pen) set_ink(pen, inks[pen]);
        set_ink(BORDER_PEN, 0x04);
        std::fill(test_ram, test_ram + sizeof test_ram, 0);
        std::memcpy(test_ram + 0x4000, program.data(), program.size());
        settle();
        z80_reset();
        z80.PC.w.w = 0x4000;
        chip_clock.every_instruction = every_instruction;
        const RunStart start;
        Run result;
        for (int f = 0; f < frames; ++f) {
            cpu_run();
            Digest d;
            add_processor(d);
            add_beam(d, start);
            d.add(test_ram, sizeof test_ram);
            result.frames.push_back(d.value);
        }
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x) result.pixels.push_back(pixel(x, y));
        return result;
    }
};

// Screen bytes of the 200 displayed lines in the firmware's layout at 0xC000: line L's 80 bytes
// start at 0xC000 + (L % 8) x 0x800 + (L / 8) x 80.
constexpr uint16_t line_address(int line) { return uint16_t(0xC000 + (line % 8) * 0x800 + (line / 8) * 80); }

TEST_F(RacingTheBeam, WritesBesideTheBeamShowAsWhenTheChipsRunEveryInstruction) {
    const uint16_t line = line_address(100);
    const Run idle = run({0x18, 0xFE}, true, 3);  // JR $: a program that writes nothing
    struct Case {
        const char* name;
        std::vector<uint8_t> program;
    } cases[] = {
        // One displayed line's 80 bytes rewritten over and over with a changing value: the beam
        // meets the writer on that line in every frame, some bytes ahead of it, some behind.
        {"one line, byte by byte",
         {0x21, uint8_t(line), uint8_t(line >> 8),  //       LD HL,line
          0x06, 80,                                 //       LD B,80
          0x77,                                     // loop: LD (HL),A
          0x23,                                     //       INC HL
          0x3C,                                     //       INC A
          0x10, 0xFB,                               //       DJNZ loop
          0x18, 0xF4}},                             //       JR start
        // The same line filled by PUSH, two bytes a write, downwards from the line's end.
        {"one line, by PUSH",
         {0x31, uint8_t(line + 80), uint8_t((line + 80) >> 8),  //       LD SP,line+80
          0x06, 40,                                             //       LD B,40
          0x23,                                                 // loop: INC HL
          0xE5,                                                 //       PUSH HL
          0x10, 0xFC,                                           //       DJNZ loop
          0x18, 0xF5}},                                         //       JR start
        // The whole screen, LDIR from itself shifted by one byte: writes sweep past the beam
        // everywhere, inside and outside the run it is drawing.
        {"whole screen, LDIR",
         {0x21, 0x00, 0xC0,  // LD HL,0xC000
          0x11, 0x01, 0xC0,  // LD DE,0xC001
          0x01, 0xFF, 0x3F,  // LD BC,0x3FFF
          0x34,              // INC (HL)
          0xED, 0xB0,        // LDIR
          0x18, 0xF2}},      // JR start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run reference = run(c.program, true, 3);
        const Run batched = run(c.program, false, 3);
        ASSERT_EQ(batched.frames, reference.frames);
        ASSERT_EQ(batched.pixels, reference.pixels);
        // The program did change what the beam drew.
        EXPECT_NE(reference.pixels, idle.pixels);
    }
}

// ---- The busy benchmark: every chip at work, the disk controller's execution phase included ----

class ChipClockBusy : public HeadlessRun {
  protected:
    void TearDown() override { chip_clock.every_instruction = false; }

    // What one frame left, chip by chip.
    struct Frame {
        uint64_t processor, beam, memory, sound, disk, picture;
        bool operator==(const Frame&) const = default;
    };

    // The busy benchmark, or the snapshot `program` beside its disk.
    std::vector<Frame> run(bool every_instruction, int frames, const std::vector<uint8_t>& program = {}) {
        std::string error;
        EXPECT_TRUE(write_busy_files(run_dir.path(), error)) << error;
        if (!program.empty()) write_file(run_dir.file("busy.sna"), program);
        HeadlessOptions o = options();
        o.disk = run_dir.file("busy.dsk");
        o.load = run_dir.file("busy.sna");
        o.press.push_back({10, "A", 5});
        EXPECT_EQ(start(o), 0);
        // The sample clock runs on over the whole process: both runs start it from the same place.
        psg.sample_clock = 0;
        chip_clock.every_instruction = every_instruction;
        const RunStart run_start;
        std::vector<Frame> result;
        for (int f = 0; f < frames; ++f) {
            headless_run_frames(1);
            Digest processor, beam, memory, sound, disk, picture;
            add_processor(processor);
            add_beam(beam, run_start);
            memory.add(ram, size_t(ram_allocated_kb) * 1024);
            // The generator as it stands, the ticks its quiet frames still owe it run.
            psg_settle();
            sound.add(psg.regs);
            sound.add(psg.sample_clock);
            sound.add(psg.env_step);
            sound.add(psg.env_flag);
            sound.add(psg_gen.tone_count);
            sound.add(psg_gen.tone_bit);
            sound.add(psg_gen.noise_count);
            sound.add(psg_gen.noise_lfsr);
            sound.add(psg_gen.env_count);
            sound.add(psg_gen.tick_accum);
            disk.add(fdc.phase);
            disk.add(fdc.flags);
            for (int y = 0; y < DISPLAY_HEIGHT; ++y)
                picture.add(static_cast<const uint8_t*>(display.back_buffer->pixels) + y * display.back_buffer->pitch,
                            DISPLAY_WIDTH * 2);
            result.push_back({processor.value, beam.value, memory.value, sound.value, disk.value, picture.value});
        }
        stop();
        return result;
    }

    static void expect_same_frames(const std::vector<Frame>& batched, const std::vector<Frame>& reference, int frames) {
        ASSERT_EQ(reference.size(), size_t(frames));
        ASSERT_EQ(batched.size(), size_t(frames));
        for (int f = 0; f < frames; ++f) {
            SCOPED_TRACE(testing::Message() << "frame " << f + 1);
            const Frame& a = batched[f];
            const Frame& b = reference[f];
            EXPECT_EQ(a.processor, b.processor);
            EXPECT_EQ(a.beam, b.beam);
            EXPECT_EQ(a.memory, b.memory);
            EXPECT_EQ(a.sound, b.sound);
            EXPECT_EQ(a.disk, b.disk);
            EXPECT_EQ(a.picture, b.picture);
            if (!(a == b)) break;
        }
    }
};

TEST_F(ChipClockBusy, EveryFrameOfTheBusyBenchmarkIsAsWithAHandOverAfterEveryInstruction) {
    REQUIRE_CPC_ROMS();
    // Two sector reads (every 16th frame) and the held key are among the frames.
    constexpr int FRAMES = 40;
    expect_same_frames(run(false, FRAMES), run(true, FRAMES), FRAMES);
}

// The cost benchmark's worst cases: a processor halted for good, the Gate Array's request held
// off with interrupts disabled, accepted late and waited for by HALT, a silent sound chip whose
// counters run, and the controller polled through whole tracks.
TEST_F(ChipClockBusy, EveryFrameOfTheWorstCasesIsAsWithAHandOverAfterEveryInstruction) {
    REQUIRE_CPC_ROMS();
    constexpr int FRAMES = 30;
    for (const char* name : WORST_PROGRAMS) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> program = worst_snapshot(name);
        expect_same_frames(run(false, FRAMES, program), run(true, FRAMES, program), FRAMES);
    }
}


// ---- A program that reads a sector too slowly: the disk controller's byte timeout runs out ----

class SlowSectorReader : public Z80Machine {
  protected:
    void SetUp() override {
        Z80Machine::SetUp();
        // No picture: the beam counts, drawing nowhere (an earlier test's picture may be gone).
        render_target_attach(PixelBuffer{}, 0);
        DiskLayout layout;
        for (int c = 0; c < 2; ++c) {
            TrackLayout t = data_format_track(static_cast<uint8_t>(c));
            for (SectorLayout& sector : t.sectors)
                for (size_t i = 0; i < sector.data.size(); ++i) sector.data[i] = static_cast<uint8_t>(sector.r + 3 * i);
            layout.tracks.push_back(t);
        }
        const std::string path = rom_dir->path() + "/data.dsk";
        write_file(path, build_disk_image(layout));
        ASSERT_EQ(load_disk_image(path.c_str(), drive_a), RESULT_OK);
    }
    void TearDown() override {
        chip_clock.every_instruction = false;
        eject_disk(drive_a);
        fdc_reset();
        Z80Machine::TearDown();
    }

    struct Outcome {
        uint64_t machine;  // registers, the bytes stored, where the beam and the clock stand
        int stored;        // bytes the program took
        bool operator==(const Outcome&) const = default;
    };

    // Sends Read Data for sector 0xC1 of cylinder 0, then takes each byte `delay` x 4 us after
    // the controller offers it, storing it from 0x6000 on, and runs four frames. `line_chars`:
    // the CRTC's characters per scan line (R0 + 1); with 256 the beam runs outlast a byte timeout.
    // `lead` x 16 T-states pass before the command, so that the bytes come elsewhere in the line.
    Outcome run(uint8_t delay, bool every_instruction, int line_chars = 64, uint8_t lead = 0) {
        crtc_reset();
        crtc.selected_register = 0;
        crtc_write_selected(uint8_t(line_chars - 1));
        video_timing_reset();
        gate_array_reset();
        roms_off();
        psg.sample_clock = 0;
        z80_reset();
        fdc_reset();
        drive_a.head_track = 0;
        std::fill(ram + 0x6000, ram + 0x6400, 0);
        poke(0x5000, {0x46, 0x00, 0x00, 0x00, 0xC1, 0x02, 0xC1, 0x2A, 0xFF});
        program(0x4000, {
            0x01, 0x7E, 0xFA,  //       LD BC,&FA7E
            0x3E, 0x01,        //       LD A,1
            0xED, 0x79,        //       OUT (C),A      motor on
            0x21, 0x00, 0x50,  //       LD HL,&5000    the command
            0x1E, 0x09,        //       LD E,9
            0x01, 0x7E, 0xFB,  // send: LD BC,&FB7E
            0xED, 0x78,        // w1:   IN A,(C)       main status
            0x87,              //       ADD A,A        RQM into carry
            0x30, 0xFB,        //       JR NC,w1
            0x0C,              //       INC C          data register
            0x7E,              //       LD A,(HL)
            0xED, 0x79,        //       OUT (C),A
            0x23,              //       INC HL
            0x1D,              //       DEC E
            0x20, 0xF0,        //       JR NZ,send
            0x21, 0x00, 0x60,  //       LD HL,&6000
            0x01, 0x7E, 0xFB,  // rd:   LD BC,&FB7E
            0xED, 0x78,        // w2:   IN A,(C)
            0xF2, 0x22, 0x40,  //       JP P,w2        no request yet
            0xE6, 0x20,        //       AND &20        execution over?
            0x28, 0x0C,        //       JR Z,done
            0x16, delay,       //       LD D,delay
            0x15,              // dl:   DEC D
            0x20, 0xFD,        //       JR NZ,dl
            0x0C,              //       INC C
            0xED, 0x78,        //       IN A,(C)       the byte
            0x77,              //       LD (HL),A
            0x23,              //       INC HL
            0x18, 0xE8,        //       JR rd
            0x18, 0xFE,        // done: JR done
        });
        if (lead != 0) {
            poke(0x3F00, {0x16, lead,          //     LD D,lead
                          0x15, 0x20, 0xFD,    // l:  DEC D : JR NZ,l
                          0xC3, 0x00, 0x40});  //     JP &4000
            z80.PC.w.w = 0x3F00;
        }
        chip_clock.every_instruction = every_instruction;
        const RunStart start;
        for (int frame = 0; frame < 4; ++frame) cpu_run();
        Digest d;
        add_processor(d);
        add_beam(d, start);
        d.add(ram + 0x6000, 0x400);
        d.add(fdc.phase);
        d.add(fdc.flags);
        d.add(fdc.timeout);
        return {d.value, int(z80.HL.w.w - 0x6000)};
    }
};

TEST_F(SlowSectorReader, OverrunsComeAtTheInstructionTheyComeStepByStep) {
    // 16 T-states a delay loop round against 512 between two bytes: in time, just too late,
    // and far too late for every byte.
    // Long scan lines make beam runs longer than the timeout: the batch must still stop short.
    for (int line_chars : {64, 256}) {
        for (uint8_t delay : {8, 28, 31, 33, 34, 35, 36, 40, 90}) {
            SCOPED_TRACE(testing::Message() << "delay " << int(delay) << ", " << line_chars << " characters a line");
            const Outcome reference = run(delay, true, line_chars);
            const Outcome batched = run(delay, false, line_chars);
            EXPECT_EQ(batched, reference) << "bytes taken " << batched.stored << " against " << reference.stored;
            EXPECT_GT(reference.stored, 0);
            if (delay >= 40) EXPECT_LT(reference.stored, 512);  // bytes were dropped
            if (delay <= 8) EXPECT_EQ(reference.stored, 512);
        }
    }
    // A byte taken starts the timeout again: the batch must stop short of it counted from the
    // byte, wherever in a long run the byte comes, for gaps just over the timeout.
    for (uint8_t lead = 1; lead <= 64; lead += 9) {
        for (uint8_t delay : {32, 34, 36}) {
            SCOPED_TRACE(testing::Message() << "delay " << int(delay) << " after a lead of " << int(lead));
            EXPECT_EQ(run(delay, false, 256, lead), run(delay, true, 256, lead));
        }
    }
}

// ---- The processor loop's stop at a frame end ----

class StopAtTheFrameEnd : public Z80Machine {
  protected:
    void SetUp() override {
        Z80Machine::SetUp();
        render_target_attach(PixelBuffer{}, 0);
    }

    struct Place {
        uint16_t pc;
        uint64_t tstates;
        bool operator==(const Place&) const = default;
    };

    // Memory filled with one instruction over and over; where the processor stands when the
    // first frame end has been marked: by cpu_run, or stepping until the stop is asked for.
    Place first_frame_end(std::initializer_list<uint8_t> instruction, bool by_steps) {
        crtc_reset();
        video_timing_reset();
        z80_reset();
        for (uint32_t a = 0; a < 0x10000; a += uint32_t(instruction.size())) {
            uint32_t i = 0;
            for (uint8_t byte : instruction) ram[(a + i++) & 0xFFFF] = byte;
        }
        z80.BC.w.w = 0xFFFF;  // a port nothing answers
        const uint64_t start = z80.accounted_tstates;
        if (by_steps) {
            while (!z80.stop_requested) cpu_step();
            z80.stop_requested = false;
        } else {
            cpu_run();
        }
        return {z80.PC.w.w, z80.accounted_tstates - start};
    }
};

TEST_F(StopAtTheFrameEnd, ComesRightAfterTheInstructionInWhichTheFrameEnded) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> instruction;
    } cases[] = {
        {"NOP", {0x00}},
        {"IN A,(C): the frame ends at a port read, with no time left after it", {0xED, 0x78}},
        {"OUT (C),A: the frame ends at a port write", {0xED, 0x79}},
        {"LDI", {0xED, 0xA0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the reset the first frame end comes after a while, at one instruction or another.
        const Place stepped = first_frame_end(c.instruction, true);
        const Place run = first_frame_end(c.instruction, false);
        EXPECT_EQ(run, stepped) << "PC " << run.pc << " against " << stepped.pc;
        EXPECT_GT(stepped.tstates, 0u);
    }
}

// ---- The sound clock given its time in batches ----

uint32_t frames_made = 0;
void count_frame(uint32_t frames) { frames_made += frames; }

// The frames due and where the clock stands, for time given as batches or as steps of at most
// one frame period each (the processor's instructions, one by one).
TEST(SoundClockBatches, MakeTheFramesOfSingleStepsAndLeaveTheClockWhereTheyDo) {
    const PsgState saved = psg;
    psg.synth = count_frame;
    struct Case {
        const char* name;
        double t_states_per_frame;  // the rate and speed the period comes from
        uint64_t start;             // the clock before (32.32), a borrow just below zero included
    } cases[] = {
        {"44100 Hz", 4e6 / 44100, 0},
        {"96000 Hz", 4e6 / 96000, uint64_t(17) << 32},
        {"11025 Hz at half speed", 2e6 / 11025, 0x80000000u},
        {"a whole period", 64.0, 0},
        {"after a borrow", 4e6 / 48000, ~uint64_t(0) - 0x1234},
    };
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t period = uint64_t(c.t_states_per_frame * 4294967296.0);
        for (int trial = 0; trial < 50; ++trial) {
            // A batch of up to 40 instructions of 4..24 T-states.
            std::vector<uint32_t> steps(1 + next() % 40);
            for (uint32_t& t : steps) t = 4 * (1 + (next() >> 8) % 6);
            psg.cycles_per_sample = period;
            psg.sample_clock = c.start;
            frames_made = 0;
            uint32_t total = 0;
            for (uint32_t t : steps) {
                psg_account_cycles(t);
                total += t;
            }
            const uint32_t stepped_frames = frames_made;
            const uint64_t stepped_clock = psg.sample_clock;
            psg.sample_clock = c.start;
            frames_made = 0;
            psg_run_cycles(total);
            ASSERT_EQ(frames_made, stepped_frames) << "trial " << trial;
            ASSERT_EQ(psg.sample_clock, stepped_clock) << "trial " << trial;
        }
    }
    psg = saved;
}

}  // namespace
