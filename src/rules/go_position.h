// The state a board keeps beside the cells and group records it shows: the fast board,
// which owns the stones' groups and liberties while the rules engine plays, the marks that
// say which derived view lags behind it, the capture log of a move in progress, and the
// scratch of the scans. The board's readers build what they read from here (Settle); the
// rules engine reaches the position only through this class (GoPosition::Of).
//
// Owned by one CWeiQiModel and used on the thread that uses the board.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "rules/go_fast_board.h"
#include "vexo/rules/dragon.h"
#include "vexo/rules/qizi.h"
#include "vexo/rules/weiqi_model.h"

namespace vexo::rules {

class GoPosition {
  public:
    // Sets nothing up: the engine's parts come with EnsureEngineParts, the scratch with
    // the first scan.
    // cells: the board's cells, points of them, which never move for the board's life.
    GoPosition(CWeiQiModel& board, CQiZi* cells, unsigned points)
        : board_(board), cells_(cells), points_(points) {}
    GoPosition(const GoPosition&) = delete;
    GoPosition& operator=(const GoPosition&) = delete;

    // The position of a board; null for a board without size.
    static GoPosition* Of(CWeiQiModel& board) { return board.position_.get(); }

    // --- Which view lags (the one rule of the board: the cells' sides and the fast board
    // are written together by the engine; everything else is built from them when read).
    // The group records lag the stones: the next reader rebuilds them (CWeiQiModel::Settle).
    bool recordsStale = false;
    // A side was changed by somebody other than the engine: the fast board reloads from
    // the cells before the next move.
    bool fastStale = true;
    // Set for good once GetQiZi handed out a cell: the cells may change behind the board's
    // back at any time, so the engine compares them before every move and builds the
    // records right after it (later writes must not leak into records already built).
    bool cellsExposed = false;

    // --- The rules engine's parts.
    // The fast board and the report record, made once; false when memory runs out.
    bool EnsureEngineParts();
    // The fast board brought in step with the cells. Precondition: EnsureEngineParts().
    FastBoard& Fast() {
        if (fastStale || (cellsExposed && !fast_->Matches(cells_))) {
            fast_->Load(cells_);
            fastStale = false;
        }
        return *fast_;
    }
    // The fast board as it stands (the source of a report's index).
    FastBoard* FastAsIs() { return fast_ ? &*fast_ : nullptr; }
    // Puts a stone of side 1 or 2 on the empty cell p, for a move the fast board took.
    void PutStone(unsigned p, unsigned side) {
        // SetSide of 1 or 2 without branches: the white bit, or the black bit just below it.
        static_assert(CQiZi::kBlackBit == CQiZi::kWhiteBit >> 1);
        CQiZi& cell = cells_[p];
        cell.SetValue(cell.GetValue() | (CQiZi::kWhiteBit >> (side - GO_SIDE_WHITE)));
        recordsStale = true;
    }
    // Clears the cells of the plan's captured groups when nobody can read the board during
    // the move (no capture log).
    void TakeQuietly(const FastPlan& plan) {
        fast_->ClearCapturedCells(plan, cells_);
        recordsStale = true;
    }
    // After an accepted move: with cells handed out, the records are built now.
    void AfterMove() {
        if (cellsExposed) {
            board_.Settle();
        }
    }

    // --- A capture in progress on the fast path: the groups taken so far, in record order,
    // with the cell words their stones had. When somebody reads the board from a callback,
    // RebuildMidMove recreates exactly what the full steps would show at that moment.
    // The capture log allocated up front: false when memory runs out, before anything changed.
    bool ReadyForCaptures() { return killedCells_.capacity() >= points_ || ReserveCaptureLog(); }
    void BeginCaptures();
    // Saves and clears the cells of one captured group (its count points).
    void KillCaptured(const uint16_t* points, unsigned count);
    // Fills the report record for a captured group: its index, or where to find it when
    // asked (source), and hands it out.
    CDragon* FillReport(unsigned side, unsigned size, unsigned lastX, unsigned lastY,
                        const unsigned* words, unsigned index, DragonIndexSource* source);
    // After the report: cleared as a reported record is, and its index no longer found.
    void EndReport();
    void EndCaptures();
    bool MidMove() const { return midMove_; }
    void RebuildMidMove();

    // --- The full steps of an unusual move, tried first on a scratch board.
    // The scratch board with this board's cells; null when memory runs out (then, or when
    // either board cannot get its records and scratch, nothing changed).
    CWeiQiModel* TrialWithCells();

    // --- Scratch of the group scan: the arm (partial group) of each stone, the arms'
    // union-find links, records, sides and last stones, and the free-record mask.
    std::vector<uint16_t> armOf;
    std::vector<uint16_t> armParent;
    std::vector<uint16_t> armRecord;
    std::vector<uint16_t> armLast;
    std::vector<uint8_t> armSide;
    std::vector<uint64_t> freeMask;
    // Scratch of the territory count: member chains per empty region.
    std::vector<uint16_t> chainNext;
    std::vector<uint16_t> chainHead;
    std::vector<uint16_t> chainTail;

  private:
    bool ReserveCaptureLog();

    CWeiQiModel& board_;  // the owner
    // The board's cells and their number, kept here so that the move path reaches them in
    // one step.
    CQiZi* const cells_;
    const unsigned points_;
    std::optional<FastBoard> fast_;    // in place: the move path reaches it in one step
    std::unique_ptr<CDragon> report_;  // what OnDragonKilled gets on the fast path
    std::unique_ptr<CWeiQiModel> trial_;

    bool midMove_ = false;         // a capture is being reported
    unsigned captures_ = 0;        // groups whose cells are cleared
    unsigned recordsCleared_ = 0;  // of those, groups whose records are cleared too
    // A move takes at most four groups, one per neighbour of its stone.
    unsigned captureStart_[4] = {};   // first cell of each captured group in killedCells_
    unsigned captureRecord_[4] = {};  // its record, known once the groups were rebuilt
    std::vector<std::pair<uint16_t, unsigned>> killedCells_;  // (cell index, old word)
};

}  // namespace vexo::rules
