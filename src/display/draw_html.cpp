// Text with a few HTML-like tags: the tag reader and the word-by-word writer with its
// word wrapping.
#include "vexo/display/draw_html.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "vexo/platform/font.h"

using vexo::platform::CDcStateGuard;
using vexo::platform::CDrawContext;
using vexo::platform::Color;
using vexo::platform::LogFont;
using vexo::platform::Rect;

namespace {

// The low byte names the tag, and kClosing is a separate bit on top, so "</b>" reads as 0x101.
// kEnd and kSkip are negative and therefore have the kClosing bit set as well, so they must be
// tested before a code is split into its parts.
enum TagCode : int {
    kWord = 0,
    kBold = 1,
    kBreak = 2,
    kFont = 3,
    kItalic = 4,
    kParagraph = 5,
    kSub = 6,
    kSup = 7,
    kUnderline = 8,
    kClosing = 0x100,
    kEnd = -1,
    kSkip = -2,  // a closing token that is not a tag
};

// With attributes set, an opening tag may hold anything up to the next '>' or '<'; other tags need
// '>' right after the name. breaksLine makes the reader swallow the white space on both sides of
// the tag.
struct Tag {
    const char* name;
    int len;
    int code;
    bool attributes;
    bool breaksLine;
};

// Searched from the last entry to the first: the first whose name is a prefix wins.
constexpr Tag kTags[] = {
    {"b", 1, kBold, false, false},      {"br", 2, kBreak, false, true},
    {"em", 2, kItalic, false, false},   {"font", 4, kFont, true, false},
    {"i", 1, kItalic, false, false},    {"p", 1, kParagraph, false, true},
    {"strong", 6, kBold, false, false}, {"sub", 3, kSub, false, false},
    {"sup", 3, kSup, false, false},     {"u", 1, kUnderline, false, false},
};

// The bits combine into an index from 0 to 31 for HtmlWriter::fonts_, so another bit needs larger
// arrays there.
enum StyleBit : unsigned {
    kStyleBold = 1,
    kStyleItalic = 2,
    kStyleUnderline = 4,
    kStyleSup = 8,
    kStyleSub = 16
};

// These are the Win32 DrawText format bits; the caller's format is passed on to DrawText with
// them.
constexpr unsigned kDtCenter = 0x1, kDtRight = 0x2, kDtBottom = 0x8, kDtWordBreak = 0x10,
                   kDtSingleLine = 0x20, kDtTabStop = 0x80, kDtCalcRect = 0x400,
                   kDtNoPrefix = 0x800;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = Lower(c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 0;
}

struct Token {
    int code = kEnd;
    const char* start = nullptr;  // a word's bytes, or a font tag's whole token
    int len = 0;
    int nameEnd = 0;  // offset of the end of a tag name within the token
};

// Splits the text into words and tags without copying: tokens point into the caller's text, which
// must outlive them.
class Tokenizer {
  public:
    Tokenizer(const char* text, int length) : p_(text), end_(text + length) {}

    // Set when white space was passed since the last word, and kept across style tags, so "a <b>c"
    // still has its space. The writer clears it after each word; a line-breaking tag clears it
    // too.
    bool pendingSpace = false;

    Token Next();

  private:
    void SkipSpace() {
        while (p_ < end_ && IsSpace(*p_)) {
            ++p_;
        }
    }
    const Tag* Lookup(const char* name) const;
    Token ReadTag(const char* start);

