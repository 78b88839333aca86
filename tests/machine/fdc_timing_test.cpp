// The turning disk as a program on the CPC measures it: Z80 programs drive the disk controller
// through its ports and count the rounds of their own polling loops while they wait, as timing
// checks of protected games do. A round of each wait loop takes 9 microseconds (INC DE 2, IN A,(C)
// 4, JP P 3), so a count times 9 us is the time the program measured.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "machine/crtc.h"
#include "machine/drives.h"
#include "machine/fdc.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "media/disk_image.h"
#include "support/disk_builder.h"
#include "support/protected_disks.h"
#include "z80_machine.h"

namespace {

constexpr uint16_t CODE = 0x4000;
constexpr uint16_t COUNTS = 0x5000;   // the programs' wait counts, 16-bit each
constexpr uint16_t RESULTS = 0x5200;  // the result phases, 7 bytes each
constexpr uint16_t BUFFERS = 0x6000;  // sector data
constexpr uint16_t DONE = 0x4FFF;     // 0x77 once the program has finished
constexpr double WAIT_ROUND_US = 9;
constexpr double CYCLES_PER_US = 4;

// Bytes with labels: relative and absolute jumps to labels resolved when the program is placed.
class Program {
  public:
    void op(std::initializer_list<uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes); }
    void label(const std::string& name) { labels_[name] = here(); }
    void jr(uint8_t opcode, const std::string& name) {
        op({opcode, 0});
        relative_.push_back({bytes_.size() - 1, name});
    }
    void jp(uint8_t opcode, const std::string& name) {
        op({opcode, 0, 0});
        absolute_.push_back({bytes_.size() - 2, name});
    }
    uint16_t address(const std::string& name) const { return labels_.at(name); }
    void place() {
        for (auto& [at, name] : relative_) bytes_[at] = uint8_t(labels_.at(name) - (CODE + at + 1));
        for (auto& [at, name] : absolute_) {
            bytes_[at] = uint8_t(labels_.at(name));
            bytes_[at + 1] = uint8_t(labels_.at(name) >> 8);
        }
        for (size_t i = 0; i < bytes_.size(); ++i) ram[CODE + i] = bytes_[i];
        z80.PC.w.w = CODE;
    }

  private:
    uint16_t here() const { return uint16_t(CODE + bytes_.size()); }
    std::vector<uint8_t> bytes_;
    std::map<std::string, uint16_t> labels_;
    std::vector<std::pair<size_t, std::string>> relative_, absolute_;
};

constexpr uint8_t JR_NC = 0x30, JR_NZ = 0x20, JR_Z = 0x28, JR = 0x18, JP_P = 0xF2;

// Writes the command bytes at (HL) on, `length` of them, each when the controller asks for one.
// Uses A, BC (left at the status port) and HL; DE is kept.
void send_command(Program& p, const std::string& name, uint8_t length) {
    p.op({0xD5, 0x16, length});        // PUSH DE : LD D,length
    p.label(name);
    p.op({0x01, 0x7E, 0xFB});          // LD BC,&FB7E
    p.label(name + "w");
    p.op({0xED, 0x78, 0x87});          // IN A,(C) : ADD A,A
    p.jr(JR_NC, name + "w");           // until RQM
    p.op({0x0C, 0x7E, 0xED, 0x79});    // INC C : LD A,(HL) : OUT (C),A
    p.op({0x23, 0x15});                // INC HL : DEC D
    p.jr(JR_NZ, name);
    p.op({0x01, 0x7E, 0xFB, 0xD1});    // LD BC,&FB7E : POP DE
}

// Counts 9-us rounds in DE until the controller asks for a byte, and stores DE at (IX), IX += 2.
void count_wait(Program& p, const std::string& name) {
    p.op({0x11, 0x00, 0x00});                      // LD DE,0
    p.label(name);
    p.op({0x13, 0xED, 0x78});                      // INC DE : IN A,(C)
    p.jp(JP_P, name);                              // until RQM
    p.label(name + "seen");
    p.op({0xDD, 0x73, 0x00, 0xDD, 0x72, 0x01});    // LD (IX+0),E : LD (IX+1),D
    p.op({0xDD, 0x23, 0xDD, 0x23});                // INC IX : INC IX
}

