// The board: its cells, group records made on first use, and the point operations. What
// the board keeps beyond them lives in its GoPosition.
#include "vexo/rules/weiqi_model.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <new>

#include "core/alloc_boundary.h"
#include "rules/go_position.h"
#include "vexo/core/memory.h"

namespace {

constexpr uint16_t kNoLink = 0xFFFF;

}  // namespace

CWeiQiModel::CWeiQiModel() = default;

CWeiQiModel::CWeiQiModel(unsigned n) {
    assert(n <= GO_MAX_GAME_SIZE);
    if (n > GO_MAX_GAME_SIZE) {
        return;  // unplayable, like a default board
    }
    unsigned points = n * n;
    unsigned words = GoBitmapWords(n);
    size_t bytes = static_cast<size_t>(points) * words * sizeof(unsigned);
    dragonWords_ = static_cast<unsigned*>(VEXO_MALLOC(static_cast<int>(bytes)));
    if (!dragonWords_ && bytes != 0) {
        return;
    }
    // Out of memory: the board without size, as for a failed VEXO_MALLOC above.
    cells_ = new (std::nothrow) CQiZi[points];
    position_.reset(new (std::nothrow) vexo::rules::GoPosition(*this, cells_, points));
    if (!cells_ || !position_) {
        delete[] cells_;
        cells_ = nullptr;
        position_.reset();
        VEXO_FREE(dragonWords_);
        dragonWords_ = nullptr;
        return;
    }
    size_ = n;
    points_ = points;
}

// The group records, made by the first operation that reads or builds them: a board the
// rules engine plays on may never need them.
bool CWeiQiModel::EnsureRecords() {
    if (dragons_ || points_ == 0) {
        return true;
    }
    auto* records = new (std::nothrow) CDragon[points_];
    if (!records) {
        return false;
    }
    const unsigned words = GoBitmapWords(size_);
    std::memset(dragonWords_, 0, static_cast<size_t>(points_) * words * sizeof(unsigned));
    for (unsigned i = 0; i < points_; ++i) {
        records[i].AttachBoardWords(size_, dragonWords_ + static_cast<size_t>(i) * words);
        records[i].SetIndex(i + 1);
    }
    dragons_ = records;
    return true;
}

// The scans' scratch, allocated by the first scan: a board the rules engine plays on may
// never need it.
bool CWeiQiModel::EnsureScratch() {
    if (points_ == 0 || !position_->armOf.empty()) {
        return true;
    }
    vexo::rules::GoPosition& s = *position_;
    const unsigned points = points_;
    return vexo::core::RanWithoutBadAlloc([&] {
        s.armParent.assign(points, 0);
        s.armRecord.assign(points, 0);
        s.armLast.assign(points, 0);
        s.armSide.assign(points, 0);
        s.chainNext.assign(points, kNoLink);
        s.chainHead.assign(points, kNoLink);
        s.chainTail.assign(points, kNoLink);
        s.freeMask.assign((points + 63) / 64, 0);
        // Last: armOf marks the scratch as made, so an allocation that fails above leaves
        // it to be made again by the next scan.
        s.armOf.assign(points, 0);
    });
}

// A board without size has no position: nothing is ever stale there.
void CWeiQiModel::Settle() const {
    if (position_ && position_->recordsStale) {
        const_cast<CWeiQiModel*>(this)->Rebuild();
    }
}

// Every read of a cell's word (group index, flags) and every change of a cell goes through
// these two: the records are built first from the stones as they stand, as the full steps
// would have left them, and a change that may touch a side puts the fast board out of step.
const CQiZi& CWeiQiModel::CellToRead(unsigned x, unsigned y) const {
    assert(x < size_ && y < size_);
    Settle();
    return cells_[GetQiZiIndex(x, y)];
}

CQiZi& CWeiQiModel::CellToChange(unsigned x, unsigned y, bool sideMayChange) {
    assert(x < size_ && y < size_);
    Settle();
    if (sideMayChange) {
        NoteCellEdit();
    }
    return cells_[GetQiZiIndex(x, y)];
}

void CWeiQiModel::NoteCellEdit() {
    if (position_) {
        position_->fastStale = true;
    }
}

CWeiQiModel::~CWeiQiModel() {
    delete[] dragons_;
    delete[] cells_;
    VEXO_FREE(dragonWords_);
    for (CDragon* d : nulls_) {
        delete d;
    }
}

