#include "vexo/rules/chess_qi.h"

#include <bit>
#include <cstring>

#include "vexo/core/memory.h"

CChessQi::CChessQi(unsigned n) : m_size(n) {
    unsigned words = GoBitmapWords(n);
    m_bitmap = static_cast<unsigned*>(VEXO_MALLOC(static_cast<int>(words * sizeof(unsigned))));
    if (m_bitmap) {
        std::memset(m_bitmap, 0, words * sizeof(unsigned));
    }
}

CChessQi::~CChessQi() {
    VEXO_FREE(m_bitmap);
}

void CChessQi::AddQi(unsigned x, unsigned y) {
    unsigned b = x + y * m_size;
    m_bitmap[b >> 5] |= 1u << (b & 31);
}

int CChessQi::IsQi(unsigned x, unsigned y) const {
    unsigned b = x + y * m_size;
    return (m_bitmap[b >> 5] >> (b & 31)) & 1u;
}

unsigned CChessQi::ShuQi() const {
    if (!m_bitmap) {
        return 0;
    }
    // Bits beyond n*n are never set, so the words' population is the count.
    unsigned count = 0;
    for (unsigned i = 0, words = GoBitmapWords(m_size); i < words; ++i) {
        count += static_cast<unsigned>(std::popcount(m_bitmap[i]));
    }
    return count;
}
