// The lobby's columns: a table's cells, the columns' places, the filter, and the header.
#include "board/lobby_columns.h"

#include <algorithm>
#include <cstring>

#include "board/clock_view.h"
#include "board/markup_text.h"
#include "board/text_fit.h"
#include "vexo/widgets/paint.h"
#include "vexo/widgets/theme.h"

namespace vexo::board {

using vexo::widgets::FillClipped;

namespace {

// Each column's share of the row, in hundredths: the players' names get the most.
constexpr std::array<int, kLobbyColumns> kShares = {5, 6, 8, 15, 6, 40, 7, 13};
// Left free on both sides of a cell, so TitleWidths adds it twice and DrawCells takes it off
// twice.
constexpr int kCellPad = 4;
const vexo::widgets::Theme& kTheme = vexo::widgets::DefaultTheme();

// An id of 0 marks an empty seat, whatever the name bytes hold. The name may fill its field with
// no ending zero, hence strnlen. rankOf may be empty, and an empty rank leaves the name without
// brackets.
std::string NameText(const char* n, uint32_t id, const RankOf& rankOf) {
    if (id == 0) {
        return "(free)";
    }
    const std::string name(n, strnlen(n, game::kNameBytes));
    const std::string rank = rankOf ? rankOf(name) : std::string();
    return rank.empty() ? name : name + " (" + rank + ")";
}

}  // namespace

// The order here must match kShares and CellsOf, since all three are indexed by column.
// TitleWidths measures these same strings to find each column's least width.
const LobbyCells& LobbyTitles() {
    static const LobbyCells kTitles = {
        "#", "Size", "Komi", "Time", "Hcp", "Players (black / white)", "Obs", "State"};
    return kTitles;
}

const char* FilterName(LobbyFilter f) {
    switch (f) {
        case LobbyFilter::kWaiting:
            return "Waiting";
        case LobbyFilter::kPlaying:
            return "Playing";
        case LobbyFilter::kMine:
            return "Mine";
        default:
            return "All";
    }
}

// Shares the width out by kShares, then lets narrow columns borrow from the players' column. The
// widths always add up to width, so the first edge is 0 and the last is width.
std::array<int, kLobbyColumns + 1> LobbyColumnEdges(int width, const LobbyColumnLeast& least) {
    constexpr size_t kPlayers = 5;  // the column that gives room to the others
    std::array<int, kLobbyColumns> widths{};
    int used = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        widths[i] = width * kShares[i] / 100;
        used += widths[i];
    }
    // Each share is rounded down: a width of 333 gives 328 in all, and the 5 left over take the
    // players' column from 133 to 138.
    widths[kPlayers] += width - used;  // the rounding's remainder
    for (size_t i = 0; i < widths.size(); ++i) {
        // A column gets what it lacks or what the players' column can spare above its own least,
        // whichever is smaller. Lacking 10 with 4 to spare, it gets 4. Columns further left are
        // served first, so in a tight row the right ones may stay short.
        const int more = std::min(least[i] - widths[i], widths[kPlayers] - least[kPlayers]);
        if (i != kPlayers && more > 0) {
            widths[i] += more;
            widths[kPlayers] -= more;
        }
    }
    std::array<int, kLobbyColumns + 1> edges{};
    for (size_t i = 0; i < widths.size(); ++i) {
        edges[i + 1] = edges[i] + widths[i];
    }
    return edges;
}

LobbyColumnLeast TitleWidths(CDisplayManage* dm) {
    LobbyColumnLeast least{};
    for (size_t i = 0; i < least.size(); ++i) {
        // A title 30 pixels wide asks for 33 + 8 + 2 = 43. One that measures 0 asks for nothing,
        // which leaves the plain shares in force.
        const int plain = TextWidth(dm, LobbyTitles()[i]);
        // (The titles are bold, a little wider than plain text measures.)
        least[i] = plain > 0 ? plain * 11 / 10 + 2 * kCellPad + 2 : 0;
    }
    // Index 5 is the column LobbyColumnEdges calls kPlayers; the two must move together.
    least[5] = least[5] / 2;  // the players' names may be cut before the others
    return least;
}

namespace {

// "10:00+5x30s", "-" when untimed. Appended piece by piece: GCC 12 warns falsely
// (-Wrestrict) on the concatenation.
std::string TimeCell(const game::EXT_LOBBY_ENTRY_T& t) {
    // Only a table with neither main time nor periods is untimed; periods alone still give a text,
    // with a main time of zero in front.
    if (t.mainTimeS == 0 && t.periods == 0)
        return "-";
    // The entry counts in seconds, ClockText in milliseconds.
    std::string text = ClockText(t.mainTimeS * 1000);
    if (t.periods != 0) {
        text.append(1, '+').append(std::to_string(t.periods)).append(1, 'x');
        text.append(std::to_string(t.periodS)).append(1, 's');
    }
    return text;
}

}  // namespace

