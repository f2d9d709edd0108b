// Glicko-2, step by step as in Glickman's description: convert to the Glicko-2 scale,
// compute the estimated variance and improvement, find the new volatility with the
// Illinois variant of regula falsi, then the new deviation and rating.
#include "vexo/game/rating.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vexo::game {

namespace {

constexpr double kScale = 173.7178;
constexpr double kPi = 3.14159265358979323846;
constexpr double kEpsilon = 0.000001;

double G(double phi) {
    return 1.0 / std::sqrt(1.0 + 3.0 * phi * phi / (kPi * kPi));
}

double Expected(double mu, double muJ, double phiJ) {
    return 1.0 / (1.0 + std::exp(-G(phiJ) * (mu - muJ)));
}

// The new volatility (step 5).
double NewVolatility(double phi, double sigma, double v, double delta, double tau) {
    const double a = std::log(sigma * sigma);
    auto f = [&](double x) {
        const double ex = std::exp(x);
        const double d = phi * phi + v + ex;
        return ex * (delta * delta - phi * phi - v - ex) / (2.0 * d * d) - (x - a) / (tau * tau);
    };
    double lo = a, hi = 0.0;
    if (delta * delta > phi * phi + v) {
        hi = std::log(delta * delta - phi * phi - v);
    } else {
        int k = 1;
        while (f(a - k * tau) < 0.0 && k < 1000)
            ++k;
        hi = a - k * tau;
    }
    double fLo = f(lo), fHi = f(hi);
    for (int i = 0; i < 200 && std::fabs(hi - lo) > kEpsilon; ++i) {
        const double c = lo + (lo - hi) * fLo / (fHi - fLo);
        const double fC = f(c);
        if (fC * fHi <= 0.0) {
            lo = hi;
            fLo = fHi;
        } else {
            fLo /= 2.0;
        }
        hi = c;
        fHi = fC;
    }
    return std::exp(lo / 2.0);
}

}  // namespace

Rating UpdateRating(const Rating& before, const std::vector<RatedGame>& games, double tau) {
    const double mu = (before.rating - 1500.0) / kScale;
    const double phi = before.deviation / kScale;
    Rating after = before;
    if (games.empty()) {
        const double phiStar = std::sqrt(phi * phi + before.volatility * before.volatility);
        after.deviation = std::min(kMaxDeviation, phiStar * kScale);
        return after;
    }
    double inverseV = 0.0, improvement = 0.0;
    for (const RatedGame& game : games) {
        const double muJ = (game.opponent.rating - 1500.0) / kScale;
        const double phiJ = game.opponent.deviation / kScale;
        const double e = Expected(mu, muJ, phiJ);
        const double g = G(phiJ);
        inverseV += g * g * e * (1.0 - e);
        improvement += g * (game.score - e);
    }
    const double v = 1.0 / inverseV;
    const double sigma = NewVolatility(phi, before.volatility, v, v * improvement, tau);
    const double phiStar = std::sqrt(phi * phi + sigma * sigma);
    const double phiNew = 1.0 / std::sqrt(1.0 / (phiStar * phiStar) + 1.0 / v);
    after.rating = 1500.0 + kScale * (mu + phiNew * phiNew * improvement);
    after.deviation = std::clamp(phiNew * kScale, kMinDeviation, kMaxDeviation);
    after.volatility = sigma;
    return after;
}

void RateGame(Rating& black, Rating& white, double blackScore, unsigned handicap) {
    // One stone, one rank: Black plays as if this much stronger (1 stone is an even game
    // without komi, close enough to even to count as none).
    const double boost = handicap >= 2 ? handicap * kRankWidth : 0.0;
    Rating blackSeen = black;
    blackSeen.rating += boost;
    Rating whiteSeen = white;
    whiteSeen.rating -= boost;
    try {
        const Rating newBlack = UpdateRating(black, {{whiteSeen, blackScore}});
        const Rating newWhite = UpdateRating(white, {{blackSeen, 1.0 - blackScore}});
        black = newBlack;
        white = newWhite;
    } catch (const std::bad_alloc&) {
        // Both ratings stay as they were.
    }
}

int RankIndex(double rating) {
    // 1d (index 30) begins at kFirstDanRating; each rank is kRankWidth wide.
    const double steps = std::floor((rating - kFirstDanRating) / kRankWidth);
    if (!(steps == steps))  // NaN
        return 0;
    return int(std::clamp(30.0 + steps, 0.0, 38.0));
}

std::string RankText(const Rating& r) {
    const int index = RankIndex(r.rating);
    std::string text =
        index < 30 ? std::to_string(30 - index) + "k" : std::to_string(index - 29) + "d";
    if (!(r.deviation < kSureDeviation))
        text += "?";
    return text;
}

}  // namespace vexo::game
