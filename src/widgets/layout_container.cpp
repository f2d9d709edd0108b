// The constraint container and the grid containers.
#include "vexo/widgets/layout_container.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "vexo/core/intrusive_list.h"
#include "vexo/core/memory.h"

namespace {

// One rule, in the 16-bit arithmetic of constraints.
int16_t Rule(int32_t kind, int32_t value, const WRect& c, const CWidget* prev) {
    // Keeps the low 16 bits as a signed number: 65535 becomes -1.
    const int32_t v = int16_t(uint16_t(value & 0xFFFF));
    WRect p;
    if (prev != nullptr) {
        p = prev->rect;
    }
    int32_t r = 0;
    switch (kind & 0xFFFF) {
        case WC_FROM_LEFT:
        case WC_FROM_TOP:
            r = v;
            break;
        case WC_FROM_RIGHT:
            // A negative value moves in from the edge: width 200 and -50 give 150.
            r = c.w + v;
            break;
        case WC_FROM_BOTTOM:
            r = c.h + v;
            break;
        case WC_PERCENT_WIDTH:
            // The product is 64-bit so it cannot overflow; the division drops the fraction, so 50
            // percent of 101 is 50.
            r = int32_t(int64_t(v) * c.w / 100);
            break;
        case WC_PERCENT_HEIGHT:
            r = int32_t(int64_t(v) * c.h / 100);
            break;
        case WC_CENTER_X:
            r = c.w / 2 + v;
            break;
        case WC_CENTER_Y:
            r = c.h / 2 + v;
            break;
        case WC_PREV_LEFT:
            r = prev != nullptr ? p.x + v : v;
            break;
        case WC_PREV_RIGHT:
            // A sibling at x 10, 40 wide, with value 5 gives 55; the first child has no sibling
            // and gets 5.
            r = prev != nullptr ? p.x + p.w + v : v;
            break;
        case WC_PREV_TOP:
            r = prev != nullptr ? p.y + v : v;
            break;
        case WC_PREV_BOTTOM:
            r = prev != nullptr ? p.y + p.h + v : v;
            break;
        default:
            r = 0;
            break;
    }
    // The result wraps too: 40000 becomes -25536.
    return int16_t(uint16_t(uint32_t(r) & 0xFFFF));
}

bool SameConstraint(const WidgetConstraint& a, const WidgetConstraint& b) {
    return a.xKind == b.xKind && a.xValue == b.xValue && a.wKind == b.wKind &&
           a.wValue == b.wValue && a.yKind == b.yKind && a.yValue == b.yValue &&
           a.hKind == b.hKind && a.hValue == b.hValue && a.flag == b.flag;
}

// "H:1,x,0,w,h,1,": block (x, 0, w, h) of a picture, drawn once.
void BlockCommand(char (&out)[64], int x, int w, int h) {
    std::snprintf(out, sizeof out, "H:1,%d,0,%d,%d,1,", x, w, h);
}

}  // namespace

CConstraintContainer::~CConstraintContainer() {
    // Children may outlive the container, so they must not keep pointers to the copies freed
    // below.
    for (CWidget* c = firstChild; c != nullptr; c = c->next) {
        if (Owns(c->constraint)) {
            c->constraint = nullptr;
        }
    }
    for (WidgetConstraint* k : copies_) {
        VEXO_FREE(k);
    }
}

// copies_ holds the structures made by SetConstraint; a constraint that came from elsewhere is not
// freed here.
bool CConstraintContainer::Owns(const WidgetConstraint* c) const {
    return c != nullptr && std::find(copies_.begin(), copies_.end(), c) != copies_.end();
}

int CConstraintContainer::RemoveWidget(CWidget* child) {
    if (child != nullptr && Owns(child->constraint)) {
        // Leaves the list before it is freed, or the destructor would free it again.
        copies_.erase(std::find(copies_.begin(), copies_.end(), child->constraint));
        VEXO_FREE(child->constraint);
        child->constraint = nullptr;
    }
    return CContainerWidget::RemoveWidget(child);
}

int CConstraintContainer::SetConstraint(CWidget* child, const WidgetConstraint* c, CWidget*) {
    if (child == nullptr || c == nullptr) {
        return -1;
    }
    if (child->constraint == nullptr) {
        auto* copy = static_cast<WidgetConstraint*>(VEXO_MALLOC(sizeof(WidgetConstraint)));
        if (copy == nullptr) {
            return -1;
        }
        try {
            // Recorded before the child gets it, so a failed push_back leaves the child unchanged.
            copies_.push_back(copy);
        } catch (const std::bad_alloc&) {
            VEXO_FREE(copy);
            return -1;
        }
        *copy = *c;
        child->constraint = copy;
    } else if (!SameConstraint(*child->constraint, *c)) {
        *child->constraint = *c;
    } else {
        return 0;
    }
    // Starts at child: siblings after it may be placed relative to it.
    DoLayout(child, nullptr);
    return 0;
}

