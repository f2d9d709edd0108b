// The game view's widget tree for one window size: its layout and what each part shows.
#include "board/board_screen.h"

#include <algorithm>
#include <iterator>

#include "board/text_fit.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/widgets/paint.h"
#include "vexo/widgets/root_input.h"

namespace vexo::board {

using vexo::widgets::FillClipped;

namespace {

constexpr int kPanelColour = 0xE0E8EC;  // 0xBBGGRR
constexpr int kButtonColour = 0xFFFFFF;
constexpr int kDisabledColour = 0xD0D0D0;
constexpr int kFrameColour = 0x303030;
constexpr int kFloorColour = 0x302820;  // the mirror bar's floor
constexpr int kWheelRows = 3;           // lobby rows a step of the mouse wheel scrolls

const char* const kCaptions[] = {
    "Pass",   "Resign",  "Score", "Leave",      "Save",        "Accept",      "Decline",
    "New",    "9 lines", "Black", "Komi 7.5",   "9 | 13 | 19", "Main",        "Byo-yomi",
    "Length", "Join",    "Watch", "Refresh",    "Quit",        "Resume",      "Retry",
    "Yes",    "No",      "Undo",  "Allow undo", "Refuse undo", "No handicap", "Start",
    "Back",   "Next",    "End",   "Open",       "Archive",     "Close"};
static_assert(std::size(kCaptions) == size_t(Action::kCount));

// A panel that paints its area under its rows.
class Panel : public CContainerWidget {
  public:
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetRectAsScreen(&r);
        FillClipped(s, r, bkColor);
        return CContainerWidget::CustDraw(s);
    }
};

}  // namespace

void Label::SetText(const std::string& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    if (IsVisible() && GetDisplayManage() != nullptr) {
        InvalidateContent(nullptr);  // also drops a turned label's picture
    }
}

void Label::SetColour(int colour) {
    if (colour == bkColor) {
        return;
    }
    bkColor = colour;
    WRect r;
    GetRectAsScreen(&r);
    if (IsVisible() && GetDisplayManage() != nullptr) {
        InvalidateRectAsScreen(&r, nullptr);
    }
}

int Label::CustDraw(CFrameSurface* s) {
    WRect r;
    GetRectAsScreen(&r);
    FillClipped(s, r, bkColor);
    if (framed) {
        WRect edge(r.x, r.y, r.w - 1, r.h - 1);
        s->DrawRectangle(&edge, kFrameColour);
    }
    if (!text_.empty()) {
        const WRect t = centred ? CentredText(GetDisplayManage(), text_, r)
                        : top   ? WRect(r.x + 6, r.y + 6, r.w - 12, r.h - 12)
                                : WRect(r.x + 6, r.y + (r.h - 16) / 2, r.w - 12, r.h);
        s->DrawTextA(text_.c_str(), int(text_.size()), &t,
                     wrap ? vexo::platform::kDtWordBreak : 0u);
    }
    return 0;
}

int Button::HandleEvent(int code, intptr_t data, int extra) {
    // A release anywhere ends the press; only one on the button (which reaches
    // HandleMouseEvent) acts.
    released_ = code == WEVENT_MOUSE_UP && pressed_;
    if (code == WEVENT_MOUSE_UP) {
        pressed_ = false;
    }
    return Label::HandleEvent(code, data, extra);
}

bool Button::HandleMouseEvent(int code, WPoint* pt, int extra) {
    if (code == WEVENT_MOUSE_DOWN) {
        pressed_ = enabled_;
        WRect r;
        GetRectAsScreen(&r);
        part_ = r.w > 0 ? std::clamp((pt->x - r.x) * parts / r.w, 0, parts - 1) : 0;
    }
    const bool act = code == WEVENT_MOUSE_UP && released_ && enabled_ && onClick;
    released_ = false;
    const bool handled = CWidget::HandleMouseEvent(code, pt, extra);
    if (act) {
        onClick();  // last: the action may change the screen
    }
    return handled;
}

void Button::SetEnabled(bool on) {
    if (on == enabled_) {
        return;
    }
    enabled_ = on;
    bkColor = on ? kButtonColour : kDisabledColour;
    WRect r;
    GetRectAsScreen(&r);
    if (IsVisible()) {
        InvalidateRectAsScreen(&r, nullptr);
    }
}