// Reads data bytes to (DE) while the execution phase lasts, then the result bytes to (IY).
void take_bytes(Program& p, const std::string& name) {
    p.label(name);
    p.op({0xED, 0x78});                // IN A,(C)
    p.jp(JP_P, name);
    p.op({0xE6, 0x20});                // AND &20: execution phase?
    p.jr(JR_Z, name + "r");
    p.op({0x0C, 0xED, 0x78, 0x12, 0x13, 0x0D});  // INC C : IN A,(C) : LD (DE),A : INC DE : DEC C
    p.jr(JR, name);
    p.label(name + "r");
    p.op({0xED, 0x78});                // IN A,(C)
    p.jp(JP_P, name + "r");
    p.op({0xE6, 0x40});                // AND &40: a result byte?
    p.jr(JR_Z, name + "d");
    p.op({0x0C, 0xED, 0x78, 0xFD, 0x77, 0x00, 0xFD, 0x23, 0x0D});  // INC C : IN A,(C) : LD (IY),A : INC IY : DEC C
    p.jr(JR, name + "r");
    p.label(name + "d");
}

class FdcTiming : public Z80Machine {
  protected:
    void SetUp() override {
        Z80Machine::SetUp();
        render_target_attach(PixelBuffer{}, 0);
        eject_disk(drive_a);
        drive_a.head_track = 0;
        fdc_reset();
    }
    void TearDown() override {
        eject_disk(drive_a);
        fdc_reset();
        Z80Machine::TearDown();
    }
    void insert(const DiskLayout& layout) {
        std::vector<uint8_t> image = build_disk_image(layout);
        ASSERT_EQ(load_disk_image_data(image.data(), image.size(), drive_a), RESULT_OK);
    }
    // The program's start: interrupts off, the motor on, IX at the counts, IY at the results.
    static void begin(Program& p) {
        p.op({0xF3, 0x01, 0x7E, 0xFA, 0x3E, 0x01, 0xED, 0x79});  // DI : LD BC,&FA7E : LD A,1 : OUT (C),A
        p.op({0xDD, 0x21, uint8_t(COUNTS), uint8_t(COUNTS >> 8)});      // LD IX,COUNTS
        p.op({0xFD, 0x21, uint8_t(RESULTS), uint8_t(RESULTS >> 8)});    // LD IY,RESULTS
        p.op({0x11, uint8_t(BUFFERS), uint8_t(BUFFERS >> 8)});          // LD DE,BUFFERS
    }
    static void end(Program& p) {
        p.op({0x3E, 0x77, 0x32, uint8_t(DONE), uint8_t(DONE >> 8)});  // LD A,&77 : LD (DONE),A
        p.label("halt");
        p.jr(JR, "halt");
    }
    // Runs frames until the program is done (at most `frames`).
    static void run(int frames) {
        ram[DONE] = 0;
        for (int f = 0; f < frames && ram[DONE] != 0x77; ++f) cpu_run();
        ASSERT_EQ(ram[DONE], 0x77) << "the program did not finish";
    }
    static uint16_t count(int k) { return uint16_t(ram[COUNTS + 2 * k] | ram[COUNTS + 2 * k + 1] << 8); }
    static double measured_us(int k) { return count(k) * WAIT_ROUND_US; }

    // The program sends the command at 0x4F00 (`length` bytes) `rounds` times, each time
    // counting its wait for the first request (data or result), then taking the bytes offered.
    void repeat_command(const std::vector<uint8_t>& command, int rounds, int frames) {
        Program p;
        begin(p);
        for (int k = 0; k < rounds; ++k) {
            std::string n = std::to_string(k);
            p.op({0x21, uint8_t(0x4F00), uint8_t(0x4F00 >> 8)});  // LD HL,&4F00
            send_command(p, "send" + n, uint8_t(command.size()));
            count_wait(p, "wait" + n);
            take_bytes(p, "take" + n);
        }
        end(p);
        p.place();
        std::copy(command.begin(), command.end(), ram + 0x4F00);
        std::vector<uint16_t> seen;
        for (int k = 0; k < rounds; ++k) seen.push_back(p.address("wait" + std::to_string(k) + "seen"));
        // Instruction by instruction, so the machine's clock is read the moment the program
        // sees each request.
        stamps.clear();
        ram[DONE] = 0;
        const uint64_t most = uint64_t(frames) * 80000;
        for (uint64_t n = 0; n < most && ram[DONE] != 0x77; ++n) {
            step();
            if (stamps.size() < seen.size() && z80.PC.w.w == seen[stamps.size()]) stamps.push_back(t_states());
        }
        ASSERT_EQ(ram[DONE], 0x77) << "the program did not finish";
        ASSERT_EQ(stamps.size(), seen.size());
    }
    // The machine's clock, in microseconds, between the program seeing request k - 1 and k.
    double between_us(int k) const { return double(stamps[k] - stamps[k - 1]) / CYCLES_PER_US; }
    std::vector<uint64_t> stamps;
};

