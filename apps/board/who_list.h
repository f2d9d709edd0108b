// Who is online, as the lobby shows it beside the tables: a title with the count, then a
// line per player (name, rank or "guest", and a mark for a player at a table), long
// names cut with an ellipsis, "and N more" when they do not all fit. The players come
// from the server's who answers; the same answers give the ranks shown in the lobby's
// rows and on the players' cards.
//
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include "vexo/game/protocol_accounts.h"
#include "vexo/widgets/widget.h"

namespace vexo::board {

struct OnlinePlayer {
    std::string name;
    std::string rank;  // empty for a guest
    bool atTable = false;
    bool operator==(const OnlinePlayer&) const = default;
};

// The players of a who answer. False for a damaged answer (one whose names or ranks
// are not clean text included); out is then left as it was.
bool DecodeOnline(const uint8_t* data, size_t size, uint32_t& total,
                  std::vector<OnlinePlayer>& out);

// The rank shown for `name` among players ("3k"), empty for a guest or a name not there.
std::string RankAmong(const std::vector<OnlinePlayer>& players, const std::string& name);

// "bob (3k)": the name with its rank when it has one.
std::string WithRank(const std::vector<OnlinePlayer>& players, const std::string& name);

class WhoList : public CWidget {
  public:
    // The height of a line for text of `text` pixels (20 for 13).
    static int LineHeight(int text) { return text * 20 / 13; }
    int lineHeight = 20;
    // The players (total: all online, also those the answer left out); repaints on a change.
    void Set(const std::vector<OnlinePlayer>& players, uint32_t total);
    const std::vector<OnlinePlayer>& Players() const { return players_; }
    int CustDraw(CFrameSurface* s) override;

  private:
    std::vector<OnlinePlayer> players_;
    uint32_t total_ = 0;
    bool heard_ = false;
};

}  // namespace vexo::board
