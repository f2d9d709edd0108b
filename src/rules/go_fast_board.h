// Incrementally kept groups and liberties of a Go position, for the rules engine's fast
// path. It decides a move (legal, captures, ko) without rebuilding the board's group
// records, and it can tell which record the board's group scan would give a captured
// group (scanning only as far as that group's last stone). The engine produces the full
// records only when somebody reads them.
//
// Owned by one board (its GoPosition) and used only on the thread that uses the board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rules/dragon_index_source.h"
#include "vexo/rules/qizi.h"

namespace vexo::rules {

// What a move does to its neighbours, as masks over the four neighbours (bit k: neighbour
// k, in the order up, down, left, right), and the enemy groups it captures (with one stone
// of each, in neighbour order).
struct FastPlan {
    unsigned empty = 0;    // the empty neighbours
    unsigned friends = 0;  // the neighbours of the mover's side
    unsigned captured = 0;
    uint16_t capturedStone[4];
    uint16_t capturedSize[4];
};

class FastBoard final : public DragonIndexSource {
  public:
    static constexpr uint16_t kNone = 0xFFFF;  // no point (the ko point of Try)
    // The group slot of an empty point and of the wall: never handed out, its sets and counts
    // take the writes of the branch-free updates and are never read as a group's.
    static constexpr uint16_t kNoGroup = 0;
    static constexpr uint8_t kWall = 3;  // the side of the point beyond the edge
    using Plan = FastPlan;

    // What the board's records would hold for a captured group.
    struct CapturedGroup {
        unsigned record;  // group position the board's scan gives it
        bool known;       // record found (else left to IndexOf)
        unsigned size;
        unsigned lastPoint;     // the stone the scan adds last (cell index)
        unsigned lastX, lastY;  // and its coordinates
    };

    explicit FastBoard(unsigned n);

    // Rebuilds everything from the cells' sides (n*n cells).
    void Load(const CQiZi* cells);
    // Every group has a liberty: the state in which Try and Play are exact.
    bool IsNormal() const { return normal_; }
    // True when every cell's side is the one this board holds.
    bool Matches(const CQiZi* cells) const;
    // Side at cell index p.
    unsigned ColorAt(unsigned p) const { return color_[p]; }

    enum Verdict { kRefused, kLegal, kNeedsScanOrder };
    // Judges a stone of `color` (1 or 2) at empty point p: legal when it captures or keeps
    // a liberty and does not retake the one-stone ko at point `ko` (kNone: none). When it
    // retakes the ko and also takes another single stone, the answer depends on which the
    // group scan meets first (each single capture moves the ko point): kNeedsScanOrder.
    Verdict Try(unsigned p, unsigned color, unsigned ko, Plan& plan) const;
    // Plays a move that Try accepted with this plan, captures included.
    void Play(unsigned p, unsigned color, const Plan& plan);
    // The first half of Play: the stone is placed and joined, the captured groups are still
    // on the board. Then Describe and finally RemoveCaptured.
    void Place(unsigned p, unsigned color, const Plan& plan);
    // Fills out[] with the captured groups of the plan. With `records` they come in record
    // order (found by the record scan, or by scan order when that is the same); a record
    // not found is left to IndexOf (known false).
    void Describe(const Plan& plan, CapturedGroup* out, bool records);
    void RemoveCaptured(const Plan& plan);
    // Writes the points of the group of stone q into out and returns their number; with
    // `bits`, also sets their bits there (board bitmap layout, GoBitmapWords words).
    unsigned StonesOf(unsigned q, uint16_t* out, unsigned* bits) const;
    // Clears the cells of the plan's captured groups (between Place and RemoveCaptured).
    void ClearCapturedCells(const Plan& plan, CQiZi* cells) const;

    // The index the scan gives a captured group still on this board, from its last point
    // (GetJieZi) as Describe gave it.
    unsigned IndexOf(const CDragon& record) override;

    // Checks every stored group against a fresh flood fill (for tests).
    bool CheckInvariants() const;

