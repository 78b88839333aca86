// The catalogue of drive A: catalogues read from image files built in the test, the run.txt start
// commands, and the texts the automatic start and the "Command" item type.
#include "session/disk_catalogue.h"
#include "session/session.h"

#include "machine/cpc_keys.h"
#include "session/settings.h"
#include "session/save_slots.h"
#include "support/catalogue_fixture.h"
#include "support/disk_builder.h"
#include "support/temp_dir.h"
#include "menu/gui.h"
#include "menu/virtual_keyboard.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using DirEntry = std::vector<uint8_t>;

// The system format: two reserved tracks for the CP/M loader, sectors 0x41..0x49, the directory at
// the start of track 2.
DiskLayout system_format_disk(const std::vector<CpcFile>& files) {
    // 38 data tracks moved up by two give 40 in all: data track 0, which holds the directory,
    // becomes track 2, and data track 37 becomes track 39.
    DiskLayout data = data_format_disk(files, 38);
    DiskLayout layout;
    for (int c = 0; c < 40; ++c) {
        TrackLayout track = c < 2 ? data_format_track(uint8_t(c), 0, 0) : data.tracks[size_t(c - 2)];
        for (SectorLayout& sector : track.sectors) {
            // The copied track still carries the cylinder number of its old place, so every sector
            // ID gets the new one: data track 0 must say 2 once it stands at track 2.
            sector.c = uint8_t(c);
            // Only the ID changes, 0xC1 to 0x41 up to 0xC9 to 0x49. The order of the sectors on
            // the track and their data stay as the data format builder made them.
            sector.r = uint8_t(sector.r - 0xC1 + 0x41);
        }
        layout.tracks.push_back(track);
    }
    return layout;
}

// The content is only filler and the header always says binary, even when the extension is BAS.
// Such a file names no other program, so cases about references between programs need basic() or
// ascii_basic(). The size matters only where a file has to span several extents.
CpcFile program(const std::string& name, const std::string& ext, size_t bytes = 100) {
    return {name, ext, std::vector<uint8_t>(bytes, 0xC9), AMSDOS_BINARY, 0x4000, 0x4000};
}

// Tokenised BASIC: one line per statement, numbered 10, 20, ...; each statement as its bytes
// (keywords as their tokens: 0xCA RUN, 0x85 CHAIN, 0xA8 LOAD, 0xAB MERGE, 0xBF PRINT).
std::vector<uint8_t> tokenised(const std::vector<std::string>& statements, size_t padding = 0) {
    std::vector<uint8_t> program;
    int number = 10;
    auto add_line = [&](const std::string& bytes) {
        // A line starts with its length and its number, two bytes each, low byte first. The length
        // is not known yet and stays 0 until the statement and the closing 0 are in.
        std::vector<uint8_t> line = {0, 0, uint8_t(number & 0xFF), uint8_t(number >> 8)};
        line.insert(line.end(), bytes.begin(), bytes.end());
        line.push_back(0);
        // The length counts the whole line: the 12 bytes of RUN"ROGUE.BIN" with its token, 4 bytes
        // in front and the closing 0 give 17. Only the low byte is set, so a statement may have at
        // most 250 bytes.
        line[0] = uint8_t(line.size());
        program.insert(program.end(), line.begin(), line.end());
        number += 10;
    };
    // A long program: lines of PRINT with a number, before the statements.
    while (program.size() < padding) add_line("\xBF 12345678901234567890123456789012345678901234567890");
    for (const std::string& statement : statements) add_line(statement);
    // A line length of 0, in two bytes, ends the program.
    program.push_back(0);
    program.push_back(0);
    return program;
}

CpcFile basic(const std::string& name, const std::vector<std::string>& statements, size_t padding = 0) {
    return {name, "BAS", tokenised(statements, padding), AMSDOS_BASIC, 0x170, 0};
}

// A BASIC program saved as text (SAVE "NAME",A): no header, lines as typed.
CpcFile ascii_basic(const std::string& name, const std::string& text) {
    return {name, "BAS", std::vector<uint8_t>(text.begin(), text.end()), AMSDOS_BASIC, 0, 0, false};
}

