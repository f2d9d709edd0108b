// The widget tree of vexo-board's game view for one window size: the status line, the
// message line, the board and the action buttons. The window's whole content is drawn
// by its display manager. A new size means a new screen (the program builds one when the
// window is resized).
//
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/action_bar.h"
#include "board/board_widget.h"
#include "board/controls.h"
#include "board/lobby_columns.h"
#include "board/lobby_list.h"
#include "board/login_form.h"
#include "board/who_list.h"
#include "vexo/animation/list_3d_widget.h"
#include "vexo/display/display_manage.h"
#include "vexo/platform/input.h"
#include "vexo/platform/window.h"
#include "vexo/widgets/basic_widgets.h"
#include "vexo/widgets/container_widget.h"

namespace vexo::board {

// The actions of the button bar, in order: the game's, the offer's, then the lobby's.
// The lobby's row is the form of New: kSizes picks 9, 13 or 19 (by the third clicked),
// kSize, kKomi and the clock's three fields step down or up (left or right half),
// kColour toggles.
enum class Action {
    kPass,
    kResign,
    kScore,
    kLeave,
    kSave,
    kAccept,
    kDecline,
    kNew,
    kSize,
    kColour,
    kKomi,
    kSizes,
    kMainTime,
    kPeriods,
    kPeriodLength,
    kJoin,
    kWatch,
    kRefresh,
    kQuit,
    kResume,  // scoring: play on
    kRetry,   // not connected: try the server in the address field again
    // The answers to a question that asks first (resigning, leaving a game in progress).
    kConfirm,
    kCancel,
    // Taking a move back: ask, and answer the opponent's request.
    kUndo,
    kAllowUndo,
    kRefuseUndo,
    // New's handicap stones (steps down or up).
    kHandicap,
    // Reviewing a record: to the start, one move back, one forward, to the end.
    kFirst,
    kBack,
    kForward,
    kLast,
    // The lobby's way to records: a game record file, the server's archive; and leaving a
    // review (or a browser) for where it was opened from.
    kOpen,
    kArchive,
    kClose,
    kCount
};

// The caption of a's button.
const char* CaptionOf(Action a);

// The lobby list shows this many rows in the board's square (more scroll).
inline constexpr int kLobbyRows = 12;

struct LobbyLayout;
struct LobbySideLayout;

class BoardScreen {
  public:
    // Builds the tree on window and paints it; actions and clicked points go to the
    // handlers. With animate the engine runs: the lobby's icons bounce. scale is the
    // display's density times the user's choice (--scale): text and controls grow by it.
    BoardScreen(vexo::platform::CWindowTarget* window, std::function<void(Action)> onAction,
                BoardWidget::PointHandler onPoint, bool animate = false, float scale = 1.0f);
    ~BoardScreen();
    BoardScreen(const BoardScreen&) = delete;
    BoardScreen& operator=(const BoardScreen&) = delete;

