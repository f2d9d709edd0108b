// The lobby's parts around the table list: the header with the filter's tabs and the
// columns' titles, the list's scroll bar, and at the side the account form over the
// list of who is online.
#include "board/board_screen.h"

#include <algorithm>

#include "vexo/widgets/theme.h"

namespace vexo::board {

namespace {

const vexo::widgets::Theme& kTheme = vexo::widgets::DefaultTheme();

}  // namespace

LobbySideLayout LobbySideLayout::For(const ScreenLayout& l) {
    LobbySideLayout side;
    side.text = l.text;
    if (l.cards.w > 0) {
        // The column of the cards and the chat: the form at its top, who is online under
        // it, the lobby's chat in the rest (when the column has a chat pane).
        const int g = l.gap, bottom = l.chat.w > 0 ? l.chat.y + l.chat.h : l.bar.y - g / 2;
        side.form = WRect(l.cards.x, l.cards.y, l.cards.w, 0);
        side.form.h = LoginLayout::For(side.form, l.text).bottom - side.form.y;
        const int whoY = side.form.y + side.form.h + g, rest = bottom - whoY;
        const int least = WhoList::LineHeight(l.text) * 5 + 8;
        if (l.chat.w <= 0 && rest >= least) {
            side.who = WRect(l.cards.x, whoY, l.cards.w, rest);
            return side;
        }
        const int whoH = std::max(least, rest * 2 / 5);
        side.who = WRect(l.cards.x, whoY, l.cards.w, whoH);
        side.chatTop = whoY + whoH + g;
        if (l.chat.w > 0 && bottom - side.chatTop >= l.line * 4) {
            return side;
        }
        side = LobbySideLayout();
        side.text = l.text;
    }
    // The list's place, under the header: the form at the left, who is online beside it.
    const LobbyLayout lobby = LobbyLayout::For(l.board.w, l.board.h, l.text);
    const WRect rows(l.board.x + lobby.rows.x, l.board.y + lobby.rows.y,
                     lobby.scroll.x + lobby.scroll.w - lobby.rows.x, lobby.rows.h);
    const int formW = std::min(l.text * 20, std::max(0, rows.w / 2 - 8));
    side.overList = true;
    side.form = WRect(rows.x + 4, rows.y + 4, formW, std::max(0, rows.h - 8));
    const int whoX = side.form.x + formW + 12;
    side.who = WRect(whoX, rows.y + 4, std::max(0, rows.x + rows.w - whoX), side.form.h);
    return side;
}

void LayOutLobbyList(LobbyLayout& l, int text) {
    // The header over the rows, the scroll bar at their right.
    const WRect& a = l.list;
    const int head = LobbyHeader::HeightFor(text), bar = std::max(12, text * 12 / 13);
    l.header = WRect(a.x, a.y, a.w, head);
    l.rows = WRect(a.x, a.y + head, std::max(0, a.w - bar - 2), std::max(0, a.h - head));
    l.scroll = WRect(a.x + a.w - bar, l.rows.y, bar, l.rows.h);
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
    lobbyBar_->trackColour = vexo::widgets::Surface(kTheme.disabled);
    lobbyBar_->thumbColour = vexo::widgets::Surface(kTheme.hoverBorder);
    lobby_->InsertWidget(lobbyBar_, ZORDER_NORMAL);
    list_->AttachScrollBar(lobbyBar_);

    login_ = std::make_unique<LoginForm>(&root_, side.form, side.text, [this](AccountAction a) {
        if (onAccount_) {
            onAccount_(a);
        }
    });
    if (side.overList) {
        login_->SetBackground(lobby_->bkColor);  // on the lobby's square
    }
    for (Button* b : login_->Buttons()) {
        TrackHoverOf(b);
    }
    who_ = Make<WhoList>();
    who_->SetRect(side.who.x, side.who.y, side.who.w, side.who.h);
    who_->bkColor = vexo::widgets::Surface(kTheme.surface);
    who_->lineHeight = WhoList::LineHeight(side.text);
    who_->SetVisible(false);
    root_.InsertWidget(who_, ZORDER_NORMAL);
    accountOverList_ = side.overList;
    chatTop_ = side.chatTop;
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
    // Beside the list: the account and who is online in the lobby over its chat, the
    // cards (board_app.cpp shows them) at a game. Over it: the two while the Account tab is chosen.
    const bool shown = lobbyShown_ && (!accountOverList_ || accountShown_);
    login_->Show(shown);
    who_->SetVisible(shown);
    PlaceChat();
    WRect side = sideArea_;
    root_.InvalidateScreenArea(&side);
}

}  // namespace vexo::board
