// vexo-board's game logic seen from the window: the game session (shared with vexo-cli)
// fed by the server link, and the screen that shows it. Every server message, lost
// connection, input event and timer tick reaches it on the host loop's thread.
//
// UI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "board/board_screen.h"
#include "board/move_slider.h"
#include "board/pick_view.h"
#include "board/server_link.h"
#include "board/sound.h"
#include "common/client_tls.h"
#include "common/game_session.h"
#include "common/reconnect_plan.h"
#include "common/seat_token_file.h"
#include "common/server_addresses.h"
#include "common/sgf_review.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/platform/host_loop.h"
#include "vexo/platform/timer.h"
#include "vexo/platform/window.h"

namespace vexo::board {

struct AppOptions {
    std::string host;  // the first of hosts, as given
    vexo::app::ServerAddresses hosts;
    unsigned port = 7777;
    std::string name;
    bool useProxy = false;
    PROXY_ADDRESS_T proxy{};
    // TLS to the server, trusting caFile (empty: the system's store).
    bool useTls = false;
    std::string caFile;
    // Longest wait for each connection to open before the next address is tried.
    unsigned connectTimeoutMs = WSOCK_DEFAULT_CONNECT_TIMEOUT_MS;
    // Where Save writes the game (empty: vexo-board-TABLE.sgf in the current folder).
    std::string sgfPath;
    // At start, once registered: create a table of this size (0: none) for `side`
    // (1 white, 2 black) with komi in tenths, or ask to join table `join` (0: none).
    unsigned createSize = 0;
    unsigned createSide = 2;
    int32_t komi = game::kDefaultKomiTenths;
    unsigned join = 0;
    // Print each layout ("layout W H board X Y SIDE text PIXELS"), each turn that comes to us
    // ("your turn"), the lobby's lists, scrolls and who answers ("lobby N", "lobby
    // scroll TOP", "who N") and the account form's status ("account: TEXT") on standard
    // output, for programs that drive the window.
    bool report = false;
    // Run the animation engine (the players' cards turn to the side to move). The host
    // sets the engine's UI loop; the app stops and starts the engine around a resize.
    bool animate = false;
    // Review this game record (SGF) instead of connecting to a server.
    std::string reviewPath;
    // The folder the Open view starts in (empty: the current folder).
    std::string recordsDir;
    // Plays a sound (a stone, a capture, the game's start and end); empty: silence. M
    // mutes and unmutes.
    std::function<void(Sound)> sound;
    bool muted = false;  // starts muted (--mute)
    // Where the account form remembers the name it logged in or registered with (never
    // a password); empty: nowhere.
    std::string confPath;
    // Text and controls grow by this: the display's density times --scale.
    float scale = 1.0f;
};

class BoardApp {
  public:
    // `posted` is called (any thread) after the link posts to the loop.
    BoardApp(vexo::platform::CHostLoop* loop, vexo::platform::CWindowTarget* window,
             AppOptions options, std::function<void()> posted = {});
    ~BoardApp();
    BoardApp(const BoardApp&) = delete;
    BoardApp& operator=(const BoardApp&) = delete;

    // Connects and registers; false (with the reason noted) when the server cannot be
    // reached: the window then says why and offers the address to try again (Retry).
    bool Start();
    // One input event. False when the user asks to quit (Q, or Quit in the lobby).
    bool Input(const vexo::platform::InputEvent& e);
    // The window has a new size: the screen is built again for it.
    void Resized();
    // The user closes the window: leaves the table, and lets the server hear it.
    void Close();

    vexo::app::GameSession& Session() { return session_; }
    BoardScreen& Screen() { return *screen_; }
    // The last error the program met (empty when none), for the exit status.
    const std::string& LastError() const { return lastError_; }
    bool IsLost() const { return session_.IsLost(); }
    // The server's list of tables came for the first time or changed (a table came, went
    // or changed) since the last TakeLobbyChange.
    bool LobbyChanged() const { return lobbyVersion_ != lobbyTaken_; }
    void TakeLobbyChange() { lobbyTaken_ = lobbyVersion_; }
    // A who answer (who is online, with ranks) came since the last TakeWhoChange.
    bool WhoChanged() const { return whoVersion_ != whoTaken_; }
    void TakeWhoChange() { whoTaken_ = whoVersion_; }

    // For scripts: a page of the Archive view came since the last call; a record is under
    // review.
    bool TakeArchiveAnswer() { return std::exchange(archiveHeard_, false); }
    // A line came to the chat pane (a chat line or a notice) since the last call.
    bool TakeChatLine() { return std::exchange(chatHeard_, false); }
    bool Reviewing() const { return review_ != nullptr; }
    // Test hooks: the action a button runs, and the point a click on the board gives.
    void Act(Action a);
    void ClickPoint(unsigned x, unsigned y);

    // One message from the server (the link posts each one here).
    void Receive(const vexo::app::ServerMessage& m);

