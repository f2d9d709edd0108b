// The game view's widget tree for one window size: its layout and what each part shows.
#include "board/board_screen.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "board/text_fit.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/platform/font.h"
#include "vexo/widgets/paint.h"
#include "vexo/widgets/root_input.h"

namespace vexo::board {

using vexo::widgets::FillClipped;

namespace {

const vexo::widgets::Theme& kTheme = vexo::widgets::DefaultTheme();
const int kPanelColour = vexo::widgets::Surface(kTheme.window);
const int kSurfaceColour = vexo::widgets::Surface(kTheme.surface);
constexpr int kFloorColour = 0x302820;  // the mirror bar's floor (0xBBGGRR)
constexpr int kWheelRows = 3;           // lobby rows a step of the mouse wheel scrolls

// Indexed by Action's value, here and wherever a button or icon takes its caption, so the order
// must follow the enum exactly.
const char* const kCaptions[] = {
    "Pass",   "Resign",  "Score", "Leave",      "Save",        "Accept",      "Decline",
    "New",    "9 lines", "Black", "Komi 7.5",   "9 | 13 | 19", "Main",        "Byo-yomi",
    "Length", "Join",    "Watch", "Refresh",    "Quit",        "Resume",      "Retry",
    "Yes",    "No",      "Undo",  "Allow undo", "Refuse undo", "No handicap", "Start",
    "Back",   "Next",    "End",   "Open",       "Archive",     "Close"};
// Proves only that there are as many captions as actions. Two swapped entries would still compile
// and put the wrong words on buttons, so a new action goes in at the same position in both lists.
static_assert(std::size(kCaptions) == size_t(Action::kCount));

// A panel that paints its area under its rows.
class Panel : public CContainerWidget {
  public:
    int CustDraw(CFrameSurface* s) override {
        WRect r;
        GetRectAsScreen(&r);
        // The fill comes before the base class draws; after it, the fill would cover the rows.
        FillClipped(s, r, bkColor);
        return CContainerWidget::CustDraw(s);
    }
};

}  // namespace

// Works in the lobby's own coordinates, from 0,0, since the parts are inserted into lobby_. The
// bar is sized from its icons and set at the bottom, then the list gets the height left above it.
// For a 600 x 600 square and 13-pixel text the icons are 76 x 68, the bar is 440 x 112 at (80,
// 480) and the list is 584 x 464 at (8, 8).
LobbyLayout LobbyLayout::For(int w, int h, int text) {
    LobbyLayout l;
    const int count = 5, gap = 10, top = 10;  // the bar's icons, its gap and bounce
    // The measures of 13-pixel text, grown with the text.
    auto sized = [text](int px) { return px * std::max(text, 13) / 13; };
    l.caption = sized(18);
    // Five icons and six gaps share the width less 16. At 600 that gives (600 - 16 - 60) / 5 =
    // 104, cut to 76; a very narrow square stops at 36, and the bar is then 240 wide whatever w
    // is.
    l.icon.w = std::clamp((w - 16 - gap * (count + 1)) / count, 36, sized(76));
    // The picture is two thirds as high as it is wide, and the caption's line is added after the
    // clamp, so icon.h covers both: 76 * 2 / 3 = 50, plus 18, is 68.
    l.icon.h = std::clamp(l.icon.w * 2 / 3, 30, sized(52)) + l.caption;
    // Room for the bounce, the icons and the upper part of their reflections.
    const int barH = top + l.icon.h + l.icon.h / 2;
    const int barW = gap + count * (l.icon.w + gap);
    l.bar = WRect((w - barW) / 2, std::max(8, h - 8 - barH), barW, barH);
    l.list = WRect(8, 8, std::max(0, w - 16), std::max(0, l.bar.y - 8 - 8));
    // Divides l.list, so it must follow the line that sets it.
    LayOutLobbyList(l, text);
    return l;
}

// a must be a real action: kCount would index one past the table.
const char* CaptionOf(Action a) {
    return kCaptions[size_t(a)];
}

// Six times the character height is the floor that keeps short captions such as "No" easy to hit;
// longer ones get one and a half paddings each side.
int ScreenLayout::ButtonWidth(int captionPixels) const {
    return std::max(text * 6, captionPixels + 3 * kTheme.padding);
}

// The tighter of the two directions decides the growth, so a wide but low window keeps small text.
// 2048 x 1440 at scale 1 gives 13 * 2 = 26; at scale 4 the product is 104 and the last clamp cuts
// it to 72. A window under 1024 x 720 never shrinks the text, only a scale below 1 does.
int ScreenLayout::TextPixels(int w, int h, float scale) {
    const double grow = std::clamp(std::min(w / 1024.0, h / 720.0), 1.0, 2.5);
    return std::clamp(int(std::lround(13.0 * grow * std::clamp(scale, 0.5f, 4.0f))), 9, 72);
}

ScreenLayout ScreenLayout::For(int w, int h, float scale) {
    ScreenLayout l;
    l.text = TextPixels(w, h, scale);
    l.line = l.text * 2;
    l.gap = std::max(8, l.text * 2 / 3);
    const int g = l.gap;
    l.status = WRect(0, 0, w, l.line);
    l.message = WRect(0, l.line, w, l.line);
    const int barH = l.line + 2 * (g / 2 + 2);
    // In a very low window the bar stays below the status and message lines, even if it then runs
    // past the bottom edge; room is 0 in that case.
    l.bar = WRect(0, std::max(2 * l.line, h - barH), w, barH);
    const int top = 2 * l.line + g / 2, room = std::max(0, l.bar.y - top);
    // The column wants room for two cards of a dozen characters each, or one above the
    // other in a narrow window.
    const int column = l.text * 17;
    // The three gaps are left of the board, between board and column, and right of the column. The
    // result may be negative in a narrow window, which the next test catches.
    int side = std::min(room, w - 3 * g - column);
    // When keeping the column would shrink the board below three fifths of the height, the column
    // is dropped and the board is centred. At 480 x 720, 480 - 24 - 221 = 235 is under 375, so the
    // side becomes 464. cards, black, white and chat stay empty, which is how BuildCards and
    // BuildChat know to build nothing.
    if (side < room * 3 / 5) {
        side = std::max(0, std::min(room, w - 2 * g));
        l.board = WRect((w - side) / 2, top + (room - side) / 2, side, side);
        l.browse = WRect(g, l.board.y, std::max(0, w - 2 * g), side);
        return l;
    }
    l.board = WRect(g, top + (room - side) / 2, side, side);
    const int cx = g + side + g, cw = w - cx - g;
    const int cardH = l.text * 6 + 2 * g;  // four lines of text and the padding
    // Ten characters' height for each card and the gap between: 268 at 13-pixel text, so a column
    // of 374 holds them side by side, with 183 for each.
    const bool beside = cw >= 2 * l.text * 10 + g;
    l.cards = WRect(cx, top, cw, beside ? cardH : 2 * cardH + g);
    if (beside) {
        const int half = (cw - g) / 2;
        l.black = WRect(cx, top, half, cardH);
        // Measured from the right edge, so the odd pixel of an uneven width widens the gap and
        // both cards stay equal.
        l.white = WRect(cx + cw - half, top, half, cardH);
    } else {
        l.black = WRect(cx, top, cw, cardH);
        l.white = WRect(cx, top + cardH + g, cw, cardH);
    }
    const int chatY = l.cards.y + l.cards.h + g;
    l.chat = WRect(cx, chatY, cw, std::max(0, l.bar.y - chatY));
    // Under four lines, 104 pixels at 13-pixel text, the pane is given up whole: the empty width
    // makes BuildChat leave chatLog_ and chatField_ null.
    if (l.chat.h < l.line * 4) {
        l.chat = WRect();  // too little left for lines and a field
    }
    // Without a chat pane at its side the lobby leaves the column free for a browser.
    l.browse = l.chat.w > 0 ? l.board : WRect(g, l.board.y, std::max(0, w - 2 * g), side);
    return l;
}

// Builds every widget once, the optional ones hidden; later calls only show, hide, move or fill
// them. The order matters: the font comes before anything measures text, the chat before the
// cards, the buttons before ShowActions, and the display is marked ready only when the tree is
// complete.
BoardScreen::BoardScreen(vexo::platform::CWindowTarget* window,
                         std::function<void(Action)> onAction, BoardWidget::PointHandler onPoint,
                         bool animate, float scale)
    : window_(window), scale_(scale), dm_(window, window->Width(), window->Height()) {
    const ScreenLayout l = ScreenLayout::For(window->Width(), window->Height(), scale);
    // The display's text in the layout's size (the screen buffer points at this font).
    vexo::platform::LogFont lf = dm_.font.GetLogFont();
    lf.height = -l.text;
    // BuildChat, BuildCards and ShowActions measure with this font, so it is set before any of
    // them runs.
    dm_.font = vexo::platform::Font::Create(lf);
    root_.SetRect(0, 0, window->Width(), window->Height());
    root_.SetDisplayManage(&dm_);
    dm_.RegisterRootContainer(&root_);
    auto* bg = Make<CBackGroundWidget>();
    bg->bkColor = kPanelColour;
    root_.InsertWidget(bg, ZORDER_BACKGROUND);

    status_ = Make<Label>();
    status_->SetRect(l.status.x, l.status.y, l.status.w, l.status.h);
    status_->bkColor = vexo::widgets::Surface(kTheme.header);
    status_->ruled = true;
    root_.InsertWidget(status_, ZORDER_NORMAL);
    message_ = Make<Label>();
    message_->SetRect(l.message.x, l.message.y, l.message.w, l.message.h);
    message_->bkColor = kPanelColour;
    root_.InsertWidget(message_, ZORDER_NORMAL);
    clocks_ = Make<Label>();
    // Laid over the right end of the message line: at most half of it, 325 pixels at 13-pixel text
    // in a 1024 window. FitMessage shortens the message while the clocks show.
    const int clocksW = std::min(l.message.w / 2, l.text * 25);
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
    result_->SetRect(l.board.x + l.board.w / 8, l.board.y + 1, l.board.w * 3 / 4,
                     std::min(l.line, std::max(8, l.board.w / 22)));
    result_->framed = true;
    result_->centred = true;
    result_->bkColor = 0xF0FAFF;  // 0xBBGGRR: a pale cream
    result_->SetVisible(false);
    root_.InsertWidget(result_, ZORDER_NORMAL);
    addressLabel_ = Make<Label>();
    addressLabel_->SetRect(l.board.x + l.board.w / 8, l.board.y + l.board.h / 3, l.board.w * 3 / 4,
                           l.line);
    addressLabel_->centred = true;
    addressLabel_->bkColor = kPanelColour;
    addressLabel_->SetText("Server (host:port), then Retry or Enter");
    addressLabel_->SetVisible(false);
    root_.InsertWidget(addressLabel_, ZORDER_NORMAL);
    address_ = Make<CInputTextWidget>();
    address_->SetRect(l.board.x + l.board.w / 8, l.board.y + l.board.h / 3 + l.line + 4,
                      l.board.w * 3 / 4, l.line + 6);
    address_->bkColor = kSurfaceColour;
    address_->framed = true;
    address_->SetTextColor(vexo::widgets::Surface(kTheme.text));
    address_->SetVisible(false);
    root_.InsertWidget(address_, ZORDER_NORMAL);
    // Before BuildCards, whose closing ShowCards(false) calls PlaceChat to stretch the chat log
    // over the hidden cards' place; that needs chatLog_ to exist.
    BuildChat();

    auto* lobby = Make<Panel>();
    // Takes exactly the board's rectangle, so ShowLobby can swap the two and repaint that one
    // area.
    lobby->SetRect(l.board.x, l.board.y, l.board.w, l.board.h);
    lobby->bkColor = 0xF4F0EC;
    lobby->SetVisible(false);
    root_.InsertWidget(lobby, ZORDER_NORMAL);
    lobby_ = lobby;
    // The rows stand 8 pixels in, one kLobbyRows-th (and a bit) of the square each.
    const int rowH = std::max(20, l.board.h / (kLobbyRows + 1));
    const LobbyLayout ll = LobbyLayout::For(l.board.w, l.board.h, l.text);
    // Held by its own pointer and not in owned_, as bar_ is, so the destructor can take both out
    // of lobby_ at a chosen moment.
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
        // owned_ keeps the icon alive; bar_ and icons_ hold plain pointers to it, so the bar has
        // to go first.
        owned_.push_back(std::move(item));
        raw->SetRect(0, 0, ll.icon.w, ll.icon.h);
        raw->captionHeight = ll.caption;
        // Holds its own copy of the handler, as each button does below, so the icon and the button
        // of one action report the same thing.
        raw->onRun = [onAction, action] { onAction(action); };
        bar_->AddItem(raw, -1);
        icons_.emplace_back(action, raw);
    }
    BuildCards();