// Copies the names found by the last scan out of the global catalogue, so that a test compares
// order and number of names at once and a failure prints both lists.
std::vector<std::string> catalogue() {
    std::vector<std::string> names;
    for (int i = 0; i < disk_catalogue.count; ++i) names.push_back(disk_catalogue.names[i]);
    return names;
}

class DiskCatalogue : public CatalogueFixture {
protected:
    // The run.txt commands are global and would outlive the test: a command left for "named" or
    // "cpmgame" would change what a later test types. Loading an empty file drops them, and this
    // has to happen before the base class tears down its own part.
    void TearDown() override {
        dir.write("run.txt", "");
        load_run_commands();
        CatalogueFixture::TearDown();
    }
};

TEST_F(DiskCatalogue, CataloguesBothFormatsWhateverTheTrackCountAndSides) {
    // The same name with two extensions: both files must be listed, in the order they were stored.
    const std::vector<CpcFile> files = {program("DISC", "BAS"), program("DISC", "BIN")};
    DiskLayout extended = data_format_disk(files);
    extended.extended = true;
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        std::string file;
    };
    // The expected catalogue is the same for each case, so only the geometry or the container
    // differs. The gzip case passes the same bytes as the first one and differs in the file name
    // alone.
    const Case cases[] = {
        {"40-track data format", build_disk_image(data_format_disk(files)), "a.dsk"},
        {"41 tracks", build_disk_image(data_format_disk(files, 41)), "a.dsk"},
        {"42 tracks", build_disk_image(data_format_disk(files, 42)), "a.dsk"},
        {"80 tracks", build_disk_image(data_format_disk(files, 80)), "a.dsk"},
        {"two sides", build_disk_image(data_format_disk(files, 40, 2)), "a.dsk"},
        {"42 tracks, two sides", build_disk_image(data_format_disk(files, 42, 2)), "a.dsk"},
        {"extended image", build_disk_image(extended), "a.dsk"},
        {"gzip image", build_disk_image(data_format_disk(files)), "a.dsz"},
        {"system format", build_disk_image(system_format_disk(files)), "a.dsk"},
    };
    for (const Case& c : cases) {
        // The result 0 says that the image could be read. Whether its directory made sense is told
        // separately by the unusable flag, so both are checked.
        EXPECT_EQ(scan(c.image, c.file), 0) << c.what;
        EXPECT_EQ(catalogue(), (std::vector<std::string>{"DISC.BAS", "DISC.BIN"})) << c.what;
        EXPECT_EQ(disk_catalogue.unusable, 0) << c.what;
    }
}

TEST_F(DiskCatalogue, ImagesOfOtherFormatsLeaveTheCatalogueEmpty) {
    const std::vector<CpcFile> files = {program("GAME", "BAS")};
    DiskLayout eight_sectors = data_format_disk(files);
    // Nine sectors become eight. The directory is untouched, so it is the sector count of track 0
    // that rules the image out.
    eight_sectors.tracks[0].sectors.pop_back();
    DiskLayout both_ids = data_format_disk(files);
    // Track 0 now has the first ID of the system format, 0x41, beside the 0xC1 of the data format,
    // and no choice between the two would be right.
    both_ids.tracks[0].sectors[8].r = 0x41;
    DiskLayout ibm = data_format_disk(files);
    // Moves 0xC1..0xC9 down to 1..9. There are still nine sectors with consecutive IDs, so only
    // their range tells this disk from the data format.
    for (SectorLayout& sector : ibm.tracks[0].sectors) sector.r = uint8_t(sector.r - 0xC1 + 1);
    std::vector<uint8_t> short_image = build_disk_image(data_format_disk(files));
    // After the 256 bytes of the disk header, 1000 bytes hold the 256 bytes of the track header
    // and 744 bytes of data: the first 512-byte sector is whole, and the second is cut after 232
    // bytes.
    short_image.resize(256 + 1000);
    std::vector<uint8_t> no_tracks = build_disk_image(data_format_disk(files));
    // Byte 0x30 of the disk header is the number of tracks. The track data is still in the file,
    // but the header now denies it.
    no_tracks[0x30] = 0;
    std::vector<uint8_t> text(4000, 'x');
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    };
    const Case cases[] = {
        {"eight sectors on track 0", build_disk_image(eight_sectors)},
        {"both first IDs on track 0", build_disk_image(both_ids)},
        {"sectors 1..9", build_disk_image(ibm)},
        {"cut short", short_image},
        {"no tracks", no_tracks},
        {"not an image", text},
        {"empty file", {}},
    };
    for (const Case& c : cases) {
        // A catalogue from before must not survive a failed scan.
        ASSERT_EQ(scan(build_disk_image(data_format_disk(files)), "old.dsk"), 0);
        // The result alone would not show a stale list: the good disk scanned just before left
        // GAME.BAS, so the count is 0 only if the failed scan emptied the catalogue.
        EXPECT_EQ(scan(c.image), 1) << c.what;
        EXPECT_EQ(disk_catalogue.count, 0) << c.what;
    }
    EXPECT_EQ(scan_disk_catalogue(dir.file("missing.dsk").c_str()), 1);
}

