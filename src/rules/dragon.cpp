// A group record: its own bitmap or a slice of its board's block, and the index a record
// reported before its position was known finds on demand.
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
    : side_(side), size_(n), words_(GoBitmapWords(n)), ownsBitmap_(true) {
    bitmap_ = AllocWords(words_);
}

CDragon::CDragon(unsigned side, const unsigned* words, unsigned n) : CDragon(side, n) {
    if (bitmap_ && words) {
        std::memcpy(bitmap_, words, words_ * sizeof(unsigned));
    }
}

CDragon::~CDragon() {
    if (ownsBitmap_) {
        VEXO_FREE(bitmap_);
    }
}

void CDragon::ClearDragon() {
    used_ = 0;
    count_ = 0;
    if (bitmap_) {
        std::memset(bitmap_, 0, words_ * sizeof(unsigned));
    }
}

void CDragon::AttachBoardWords(unsigned n, unsigned* words) {
    if (ownsBitmap_) {
        VEXO_FREE(bitmap_);
    }
    size_ = n;
    words_ = GoBitmapWords(n);
    bitmap_ = words;
    ownsBitmap_ = false;
}

unsigned CDragon::ResolveIndex() const {
    vexo::rules::DragonIndexSource* source = indexSource_;
    indexSource_ = nullptr;
    index_ = source->IndexOf(*this);
    return index_;
}