    // One button for each Action, in enum order, shown or not: ActionButton, ShowActions and the
    // focus all index buttons_ by the action's value.
    for (int a = 0; a < int(Action::kCount); ++a) {
        auto* b = Make<Button>();
        // The caption stays as the measure of the button's least width, while its text may be
        // changed later; ShowActions takes the wider of the two.
        b->caption = kCaptions[a];
        b->SetText(b->caption);
        b->bkColor = kSurfaceColour;
        b->onClick = [onAction, a] { onAction(Action(a)); };
        b->SetVisible(false);
        root_.InsertWidget(b, ZORDER_NORMAL);
        buttons_.push_back(b);
    }
    ShowActions({Action::kPass, Action::kResign, Action::kScore, Action::kLeave, Action::kSave});
    dm_.SetDisplayReady(true);
    PaintAll();
}

// Splits the pane into the log above and the typing field at the bottom, half a gap between. A
// pane 524 high with 26-pixel lines gives a 32-pixel field and a 488-pixel log.
void BoardScreen::BuildChat() {
    const ScreenLayout l = ScreenLayout::For(window_->Width(), window_->Height(), scale_);
    if (l.chat.w <= 0) {
        return;
    }
    const int fieldH = l.line + 6, lineH = std::max(1, dm_.font.GetMetrics().height);
    chatLog_ = Make<Label>();
    chatLog_->SetRect(l.chat.x, l.chat.y, l.chat.w, l.chat.h - fieldH - l.gap / 2);
    chatLog_->framed = true;
    chatLog_->bkColor = kSurfaceColour;
    chatLog_->top = true;
    chatLog_->wrap = true;
    root_.InsertWidget(chatLog_, ZORDER_NORMAL);
    // Whole lines of the font in the log's inside height, at least 1. It is worked out once for
    // the pane under the cards and stays the same when PlaceChat makes the log taller; ChatFit
    // measures the real height.
    chatRows_ = std::max(1, (l.chat.h - fieldH - l.gap / 2 - 2 * kTheme.padding) / lineH);
    chatField_ = Make<CInputTextWidget>();
    chatField_->SetRect(l.chat.x, l.chat.y + l.chat.h - fieldH, l.chat.w, fieldH);
    chatField_->bkColor = kSurfaceColour;
    chatField_->framed = true;
    chatField_->SetTextColor(vexo::widgets::Surface(kTheme.text));
    root_.InsertWidget(chatField_, ZORDER_NORMAL);
}