  private:
    void OnLost();
    // Another attempt to reach the server while it keeps the seat.
    void TryReconnect();
    // The connection is made: registers (or takes back a kept seat).
    void OnConnected();
    // Retry: the address field's host:port, connected to.
    void Retry();
    // Sends the session's requests, shows its notes and brings the screen up to date.
    void Flush();
    void Refresh();
    void Say(const std::string& text, bool error);
    std::string StatusText() const;
    void Save();
    void MoveCursor(int dx, int dy);
    void CountCaptures(const BoardPicture& next);
    // The lobby: asks for the table list, shows it, and acts on the selected table.
    void AskLobby();
    void OnLobby(const vexo::app::ServerMessage& m);
    // animate: the list's changes slide (the lobby was on screen before).
    void RefreshLobby(bool animate);
    // The lobby list's items for the tables known (a line of text when there are none).
    std::vector<LobbyList::Entry> LobbyEntries() const;
    void SelectTable(unsigned id);
    unsigned SelectedTable() const;
    // Asks before a (kResign or kLeave) that loses the game; true when it asked.
    bool AskFirst(Action a);
    // Brings every animation to its end at once (before a screen goes).
    void FinishAnimations();
    // Review (board_review.cpp): reads the record; shows its current step; steps by
    // `delta` moves (or to the start or end); the keys that step.
    bool LoadReview();
    // Reviews the record `text` (named `name` in what is said); false, said why, when it
    // is none.
    bool ReviewText(const std::string& name, const std::string& text);
    void RefreshReview();
    // The slider and the row of the review (board_review.cpp).
    void ShowReviewBar();
    // Browsing (board_browse.cpp): the Open view (a folder's game records) and the
    // Archive view (the server's archived games, a page at a time), each in the board's
    // square; a record picked in either is reviewed, and Close comes back to it.
    enum class Browse { kNone, kFiles, kArchive };
    void OpenBrowser(Browse b);
    void CloseBrowser();
    void CloseReview();
    // Shows the view open (true) or hides the views (false: none is open).
    bool RefreshBrowse();
    bool BrowseInput(const vexo::platform::InputEvent& e);
    void BrowseRow(int row, bool open);
    void BrowseButton(size_t i);
    void BrowseField();
    void ListFolder(const std::string& folder);
    void OpenFile(const std::string& path);
    void AskArchive(uint32_t beforeId);
    // An archive answer (history page, fetched game) for the view; false: not ours.
    bool ArchiveAnswer(const vexo::app::ServerMessage& m);
    PickView* View(Browse b);
    // Open and Archive at the right of the message line, while the lobby shows.
    void ShowLobbyLinks(bool on);
    void StepReview(long delta);
    bool ReviewInput(const vexo::platform::InputEvent& e);
    // The clocks: the server's last clock record, shown run down; each second (the
    // timer) also ticks in the last seconds of our period.
    void ShowClocks(bool second = false);
    // New's handicap one step up or down (wrap: from 9 up to none).
    void StepHandicap(bool up, bool wrap);
    // The sounds of a change of the board shown, and of a game that starts or ends.
    void SoundsFor(const BoardPicture& next, unsigned takenBefore);
    void Play(Sound s) {
        if (options_.sound && !muted_) {
            options_.sound(s);
        }
    }

