// A set of board points (the liberties of a group) as a bitmap of floor(n*n/32)+1
// words, point (x, y) at bit x + y*n. The same layout travels on the wire.
#pragma once

#include "vexo/core/export.h"

// Words of a point bitmap for a board of n lines.
constexpr unsigned GoBitmapWords(unsigned n) {
    return n * n / 32 + 1;
}

class VEXO_API CChessQi {
  public:
    // No storage; such a set must not be used.
    CChessQi() = default;
    // An empty set for a board of n lines (bitmap from VEXO_MALLOC, zeroed).
    explicit CChessQi(unsigned n);
    CChessQi(const CChessQi&) = delete;
    CChessQi& operator=(const CChessQi&) = delete;
    ~CChessQi();

    // Precondition (all point operations): x, y < n.
    void AddQi(unsigned x, unsigned y);
    int IsQi(unsigned x, unsigned y) const;
    int IsInDragon(unsigned x, unsigned y) const { return IsQi(x, y); }
    // Number of board points in the set: the liberty count.
    unsigned ShuQi() const;
    void Dump() {}

    const unsigned* GetBitmap() const { return bitmap_; }
    unsigned GetWordCount() const { return bitmap_ ? GoBitmapWords(size_) : 0; }
    unsigned GetGameSize() const { return size_; }

  private:
    unsigned* bitmap_ = nullptr;
    unsigned size_ = 0;
};
