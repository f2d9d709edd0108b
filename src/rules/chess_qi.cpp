// A liberty set: a bitmap of board points in the wire layout, and its count.
#include "vexo/rules/chess_qi.h"

#include <bit>
#include <cstring>

#include "vexo/core/memory.h"

CChessQi::CChessQi(unsigned n) : size_(n) {
    unsigned words = GoBitmapWords(n);
    bitmap_ = static_cast<unsigned*>(VEXO_MALLOC(static_cast<int>(words * sizeof(unsigned))));
    if (bitmap_) {
        std::memset(bitmap_, 0, words * sizeof(unsigned));
    }
}

CChessQi::~CChessQi() {
    VEXO_FREE(bitmap_);
}

void CChessQi::AddQi(unsigned x, unsigned y) {
    unsigned b = x + y * size_;
    bitmap_[b >> 5] |= 1u << (b & 31);
}

int CChessQi::IsQi(unsigned x, unsigned y) const {
    unsigned b = x + y * size_;
    return (bitmap_[b >> 5] >> (b & 31)) & 1u;
}

unsigned CChessQi::ShuQi() const {
    if (!bitmap_) {
        return 0;
    }
    // Bits beyond n*n are never set, so the words' population is the count.
    unsigned count = 0;
    for (unsigned i = 0, words = GoBitmapWords(size_); i < words; ++i) {
        count += static_cast<unsigned>(std::popcount(bitmap_[i]));
    }
    return count;
}