// Creates both cards and both clocks or none of them, so a check of one pointer stands for all
// four.
void BoardScreen::BuildCards() {
    const ScreenLayout l = ScreenLayout::For(window_->Width(), window_->Height(), scale_);
    if (l.cards.w <= 0) {
        return;
    }
    const int lineH = std::max(1, dm_.font.GetMetrics().height);
    for (bool dark : {true, false}) {
        const WRect& r = dark ? l.black : l.white;
        auto* card = Make<Card>();
        card->SetRect(r.x, r.y, r.w, r.h);
        card->dark = dark;
        card->top = true;
        card->bkColor = vexo::widgets::Surface(dark ? kTheme.dark : kTheme.surface);
        root_.InsertWidget(card, ZORDER_NORMAL);
        // The clock on the card's last line, a widget of its own: its second repaints
        // only it.
        auto* clock = Make<Label>();
        // Keeps the clock inside the ring drawn round the card to move; a wider clock would paint
        // over it.
        const int in = kTheme.focusWidth + 2;
        clock->SetRect(r.x + in, r.y + r.h - in - lineH - kTheme.padding, r.w - 2 * in,
                       lineH + kTheme.padding);
        clock->bkColor = card->bkColor;
        clock->textColour = dark ? kTheme.darkText : kTheme.text;
        clock->SetVisible(false);
        root_.InsertWidget(clock, ZORDER_NORMAL);
        (dark ? blackCard_ : whiteCard_) = card;
        (dark ? blackClock_ : whiteClock_) = clock;
    }
    // Matches facing_'s starting value of 2, black.
    blackCard_->SetToMove(true);
    ShowCards(false);  // until a game gives them their players
}