    const char* p_;
    const char* end_;
};

// The comparison is bounded by the end of the text, not of the name. It cannot run past the name,
// because the characters that end a name occur in no table entry. Going backwards tries "br"
// before "b", so "<br>" is not taken for bold.
const Tag* Tokenizer::Lookup(const char* name) const {
    for (int i = int(std::size(kTags)) - 1; i >= 0; --i) {
        const auto& t = kTags[i];
        if (end_ - name < t.len) {
            continue;
        }
        bool match = true;
        for (int k = 0; k < t.len && match; ++k) {
            match = Lower(name[k]) == t.name[k];
        }
        if (match) {
            return &t;
        }
    }
    return nullptr;
}

// A word ends at white space or at '<', so "a<b>c</b>" gives two words with no pending space
// between them, and they are drawn joined.
Token Tokenizer::Next() {
    if (p_ < end_ && IsSpace(*p_)) {
        pendingSpace = true;
    }
    SkipSpace();
    Token tok;
    if (p_ >= end_) {
        return tok;
    }
    if (*p_ != '<') {
        tok.code = kWord;
        tok.start = p_;
        while (p_ < end_ && !IsSpace(*p_) && *p_ != '<') {
            ++p_;
        }
        tok.len = int(p_ - tok.start);
        return tok;
    }
    return ReadTag(p_);
}

// Moves at least past the '<', so a lone '<' becomes a one-character word and reading still
// advances. "<br/>" is a break, since its name "br/" starts with "br" and '>' follows. In "<br />"
// a space follows the name, so "<br" and "/>" come out as two words.
Token Tokenizer::ReadTag(const char* start) {
    const char* q = start + 1;
    const bool closing = q < end_ && *q == '/';
    if (closing) {
        ++q;
    }
    const char* name = q;
    while (q < end_ && !IsSpace(*q) && *q != '<' && *q != '>') {
        ++q;
    }
    const char* nameEnd = q;
    const Tag* tag = name < nameEnd ? Lookup(name) : nullptr;
    Token tok;
    tok.start = start;
    tok.nameEnd = int(nameEnd - start);
    // An opening font tag that is cut off by '<' or by the end of the text still counts. Its
    // closing form takes the stricter branch below.
    if (tag && tag->attributes && !closing) {
        while (q < end_ && *q != '>' && *q != '<') {
            ++q;
        }
        if (q < end_ && *q == '>') {
            ++q;
        }
        tok.code = tag->code;
    } else if (tag && q < end_ && *q == '>') {
        ++q;
        tok.code = tag->code | (closing ? kClosing : 0);
    } else {
        // Not a tag: an opening one is drawn as it stands, a closing one is dropped.
        if (q < end_ && *q == '>') {
            ++q;
        }
        p_ = q;
        tok.code = closing ? kSkip : kWord;
        tok.len = int(q - start);
        return tok;
    }
    p_ = q;
    tok.len = int(q - start);
    // The tag is not null here, as the branch without one has returned. Skipping the spaces after
    // a break keeps the next call from marking them as pending, which would indent the new line.
    if (tag->breaksLine) {
        pendingSpace = false;
    }
    if (tag->breaksLine || pendingSpace) {
        SkipSpace();
    }
    return tok;
}

int Sat(int64_t v) {
    return vexo::platform::SaturateToInt(v);
}

// Reads the colour of a font tag: " color=" right after the name, then an optional
// quote and '#', then six hexadecimal digits (others count as 0). False without it.
bool FontColour(const Token& tok, Color* out) {
    const char* p = tok.start + tok.nameEnd;
    const char* end = tok.start + tok.len;
    static constexpr char kAttr[] = " color=";
    constexpr int kAttrLen = sizeof(kAttr) - 1;
    if (end - p < kAttrLen) {
        return false;
    }
    for (int i = 0; i < kAttrLen; ++i) {
        if (Lower(p[i]) != kAttr[i]) {
            return false;
        }
    }
    p += kAttrLen;
    if (p < end && (*p == '\'' || *p == '"')) {
        ++p;
    }
    if (p < end && *p == '#') {
        ++p;
    }
    // Digits missing before the end of the token stay 0. For "#FF8000" the pairs give 255, 128 and
    // 0; for "#F>" the '>' counts as 0 and the result is 240, 0, 0.
    int digits[6] = {};
    for (int i = 0; i < 6 && p + i < end; ++i) {
        digits[i] = HexDigit(p[i]);
    }
    *out = vexo::platform::MakeColor(uint8_t(digits[0] * 16 + digits[1]),
                                     uint8_t(digits[2] * 16 + digits[3]),
                                     uint8_t(digits[4] * 16 + digits[5]));
    return true;
}

// Lays out and draws in one pass. x_ and y_ are offsets from the origin, kept in 64 bits and
// saturated only when a rectangle is made.
class HtmlWriter {
  public:
    HtmlWriter(CDrawContext* dc, Rect origin, int64_t lineWidth, unsigned format)
        : dc_(dc), left_(origin.left), top_(origin.top), lineWidth_(lineWidth), format_(format) {
        base_ = dc->GetCurrentFont();
        fonts_[0] = base_;
        made_[0] = true;
        // Measured once in the base font and used for every line, so style changes do not alter
        // the line spacing.
        lineHeight_ = dc->GetTextExtent("\xC5y", 2).cy;
    }

