// Fixed handicap points.
#include "vexo/game/handicap.h"

#include "core/alloc_boundary.h"

namespace vexo::game {

bool IsValidHandicap(unsigned size, unsigned stones) {
    if (stones == 0)
        return true;
    return (size == 9 || size == 13 || size == 19) && stones >= kMinHandicap &&
           stones <= kMaxHandicap;
}

std::vector<GoPoint> HandicapPoints(unsigned size, unsigned stones) {
    if (stones == 0 || !IsValidHandicap(size, stones))
        return {};
    return core::OnBadAlloc(std::vector<GoPoint>(), [&] {
        // The star points: the third line on 9 lines, the fourth on larger boards.
        const unsigned e = size < 13 ? 2 : 3, f = size - 1 - e, c = size / 2;
        // Top right and bottom left first, so that two stones face each other across the
        // board; then the other two corners.
        const GoPoint corners[4] = {{f, e}, {e, f}, {e, e}, {f, f}};
        std::vector<GoPoint> points;
        for (unsigned i = 0; i < stones && i < 4; ++i)
            points.push_back(corners[i]);
        if (stones >= 6) {
            points.push_back({e, c});
            points.push_back({f, c});
        }
        if (stones >= 8) {
            points.push_back({c, e});
            points.push_back({c, f});
        }
        if (stones % 2 == 1 && stones >= 5)
            points.push_back({c, c});
        return points;
    });
}

}  // namespace vexo::game