// Takes apart what does not live in owned_ while lobby_ and the icons, which do, still exist.
// root_ is declared after owned_, so the tree itself goes before the widgets it points to.
BoardScreen::~BoardScreen() {
    dm_.SetDisplayReady(false);
    if (list_) {
        lobby_->RemoveWidget(list_.get());
        list_.reset();
    }
    // The bar frees the reflections it made while its icons still live.
    for (const auto& [action, icon] : icons_) {
        // The engine may still be moving an icon or the bar, so each is dropped from it before it
        // is freed.
        vexo::animation::ForgetWidget(icon);
    }
    if (bar_) {
        vexo::animation::ForgetWidget(bar_.get());
        lobby_->RemoveWidget(bar_.get());
        bar_.reset();
    }
}

// Any side but 2 means white. Showing the cards first also moves the chat log down from their
// place.
void BoardScreen::SetCardText(unsigned side, const std::string& text) {
    Card* card = side == 2 ? blackCard_ : whiteCard_;
    if (card != nullptr) {
        ShowCards(true);
        card->SetText(text);
    }
}

void BoardScreen::ShowCards(bool on) {
    if (blackCard_ == nullptr || blackCard_->IsVisible() == on) {
        return;
    }
    for (CWidget* w : {static_cast<CWidget*>(blackCard_), static_cast<CWidget*>(whiteCard_)}) {
        w->SetVisible(on);
    }
    for (Label* clock : {blackClock_, whiteClock_}) {
        // A clock without text stays hidden with its card shown. SetCardClock only stores the text
        // while the cards are hidden, and this line brings the clock out when they return.
        clock->SetVisible(on && !clock->Text().empty());
    }
    PlaceChat();
}

