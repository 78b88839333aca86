// AY-3-8912 output frames in spans: the fast path of the generator's ticks. The reference is the
// tick of machine/psg.cpp (psg_tick: tone, noise, envelope, mixer, level sums, one 125 kHz tick
// at a time); the frames get the same from fewer steps:
//
//   - Spans. Every counter runs on to the end of a frame in one step, and what a tick adds changes
//     only on the ticks where a heard part moves: a tone that gates a sounding level flips, the
//     output of the noise that gates one changes, the envelope a channel plays steps. The ticks
//     between two such moves add the same sums, so the output stage (machine/psg_output.h) takes
//     a step only there, on the tick where the sums change, as the tick by tick run would.
//   - Quiet stretches. Where no counted part moves for many frames, the frames only count the
//     ticks they owe the counters (PsgSpans::pending) and, further on, even leave the
//     accumulator behind, storing one frame worked out for the stretch (PsgSpans::lazy_frames);
//     psg_settle runs what they owe.
//
// What a plan (PsgSpans) assumes, and what must not change while it holds:
//   - the registers and what psg_write derives from them: every write below R14 drops the plan;
//   - the level tables: build_level_tables ends in psg_derive_steady, which drops it;
//   - the counters, tone bits, noise register, envelope position and phase and the level sums,
//     but as the frames themselves move them: psg_tick, psg_reset and psg_state_changed (to be
//     called after any change from outside, a snapshot) drop it;
//   - the frame length in ticks: psg_compute_tick drops it.
// The envelope position and phase never move in a quiet stretch, so PsgState is always up to
// date; the counters in PsgGenerator are up to date only once settled (psg_settle).
//
// The guard: the frames stored and the generator state they leave (the output stage's included),
// settled, equal psg_tick() run once per tick of each frame with a step into the output stage on
// every tick whose sums differ from the tick before - tests/machine/psg_frames_test.cpp (PsgFrames.
// RandomRegisterSequencesEqualTheTickByTickRun, HandPickedSequencesEqualTheTickByTickRun,
// LongFramesEqualTheTickByTickRun, StateFromOutsideEqualsTheTickByTickRun,
// BatchesLeaveTheRecordOfSingleFrames, BatchesHandOnFullBuffersAsSingleFramesDo,
// ChangesFromOutsideFindTheGeneratorSettled, APlanHoursOldEqualsTheTickByTickRun) and
// tests/machine/psg_test.cpp (PsgSynth.FramesEqualTheTickByTickRun).
//
// The frame routines themselves (synth_stereo16 ...) and psg_settle are declared in
// machine/psg.h; this header adds what the reference tick and the register file call.
#pragma once

// What the frames to come worked out no longer holds: whatever they still owe the counters is
// run first, under the registers it ran under, then the plan is dropped.
void psg_drop_plan();