  private:
    // Per group slot: its pseudo-liberties (each pair of a stone and an empty neighbour
    // counts one; the points' sum and the sum of their squares tell one liberty from
    // several), its size, and the first and the last of its stones in scan order (their keys
    // x * n + y): groups only grow or go, so both are kept through joins. The stones
    // themselves are the group's ring (next_).
    struct Counts {
        uint16_t libs, size;
        uint32_t sum, squares;
        uint16_t first, last;
    };
    static bool InAtari(const Counts& c);
    uint16_t NewGroup();
    // Group `from` (with stone fromStone) joins group `to` (with stone toStone).
    void MergeInto(uint16_t to, unsigned toStone, uint16_t from, unsigned fromStone);
    template <class F>
    void ForEachStone(unsigned start, F f) const;
    void RemoveGroup(uint16_t g, unsigned stone);  // a stone of g
    void RemoveStone(unsigned q, uint16_t g);
    void SetColor(unsigned p, unsigned color);
    void PutColor(unsigned p, unsigned color);
    void ClearColor(unsigned p);
    void ShiftNeighbours(unsigned q, int sign);
    void AddEmptyNeighbours(unsigned p, unsigned empty, Counts& c) const;
    void Join(unsigned p, const Plan& plan);
    unsigned CaptureList(unsigned p, unsigned takes, unsigned ko, Plan& plan) const;
    // Runs the record scan from the first column whose stored state is stale through
    // column lastX, row lastY (where the last group that matters ends); column lastX's
    // runs go to the spare row.
    void ScanRecords(unsigned lastX, unsigned lastY);
    unsigned RecordOf(unsigned q, unsigned spareColumn) const;
    bool InScanOrder(unsigned count, const unsigned* firstKeys, const unsigned* lastKeys,
                     CapturedGroup* out) const;
    bool RecordsGrow(unsigned fa, unsigned fb, unsigned lb) const;
    bool RecordsAgree(const CapturedGroup* out, unsigned count, unsigned lastKey);

    unsigned n_, points_, words_;
    // Per mask of the four neighbours (up, down, left, right: offsets -n, n, -1, 1), the sum
    // of their offsets and of the offsets' squares (modulo 2^32, as the counts are kept).
    uint32_t offsetSum_[16], offsetSquares_[16];
    std::vector<uint8_t> color_;   // side per cell index x + y*n
    const uint8_t* px_;            // x of each cell index (shared by boards of this size)
    const uint8_t* py_;            // y of each cell index
    const uint16_t* key_;          // place in scan order (x * n + y) of each cell index
    const uint16_t* pointAt_;      // cell index of each place in scan order
    std::vector<uint16_t> group_;  // group slot per stone, kNoGroup when empty (and the wall)
    // Per stone, the next stone of its group: a ring, so that walks take exactly the group's
    // size in steps and joins splice two rings by swapping two links.
    std::vector<uint16_t> next_;
    // Four neighbour points per point (up, down, left, right); off the board the point
    // n * n, whose side is kWall.
    const uint16_t* nbr_;
    std::vector<Counts> counts_;       // per group slot
    std::vector<uint16_t> freeSlots_;  // slots given back; never used ones from nextSlot_
    uint16_t nextSlot_ = 1;            // slot 0 is kNoGroup
    bool normal_ = true;

    // Each column's stones of each side as bits (bit y), black at 2x, white at 2x + 1.
    std::vector<uint32_t> columns_;
    // Words of a mask of free records, enough for every size.
    static constexpr size_t kMaskWords = 16;
    static_assert(kMaskWords * 64 >= 31 * 31);
    // The scan's state at the start of each column x (free records; row x: for each run
    // of column x - 1, by its top row, the record of its group), valid for x <=
    // checkValid_: a column depends only on the columns before it. Row n + 1 is spare;
    // rows are 32 entries long.
    std::unique_ptr<uint64_t[]> checkFree_;
    std::vector<uint16_t> checkRun_;
    unsigned checkValid_ = 0;
};

}  // namespace vexo::rules
