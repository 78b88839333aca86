// The CP/M harness on small hand-assembled programs: console output through both BDOS calls, the
// top-of-memory word, the end at 0x0000, the instruction limit, programs that do not fit.
#include <gtest/gtest.h>

#include <string>

#include "machine/crtc.h"
#include <vector>

#include "machine/cpm_harness.h"
#include "machine/crtc.h"
#include "machine/memory.h"
#include "machine/z80.h"

namespace {

void collect(char c, void* context) {
    static_cast<std::string*>(context)->push_back(c);
}

TEST(CpmHarness, PrintsThroughBothConsoleCallsAndEndsAtZero) {
    const std::vector<uint8_t> program = {
        0x11, 0x1A, 0x01,      // 0100 LD DE,0x011A ("Hi $")
        0x0E, 0x09,            // 0103 LD C,9
        0xCD, 0x05, 0x00,      // 0105 CALL 5
        0x3A, 0x07, 0x00,      // 0108 LD A,(7): high byte of the top of memory
        0x5F,                  // 010B LD E,A
        0x0E, 0x02,            // 010C LD C,2
        0xCD, 0x05, 0x00,      // 010E CALL 5
        0x1E, '!',             // 0111 LD E,'!'
        0xCD, 0x05, 0x00,      // 0113 CALL 5
        0xC3, 0x00, 0x00,      // 0116 JP 0
        0x00,                  // 0119
        'H',  'i',  ' ',  '$', // 011A
    };
    ASSERT_TRUE(cpm_load(program.data(), program.size()));
    EXPECT_EQ(z80.PC.w.w, CPM_TPA);
    std::string output;
    CpmRun run = cpm_run(collect, &output, 0);
    cpm_close();
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(output, std::string("Hi ") + char(CPM_MEMORY_TOP >> 8) + "!");
}

TEST(CpmHarness, StopsAtTheInstructionLimitWhenTheProgramDoesNotEnd) {
    const std::vector<uint8_t> program = {0x18, 0xFE}; // JR $
    ASSERT_TRUE(cpm_load(program.data(), program.size()));
    std::string output;
    CpmRun run = cpm_run(collect, &output, 1000);
    cpm_close();
    EXPECT_FALSE(run.finished);
    EXPECT_EQ(run.instructions, 1000u);
    EXPECT_EQ(run.t_states, 1000u * 12);
}

TEST(CpmHarness, AStringWithoutItsEndStopsAtTheTopOfMemory) {
    // Print from 0xFFF0: sixteen bytes and no '$' before the address space ends.
    const std::vector<uint8_t> program = {0x11, 0xF0, 0xFF, 0x0E, 0x09, 0xCD, 0x05, 0x00, 0xC3, 0x00, 0x00};
    ASSERT_TRUE(cpm_load(program.data(), program.size()));
    std::string output;
    CpmRun run = cpm_run(collect, &output, 100);
    cpm_close();
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(output.size(), 16u);
}

TEST(CpmHarness, RefusesAProgramTooLargeForItsMemoryAndAFileThatDoesNotOpen) {
    std::vector<uint8_t> program(CPM_MEMORY_TOP - CPM_TPA + 1, 0);
    EXPECT_FALSE(cpm_load(program.data(), program.size()));
    std::string error;
    EXPECT_FALSE(cpm_load_file("/nonexistent/zexdoc.com", error));
    EXPECT_NE(error.find("/nonexistent/zexdoc.com"), std::string::npos);
}

TEST(CpmHarness, PortInstructionsRunWithoutAFrameLoop) {
    crtc_reset();
    video_timing_reset();
    const uint32_t frame_ends_before = frame_end.count;
    // OUT (C),A to a port no device answers, 30000 times: more than a frame of video time.
    const std::vector<uint8_t> program = {0x01, 0x00, 0xFF, 0xED, 0x79, 0x18, 0xFC};
    ASSERT_TRUE(cpm_load(program.data(), program.size()));
    std::string output;
    cpm_run(collect, &output, 60000);
    cpm_close();
    // The video timing marked its frame ends, and the harness let each go at once.
    EXPECT_GT(frame_end.count, frame_ends_before);
    EXPECT_FALSE(z80.stop_requested);
}

TEST(CpmHarness, GivesTheMachineItsMemoryMapBack) {
    static uint8_t page[PAGE_BYTES];
    MemoryMap before{};
    for (int p = 0; p < PAGE_COUNT; p++)
        before.read_pages[p] = before.write_pages[p] = page;
    memory_map = before;
    const std::vector<uint8_t> program = {0xC3, 0x00, 0x00};
    ASSERT_TRUE(cpm_load(program.data(), program.size()));
    EXPECT_NE(memory_map.read_pages[0], page);
    std::string output;
    cpm_run(collect, &output, 0);
    cpm_close();
    for (int p = 0; p < PAGE_COUNT; p++) {
        EXPECT_EQ(memory_map.read_pages[p], page);
        EXPECT_EQ(memory_map.write_pages[p], page);
    }
}

} // namespace
