/*
 * Exercises the save slots on real files in a temporary folder: saving, loading and deleting a
 * slot, its record in session.save_slots, its PNG preview and the rules that tie files to a game's
 * name. The fixture starts a 128 KB machine, gives the display plain surfaces and sets the name
 * GAME, so slot 2 becomes save/sav_GAME_2.snz with sav_GAME_2.png beside it. Tests then change RAM
 * or files and compare file, record and machine. The machine, display and session are global, so
 * what SetUp installs has to be taken down after the test.
 */
#include "session/save_slots.h"

#include "session/session.h"
#include "host/display.h"
#include "host/png_image.h"
#include "session/settings.h"
#include "machine/memory.h"
#include "machine/z80.h"
#include "session/machine_files.h"
#include "support/media_files.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// A folder that cannot be opened gives the same empty set as an empty one. Names that start with a
// dot are left out, which drops "." and ".." as well.
std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.insert(e->d_name);
    closedir(d);
    return names;
}

SDL_Surface* surface_565(int w, int h) {
    return SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
}

uint16_t pixel(SDL_Surface* s, int x, int y) {
    return static_cast<const uint16_t*>(s->pixels)[y * (s->pitch / 2) + x];
}

// The machine with stand-in ROMs, and the display's surfaces replaced by plain 565 surfaces so
// slots get thumbnails without a display.
class SaveSlots : public ::testing::Test {
  protected:
    // The surfaces must exist before a slot is saved, as the thumbnail is taken from
    // frame_surface. Red holds (5x + 3y) mod 32, green (x + y) mod 64 and blue 0: at x = 10, y = 2
    // that is 56 mod 32 = 24 and 12.
    void SetUp() override {
        start_test_machine(dir, 2, 128);
        display.frame_surface = surface_565(FRAME_WIDTH, FRAME_HEIGHT);
        for (SDL_Surface*& t : display.slot_thumbnails)
            t = surface_565(THUMB_WIDTH, THUMB_HEIGHT);
        // A frame whose every pixel tells its position: (x + 7y) in the low bits.
        for (int y = 0; y < FRAME_HEIGHT; ++y)
            for (int x = 0; x < FRAME_WIDTH; ++x)
                static_cast<uint16_t*>(display.frame_surface->pixels)[y * (display.frame_surface->pitch / 2) + x] =
                    static_cast<uint16_t>(((x * 5 + y * 3) & 0x1F) << 11 | ((x + y) & 0x3F) << 5);
        set_game_name("GAME");
    }
    void TearDown() override {
        SDL_FreeSurface(display.frame_surface);
        display.frame_surface = nullptr;
        for (SDL_Surface*& t : display.slot_thumbnails) {
            SDL_FreeSurface(t);
            t = nullptr;
        }
        // The records outlive the test; a thumbnail pointer left here could still refer to a
        // surface freed above.
        for (SaveSlot& slot : session.save_slots)
            slot.thumbnail = nullptr;
        stop_test_machine();
    }
    TempDir dir;
};

// A folder part is dropped, then a leading sav_ together with a last underscore and digit.
// sav_My_Game_0 loses just its last underscore part and gives My_Game; the digit 5 is still taken
// off, 9 is not. sav__2 leaves nothing in between, and an empty result becomes default.
TEST(GameName, FromTheFileNameWithTheSlotRule) {
    struct Case {
        const char* file;
        const char* name;
    };
    const std::string long_name(300, 'x');
    const Case cases[] = {
        {"./snap/GAME", "GAME"},      {"./save/sav_GAME_3", "GAME"}, {"sav_GAME_5", "GAME"},
        {"sav_GAME_9", "sav_GAME_9"}, {"sav_My_Game_0", "My_Game"},  {"sav_GAME", "sav_GAME"},
        {"sav__2", "default"},        {"dir/", "default"},           {"", "default"},
        {long_name.c_str(), nullptr},
    };
    TempDir dir;
    start_test_machine(dir, 2, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        set_game_name(c.file);
        if (c.name) {
            EXPECT_STREQ(session.game_name, c.name);
        } else {
            EXPECT_EQ(std::string(session.game_name), long_name.substr(0, GAME_NAME_MAX - 1));
        }
    }
    // The argument is the very buffer about to be written, so the call has to cope with source and
    // destination being the same. The loop ended on the long name, which must stay whole.
    set_game_name(session.game_name); // its own name again: unchanged
    EXPECT_EQ(std::string(session.game_name), long_name.substr(0, GAME_NAME_MAX - 1));
    stop_test_machine();
}

TEST_F(SaveSlots, NumbersOutsideTheFiveSlotsDoNothing) {
    for (int n : {5, 6, -1}) {
        EXPECT_EQ(save_slot(n), 1);
        EXPECT_EQ(load_slot(n), 1);
        EXPECT_EQ(delete_slot(n), 1);
    }
    EXPECT_TRUE(entries(dir.file("save")).empty());
}