LobbyCells CellsOf(const game::EXT_LOBBY_ENTRY_T& t, unsigned handicap, const RankOf& rankOf) {
    LobbyCells c;
    c[0] = std::to_string(t.gameId);
    c[1] = std::to_string(t.size);
    c[2] = Points(t.komi);
    c[3] = TimeCell(t);
    c[4] = handicap != 0 ? std::to_string(handicap) : std::string("-");
    c[5] =
        NameText(t.blackName, t.blackId, rankOf) + " / " + NameText(t.whiteName, t.whiteId, rankOf);
    c[6] = std::to_string(t.observers);
    // The phase is asked before the seats, so a finished game reads "over" even if a player has
    // left and the seat is free.
    c[7] = t.phase == game::kPhaseScoring       ? "scoring"
           : t.phase == game::kPhaseEnded       ? "over"
           : (t.blackId != 0 && t.whiteId != 0) ? "playing"
                                                : "waiting";
    return c;
}

// Waiting and playing here go by the seats: a table being scored with both seats taken passes the
// playing filter though its cell says "scoring". Ended tables show only under the player's own and
// under all.
bool Shows(LobbyFilter filter, const game::EXT_LOBBY_ENTRY_T& t, const std::string& me,
           unsigned myTable) {
    const bool full = t.blackId != 0 && t.whiteId != 0;
    switch (filter) {
        case LobbyFilter::kWaiting:
            return !full && t.phase != game::kPhaseEnded;
        case LobbyFilter::kPlaying:
            return full && t.phase != game::kPhaseEnded;
        case LobbyFilter::kMine: {
            // The id check keeps a name left in an empty seat from matching, and an empty me
            // matches nobody. The comparison is exact, capitals included.
            auto is = [&](const char* n, uint32_t id) {
                return id != 0 && !me.empty() && me == std::string(n, strnlen(n, game::kNameBytes));
            };
            return (myTable != 0 && t.gameId == myTable) || is(t.blackName, t.blackId) ||
                   is(t.whiteName, t.whiteId);
        }
        default:
            return true;
    }
}

void DrawCells(CFrameSurface* s, CDisplayManage* dm, const WRect& r, const LobbyCells& cells,
               bool bold) {
    // Rows and header both come through here with the same least widths, so their columns line up
    // as long as r.w is the same for both.
    const auto edges = LobbyColumnEdges(r.w, TitleWidths(dm));
    for (int i = 0; i < kLobbyColumns; ++i) {
        const int x0 = edges[size_t(i)], x1 = edges[size_t(i) + 1];
        const int w = x1 - x0 - 2 * kCellPad;
        // (Bold is measured as plain text a tenth wider.)
        const std::string shown = Ellipsized(dm, cells[size_t(i)], bold ? w * 10 / 11 : w);
        if (shown.empty() || w <= 0) {
            continue;
        }
        const std::string markup = bold ? "<b>" + Escaped(shown) + "</b>" : Escaped(shown);
        const WRect at = CentredText(dm, shown, WRect(r.x + x0 + kCellPad, r.y, w, r.h));
        // Only the height comes from the centring; the text starts at the column's left edge.
        const WRect cell(r.x + x0 + kCellPad, at.y, w + 2, r.h);
        s->DrawTextA(markup.c_str(), int(markup.size()), &cell, 0);
    }
}

void LobbyHeader::Set(LobbyFilter chosen, const std::string& count) {
    if (chosen == chosen_ && count == count_) {
        return;
    }
    chosen_ = chosen;
    count_ = count;
    if (IsVisible() && GetDisplayManage() != nullptr) {
        InvalidateContent(nullptr);
    }
}

WRect LobbyHeader::TabAt(const WRect& header, LobbyFilter f) {
    // 78 pixels wide and 4 apart in a header of 48, and alike as it grows.
    // All five (the filter's four and Account) within the header's width.
    constexpr int kTabs = int(LobbyFilter::kCount) + 1;
    const int gap = std::max(4, header.h / 12);
    // A header 48 high gives tabs of 78 with gaps of 4 when it is at least 406 wide; at 316 they
    // shrink to (316 - 16) / 5 = 60. Account is counted even when it is not shown, so the filter
    // tabs keep their size either way.
    const int tabW = std::min(header.h * 78 / 48, (header.w - (kTabs - 1) * gap) / kTabs);
    return WRect(header.x + int(f) * (tabW + gap), header.y + 1, tabW, TabsHeight(header.h) - 4);
}

WRect LobbyHeader::TabRect(LobbyFilter f) {
    WRect r;
    GetRectAsScreen(&r);
    return TabAt(r, f);
}

void LobbyHeader::SetAccountLit(bool on) {
    if (on != accountLit_) {
        accountLit_ = on;
        if (IsVisible() && GetDisplayManage() != nullptr) {
            InvalidateContent(nullptr);
        }
    }
}

