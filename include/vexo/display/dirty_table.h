// Dirty records and their list: a record asks for one screen rectangle to be copied
// from one memory bitmap with an opacity; a table is an ordered list of records that
// owns them and can merge touching neighbours into fewer, larger copies.
// Threads: no lock. A surface's table is changed by its drawing thread and by the
// compositor under the display manager's lock; the screen buffer's only inside a flush.
#pragma once

// SDL's rectangle has the same name as this record, and the name is part of libvexo's
// binary interface, so the two cannot be declared in one translation unit.
#ifdef SDL_rect_h_
#error \
    "vexo/display/dirty_table.h declares the class SDL_Rect, which SDL's own SDL_Rect clashes with: include SDL's headers and vexo's display, widgets or animation headers (or vexo/vexo.h) in separate source files, or include only the layers you need (vexo/core.h, vexo/net.h, vexo/rules.h, vexo/game.h, ...)"
#endif

#include "vexo/core/common_object.h"
#include "vexo/core/export.h"

class CMemBitmap;

// What the compositor does with a record after drawing it.
enum : unsigned {
    kDrawOpOnce = 0,        // drawn at the next flush, then removed and deleted
    kDrawOpSuspended = 1,   // the next flush skips it and makes it persistent again
    kDrawOpPersistent = 2,  // drawn at every flush and kept (a new record's value)
};

// One dirty record. A compiler error "redefinition of SDL_Rect" that points here means a
// file included SDL's headers after this one: the error message above says what to do.
// 64-bit layout: the base (48 bytes), x, y, w, h, alpha, the bitmap
// and the two links (8 bytes each), the two flags and drawOp: 104 bytes in all.
class VEXO_API SDL_Rect : public CCommonObject {
  public:
    SDL_Rect() = default;

    void SetDrawOp(unsigned op) { drawOp = op; }
    unsigned GetDrawOp() const { return drawOp; }
    bool IsBackGround() const { return background; }
    bool IsPlusOffset() const { return plusOffset; }
    // A new unlinked record with the same rectangle, alpha, bitmap and flags, and draw
    // operation persistent whatever this one's is. The caller owns it.
    SDL_Rect* Clone() const;

    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int alpha = 0;                 // 0 to 255; 255 is opaque
    CMemBitmap* bitmap = nullptr;  // supplies the pixels; not owned
    SDL_Rect* next = nullptr;
    SDL_Rect* prev = nullptr;
    bool plusOffset = false;  // stored and reported only
    bool background = false;  // a saved background: copied opaquely, never transformed
    unsigned drawOp = kDrawOpPersistent;
};

// An ordered, doubly linked list of records that owns them. first and last are null
// exactly when the table is empty.
class VEXO_API CDirtyTable : public CCommonObject {
  public:
    CDirtyTable() = default;
    // capacity is stored and limits nothing.
    explicit CDirtyTable(int capacity) : capacity(capacity) {}
    // Deletes every record.
    ~CDirtyTable() override;

    int GetCount() const { return count; }
    // Appends r (unlinked, in no other table) at the tail.
    void Add(SDL_Rect* r);
    // Inserts r (unlinked) before the head.
    void AddToHead(SDL_Rect* r);
    // Inserts r (unlinked) right after pos, which stands in this table.
    void InsertAfter(SDL_Rect* pos, SDL_Rect* r);
    // Unlinks r and returns 1 (the caller owns it again); 0 when r is not in the table.
    int Remove(SDL_Rect* r);
    // Deletes every record.
    void Clear();
    // b becomes the bounding box of a and b.
    static void MergeRect(const SDL_Rect* a, SDL_Rect* b);
    // b becomes the overlap of a and b (width or height 0 when they do not overlap).
    static void IntersectRect(const SDL_Rect* a, SDL_Rect* b);
    // Merges each record into the one kept before it when both name the same bitmap and
    // alpha and they touch or overlap in one column (same x and w) or one row (same y
    // and h); one pass from the head, so only list neighbours merge.
    void MergeNeighborRect();
    // True when count matches the links and first/last are null exactly when empty.
    bool CheckInvariants() const;

    int capacity = 0;
    int count = 0;
    SDL_Rect* first = nullptr;
    SDL_Rect* last = nullptr;

  private:
    void Unlink(SDL_Rect* r);
};