LobbyLayout LobbyLayout::For(int w, int h) {
    LobbyLayout l;
    const int count = 5, gap = 10, top = 10;  // the bar's icons, its gap and bounce
    l.icon.w = std::clamp((w - 16 - gap * (count + 1)) / count, 36, 76);
    l.icon.h = std::clamp(l.icon.w * 2 / 3, 30, 52) + 18;
    // Room for the bounce, the icons and the upper part of their reflections.
    const int barH = top + l.icon.h + l.icon.h / 2;
    const int barW = gap + count * (l.icon.w + gap);
    l.bar = WRect((w - barW) / 2, std::max(8, h - 8 - barH), barW, barH);
    l.list = WRect(8, 8, std::max(0, w - 16), std::max(0, l.bar.y - 8 - 8));
    LayOutLobbyList(l);
    return l;
}

ScreenLayout ScreenLayout::For(int w, int h) {
    ScreenLayout l;
    const int line = std::clamp(h / 24, 24, 40);
    l.status = WRect(0, 0, w, line);
    l.message = WRect(0, line, w, line);
    l.bar = WRect(0, std::max(2 * line, h - line - 12), w, line + 12);
    const int top = 2 * line, room = std::max(0, l.bar.y - top);
    const int side = std::max(0, std::min(w, room));
    l.board = WRect((w - side) / 2, top + (room - side) / 2, side, side);
    const int margin = (w - side) / 2;
    if (margin >= 180) {
        l.cards = WRect(l.board.x + side + 10, l.board.y + 10, margin - 20, 170);
        l.chat = WRect(10, l.board.y + 10, margin - 20, side - 20);
    }
    return l;
}

