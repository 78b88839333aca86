// The program's own pictures: drawn at their sizes, committed as generated, staged for running.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "host/png_image.h"
#include "menu/artwork.h"
#include "menu/virtual_keyboard_art.h"
#include "support/png_fixture.h"

using namespace png_fixture;

namespace {

// Every picture the generator draws: the menu pictures and the keyboard skins.
std::vector<Artwork> all_artworks() {
    std::vector<Artwork> all(std::begin(artworks), std::end(artworks));
    all.insert(all.end(), std::begin(keyboard_skin_artworks), std::end(keyboard_skin_artworks));
    return all;
}

// Draws each picture in memory, loads the committed PNG into a second surface of the same size and
// counts the pixels that differ.
TEST(Artwork, CommittedPicturesAreWhatTheGeneratorDraws) {
    for (const Artwork& art : all_artworks()) {
        SCOPED_TRACE(art.file_name);
        SDL_Surface* drawn = create_artwork_surface(art.width, art.height);
        ASSERT_NE(drawn, nullptr);
        art.draw(drawn);
        SDL_Surface* committed = create_artwork_surface(art.width, art.height);
        std::string path = std::string(HANDCPC_SOURCE_DIR) + "/assets/" + art.file_name;
        // An ASSERT leaves the whole test, so the first picture that does not load also ends the
        // comparison of those after it.
        ASSERT_TRUE(load_png_into(committed, path.c_str()))
            << "run make-assets assets to write it";
        // The surface has the expected size whatever the file holds, so the file is decoded
        // separately to check its own width and height.
        DecodedPng png = decode_png(path);
        EXPECT_EQ(png.width, art.width);
        EXPECT_EQ(png.height, art.height);
        // One count per picture gives a single failure instead of one for every pixel.
        int differing = 0;
        for (int y = 0; y < art.height; ++y)
            for (int x = 0; x < art.width; ++x) differing += pixel(drawn, x, y) != pixel(committed, x, y);
        EXPECT_EQ(differing, 0) << "the committed file is stale: run make-assets assets";
        SDL_FreeSurface(drawn);
        SDL_FreeSurface(committed);
    }
}

TEST(Artwork, PicturesAreStagedInTheRunDirectory) {
    for (const Artwork& art : all_artworks())
        EXPECT_TRUE(file_exists(std::string(HANDCPC_RUN_DIR) + "/" + art.file_name)) << art.file_name;
}

TEST(Artwork, TextIsDrawnOnlyWhereTheSurfaceIs) {
    SDL_Surface* s = create_artwork_surface(20, 12);
    fill_surface(s, 0);
    draw_artwork_text(s, -4, -8, "WW", 2, 255, 255, 255);  // a large, half-outside text
    // From (15, 5) only 5 columns and 7 rows remain on the 20 by 12 surface, so this one meets the
    // right and bottom edges.
    draw_artwork_text(s, 15, 5, "M", 3, 255, 255, 255);
    int lit = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) lit += pixel(s, x, y) == 0xFFFF;
    // White reads back as 0xFFFF in 16 bits; at least one such pixel means that a text partly
    // outside is not dropped whole.
    EXPECT_GT(lit, 0);
    SDL_FreeSurface(s);
}

}  // namespace
