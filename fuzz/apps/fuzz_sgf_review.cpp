// The SGF reader on any bytes; a record it accepts is loaded into a review and stepped
// through, forwards and back, checking that every step's board stays on the board.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/sgf_reader.h"
#include "common/sgf_review.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexo::app::SgfGame game;
    std::string error;
    if (!vexo::app::ParseSgf(std::string(reinterpret_cast<const char*>(data), size), game, error)) {
        if (error.empty())
            std::abort();  // a refusal always says why
        return 0;
    }
    if (game.nodes.empty() || game.size < 2 || game.size > vexo::app::kMaxSgfBoard)
        std::abort();
    vexo::app::SgfReview review;
    if (!review.Load(game))
        return 0;
    for (size_t step = 0; step < review.StepCount(); ++step) {
        review.GoTo(step);
        if (review.Board().Size() != game.size || review.MoveNumber() > review.MoveCount())
            std::abort();
        for (const vexo::app::SgfPoint& p : review.Captured()) {
            if (p.x >= game.size || p.y >= game.size)
                std::abort();
        }
    }
    review.GoTo(review.StepOfMove(review.MoveCount() / 2));
    return 0;
}
