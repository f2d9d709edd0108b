// A group of points: the stones of one side joined through their four neighbours, or
// an empty region during a territory count. Points are held as a bitmap of
// floor(n*n/32)+1 words, point (x, y) at bit x + y*n (the layout of the wire).
#pragma once

#include "vexo/core/export.h"
#include "vexo/rules/chess_qi.h"

class CWeiQiModel;
namespace vexo::rules {
class DragonIndexSource;
class GoPosition;
}  // namespace vexo::rules

class VEXO_API CDragon {
  public:
    // No storage; such a record must not be used.
    CDragon() = default;
    // An empty, unused record of the given side for a board of n lines.
    CDragon(unsigned side, unsigned n);
    // The same with the bitmap copied from `words` (GoBitmapWords(n) words); still
    // unused and of size 0.
    CDragon(unsigned side, const unsigned* words, unsigned n);
    CDragon(const CDragon&) = delete;
    CDragon& operator=(const CDragon&) = delete;
    ~CDragon();

    void SetSide(unsigned side) { side_ = side; }
    unsigned GetSide() const { return side_; }
    void SetIndex(unsigned index) { index_ = index; }
    // A record the rules engine reports may learn its index only when asked.
    unsigned GetIndex() const { return indexSource_ ? ResolveIndex() : index_; }
    int IsDragonUsed() const { return used_; }
    // Points added since the record was last cleared (adding a point twice counts twice).
    unsigned GetSize() const { return count_; }

    // Marks the record used, makes (x, y) its last point and adds it. Precondition: x, y < n.
    void AddIntoDragon(unsigned x, unsigned y) {
        used_ = 1;
        lastX_ = x;
        lastY_ = y;
        ++count_;
        unsigned b = x + y * size_;
        bitmap_[b >> 5] |= 1u << (b & 31);
    }
    int IsInDragon(unsigned x, unsigned y) const {
        unsigned b = x + y * size_;
        return (bitmap_[b >> 5] >> (b & 31)) & 1u;
    }
    // Unused, empty, size 0; side, index and last point stay.
    void ClearDragon();
    // The last point added: for a group of one stone, that stone.
    void GetJieZi(unsigned& x, unsigned& y) const {
        x = lastX_;
        y = lastY_;
    }
    void Dump() {}

    const unsigned* GetBitmap() const { return bitmap_; }
    unsigned GetWordCount() const { return words_; }
    unsigned GetGameSize() const { return size_; }
    // Set by the territory count on an empty region that touches both sides.
    int GetMixedBorder() const { return mixed_; }
    void SetMixedBorder(int mixed) { mixed_ = mixed; }

  private:
    friend class CWeiQiModel;
    friend class vexo::rules::GoPosition;  // fills the records it reports
    // Board records share one block of words owned by the board.
    void AttachBoardWords(unsigned n, unsigned* words);
    unsigned ResolveIndex() const;

    unsigned side_ = 0;
    unsigned* bitmap_ = nullptr;
    unsigned size_ = 0;
    int used_ = 0;
    unsigned count_ = 0;
    unsigned lastX_ = 0;
    unsigned lastY_ = 0;
    mutable unsigned index_ = 0;
    unsigned words_ = 0;
    int mixed_ = 0;
    bool ownsBitmap_ = false;
    mutable vexo::rules::DragonIndexSource* indexSource_ = nullptr;  // not owned
};
