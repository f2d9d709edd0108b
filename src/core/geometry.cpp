#include "vexo/core/geometry.h"

#include <algorithm>

#include "vexo/core/memory.h"

namespace {

struct Centre {
    int x;
    int y;
};

Centre CentreOf(const WRect* r) {
    return {r->x + r->w / 2, r->y + r->h / 2};
}

}  // namespace

bool CRectOp::BottomOverTop(const WRect* a, const WRect* b) {
    return a->y + a->h < b->y;
}
bool CRectOp::TopLowBottom(const WRect* a, const WRect* b) {
    return b->y + b->h < a->y;
}
bool CRectOp::RightBeforeLeft(const WRect* a, const WRect* b) {
    return a->x + a->w < b->x;
}
bool CRectOp::LeftAfterRight(const WRect* a, const WRect* b) {
    return b->x + b->w < a->x;
}

bool CRectOp::TopLeft(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return ca.x < cb.x && ca.y < cb.y;
}
bool CRectOp::TopRight(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return cb.x < ca.x && ca.y < cb.y;
}
bool CRectOp::BottomLeft(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return ca.x < cb.x && cb.y < ca.y;
}
bool CRectOp::BottomRight(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return cb.x < ca.x && cb.y < ca.y;
}
bool CRectOp::Top(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return ca.x == cb.x && ca.y < cb.y;
}
bool CRectOp::Bottom(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return ca.x == cb.x && cb.y < ca.y;
}
bool CRectOp::Left(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return ca.x < cb.x && ca.y == cb.y;
}
bool CRectOp::Right(const WRect* a, const WRect* b) {
    Centre ca = CentreOf(a), cb = CentreOf(b);
    return cb.x < ca.x && ca.y == cb.y;
}

bool CRectOp::IsRectSame(const WRect* a, const WRect* b) {
    return a->x == b->x && a->y == b->y && a->w == b->w && a->h == b->h;
}

bool CRectOp::IsPtIn(int px, int py, const WRect* r) {
    return r->x <= px && px <= r->x + r->w && r->y <= py && py <= r->y + r->h;
}

bool CRectOp::IsPtIn(const WPoint* p, const WRect* r) {
    return IsPtIn(p->x, p->y, r);
}

namespace {

bool Inside(const WRect* outer, const WRect* inner) {
    return inner->x >= outer->x && inner->y >= outer->y &&
           inner->x + inner->w <= outer->x + outer->w && inner->y + inner->h <= outer->y + outer->h;
}

}  // namespace

WRect* CRectOp::IsRectContain(WRect* a, WRect* b) {
    if (Inside(a, b)) {
        return a;
    }
    if (Inside(b, a)) {
        return b;
    }
    return nullptr;
}

void CRectOp::ZoomRect(const WRect* src, WRect* dst, float scale) {
    const float fw = static_cast<float>(src->w);
    const float fh = static_cast<float>(src->h);
    const float cx = static_cast<float>(src->x) + fw / 2;
    const float cy = static_cast<float>(src->y) + fh / 2;
    const float nw = fw * scale;
    const float nh = fh * scale;
    dst->w = static_cast<int32_t>(nw);
    dst->h = static_cast<int32_t>(nh);
    dst->x = static_cast<int32_t>(cx - nw / 2);
    dst->y = static_cast<int32_t>(cy - nh / 2);
}

int CRectOp::CalDirty(const WRect* a, const WRect* b, WRect*& pieces) {
    pieces = nullptr;
    if (IsRectSame(a, b)) {
        return 0;
    }
    WRect in;
    if (!IntersectRect(&in, a, b)) {
        auto* copy = static_cast<WRect*>(VEXO_MALLOC(sizeof(WRect)));
        if (copy == nullptr) {
            return 0;
        }
        *copy = *a;
        pieces = copy;
        return 1;
    }
    if (in.w == a->w && in.h == a->h) {
        return 0;
    }
    auto* out = static_cast<WRect*>(VEXO_MALLOC(8 * sizeof(WRect)));
    if (out == nullptr) {
        return 0;
    }
    pieces = out;
    // Grid lines of a cut around the intersection.
    const int cols[4] = {a->x, in.x, in.x + in.w, a->x + a->w};
    const int rows[4] = {a->y, in.y, in.y + in.h, a->y + a->h};
    // (column, row) of the eight outer cells in the order callers rely on.
    static constexpr int kOrder[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0},
                                         {2, 0}, {2, 1}, {2, 2}, {1, 2}};
    int n = 0;
    for (const auto& cell : kOrder) {
        const int w = cols[cell[0] + 1] - cols[cell[0]];
        const int h = rows[cell[1] + 1] - rows[cell[1]];
        if (w > 0 && h > 0) {
            WRect piece(cols[cell[0]], rows[cell[1]], w, h);
            out[n++] = piece;
        }
    }
    return n;
}

bool IntersectRect(WRect* out, const WRect* a, const WRect* b) {
    const int ax = a->x, ay = a->y, bx = b->x, by = b->y;
    const int ar = a->x + a->w - 1, ab = a->y + a->h - 1;
    const int br = b->x + b->w - 1, bb = b->y + b->h - 1;
    if (ax > br || ay > bb || bx > ar || by > ab) {
        if (out != nullptr) {
            out->x = out->y = out->w = out->h = 0;
        }
        return false;
    }
    if (out != nullptr) {
        out->x = std::max(ax, bx);
        out->y = std::max(ay, by);
        out->w = std::min(ar, br) - out->x + 1;
        out->h = std::min(ab, bb) - out->y + 1;
    }
    return true;
}

void UnionRect(WRect* out, const WRect* a, const WRect* b) {
    const int x = std::min(a->x, b->x);
    const int y = std::min(a->y, b->y);
    const int r = std::max(a->x + a->w, b->x + b->w);
    const int bottom = std::max(a->y + a->h, b->y + b->h);
    out->x = x;
    out->y = y;
    out->w = r - x;
    out->h = bottom - y;
}