    void Run(Tokenizer& tz, const char* text);
    int64_t y() const { return y_; }
    int64_t widest() const { return widest_; }
    int64_t lineHeight() const { return lineHeight_; }

  private:
    void SelectStyle();
    void Word(const char* w, int len, bool spaceBefore);
    void FontTag(const Token& tok, bool closing);
    Rect Box(int64_t x0, int64_t x1) const;

    CDrawContext* dc_;
    int left_;
    int top_;
    int64_t lineWidth_;
    unsigned format_;
    vexo::platform::Font base_;
    vexo::platform::Font fonts_[32];
    bool made_[32] = {};
    // No style has this value, so the first word selects its font and measures the space even in
    // the plain style.
    int selected_ = -1;
    int64_t spaceWidth_ = 0;
    int64_t lineHeight_ = 0;
    int64_t x_ = 0;
    int64_t y_ = 0;
    int64_t widest_ = 0;
    unsigned style_ = 0;
    Color stack_[8] = {};
    int depth_ = 0;
    bool bottomSaved_ = false;
};

// Tags only change style_; the font is made when a word first needs it and then kept. Style 0 is
// the context's own font untouched, while every other style sets the weight to 400 or 700. Raised
// or lowered text takes seven tenths of the height: -13 becomes -9.
void HtmlWriter::SelectStyle() {
    if (int(style_) == selected_) {
        return;
    }
    if (!made_[style_]) {
        LogFont lf = base_.GetLogFont();
        lf.weight = (style_ & kStyleBold) ? 700 : 400;
        lf.italic = (style_ & kStyleItalic) != 0;
        lf.underline = (style_ & kStyleUnderline) != 0;
        if (style_ & (kStyleSup | kStyleSub)) {
            lf.height = lf.height * 7 / 10;
        }
        fonts_[style_] = vexo::platform::Font::Create(lf);
        made_[style_] = true;
    }
    dc_->SelectFont(fonts_[style_]);
    selected_ = int(style_);
    spaceWidth_ = dc_->GetTextExtent(" ", 1).cx;
}

Rect HtmlWriter::Box(int64_t x0, int64_t x1) const {
    return Rect{Sat(left_ + x0), Sat(top_ + y_), Sat(left_ + x1), Sat(top_ + y_ + lineHeight_)};
}

void HtmlWriter::Word(const char* w, int len, bool spaceBefore) {
    SelectStyle();
    const int64_t width = dc_->GetTextExtent(w, len).cx;
    // A word is not split: one wider than the line widens it for the rest of the text.
    lineWidth_ = std::max(lineWidth_, width);
    if (spaceBefore) {
        x_ += spaceWidth_;
        // Wrapping happens only at a space. With a line of 100, x_ at 60 and a space of 4, a word
        // of 30 ends at 94 and stays, while one of 50 would reach 114 and starts the next line at
        // 0. Without word break the line grows to 114 instead.
        if (x_ + width > lineWidth_) {
            if (format_ & kDtWordBreak) {
                y_ += lineHeight_;
                x_ = 0;
            } else {
                lineWidth_ = x_ + width;
            }
        }
    }
    // Measuring skips only the drawing; the positions advance the same way in both modes.
    if (!(format_ & kDtCalcRect)) {
        unsigned f = format_;
        if (style_ & kStyleSub) {
            // DrawText honours bottom alignment only for a single line, so both bits are needed to
            // set the smaller text at the foot of the line.
            f |= kDtSingleLine | kDtBottom;
        }
        Rect box = Box(x_, lineWidth_);
        dc_->DrawText(w, len, &box, f);
        // Words are drawn one by one, so the underline needs a space drawn between them. After a
        // wrap x_ is 0 and there is no gap to fill.
        if (spaceBefore && (style_ & kStyleUnderline) && x_ >= spaceWidth_) {
            Rect gap = Box(x_ - spaceWidth_, x_);
            if (top_ < 0) {
                gap.bottom = Sat(int64_t(top_) - y_);
                gap.top = Sat(int64_t(top_) - y_ - lineHeight_);
            }
            dc_->DrawText(" ", 1, &gap, f);
        }
    }
    x_ += width;
    widest_ = std::max(widest_, x_);
}

void HtmlWriter::FontTag(const Token& tok, bool closing) {
    if (closing) {
        if (depth_ > 0) {
            dc_->SetTextColor(stack_[--depth_]);
        } else if (bottomSaved_) {
            // A surplus closing tag returns to the colour saved by the latest outermost tag;
            // popping leaves that entry in place.
            dc_->SetTextColor(stack_[0]);
        }
        return;
    }
    Color c;
    if (!FontColour(tok, &c)) {
        return;
    }
    // From the ninth nested colour on, the colour is set but not saved.
    if (depth_ < 8) {
        stack_[depth_++] = dc_->GetTextColor();
        bottomSaved_ = true;
    }
    dc_->SetTextColor(c);
}

void HtmlWriter::Run(Tokenizer& tz, const char* text) {
    const bool singleLine = format_ & kDtSingleLine;
    for (;;) {
        const Token tok = tz.Next();
        if (tok.code == kEnd) {
            return;
        }
        if (tok.code == kSkip) {
            continue;
        }
        const bool closing = (tok.code & kClosing) != 0;
        switch (tok.code & 0xFF) {
            case kWord:
                Word(tok.start, tok.len, tz.pendingSpace);
                tz.pendingSpace = false;
                break;
            case kBold:
                // Styles are switched, not counted: in "<b><b>x</b>y" the y is no longer bold.
                style_ = closing ? (style_ & ~kStyleBold) : (style_ | kStyleBold);
                break;
            case kItalic:
                style_ = closing ? (style_ & ~kStyleItalic) : (style_ | kStyleItalic);
                break;
            case kUnderline:
                style_ = closing ? (style_ & ~kStyleUnderline) : (style_ | kStyleUnderline);
                break;
            case kSub:
                style_ = closing ? (style_ & ~kStyleSub) : (style_ | kStyleSub);
                break;
            case kSup:
                style_ = closing ? (style_ & ~kStyleSup) : (style_ | kStyleSup);
                break;
            case kBreak:
                if (!closing && !singleLine) {
                    y_ += lineHeight_;
                    x_ = 0;
                }
                break;
            case kParagraph:
                if (!closing && !singleLine) {
                    // A paragraph tag that is the very first thing in the text adds no space above
                    // it. Elsewhere it moves down one and a half lines, 24 for a line height of
                    // 16.
                    if (tok.start != text) {
                        y_ += lineHeight_ * 3 / 2;
                    }
                    x_ = 0;
                }
                break;
            case kFont:
                FontTag(tok, closing);
                break;
            default:
                break;  // a dropped closing token
        }
    }
}

}  // namespace

