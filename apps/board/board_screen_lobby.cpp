// The lobby's parts around the table list: the header with the filter's tabs and the
// columns' titles, the list's scroll bar, and at the side the account form over the
// list of who is online.
#include "board/board_screen.h"

namespace vexo::board {

namespace {

constexpr int kBarWidth = 12;          // the list's scroll bar
constexpr int kSideColour = 0xE0E8EC;  // 0xBBGGRR, the window's panel

}  // namespace

LobbySideLayout LobbySideLayout::For(const ScreenLayout& l) {
    LobbySideLayout side;
    if (l.cards.w > 0) {
        side.form = WRect(l.cards.x, l.board.y + 10, l.cards.w, l.board.h - 20);
        const int top = LoginLayout::For(side.form).bottom + 6;
        side.who = WRect(l.cards.x, top, l.cards.w, std::max(0, side.form.y + side.form.h - top));
        return side;
    }
    // The list's place, under the header: the form at the left, who is online beside it.
    const LobbyLayout lobby = LobbyLayout::For(l.board.w, l.board.h);
    const WRect rows(l.board.x + lobby.rows.x, l.board.y + lobby.rows.y,
                     lobby.scroll.x + lobby.scroll.w - lobby.rows.x, lobby.rows.h);
    const int formW = std::min(260, std::max(0, rows.w / 2 - 8));
    side.overList = true;
    side.form = WRect(rows.x + 4, rows.y + 4, formW, std::max(0, rows.h - 8));
    const int whoX = side.form.x + formW + 12;
    side.who = WRect(whoX, rows.y + 4, std::max(0, rows.x + rows.w - whoX), side.form.h);
    return side;
}

void LayOutLobbyList(LobbyLayout& l) {
    // The header over the rows, the scroll bar at their right.
    const WRect& a = l.list;
    l.header = WRect(a.x, a.y, a.w, LobbyHeader::kHeight);
    l.rows = WRect(a.x, a.y + LobbyHeader::kHeight, std::max(0, a.w - kBarWidth - 2),
                   std::max(0, a.h - LobbyHeader::kHeight));
    l.scroll = WRect(a.x + a.w - kBarWidth, l.rows.y, kBarWidth, l.rows.h);
}

void BoardScreen::BuildLobbyParts(const LobbyLayout& lobby, const LobbySideLayout& side) {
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

    login_ = std::make_unique<LoginForm>(&root_, side.form, [this](AccountAction a) {
        if (onAccount_) {
            onAccount_(a);
        }
    });
    who_ = Make<WhoList>();
    who_->SetRect(side.who.x, side.who.y, side.who.w, side.who.h);
    who_->bkColor = kSideColour;
    who_->SetVisible(false);
    root_.InsertWidget(who_, ZORDER_NORMAL);
    accountOverList_ = side.overList;
    // Over the list: the list's whole place, its margins round the two included.
    sideArea_ = side.overList ? WRect(side.form.x - 4, side.form.y - 4,
                                      side.who.x + side.who.w - side.form.x + 4, side.form.h + 8)
                              : side.form;
    if (accountOverList_) {
        header_->accountTab = true;
        header_->onAccountTab = [this](bool on) { ShowAccountPanel(on); };
    }
}

void BoardScreen::ShowAccountPanel(bool on) {
    if (!accountOverList_ || on == accountShown_) {
        return;
    }
    accountShown_ = on;
    header_->SetAccountLit(on);
    list_->SetVisible(!on);
    lobbyBar_->SetVisible(!on);
    if (!on) {
        list_->ClearHover();
    }
    ShowSide();
}

void BoardScreen::ShowSide() {
    // Beside the list: the account and who is online in the lobby, the cards at a game.
    // Over it: the two while the Account tab is chosen.
    const bool shown = lobbyShown_ && (!accountOverList_ || accountShown_);
    login_->Show(shown);
    who_->SetVisible(shown);
    if (cards_ && !accountOverList_) {
        cards_->SetVisible(!lobbyShown_);
    }
    WRect side = sideArea_;
    root_.InvalidateScreenArea(&side);
}

}  // namespace vexo::board
