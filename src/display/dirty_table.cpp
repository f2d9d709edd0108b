// Dirty records and their table: adding, unlinking, and merging touching neighbours.
#include "vexo/display/dirty_table.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "vexo/core/intrusive_list.h"

static_assert(sizeof(void*) != 8 || sizeof(SDL_Rect) == 104, "layout documented in the header");

namespace {

// Right or bottom edge in 64 bits, so extreme records do not overflow.
int64_t End(int pos, int size) {
    return int64_t(pos) + size;
}

int ClampInt(int64_t v) {
    return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// The spans [a, a + an] and [b, b + bn] meet (bounds included).
bool SpansMeet(int a, int an, int b, int bn) {
    return (b >= a && b <= End(a, an)) || (a >= b && a <= End(b, bn));
}

// Merging is allowed only where the union is exactly a rectangle: same bitmap and alpha, the same
// extent on one axis, and spans that meet on the other. With equal x and w, y 0, h 10 joins y 10,
// h 5 but not y 11.
bool CanMerge(const SDL_Rect* prev, const SDL_Rect* cur) {
    if (prev->bitmap != cur->bitmap || prev->alpha != cur->alpha) {
        return false;
    }
    if (prev->x == cur->x && prev->w == cur->w) {
        return SpansMeet(prev->y, prev->h, cur->y, cur->h);
    }
    if (prev->y == cur->y && prev->h == cur->h) {
        return SpansMeet(prev->x, prev->w, cur->x, cur->w);
    }
    return false;
}

}  // namespace

// The list links are not copied: the clone is in no table, and the caller owns it.
SDL_Rect* SDL_Rect::Clone() const {
    auto* r = new SDL_Rect;
    r->x = x;
    r->y = y;
    r->w = w;
    r->h = h;
    r->alpha = alpha;
    r->bitmap = bitmap;
    r->plusOffset = plusOffset;
    r->background = background;
    return r;
}

CDirtyTable::~CDirtyTable() {
    Clear();
}

void CDirtyTable::Add(SDL_Rect* r) {
    vexo::core::ListOf(first, last, count).PushBack(r);
}

void CDirtyTable::AddToHead(SDL_Rect* r) {
    vexo::core::ListOf(first, last, count).PushFront(r);
}

void CDirtyTable::InsertAfter(SDL_Rect* pos, SDL_Rect* r) {
    vexo::core::ListOf(first, last, count).InsertAfter(pos, r);
}

// Takes r out without deleting it, so the caller has to.
void CDirtyTable::Unlink(SDL_Rect* r) {
    vexo::core::ListOf(first, last, count).Unlink(r);
}

int CDirtyTable::Remove(SDL_Rect* r) {
    return vexo::core::ListOf(first, last, count).Remove(r) ? 1 : 0;
}

void CDirtyTable::Clear() {
    SDL_Rect* it = vexo::core::ListOf(first, last, count).TakeAll();
    while (it) {
        SDL_Rect* next = it->next;
        delete it;
        it = next;
    }
}

// Grows b to the bounding box of both; a and b's other fields stay as they are.
void CDirtyTable::MergeRect(const SDL_Rect* a, SDL_Rect* b) {
    const int x = std::min(a->x, b->x);
    const int y = std::min(a->y, b->y);
    const int64_t right = std::max(End(a->x, a->w), End(b->x, b->w));
    const int64_t bottom = std::max(End(a->y, a->h), End(b->y, b->h));
    b->x = x;
    b->y = y;
    b->w = ClampInt(right - x);
    b->h = ClampInt(bottom - y);
}

// Cuts b down to the common area. Without one a size becomes 0: x 0, w 10 against x 20, w 5 gives
// x 20 and 10 - 20, hence w 0.
void CDirtyTable::IntersectRect(const SDL_Rect* a, SDL_Rect* b) {
    const int x = std::max(a->x, b->x);
    const int y = std::max(a->y, b->y);
    const int64_t w = std::min(End(a->x, a->w), End(b->x, b->w)) - x;
    const int64_t h = std::min(End(a->y, a->h), End(b->y, b->h)) - y;
    b->x = x;
    b->y = y;
    b->w = w > 0 ? ClampInt(w) : 0;
    b->h = h > 0 ? ClampInt(h) : 0;
}

// Compares list neighbours only, so the order of the remaining records is kept.
void CDirtyTable::MergeNeighborRect() {
    SDL_Rect* prev = first;
    if (!prev) {
        return;
    }
    SDL_Rect* cur = prev->next;
    while (cur) {
        SDL_Rect* next = cur->next;
        if (CanMerge(prev, cur)) {
            // prev absorbs cur and stays the one compared next, so a run collapses in one pass:
            // strips of h 10 at y 0, 10 and 20 become one of h 30.
            MergeRect(cur, prev);
            Unlink(cur);
            delete cur;
        } else {
            prev = cur;
        }
        cur = next;
    }
}

bool CDirtyTable::CheckInvariants() const {
    return vexo::core::CheckList(first, last, count);
}
