// The square Go board of n x n points: one CQiZi per point, one group record per point
// (the record at position i carries index i+1) and, while territory is counted, a list
// of empty-region records. Whole-board scans run x in the outer loop and y in the inner
// loop, both ascending; group numbering depends on that order.
//
// Used by one thread at a time; nothing is locked.
#pragma once

#include <cstdint>
#include <vector>

#include "vexo/core/export.h"
#include "vexo/rules/chess_qi.h"
#include "vexo/rules/dragon.h"
#include "vexo/rules/qizi.h"

class CLogicGo;
class CDragonIndexSource;

// Largest board whose indices fit the group-index field of CQiZi.
inline constexpr unsigned GO_MAX_GAME_SIZE = 31;

class VEXO_API CWeiQiModel {
  public:
    // No size and no storage; such a board cannot be played on.
    CWeiQiModel() = default;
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
    friend class CLogicGo;

    // The rules engine places stones and captures without waiting for a rebuild; the
    // groups are then brought up to date before anything reads or changes them.
    void Settle() const {
        if (rebuildPending_) {
            const_cast<CWeiQiModel*>(this)->Rebuild();
        }
    }
    void Rebuild();
    // Every change of a side made from outside the engine's own fast path.
    void NoteCellEdit() { ++cellEdits_; }

    // A capture in progress on the engine's fast path: the groups taken so far, in record
    // order, with the cell words their stones had. When somebody reads the board from a
    // callback, Rebuild recreates exactly what the full steps would show at that moment.
    void BeginCaptures();
    // Saves and clears the cells of one captured group (its count points).
    void KillCaptured(const uint16_t* points, unsigned count);
    void EndCaptures();
    void RebuildMidMove();
    // Writes a captured group into `report` (a record for this board, not one of its
    // own): its index, or where to find it when asked.
    void FillReport(CDragon* report, unsigned side, unsigned size, unsigned lastX, unsigned lastY,
                    const unsigned* words, unsigned index, CDragonIndexSource* source);
    // After the report: cleared as a reported record is, and its index no longer found.
    void EndReport(CDragon* report);

    // The scans' scratch and the group records, made on first use; false when memory runs
    // out (nothing changed then, and the next call tries again).
    bool EnsureScratch();
    bool EnsureRecords();
    // The capture log of a move (BeginCaptures), allocated up front: false when memory
    // runs out, before anything changed.
    bool ReadyForCaptures() { return killedCells_.capacity() >= points_ || ReserveCaptureLog(); }
    bool ReserveCaptureLog();
    void MakeScratch();  // may throw std::bad_alloc
    void ScanGroups();
    void ClearDragonRecords();
    void ClearDragonsRaw();
    void LabelEmptyRegions();
    void ClassifyRegions();
    void HandOutRegions(CDragon* black, CDragon* white);

    unsigned size_ = 0;
    unsigned points_ = 0;              // n * n
    CQiZi* cells_ = nullptr;           // points_ cells, position = cell index
    CDragon* dragons_ = nullptr;       // points_ group records, position = index - 1
    unsigned* dragonWords_ = nullptr;  // the records' bitmaps, one block
    std::vector<CDragon*> nulls_;      // empty regions, owned, only during a count

    // Scratch of the group scan: the arm (partial group) of each stone, the arms'
    // union-find links, records, sides and last stones, and the free-record mask.
    std::vector<uint16_t> armOf_;
    std::vector<uint16_t> armParent_;
    std::vector<uint16_t> armRecord_;
    std::vector<uint16_t> armLast_;
    std::vector<uint8_t> armSide_;
    // Scratch of the territory count: member chains per empty region.
    std::vector<uint16_t> chainNext_;
    std::vector<uint16_t> chainHead_;
    std::vector<uint16_t> chainTail_;
    std::vector<uint64_t> freeMask_;

    bool rebuildPending_ = false;  // groups lag behind the stones (see Settle)
    unsigned cellEdits_ = 0;       // bumped by sides changed outside the engine
    // Set for good once GetQiZi has handed out a cell: from then on the cells may change
    // behind the board's back, and the engine compares them before every move.
    bool cellsExposed_ = false;

    bool midMove_ = false;            // a capture is being reported
    unsigned captures_ = 0;           // groups whose cells are cleared
    unsigned recordsCleared_ = 0;     // of those, groups whose records are cleared too
    unsigned captureStart_[4] = {};   // first cell of each captured group in killedCells_
    unsigned captureRecord_[4] = {};  // its record, known once the groups were rebuilt
    std::vector<std::pair<uint16_t, unsigned>> killedCells_;  // (cell index, old word)
};
