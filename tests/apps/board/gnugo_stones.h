// What gnugo sees at the end of a game record (GTP loadsgf, then list_stones of each
// colour), and a check that a picture of the window's board shows just those stones.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "board/board_geometry.h"
#include "board/stone_art.h"
#include "support/png_compare.h"
#include "vexo/game/sgf.h"

namespace vexo::testing {

inline constexpr char kGnugoPath[] = "/usr/games/gnugo";

struct GnugoStones {
    std::string black, white;  // "D4 E5 ..."
    bool Lists(bool isBlack, unsigned x, unsigned y, unsigned n) const {
        const std::string p = vexo::game::FormatGoPoint(x, y, n);
        std::istringstream words(isBlack ? black : white);
        for (std::string w; words >> w;) {
            if (w == p) {
                return true;
            }
        }
        return false;
    }
};

// gnugo's lists for the record at sgf; `scratch` is a path prefix for its files.
inline GnugoStones StonesGnugoSees(const std::string& sgf, const std::string& scratch) {
    std::ofstream(scratch + "gtp.txt") << "loadsgf " << sgf << "\nlist_stones black\n"
                                       << "list_stones white\nquit\n";
    GnugoStones s;
    if (std::system((std::string(kGnugoPath) + " --mode gtp <" + scratch + "gtp.txt >" + scratch +
                     "answers.txt 2>/dev/null")
                        .c_str()) != 0) {
        return s;
    }
    std::ifstream in(scratch + "answers.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("= ", 0) == 0 && line.find_first_of("ABCDEFGHJ") == 2) {
            (s.black.empty() ? s.black : s.white) = line.substr(2);
        }
    }
    return s;
}

// Each point of an n-line board in the picture holds the stone gnugo lists there, or none;
// the number of stones seen.
inline int ExpectBoardAsGnugo(const Image& img, const vexo::board::BoardGeometry& g,
                              const GnugoStones& s, unsigned n) {
    int stones = 0;
    for (unsigned y = 0; y < n; ++y) {
        for (unsigned x = 0; x < n; ++x) {
            const uint32_t v = img.At(g.PixelX(x), g.PixelY(y));
            const bool b = v == vexo::board::kBlackStoneCentre;
            const bool w = v == vexo::board::kWhiteStoneCentre;
            EXPECT_EQ(b, s.Lists(true, x, y, n)) << vexo::game::FormatGoPoint(x, y, n);
            EXPECT_EQ(w, s.Lists(false, x, y, n)) << vexo::game::FormatGoPoint(x, y, n);
            stones += b || w;
        }
    }
    return stones;
}

}  // namespace vexo::testing
