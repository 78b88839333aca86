// Tape files read from their open file a piece at a time give exactly the tape the same bytes give
// in memory, for recordings of many pieces; a file shorter than it was said to be ends the tape
// where the reading stopped.
#include "media/tape_image.h"

#include "support/tape_builder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// A tape long enough that its recordings run over more than one 64 KB piece: the program's
// records at 2000 baud, twice.
TapeBytes long_cdt() {
    std::vector<TapeBytes> records = cpc_tape_records(tape_program());
    std::vector<TapeBytes> twice = records;
    twice.insert(twice.end(), records.begin(), records.end());
    return cdt_of_records(twice, CPC_SPEED_2000_BAUD);
}

struct FileRead {
    TapeReadResult result;
    TapePulses tape;
};

FileRead read_from_file(const TempDir& dir, const TapeBytes& bytes, uint64_t claimed_size) {
    dir.write("tape.bin", bytes);
    FileRead out;
    const int fd = open(dir.file("tape.bin").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    out.result = read_tape_file(fd, claimed_size, out.tape);
    close(fd);
    return out;
}

void expect_same_tape(const TapePulses& a, const TapePulses& b) {
    EXPECT_EQ(a.codes, b.codes);
    EXPECT_EQ(a.length_ticks, b.length_ticks);
    ASSERT_EQ(a.blocks.size(), b.blocks.size());
    for (size_t i = 0; i < a.blocks.size(); ++i) {
        EXPECT_EQ(a.blocks[i].tick, b.blocks[i].tick) << i;
        EXPECT_EQ(a.blocks[i].code, b.blocks[i].code) << i;
    }
}

TEST(TapeFileReading, PieceByPieceEqualsTheWholeFileInMemory) {
    TapePulses from_cdt;
    const TapeBytes cdt = long_cdt();
    ASSERT_EQ(read_tape_image(cdt.data(), cdt.size(), from_cdt).code, RESULT_OK);
    const std::vector<TapeEdgePulse> pulses = tape_pulse_list(from_cdt);
    // A CSW takes a byte a pulse: the tape three times over runs past its first piece.
    std::vector<TapeEdgePulse> thrice;
    for (int i = 0; i < 3; ++i)
        thrice.insert(thrice.end(), pulses.begin(), pulses.end());
    struct Case {
        const char* what;
        TapeBytes file;
    };
    const Case cases[] = {
        {"CDT", cdt},
        {"WAV 44.1 kHz 16-bit stereo with noise", wav_of_pulses(pulses, {44100, 16, 2, 0.1, 0.02, 3, 5})},
        {"WAV 22.05 kHz 8-bit mono", wav_of_pulses(pulses, {22050, 8, 1, 0.0, 0.0, 5, 1})},
        {"CSW 1", csw_of_pulses(thrice, 44100, 1, false)},
        {"CSW 2 RLE", csw_of_pulses(thrice, 44100, 2, false)},
        {"CSW 2 Z-RLE", csw_of_pulses(thrice, 44100, 2, true)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // (A CDT is read whole; Z-RLE packs its bytes into fewer.)
        if (c.file[0] != 'Z' && std::string(c.what).find("Z-RLE") == std::string::npos) {
            ASSERT_GT(c.file.size(), 65536u) << "more than one piece";
        }
        TapePulses in_memory;
        const TapeReadResult expected = read_tape_image(c.file.data(), c.file.size(), in_memory);
        ASSERT_EQ(expected.code, RESULT_OK) << expected.message;
        const FileRead got = read_from_file(dir, c.file, c.file.size());
        EXPECT_EQ(got.result.code, RESULT_OK) << got.result.message;
        EXPECT_EQ(got.result.ended_early, expected.ended_early);
        expect_same_tape(got.tape, in_memory);
    }
}

// The file is shorter than the size it was opened with (cut while it was read): the tape ends
// where the file did, and says why.
TEST(TapeFileReading, AFileThatEndsWhileItIsReadEndsTheTapeEarly) {
    TapePulses from_cdt;
    const TapeBytes cdt = long_cdt();
    ASSERT_EQ(read_tape_image(cdt.data(), cdt.size(), from_cdt).code, RESULT_OK);
    const std::vector<TapeEdgePulse> pulses = tape_pulse_list(from_cdt);
    TempDir dir;
    // The WAV's samples said to go on past the file's end.
    TapeBytes wav = wav_of_pulses(pulses, {44100, 8, 1, 0, 0, 5, 1});
    const std::string text(wav.begin(), wav.end());
    const size_t data = text.find("data");
    ASSERT_NE(data, std::string::npos);
    const uint32_t claimed = uint32_t(wav.size() - data - 8 + 100000);
    for (int i = 0; i < 4; ++i)
        wav[data + 4 + i] = uint8_t(claimed >> (8 * i));
    for (const TapeBytes& file : {wav, csw_of_pulses(pulses, 44100, 2, false)}) {
        const FileRead got = read_from_file(dir, file, file.size() + 100000);
        EXPECT_EQ(got.result.code, RESULT_OK) << got.result.message;
        EXPECT_TRUE(got.result.ended_early);
        EXPECT_NE(got.result.message.find("could not be read"), std::string::npos) << got.result.message;
        EXPECT_FALSE(got.tape.codes.empty());
    }
    // A CDT too large for the deck is refused before it is read.
    const FileRead huge = read_from_file(dir, cdt, CDT_FILE_MAX + 1);
    EXPECT_EQ(huge.result.code, RESULT_TOO_LARGE);
}

} // namespace