    // One input event (mouse and keys the program did not take).
    void Input(const vexo::platform::InputEvent& e);
    BoardWidget& Board() { return *board_; }
    Label& Status() { return *status_; }
    Label& Message() { return *message_; }
    Button& ActionButton(Action a) { return *buttons_[size_t(a)]; }
    // The lobby in place of the board: the list of tables over the mirror bar of the
    // lobby's actions (New, Join, Watch, Refresh, Quit).
    void ShowLobby(bool on);
    bool LobbyShown() const { return lobbyShown_; }
    LobbyList& Lobby() { return *list_; }
    // Over the list: the filter's tabs and the columns' titles; beside it its scroll bar.
    LobbyHeader& LobbyHead() { return *header_; }
    CScrollBarWidget& LobbyScrollBar() { return *lobbyBar_; }
    // The account form and the list of who is online, beside the lobby or behind its
    // Account tab (LobbySideLayout). The form's buttons go to `onAccount`.
    LoginForm* Login() { return login_.get(); }
    WhoList* Who() { return who_; }
    void OnAccount(std::function<void(AccountAction)> h) { onAccount_ = std::move(h); }
    bool LoginTyping() const { return login_ && login_->Typing(); }
    // The bar's icon of a (null for actions that have none).
    ActionIcon* BarIcon(Action a);
    // Enables a's button and its icon in the bar.
    void SetActionEnabled(Action a, bool on);
    // The two players' cards beside the board, both flat and readable, the one to move
    // ringed (only when the window leaves room at the side). side: 1 white, 2 black.
    bool HasCards() const { return blackCard_ != nullptr; }
    void SetCardText(unsigned side, const std::string& text);
    // Shows the cards (setting a card's text shows them too) or hides them, the chat
    // pane then reaching up to where they stood.
    void ShowCards(bool on);
    // Rings side's card. (animate is kept for the callers; the ring moves at once.)
    void TurnCardsTo(unsigned side, bool animate);
    unsigned CardToMove() const { return facing_; }
    // The clock on side's card (markup); empty hides it. Repaints only its rectangle.
    void SetCardClock(unsigned side, const std::string& markup);
    Label* CardClock(unsigned side) { return side == 2 ? blackClock_ : whiteClock_; }
    // The address field (host:port) with its label, shown while there is no connection.
    void ShowAddress(bool on, const std::string& text);
    std::string AddressText() const { return address_->GetText(); }
    // The result panel over the board (plain text); empty hides it.
    void ShowResult(const std::string& text);
    // The chat pane left of the board (when the window leaves room): the lines so far
    // (markup, newest last) over a text field. A click in the field starts typing.
    bool HasChat() const { return chatField_ != nullptr; }
    // Hides the pane (a review has no chat) or shows it again.
    void ShowChatPane(bool on);
    void SetChatLog(const std::string& markup);
    const std::string& ChatLog() const;
    bool ChatTyping() const { return chatField_ != nullptr && chatField_->IsFocus(); }
    std::string ChatText() const { return chatField_ != nullptr ? chatField_->GetText() : ""; }
    // The chat pane's field (null when the window leaves no room for the pane).
    CInputTextWidget* ChatField() { return chatField_; }
    // Empties the field; with stop the typing ends too.
    void ClearChat(bool stop);
    // The chat pane's lines that fit in it.
    int ChatRows() const { return chatRows_; }
    // Of the lines (markup, oldest first), the index of the oldest from which on all fit in
    // the pane, wrapped at its width.
    size_t ChatFit(const std::vector<std::string>& lines);
    // The players' clocks at the right of the message line (markup); empty hides them and
    // gives the message its whole line again. Repaints only the clocks' rectangle.
    void SetClocks(const std::string& markup);
    Label* Clocks() { return clocks_; }
    // Keeps the right `pixels` of the message line for widgets laid over it (0: none), the
    // message ending before them (and before the clocks when they are wider).
    void ReserveMessageRight(int pixels);
    // Shows only the buttons in `shown` (by Action), laid out left to right, or at the
    // rectangles `at` (one for each, in order) when given.
    void ShowActions(const std::vector<Action>& shown, const std::vector<WRect>& at = {});
    // Takes w into the tree over the other parts; the screen owns it from now on.
    CWidget* Adopt(std::unique_ptr<CWidget> w);
    // b (adopted, or a part of an adopted widget `holder`) shows the mouse over it as the
    // bar's buttons do, while it and holder (when given) are shown.
    void TrackHoverOf(Button* b, const CWidget* holder = nullptr);
    // The shown, enabled button the keyboard's focus is on (Tab moves it), or null.
    Button* FocusedButton();
    void PaintAll();
    CDisplayManage& Display() { return dm_; }

  private:
    // A widget the screen owns.
    template <class T>
    T* Make() {
        auto w = std::make_unique<T>();
        T* raw = w.get();
        owned_.push_back(std::move(w));
        return raw;
    }
    void BuildCards();
    void BuildChat();
    void TrackHover(int x, int y);
    void MoveFocus();
    void FitMessage();

