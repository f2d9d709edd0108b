/*
 * Replays the main line of a parsed record once, in Load, and keeps a full snapshot of the
 * position after each node, so that going to a step needs no engine. Play advances one running
 * Step by one node and Load copies it into steps_, whose index is also the node's index in
 * game_.nodes. GoTo picks the current step and fills the board and the move numbers; the getters
 * read the stored steps, or give an empty value when there are none.
 */
#include "common/sgf_review.h"

#include <algorithm>
#include <memory>
#include <new>

#include "vexo/rules/logic_go.h"

namespace vexo::app {
namespace {

// Collects the groups one move takes.
class CaptureList : public CGoCallBackInterface {
  public:
    // The group comes as a bitmap with one bit for each point, numbered x + y*n. On a board of
    // size 19, point 40 is bit 8 of word 1 and means x 2, y 2.
    void OnDragonKilled(CDragon* group) override {
        const unsigned* words = group->GetBitmap();
        for (unsigned b = 0; b < n * n && b / 32 < group->GetWordCount(); ++b) {
            if (words[b / 32] & (1u << (b % 32)))
                points.push_back({b % n, b / n});
        }
    }
    unsigned n = 0;
    std::vector<SgfPoint> points;
};

// An engine holding exactly the stones of `cells` (no ko, no turn).
std::unique_ptr<CLogicGo> EngineFor(const std::vector<uint8_t>& cells, unsigned n,
                                    CaptureList* captures) {
    auto engine = std::make_unique<CLogicGo>(n);
    engine->init(n, captures, 1);
    if (engine->GetModel() == nullptr)
        throw std::bad_alloc();
    for (unsigned p = 0; p < cells.size(); ++p) {
        if (cells[p] != GO_SIDE_NONE)
            engine->MoveNoThink(p % n, p / n, cells[p]);
    }
    return engine;
}

}  // namespace

// The engine gets a pointer to captures, so an Engine must stay where it was built. captures is
// declared first and thus outlives logic.
struct SgfReview::Engine {
    CaptureList captures;
    std::unique_ptr<CLogicGo> logic;
};

bool SgfReview::Load(const SgfGame& game) {
    try {
        const unsigned n = game.size;
        std::vector<Step> steps;
        steps.reserve(game.nodes.size());
        Step at;
        at.cells.assign(size_t(n) * n, GO_SIDE_NONE);
        Engine engine;
        engine.captures.n = n;
        engine.logic = EngineFor(at.cells, n, &engine.captures);
        for (const SgfNode& node : game.nodes) {
            Play(node, n, engine, at);
            steps.push_back(at);
        }
        game_ = game;
        steps_ = std::move(steps);
        board_.Reset(n);
        GoTo(0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void SgfReview::Play(const SgfNode& node, unsigned n, Engine& engine, Step& step) {
    // Cells, prisoners and moveNumber carry over from the node before; the rest of the step is
    // cleared here for each node.
    step.captured.clear();
    step.irregular = false;
    step.lastX = step.lastY = ~0u;
    const bool setup = !node.addBlack.empty() || !node.addWhite.empty() || !node.addEmpty.empty();
    if (setup) {
        // The order settles a point named twice: white wins over black, and both win over empty.
        for (const SgfPoint& p : node.addEmpty)
            step.cells[p.x + p.y * n] = GO_SIDE_NONE;
        for (const SgfPoint& p : node.addBlack)
            step.cells[p.x + p.y * n] = GO_SIDE_BLACK;
        for (const SgfPoint& p : node.addWhite)
            step.cells[p.x + p.y * n] = GO_SIDE_WHITE;
        // The stones changed without a move, so the engine is built anew from cells; otherwise it
        // would judge the next move on the old position.
        engine.logic = EngineFor(step.cells, n, &engine.captures);
    }
    if (node.side == 0)
        return;
    ++step.moveNumber;
    if (node.pass) {
        // A pass lifts the ko: the engine forgets it once it is built again.
        engine.logic = EngineFor(step.cells, n, &engine.captures);
        return;
    }
    engine.captures.points.clear();
    if (engine.logic->Move(node.x, node.y, node.side) != 1) {
        // A stone the rules refuse is shown as the record has it.
        step.irregular = true;
        step.cells[node.x + node.y * n] = uint8_t(node.side);
        engine.logic = EngineFor(step.cells, n, &engine.captures);
    } else {
        step.captured = engine.captures.points;
        for (const SgfPoint& p : step.captured)
            step.cells[p.x + p.y * n] = GO_SIDE_NONE;
        step.cells[node.x + node.y * n] = uint8_t(node.side);
        step.prisoners[node.side] += unsigned(step.captured.size());
    }
    step.lastX = node.x;
    step.lastY = node.y;
}

bool SgfReview::GoTo(size_t step) {
    if (steps_.empty())
        return false;
    current_ = std::min(step, steps_.size() - 1);
    const Step& s = steps_[current_];
    const unsigned n = game_.size;
    for (unsigned p = 0; p < s.cells.size(); ++p)
        board_.Set(p % n, p / n, s.cells[p]);
    board_.SetLastMove(s.lastX, s.lastY);
    // The last move on each point that still holds its stone.
    numbers_.assign(s.cells.size(), 0);
    // Later moves overwrite earlier ones: if move 10 was captured and move 30 played on the same
    // point, 30 stays. The loop below then clears the points that are empty now.
    for (size_t i = 1; i <= current_; ++i) {
        const SgfNode& node = game_.nodes[i];
        if (node.side != 0 && !node.pass)
            numbers_[node.x + node.y * n] = uint16_t(std::min<size_t>(steps_[i].moveNumber, 65535));
    }
    for (size_t p = 0; p < numbers_.size(); ++p) {
        if (s.cells[p] == 0)
            numbers_[p] = 0;
    }
    return true;
}

size_t SgfReview::StepOfMove(size_t k) const {
    for (size_t i = 0; i < steps_.size(); ++i) {
        // moveNumber never falls from step to step, so the first match is the earliest step that
        // shows move k. With move numbers 0, 1, 1, 2, k = 1 gives step 1; a k past the end gives
        // the last step.
        if (steps_[i].moveNumber >= k)
            return i;
    }
    return steps_.empty() ? 0 : steps_.size() - 1;
}

size_t SgfReview::MoveNumber() const {
    return steps_.empty() ? 0 : steps_[current_].moveNumber;
}

size_t SgfReview::MoveCount() const {
    return steps_.empty() ? 0 : steps_.back().moveNumber;
}

const std::vector<SgfPoint>& SgfReview::Captured() const {
    static const std::vector<SgfPoint> kNone;
    return steps_.empty() ? kNone : steps_[current_].captured;
}

unsigned SgfReview::Prisoners(unsigned side) const {
    return steps_.empty() || side > 2 ? 0 : steps_[current_].prisoners[side];
}

const std::string& SgfReview::Comment() const {
    static const std::string kNone;
    return steps_.empty() ? kNone : game_.nodes[current_].comment;
}

bool SgfReview::Irregular() const {
    return !steps_.empty() && steps_[current_].irregular;
}

}  // namespace vexo::app
