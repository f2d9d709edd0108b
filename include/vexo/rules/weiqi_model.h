// The square Go board of n x n points: one CQiZi per point, one group record per point
// (the record at position i carries index i+1) and, while territory is counted, a list
// of empty-region records. Whole-board scans run x in the outer loop and y in the inner
// loop, both ascending; group numbering depends on that order.
//
// Used by one thread at a time; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vexo/core/export.h"
#include "vexo/rules/chess_qi.h"
#include "vexo/rules/dragon.h"
#include "vexo/rules/qizi.h"

namespace vexo::rules {
class GoPosition;
}

// Largest board whose indices fit the group-index field of CQiZi.
inline constexpr unsigned GO_MAX_GAME_SIZE = 31;

class VEXO_API CWeiQiModel {
  public:
    // No size and no storage; such a board cannot be played on.
    CWeiQiModel();
    // A board of n lines, every point empty. Precondition: n <= GO_MAX_GAME_SIZE.
    explicit CWeiQiModel(unsigned n);
    CWeiQiModel(const CWeiQiModel&) = delete;
    CWeiQiModel& operator=(const CWeiQiModel&) = delete;
    virtual ~CWeiQiModel();

    unsigned GetGameSize() const { return size_; }

    // Point access. Precondition everywhere: x, y < n.
    unsigned GetQiZiIndex(unsigned x, unsigned y) const { return x + y * size_; }
    // The cell itself; the caller may change it.
    CQiZi* GetQiZi(unsigned x, unsigned y);
    // The cell's whole value word (stone bits, group index, flags).
    unsigned GetValue(unsigned x, unsigned y) const;
    void SetSide(unsigned x, unsigned y, unsigned side);
    unsigned GetSide(unsigned x, unsigned y) const { return cells_[GetQiZiIndex(x, y)].GetSide(); }
    void Clear(unsigned x, unsigned y);
    int IsNull(unsigned x, unsigned y) const { return GetSide(x, y) == GO_SIDE_NONE ? 1 : 0; }
    int IsDragoned(unsigned x, unsigned y) const;
    // Always returns 0.
    int SetDragon(unsigned x, unsigned y, unsigned index);
    void SetFlag(unsigned x, unsigned y, unsigned mask);
    int IsFlagSet(unsigned x, unsigned y, unsigned mask) const;
    void SetAllFlag(unsigned mask);

    // Neighbours: write the neighbour's coordinates (off the board at an edge) and
    // return 1 when it lies on the board, else 0.
    int Up(unsigned x, unsigned y, unsigned& nx, unsigned& ny) const;
    int Down(unsigned x, unsigned y, unsigned& nx, unsigned& ny) const;
    int Left(unsigned x, unsigned y, unsigned& nx, unsigned& ny) const;
    int Right(unsigned x, unsigned y, unsigned& nx, unsigned& ny) const;
    // Empty neighbours on the board: 1 up, 2 right, 4 down, 8 left.
    unsigned GetItsQi(unsigned x, unsigned y) const;
    // 1 when both points hold the same side and it is not 0.
    int CompareSide(unsigned x1, unsigned y1, unsigned x2, unsigned y2) const;
    // 0 when both colours are among the neighbours; else 1 with side 2 (black
    // neighbours), 1 (white neighbours) or 0 (all empty).
    int IsNeighbourAllSameSide(unsigned x, unsigned y, unsigned& side) const;

    // Group operations.
    // Rebuilds every stone group from the position.
    void CalDragons();
    // The record at group position i (index i+1). Precondition: i < n*n.
    CDragon* GetDragon(unsigned i);
    // The first record in position order that is not used.
    CDragon* GetUnusedDragon();
    // The record named by the cell's group index, or null for index 0.
    CDragon* GetItsDragon(unsigned x, unsigned y);
    // Adds every point of source to target and relabels its cells; source is unchanged.
    void MergeDragon(CDragon* target, CDragon* source);
    // Adds the group's liberties to qi (not emptied first).
    void GetDragonQi(CDragon* group, CChessQi& qi);
    // Empties the whole value word of every point of the group; the record stays.
    void KillDragon(CDragon* group);
    void Kill(unsigned x, unsigned y);
    // Clears every group record and every cell's group index.
    void ClearDragons();
    // Deletes the empty-region records, then ClearDragons().
    void ClearNullDragons();
    // The first empty-region record whose index equals the cell's group index, or null.
    CDragon* GetItsNullDragon(unsigned x, unsigned y);
    // Territory by area: black and white are fresh records for this n, black first.
    // Leaves the stone groups cleared until the next CalDragons().
    void CalNULLDragons(CDragon* black, CDragon* white);
    // CalDragons(), then each group's liberties, discarded.
    void Dump();

    // Number of empty-region records listed (non-zero only inside a count).
    unsigned GetNullDragonCount() const { return static_cast<unsigned>(nulls_.size()); }

  private:
    friend class vexo::rules::GoPosition;

    // The groups are brought up to date from the stones before anything reads or changes
    // them (the engine places stones and captures without rebuilding them).
    VEXO_LOCAL void Settle() const;
    // A cell to read or to change, and the records to read, after Settle; a change that may
    // touch a side also notes the edit. Precondition: x, y < n.
    VEXO_LOCAL const CQiZi& CellToRead(unsigned x, unsigned y) const;
    VEXO_LOCAL CQiZi& CellToChange(unsigned x, unsigned y, bool sideMayChange);
    VEXO_LOCAL CDragon* RecordsToRead();
    VEXO_LOCAL void Rebuild();
    // Every change of a side made from outside the engine's own fast path.
    VEXO_LOCAL void NoteCellEdit();

    // The scans' scratch and the group records, made on first use; false when memory runs
    // out (nothing changed then, and the next call tries again).
    VEXO_LOCAL bool EnsureScratch();
    VEXO_LOCAL bool EnsureRecords();
    VEXO_LOCAL void ScanGroups();
    VEXO_LOCAL void ClearDragonRecords();
    VEXO_LOCAL void ClearDragonsRaw();
    VEXO_LOCAL void LabelEmptyRegions();
    VEXO_LOCAL void ClassifyRegions();
    VEXO_LOCAL void HandOutRegions(CDragon* black, CDragon* white);

    unsigned size_ = 0;
    CQiZi* cells_ = nullptr;       // points_ cells, position = cell index
    CDragon* dragons_ = nullptr;   // points_ group records, position = index - 1
    std::vector<CDragon*> nulls_;  // empty regions, owned, only during a count

    unsigned points_ = 0;              // n * n
    unsigned* dragonWords_ = nullptr;  // the records' bitmaps, one block
    // Everything else (the fast board, which view lags, the capture log, the scratch);
    // null for a board without size.
    std::unique_ptr<vexo::rules::GoPosition> position_;
};