TEST_F(SaveSlots, SaveLoadDeleteWithThumbnail) {
    // Shifting by 9 gives each of the 256 blocks of 512 bytes its own XOR value, so banks stored
    // twice or in the wrong order would show: byte 0 is 0x00, byte 0x200 is 0x00 ^ 0x01 = 0x01.
    for (size_t i = 0; i < 128 * 1024; ++i)
        ram[i] = static_cast<uint8_t>(i ^ (i >> 9));
    z80.PC.d = 0x2345;
    ASSERT_EQ(save_slot(2), 0);
    const std::string slot_file = dir.file("save/sav_GAME_2.snz");
    struct stat st;
    ASSERT_EQ(stat(slot_file.c_str(), &st), 0);
    EXPECT_EQ(session.save_slots[2].used, 1);
    EXPECT_EQ(session.save_slots[2].saved_time, static_cast<uint32_t>(st.st_mtime));
    EXPECT_EQ(session.save_slots[2].has_thumbnail, 1);
    EXPECT_EQ(entries(dir.file("save")), (std::set<std::string>{"sav_GAME_2.snz", "sav_GAME_2.png"}));

    Bytes content = gunzip_file(slot_file);
    ASSERT_EQ(content.size(), 256u + 128 * 1024);
    EXPECT_EQ(0, std::memcmp(content.data(), "MV - SNA", 8));
    EXPECT_EQ(content[0x10], 3);
    Bytes packed = read_file(slot_file);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], 0x1F);
    EXPECT_EQ(packed[1], 0x8B) << "a slot file is gzip";

    SDL_Surface* read_back = surface_565(THUMB_WIDTH, THUMB_HEIGHT);
    ASSERT_TRUE(load_png_into(read_back, dir.file("save/sav_GAME_2.png").c_str()));
    // The thumbnail takes one frame pixel in three, starting at FRAME_WINDOW_X. Its pixel 50,33
    // must equal the frame's pixel FRAME_WINDOW_X + 150, 99, with no blending of neighbours.
    for (auto [x, y] : {std::pair{0, 0}, {105, 79}, {50, 33}}) {
        uint16_t want = pixel(display.frame_surface, FRAME_WINDOW_X + 3 * x, 3 * y);
        EXPECT_EQ(pixel(read_back, x, y), want) << "thumbnail pixel " << x << "," << y;
    }
    SDL_FreeSurface(read_back);

    Bytes saved_ram(ram, ram + 128 * 1024);
    std::memset(ram, 0x55, 128 * 1024);
    z80.PC.d = 0;
    ASSERT_EQ(load_slot(2), RESULT_OK);
    EXPECT_EQ(Bytes(ram, ram + 128 * 1024), saved_ram);
    EXPECT_EQ(z80.PC.d, 0x2345u);

    EXPECT_EQ(load_slot(3), RESULT_OPEN_FAILED);
    ASSERT_EQ(delete_slot(2), 0);
    EXPECT_EQ(session.save_slots[2].used, 0);
    EXPECT_EQ(session.save_slots[2].has_thumbnail, 0);
    EXPECT_EQ(session.save_slots[2].saved_time, 0u);
    EXPECT_TRUE(entries(dir.file("save")).empty());
    EXPECT_NE(delete_slot(2), 0) << "nothing left to remove";
}

TEST_F(SaveSlots, GameNameRescansSlotsThumbnailsAndComment) {
    // Two slots are saved, then the picture of slot 4 is overwritten and a comment file added.
    // Records are rebuilt from the folder when the name is set, so the change to OTHER and back is
    // what makes the session notice both. Slot 4 stays used, without a thumbnail.
    ASSERT_EQ(save_slot(0), 0);
    ASSERT_EQ(save_slot(4), 0);
    dir.write_text("save/sav_GAME_4.png", "not a picture");
    dir.write_text("txt/GAME.txt", "A comment\n");
    set_game_name("OTHER");
    for (const SaveSlot& slot : session.save_slots)
        EXPECT_EQ(slot.used, 0);
    EXPECT_EQ(session.has_comment, 0);

    set_game_name("./snap/GAME");
    EXPECT_EQ(session.save_slots[0].used, 1);
    EXPECT_NE(session.save_slots[0].saved_time, 0u);
    EXPECT_EQ(session.save_slots[0].has_thumbnail, 1);
    EXPECT_EQ(session.save_slots[4].used, 1);
    EXPECT_EQ(session.save_slots[4].has_thumbnail, 0) << "an unreadable picture is no thumbnail";
    EXPECT_EQ(session.save_slots[1].used, 0);
    EXPECT_EQ(session.has_comment, 1);
}