// Returns the offset of the last line's top from the origin, so text on one line gives 0. With the
// calc flag and a rectangle, nothing is drawn and the rectangle's right and bottom are set to the
// measured size.
extern "C" int DrawHTML(CDrawContext* dc, const char* text, int length, Rect* rect,
                        unsigned format) {
    if (!dc || !text) {
        return 0;
    }
    if (length < 0) {
        length = int(std::min<size_t>(std::strlen(text), INT_MAX));
    }
    // Each word is placed at its own x, so centring or right alignment would shift it within the
    // rest of the line. No-prefix makes '&' an ordinary character.
    format = (format & ~(kDtCenter | kDtRight | kDtTabStop)) | kDtNoPrefix;
    CDcStateGuard guard(dc);
    Rect origin;
    int64_t lineWidth;
    if (rect) {
        origin = *rect;
        lineWidth = int64_t(rect->right) - rect->left;
    } else {
        // Without a rectangle the text starts at the current position and the line reaches to the
        // device's horizontal resolution.
        const auto pos = dc->GetCurrentPosition();
        origin = Rect{pos.x, pos.y, pos.x, pos.y};
        lineWidth = int64_t(dc->GetDeviceCaps(vexo::platform::DeviceCap::kHorzRes)) - pos.x;
    }
    HtmlWriter writer(dc, origin, std::max<int64_t>(lineWidth, 0), format);
    Tokenizer tz(text, length);
    writer.Run(tz, text);
    if ((format & kDtCalcRect) && rect) {
        rect->right = Sat(int64_t(rect->left) + writer.widest());
        const int64_t height = writer.y() + writer.lineHeight();
        // writer.y() is the top of the last line, so one line height is added. For a height of 30,
        // a top of 10 gives a bottom of 40, and a negative top of -20 gives -50.
        rect->bottom = Sat(rect->top < 0 ? int64_t(rect->top) - height : rect->top + height);
    }
    return Sat(writer.y());
}
