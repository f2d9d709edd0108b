// The cache of finished perspective projections: the key hash and its index, the
// least-recently-used list and the byte budget.
#include "vexo/bitmap/transform_cache.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <utility>

#include "vexo/core/intrusive_list.h"

namespace {

std::atomic<size_t> g_defaultBudget{size_t(16) << 20};

// Equal keys hash equally: the floats by value (0 and -0 alike; a NaN never matches, so
// its hash does not matter).
size_t KeyHash(const CTransformBitmap* e) {
    auto word = [](float f) { return uint64_t(std::bit_cast<uint32_t>(f == 0.0f ? 0.0f : f)); };
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(e->keyFlag);
    mix(uint32_t(e->rect.w));
    mix(uint32_t(e->rect.h));
    mix(uint32_t(e->origin.x));
    mix(uint32_t(e->origin.y));
    mix(uint32_t(e->origin.z));
    mix(word(e->angle));
    mix(word(e->viewDistance));
    mix(static_cast<uint8_t>(e->quality));
    return size_t(h ^ (h >> 29));
}

}  // namespace

struct CTransformBitmapCache::Index {
    std::unordered_multimap<size_t, CTransformBitmap*> byKey;

    // Different keys can share a hash, and equal keys can be listed twice, so the entry is singled
    // out by its address.
    void Erase(CTransformBitmap* e) {
        auto [it, end] = byKey.equal_range(KeyHash(e));
        for (; it != end; ++it) {
            if (it->second == e) {
                byKey.erase(it);
                return;
            }
        }
    }
};

CTransformBitmap::~CTransformBitmap() {
    delete picture;
}

bool TransformKeyEqual(const CTransformBitmap* a, const CTransformBitmap* b) {
    return a->keyFlag == b->keyFlag && a->rect.w == b->rect.w && a->rect.h == b->rect.h &&
           a->origin.x == b->origin.x && a->origin.y == b->origin.y && a->origin.z == b->origin.z &&
           a->angle == b->angle && a->viewDistance == b->viewDistance && a->quality == b->quality;
}

void CTransformBitmapCache::SetDefaultByteBudget(size_t bytes) {
    g_defaultBudget.store(bytes);
}

size_t CTransformBitmapCache::GetDefaultByteBudget() {
    return g_defaultBudget.load();
}

// The default is read once, so a later SetDefaultByteBudget reaches only caches built after it. A
// failed index allocation leaves index_ null, and lookups then walk the list.
CTransformBitmapCache::CTransformBitmapCache()
    : budget_(g_defaultBudget.load()), index_(new (std::nothrow) Index) {}

CTransformBitmapCache::~CTransformBitmapCache() {
    Clear();
    delete index_;
}

// A nonzero pictureBytes wins; otherwise four bytes per pixel are assumed, so 100 by 50 counts
// 20000, and a negative side counts as 0.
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
    // The charge is stored so that Evict later subtracts exactly what was added, even if the
    // entry's fields have changed by then.
    entry->counted_ = EntryBytes(entry);
    bytes_ += entry->counted_;
    if (index_) {
        try {
            index_->byKey.emplace(KeyHash(entry), entry);
        } catch (const std::bad_alloc&) {
            // Without room for the index, lookups walk the list: slower, still right.
            delete index_;
            index_ = nullptr;
        }
    }
    // The new entry is spared even when it exceeds the budget alone. With a budget of 16 MB,
    // adding 8 to a cached 10 gives 18, so the 10 is freed.
    Evict(entry);
}

void CTransformBitmapCache::Evict(const CTransformBitmap* keep) {
    while (bytes_ > budget_ && first && first != keep) {
        CTransformBitmap* e = first;
        if (index_) {
            // This must come before the delete, since Erase hashes the entry's key.
            index_->Erase(e);
        }
        Unlink(e);
        bytes_ -= e->counted_;
        delete e;
    }
}

// The probe borrows the picture, which the entry still owns. As ~CTransformBitmap deletes picture,
// the borrowed pointer must be cleared before the probe is destroyed, and it dangles once the
// entry is evicted.
void CTransformBitmapCache::Hit(CTransformBitmap* e, CTransformBitmap* probe) {
    probe->picture = e->picture;
    // Width and height are part of the matched key, so the swap leaves the entry's hash as it was.
    std::swap(probe->rect, e->rect);
    if (e != last) {
        Unlink(e);
        Append(e);
    }
}

bool CTransformBitmapCache::GetCacheByWalk(CTransformBitmap* probe) {
    for (CTransformBitmap* e = first; e; e = e->next) {
        if (TransformKeyEqual(e, probe)) {
            Hit(e, probe);
            return true;
        }
    }
    return false;
}

bool CTransformBitmapCache::GetCache(CTransformBitmap* probe) {
    if (!index_) {
        return GetCacheByWalk(probe);
    }
    CTransformBitmap* found = nullptr;
    int matches = 0;
    auto [it, end] = index_->byKey.equal_range(KeyHash(probe));
    for (; it != end; ++it) {
        if (TransformKeyEqual(it->second, probe)) {
            found = it->second;
            ++matches;
        }
    }
    if (matches > 1) {
        // The walk takes the least recently used duplicate and Hit moves it to the end, so two
        // equal entries are returned in turn.
        return GetCacheByWalk(probe);  // the same key twice: the list order decides
    }
    if (!found) {
        return false;
    }
    Hit(found, probe);
    return true;
}

void CTransformBitmapCache::Clear() {
    for (CTransformBitmap* e = vexo::core::ListOf(first, last, count).TakeAll(); e;) {
        CTransformBitmap* next = e->next;
        delete e;
        e = next;
    }
    bytes_ = 0;
    if (index_) {
        index_->byKey.clear();
    }
}

void CTransformBitmapCache::SetByteBudget(size_t bytes) {
    budget_ = bytes;
    // The latest entry survives even a budget of 0; on an empty list the loop ends at once.
    Evict(last);
}

bool CTransformBitmapCache::CheckInvariants() const {
    if (!vexo::core::CheckList(first, last, count)) {
        return false;
    }
    size_t bytes = 0;
    for (const CTransformBitmap* e = first; e; e = e->next) {
        if (index_) {
            bool indexed = false;
            auto [it, end] = index_->byKey.equal_range(KeyHash(e));
            for (; it != end && !indexed; ++it) {
                indexed = it->second == e;
            }
            if (!indexed) {
                return false;
            }
        }
        bytes += e->counted_;
    }
    // Every listed entry was found in the index, so equal sizes also rule out stale index entries.
    return bytes == bytes_ && (!index_ || index_->byKey.size() == size_t(count));
}