void BoardScreen::PlaceChat() {
    if (chatLog_ == nullptr) {
        return;
    }
    const ScreenLayout l = ScreenLayout::For(window_->Width(), window_->Height(), scale_);
    // (The pane keeps the number of lines it shows beside the cards.)
    int top = blackCard_ != nullptr && blackCard_->IsVisible() ? l.chat.y : l.cards.y;
    // Beside the lobby the pane begins under who is online instead. A chatTop_ of 0 means no such
    // place was set.
    if (lobbyShown_ && !accountOverList_ && chatTop_ > 0) {
        top = chatTop_;
    }
    WRect log;
    chatLog_->GetRect(&log);
    // Only the top edge moves; the bottom stays where it was, so the field under the log never has
    // to. With the log at y 158, 488 high, and a new top of 56, the height becomes 590.
    chatLog_->SetRect(log.x, top, log.w, log.y + log.h - top);
    // From the cards' top to the chat's bottom, so whatever the log uncovers or covers is
    // repainted as well.
    WRect column(l.cards.x, l.cards.y, l.cards.w, l.chat.y - l.cards.y + l.chat.h);
    root_.InvalidateScreenArea(&column);
}

// Other sides than 1 and 2 are ignored. Without cards facing_ is left alone too, so CardToMove
// then keeps reporting 2.
void BoardScreen::TurnCardsTo(unsigned side, bool /*animate*/) {
    if (blackCard_ == nullptr || (side != 1 && side != 2)) {
        return;
    }
    facing_ = side;
    blackCard_->SetToMove(side == 2);
    whiteCard_->SetToMove(side == 1);
}

void BoardScreen::SetCardClock(unsigned side, const std::string& markup) {
    Label* clock = CardClock(side);
    if (clock == nullptr) {
        return;
    }
    const bool show = !markup.empty();
    // A clock exists only together with the cards, so blackCard_ needs no null check here.
    if (show != clock->IsVisible() && blackCard_->IsVisible()) {
        clock->SetVisible(show);
        WRect r;
        clock->GetRectAsScreen(&r);
        root_.InvalidateScreenArea(&r);
    }
    clock->SetText(markup);
}

void BoardScreen::ShowAddress(bool on, const std::string& text) {
    // A repeated call changes nothing, so the text the user is typing is not overwritten while the
    // field is shown.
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
    // Label and field both stand within the board's square, so its area is the one to repaint.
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
    // The focus goes before the field is hidden; otherwise ChatTyping would stay true and Input
    // would go on holding Tab and Space back from the buttons.
    if (!on && chatField_->IsFocus()) {
        chatField_->LostFocus();
    }
    chatLog_->SetVisible(on);
    chatField_->SetVisible(on);
    WRect r = ScreenLayout::For(window_->Width(), window_->Height(), scale_).chat;
    root_.InvalidateScreenArea(&r);
}

