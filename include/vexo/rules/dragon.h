// A group of points: the stones of one side joined through their four neighbours, or
// an empty region during a territory count. Points are held as a bitmap of
// floor(n*n/32)+1 words, point (x, y) at bit x + y*n (the layout of the wire).
#pragma once

#include "vexo/core/export.h"
#include "vexo/rules/chess_qi.h"

class CWeiQiModel;
class CDragonIndexSource;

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

    void SetSide(unsigned side) { m_side = side; }
    unsigned GetSide() const { return m_side; }
    void SetIndex(unsigned index) { m_index = index; }
    // A record the rules engine reports may learn its index only when asked.
    unsigned GetIndex() const { return m_indexSource ? ResolveIndex() : m_index; }
    int IsDragonUsed() const { return m_used; }
    // Points added since the record was last cleared (adding a point twice counts twice).
    unsigned GetSize() const { return m_count; }

    // Marks the record used, makes (x, y) its last point and adds it. Precondition: x, y < n.
    void AddIntoDragon(unsigned x, unsigned y) {
        m_used = 1;
        m_lastX = x;
        m_lastY = y;
        ++m_count;
        unsigned b = x + y * m_size;
        m_bitmap[b >> 5] |= 1u << (b & 31);
    }
    int IsInDragon(unsigned x, unsigned y) const {
        unsigned b = x + y * m_size;
        return (m_bitmap[b >> 5] >> (b & 31)) & 1u;
    }
    // Unused, empty, size 0; side, index and last point stay.
    void ClearDragon();
    // The last point added: for a group of one stone, that stone.
    void GetJieZi(unsigned& x, unsigned& y) const {
        x = m_lastX;
        y = m_lastY;
    }
    void Dump() {}

    const unsigned* GetBitmap() const { return m_bitmap; }
    unsigned GetWordCount() const { return m_words; }
    unsigned GetGameSize() const { return m_size; }
    // Set by the territory count on an empty region that touches both sides.
    int GetMixedBorder() const { return m_mixed; }
    void SetMixedBorder(int mixed) { m_mixed = mixed; }

  private:
    friend class CWeiQiModel;
    // Board records share one block of words owned by the board.
    void AttachBoardWords(unsigned n, unsigned* words);
    unsigned ResolveIndex() const;

    unsigned m_side = 0;
    unsigned* m_bitmap = nullptr;
    unsigned m_size = 0;
    int m_used = 0;
    unsigned m_count = 0;
    unsigned m_lastX = 0;
    unsigned m_lastY = 0;
    mutable unsigned m_index = 0;
    unsigned m_words = 0;
    int m_mixed = 0;
    bool m_ownsBitmap = false;
    mutable CDragonIndexSource* m_indexSource = nullptr;  // not owned
};