void LobbyHeader::SetHoverAt(const WPoint& pt) {
    int at = -1;
    const int tabs = int(LobbyFilter::kCount) + (accountTab ? 1 : 0);
    // A hidden header tests no tab, so at stays -1 and a hover left from before is cleared.
    for (int f = 0; f < tabs && IsVisible(); ++f) {
        WRect t = TabRect(LobbyFilter(f));
        WPoint p = pt;
        if (CRectOp::IsPtIn(&p, &t)) {
            at = f;
        }
    }
    if (at != hover_) {
        hover_ = at;
        if (IsVisible() && GetDisplayManage() != nullptr) {
            InvalidateContent(nullptr);
        }
    }
}

bool LobbyHeader::HandleMouseEvent(int code, WPoint* screenPt, int extra) {
    if (code == WEVENT_MOUSE_UP && screenPt != nullptr) {
        const int tabs = int(LobbyFilter::kCount) + (accountTab ? 1 : 0);
        for (int f = 0; f < tabs; ++f) {
            WRect t = TabRect(LobbyFilter(f));
            if (!CRectOp::IsPtIn(screenPt, &t)) {
                continue;
            }
            const bool account = f == int(LobbyFilter::kCount);
            // The owner hears about the account page first, with false for a filter tab, and only
            // then which filter was chosen. Clicking a filter while the account page is up
            // therefore closes that page before the list is filtered.
            if (accountTab && onAccountTab) {
                onAccountTab(account);
            }
            if (!account && onFilter) {
                onFilter(LobbyFilter(f));
            }
            break;
        }
    }
    return CWidget::HandleMouseEvent(code, screenPt, extra);
}

int LobbyHeader::CustDraw(CFrameSurface* s) {
    WRect r;
    GetRectAsScreen(&r);
    FillClipped(s, r, bkColor);
    CDisplayManage* dm = GetDisplayManage();
    const int tabs = int(LobbyFilter::kCount) + (accountTab ? 1 : 0);
    for (int f = 0; f < tabs; ++f) {
        const WRect t = TabRect(LobbyFilter(f));
        const bool account = f == int(LobbyFilter::kCount);
        // While Account is lit no filter tab is, though chosen_ keeps its value and lights up
        // again afterwards.
        const bool lit = account ? accountLit_ : !accountLit_ && LobbyFilter(f) == chosen_;
        const std::string word = account ? "Account" : FilterName(LobbyFilter(f));
        // A tab is a control of the theme; the chosen one wears the accent.
        if (lit) {
            vexo::widgets::FillRounded(s, t, kTheme.radius, kTheme.accent);
        } else {
            const auto state = f == hover_ ? vexo::widgets::ControlState::kHover
                                           : vexo::widgets::ControlState::kNormal;
            vexo::widgets::DrawControlFace(s, t, state, false, kTheme);
        }
        const uint32_t colour = lit ? kTheme.accentText : kTheme.text;
        const std::string name = "<font color=" + vexo::widgets::MarkupColour(colour) + ">" +
                                 (lit ? "<b>" + word + "</b>" : word) + "</font>";
        const WRect at = CentredText(dm, word, t);
        s->DrawTextA(name.c_str(), int(name.size()), &at, 0);
    }
    const int tabsH = TabsHeight(r.h);
    const WRect last = TabRect(LobbyFilter(tabs - 1));
    const int cx = last.x + last.w + 12;
    // The count gets whatever is right of the last tab, cut to fit, and is left out when nothing
    // remains.
    if (cx < r.x + r.w) {
        const std::string fitted = Ellipsized(dm, count_, r.x + r.w - cx);
        const std::string shown = "<font color=" + vexo::widgets::MarkupColour(kTheme.mutedText) +
                                  ">" + Escaped(fitted) + "</font>";
        const WRect at = CentredText(dm, fitted, WRect(cx, r.y, r.x + r.w - cx, tabsH));
        const WRect c(cx, at.y, r.x + r.w - cx, tabsH);
        s->DrawTextA(shown.c_str(), int(shown.size()), &c, 0);
    }
    // The titles are laid out over rowWidth when it is set, so that they stand over rows narrower
    // than the header. The background and the rule below still span the whole header.
    const WRect titles(r.x, r.y + tabsH, rowWidth > 0 ? rowWidth : r.w, r.h - tabsH);
    if (accountLit_) {
        FillClipped(s, WRect(r.x, titles.y, r.w, titles.h), bkColor);  // no list under it
        return 0;
    }
    FillClipped(s, WRect(r.x, titles.y, r.w, titles.h), vexo::widgets::Surface(kTheme.surface));
    FillClipped(s, WRect(r.x, titles.y + titles.h - 1, r.w, 1),
                vexo::widgets::Surface(kTheme.border));
    DrawCells(s, dm, titles, LobbyTitles(), true);
    return 0;
}

}  // namespace vexo::board
