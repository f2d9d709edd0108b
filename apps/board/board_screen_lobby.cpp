// The lobby's parts around the table list: the header with the filter's tabs and the
// columns' titles, the list's scroll bar, and at the side the account form over the
// list of who is online.
#include "board/board_screen.h"

namespace vexo::board {

namespace {

constexpr int kBarWidth = 12;          // the list's scroll bar
constexpr int kSideColour = 0xE0E8EC;  // 0xBBGGRR, the window's panel

}  // namespace

WRect LobbySide(const ScreenLayout& l) {
    return l.cards.w > 0 ? WRect(l.cards.x, l.board.y + 10, l.cards.w, l.board.h - 20)
                         : WRect(0, 0, 0, 0);
}

void LayOutLobbyList(LobbyLayout& l) {
    // The header over the rows, the scroll bar at their right.
    const WRect& a = l.list;
    l.header = WRect(a.x, a.y, a.w, LobbyHeader::kHeight);
    l.rows = WRect(a.x, a.y + LobbyHeader::kHeight, std::max(0, a.w - kBarWidth - 2),
                   std::max(0, a.h - LobbyHeader::kHeight));
    l.scroll = WRect(a.x + a.w - kBarWidth, l.rows.y, kBarWidth, l.rows.h);
}

void BoardScreen::BuildLobbyParts(const LobbyLayout& lobby, const WRect& side) {
    WRect lr = lobby.rows;
    list_->SetRect(&lr, true);
    lobby_->InsertWidget(list_.get(), ZORDER_NORMAL);
    header_ = Make<LobbyHeader>();
    header_->SetRect(lobby.header.x, lobby.header.y, lobby.header.w, lobby.header.h);
    header_->bkColor = lobby_->bkColor;
    header_->rowWidth = lr.w;
    lobby_->InsertWidget(header_, ZORDER_NORMAL);
    lobbyBar_ = Make<CScrollBarWidget>();
    lobbyBar_->SetRect(lobby.scroll.x, lobby.scroll.y, lobby.scroll.w, lobby.scroll.h);
    lobby_->InsertWidget(lobbyBar_, ZORDER_NORMAL);
    list_->AttachScrollBar(lobbyBar_);

    sideArea_ = side;
    if (side.w <= 0) {
        return;
    }
    login_ = std::make_unique<LoginForm>(&root_, side, [this](AccountAction a) {
        if (onAccount_) {
            onAccount_(a);
        }
    });
    const int top = LoginLayout::For(side).bottom + 6;
    who_ = Make<WhoList>();
    who_->SetRect(side.x, top, side.w, std::max(0, side.y + side.h - top));
    who_->bkColor = kSideColour;
    who_->SetVisible(false);
    root_.InsertWidget(who_, ZORDER_NORMAL);
}

}  // namespace vexo::board
