// Stepping through a game record: the position after each node of its main line, with the
// stones each move took, the prisoners and the node's comment. Plain data, no I/O.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/client_board.h"
#include "common/sgf_reader.h"

namespace vexo::app {

class SgfReview {
  public:
    // Plays the record's main line through the rules engine: setup stones as they are
    // given, every move with its captures. A move the rules refuse (a stone on a stone,
    // suicide, a ko retaken) is put down as it stands, without captures, and noted.
    // False (nothing kept) only when memory runs out.
    bool Load(const SgfGame& game);

    const SgfGame& Game() const { return game_; }
    // Steps: 0 is the root (with its setup), then one per node.
    size_t StepCount() const { return steps_.size(); }
    size_t Current() const { return current_; }
    // Goes to a step (clamped to the last): false when there is none at all.
    bool GoTo(size_t step);
    // The step that shows move number k (k moves played; 0: the start).
    size_t StepOfMove(size_t k) const;
    // Moves and passes played up to the current step.
    size_t MoveNumber() const;
    size_t MoveCount() const;

    // The position at the current step, its last move marked.
    const ClientBoard& Board() const { return board_; }
    // The stones the current step's move took, and the prisoners so far by the capturing
    // side (2 black, 1 white).
    const std::vector<SgfPoint>& Captured() const;
    unsigned Prisoners(unsigned side) const;
    const std::string& Comment() const;
    // True when the current step's move was refused by the rules and put down anyway.
    bool Irregular() const;
    // For each point (x + y*n), the number of the move whose stone stands there at the
    // current step (0: an empty point or a setup stone).
    const std::vector<uint16_t>& Numbers() const { return numbers_; }

  private:
    struct Step {
        std::vector<uint8_t> cells;  // n*n sides
        std::vector<SgfPoint> captured;
        unsigned prisoners[3] = {};
        size_t moveNumber = 0;
        unsigned lastX = ~0u, lastY = ~0u;
        bool irregular = false;
    };
    struct Engine;
    // Plays one node onto `step` (the position before it).
    static void Play(const SgfNode& node, unsigned n, Engine& engine, Step& step);
    SgfGame game_;
    std::vector<Step> steps_;
    size_t current_ = 0;
    ClientBoard board_;
    std::vector<uint16_t> numbers_;
};

}  // namespace vexo::app