BoardScreen::BoardScreen(vexo::platform::CWindowTarget* window,
                         std::function<void(Action)> onAction, BoardWidget::PointHandler onPoint,
                         bool animate)
    : window_(window), dm_(window, window->Width(), window->Height()) {
    const ScreenLayout l = ScreenLayout::For(window->Width(), window->Height());
    root_.SetRect(0, 0, window->Width(), window->Height());
    root_.SetDisplayManage(&dm_);
    dm_.RegisterRootContainer(&root_);
    auto* bg = Make<CBackGroundWidget>();
    bg->bkColor = kPanelColour;
    root_.InsertWidget(bg, ZORDER_BACKGROUND);

    status_ = Make<Label>();
    status_->SetRect(l.status.x, l.status.y, l.status.w, l.status.h);
    status_->bkColor = 0xC8D8E0;
    root_.InsertWidget(status_, ZORDER_NORMAL);
    message_ = Make<Label>();
    message_->SetRect(l.message.x, l.message.y, l.message.w, l.message.h);
    message_->bkColor = kPanelColour;
    root_.InsertWidget(message_, ZORDER_NORMAL);
    clocks_ = Make<Label>();
    const int clocksW = std::min(l.message.w / 2, 320);
    clocks_->SetRect(l.message.x + l.message.w - clocksW, l.message.y, clocksW, l.message.h);
    clocks_->bkColor = kPanelColour;
    clocks_->SetVisible(false);
    root_.InsertWidget(clocks_, ZORDER_NORMAL);

    board_ = Make<BoardWidget>();
    board_->SetRect(l.board.x, l.board.y, l.board.w, l.board.h);
    board_->OnClick(std::move(onPoint));
    board_->EnableAnimation(animate);
    root_.InsertWidget(board_, ZORDER_NORMAL);
    result_ = Make<Label>();
    // Over the board's top margin (its column letters), clear of the stones: the final
    // position stays in sight.
    result_->SetRect(l.board.x + l.board.w / 8, l.board.y + 1, l.board.w * 3 / 4, 22);
    result_->framed = true;
    result_->centred = true;
    result_->bkColor = 0xF0FAFF;  // 0xBBGGRR: a pale cream
    result_->SetVisible(false);
    root_.InsertWidget(result_, ZORDER_NORMAL);
    addressLabel_ = Make<Label>();
    addressLabel_->SetRect(l.board.x + l.board.w / 6, l.board.y + l.board.h / 3, l.board.w * 2 / 3,
                           24);
    addressLabel_->centred = true;
    addressLabel_->bkColor = kPanelColour;
    addressLabel_->SetText("Server (host:port), then Retry or Enter");
    addressLabel_->SetVisible(false);
    root_.InsertWidget(addressLabel_, ZORDER_NORMAL);
    address_ = Make<CInputTextWidget>();
    address_->SetRect(l.board.x + l.board.w / 6, l.board.y + l.board.h / 3 + 28, l.board.w * 2 / 3,
                      30);
    address_->bkColor = kButtonColour;
    address_->SetVisible(false);
    root_.InsertWidget(address_, ZORDER_NORMAL);

    if (l.chat.w > 0) {
        chatLog_ = Make<Label>();
        chatLog_->SetRect(l.chat.x, l.chat.y, l.chat.w, l.chat.h - 40);
        chatLog_->framed = true;
        chatLog_->bkColor = kButtonColour;
        chatLog_->top = true;
        chatLog_->wrap = true;
        root_.InsertWidget(chatLog_, ZORDER_NORMAL);
        chatRows_ = std::max(1, (l.chat.h - 52) / 18);
        chatField_ = Make<CInputTextWidget>();
        chatField_->SetRect(l.chat.x, l.chat.y + l.chat.h - 32, l.chat.w, 30);
        chatField_->bkColor = kButtonColour;
        root_.InsertWidget(chatField_, ZORDER_NORMAL);
    }

    auto* lobby = Make<Panel>();
    lobby->SetRect(l.board.x, l.board.y, l.board.w, l.board.h);
    lobby->bkColor = 0xF4F0EC;
    lobby->SetVisible(false);
    root_.InsertWidget(lobby, ZORDER_NORMAL);
    lobby_ = lobby;
    // The rows stand 8 pixels in, one kLobbyRows-th (and a bit) of the square each.
    const int rowH = std::max(20, l.board.h / (kLobbyRows + 1));
    const LobbyLayout ll = LobbyLayout::For(l.board.w, l.board.h);
    list_ = std::make_unique<LobbyList>(rowH);
    list_->bkColor = lobby->bkColor;
    BuildLobbyParts(ll, LobbySideLayout::For(l));
    bar_ = std::make_unique<ActionBar>(animate);
    bar_->bkColor = kFloorColour;
    WRect br = ll.bar;
    bar_->SetRect(&br, true);
    lobby_->InsertWidget(bar_.get(), ZORDER_NORMAL);
    const std::pair<Action, Icon> kIcons[] = {{Action::kNew, Icon::kNew},
                                              {Action::kJoin, Icon::kJoin},
                                              {Action::kWatch, Icon::kWatch},
                                              {Action::kRefresh, Icon::kRefresh},
                                              {Action::kQuit, Icon::kQuit}};
    for (const auto& entry : kIcons) {
        const Action action = entry.first;  // (a lambda cannot capture a binding in C++20)
        auto item =
            std::make_unique<ActionIcon>(entry.second, kCaptions[int(action)], kFloorColour);
        ActionIcon* raw = item.get();
        owned_.push_back(std::move(item));
        raw->SetRect(0, 0, ll.icon.w, ll.icon.h);
        raw->onRun = [onAction, action] { onAction(action); };
        bar_->AddItem(raw, -1);
        icons_.emplace_back(action, raw);
    }

    if (l.cards.w > 0) {
        cards_ = std::make_unique<C3DListWidget>();
        cards_->bkColor = kPanelColour;
        cards_->sideAngle = 50;
        WRect cr = l.cards;
        cards_->SetRect(&cr, true);
        root_.InsertWidget(cards_.get(), ZORDER_NORMAL);
        const int cw = l.cards.w / 2, ch = l.cards.h - 30;
        for (Label** card : {&blackCard_, &whiteCard_}) {
            *card = Make<Label>();
            (*card)->SetRect(0, 0, cw, ch);
            (*card)->framed = true;
            (*card)->bkColor = card == &blackCard_ ? 0x383838 : 0xF8F8F8;
            cards_->AddItem(*card, -1);
        }
        cards_->SetFocusItem(blackCard_);
        cards_->ReCalLayout(true);
    }

    for (int a = 0; a < int(Action::kCount); ++a) {
        auto* b = Make<Button>();
        b->caption = kCaptions[a];
        b->SetText(b->caption);
        b->framed = true;
        b->centred = true;
        b->bkColor = kButtonColour;
        b->onClick = [onAction, a] { onAction(Action(a)); };
        b->SetVisible(false);
        root_.InsertWidget(b, ZORDER_NORMAL);
        buttons_.push_back(b);
    }
    ShowActions({Action::kPass, Action::kResign, Action::kScore, Action::kLeave, Action::kSave});
    dm_.SetDisplayReady(true);
    PaintAll();
}