    vexo::platform::CWindowTarget* window_;
    float scale_ = 1.0f;
    CDisplayManage dm_;
    std::vector<std::unique_ptr<CWidget>> owned_;
    CContainerWidget root_;
    Label* status_ = nullptr;
    Label* message_ = nullptr;
    Label* clocks_ = nullptr;
    Label* chatLog_ = nullptr;
    CInputTextWidget* chatField_ = nullptr;
    int focus_ = -1;  // the button (by Action) the keyboard's focus is on; -1: none
    int chatRows_ = 0;
    int messageReserve_ = 0;  // of the message line's right end (ReserveMessageRight)
    BoardWidget* board_ = nullptr;
    Label* result_ = nullptr;
    Label* addressLabel_ = nullptr;
    CInputTextWidget* address_ = nullptr;
    std::vector<Button*> buttons_;
    std::vector<Action> shown_;
    std::vector<std::pair<Button*, const CWidget*>> hoverable_;  // adopted: live as we do
    CContainerWidget* lobby_ = nullptr;
    std::unique_ptr<LobbyList> list_;
    LobbyHeader* header_ = nullptr;
    CScrollBarWidget* lobbyBar_ = nullptr;
    WhoList* who_ = nullptr;
    std::unique_ptr<LoginForm> login_;
    std::function<void(AccountAction)> onAccount_;
    WRect sideArea_;  // where the account form and who list stand
    bool accountOverList_ = false, accountShown_ = false;
    int chatTop_ = 0;  // LobbySideLayout::chatTop
    // The chat pane's top: under the cards, where they stand when hidden, under who is
    // online in the lobby.
    void PlaceChat();
    // The lobby's header, scroll bar, account form and who list (board_screen_lobby.cpp).
    void BuildLobbyParts(const LobbyLayout& lobby, const LobbySideLayout& side);
    // Over the list only: the account form and who is online in the list's place.
    void ShowAccountPanel(bool on);
    void ShowSide();                  // the form, who list and cards as the lobby and the tab say
    std::unique_ptr<ActionBar> bar_;  // goes before its icons (in owned_)
    std::vector<std::pair<Action, ActionIcon*>> icons_;
    bool lobbyShown_ = false;
    Card* blackCard_ = nullptr;
    Card* whiteCard_ = nullptr;
    Label* blackClock_ = nullptr;
    Label* whiteClock_ = nullptr;
    unsigned facing_ = 2;
};

// Where the lobby's parts go in its w x h square (the board's place): the list of tables
// (its header, its rows and their scroll bar) over the mirror bar, and the size of the
// bar's icons.
struct LobbyLayout {
    WRect list, bar, icon;
    WRect header, rows, scroll;  // within list
    int caption = 18;            // the icons' captions' line, in icon
    // text: the character height of the screen's text (ScreenLayout::text).
    static LobbyLayout For(int w, int h, int text = 13);
};

// The header, rows and scroll bar of l.list for text of that height
// (board_screen_lobby.cpp).
void LayOutLobbyList(LobbyLayout& l, int text);

// Where the screen's parts go in a window of w x h pixels at density scale: the board as
// large as the height allows, the column of the players' cards over the chat pane at its
// right, the button bar along the bottom.
struct ScreenLayout {
    WRect status, message, board, bar;
    WRect cards;         // right of the board: both cards; empty when there is no room
    WRect black, white;  // each card in cards
    WRect chat;          // under the cards (the chat pane); empty when there is no room
    WRect browse;        // the browser views': the board's, the window's width without chat
    int text = 13;       // the character height of the text, in pixels
    int line = 26;       // the height of the status and message lines
    int gap = 8;         // between the parts
    static ScreenLayout For(int w, int h, float scale = 1.0f);
    // The width a button wants for a caption of captionPixels: the theme's padding each
    // side and more, at least six characters.
    int ButtonWidth(int captionPixels) const;
    // The character height of the text in a w x h window at density scale: 13 pixels up
    // to 1024 x 720, growing with the window beyond it, times scale.
    static int TextPixels(int w, int h, float scale);
};

// Where the account form and who is online stand (board_screen_lobby.cpp): beside the
// lobby, where the cards stand at a game, the form over the list; or, where the window
// leaves no room there, over the table list behind the header's Account tab, side by
// side (overList).
struct LobbySideLayout {
    WRect form, who;
    bool overList = false;
    int chatTop = 0;  // beside the lobby: where its chat pane starts, under who is online
    int text = 13;    // the character height of the form's text
    static LobbySideLayout For(const ScreenLayout& l);
};

}  // namespace vexo::board
