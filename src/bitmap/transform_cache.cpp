#include "vexo/bitmap/transform_cache.h"

#include <atomic>
#include <utility>

#include "vexo/core/intrusive_list.h"

namespace {

std::atomic<size_t> g_defaultBudget{size_t(16) << 20};

}  // namespace

CTransformBitmap::~CTransformBitmap() {
    delete picture;
}

bool TransformKeyEqual(const CTransformBitmap* a, const CTransformBitmap* b) {
    return a->keyFlag == b->keyFlag && a->rect.w == b->rect.w && a->rect.h == b->rect.h &&
           a->origin.x == b->origin.x && a->origin.y == b->origin.y && a->origin.z == b->origin.z &&
           a->angle == b->angle && a->viewDistance == b->viewDistance;
}

void CTransformBitmapCache::SetDefaultByteBudget(size_t bytes) {
    g_defaultBudget.store(bytes);
}

size_t CTransformBitmapCache::GetDefaultByteBudget() {
    return g_defaultBudget.load();
}

CTransformBitmapCache::CTransformBitmapCache() : budget_(g_defaultBudget.load()) {}

CTransformBitmapCache::~CTransformBitmapCache() {
    Clear();
}

size_t CTransformBitmapCache::EntryBytes(const CTransformBitmap* e) {
    if (e->pictureBytes) {
        return e->pictureBytes;
    }
    const size_t w = e->rect.w > 0 ? size_t(e->rect.w) : 0;
    const size_t h = e->rect.h > 0 ? size_t(e->rect.h) : 0;
    return w * h * 4;
}

void CTransformBitmapCache::Unlink(CTransformBitmap* e) {
    vexo::core::ListOf(first, last, count).Unlink(e);
}

void CTransformBitmapCache::Append(CTransformBitmap* e) {
    vexo::core::ListOf(first, last, count).PushBack(e);
}

void CTransformBitmapCache::AddCache(CTransformBitmap* entry) {
    Append(entry);
    entry->counted_ = EntryBytes(entry);
    bytes_ += entry->counted_;
    Evict(entry);
}

void CTransformBitmapCache::Evict(const CTransformBitmap* keep) {
    while (bytes_ > budget_ && first && first != keep) {
        CTransformBitmap* e = first;
        Unlink(e);
        bytes_ -= e->counted_;
        delete e;
    }
}

bool CTransformBitmapCache::GetCache(CTransformBitmap* probe) {
    for (CTransformBitmap* e = first; e; e = e->next) {
        if (TransformKeyEqual(e, probe)) {
            probe->picture = e->picture;
            std::swap(probe->rect, e->rect);
            if (e != last) {
                Unlink(e);
                Append(e);
            }
            return true;
        }
    }
    return false;
}

void CTransformBitmapCache::Clear() {
    for (CTransformBitmap* e = vexo::core::ListOf(first, last, count).TakeAll(); e;) {
        CTransformBitmap* next = e->next;
        delete e;
        e = next;
    }
    bytes_ = 0;
}

void CTransformBitmapCache::SetByteBudget(size_t bytes) {
    budget_ = bytes;
    Evict(last);
}

bool CTransformBitmapCache::CheckInvariants() const {
    if (!vexo::core::CheckList(first, last, count)) {
        return false;
    }
    size_t bytes = 0;
    for (const CTransformBitmap* e = first; e; e = e->next) {
        bytes += e->counted_;
    }
    return bytes == bytes_;
}