TEST_F(DiskCatalogue, NamesAreListedOncePerFileAndUserInDirectoryOrder) {
    // A file over three extents, stored with its extents out of order: listed where extent 0 is.
    std::vector<DirEntry> entries = {
        directory_entry(0, "LONG", "BIN", 1), directory_entry(0, "FIRST", "BAS"), directory_entry(0, "LONG", "BIN", 0),
        directory_entry(0, "LONG", "BIN", 2), directory_entry(1, "FIRST", "BAS"), directory_entry(0xE5, "GONE", "BAS"),
        directory_entry(0, "NOEXT", ""),      directory_entry(0, "", "TXT"),
    };
    // Attribute bits (read-only, system) in bit 7 are not part of the name.
    entries.push_back(directory_entry(0, "HIDDEN", "BAS"));
    // Bytes 9 to 11 of an entry are the extension. With bit 7 set, 'B' (0x42) is stored as 0xC2
    // and 'A' (0x41) as 0xC1; the scan has to mask the bit to get "BAS" back.
    entries.back()[9] |= 0x80;
    entries.back()[10] |= 0x80;
    ASSERT_EQ(scan(build_disk_image(raw_directory_disk(entries))), 0);
    // LONG.BIN comes second because its extent 0 is the third entry, after FIRST.BAS. FIRST.BAS is
    // there twice, for user 0 and user 1, which are different files. The entry with user byte 0xE5
    // is a deleted file and is left out. The dot stays even when the name or the extension is
    // blank.
    EXPECT_EQ(catalogue(), (std::vector<std::string>{"FIRST.BAS", "LONG.BIN", "FIRST.BAS", "NOEXT.", ".TXT",
                                                     "HIDDEN.BAS"}));

    // A file split by the disk builder itself: 40 KB is three extents of 16 KB.
    ASSERT_EQ(scan(build_disk_image(data_format_disk({program("BIG", "BIN", 40000), program("SMALL", "BAS")}))), 0);
    EXPECT_EQ(catalogue(), (std::vector<std::string>{"BIG.BIN", "SMALL.BAS"}));
}

TEST_F(DiskCatalogue, AFullDirectoryListsItsSixtyFourFiles) {
    std::vector<DirEntry> entries;
    // The user numbers run through 0..15 and the names all differ, so no entry can be merged with
    // another and each of the 64 counts. At 32 bytes an entry that fills the 2 KB directory.
    for (int i = 0; i < 64; ++i) entries.push_back(directory_entry(uint8_t(i % 16), "F" + std::to_string(i), "BIN"));
    ASSERT_EQ(scan(build_disk_image(raw_directory_disk(entries))), 0);
    ASSERT_EQ(disk_catalogue.count, CATALOGUE_MAX);
    // The last slot is checked as well as the count, since an error of one at the limit would show
    // there first.
    EXPECT_STREQ(disk_catalogue.names[63], "F63.BIN");
}