// Adds up wrapped heights from the newest line back until one no longer fits. With 100 pixels of
// room and heights 40, 30, 50 from the oldest, 50 + 30 = 80 fits, 120 does not, and the answer is
// 1. No lines give 0; a newest line taller than the room gives lines.size().
size_t BoardScreen::ChatFit(const std::vector<std::string>& lines) {
    if (chatLog_ == nullptr) {
        return lines.size();
    }
    WRect r;
    chatLog_->GetRect(&r);
    const int room = r.h - 2 * kTheme.padding,
              width = r.w - 2 * kTheme.padding;  // as Label draws it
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
    // The result is a reference, so the empty text for a screen without a pane must outlive the
    // call.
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
        WRect clocks;
        clocks_->GetRect(&clocks);
        // Before FitMessage, which asks whether the clocks are visible to decide how much of the
        // line they take.
        clocks_->SetVisible(show);
        FitMessage();
        root_.InvalidateScreenArea(&clocks);
    }
    clocks_->SetText(markup);
}

void BoardScreen::ReserveMessageRight(int pixels) {
    if (pixels != messageReserve_) {
        messageReserve_ = pixels;
        FitMessage();
    }
}

void BoardScreen::FitMessage() {
    const ScreenLayout l = ScreenLayout::For(window_->Width(), window_->Height(), scale_);
    WRect clocks;
    clocks_->GetRect(&clocks);
    // Both claims start from the right end and overlap, so the larger counts, not the sum: clocks
    // of 325 and a reserve of 200 leave 1024 - 325 = 699 for the message.
    const int right = std::max(clocks_->IsVisible() ? clocks.w : 0, messageReserve_);
    message_->SetRect(l.message.x, l.message.y, std::max(0, l.message.w - right), l.message.h);
    WRect line = l.message;
    root_.InvalidateScreenArea(&line);
}

CWidget* BoardScreen::Adopt(std::unique_ptr<CWidget> w) {
    CWidget* raw = w.get();
    owned_.push_back(std::move(w));
    root_.InsertWidget(raw, ZORDER_NORMAL);
    return raw;
}

// Measures the wanted widths, narrows them if needed, hides every button and then places the shown
// ones. Hiding all first clears hover and focus too, so no mark is left on a button that went
// away.
void BoardScreen::ShowActions(const std::vector<Action>& shown, const std::vector<WRect>& at) {
    // Only the actions are compared: the same list keeps its layout, and the keyboard focus with
    // it, whatever `at` holds.
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    const ScreenLayout l = ScreenLayout::For(window_->Width(), window_->Height(), scale_);
    const int count = int(shown.size()), gap = l.gap;
    // Each button as wide as its caption wants (the padding each side, a least width),
    // all narrowed alike when the row would not fit.
    std::vector<int> widths;
    int total = 0;
    for (Action a : shown) {
        // (The shown text of a stepper, "- Komi 6.5 +", is measured with its caption.)
        const Button& b = *buttons_[size_t(a)];
        const int text = std::max(TextWidth(&dm_, b.caption), TextWidth(&dm_, b.Text()));
        const int want = l.ButtonWidth(text);
        widths.push_back(want);
        total += want;
    }
    const int room = l.bar.w - 2 * gap - std::max(0, count - 1) * gap;
    if (total > room && total > 0) {
        for (int& w : widths) {
            // In proportion to what each wanted: wants of 100, 200 and 100 in a room of 300 become
            // 75, 150 and 75. Rounding goes down, so the row never exceeds the room.
            w = w * room / total;
        }
        total = room;
    }
    // From the board's left edge when the row fits under the board, else centred.
    const int span = total + std::max(0, count - 1) * gap;
    int x = span <= l.board.w ? l.board.x : std::max(gap, (l.bar.w - span) / 2);
    for (Button* b : buttons_) {
        b->SetVisible(false);
        b->SetHover(false);
        b->SetFocused(false);
    }
    focus_ = -1;
    for (size_t i = 0; i < shown.size(); ++i) {
        Button* b = buttons_[size_t(shown[i])];
        // Rectangles are matched by position in `shown`; a button beyond the end of `at` falls
        // back to its place in the row.
        if (i < at.size()) {
            WRect r = at[i];
            b->SetRect(&r, true);
        } else {
            b->SetRect(x, l.bar.y + gap / 2, widths[i], l.bar.h - gap);
        }
        b->SetVisible(true);
        x += widths[i] + gap;
    }
    WRect bar = l.bar;
    root_.InvalidateScreenArea(&bar);
}

// Checked at each call, since the button may have been disabled after it got the focus.
Button* BoardScreen::FocusedButton() {
    if (focus_ < 0) {
        return nullptr;
    }
    Button* b = buttons_[size_t(focus_)];
    return b->IsVisible() && b->IsEnabled() ? b : nullptr;
}

