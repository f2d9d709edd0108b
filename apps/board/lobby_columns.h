// The lobby's table list as columns: what each column says for a table, where the
// columns stand in a row, which tables a filter keeps, and the header above the list
// (the filter's tabs over the columns' titles).
//
// UI thread only (the header is a widget).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "vexo/display/display_manage.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/widgets/widget.h"

namespace vexo::board {

inline constexpr int kLobbyColumns = 8;
using LobbyCells = std::array<std::string, kLobbyColumns>;

// Which tables the list shows.
enum class LobbyFilter { kAll, kWaiting, kPlaying, kMine, kCount };

// The columns' titles: number, size, komi, time, handicap, players, observers, state.
const LobbyCells& LobbyTitles();
// The filter's name on its tab ("All", "Waiting", "Playing", "Mine").
const char* FilterName(LobbyFilter f);

// The widths below which a column's cells would be cut: none by default.
using LobbyColumnLeast = std::array<int, kLobbyColumns>;

// The left edge of each column in a row `width` pixels wide, and the row's end last: each
// its share of the row, but at least `least` while the players' column can give the room.
std::array<int, kLobbyColumns + 1> LobbyColumnEdges(int width, const LobbyColumnLeast& least = {});

// The least widths that keep the columns' titles whole in the display's font.
LobbyColumnLeast TitleWidths(CDisplayManage* dm);

// A player's rank as shown beside the name ("3k", "1d?"); empty for a guest or a player
// not known to be online.
using RankOf = std::function<std::string(const std::string& name)>;

// The plain-text cells of a table: handicap stones (0: even), ranks by name.
LobbyCells CellsOf(const game::EXT_LOBBY_ENTRY_T& t, unsigned handicap, const RankOf& rankOf);

// True when the table is one `filter` shows: waiting for a player, being played (or
// scored), or one where `me` sits (or the table we are at, `myTable`).
bool Shows(LobbyFilter filter, const game::EXT_LOBBY_ENTRY_T& t, const std::string& me,
           unsigned myTable);

// Draws cells (plain text) in their columns of r, each cut with an ellipsis to fit.
void DrawCells(CFrameSurface* s, CDisplayManage* dm, const WRect& r, const LobbyCells& cells,
               bool bold);

// Above the list: the filter's tabs (the chosen one lit) and a count, then the columns'
// titles. A click on a tab chooses that filter.
class LobbyHeader : public CWidget {
  public:
    // The header's height for text of `text` pixels (48 for 13): the tabs' line over the
    // titles' line, in the proportion 26 to 22.
    static int HeightFor(int text) { return text * 48 / 13; }
    // The tabs' line of a header h pixels high (the titles' line is the rest).
    static int TabsHeight(int h) { return h * 26 / 48; }

    // The chosen filter and the words after the tabs ("3 of 40 tables"); repaints on a
    // change.
    void Set(LobbyFilter chosen, const std::string& count);
    // The tab of f in screen coordinates; in a header standing at `header` (screen). The
    // Account tab stands where LobbyFilter::kCount would.
    WRect TabRect(LobbyFilter f);
    static WRect TabAt(const WRect& header, LobbyFilter f);
    // Called with the tab clicked.
    std::function<void(LobbyFilter)> onFilter;
    // With accountTab an Account tab follows the filter's (the account form in place of
    // the list, where the window leaves no room beside it): onAccountTab hears true for
    // it and false for a filter's tab.
    bool accountTab = false;
    std::function<void(bool)> onAccountTab;
    void SetAccountLit(bool on);
    // The mouse is at pt (screen): the tab under it, if any, shows it; repaints on a change.
    void SetHoverAt(const WPoint& pt);
    // Width of the list's rows under the titles (the scroll bar takes the rest).
    int rowWidth = 0;

    bool HandleMouseEvent(int code, WPoint* screenPt, int extra) override;
    int CustDraw(CFrameSurface* s) override;

  private:
    LobbyFilter chosen_ = LobbyFilter::kAll;
    std::string count_;
    bool accountLit_ = false;
    int hover_ = -1;  // the tab under the mouse (by LobbyFilter; kCount: Account); -1 none
};

}  // namespace vexo::board
