#include "vexo/rules/dragon.h"

#include <cstring>

#include "rules/dragon_index_source.h"
#include "vexo/core/memory.h"

namespace {

unsigned* AllocWords(unsigned words) {
    auto* p = static_cast<unsigned*>(VEXO_MALLOC(static_cast<int>(words * sizeof(unsigned))));
    if (p) {
        std::memset(p, 0, words * sizeof(unsigned));
    }
    return p;
}

}  // namespace

CDragon::CDragon(unsigned side, unsigned n)
    : m_side(side), m_size(n), m_words(GoBitmapWords(n)), m_ownsBitmap(true) {
    m_bitmap = AllocWords(m_words);
}

CDragon::CDragon(unsigned side, const unsigned* words, unsigned n) : CDragon(side, n) {
    if (m_bitmap && words) {
        std::memcpy(m_bitmap, words, m_words * sizeof(unsigned));
    }
}

CDragon::~CDragon() {
    if (m_ownsBitmap) {
        VEXO_FREE(m_bitmap);
    }
}

void CDragon::ClearDragon() {
    m_used = 0;
    m_count = 0;
    if (m_bitmap) {
        std::memset(m_bitmap, 0, m_words * sizeof(unsigned));
    }
}

void CDragon::AttachBoardWords(unsigned n, unsigned* words) {
    if (m_ownsBitmap) {
        VEXO_FREE(m_bitmap);
    }
    m_size = n;
    m_words = GoBitmapWords(n);
    m_bitmap = words;
    m_ownsBitmap = false;
}

unsigned CDragon::ResolveIndex() const {
    CDragonIndexSource* source = m_indexSource;
    m_indexSource = nullptr;
    m_index = source->IndexOf(*this);
    return m_index;
}
