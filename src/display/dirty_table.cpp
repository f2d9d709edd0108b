#include "vexo/display/dirty_table.h"

#include <algorithm>
#include <climits>
#include <cstdint>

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
    r->next = nullptr;
    r->prev = last;
    if (last) {
        last->next = r;
    } else {
        first = r;
    }
    last = r;
    ++count;
}

void CDirtyTable::AddToHead(SDL_Rect* r) {
    r->prev = nullptr;
    r->next = first;
    if (first) {
        first->prev = r;
    } else {
        last = r;
    }
    first = r;
    ++count;
}

void CDirtyTable::InsertAfter(SDL_Rect* pos, SDL_Rect* r) {
    r->prev = pos;
    r->next = pos->next;
    if (pos->next) {
        pos->next->prev = r;
    } else {
        last = r;
    }
    pos->next = r;
    ++count;
}

void CDirtyTable::Unlink(SDL_Rect* r) {
    if (r->prev) {
        r->prev->next = r->next;
    } else {
        first = r->next;
    }
    if (r->next) {
        r->next->prev = r->prev;
    } else {
        last = r->prev;
    }
    r->next = r->prev = nullptr;
    --count;
}

int CDirtyTable::Remove(SDL_Rect* r) {
    for (SDL_Rect* it = first; it; it = it->next) {
        if (it == r) {
            Unlink(r);
            return 1;
        }
    }
    return 0;
}

void CDirtyTable::Clear() {
    SDL_Rect* it = first;
    while (it) {
        SDL_Rect* next = it->next;
        delete it;
        it = next;
    }
    first = last = nullptr;
    count = 0;
}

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

void CDirtyTable::MergeNeighborRect() {
    SDL_Rect* prev = first;
    if (!prev) {
        return;
    }
    SDL_Rect* cur = prev->next;
    while (cur) {
        SDL_Rect* next = cur->next;
        if (CanMerge(prev, cur)) {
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
    if ((first == nullptr) != (last == nullptr) || (first == nullptr) != (count == 0)) {
        return false;
    }
    int n = 0;
    const SDL_Rect* prev = nullptr;
    for (const SDL_Rect* it = first; it; it = it->next) {
        if (it->prev != prev || ++n > count) {
            return false;
        }
        prev = it;
    }
    return n == count && prev == last;
}