int CConstraintContainer::LayoutWidget(CWidget* child) {
    const WidgetConstraint& k = *child->constraint;
    WRect c;
    CContainerWidget* owner = child->GetContainer();
    (owner != nullptr ? owner : this)->GetRect(&c);
    const CWidget* prev = child->prev;
    int x = Rule(k.xKind, k.xValue, c, prev);
    int y = Rule(k.yKind, k.yValue, c, prev);
    int w = Rule(k.wKind, k.wValue, c, prev);
    int h = Rule(k.hKind, k.hValue, c, prev);
    WRect o;
    child->GetRect(&o);
    // Centred in both x and width: the child keeps its width and xValue is ignored. In a container
    // 200 wide a child 50 wide gets x 75.
    if (k.xKind == WC_CENTER_X && k.wKind == WC_CENTER_X) {
        w = o.w;
        x = (c.w - o.w) / 2;
    }
    if (k.hKind == WC_KEEP) {
        h = o.h;
    }
    if (k.wKind == WC_KEEP) {
        w = o.w;
    }
    // Vertically either kind is enough; yValue is ignored and the child keeps its height.
    if (k.yKind == WC_CENTER_Y || k.hKind == WC_CENTER_Y) {
        h = o.h;
        y = (c.h - o.h) / 2;
    }
    child->SetRect(x, y, w, h);
    // Tells the second pass of DoLayout which children were placed this time.
    child->laidOut = true;
    return 0;
}

int CConstraintContainer::DoLayout(CWidget* start, WRect*) {
    // A null start lays out every child that has a constraint; otherwise the ones before start
    // keep their place. The walk goes forward because a rule may read the previous sibling's new
    // rectangle.
    bool on = start == nullptr;
    for (CWidget* c = firstChild; c != nullptr; c = c->next) {
        on = on || c == start;
        if (on && c->constraint != nullptr) {
            LayoutWidget(c);
        }
    }
    WRect u;
    for (CWidget* c = firstChild; c != nullptr; c = c->next) {
        if (!c->laidOut) {
            continue;
        }
        WRect r;
        c->GetRect(&r);
        // Width 0 stands for no rectangle yet, so the first one is taken as it is.
        if (u.w == 0) {
            u = r;
        } else {
            UnionRect(&u, &u, &r);
        }
        c->laidOut = false;
    }
    // Grows the container first so that the repaint covers the new size.
    ExtendBoundary(&u);
    InvalidateClientArea(nullptr);
    return 0;
}

int CConstraintContainer::ExtendBoundary(WRect* r) {
    WRect m;
    GetRect(&m);
    auto farEdge = [](int32_t at, int32_t size) {
        return int32_t(std::min<int64_t>(int64_t(at) + size, INT32_MAX));
    };
    // Grows the container but never shrinks it: at 100 wide, a child at x 80 and 50 wide makes it
    // 130.
    m.w = std::max(m.w, farEdge(r->x, r->w));
    m.h = std::max(m.h, farEdge(r->y, r->h));
    SetRect(&m, true);
    return 0;
}

bool CGridContainer::SetGridProperty(int c, int r, int cw, int ch) {
    cols = c;
    rows = r;
    cellWidth = cw;
    cellHeight = ch;
    WRect m;
    GetRect(&m);
    const int64_t usedW = int64_t(c) * cw, usedH = int64_t(r) * ch;
    // Refusing negative counts also keeps the divisors below from reaching zero.
    if (usedW > m.w || usedH > m.h || c < 0 || r < 0) {
        return false;
    }
    // The free space is split into one gap more than there are columns: 320 - 3 * 80 leaves 80, in
    // 4 gaps of 20.
    hGap = int(float(m.w - usedW) / float(c + 1));
    vGap = int(float(m.h - usedH) / float(r + 1));
    return true;
}

void CGridContainer::InsertItem(CWidget* item, int col, int row) {
    // Columns and rows count from 1: with gap 20 and width 80, column 2 starts at 2 * 20 + 1 * 80
    // = 120.
    WRect r(col * hGap + (col - 1) * cellWidth, row * vGap + (row - 1) * cellHeight, cellWidth,
            cellHeight);
    item->SetRect(&r, true);
    InsertWidget(item, ZORDER_NORMAL);
}