CQiZi* CWeiQiModel::GetQiZi(unsigned x, unsigned y) {
    // The caller may change the cell through the pointer, now or at any later time.
    CQiZi* cell = &CellToChange(x, y, /*sideMayChange=*/true);
    position_->cellsExposed = true;
    return cell;
}

unsigned CWeiQiModel::GetValue(unsigned x, unsigned y) const {
    return CellToRead(x, y).GetValue();
}

void CWeiQiModel::SetSide(unsigned x, unsigned y, unsigned side) {
    CellToChange(x, y, /*sideMayChange=*/true).SetSide(side);
}

void CWeiQiModel::Clear(unsigned x, unsigned y) {
    CellToChange(x, y, /*sideMayChange=*/true).clear();
}

int CWeiQiModel::IsDragoned(unsigned x, unsigned y) const {
    return CellToRead(x, y).GetDragonIndex() != 0 ? 1 : 0;
}

int CWeiQiModel::SetDragon(unsigned x, unsigned y, unsigned index) {
    CellToChange(x, y, /*sideMayChange=*/false).SetDragon(index);
    return 0;
}

void CWeiQiModel::SetFlag(unsigned x, unsigned y, unsigned mask) {
    CellToChange(x, y, (mask & (CQiZi::kBlackBit | CQiZi::kWhiteBit)) != 0).SetFlag(mask);
}

int CWeiQiModel::IsFlagSet(unsigned x, unsigned y, unsigned mask) const {
    return CellToRead(x, y).IsFlagSet(mask);
}

void CWeiQiModel::SetAllFlag(unsigned mask) {
    Settle();
    if (mask & (CQiZi::kBlackBit | CQiZi::kWhiteBit)) {
        NoteCellEdit();
    }
    for (unsigned i = 0; i < points_; ++i) {
        cells_[i].SetFlag(mask);
    }
}

int CWeiQiModel::Up(unsigned x, unsigned y, unsigned& nx, unsigned& ny) const {
    nx = x;
    ny = y - 1;
    return y != 0 ? 1 : 0;
}

int CWeiQiModel::Down(unsigned x, unsigned y, unsigned& nx, unsigned& ny) const {
    nx = x;
    ny = y + 1;
    return y + 1 != size_ ? 1 : 0;
}

int CWeiQiModel::Left(unsigned x, unsigned y, unsigned& nx, unsigned& ny) const {
    nx = x - 1;
    ny = y;
    return x != 0 ? 1 : 0;
}

int CWeiQiModel::Right(unsigned x, unsigned y, unsigned& nx, unsigned& ny) const {
    nx = x + 1;
    ny = y;
    return x + 1 != size_ ? 1 : 0;
}

unsigned CWeiQiModel::GetItsQi(unsigned x, unsigned y) const {
    unsigned nx, ny, qi = 0;
    if (Up(x, y, nx, ny) && IsNull(nx, ny)) {
        qi |= 1;
    }
    if (Right(x, y, nx, ny) && IsNull(nx, ny)) {
        qi |= 2;
    }
    if (Down(x, y, nx, ny) && IsNull(nx, ny)) {
        qi |= 4;
    }
    if (Left(x, y, nx, ny) && IsNull(nx, ny)) {
        qi |= 8;
    }
    return qi;
}

int CWeiQiModel::CompareSide(unsigned x1, unsigned y1, unsigned x2, unsigned y2) const {
    unsigned a = GetSide(x1, y1);
    return (a != GO_SIDE_NONE && a == GetSide(x2, y2)) ? 1 : 0;
}

int CWeiQiModel::IsNeighbourAllSameSide(unsigned x, unsigned y, unsigned& side) const {
    bool black = false, white = false;
    unsigned nx, ny;
    auto look = [&](int onBoard) {
        if (onBoard) {
            unsigned s = GetSide(nx, ny);
            black |= s == GO_SIDE_BLACK;
            white |= s == GO_SIDE_WHITE;
        }
    };
    look(Up(x, y, nx, ny));
    look(Down(x, y, nx, ny));
    look(Left(x, y, nx, ny));
    look(Right(x, y, nx, ny));
    if (black && white) {
        return 0;
    }
    side = black ? GO_SIDE_BLACK : (white ? GO_SIDE_WHITE : GO_SIDE_NONE);
    return 1;
}
