// Text on drawing contexts: metrics, measuring, single-line output and boxed layout.
#include <algorithm>

#include "core/alloc_boundary.h"
#include "text_internal.h"
#include "vexo/platform/dc.h"

namespace vexo::platform {

namespace {

// Glyphs may overhang their cell (italics, negative side bearings): the changed area
// reported to a window is the cell widened by half a line on each side, within clip.
Rect Overhang(const Rect& cell, int lineHeight, const Rect& clip) {
    int pad = lineHeight / 2 + 1;
    return Rect{std::max(clip.left, cell.left - pad), cell.top,
                std::min(clip.right, cell.right + pad), cell.bottom};
}

struct Line {
    size_t begin, end;  // code point range
    int width;
};

// Drops '&' prefix marks: "&&" becomes one '&', "&x" becomes "x".
void StripPrefixes(std::vector<uint32_t>& cps) {
    size_t o = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
        if (cps[i] == '&') {
            if (i + 1 < cps.size() && cps[i + 1] == '&') {
                cps[o++] = '&';
                ++i;
            }
            continue;
        }
        cps[o++] = cps[i];
    }
    cps.resize(o);
}

bool IsSpace(uint32_t c) {
    return c == ' ' || c == '\t';
}

// Greedy breaking of [b, e) into lines no wider than maxWidth, between words; a word
// wider than the line stays whole on its own line. Spaces at a break are dropped. The
// line's width grows word by word (Advance from the width so far), so a long text costs
// one pass instead of measuring each line again from its start for every word.
void BreakWords(FontFace& f, const std::vector<uint32_t>& cps, size_t b, size_t e, int maxWidth,
                int tab, std::vector<Line>& out) VEXO_REQUIRES(text::EngineMutex()) {
    auto saturated = [](int64_t w) { return int(std::min<int64_t>(w, INT32_MAX)); };
    size_t lineBegin = b, i = b;
    size_t lastFitEnd = b;  // end of the last word that fits on the current line
    int64_t fitWidth = 0;   // width of [lineBegin, lastFitEnd)
    bool haveWord = false;
    while (i < e) {
        size_t wordBegin = i;
        while (wordBegin < e && IsSpace(cps[wordBegin]))
            ++wordBegin;
        size_t wordEnd = wordBegin;
        while (wordEnd < e && !IsSpace(cps[wordEnd]))
            ++wordEnd;
        if (wordBegin == e) {
            break;
        }
        // Width of [lineBegin, wordEnd).
        const size_t from = haveWord ? lastFitEnd : lineBegin;
        const int64_t w =
            f.Advance(haveWord ? fitWidth : 0, cps.data() + from, wordEnd - from, tab);
        if (haveWord && w > maxWidth) {
            out.push_back(Line{lineBegin, lastFitEnd, saturated(fitWidth)});
            lineBegin = wordBegin;
            haveWord = false;
            i = wordBegin;
            continue;
        }
        haveWord = true;
        lastFitEnd = wordEnd;
        fitWidth = w;
        i = wordEnd;
    }
    size_t end = haveWord ? lastFitEnd : lineBegin;
    out.push_back(Line{lineBegin, end, haveWord ? saturated(fitWidth) : 0});
}

}  // namespace

bool CDrawContext::GetTextMetrics(TextMetrics* out) const {
    if (!out) {
        return false;
    }
    *out = EffectiveFont().GetMetrics();
    return true;
}

Size CDrawContext::GetTextExtent(const char* text, int len) const {
    // Out of memory: an empty size.
    return core::OnBadAlloc(Size{}, [&] {
        std::vector<uint32_t> cps = text::Decode(text, len);
        const Font& font = EffectiveFont();
        if (!font.Face()) {
            return Size{};
        }
        CLockGuard lock(text::EngineMutex());
        FontFace& f = *font.Face();
        return Size{f.Measure(cps.data(), cps.size(), 0), f.metrics.height};
    });
}

bool CDrawContext::TextOut(int x, int y, const char* text, int len) {
    // Out of memory: false (glyphs drawn before the failure stay).
    return core::OnBadAlloc(false, [&] {
        Bitmap* b = GetSelectedBitmap();
        const Font& font = EffectiveFont();
        if (!b || !text || !font.Face()) {
            return false;
        }
        std::vector<uint32_t> cps = text::Decode(text, len);
        DevOffset o = Offset();
        int64_t dx = x + o.x, dy = y + o.y;
        Rect clip{0, 0, b->Width(), b->Height()};
        CLockGuard lock(text::EngineMutex());
        FontFace& f = *font.Face();
        int width = f.Measure(cps.data(), cps.size(), 0);
        Rect cell{int(std::clamp<int64_t>(dx, 0, clip.right)),
                  int(std::clamp<int64_t>(dy, 0, clip.bottom)),
                  int(std::clamp<int64_t>(dx + width, 0, clip.right)),
                  int(std::clamp<int64_t>(dy + f.metrics.height, 0, clip.bottom))};
        if (state_.bkMode == kOpaque && !cell.IsEmpty()) {
            CDrawContext::FillSolidRectDevice(b, cell, state_.bkColor);
        }
        text::DrawRun(b, dx, dy, clip, f, cps.data(), cps.size(), 0, state_.textColor);
        NotifyChanged(Overhang(cell, f.metrics.height, clip));
        return true;
    });
}

