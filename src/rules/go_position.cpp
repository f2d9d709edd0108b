// The position behind a board: the rules engine's parts (fast board, report record, trial
// board), the capture log of a move being reported, and the rebuild a reader triggers in
// the middle of such a move.
#include "rules/go_position.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/alloc_boundary.h"

namespace vexo::rules {

bool GoPosition::EnsureEngineParts() {
    if (fast_ && report_) {
        return true;
    }
    const unsigned n = board_.size_;
    const bool made = vexo::core::RanWithoutBadAlloc([&] {
        auto report = std::make_unique<CDragon>(GO_SIDE_NONE, n);
        if (!report->GetBitmap()) {
            return;  // out of memory: nothing kept
        }
        fast_.emplace(n);
        report_ = std::move(report);
    });
    if (!made || !fast_ || !report_) {
        return false;
    }
    // A fresh fast board is an empty position: in step with cells that hold no stone.
    fastStale = !std::all_of(cells_, cells_ + points_,
                             [](const CQiZi& c) { return c.GetSide() == GO_SIDE_NONE; });
    return true;
}

bool GoPosition::ReserveCaptureLog() {
    return vexo::core::RanWithoutBadAlloc([this] { killedCells_.reserve(points_); });
}

void GoPosition::BeginCaptures() {
    midMove_ = true;
    recordsStale = true;
    captures_ = 0;
    recordsCleared_ = 0;
    killedCells_.clear();  // keeps the capacity ReadyForCaptures made
}

void GoPosition::KillCaptured(const uint16_t* points, unsigned count) {
    CQiZi* const cells = cells_;
    const unsigned start = static_cast<unsigned>(killedCells_.size());
    captureStart_[captures_++] = start;
    for (unsigned i = 0; i < count; ++i) {  // the log has room for every point (ReadyForCaptures)
        const unsigned p = points[i];
        killedCells_.emplace_back(static_cast<uint16_t>(p), cells[p].GetValue());
        cells[p].clear();
    }
    if (!recordsStale) {  // rebuilt for a reader: the cells carried the record's index
        captureRecord_[captures_ - 1] = (killedCells_[start].second & CQiZi::kDragonMask) - 1;
    }
}

CDragon* GoPosition::FillReport(unsigned side, unsigned size, unsigned lastX, unsigned lastY,
                                const unsigned* words, unsigned index, DragonIndexSource* source) {
    CDragon& d = *report_;
    d.used_ = 1;
    d.side_ = side;
    d.count_ = size;
    d.lastX_ = lastX;
    d.lastY_ = lastY;
    std::memcpy(d.bitmap_, words, d.words_ * sizeof(unsigned));
    d.index_ = index;
    d.indexSource_ = source;
    return &d;
}

void GoPosition::EndReport() {
    report_->indexSource_ = nullptr;
    report_->ClearDragon();
    // Once the groups were rebuilt for a reader, the captured group's own record is
    // cleared too, as the full steps do.
    if (!recordsStale) {
        board_.dragons_[captureRecord_[recordsCleared_]].ClearDragon();
    }
    ++recordsCleared_;
}

void GoPosition::EndCaptures() {
    midMove_ = false;
    recordsStale = true;
}

// The full steps scan the position with the new stone and all its victims, then clear the
// victims one group at a time (cells, report, record). Recreate that: put the victims back,
// scan, and clear again what has been cleared so far.
void GoPosition::RebuildMidMove() {
    CQiZi* const cells = cells_;
    for (const auto& [p, value] : killedCells_) {
        cells[p].SetValue(value);
    }
    board_.CalDragons();
    if (!recordsStale) {  // else out of memory: the groups wait for the next rebuild
        for (unsigned i = 0; i < captures_; ++i) {
            captureRecord_[i] = cells[killedCells_[captureStart_[i]].first].GetDragonIndex() - 1;
        }
        for (unsigned i = 0; i < recordsCleared_; ++i) {
            board_.dragons_[captureRecord_[i]].ClearDragon();
        }
    }
    for (const auto& cell : killedCells_) {
        cells[cell.first].clear();
    }
}

CWeiQiModel* GoPosition::TrialWithCells() {
    const unsigned n = board_.size_;
    if (!trial_ || trial_->size_ != n) {
        trial_.reset();
        vexo::core::RanWithoutBadAlloc([&] { trial_ = std::make_unique<CWeiQiModel>(n); });
    }
    CWeiQiModel* trial = trial_.get();
    // Out of memory: nothing changed (the scans allocate nothing once their scratch and
    // records exist).
    if (!trial || trial->size_ != n || !trial->EnsureScratch() || !trial->EnsureRecords() ||
        !board_.EnsureScratch() || !board_.EnsureRecords()) {
        return nullptr;
    }
    for (unsigned i = 0; i < points_; ++i) {
        trial->cells_[i].SetValue(cells_[i].GetValue());
    }
    // The copy is a side change the trial's own fast board (never used) would not see.
    trial->NoteCellEdit();
    return trial;
}

}  // namespace vexo::rules
