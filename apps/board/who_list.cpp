// The lobby's list of who is online.
#include "board/who_list.h"

#include <algorithm>
#include <cstring>

#include "board/markup_text.h"
#include "board/text_fit.h"
#include "vexo/widgets/paint.h"
#include "vexo/widgets/theme.h"

namespace vexo::board {

using vexo::widgets::FillClipped;

// Fills out only after the whole answer has decoded, so a refused one leaves the caller's previous
// players in place.
bool DecodeOnline(const uint8_t* data, size_t size, uint32_t& total,
                  std::vector<OnlinePlayer>& out) {
    std::vector<game::EXT_WHO_ENTRY_T> entries;
    if (!game::DecodeWho(data, size, total, entries)) {
        return false;
    }
    out.clear();
    // The decoder has checked every name and rank (a bad one refuses the answer).
    for (const game::EXT_WHO_ENTRY_T& e : entries) {
        // The account flag decides, not the rank text: an entry without it gets an empty rank,
        // which the drawing below shows as "guest".
        const bool account = (e.flags & game::kWhoAccount) != 0;
        out.push_back({e.name, account ? std::string(e.rank) : std::string(),
                       (e.flags & game::kWhoAtTable) != 0});
    }
    return true;
}

// The first player with exactly this name wins, compared case and all. An empty result does not
// tell a guest from a name that is not in the list.
std::string RankAmong(const std::vector<OnlinePlayer>& players, const std::string& name) {
    for (const OnlinePlayer& p : players) {
        if (p.name == name) {
            return p.rank;
        }
    }
    return "";
}

// The result is plain text, not markup: a caller that draws it as markup has to escape it first.
std::string WithRank(const std::vector<OnlinePlayer>& players, const std::string& name) {
    const std::string rank = RankAmong(players, name);
    return rank.empty() ? name : name + " (" + rank + ")";
}

void WhoList::Set(const std::vector<OnlinePlayer>& players, uint32_t total) {
    // heard_ is part of the test because a first answer with no players equals the initial state,
    // yet must still change the title from "Online" to "Online (0)".
    if (heard_ && players == players_ && total == total_) {
        return;
    }
    heard_ = true;
    players_ = players;
    total_ = total;
    if (IsVisible() && GetDisplayManage() != nullptr) {
        InvalidateContent(nullptr);
    }
}

int WhoList::CustDraw(CFrameSurface* s) {
    WRect r;
    GetRectAsScreen(&r);
    const vexo::widgets::Theme& t = vexo::widgets::DefaultTheme();
    FillClipped(s, r, vexo::widgets::Surface(t.window));
    // A pane as the chat's: the border, the surface inside it.
    vexo::widgets::FillRounded(s, r, t.radius, t.border);
    if (r.w > 2 && r.h > 2) {
        vexo::widgets::FillRounded(s, WRect(r.x + 1, r.y + 1, r.w - 2, r.h - 2), t.radius - 1,
                                   t.surface);
    }
    CDisplayManage* dm = GetDisplayManage();
    // At least 1, since h divides the pane's height below.
    const int pad = t.padding, h = std::max(1, lineHeight);
    auto line = [&](int row, const std::string& markup) {
        const WRect at(r.x + pad, r.y + pad / 2 + row * h, r.w - 2 * pad, h);
        s->DrawTextA(markup.c_str(), int(markup.size()), &at, 0);
    };
    line(0,
         heard_ ? "<b>Online (" + std::to_string(total_) + ")</b>" : std::string("<b>Online</b>"));
    // One row goes to the title. With h 20, pad 8 and a height of 208 that is 200 / 20 - 1 = 9
    // rows; a very low pane gives 0, never a negative number that would turn huge as size_t.
    const int rows = std::max(0, (r.h - pad) / h - 1);
    const int rankW = h * 44 / 20;  // "30k?" and "guest" at the right
    const size_t n = players_.size();
    // When they do not all fit, the last line says how many more there are.
    const size_t shown = n <= size_t(rows) ? n : size_t(std::max(0, rows - 1));
    for (size_t i = 0; i < shown; ++i) {
        const OnlinePlayer& p = players_[i];
        const int y = r.y + pad / 2 + int(i + 1) * h;
        // Cut first, escape second: the width is measured on plain text, and cutting escaped text
        // could split an entity. The 6 pixels keep a gap before the rank.
        const std::string name =
            Escaped(Ellipsized(dm, p.name + (p.atTable ? " *" : ""), r.w - 2 * pad - 6 - rankW));
        const WRect nameAt(r.x + pad, y, r.w - 2 * pad - rankW, h);
        s->DrawTextA(name.c_str(), int(name.size()), &nameAt, 0);
        const std::string rank =
            p.rank.empty()
                ? "<font color=" + vexo::widgets::MarkupColour(t.mutedText) + ">guest</font>"
                : Escaped(p.rank);
        const WRect rankAt(r.x + r.w - pad - rankW, y, rankW, h);
        s->DrawTextA(rank.c_str(), int(rank.size()), &rankAt, 0);
    }
    // The total may exceed the players received. Taking the larger of the two keeps the
    // subtraction from wrapping, because shown is at most n.
    const size_t more = std::max<size_t>(total_, n) - shown;
    if (more > 0 && rows > 0) {
        line(int(shown) + 1, "and " + std::to_string(more) + " more");
    }
    return 0;
}

}  // namespace vexo::board
