// Players' ratings: Glicko-2 (Mark Glickman, "Example of the Glicko-2 system"), each
// finished game between two accounts its own rating period, and the Go rank a rating
// stands for.
//
// Ranks are kRankWidth rating points wide: 1d begins at kFirstDanRating, the kyu ranks
// go down from there to 30k (everything below 29k), the dan ranks up to 9d (everything
// above 8d). One handicap stone counts as one rank: a game with a handicap of N stones is
// rated as if Black were N ranks (N * kRankWidth points) stronger than its rating, so a
// fair handicap game moves the ratings as little as an even game between equals.
#pragma once

#include <string>
#include <vector>

#include "vexo/core/export.h"

namespace vexo::game {

// A rating on the Glicko scale, its deviation and its volatility.
struct Rating {
    double rating = 1500.0;    // on the Glicko scale
    double deviation = 350.0;  // RD: how uncertain the rating is
    double volatility = 0.06;  // how much the rating is expected to move
};

// One game of a rating period: the opponent's rating before it and the score (1 a win,
// 0.5 a draw, 0 a loss).
struct RatedGame {
    Rating opponent;     // before the game
    double score = 0.0;  // 1, 0.5 or 0
};

// The system constant tau (how fast volatility may change).
constexpr double kRatingTau = 0.5;
// Deviations are kept within these bounds (a new player starts at the top).
constexpr double kMinDeviation = 30.0;
constexpr double kMaxDeviation = 350.0;

// The rating after one period with these games (no games: only the deviation grows).
VEXO_API Rating UpdateRating(const Rating& before, const std::vector<RatedGame>& games,
                             double tau = kRatingTau);

// Both players' ratings after one game; `blackScore` 1 Black won, 0.5 a draw, 0 White
// won; `handicap` the stones Black was given (0 or 1: an even game).
VEXO_API void RateGame(Rating& black, Rating& white, double blackScore, unsigned handicap = 0);

constexpr double kRankWidth = 60.0;
constexpr double kFirstDanRating = 2100.0;
// A rank is shown with "?" while the deviation is at least this.
constexpr double kSureDeviation = 110.0;

// 0 for 30k ... 29 for 1k, 30 for 1d ... 38 for 9d.
VEXO_API int RankIndex(double rating);
// "30k" ... "1k", "1d" ... "9d", followed by "?" while the deviation is high.
VEXO_API std::string RankText(const Rating& r);

}  // namespace vexo::game
