// Glicko-2 against the worked example of Glickman's paper, the handicap adjustment, and
// the rank table at its boundaries.
#include <gtest/gtest.h>

#include <cmath>

#include "vexo/game/rating.h"

namespace {

using vexo::game::RankIndex;
using vexo::game::RankText;
using vexo::game::RatedGame;
using vexo::game::RateGame;
using vexo::game::Rating;
using vexo::game::UpdateRating;

TEST(Glicko2, PaperExample) {
    const Rating player{1500, 200, 0.06};
    // Each entry is an opponent and the player's score against them: one win, then two losses.
    const std::vector<RatedGame> games = {
        {{1400, 30, 0.06}, 1.0},
        {{1550, 100, 0.06}, 0.0},
        {{1700, 300, 0.06}, 0.0},
    };
    // The last argument is Glicko-2's system constant, which limits how far the volatility can
    // move; the expected figures hold only for 0.5.
    const Rating after = UpdateRating(player, games, 0.5);
    EXPECT_NEAR(after.rating, 1464.06, 0.01);
    EXPECT_NEAR(after.deviation, 151.52, 0.01);
    EXPECT_NEAR(after.volatility, 0.05999, 0.00001);
}

TEST(Glicko2, NoGamesOnlyWidensTheDeviation) {
    const Rating after = UpdateRating({1500, 200, 0.06}, {});
    EXPECT_EQ(after.rating, 1500);
    // 173.7178 converts between the Glicko-2 scale and rating points, so volatility 0.06 is about
    // 10.42 points and the deviation grows from 200 to about 200.27.
    EXPECT_NEAR(after.deviation, std::sqrt(200.0 * 200.0 + 0.06 * 0.06 * 173.7178 * 173.7178),
                1e-9);
    // Unbounded, the same step would give about 350.16, so this exercises the cap.
    EXPECT_LE(UpdateRating({1500, 350, 0.06}, {}).deviation, 350.0);
}

TEST(Glicko2, EvenGameMovesBothWaysByTheSameAmount) {
    Rating black, white;
    // Updates both ratings in place; the score is black's, so 1.0 is a black win. Both start from
    // the same defaults, which makes the changes mirror each other.
    RateGame(black, white, 1.0);
    EXPECT_GT(black.rating, 1500);
    EXPECT_NEAR(black.rating - 1500, 1500 - white.rating, 1e-9);
    EXPECT_LT(black.deviation, 350);
    // A draw between equals changes no rating.
    Rating a, b;
    RateGame(a, b, 0.5);
    EXPECT_NEAR(a.rating, 1500, 1e-9);
    EXPECT_NEAR(b.rating, 1500, 1e-9);
}

TEST(Glicko2, HandicapCountsOneStonePerRank) {
    // Black is 4 ranks weaker, takes 4 stones: a fair game, rated like one between equals.
    const double width = vexo::game::kRankWidth;
    Rating black{1500 - 4 * width, 80, 0.06}, white{1500, 80, 0.06};
    Rating evenBlack{1500, 80, 0.06}, evenWhite{1500, 80, 0.06};
    RateGame(black, white, 1.0, 4);
    RateGame(evenBlack, evenWhite, 1.0, 0);
    // The two games start from different ratings, so the changes are compared, not the final
    // values.
    EXPECT_NEAR(black.rating - (1500 - 4 * width), evenBlack.rating - 1500, 1e-9);
    EXPECT_NEAR(white.rating - 1500, evenWhite.rating - 1500, 1e-9);
    // Without the stones, the same win by the weaker player would be worth more.
    Rating upsetBlack{1500 - 4 * width, 80, 0.06}, upsetWhite{1500, 80, 0.06};
    RateGame(upsetBlack, upsetWhite, 1.0, 0);
    // With no stones to offset the four-rank gap, black's expected score is lower and the same win
    // earns more.
    EXPECT_GT(upsetBlack.rating, black.rating);
}

TEST(Ranks, TableBoundaries) {
    const double d1 = vexo::game::kFirstDanRating, w = vexo::game::kRankWidth;
    // A deviation low enough to keep the question mark off every rank in the table; the loop
    // replaces only the rating.
    const Rating sure{0, 60, 0.06};
    // Steps are tried at the boundary and 0.01 below it: a rank includes its lower bound, so d1 -
    // w is already 1k while 0.01 less is 2k. Ratings beyond either end stay at 30k or 9d.
    struct Case {
        double rating;
        const char* rank;
    } cases[] = {
        {-5000, "30k"}, {d1 - 29 * w - 0.01, "30k"}, {d1 - 29 * w, "29k"}, {d1 - w - 0.01, "2k"},
        {d1 - w, "1k"}, {d1 - 0.01, "1k"},           {d1, "1d"},           {d1 + w - 0.01, "1d"},
        {d1 + w, "2d"}, {d1 + 8 * w - 0.01, "8d"},   {d1 + 8 * w, "9d"},   {9000, "9d"},
    };
    for (const Case& c : cases) {
        Rating r = sure;
        r.rating = c.rating;
        EXPECT_EQ(RankText(r), c.rank) << c.rating;
    }
    EXPECT_EQ(RankIndex(d1 - 30 * w), 0);
    // NaN compares false with everything and has no defined conversion to an integer, so it needs
    // a definite result: the lowest rank.
    EXPECT_EQ(RankIndex(std::nan("")), 0);
}

TEST(Ranks, QuestionMarkWhileTheDeviationIsHigh) {
    const double sureBelow = vexo::game::kSureDeviation;
    // The limit itself counts as unsure: the mark goes away only when the deviation is strictly
    // below it.
    EXPECT_EQ(RankText({vexo::game::kFirstDanRating, sureBelow - 0.01, 0.06}), "1d");
    EXPECT_EQ(RankText({vexo::game::kFirstDanRating, sureBelow, 0.06}), "1d?");
    EXPECT_EQ(RankText(Rating{}), "10k?");  // a new player
}

}  // namespace
