// The lobby's list of who is online.
#include "board/who_list.h"

#include <algorithm>
#include <cstring>

#include "board/markup_text.h"
#include "board/text_fit.h"
#include "vexo/widgets/paint.h"

namespace vexo::board {

using vexo::widgets::FillClipped;

bool DecodeOnline(const uint8_t* data, size_t size, uint32_t& total,
                  std::vector<OnlinePlayer>& out) {
    std::vector<game::EXT_WHO_ENTRY_T> entries;
    if (!game::DecodeWho(data, size, total, entries)) {
        return false;
    }
    out.clear();
    // The decoder has checked every name and rank (a bad one refuses the answer).
    for (const game::EXT_WHO_ENTRY_T& e : entries) {
        const bool account = (e.flags & game::kWhoAccount) != 0;
        out.push_back({e.name, account ? std::string(e.rank) : std::string(),
                       (e.flags & game::kWhoAtTable) != 0});
    }
    return true;
}

std::string RankAmong(const std::vector<OnlinePlayer>& players, const std::string& name) {
    for (const OnlinePlayer& p : players) {
        if (p.name == name) {
            return p.rank;
        }
    }
    return "";
}

std::string WithRank(const std::vector<OnlinePlayer>& players, const std::string& name) {
    const std::string rank = RankAmong(players, name);
    return rank.empty() ? name : name + " (" + rank + ")";
}

void WhoList::Set(const std::vector<OnlinePlayer>& players, uint32_t total) {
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
    FillClipped(s, r, bkColor);
    CDisplayManage* dm = GetDisplayManage();
    auto line = [&](int row, const std::string& markup) {
        const WRect at(r.x + 6, r.y + 4 + row * kLineHeight, r.w - 12, kLineHeight);
        s->DrawTextA(markup.c_str(), int(markup.size()), &at, 0);
    };
    line(0,
         heard_ ? "<b>Online (" + std::to_string(total_) + ")</b>" : std::string("<b>Online</b>"));
    const int rows = std::max(0, (r.h - 8) / kLineHeight - 1);
    const int rankW = 44;  // "30k?" and "guest" at the right
    const size_t n = players_.size();
    // When they do not all fit, the last line says how many more there are.
    const size_t shown = n <= size_t(rows) ? n : size_t(std::max(0, rows - 1));
    for (size_t i = 0; i < shown; ++i) {
        const OnlinePlayer& p = players_[i];
        const int y = r.y + 4 + int(i + 1) * kLineHeight;
        const std::string name =
            Escaped(Ellipsized(dm, p.name + (p.atTable ? " *" : ""), r.w - 18 - rankW));
        const WRect nameAt(r.x + 6, y, r.w - 12 - rankW, kLineHeight);
        s->DrawTextA(name.c_str(), int(name.size()), &nameAt, 0);
        const std::string rank =
            p.rank.empty() ? "<font color=#706860>guest</font>" : Escaped(p.rank);
        const WRect rankAt(r.x + r.w - 6 - rankW, y, rankW, kLineHeight);
        s->DrawTextA(rank.c_str(), int(rank.size()), &rankAt, 0);
    }
    const size_t more = std::max<size_t>(total_, n) - shown;
    if (more > 0 && rows > 0) {
        line(int(shown) + 1, "and " + std::to_string(more) + " more");
    }
    return 0;
}

}  // namespace vexo::board