BoardScreen::~BoardScreen() {
    dm_.SetDisplayReady(false);
    // The cards leave the engine's work before they go (the host owns a row's items).
    for (Label* card : {blackCard_, whiteCard_}) {
        if (card != nullptr) {
            vexo::animation::ForgetWidget(card);
        }
    }
    if (list_) {
        lobby_->RemoveWidget(list_.get());
        list_.reset();
    }
    // The bar frees the reflections it made while its icons still live.
    for (const auto& [action, icon] : icons_) {
        vexo::animation::ForgetWidget(icon);
    }
    if (bar_) {
        vexo::animation::ForgetWidget(bar_.get());
        lobby_->RemoveWidget(bar_.get());
        bar_.reset();
    }
    if (cards_) {
        vexo::animation::ForgetWidget(&cards_->itemContainer);
        vexo::animation::ForgetWidget(cards_.get());
        for (Label* card : {blackCard_, whiteCard_}) {
            cards_->itemContainer.RemoveWidget(card);
        }
        root_.RemoveWidget(cards_.get());
        cards_.reset();
    }
}

void BoardScreen::SetCardText(unsigned side, const std::string& text) {
    Label* card = side == 2 ? blackCard_ : whiteCard_;
    if (card != nullptr) {
        card->SetText(text);
    }
}

void BoardScreen::TurnCardsTo(unsigned side, bool animate) {
    if (!cards_ || (side != 1 && side != 2) || side == facing_) {
        return;
    }
    Label* from = facing_ == 2 ? blackCard_ : whiteCard_;
    Label* to = side == 2 ? blackCard_ : whiteCard_;
    facing_ = side;
    cards_->SetFocusItem(to);
    if (animate) {
        cards_->PlayItemSwitchAnimation(from, to);
    } else {
        cards_->ReCalLayout(true);
        cards_->InvalidateContent(nullptr);
    }
}

void BoardScreen::ShowAddress(bool on, const std::string& text) {
    if (on == address_->IsVisible()) {
        return;
    }
    if (on) {
        address_->SetText(text);
    }
    addressLabel_->SetVisible(on);
    address_->SetVisible(on);
    if (on) {
        address_->GainFocus();
    } else if (address_->IsFocus()) {
        address_->LostFocus();
    }
    WRect r;
    board_->GetRectAsScreen(&r);
    root_.InvalidateScreenArea(&r);
}

void BoardScreen::ShowResult(const std::string& text) {
    const bool show = !text.empty();
    if (show == result_->IsVisible() && text == result_->Text()) {
        return;
    }
    result_->SetText(text);
    result_->SetVisible(show);
    WRect r;
    result_->GetRectAsScreen(&r);
    root_.InvalidateScreenArea(&r);
}

void BoardScreen::SetChatLog(const std::string& markup) {
    if (chatLog_ != nullptr) {
        chatLog_->SetText(markup);
    }
}

void BoardScreen::ShowChatPane(bool on) {
    if (chatField_ == nullptr || chatField_->IsVisible() == on) {
        return;
    }
    if (!on && chatField_->IsFocus()) {
        chatField_->LostFocus();
    }
    chatLog_->SetVisible(on);
    chatField_->SetVisible(on);
    const ScreenLayout l = ScreenLayout::For(window_->Width(), window_->Height());
    WRect r = l.chat;
    root_.InvalidateScreenArea(&r);
}

size_t BoardScreen::ChatFit(const std::vector<std::string>& lines) {
    if (chatLog_ == nullptr) {
        return lines.size();
    }
    WRect r;
    chatLog_->GetRect(&r);
    const int room = r.h - 12, width = r.w - 12;  // as Label draws it
    int used = 0;
    size_t first = lines.size();
    while (first > 0) {
        const int h = MarkupHeight(&dm_, lines[first - 1], width);
        if (h <= 0) {
            // Nothing measures: as many lines as the rows.
            return lines.size() > size_t(chatRows_) ? lines.size() - size_t(chatRows_) : 0;
        }
        if (used + h > room) {
            break;
        }
        used += h;
        --first;
    }
    return first;
}