    vexo::platform::CHostLoop* loop_;
    vexo::platform::CWindowTarget* window_;
    AppOptions options_;
    vexo::app::GameSession session_;
    ServerLink link_;
    vexo::app::ReconnectPlan reconnect_;
    vexo::app::SeatTokenFile seat_;  // the seat token kept for a restart
    std::unique_ptr<BoardScreen> screen_;
    bool autoStarted_ = false;
    bool turnReported_ = false;
    unsigned cursorX_ = kNoPoint, cursorY_ = kNoPoint;
    // Stones taken by each side in the game shown (counted from the board's changes).
    unsigned capturedByBlack_ = 0, capturedByWhite_ = 0;
    BoardPicture shown_;
    std::vector<game::EXT_LOBBY_ENTRY_T> tables_;
    std::map<unsigned, unsigned> handicaps_;  // handicap stones by table (152)
    unsigned selected_ = 0;                   // the table chosen in the lobby (0: none)
    // The terms of New: size, side (1 white, 2 black), komi in tenths and the clock (main
    // minutes, byo-yomi periods and their seconds; no main time and no periods: none).
    // Preset from the command line.
    unsigned newSize_ = 9, newSide_ = 2;
    int32_t newKomi_ = game::kDefaultKomiTenths;
    unsigned newMainMin_ = 0, newPeriods_ = 0, newPeriodS_ = 30;
    bool quit_ = false;
    bool offline_ = false;  // no connection was ever made: the address field and Retry
    // The action waiting for the player's yes or no (kResign or kLeave; kCount: none).
    Action asking_ = Action::kCount;
    bool lobbyHeard_ = false;  // a table list came from the server
    // One lobby list asked for at a time: a flood of table updates asks once more when
    // the list under way has come, not once each (every reply is the whole list).
    bool lobbyAsked_ = false, lobbyStale_ = false;
    unsigned lobbyVersion_ = 0, lobbyTaken_ = 0;
    std::string lastError_;
    std::unique_ptr<vexo::app::SgfReview> review_;  // a record under review
    bool reviewForward_ = false;                    // the last step was one move forward
    unsigned newHandicap_ = 0;                      // New's handicap stones (0: none)
    bool muted_ = false;
    // The browsers' state, kept across screens (a new screen builds their views again).
    Browse browse_ = Browse::kNone;      // the view open
    Browse reviewFrom_ = Browse::kNone;  // where the review's Close goes (kNone: --review)
    PickView* filesView_ = nullptr;      // the screen's views and slider (it owns them)
    PickView* archiveView_ = nullptr;
    MoveSlider* slider_ = nullptr;
    Button* openButton_ = nullptr;
    Button* archiveButton_ = nullptr;
    std::string folder_;                // the Open view's folder and its entries: "../",
    std::vector<std::string> entries_;  // "name/" for a folder, names of records
    size_t filesTop_ = 0;               // the first entry shown
    int filesPick_ = -1;                // the entry selected (-1: none)
    std::string archiveWho_;            // the Archive view's player (empty: everybody)
    std::vector<game::EXT_HISTORY_ENTRY_T> archive_;  // the page shown, newest first
    std::vector<uint32_t> archivePages_;              // the beforeIds of the pages walked (0 first)
    bool archiveMore_ = false;                        // older games follow the page
    int archivePick_ = -1;
    bool archiveAsked_ = false;  // a history request is under way
    bool archiveHeard_ = false;  // a page came (TakeArchiveAnswer)
    uint32_t fetching_ = 0;      // the archived game asked for (0: none)
    std::string browseNote_;     // the view's note line (markup)
    bool showNumbers_ = false;   // N: move numbers on the stones
    // The chat lines of the session (lobby and table), oldest first, as markup; at most
    // kChatLines kept.
    std::vector<std::string> chat_;
    static constexpr size_t kChatLines = 200;
    void ShowChat();
    void SendChat();
    // The pane's own lines (board_chat.cpp): a line of markup, a notice of the program's
    // (grey, or red for an error), our own line come back from the server, a refusal
    // of our line explained (false: not one), a line held back while the server's rate
    // says wait (true: held, said so), a line sent.
    void AddChatLine(std::string markup);
    void Notice(const std::string& text, bool error);
    void OwnLineHeard();
    bool ChatRefused(const vexo::app::ServerMessage& m);
    bool ChatHeld();
    // Each second: the wait the server's rate asked for is over (said so once).
    void ChatWaitOver();
    void ChatSent(const std::string& text);
    std::vector<std::string> unanswered_;  // our lines sent, not yet echoed nor refused
    std::vector<uint32_t> heardMs_;        // when our lines came back, the last minute's
    bool chatWaiting_ = false;             // refused for the rate: wait until then
    bool chatHeard_ = false;               // a line came (TakeChatLine)
    uint32_t chatWaitUntilMs_ = 0;
    bool wasPlaying_ = false, wasOver_ = false;  // for the start and end chimes
    // The lobby's filter, and who is online (the server's last who answer) with ranks.
    LobbyFilter filter_ = LobbyFilter::kAll;
    std::vector<OnlinePlayer> online_;
    uint32_t onlineTotal_ = 0;
    // Accounts (board_account.cpp): the form's buttons; a request kept (its passwords
    // with it) while the connection says hello again under the form's name; the
    // answers; the who list; the keys while a field of the form has them.
    void HookAccountScreen();  // a new screen's form, header and who list
    void SetAccountStatus(const std::string& text, bool error);
    void OnAccountAction(AccountAction a);
    void SendAccount(AccountAction a, game::SecretBytes& password, game::SecretBytes& fresh);
    void SendPendingAccount();
    void SwitchName(const std::string& name);
    void OnAccountAnswer(const vexo::app::ServerMessage& m);
    void OnWho(const vexo::app::ServerMessage& m);
    void AskWho();
    bool LoginInput(const vexo::platform::InputEvent& e);
    void ChooseFilter(LobbyFilter f);
    bool pendingAccount_ = false;
    AccountAction pendingAction_ = AccountAction::kLogIn;
    game::SecretBytes pendingPassword_, pendingFresh_;
    std::string account_;        // the account logged in to (empty: a guest)
    std::string accountStatus_;  // the form's status line (kept across a new screen)
    bool accountError_ = false;
    unsigned whoVersion_ = 0, whoTaken_ = 0;
    bool whoAsked_ = false, whoStale_ = false;  // a who question under way; one more due
    // Who is online is asked for again every so often (players come and go unseen).
    vexo::platform::TimerId whoTimer_ = vexo::platform::kNoTimer;
    static constexpr uint32_t kWhoIntervalMs = 20000;
    // The last clock record of our game, its side to move and when it came
    // (GetTickCountMs); the timer that redraws the clocks each second.
    bool hasClock_ = false;
    game::EXT_CLOCK_STATE_T clock_{};
    unsigned clockSide_ = 0;
    uint32_t clockAtMs_ = 0;
    vexo::platform::TimerId clockTimer_ = vexo::platform::kNoTimer;
};

}  // namespace vexo::board