TEST_F(DiskCatalogue, ADirectoryOfControlCodesIsGarbage) {
    auto entries_with = [](int count, bool control) {
        std::vector<DirEntry> entries;
        for (int i = 0; i < count; ++i) {
            DirEntry e = directory_entry(0, "N" + std::to_string(i), "BIN");
            // Spoils the third character of the last name only: for 21 entries "N20" has its '0'
            // replaced. A check that stops after the first names, or looks only at their first
            // character, would miss it.
            if (control && i == count - 1) e[3] = 0x07;
            entries.push_back(e);
        }
        return entries;
    };
    struct Case {
        const char* what;
        std::vector<DirEntry> entries;
        int count;
        int unusable;
    };
    std::vector<DirEntry> noise;
    for (int i = 0; i < 64; ++i) {
        DirEntry e(32);
        // All bytes are below 32, so no name has a printable character. As 7 is odd, the first
        // byte, the user number, takes each value from 0 to 31 twice in 64 entries; half of the
        // entries therefore have a valid user of 0..15 and are not passed over as deleted.
        for (int k = 0; k < 32; ++k) e[size_t(k)] = uint8_t((i * 7 + k * 13) % 32);
        noise.push_back(e);
    }
    // The first three cases fix the limit from both sides. One control code among 21 names makes
    // the catalogue unusable and empties it; the same code among 20 names is tolerated and all 20
    // are listed; 21 names without one are listed too, so the number alone is not the reason.
    const Case cases[] = {
        {"21 names, one with a control code", entries_with(21, true), 0, 1},
        {"20 names, one with a control code", entries_with(20, true), 20, 0},
        {"21 clean names", entries_with(21, false), 21, 0},
        {"a directory of control codes", noise, 0, 1},
    };
    for (const Case& c : cases) {
        // Garbage is no read error: the scan still returns 0, and callers have to look at the
        // unusable flag to tell such a disk from an empty one.
        ASSERT_EQ(scan(build_disk_image(raw_directory_disk(c.entries))), 0) << c.what;
        EXPECT_EQ(disk_catalogue.count, c.count) << c.what;
        EXPECT_EQ(disk_catalogue.unusable, c.unusable) << c.what;
    }
}

TEST_F(DiskCatalogue, RunTxtNamesTheCommandOfAGame) {
    // "LONG=" and then "A=" pairs for 100 KB: a reader that took the rest of the line as lines of
    // its own would find commands for the game "A".
    std::string long_line = "LONG=";
    while (long_line.size() < 100000) long_line += "A=";
    // "#HASH=no" has an '=', so only the rule for '#' can skip it. "other" ends in CR LF, and the
    // CR must not become part of the command. The last line has no line end and a second '=',
    // which belongs to the command.
    dir.write("run.txt", "# comments and lines without '=' are skipped\n"
                         "#HASH=no\n"
                         "nothing here\n"
                         "Game=first\n"
                         "other=RUN\"X\r\n"
                         "GAME=second\n" +
                             long_line + "\nafter=ok\nempty=\nlast=x=y");
    ASSERT_EQ(load_run_commands(), 0);
    EXPECT_STREQ(find_run_command("game"), "second") << "the last line for a game wins, any case";
    EXPECT_STREQ(find_run_command("OTHER"), "RUN\"X");
    // This line follows the overlong one, so finding it shows that the reader threw away the rest
    // of that line and took up again at the next.
    EXPECT_STREQ(find_run_command("after"), "ok");
    // An empty command is not the same as none: the game is found and its text is "", while an
    // unknown game gives a null pointer.
    EXPECT_STREQ(find_run_command("empty"), "");
    EXPECT_STREQ(find_run_command("last"), "x=y");
    EXPECT_EQ(find_run_command("#HASH"), nullptr);
    EXPECT_EQ(find_run_command("A"), nullptr);
    ASSERT_NE(find_run_command("LONG"), nullptr);
    // A line is cut to RUN_LINE_MAX characters, and "LONG=" has used five of them; the remainder
    // is the command.
    EXPECT_EQ(std::strlen(find_run_command("LONG")), size_t(RUN_LINE_MAX - 5));

    dir.write("run.txt", "");
    std::remove(dir.file("run.txt").c_str());
    // A missing file is reported with 1 and also clears the table: "game" was found a moment ago
    // and must be gone now.
    EXPECT_EQ(load_run_commands(), 1);
    EXPECT_EQ(find_run_command("game"), nullptr);
}