// With Pass, Resign and Score shown and Resign disabled, Tab goes Pass, Score, none, Pass. With no
// focus, -1 matches no action, so the search ends at end() and the walk starts from the first
// button.
void BoardScreen::MoveFocus() {
    // The next shown, enabled button after the focused one, round to none and on again.
    const auto at = std::find(shown_.begin(), shown_.end(), Action(focus_));
    size_t next = at == shown_.end() ? 0 : size_t(at - shown_.begin()) + 1;
    if (focus_ >= 0) {
        buttons_[size_t(focus_)]->SetFocused(false);
    }
    focus_ = -1;
    for (; next < shown_.size(); ++next) {
        Button* b = buttons_[size_t(shown_[next])];
        if (b->IsEnabled()) {
            focus_ = int(shown_[next]);
            b->SetFocused(true);
            return;
        }
    }
}

void BoardScreen::TrackHover(int x, int y) {
    WPoint p(x, y);
    // The point (-1, -1) lies outside the header, which clears its hover while the board is shown.
    header_->SetHoverAt(lobbyShown_ ? p : WPoint(-1, -1));
    for (Action a : shown_) {
        Button* b = buttons_[size_t(a)];
        WRect r;
        b->GetRectAsScreen(&r);
        b->SetHover(b->IsEnabled() && CRectOp::IsPtIn(&p, &r));
    }
    for (auto [b, holder] : hoverable_) {
        WRect r;
        b->GetRectAsScreen(&r);
        // A part's own visible flag says nothing of its holder, so a button on a hidden panel is
        // ruled out here.
        const bool shown = b->IsVisible() && (holder == nullptr || holder->IsVisible());
        b->SetHover(shown && b->IsEnabled() && CRectOp::IsPtIn(&p, &r));
    }
}

void BoardScreen::TrackHoverOf(Button* b, const CWidget* holder) {
    hoverable_.emplace_back(b, holder);
}

void BoardScreen::ShowLobby(bool on) {
    if (on == lobbyShown_) {
        return;
    }
    // Set before ShowSide, since what stands at the side, and the chat's top in PlaceChat, depend
    // on it.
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

// The five lobby actions can be run from a button or from the bar, so both are switched together;
// for the others BarIcon gives null.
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

// Handles what concerns several widgets at once, then passes the event to the tree. Mouse moves go
// on to the tree after the hover marks are updated; Tab, Space and the lobby's wheel stop here.
void BoardScreen::Input(const vexo::platform::InputEvent& e) {
    namespace p = vexo::platform;
    if (e.type == p::InputType::kWheel && lobbyShown_) {
        WRect r;
        list_->GetRectAsScreen(&r);
        WPoint pt(e.x, e.y);
        if (CRectOp::IsPtIn(&pt, &r)) {
            // The sign is turned: a wheelY of 1 asks for -3 rows.
            list_->ScrollRows(-e.wheelY * kWheelRows);
        }
        // With the lobby shown the wheel ends here even when the mouse is outside the list.
        return;
    }
    if (e.type == p::InputType::kMouseMove) {
        WRect r;
        board_->GetRectAsScreen(&r);
        WPoint pt(e.x, e.y);
        if (!CRectOp::IsPtIn(&pt, &r)) {
            board_->SetHover(kNoPoint, kNoPoint);
        }
        // The list hears no move once the mouse has left it: its mask goes here.
        list_->GetRectAsScreen(&r);
        if (!CRectOp::IsPtIn(&pt, &r)) {
            list_->ClearHover();
        }
        TrackHover(e.x, e.y);
    }
    // While one of these fields has the focus, Tab and Space go to the tree like other keys, so a
    // space can be typed.
    const bool typing = (chatField_ != nullptr && chatField_->IsFocus()) || address_->IsFocus();
    if (e.type == p::InputType::kKeyDown && !typing) {
        // Tab walks the buttons; Space runs the one the focus is on.
        if (e.key == p::kKeyTab) {
            MoveFocus();
            return;
        }
        if (e.key == p::kKeySpace) {
            if (Button* b = FocusedButton(); b != nullptr && b->onClick) {
                b->onClick();
            }
            // Space is used up even when no button has the focus.
            return;
        }
    }
    vexo::widgets::DispatchInput(&root_, e);
}

}  // namespace vexo::board
