// The explorer's catalogue and the automatic start on copy-protected disks, whose track 0 is
// often odd: weak or damaged directory sectors, sectors cut short, duplicate or oversized IDs.
// Nothing may crash, and the start falls back as it does for any disk without a usable catalogue.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "media/disk_image.h"
#include "session/disk_catalogue.h"
#include "session/session.h"
#include "session/settings.h"
#include "machine/cpc_keys.h"
#include "support/catalogue_fixture.h"
#include "support/protected_disks.h"
#include "support/temp_dir.h"

namespace {

class ProtectedCatalogue : public CatalogueFixture {
  protected:
    int scan(const DiskLayout& layout) { return CatalogueFixture::scan(build_disk_image(layout), "p.dsk"); }
};

CpcFile game(const std::string& name) { return {name, "BAS", std::vector<uint8_t>(300, 0x01), AMSDOS_BASIC}; }

// A data-format disk with GAME.BAS whose track 0 is changed by `damage`.
DiskLayout damaged(const std::function<void(TrackLayout&)>& damage) {
    DiskLayout layout = data_format_disk({game("GAME")}, 40);
    layout.extended = true;
    damage(layout.tracks[0]);
    return layout;
}

TEST_F(ProtectedCatalogue, OddTrackZeroNeverCrashesAndTheStartFallsBack) {
    struct Case {
        const char* name;
        std::function<DiskLayout()> layout;
        bool lists_game;  // the directory still reads: GAME.BAS is offered
    };
    const Case cases[] = {
        {"the directory sector weak, its first copy the real one",
         [] {
             return damaged([](TrackLayout& t) {
                 std::vector<uint8_t> first = t.sectors[0].data;
                 for (int copy = 1; copy < 3; ++copy)
                     for (size_t i = 0; i < first.size(); ++i) t.sectors[0].data.push_back(uint8_t(i * copy));
                 t.sectors[0].st1 = t.sectors[0].st2 = STORED_ERROR;
             });
         },
         true},
        {"the directory sector with a stored CRC error",
         [] { return damaged([](TrackLayout& t) { t.sectors[0].st1 = t.sectors[0].st2 = STORED_ERROR; }); }, true},
        // The entry lies in the 100 bytes kept; the rest of the sector is read from what follows it.
        {"the directory sector cut to 100 bytes",
         [] { return damaged([](TrackLayout& t) { t.sectors[0].data.resize(100); }); }, true},
        {"the directory sector storing nothing",
         [] { return damaged([](TrackLayout& t) { t.sectors[0].data.clear(); }); }, false},
        {"a second sector with the directory's ID",
         [] {
             return damaged([](TrackLayout& t) {
                 SectorLayout twin = t.sectors[0];
                 twin.data.assign(512, 0x00);
                 t.sectors.push_back(twin);
             });
         },
         false},  // ten sectors on track 0: no format the catalogue knows
        {"an oversized sector among the directory's",
         [] {
             return damaged([](TrackLayout& t) {
                 t.sectors[5].n = 6;
                 t.sectors[5].data.resize(6144, 0x4E);
             });
         },
         true},
        {"29 sectors on track 0", [] {
             return damaged([](TrackLayout& t) {
                 while (t.sectors.size() < 29) t.sectors.push_back({0, 0, uint8_t(0x20 + t.sectors.size()), 0, 0, 0, {}});
             });
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_disk_catalogue();
        auto_type_reset();
        int code = scan(c.layout());
        EXPECT_TRUE(code == 0 || code == 1);
        EXPECT_GE(disk_catalogue.count, 0);
        EXPECT_LE(disk_catalogue.count, CATALOGUE_MAX);
        bool listed = false;
        for (int i = 0; i < disk_catalogue.count; ++i) listed = listed || std::string(disk_catalogue.names[i]) == "GAME.BAS";
        EXPECT_EQ(listed, c.lists_game);
        int started = auto_start_disk();
        if (c.lists_game) {
            EXPECT_EQ(started, 1);
            EXPECT_NE(typed().find("GAME"), std::string::npos) << typed();
        } else {
            EXPECT_TRUE(started == 0 || started == 1);
        }
    }
}

// Every protected family of the tests' own images is catalogued without harm; none of them is
// an AMSDOS disk with files.
TEST_F(ProtectedCatalogue, EveryProtectedFamilyIsScannedWithoutHarm) {
    for (const ProtectedFamily& family : protected_families()) {
        SCOPED_TRACE(family.name);
        clear_disk_catalogue();
        auto_type_reset();
        int code = scan(family.layout());
        EXPECT_TRUE(code == 0 || code == 1);
        EXPECT_LE(disk_catalogue.count, CATALOGUE_MAX);
        int started = auto_start_disk();
        EXPECT_TRUE(started == 0 || started == 1);
    }
}

}  // namespace