// The real drive's figures: a sector pitch of the standard layout and a turn.
double pitch_us(uint32_t size, uint32_t gap3) { return (SECTOR_OVERHEAD_BYTES + size + gap3) * 32.0; }
constexpr double TURN_US = 200000;

TEST_F(FdcTiming, ReadIdsOnANineSectorTrackComeOneSectorPitchApart) {
    TrackLayout t = data_format_track(0);
    t.gap3 = 0x52;
    DiskLayout layout;
    layout.tracks.push_back(t);
    insert(layout);
    repeat_command({0x4A, 0x00}, 10, 100);
    // The first wait depends on where the head was; from then on each ID follows the last one
    // sector pitch later, but for the first sector after the index, which comes after the rest of
    // the turn (gap 4 and the index field). The program's own count leaves out the few hundred
    // microseconds it spends sending and taking bytes; the machine's clock between the moments it
    // sees the results is the whole period.
    const double pitch = pitch_us(512, 0x52);
    for (int k = 1; k < 10; ++k) {
        SCOPED_TRACE(k);
        uint8_t r = ram[RESULTS + 7 * k + 5];
        EXPECT_EQ(r, 0xC1 + (ram[RESULTS + 5] - 0xC1 + k) % 9);
        const double expected = r == 0xC1 ? TURN_US - 8 * pitch : pitch;
        EXPECT_NEAR(between_us(k), expected, expected / 100);
        EXPECT_NEAR(measured_us(k), expected, expected / 50);
    }
}

TEST_F(FdcTiming, ReadIdsOnAOneSectorTrackComeATurnApart) {
    DiskLayout layout;
    TrackLayout t;
    t.sectors.push_back({0, 0, 0xC1, 2, 0, 0, std::vector<uint8_t>(512, 0xE5)});
    layout.tracks.push_back(t);
    insert(layout);
    repeat_command({0x4A, 0x00}, 3, 100);
    for (int k = 1; k < 3; ++k) {
        EXPECT_NEAR(measured_us(k), TURN_US, TURN_US / 100) << k;
        EXPECT_NEAR(between_us(k), TURN_US, TURN_US / 100) << k;
    }
}

TEST_F(FdcTiming, SearchesForAMissingSectorEndTwoIndexPulsesApart) {
    DiskLayout layout;
    layout.tracks.push_back(data_format_track(0));
    insert(layout);
    repeat_command({0x46, 0x00, 0, 0, 0x77, 2, 0x77, 0x2A, 0xFF}, 3, 200);  // sector 0x77: not there
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ram[RESULTS + 7 * k + 1], ST1_ND) << k;
    for (int k = 1; k < 3; ++k) {
        EXPECT_NEAR(measured_us(k), 2 * TURN_US, 2 * TURN_US / 100) << k;
        EXPECT_NEAR(between_us(k), 2 * TURN_US, 2 * TURN_US / 100) << k;
    }
}

TEST_F(FdcTiming, TwoReadsOfAWeakSectorReturnDifferentCopiesWithTheStoredStatus) {
    insert(weak_sector_disk());
    Program p;
    begin(p);
    for (int k = 0; k < 2; ++k) {
        std::string n = std::to_string(k);
        p.op({0x21, uint8_t(0x4F00), uint8_t(0x4F00 >> 8)});  // LD HL,&4F00
        send_command(p, "send" + n, 9);
        take_bytes(p, "take" + n);
    }
    end(p);
    p.place();
    const uint8_t command[] = {0x46, 0x00, 0, 0, WEAK_SECTOR, 2, WEAK_SECTOR, 0x2A, 0xFF};
    std::copy(std::begin(command), std::end(command), ram + 0x4F00);
    run(100);
    const uint8_t* first = ram + BUFFERS;
    const uint8_t* second = ram + BUFFERS + 512;
    EXPECT_NE(std::vector<uint8_t>(first, first + 512), std::vector<uint8_t>(second, second + 512));
    for (uint32_t i = 0; i < 512; ++i) {
        ASSERT_EQ(first[i], weak_byte(0, i)) << i;
        ASSERT_EQ(second[i], weak_byte(1, i)) << i;
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(ram[RESULTS + 7 * k + 1], STORED_ERROR) << k;  // ST1 DE
        EXPECT_EQ(ram[RESULTS + 7 * k + 2], STORED_ERROR) << k;  // ST2 DD
    }
}

}  // namespace