CMenuProperty* CMenuProperty::Clone(CMenuProperty* p) {
    auto* c = new (std::nothrow) CMenuProperty(*p);
    if (c != nullptr) {
        // The copied links would still lead into p's list.
        c->next = nullptr;
        c->prev = nullptr;
    }
    return c;
}

CGridMenuContainer::~CGridMenuContainer() {
    for (CImageWidget* item : items_) {
        RemoveWidget(item);
        delete item;
    }
    if (bkImage != nullptr) {
        RemoveWidget(bkImage);
        delete bkImage;
    }
    for (CMenuProperty* p = firstMenu; p != nullptr;) {
        CMenuProperty* next = p->next;
        delete p;
        p = next;
    }
}

bool CGridMenuContainer::SetBkGround(const char* path, int w, int h) {
    auto* bk = new CImageWidget;
    char command[64];
    BlockCommand(command, 0, w, h);
    // Loaded before the old background goes, so a failure leaves that one in place.
    if (!bk->setImage(path, command)) {
        delete bk;
        return false;
    }
    if (bkImage != nullptr) {
        RemoveWidget(bkImage);
        delete bkImage;
    }
    bkImage = bk;
    bk->SetRect(0, 0, w, h);
    InsertWidget(bk, ZORDER_BACKGROUND);
    return true;
}

bool CGridMenuContainer::AddMenu(CMenuProperty* p) {
    auto* item = new CImageWidget;
    char command[64];
    BlockCommand(command, 0, p->width, p->height);
    char path[sizeof p->imagePath + 1] = {};
    std::memcpy(path, p->imagePath, sizeof p->imagePath);  // terminated even if p is not
    // A picture that fails to load and a failed clone both end as null, so one branch cleans up.
    CMenuProperty* copy = item->setImage(path, command) ? CMenuProperty::Clone(p) : nullptr;
    if (copy == nullptr) {
        delete item;
        return false;
    }
    std::memcpy(copy->imagePath, path, sizeof copy->imagePath - 1);
    copy->imagePath[sizeof copy->imagePath - 1] = '\0';
    vexo::core::ListOf(firstMenu, lastMenu, menuCount_).PushBack(copy);
    // items_ and props_ grow together: the same index must give a widget and its properties, as
    // ShowPicture relies on.
    items_.push_back(item);
    props_.push_back(copy);
    item->SetPayLoad(reinterpret_cast<uintptr_t>(copy));
    InsertItem(item, p->col, p->row);
    return true;
}

void CGridMenuContainer::ShowPicture(CImageWidget* item, bool hover) {
    // item must be in items_. The hover picture is the block right of the normal one: with width
    // 80 it starts at x 80.
    const size_t i = size_t(std::find(items_.begin(), items_.end(), item) - items_.begin());
    const CMenuProperty* q = props_[i];
    char command[64];
    BlockCommand(command, hover ? q->width : 0, q->width, q->height);
    item->setImage(q->imagePath, command);
}

int CGridMenuContainer::HandleEvent(int code, intptr_t data, int) {
    if (code != WEVENT_MOUSE_MOVE || data == 0) {
        return 0;
    }
    // The children's rectangles are in this container's client coordinates: so is the
    // point once converted (a menu anywhere on the screen hovers exactly).
    WPoint p = *reinterpret_cast<const WPoint*>(data);
    ScreenToClient(&p.x, &p.y, nullptr);
    CImageWidget* hit = nullptr;
    // From the last child back, so where menus overlap the later child wins.
    for (CWidget* c = lastChild; c != nullptr && hit == nullptr; c = c->prev) {
        if (c == bkImage || !CRectOp::IsPtIn(&p, &c->rect)) {
            continue;
        }
        auto it = std::find(items_.begin(), items_.end(), c);
        if (it != items_.end()) {
            hit = *it;
        }
    }
    if (hit != nullptr) {
        ShowPicture(hit, true);
    }
    if (hoverItem != nullptr && hoverItem != hit) {
        ShowPicture(hoverItem, false);
        hoverItem->InvalidateContent(nullptr);
    }
    if (hit != nullptr && hoverItem != hit) {
        hit->InvalidateContent(nullptr);
    }
    // The comparisons above need the former item, so it is replaced last.
    hoverItem = hit;
    return 0;
}