// RUN" types what the automatic start would, without ENTER. The game is named after the image's
// file name, which is no name on the disk ("c_cpcrogue_cpcrogue" gave "Bad command"): with no
// program to name, RUN" waits for the player's own.
TEST_F(DiskCatalogue, TheCommandItemTypesTheSelectedCommand) {
    dir.write("run.txt", "cpmgame=|cpm\nnamed=START\n");
    ASSERT_EQ(load_run_commands(), 0);
    struct Case {
        int command;
        const char* game;
        std::vector<CpcFile> files;
        const char* text;
    };
    // ROGUE.BIN stands first and DISC.BAS runs it, so a choice by position would type the wrong
    // name.
    const std::vector<CpcFile> rogue = {program("ROGUE", "BIN"), basic("DISC", {"\xCA\"ROGUE.BIN\""})};
    // Commands 1 and 2 type a fixed text with ENTER and need no disk. Command 0 asks run.txt
    // first, which wins over the programs on the disk: "|cpm" is typed as a command of its own in
    // capitals, while START goes behind RUN". Without an entry the start program of the disk is
    // named, and on an empty disk RUN" stays open.
    const Case cases[] = {
        {1, "default", {}, "|CPM\n"},
        {2, "default", {}, "CAT\n"},
        {0, "c_cpcrogue_cpcrogue", rogue, "RUN\"DISC.BAS"},
        {0, "mygame", {}, "RUN\""},
        {0, "cpmgame", rogue, "|CPM"},
        {0, "named", rogue, "RUN\"START"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(scan(build_disk_image(data_format_disk(c.files))), 0);
        std::snprintf(session.game_name, GAME_NAME_MAX, "%s", c.game);
        type_start_command(c.command);
        EXPECT_EQ(typed(), c.text) << c.command << " " << c.game;
        // The player asked for the text, so typing begins with a countdown of 1; the automatic
        // start below waits for 12.
        EXPECT_EQ(auto_typer.countdown, 1);
    }

    // A garbage catalogue is started from |CPM.
    std::vector<DirEntry> noise;
    // 30 names that begin with control codes are over the limit of 20, so the scan marks the
    // catalogue unusable. Fewer than 21 would be listed as files.
    for (int i = 0; i < 30; ++i) noise.push_back(directory_entry(0, "\x01\x02" + std::to_string(i), "\x03"));
    ASSERT_EQ(scan(build_disk_image(raw_directory_disk(noise))), 0);
    std::snprintf(session.game_name, GAME_NAME_MAX, "x");
    type_start_command(0);
    EXPECT_EQ(typed(), "|CPM");
}

// The program a disk starts with, by its catalogue: the rules in the order they are tried, each
// with a disk where the earlier rules find nothing and the later ones would pick another file.
TEST_F(DiskCatalogue, TheStartProgramIsTheLoaderOfTheDisk) {
    struct Case {
        const char* what;
        const char* game;
        std::vector<CpcFile> files;
        const char* label;  // a CP/M directory label, or null
        const char* start;  // the name chosen, or null for none
    };
    // The quoted name follows PRINT, not a loading keyword, so GAME refers to no program. It is
    // put first on its disks: whenever the reference in the other program is missed, the first BAS
    // is picked and the case fails.
    const CpcFile game_part = basic("GAME", {"\xBF\"PART\""});
    // In the loader case DCASTLES runs "gloader", and GLOADER names "A:GAME.BAS" and "!game":
    // lower case, drive and '!' must not hide a reference. GAME and GLOADER are both loaded by
    // others, which leaves DCASTLES. A program that runs itself does not count as loaded, so MENU
    // stays a candidate; ONE and TWO rule each other out, and the first BAS is taken. For
    // "Arkanoid", A.BAS matches just one letter of the title and gets no preference over B.BAS.
    const Case cases[] = {
        {"DISC before a name after the title", "rogue", {program("ROGUE", "BIN"), program("DISC", "BIN")}, nullptr,
         "DISC.BIN"},
        {"DISK without extension", "x", {program("MENU", "BAS"), program("DISK", "")}, nullptr, "DISK."},
        {"DISC.BAS before DISC.BIN", "x", {program("DISC", "BIN"), program("DISC", "BAS")}, nullptr, "DISC.BAS"},
        {"a BIN named after the title", "Rogue (1989)(Epyx)", {program("INTRO", "BAS"), program("ROGUE", "BIN")},
         nullptr, "ROGUE.BIN"},
        {"the title's whole first word", "Arkanoid", {program("B", "BAS"), program("A", "BAS")}, nullptr, "B.BAS"},
        {"eight characters begin a longer title", "longtitlegame",
         {program("MENU", "BAS"), program("LONGTITL", "BAS")}, nullptr, "LONGTITL.BAS"},
        {"the longest name after the title", "star wars", {program("STAR", "BIN"), program("STAR", "BAS"),
                                                           program("S", "BAS")},
         nullptr, "STAR.BAS"},
        {"a name after the disk's label", "x", {program("MENU", "BAS"), program("STARFOX", "BAS")}, "STARFOX",
         "STARFOX.BAS"},
        {"the only BAS", "x", {program("CODE", "BIN"), program("NAME", ""), program("LOADER", "BAS")}, nullptr,
         "LOADER.BAS"},
        {"the author's loader: RUN\" and LOAD\" tokenised", "x",
         {basic("GAME", {"\xBF\"HI\""}), basic("DCASTLES", {"\xCA \"gloader\""}),
          basic("GLOADER", {"\xA8\"A:GAME.BAS\",&4000", "\xCA\"!game\""})},
         nullptr, "DCASTLES.BAS"},
        {"CHAIN MERGE tokenised", "x", {game_part, basic("START", {"\x85 \xAB \"GAME\",100"})}, nullptr,
         "START.BAS"},
        {"CHAIN in a program saved as text", "x", {game_part, ascii_basic("START", "10 chain \"game\"\r\n")},
         nullptr, "START.BAS"},
        {"a reference past the first 16 KB", "x", {game_part, basic("START", {"\xCA\"GAME\""}, 20000)}, nullptr,
         "START.BAS"},
        {"a name with another extension loads another file", "x",
         {basic("PART", {}), basic("MAIN", {"\xCA\"PART.BIN\""})}, nullptr, "PART.BAS"},
        {"a program that runs itself again", "x",
         {game_part, basic("MENU", {"\xCA\"MENU\"", "\xCA\"GAME\""})}, nullptr, "MENU.BAS"},
        {"programs that load each other: the first BAS", "x",
         {program("CODE", "BIN"), basic("ONE", {"\xCA\"TWO\""}), basic("TWO", {"\xCA\"ONE\""})}, nullptr,
         "ONE.BAS"},
        {"no BAS: no extension before BIN", "x", {program("CODE", "BIN"), program("NAME", "")}, nullptr, "NAME."},
        {"no program", "x", {program("README", "TXT")}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        DiskLayout layout = data_format_disk(c.files);
        if (c.label) {
            std::vector<uint8_t> entry = directory_entry(0x20, c.label, "");
            // The label goes to the start of another directory sector than the file entries, so it
            // overwrites none of them: a sector holds 16 entries and these disks have only two
            // files.
            std::memcpy(layout.tracks[0].sectors[1].data.data(), entry.data(), entry.size());
        }
        ASSERT_EQ(scan(build_disk_image(layout)), 0) << c.what;
        std::snprintf(session.game_name, GAME_NAME_MAX, "%s", c.game);
        int start = start_program_of_disk();
        // No program is reported as -1, which must not be used as an index, so the case ends here.
        // For the others the ASSERT_GE below guards the access to names.
        if (!c.start) {
            EXPECT_EQ(start, -1) << c.what;
            continue;
        }
        ASSERT_GE(start, 0) << c.what;
        EXPECT_STREQ(disk_catalogue.names[start], c.start) << c.what;
        if (c.label) {
            EXPECT_STREQ(disk_catalogue.label, c.label) << c.what;
            EXPECT_EQ(disk_catalogue.count, int(c.files.size())) << c.what << ": the label is no file";
        }
    }
}

TEST_F(DiskCatalogue, TheAutomaticStartTypesTheFirstProgramOfTheDisk) {
    dir.write("run.txt", "named=SPECIAL\ncpmgame=|CPM\n");
    ASSERT_EQ(load_run_commands(), 0);
    struct Case {
        const char* what;
        std::vector<CpcFile> files;
        const char* game;
        int explore;
        const char* text;
    };
    // The explore setting decides about ENTER: with 3 the text ends in a line end and the program
    // starts, with 2 it is only typed and waits for the player. This holds for a command from
    // run.txt too, as "|CPM" shows.
    const Case cases[] = {
        {"BAS before BIN", {program("LOADER", "BIN"), program("DISC", "BAS")}, "x", 3, "RUN\"DISC.BAS\n"},
        {"the loader, not the first BAS",
         {basic("GAME", {}), basic("DCASTLES", {"\xCA\"GLOADER\""}), basic("GLOADER", {"\xCA\"GAME\""})},
         "Dark Castle", 3, "RUN\"DCASTLES.BAS\n"},
        {"blank extension before BIN", {program("CODE", "BIN"), program("NAME", "")}, "x", 3, "RUN\"NAME.\n"},
        {"BIN last", {program("README", "TXT"), program("CODE", "BIN")}, "x", 2, "RUN\"CODE.BIN"},
        {"run.txt first", {program("DISC", "BAS")}, "named", 3, "RUN\"SPECIAL\n"},
        {"run.txt |CPM", {program("DISC", "BAS")}, "cpmgame", 2, "|CPM"},
    };
    for (const Case& c : cases) {
        // Drops what the case before left to type, so that text and countdown can only come from
        // this start.
        auto_type_reset();
        ASSERT_EQ(scan(build_disk_image(data_format_disk(c.files))), 0) << c.what;
        std::snprintf(session.game_name, GAME_NAME_MAX, "%s", c.game);
        settings.host_explore_disk = c.explore;
        EXPECT_EQ(auto_start_disk(), 1) << c.what;
        EXPECT_EQ(typed(), c.text) << c.what;
        EXPECT_EQ(auto_typer.countdown, 12) << c.what;
    }

    // Garbage: |CPM. Nothing to start and no catalogue: 0, the explorer list is the player's.
    std::vector<DirEntry> noise;
    for (int i = 0; i < 30; ++i) noise.push_back(directory_entry(0, "\x01\x02" + std::to_string(i), "\x03"));
    ASSERT_EQ(scan(build_disk_image(raw_directory_disk(noise))), 0);
    std::snprintf(session.game_name, GAME_NAME_MAX, "x");
    settings.host_explore_disk = 3;
    EXPECT_EQ(auto_start_disk(), 1);
    EXPECT_EQ(typed(), "|CPM\n");
    // The |CPM of the garbage disk is still waiting to be typed; without this reset the last check
    // would see it and not the empty disk.
    auto_type_reset();
    // An empty directory is valid: the scan succeeds, but with no program, no run.txt entry for
    // "x" and no garbage there is nothing to type, and the start reports 0.
    ASSERT_EQ(scan(build_disk_image(data_format_disk({}))), 0);
    EXPECT_EQ(auto_start_disk(), 0);
    EXPECT_FALSE(auto_type_active());
}

}  // namespace