const std::string& BoardScreen::ChatLog() const {
    static const std::string kNone;
    return chatLog_ != nullptr ? chatLog_->Text() : kNone;
}

void BoardScreen::ClearChat(bool stop) {
    if (chatField_ == nullptr) {
        return;
    }
    chatField_->SetText("");
    chatField_->InvalidateContent(nullptr);
    if (stop && chatField_->IsFocus()) {
        chatField_->LostFocus();
    }
}

void BoardScreen::SetClocks(const std::string& markup) {
    const bool show = !markup.empty();
    if (show != clocks_->IsVisible()) {
        const ScreenLayout l = ScreenLayout::For(window_->Width(), window_->Height());
        WRect clocks;
        clocks_->GetRect(&clocks);
        message_->SetRect(l.message.x, l.message.y, l.message.w - (show ? clocks.w : 0),
                          l.message.h);
        clocks_->SetVisible(show);
        root_.InvalidateScreenArea(&clocks);
    }
    clocks_->SetText(markup);
}

CWidget* BoardScreen::Adopt(std::unique_ptr<CWidget> w) {
    CWidget* raw = w.get();
    owned_.push_back(std::move(w));
    root_.InsertWidget(raw, ZORDER_NORMAL);
    return raw;
}

void BoardScreen::ShowActions(const std::vector<Action>& shown, const std::vector<WRect>& at) {
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    const ScreenLayout l = ScreenLayout::For(window_->Width(), window_->Height());
    const int count = int(shown.size());
    const int gap = 10;
    const int w = count == 0 ? 0 : std::min(110, (l.bar.w - gap * (count + 1)) / count);
    int x = (l.bar.w - count * w - (count - 1) * gap) / 2;
    for (Button* b : buttons_) {
        b->SetVisible(false);
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        Button* b = buttons_[size_t(shown[i])];
        if (i < at.size()) {
            WRect r = at[i];
            b->SetRect(&r, true);
        } else {
            b->SetRect(x, l.bar.y + 6, w, l.bar.h - 12);
        }
        b->SetVisible(true);
        x += w + gap;
    }
    WRect bar = l.bar;
    root_.InvalidateScreenArea(&bar);
}

void BoardScreen::ShowLobby(bool on) {
    if (on == lobbyShown_) {
        return;
    }
    lobbyShown_ = on;
    board_->SetVisible(!on);
    lobby_->SetVisible(on);
    ShowSide();
    WRect r;
    board_->GetRectAsScreen(&r);
    root_.InvalidateScreenArea(&r);
}

ActionIcon* BoardScreen::BarIcon(Action a) {
    for (const auto& [action, icon] : icons_) {
        if (action == a) {
            return icon;
        }
    }
    return nullptr;
}

void BoardScreen::SetActionEnabled(Action a, bool on) {
    ActionButton(a).SetEnabled(on);
    if (ActionIcon* icon = BarIcon(a)) {
        icon->SetEnabled(on);
    }
}

void BoardScreen::PaintAll() {
    WRect all(0, 0, window_->Width(), window_->Height());
    root_.InvalidateScreenArea(&all);
}

void BoardScreen::Input(const vexo::platform::InputEvent& e) {
    if (e.type == vexo::platform::InputType::kWheel && lobbyShown_) {
        WRect r;
        list_->GetRectAsScreen(&r);
        WPoint p(e.x, e.y);
        if (CRectOp::IsPtIn(&p, &r)) {
            list_->ScrollRows(-e.wheelY * kWheelRows);
        }
        return;
    }
    if (e.type == vexo::platform::InputType::kMouseMove) {
        WRect r;
        board_->GetRectAsScreen(&r);
        WPoint p(e.x, e.y);
        if (!CRectOp::IsPtIn(&p, &r)) {
            board_->SetHover(kNoPoint, kNoPoint);
        }
        // The list hears no move once the mouse has left it: its mask goes here.
        list_->GetRectAsScreen(&r);
        if (!CRectOp::IsPtIn(&p, &r)) {
            list_->ClearHover();
        }
    }
    vexo::widgets::DispatchInput(&root_, e);
}

}  // namespace vexo::board
