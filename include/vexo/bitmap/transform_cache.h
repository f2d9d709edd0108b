// A cache of finished perspective projections: each entry holds one picture with the
// parameters that produced it, so a widget that draws the same turned shape again paints
// the picture instead of projecting anew. The key is the shape (keyFlag, rect's w and h,
// origin, angle, view distance; exact float equality) and the sample quality, never the
// position.
//
// Bounded: the cache keeps entries in least-recently-used order (a hit moves the entry to
// the tail) and, when an added entry takes the pictures it holds over its byte budget,
// deletes the least recently used ones (never the one just added). A turning animation
// makes a new key every frame; without the bound a long-lived client would grow without
// end.
// Threads: no lock; a cache is used from its widget's drawing only.
#pragma once

#include <cstddef>

#include "vexo/core/common_object.h"
#include "vexo/core/export.h"
#include "vexo/core/geometry.h"
#include "vexo/platform/sample_quality.h"

class VEXO_API CTransformBitmap : public CCommonObject {
  public:
    CTransformBitmap() = default;
    // Deletes picture (set it to null first to keep it).
    ~CTransformBitmap() override;

    // The projected picture with its screen rectangle (a CMemBitmap in the widgets' use:
    // the bitmap layer sees it through its base); owned by the entry.
    CCommonObject* picture = nullptr;
    // Bytes the picture holds, for the cache's budget; 0 counts as rect.w x rect.h x 4.
    size_t pictureBytes = 0;
    bool keyFlag = false;
    WRect rect;  // w and h are part of the key; x and y where the picture was last shown
    WPoint origin;
    float angle = 0;
    float viewDistance = 0;
    CTransformBitmap* next = nullptr;
    CTransformBitmap* prev = nullptr;
    // How the picture was sampled; part of the key, so that a change of quality does not
    // show pictures made the other way.
    vexo::platform::SampleQuality quality = vexo::platform::SampleQuality::kNearest;

  private:
    friend class CTransformBitmapCache;
    size_t counted_ = 0;  // what the cache counted for this entry when it was added
};

class VEXO_API CTransformBitmapCache : public CCommonObject {
  public:
    // The budget of caches made from now on (default 16 MiB). Thread-safe.
    static void SetDefaultByteBudget(size_t bytes);
    static size_t GetDefaultByteBudget();

    CTransformBitmapCache();
    ~CTransformBitmapCache() override;

    // Appends entry (not in any cache) as the most recently used; the cache owns it. Then
    // evicts least recently used entries while the total is over the budget.
    void AddCache(CTransformBitmap* entry);
    // On a key match: probe->picture = the entry's (which keeps it), the probe's and
    // the entry's rect are exchanged, the entry becomes the most recently used; true.
    // Otherwise nothing changes; false. Of two entries with one key, the one nearer the
    // least recently used end wins. Found through a hash index of the keys, so the cost
    // does not grow with the number of entries; a cached entry's key must not change.
    bool GetCache(CTransformBitmap* probe);
    // The same, found by walking the list from the least recently used end: the plain
    // form that GetCache must agree with.
    bool GetCacheByWalk(CTransformBitmap* probe);
    // No effect: entries leave through Clear and eviction only.
    void DeleteCache(CTransformBitmap*) {}
    // Deletes every entry with its picture.
    void Clear();

    // The budget of this cache in bytes of pictures (evicts at once when lowered).
    void SetByteBudget(size_t bytes);
    size_t GetByteBudget() const { return budget_; }
    // Bytes the entries' pictures hold.
    size_t GetByteCount() const { return bytes_; }
    // True when the links agree with count and the byte total, and the index holds
    // exactly the listed entries.
    bool CheckInvariants() const;

    CTransformBitmap* first = nullptr;  // least recently used
    CTransformBitmap* last = nullptr;   // most recently used
    int count = 0;

  private:
    struct Index;  // the key index (private, so the exported layout stays ours)

    void Unlink(CTransformBitmap* e);
    void Append(CTransformBitmap* e);
    void Evict(const CTransformBitmap* keep);
    void Hit(CTransformBitmap* e, CTransformBitmap* probe);
    static size_t EntryBytes(const CTransformBitmap* e);

    size_t budget_;
    size_t bytes_ = 0;
    Index* index_ = nullptr;  // owned; null when it could not be kept (walks instead)
};

// True when a and b have the same key.
VEXO_API bool TransformKeyEqual(const CTransformBitmap* a, const CTransformBitmap* b);