int CDrawContext::DrawText(const char* text, int len, Rect* r, unsigned format) {
    // Out of memory: 0 (lines drawn before the failure stay).
    return core::OnBadAlloc(0, [&] {
        const Font& font = EffectiveFont();
        if (!text || !r || !font.Face()) {
            return 0;
        }
        std::vector<uint32_t> cps = text::Decode(text, len);
        if (!(format & kDtNoPrefix)) {
            StripPrefixes(cps);
        }
        const bool single = format & kDtSingleLine;
        CLockGuard lock(text::EngineMutex());
        FontFace& f = *font.Face();
        const int tab = (format & kDtExpandTabs) ? 8 * f.metrics.aveCharWidth : 0;
        const int boxWidth = std::max(
            0, int(std::clamp<int64_t>(int64_t(r->right) - r->left, INT32_MIN, INT32_MAX)));
        // Lines: at line feeds unless single line, then at word breaks when asked.
        std::vector<Line> lines;
        size_t b = 0;
        for (size_t i = 0; i <= cps.size(); ++i) {
            bool atEnd = i == cps.size();
            bool lf = !atEnd && !single && (cps[i] == '\n' || cps[i] == '\r');
            if (!atEnd && !lf) {
                continue;
            }
            if ((format & kDtWordBreak) && !single) {
                BreakWords(f, cps, b, i, boxWidth, tab, lines);
            } else {
                lines.push_back(Line{b, i, f.Measure(cps.data() + b, i - b, tab)});
            }
            if (lf && cps[i] == '\r' && i + 1 < cps.size() && cps[i + 1] == '\n') {
                ++i;
            }
            b = i + 1;
        }
        if (single) {
            // Control characters of a single line draw as spaces.
            for (uint32_t& c : cps) {
                if (c == '\n' || c == '\r') {
                    c = ' ';
                }
            }
        }
        const int lineHeight =
            f.metrics.height + ((format & kDtExternalLeading) ? f.metrics.externalLeading : 0);
        // Many short lines of a tall font pass the int range: 64 bits, saturated where it
        // leaves as an int.
        const int64_t total = int64_t{lineHeight} * int64_t(lines.size());
        int widest = 0;
        for (const Line& l : lines)
            widest = std::max(widest, l.width);
        if (format & kDtCalcRect) {
            r->right = int(std::clamp<int64_t>(int64_t(r->left) + widest, INT32_MIN, INT32_MAX));
            r->bottom = int(std::clamp<int64_t>(int64_t(r->top) + total, INT32_MIN, INT32_MAX));
            return int(std::min<int64_t>(total, INT32_MAX));
        }
        int64_t top = r->top;
        if (single && (format & kDtVCenter)) {
            top = r->top + (int64_t(r->bottom) - r->top - lineHeight) / 2;
        } else if (single && (format & kDtBottom)) {
            top = int64_t(r->bottom) - lineHeight;
        }
        int result = int(std::clamp<int64_t>(top - r->top + total, INT32_MIN, INT32_MAX));
        Bitmap* bm = GetSelectedBitmap();
        if (!bm) {
            return result;
        }
        DevOffset o = Offset();
        Rect clip{0, 0, bm->Width(), bm->Height()};
        if (!(format & kDtNoClip)) {
            clip.left = int(std::clamp<int64_t>(r->left + o.x, 0, clip.right));
            clip.top = int(std::clamp<int64_t>(r->top + o.y, 0, clip.bottom));
            clip.right = int(std::clamp<int64_t>(r->right + o.x, clip.left, clip.right));
            clip.bottom = int(std::clamp<int64_t>(r->bottom + o.y, clip.top, clip.bottom));
        }
        Rect changed{};
        for (size_t li = 0; li < lines.size(); ++li) {
            const Line& l = lines[li];
            int64_t x = r->left;
            if (format & kDtCenter) {
                x = r->left + (int64_t(boxWidth) - l.width) / 2;
            } else if (format & kDtRight) {
                x = int64_t(r->right) - l.width;
            }
            int64_t dx = x + o.x, dy = top + int64_t(li) * lineHeight + o.y;
            Rect cell{int(std::clamp<int64_t>(dx, clip.left, clip.right)),
                      int(std::clamp<int64_t>(dy, clip.top, clip.bottom)),
                      int(std::clamp<int64_t>(dx + l.width, clip.left, clip.right)),
                      int(std::clamp<int64_t>(dy + lineHeight, clip.top, clip.bottom))};
            if (cell.IsEmpty()) {
                continue;
            }
            if (state_.bkMode == kOpaque) {
                FillSolidRectDevice(bm, cell, state_.bkColor);
            }
            text::DrawRun(bm, dx, dy, clip, f, cps.data() + l.begin, l.end - l.begin, tab,
                          state_.textColor);
            changed = changed.IsEmpty()
                          ? cell
                          : Rect{std::min(changed.left, cell.left), std::min(changed.top, cell.top),
                                 std::max(changed.right, cell.right),
                                 std::max(changed.bottom, cell.bottom)};
        }
        NotifyChanged(changed.IsEmpty() ? changed : Overhang(changed, lineHeight, clip));
        return result;
    });
}

}  // namespace vexo::platform