// Writing a slot file may stop part-way (a full card). The save must then fail with 20, and the
// slot the user had must still be there, whole and loadable, with its record.
TEST_F(SaveSlots, ASaveThatFailsPartWayKeepsThePreviousSlot) {
    std::memset(ram, 0x11, 128 * 1024);
    ASSERT_EQ(save_slot(1), 0);
    const std::string slot_file = dir.file("save/sav_GAME_1.snz");
    Bytes old_file = read_file(slot_file);
    Bytes old_picture = dir.read_bytes("save/sav_GAME_1.png");
    SaveSlot old_record = session.save_slots[1];

    // Incompressible RAM, so the new file is far larger than the limit below.
    uint32_t noise = 2463534242u;
    for (size_t i = 0; i < 128 * 1024; ++i) {
        // Three xorshift steps. The seed must not be 0, since 0 would stay 0 and pack to almost
        // nothing.
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        ram[i] = static_cast<uint8_t>(noise);
    }
    // The file size limit holds for a whole process, and a lowered hard limit cannot be raised
    // again without privilege, so it is set in a child. The child has its own copy of the record,
    // hence it checks that copy itself and hands back the verdict as its exit status.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With the signal ignored, reaching the limit no longer ends the process; the write fails
        // with an error that save_slot can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16384, 16384};
        setrlimit(RLIMIT_FSIZE, &limit);
        int result = save_slot(1);
        bool record_kept = session.save_slots[1].saved_time == old_record.saved_time && session.save_slots[1].used == 1;
        // _exit leaves without running the exit handlers inherited from the parent. Status 0 means
        // that both conditions held.
        _exit(result == RESULT_WRITE_FAILED && record_kept ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reports 20 and keeps its record";
    EXPECT_EQ(read_file(slot_file), old_file);
    EXPECT_EQ(dir.read_bytes("save/sav_GAME_1.png"), old_picture);
    EXPECT_EQ(entries(dir.file("save")), (std::set<std::string>{"sav_GAME_1.snz", "sav_GAME_1.png"}))
        << "no temporary file is left behind";
    ASSERT_EQ(load_slot(1), RESULT_OK);
    EXPECT_EQ(ram[0], 0x11);
    EXPECT_EQ(ram[128 * 1024 - 1], 0x11);

    // A save directory that is not there: 20, the record as it was.
    std::snprintf(settings.save_dir, sizeof settings.save_dir, "%s", dir.file("gone").c_str());
    EXPECT_EQ(save_slot(1), RESULT_WRITE_FAILED);
    EXPECT_EQ(session.save_slots[1].used, old_record.used);
    EXPECT_EQ(session.save_slots[1].saved_time, old_record.saved_time);
}

// Up to SLOT_GAME_NAME_MAX bytes a name is used as it is; a longer one is cut and given a hash of
// SLOT_NAME_HASH_LENGTH characters. longest and other differ in their last byte alone, beyond the
// cut, so the hash is what keeps their slots apart.
TEST(SlotGameName, LongNamesAreShortenedApartAndWhole) {
    const std::string fits(SLOT_GAME_NAME_MAX, 'g');
    const std::string longest(GAME_NAME_MAX - 1, 'g');
    std::string other = longest;
    other.back() = 'h';
    // A two-byte character across the place where the name is cut.
    std::string accented(SLOT_GAME_NAME_MAX - SLOT_NAME_HASH_LENGTH - 1, 'a');
    // The two bytes are one UTF-8 character, and the cut would fall between them. Both are
    // dropped, which makes the slot name one byte shorter: SLOT_GAME_NAME_MAX - 1.
    accented += "\xC3\xA9";
    accented += std::string(20, 'b');
    struct Case {
        std::string game;
        size_t length;  // of the slot name
        bool same;      // the game name as it is
    };
    const Case cases[] = {
        {"GAME", 4, true},
        {fits, SLOT_GAME_NAME_MAX, true},
        {fits + "x", SLOT_GAME_NAME_MAX, false},
        {longest, SLOT_GAME_NAME_MAX, false},
        {accented, SLOT_GAME_NAME_MAX - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game.size());
        std::string name = slot_game_name(c.game.c_str());
        EXPECT_EQ(name.size(), c.length);
        EXPECT_EQ(name == c.game, c.same);
        // The parts sav_ and _4.snz add 4 + 6 = 10 bytes, which leaves 245 for the name.
        EXPECT_LE(std::string("sav_" + name + "_4.snz").size(), 255u) << "fits a folder entry";
    }
    EXPECT_NE(slot_game_name(longest.c_str()), slot_game_name(other.c_str()));
    EXPECT_EQ(slot_game_name(longest.c_str()), slot_game_name(longest.c_str()));
    EXPECT_EQ(slot_game_name(accented.c_str()).find('\xA9'), std::string::npos) << "no half character";
}

// A game of the longest name the program keeps saves, loads and previews its slots; a name that
// fits keeps its old slot files.
TEST_F(SaveSlots, LongGameNamesSaveAndOldSlotsStayLoadable) {
    const std::string longest(GAME_NAME_MAX - 1, 'L');
    set_game_name(longest.c_str());
    ASSERT_STREQ(session.game_name, longest.c_str());
    ram[0x4000] = 0x5A;
    ASSERT_EQ(save_slot(1), RESULT_OK);
    EXPECT_EQ(session.save_slots[1].has_thumbnail, 1);
    ram[0x4000] = 0;
    ASSERT_EQ(load_slot(1), RESULT_OK);
    EXPECT_EQ(ram[0x4000], 0x5A);
    set_game_name("GAME");
    set_game_name(longest.c_str());
    EXPECT_EQ(session.save_slots[1].used, 1) << "found again under the shortened name";
    build_thumbnail_index();
    SDL_Surface* preview = surface_565(THUMB_WIDTH, THUMB_HEIGHT);
    // The lookup gets the full game name with folder and extension, while the picture's file
    // carries the shortened one, so both sides must shorten alike.
    EXPECT_EQ(find_thumbnail(("./snap/" + longest + ".sna").c_str(), preview), 1);
    SDL_FreeSurface(preview);
    ASSERT_EQ(delete_slot(1), 0);

    // A slot saved under a name that already fitted is where it always was.
    const std::string fits(SLOT_GAME_NAME_MAX - 5, 'F');
    set_game_name(fits.c_str());
    ASSERT_EQ(save_slot(0), RESULT_OK);
    EXPECT_TRUE(dir.exists("save/sav_" + fits + "_0.snz"));
}

// A slot file the player made read-only is kept, mode and all, and the save says why.
TEST_F(SaveSlots, AReadOnlySlotIsKept) {
    ASSERT_EQ(save_slot(0), RESULT_OK);
    const std::string slot_file = dir.file("save/sav_GAME_0.snz");
    Bytes before = read_file(slot_file);
    ASSERT_EQ(chmod(slot_file.c_str(), 0444), 0);
    ram[0x4000] ^= 0xFF;
    EXPECT_EQ(save_slot(0), RESULT_READ_ONLY);
    EXPECT_EQ(read_file(slot_file), before);
    struct stat st;
    ASSERT_EQ(stat(slot_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    chmod(slot_file.c_str(), 0644);
}

TEST_F(SaveSlots, ThumbnailIndexOneEntryPerGame) {
    SDL_Surface* picture = surface_565(THUMB_WIDTH, THUMB_HEIGHT);
    SDL_FillRect(picture, nullptr, 0x07E0);
    ASSERT_TRUE(save_png(picture, dir.file("save/sav_Game_3.png").c_str()));
    ASSERT_TRUE(save_png(picture, dir.file("save/sav_Two_Words_1.PNG").c_str()));
    // None of these may become an entry: a name without a slot part, one without sav_, a slot file
    // that has no picture and a folder named like a picture.
    dir.write_text("save/sav_nounderscore.png", "x");
    dir.write_text("save/notes.png", "x");
    dir.write_text("save/sav_Other_1.snz", "x");
    dir.make_dir("save/sav_Dir_0.png");
    SDL_Surface* big = surface_565(THUMB_WIDTH + 1, THUMB_HEIGHT);
    ASSERT_TRUE(save_png(big, dir.file("save/sav_Wide_0.png").c_str()));
    SDL_FreeSurface(big);
    build_thumbnail_index();

    SDL_Surface* preview = surface_565(THUMB_WIDTH, THUMB_HEIGHT);
    struct Case {
        const char* path;
        int found;
    };
    // Games are matched without regard to folder, extension or letter case: game.dsk and
    // ./snap/GAME.SNA both reach sav_Game_3.png.
    const Case cases[] = {
        {"./snap/GAME.SNA", 1}, {"game.dsk", 1},  {"Two_Words.zip", 1}, {"./disk/Other.dsk", 0},
        {"nounderscore", 0},    {"notes.png", 0}, {"Dir", 0},           {"Wide.sna", 0},
        {"./snap/", 0},         {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SDL_FillRect(preview, nullptr, 0);
        EXPECT_EQ(find_thumbnail(c.path, preview), c.found);
        if (c.found) {
            EXPECT_EQ(pixel(preview, 10, 10), 0x07E0);
        }
    }
    EXPECT_EQ(find_thumbnail("game.dsk", nullptr), 0);
    SDL_FreeSurface(preview);
    SDL_FreeSurface(picture);
}

} // namespace
