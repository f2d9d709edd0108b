// vexo-board's application: the game session fed by the server link, and the screens
// (lobby, board) that show it, all on the UI thread.
#include "board/board_app.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "board/clock_view.h"
#include "board/markup_text.h"
#include "common/program_flags.h"
#include "common/terminal_text.h"
#include "vexo/animation/animate_engine.h"
#include "vexo/game/handicap.h"
#include "vexo/game/protocol.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/game/text_rules.h"

namespace vexo::board {

namespace p = vexo::platform;
using vexo::app::Note;
using vexo::app::SessionEvent;

namespace {

constexpr int kAnimationTickMs = 16;
// Ticks FinishAnimations runs at most (ten seconds of animation).
constexpr int kMaxFinishTicks = 600;

std::string Today() {
    char date[16] = "";
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
    return date;
}

// The clock of New: main time in minutes, byo-yomi periods and their length in seconds.
constexpr unsigned kMaxMainMinutes = 180, kMainStepMinutes = 5;
constexpr unsigned kMaxPeriods = 10;
constexpr unsigned kMinPeriodS = 10, kMaxPeriodS = 120, kPeriodStepS = 10;

// One step of a stepper field: down on its left half, up on its right, within lo..hi.
unsigned Stepped(unsigned value, int part, unsigned step, unsigned lo, unsigned hi) {
    return part == 0 ? (value >= lo + step ? value - step : lo) : std::min(hi, value + step);
}

}  // namespace

BoardApp::BoardApp(p::CHostLoop* loop, p::CWindowTarget* window, AppOptions options,
                   std::function<void()> posted)
    : loop_(loop),
      window_(window),
      options_(std::move(options)),
      link_(
          loop, session_, [this](const vexo::app::ServerMessage& m) { Receive(m); },
          [this] { OnLost(); }, std::move(posted)),
      seat_(vexo::app::SeatTokenFile::PathFor(
          options_.host, options_.hosts.FirstPort(options_.port), options_.name)) {
    session_.EnableExtensions(true);
    session_.SetDate(Today());
    link_.afterDeliver = [this] { Flush(); };
    // New's form starts from the command line's terms.
    if (options_.createSize != 0) {
        newSize_ = options_.createSize;
    }
    newSide_ = options_.createSide;
    newKomi_ = options_.komi;
    muted_ = options_.muted;
    Resized();
    clockTimer_ = loop_->StartTimer(1000, [this] {
        ShowClocks(true);
        ChatWaitOver();
    });
    whoTimer_ = loop_->StartTimer(kWhoIntervalMs, [this] {
        AskWho();
        Flush();
    });
}

BoardApp::~BoardApp() {
    loop_->CancelTimer(clockTimer_);
    loop_->CancelTimer(whoTimer_);
    link_.Close();
    if (options_.animate) {
        FinishAnimations();
        loop_->RunUntilIdle();
    }
    ClearProxyAddress(&options_.proxy);
}

void BoardApp::FinishAnimations() {
    // The timer stops; the ticks still needed are run here, so that no sequence is left
    // holding a picture of the display about to go.
    vexo::animation::StopAnimateEngine();
    CAnimateEngine* engine = vexo::animation::GetAnimateEngine();
    auto running = [engine] {
        vexo::platform::CRecursiveLockGuard guard(engine->lock);
        for (CAnimateThread* t = engine->firstThread; t != nullptr; t = t->next) {
            if (!t->IsStop() && t->IsDelete() == 0) {
                return true;
            }
        }
        return false;
    };
    // With the timer stopped, both halves are done here: Update steps the sequences and
    // RunWidgetWork carries out the widget work they queue. The limit keeps an endless sequence
    // from hanging the program.
    for (int i = 0; i < kMaxFinishTicks && running(); ++i) {
        engine->Update(nullptr);
        engine->RunWidgetWork();
    }
    if (engine->GetThreadCount() > 0) {
        engine->Update(nullptr);  // the finished sequences go
        engine->RunWidgetWork();
    }
}

bool BoardApp::Start() {
    link_.Links().SetConnectTimeout(options_.connectTimeoutMs);
    if (!options_.reviewPath.empty()) {
        return LoadReview();  // no server: the record alone
    }
    link_.Links().UseTls(options_.useTls, options_.caFile);
    std::vector<std::string> errors;
    const bool connected =
        link_.Links().Connect(options_.hosts.Expand(options_.port, !options_.useProxy),
                              options_.useProxy ? &options_.proxy : nullptr, errors);
    // The proxy's password is not kept (Links keeps the proxy without it).
    ClearProxyAddress(&options_.proxy);
    if (!connected) {
        options_.useProxy = false;  // Retry connects directly
        offline_ = true;
        std::string why;
        for (const std::string& e : errors)
            why += (why.empty() ? "" : "; ") + e;
        Say(why, true);
        Refresh();
        return false;
    }
    OnConnected();
    return true;
}

void BoardApp::Retry() {
    const std::string text = screen_->AddressText();
    const size_t colon = text.rfind(':');
    unsigned port = 0;
    const std::string host = colon == std::string::npos ? text : text.substr(0, colon);
    if (colon == std::string::npos || host.empty() ||
        !vexo::app::ParseUnsigned(text.substr(colon + 1), 1, 65535, port)) {
        Say("write the server as HOST:PORT (for example localhost:7777)", true);
        return;
    }
    std::string error;
    if (!link_.Open(host, port, nullptr, error)) {
        Say(error, true);
        return;
    }
    options_.host = host;
    options_.port = port;
    options_.hosts = vexo::app::ServerAddresses();
    options_.hosts.Add(text);
    seat_ = vexo::app::SeatTokenFile(
        vexo::app::SeatTokenFile::PathFor(options_.host, options_.port, options_.name));
    offline_ = false;
    Say("", false);
    OnConnected();
}

void BoardApp::OnConnected() {
    session_.Connected();
    // A seat kept from an earlier run of ours (a crash) is taken back first.
    uint8_t token[game::kSeatTokenBytes];
    if (seat_.Load(token)) {
        autoStarted_ = true;  // the seat comes back instead of the table asked for
        session_.ReclaimStored(options_.name, token);
    } else {
        session_.Hello(options_.name);
    }
    Flush();
}

void BoardApp::SwitchName(const std::string& name) {
    // A fresh session and connection: the old one's tables and players are forgotten.
    link_.Close();
    options_.name = name;
    session_ = vexo::app::GameSession();
    session_.EnableExtensions(true);
    session_.SetDate(Today());
    seat_ = vexo::app::SeatTokenFile(
        vexo::app::SeatTokenFile::PathFor(options_.host, options_.port, options_.name));
    account_.clear();
    tables_.clear();
    online_.clear();
    lobbyAsked_ = lobbyStale_ = whoAsked_ = whoStale_ = false;
    autoStarted_ = true;  // the command line's table was the first name's
    std::string error;
    if (!link_.Open(options_.host, options_.port, nullptr, error)) {
        pendingAccount_ = false;
        pendingPassword_.Clear();
        pendingFresh_.Clear();
        SetAccountStatus(error, true);
        session_.ConnectionLost();
        Refresh();
        return;
    }
    OnConnected();
}

void BoardApp::Resized() {
    // A display is not destroyed while animations run; the old screen's widgets leave the
    // engine's queued work as they go.
    if (options_.animate) {
        FinishAnimations();
    }
    filesView_ = archiveView_ = nullptr;  // the screen's own, built again on demand
    slider_ = nullptr;
    openButton_ = archiveButton_ = nullptr;
    screen_.reset();  // (ShowClocks draws nothing without a screen)
    screen_ = std::make_unique<BoardScreen>(
        window_, [this](Action a) { Act(a); }, [this](unsigned x, unsigned y) { ClickPoint(x, y); },
        options_.animate, options_.scale);
    screen_->Lobby().OnPick([this](unsigned id) { SelectTable(id); });
    HookAccountScreen();
    if (options_.animate) {
        StartAnimateEngine(kAnimationTickMs);
    }
    shown_ = BoardPicture{};
    ShowChat();  // the new screen's pane has the lines so far
    Refresh();
    if (options_.report) {
        const ScreenLayout l =
            ScreenLayout::For(window_->Width(), window_->Height(), options_.scale);
        std::printf("layout %d %d board %d %d %d text %d\n", window_->Width(), window_->Height(),
                    l.board.x, l.board.y, l.board.w, l.text);
        std::fflush(stdout);
    }
}

void BoardApp::Receive(const vexo::app::ServerMessage& m) {
    if (m.type == game::kMsgClock && m.data.size() >= game::EXT_CLOCK_T::kWireSize) {
        // The window shows the clocks itself (the session would only note them).
        const auto c = m.As<game::EXT_CLOCK_T>();
        if (c.gameId == session_.GameId() && c.gameId != 0) {
            hasClock_ = true;
            clock_ = c.clock;
            clockSide_ = c.sideToMove;
            clockAtMs_ = p::GetTickCountMs();
            ShowClocks();
        }
        return;
    }
    if (m.type == game::kMsgChat) {
        game::EXT_CHAT_T c;
        if (game::DecodeChat(m.data.data(), m.data.size(), c)) {
            // Names told apart from the words: bold, the lobby's lines marked as such.
            std::string line = "<b>" + Escaped(c.fromName) + "</b>" +
                               (c.gameId == 0 ? std::string(" (lobby)") : std::string()) + ": " +
                               Escaped(c.text);
            if (c.fromName == session_.Name()) {
                OwnLineHeard();
            }
            AddChatLine(std::move(line));
        }
        if (screen_ && screen_->HasChat()) {
            return;  // the pane shows it; the message line stays for notices
        }
    }
    if (m.type == game::kMsgListExtRsp) {
        OnLobby(m);
        return;
    }
    if (ArchiveAnswer(m)) {
        return;  // the Archive view shows it
    }
    if (screen_ && screen_->HasChat() && ChatRefused(m)) {
        return;  // explained in the pane
    }
    if (m.type == game::kMsgWhoRsp) {
        OnWho(m);  // the window shows the list (the session would only note it)
        return;
    }
    if (m.type == game::kMsgAccountRsp) {
        OnAccountAnswer(m);  // then the session's own handling (its note, the player id)
    }
    if (m.type == game::kMsgLobbyHandicaps) {
        // The handicap tables of the list just shown (it follows the list).
        std::vector<game::EXT_LOBBY_HANDICAP_T> list;
        if (game::DecodeLobbyHandicaps(m.data.data(), m.data.size(), list)) {
            std::map<unsigned, unsigned> now;
            for (const game::EXT_LOBBY_HANDICAP_T& h : list) {
                now[h.gameId] = h.stones;
            }
            if (now != handicaps_) {
                handicaps_ = std::move(now);
                ++lobbyVersion_;  // the rows read differently
                Refresh();
            }
        }
        return;
    }
    if (m.type == game::kMsgExtRefused && m.data.size() >= game::EXT_REFUSED_T::kWireSize &&
        m.As<game::EXT_REFUSED_T>().request == game::kMsgListExt) {
        // Asked too often: the next table update asks again.
        lobbyAsked_ = false;
        lobbyStale_ = true;
        return;
    }
    if (m.type == game::kMsgExtRefused && m.data.size() >= game::EXT_REFUSED_T::kWireSize &&
        m.As<game::EXT_REFUSED_T>().request == game::kMsgWho) {
        whoAsked_ = false;  // the next notice or the timer asks again
        return;
    }
    const bool knew = session_.ExtensionsKnown();
    session_.Receive(m);
    if (m.type == game::kMsgGameUpdated || (!knew && session_.ExtensionsKnown())) {
        AskLobby();  // a table opened, changed or closed: the list again
        AskWho();    // and who sits where
    }
    if (!knew && session_.ExtensionsKnown()) {
        SendPendingAccount();  // a form's request that waited for a new name's hello
    }
    // Once the server's extensions are known, the table asked for on the command line.
    if (!autoStarted_ && session_.IsRegistered() && session_.ExtensionsKnown()) {
        autoStarted_ = true;
        if (options_.createSize != 0) {
            session_.CreateWithTerms(options_.createSize, options_.createSide, options_.komi, 0, 0,
                                     0);
        } else if (options_.join != 0) {
            session_.Join(options_.join);
        }
    }
    Flush();
}

void BoardApp::AskLobby() {
    if (!session_.Speaks(game::kExtLobby) || session_.IsLost()) {
        return;
    }
    if (lobbyAsked_) {
        lobbyStale_ = true;  // asked again when the list under way has come
        return;
    }
    lobbyAsked_ = true;
    lobbyStale_ = false;
    vexo::app::Request r;
    r.event = game::kMsgListExt;
    r.wire = {uint8_t(game::kMsgListExt), 0, 0, 0, 0, 0, 0, 0};
    link_.Send(r);
}

void BoardApp::OnLobby(const vexo::app::ServerMessage& m) {
    lobbyAsked_ = false;
    if (lobbyStale_) {
        AskLobby();  // tables changed while this list was on its way
    }
    uint32_t total = 0;
    std::vector<game::EXT_LOBBY_ENTRY_T> entries;
    if (!game::DecodeLobby(m.data.data(), m.data.size(), total, entries)) {
        return;  // a damaged list changes nothing
    }
    const std::vector<LobbyList::Entry> before = LobbyEntries();
    tables_ = std::move(entries);
    if (!lobbyHeard_ || LobbyEntries() != before) {
        // The first list, or one that differs from the last (a table came, went or
        // changed).
        lobbyHeard_ = true;
        ++lobbyVersion_;
        if (options_.report) {
            std::printf("lobby %zu\n", tables_.size());
            std::fflush(stdout);
        }
    }
    if (SelectedTable() == 0) {
        selected_ = 0;  // the chosen table closed
    }
    Refresh();
}

// Checks the choice against the current list each time, so a table that has left the list reads as
// 0, no table, even before selected_ is cleared.
unsigned BoardApp::SelectedTable() const {
    for (const game::EXT_LOBBY_ENTRY_T& t : tables_) {
        if (t.gameId == selected_ && selected_ != 0) {
            return selected_;
        }
    }
    return 0;
}

void BoardApp::SelectTable(unsigned id) {
    if (id != 0 && id != selected_) {
        selected_ = id;
        Refresh();
    }
}

std::vector<LobbyList::Entry> BoardApp::LobbyEntries() const {
    std::vector<LobbyList::Entry> rows;
    const RankOf rankOf = [this](const std::string& name) { return RankAmong(online_, name); };
    for (const game::EXT_LOBBY_ENTRY_T& t : tables_) {
        if (rows.size() == LobbyList::kMaxItems) {
            break;
        }
        if (!Shows(filter_, t, session_.Name(), session_.GameId())) {
            continue;
        }
        const auto h = handicaps_.find(t.gameId);
        rows.push_back({t.gameId, "", CellsOf(t, h != handicaps_.end() ? h->second : 0, rankOf)});
    }
    if (rows.empty()) {
        const std::string none =
            !session_.Speaks(game::kExtLobby) ? "This server sends no table list"
            : !lobbyHeard_ ? "Asking for the tables (an account's name: log in to see them)"
            : tables_.empty()
                ? "No tables yet: New opens one"
                : std::string("No tables here: All shows ") + std::to_string(tables_.size());
        rows.push_back({0, none, {}});
    }
    return rows;
}

void BoardApp::RefreshLobby(bool animate) {
    const std::vector<LobbyList::Entry> rows = LobbyEntries();
    LobbyList& list = screen_->Lobby();
    list.SetEntries(rows, animate);
    const size_t shown = rows.size() == 1 && rows[0].id == 0 ? 0 : rows.size();
    screen_->LobbyHead().Set(filter_,
                             filter_ == LobbyFilter::kAll
                                 ? vexo::app::Counted(tables_.size(), "table", "tables")
                                 : std::to_string(shown) + " of " +
                                       vexo::app::Counted(tables_.size(), "table", "tables"));
    list.SetSelected(SelectedTable());
    // The form of New, each field labelled; - and + stand on the halves that step.
    screen_->ActionButton(Action::kSizes).parts = 3;
    for (Action a : {Action::kSize, Action::kKomi, Action::kMainTime, Action::kPeriods,
                     Action::kPeriodLength, Action::kHandicap}) {
        screen_->ActionButton(a).parts = 2;
    }
    screen_->ActionButton(Action::kSize).SetText("- Size " + std::to_string(newSize_) + " +");
    screen_->ActionButton(Action::kColour).SetText(newSide_ == 2 ? "Play black" : "Play white");
    screen_->ActionButton(Action::kKomi).SetText("- Komi " + Points(newKomi_) + " +");
    screen_->ActionButton(Action::kMainTime)
        .SetText(newMainMin_ == 0 ? std::string("- No main +")
                                  : "- Main " + std::to_string(newMainMin_) + "m +");
    screen_->ActionButton(Action::kPeriods).SetText("- Byo " + std::to_string(newPeriods_) + "x +");
    screen_->ActionButton(Action::kPeriodLength)
        .SetText("- of " + std::to_string(newPeriodS_) + "s +");
    screen_->ActionButton(Action::kHandicap)
        .SetText(newHandicap_ == 0 ? std::string("- Even +")
                                   : "- Handicap " + std::to_string(newHandicap_) + " +");
    const bool some = SelectedTable() != 0;
    screen_->SetActionEnabled(Action::kJoin, some);
    screen_->SetActionEnabled(Action::kWatch, some);
}

void BoardApp::OnLost() {
    if (vexo::app::ClientTls* tls = link_.Links().MainTls();
        tls != nullptr && !tls->LastFailure().empty()) {
        Say("TLS: " + tls->LastFailure(), true);
        tls->NoteFailure("");
    }
    session_.ConnectionLost();
    lobbyAsked_ = whoAsked_ = false;  // nothing more comes on the connection that broke
    if (session_.CanReclaim() && !link_.Links().NeedsProxyPassword()) {
        // The seat is kept for a while: a new connection takes it back with the token,
        // and the server's snapshot puts the position back.
        Say(session_.ServerRestarting()
                ? "the server is restarting — reconnecting…"
                : "connection lost: reconnecting to " + link_.Links().MainAt().Text() +
                      (link_.Links().SeveralPlaces() ? " or another server..." : "..."),
            true);
        const unsigned keptS = session_.RestartSeconds() != 0
                                   ? session_.RestartSeconds()
                                   : vexo::app::ReconnectPlan::kDefaultKeptS;
        reconnect_.Start(std::chrono::steady_clock::now(), std::chrono::seconds(keptS));
        TryReconnect();
    } else {
        Say("connection to the server lost", true);
    }
    Flush();
}

void BoardApp::TryReconnect() {
    link_.Links().CloseMain();
    if (link_.Links().Reconnect()) {
        reconnect_.Stop();
        session_.Reclaim();
        Flush();
        return;
    }
    if (!reconnect_.Failed(std::chrono::steady_clock::now())) {
        Say("connection lost: the server did not come back in time", true);
        return;
    }
    link_.After(std::chrono::milliseconds(reconnect_.WaitMs(std::chrono::steady_clock::now())),
                [this] { TryReconnect(); });
}

void BoardApp::Flush() {
    link_.Links().Flush();
    if (session_.TakeReclaimRetry()) {
        link_.After(std::chrono::seconds(1), [this] {
            session_.RetryReclaim();
            Flush();
        });
    }
    if (session_.TakeStoredTokenRefusal()) {
        seat_.Remove();
        autoStarted_ = false;  // registered afresh: the table asked for, after all
    }
    if (std::string error; !seat_.Update(session_, error)) {
        Say(error, true);
    }
    for (const Note& n : session_.TakeNotes()) {
        if (n.kind != Note::kBoard) {
            Say(n.text, n.kind == Note::kError);
            if (n.kind != Note::kMove) {
                Notice(n.text, n.kind == Note::kError);  // kept in the pane's history
            }
        }
    }
    Refresh();
}

void BoardApp::Say(const std::string& text, bool error) {
    // Kept apart from the message line, which the next text overwrites. Callers pass plain text;
    // the escaping is done here.
    if (error) {
        lastError_ = text;
    }
    if (screen_) {
        screen_->Message().SetText(error ? "<font color=#B00000>" + Escaped(text) + "</font>"
                                         : Escaped(text));
    }
}

void BoardApp::CountCaptures(const BoardPicture& next) {
    if (next.n != shown_.n || next.stones.size() != shown_.stones.size()) {
        return;
    }
    for (size_t i = 0; i < next.stones.size(); ++i) {
        // A stone that was there and is gone counts as captured by the other side: two white
        // stones lifted add 2 to capturedByBlack_.
        if (shown_.stones[i] != 0 && next.stones[i] == 0) {
            (shown_.stones[i] == GO_SIDE_WHITE ? capturedByBlack_ : capturedByWhite_) += 1;
        }
    }
}

void BoardApp::Refresh() {
    if (!screen_) {
        return;
    }
    if (RefreshBrowse()) {
        return;  // a review, or a browser in the board's square
    }
    const bool watching = !session_.IsPlaying() && session_.Observing() != 0;
    BoardPicture pic = PictureOf(watching ? session_.WatchedBoard() : session_.Board());
    if (!session_.IsPlaying() && !watching) {
        // An offer to join our table shows the table's empty board; the lobby none.
        pic = session_.HasOffer() ? PictureOf(session_.Board()) : BoardPicture{};
        capturedByBlack_ = capturedByWhite_ = 0;
    }
    const bool lobby = !session_.IsPlaying() && !watching && !session_.HasOffer() && !offline_;
    screen_->ShowAddress(
        offline_, options_.host + ":" + std::to_string(options_.hosts.FirstPort(options_.port)));
    const bool wasShown = screen_->LobbyShown();
    if (wasShown && !lobby && options_.animate && !screen_->Lobby().Settled()) {
        // A slide of the list still under way would draw its item over the board until
        // it ends: the slides end now, before the lobby goes.
        FinishAnimations();
        StartAnimateEngine(kAnimationTickMs);
    }
    screen_->ShowLobby(lobby);
    ShowLobbyLinks(lobby);
    if (lobby) {
        // Back from a game the list is laid out as it stands: what changed meanwhile
        // does not slide.
        RefreshLobby(options_.animate && wasShown);
    }
    if (session_.IsScoring() && pic.n != 0) {
        const uint32_t* dead = session_.DeadMarks();
        for (size_t i = 0; i < pic.dead.size(); ++i) {
            pic.dead[i] = (dead[i / 32] >> (i % 32)) & 1u;
        }
        pic.area = AreaOf(pic.n, pic.stones, pic.dead);
    }
    pic.cursorX = cursorX_;
    pic.cursorY = cursorY_;
    if (showNumbers_ && pic.n != 0 && !watching) {
        pic.showNumbers = true;
        pic.numbers = session_.StoneNumbers();
    }
    const unsigned takenBefore = capturedByBlack_ + capturedByWhite_;
    if (pic.n != shown_.n) {
        capturedByBlack_ = capturedByWhite_ = 0;
        cursorX_ = cursorY_ = pic.cursorX = pic.cursorY = kNoPoint;
    } else {
        CountCaptures(pic);
    }
    SoundsFor(pic, takenBefore);
    shown_ = pic;
    if (options_.report && session_.IsMyTurn() != turnReported_) {
        turnReported_ = session_.IsMyTurn();
        if (turnReported_) {
            std::printf("your turn\n");
            std::fflush(stdout);
        }
    }
    screen_->ShowResult(session_.IsOver() && !lobby ? session_.ResultText() : std::string());
    BoardWidget& board = screen_->Board();
    board.SetGhostSide(session_.IsMyTurn() && !session_.IsScoring() ? session_.MySide() : 0);
    board.Show(pic);
    screen_->Status().SetText(StatusText());
    if (session_.IsPlaying() && screen_->HasCards()) {
        const std::string black = session_.BlackName().empty() ? "black" : session_.BlackName();
        const std::string white = session_.WhiteName().empty() ? "white" : session_.WhiteName();
        screen_->SetCardText(GO_SIDE_BLACK, "<font color=#FFFFFF><b>" +
                                                Escaped(WithRank(online_, black)) +
                                                "</b><br>black<br>captures " +
                                                std::to_string(capturedByBlack_) + "</font>");
        screen_->SetCardText(GO_SIDE_WHITE, "<b>" + Escaped(WithRank(online_, white)) +
                                                "</b><br>white<br>captures " +
                                                std::to_string(capturedByWhite_));
        screen_->TurnCardsTo(session_.SideToMove(), options_.animate);
    } else {
        screen_->ShowCards(false);
    }
    if (asking_ != Action::kCount && (!session_.IsPlaying() || session_.IsOver())) {
        asking_ = Action::kCount;  // the game ended meanwhile: nothing left to lose
    }
    std::vector<Action> actions;
    if (offline_) {
        actions = {Action::kRetry};
    } else if (asking_ != Action::kCount) {
        actions = {Action::kConfirm, Action::kCancel};
        const bool resign = asking_ == Action::kResign;
        Button& yes = screen_->ActionButton(Action::kConfirm);
        yes.caption = resign ? "Resign" : asking_ == Action::kQuit ? "Quit" : "Leave";
        yes.SetText(yes.caption);
        Button& no = screen_->ActionButton(Action::kCancel);
        no.caption = "Keep playing";
        no.SetText(no.caption);
    } else if (session_.HasOffer()) {
        actions = {Action::kAccept, Action::kDecline};
    } else if (session_.HasUndoOffer() && session_.IsPlaying() && !session_.IsOver()) {
        actions = {Action::kAllowUndo, Action::kRefuseUndo};
        screen_->Message().SetText("Your opponent asks to take back their last move");
    } else if (session_.IsOver()) {
        actions = {Action::kLeave, Action::kSave};
    } else if (session_.IsScoring()) {
        // Done where Score stood, Resume where Pass stood.
        actions = {Action::kResume, Action::kResign, Action::kScore, Action::kLeave, Action::kSave};
    } else if (session_.IsPlaying()) {
        actions = {Action::kPass, Action::kResign, Action::kScore, Action::kLeave, Action::kSave};
    } else if (watching) {
        actions = {Action::kLeave};
    } else {
        // New, Join, Watch, Refresh and Quit stand in the lobby's mirror bar.
        actions = {Action::kSizes,    Action::kSize,    Action::kColour,      Action::kKomi,
                   Action::kMainTime, Action::kPeriods, Action::kPeriodLength};
        // H chooses handicap stones; their stepper then ends the form.
        if (session_.Speaks(game::kExtHandicap) && newHandicap_ != 0) {
            actions.push_back(Action::kHandicap);
        }
    }
    screen_->ShowActions(actions);
    Button& score = screen_->ActionButton(Action::kScore);
    score.caption = session_.IsScoring() ? "Done" : "Score";
    score.SetText(score.caption);
    screen_->ActionButton(Action::kPass).SetEnabled(session_.IsMyTurn() && !session_.IsScoring());
    if (!session_.IsPlaying()) {
        hasClock_ = false;
    }
    ShowClocks();
}

std::string BoardApp::StatusText() const {
    if (!session_.IsConnected()) {
        return "<b>" + Escaped(options_.name) + "</b>: not connected";
    }
    if (session_.IsLost()) {
        return "<b>" + Escaped(options_.name) + "</b>: <font color=#B00000>connection lost</font>";
    }
    if (!session_.IsPlaying() && session_.Observing() != 0) {
        return "<b>" + Escaped(options_.name) + "</b>: watching table " +
               std::to_string(session_.Observing());
    }
    if (!session_.IsPlaying()) {
        return "<b>" + Escaped(options_.name) + "</b>: connected to " + Escaped(options_.host) +
               (session_.GameId() != 0 ? ", at table " + std::to_string(session_.GameId()) +
                                             ", waiting for an opponent"
                                       : std::string(": the lobby"));
    }
    const std::string black = session_.BlackName().empty() ? "black" : session_.BlackName();
    const std::string white = session_.WhiteName().empty() ? "white" : session_.WhiteName();
    if (session_.IsScoring()) {
        // The window's own terms, short enough for the line.
        return "<b>Scoring</b>: click a group to mark it dead or alive; Done accepts, Resume "
               "plays on";
    }
    std::string turn;
    if (session_.IsOver()) {
        turn = "<b>game over</b>";  // the result stands in its panel over the board
    } else if (session_.IsMyTurn()) {
        turn = "<b>your move</b>";
    } else {
        turn = std::string(session_.SideToMove() == GO_SIDE_BLACK ? "black" : "white") + " to move";
    }
    return "<b>" + Escaped(black) + "</b> (black) vs <b>" + Escaped(white) + "</b> (white) - " +
           turn + " - captures " + std::to_string(capturedByBlack_) + " : " +
           std::to_string(capturedByWhite_) + " - komi " + Points(session_.Komi()) +
           (session_.Handicap() != 0 ? " - handicap " + std::to_string(session_.Handicap())
                                     : std::string());
}

void BoardApp::ClickPoint(unsigned x, unsigned y) {
    if (!session_.IsPlaying()) {
        return;
    }
    if (session_.IsScoring()) {
        const unsigned n = session_.Board().Size();
        // Points are numbered row by row: (3, 2) on 19 lines is 3 + 2 * 19 = 41. x and y have to
        // be on the board.
        const size_t i = x + size_t(y) * n;
        const bool dead = (session_.DeadMarks()[i / 32] >> (i % 32)) & 1u;
        if (session_.Board().Get(x, y) != 0) {
            // Clicking a marked group again takes its mark off; an empty point does nothing.
            session_.MarkGroup(x, y, !dead);
        }
    } else {
        // The session refuses an illegal move itself (occupied, suicide, ko), with the
        // reason, before anything is sent.
        session_.Move(x, y);
    }
    Flush();
}

bool BoardApp::AskFirst(Action a) {
    const bool loses = a == Action::kResign ? session_.IsPlaying() && !session_.IsOver() &&
                                                  session_.Speaks(game::kExtResign)
                                            : session_.LeavingLoses();
    if (!loses) {
        return false;
    }
    asking_ = a;
    Say(a == Action::kResign ? "Resign the game? It counts as a loss"
        : a == Action::kQuit ? "Quit and leave the game? It counts as a loss"
                             : "Leave the game? It counts as a loss",
        false);
    Refresh();
    return true;
}

void BoardApp::Act(Action a) {
    if ((a == Action::kResign || a == Action::kLeave) && asking_ == Action::kCount && AskFirst(a)) {
        return;
    }
    switch (a) {
        case Action::kConfirm:
            a = std::exchange(asking_, Action::kCount);
            Say("", false);
            if (a == Action::kResign) {
                session_.Resign();
            } else if (a == Action::kLeave) {
                session_.Leave();
            } else if (a == Action::kQuit) {
                quit_ = true;  // Close leaves the table on the way out
            }
            break;
        case Action::kCancel:
            asking_ = Action::kCount;
            Say("", false);
            break;
        case Action::kResume:
            session_.ResumePlay();
            break;
        case Action::kRetry:
            if (offline_) {
                Retry();
            }
            break;
        case Action::kPass:
            session_.Pass();
            break;
        case Action::kResign:
            session_.Resign();
            break;
        case Action::kScore:
            if (session_.IsScoring()) {
                session_.AcceptScore();
            } else {
                session_.Count();
            }
            break;
        case Action::kLeave:
            if (!session_.IsPlaying() && session_.Observing() != 0) {
                session_.StopObserving();
            } else {
                session_.Leave();
            }
            break;
        case Action::kNew: {
            if (newHandicap_ != 0 && session_.Speaks(game::kExtHandicap)) {
                session_.CreateWithHandicap(newSize_, newSide_, newKomi_, newMainMin_ * 60,
                                            newPeriods_ != 0 ? newPeriodS_ : 0, newPeriods_,
                                            newHandicap_);
            } else if (session_.Speaks(game::kExtTerms)) {
                // No periods, no byo-yomi (its length then means nothing).
                session_.CreateWithTerms(newSize_, newSide_, newKomi_, newMainMin_ * 60,
                                         newPeriods_ != 0 ? newPeriodS_ : 0, newPeriods_);
            } else {
                session_.Create(newSize_, newSide_);
            }
            break;
        }
        case Action::kSizes: {
            static constexpr unsigned kUsual[] = {9, 13, 19};
            newSize_ = kUsual[std::clamp(screen_->ActionButton(a).Part(), 0, 2)];
            break;
        }
        case Action::kSize: {
            // Any size the server allows; the halves step down and up.
            const int step = screen_->ActionButton(a).Part() == 0 ? -1 : 1;
            newSize_ = unsigned(std::clamp(int(newSize_) + step, 2, 25));
            break;
        }
        case Action::kColour:
            newSide_ = newSide_ == 2 ? 1 : 2;
            break;
        case Action::kKomi: {
            // Any half point, within what the server takes.
            const int32_t step = screen_->ActionButton(a).Part() == 0 ? -5 : 5;
            newKomi_ = std::clamp(newKomi_ + step, -game::kMaxKomiTenths, game::kMaxKomiTenths);
            break;
        }
        case Action::kMainTime:
            newMainMin_ = Stepped(newMainMin_, screen_->ActionButton(a).Part(), kMainStepMinutes, 0,
                                  kMaxMainMinutes);
            break;
        case Action::kPeriods:
            newPeriods_ = Stepped(newPeriods_, screen_->ActionButton(a).Part(), 1, 0, kMaxPeriods);
            break;
        case Action::kPeriodLength:
            newPeriodS_ = Stepped(newPeriodS_, screen_->ActionButton(a).Part(), kPeriodStepS,
                                  kMinPeriodS, kMaxPeriodS);
            break;
        case Action::kHandicap:
            StepHandicap(screen_->ActionButton(a).Part() != 0, false);
            break;
        case Action::kUndo:
            session_.AskUndo();
            break;
        case Action::kAllowUndo:
        case Action::kRefuseUndo:
            session_.AnswerUndo(a == Action::kAllowUndo);
            break;
        case Action::kFirst:
        case Action::kBack:
        case Action::kForward:
        case Action::kLast:
            StepReview(a == Action::kFirst     ? -1000000L
                       : a == Action::kBack    ? -1L
                       : a == Action::kForward ? 1L
                                               : 1000000L);
            break;
        case Action::kOpen:
            OpenBrowser(Browse::kFiles);
            break;
        case Action::kArchive:
            OpenBrowser(Browse::kArchive);
            break;
        case Action::kClose:
            CloseReview();
            break;
        case Action::kJoin:
            if (SelectedTable() != 0) {
                session_.Join(SelectedTable());
            }
            break;
        case Action::kWatch:
            if (SelectedTable() != 0) {
                session_.Observe(SelectedTable());
            }
            break;
        case Action::kRefresh:
            AskLobby();
            break;
        case Action::kQuit:
            quit_ = true;
            break;
        case Action::kSave:
            Save();
            break;
        case Action::kAccept:
        case Action::kDecline:
            session_.Answer(a == Action::kAccept);
            break;
        case Action::kCount:
            break;
    }
    Flush();
}

void BoardApp::ShowChat() {
    if (!screen_ || !screen_->HasChat()) {
        return;
    }
    // The newest lines that fit, each wrapped at the pane's width.
    std::string markup;
    for (size_t i = screen_->ChatFit(chat_); i < chat_.size(); ++i) {
        markup += (markup.empty() ? "" : "<br>") + chat_[i];
    }
    screen_->SetChatLog(markup);
}

void BoardApp::SendChat() {
    const std::string text = screen_->ChatText();
    if (!text.empty() && ChatHeld()) {
        return;  // the line stays for later
    }
    if (!text.empty()) {
        if (text.size() <= game::kMaxChatBytes && game::IsShownText(text.data(), text.size())) {
            ChatSent(text);  // the session sends it: the server's answer is awaited
        }
        // At a table its players and watchers hear it; in the lobby everybody.
        session_.Chat(text, !session_.IsPlaying() && session_.Observing() == 0);
    }
    screen_->ClearChat(false);
    Flush();
}

void BoardApp::ShowClocks(bool second) {
    if (!screen_) {
        return;
    }
    if (!hasClock_ || !session_.IsPlaying() || review_) {
        hasClock_ = hasClock_ && session_.IsPlaying();
        screen_->SetClocks("");
        screen_->SetCardClock(GO_SIDE_BLACK, "");
        screen_->SetCardClock(GO_SIDE_WHITE, "");
        return;
    }
    // Stopped while scoring and once the game is over; the server's next record says more.
    const bool running = !session_.IsScoring() && !session_.IsOver();
    const int64_t elapsed = running ? int64_t(p::GetTickCountMs() - clockAtMs_) : 0;
    if (screen_->HasCards()) {
        // Each on its card; a light red reads on the black one.
        screen_->SetCardClock(
            GO_SIDE_BLACK, SideClockMarkup(clock_, GO_SIDE_BLACK, clockSide_, elapsed, "#FF9C94"));
        screen_->SetCardClock(GO_SIDE_WHITE,
                              SideClockMarkup(clock_, GO_SIDE_WHITE, clockSide_, elapsed));
    } else {
        screen_->SetClocks(ClocksMarkup(clock_, clockSide_, elapsed));
    }
    const SideClock mine = ClockAfter(clock_, session_.MySide(), clockSide_, elapsed);
    if (second && running && clockSide_ == session_.MySide() && mine.warning) {
        Play(Sound::kTick);  // the last seconds of a period
    }
}

void BoardApp::StepHandicap(bool up, bool wrap) {
    // 0 (even), then 2 to 9 stones; the komi follows: half a point with stones.
    const unsigned before = newHandicap_;
    if (up) {
        newHandicap_ = newHandicap_ == 0   ? 2
                       : newHandicap_ == 9 ? (wrap ? 0 : 9)
                                           : newHandicap_ + 1;
    } else {
        newHandicap_ = newHandicap_ <= 2 ? 0 : newHandicap_ - 1;
    }
    if (before == 0 && newHandicap_ != 0 && newKomi_ == game::kDefaultKomiTenths) {
        newKomi_ = game::kHandicapKomiTenths;
    } else if (before != 0 && newHandicap_ == 0 && newKomi_ == game::kHandicapKomiTenths) {
        newKomi_ = game::kDefaultKomiTenths;
    }
}

void BoardApp::Save() {
    const game::CSgfRecord* record = session_.RecordToSave();
    if (record == nullptr) {
        return;  // the session noted why
    }
    const std::string path = !options_.sgfPath.empty()
                                 ? options_.sgfPath
                                 : "vexo-board-" + std::to_string(session_.GameId()) + ".sgf";
    if (record->Save(path)) {
        Say("game saved to " + path, false);
    } else {
        Say("cannot write " + path, true);
    }
}

void BoardApp::MoveCursor(int dx, int dy) {
    const unsigned n = session_.PlayingSize();
    if (n == 0) {
        return;
    }
    // No cursor yet, or one off this board: the first key only puts it in the middle, 9 on 19
    // lines counted from 0.
    if (cursorX_ >= n || cursorY_ >= n) {
        cursorX_ = cursorY_ = n / 2;
    } else {
        // The step is taken in int, since 0 - 1 in unsigned would wrap to a huge number and clamp
        // to the wrong edge.
        cursorX_ = unsigned(std::clamp(int(cursorX_) + dx, 0, int(n) - 1));
        cursorY_ = unsigned(std::clamp(int(cursorY_) + dy, 0, int(n) - 1));
    }
    Refresh();
}

bool BoardApp::Input(const p::InputEvent& e) {
    if (screen_ && screen_->LoginTyping() &&
        (e.type == p::InputType::kKeyDown || e.type == p::InputType::kKeyUp ||
         e.type == p::InputType::kText)) {
        return LoginInput(e);  // the form's field takes the keys
    }
    if (screen_ && screen_->ChatTyping()) {
        // The chat field takes the keys: Enter sends the line, Escape stops typing.
        if (e.type == p::InputType::kKeyDown && e.key == p::kKeyReturn) {
            SendChat();
            return true;
        }
        if (e.type == p::InputType::kKeyDown && e.key == p::kKeyEscape) {
            screen_->ClearChat(true);
            return true;
        }
        if (e.type == p::InputType::kKeyDown || e.type == p::InputType::kKeyUp ||
            e.type == p::InputType::kText) {
            screen_->Input(e);
            return true;
        }
    }
    if (browse_ != Browse::kNone && !review_) {
        return BrowseInput(e) && !quit_;
    }
    if (e.type == p::InputType::kKeyDown && e.key == 'M' && !offline_) {
        muted_ = !muted_;
        Say(muted_ ? "sounds off (M turns them on)" : "sounds on", false);
        return true;
    }
    if (e.type == p::InputType::kKeyDown && e.key == 'N' && !offline_) {
        showNumbers_ = !showNumbers_;
        Refresh();
        return true;
    }
    if (review_) {
        return ReviewInput(e);
    }
    if (offline_) {
        // The address field takes the keys (a typed S or Q is part of a host name);
        // Enter tries again.
        if (e.type == p::InputType::kKeyDown && e.key == p::kKeyReturn) {
            Act(Action::kRetry);
            return !quit_;
        }
        if (screen_) {
            screen_->Input(e);
        }
        return !quit_;
    }
    if (e.type == p::InputType::kKeyDown && screen_ && screen_->LobbyShown()) {
        // The lobby: arrows choose a table (in the list's order), Enter joins it.
        const std::vector<unsigned> ids = screen_->Lobby().Tables();
        if ((e.key == p::kKeyUp || e.key == p::kKeyDown) && !ids.empty()) {
            const int n = int(ids.size());
            const auto at = std::find(ids.begin(), ids.end(), SelectedTable());
            const int step = e.key == p::kKeyUp ? -1 : 1;
            const int next =
                at == ids.end() ? 0 : std::clamp(int(at - ids.begin()) + step, 0, n - 1);
            SelectTable(ids[size_t(next)]);
            return true;
        }
        if (e.key == p::kKeyReturn) {
            Act(Action::kJoin);
            return true;
        }
        if (e.key == 'O' || e.key == 'A') {
            Act(e.key == 'O' ? Action::kOpen : Action::kArchive);
            return true;
        }
        if (e.key == 'H' && session_.Speaks(game::kExtHandicap)) {
            StepHandicap(true, true);  // H again and again: 2, 3, ... 9, even
            Refresh();
            return true;
        }
    }
    if (e.type == p::InputType::kKeyDown) {
        switch (e.key) {
            case p::kKeyLeft:
                MoveCursor(-1, 0);
                return true;
            case p::kKeyRight:
                MoveCursor(1, 0);
                return true;
            case p::kKeyUp:
                MoveCursor(0, -1);
                return true;
            case p::kKeyDown:
                MoveCursor(0, 1);
                return true;
            case p::kKeyReturn:
                if (cursorX_ != kNoPoint) {
                    ClickPoint(cursorX_, cursorY_);
                }
                return true;
            case 'P':
                Act(Action::kPass);
                return true;
            case 'S':
                Act(Action::kSave);
                return true;
            case 'U':
                Act(Action::kUndo);
                return true;
            case p::kKeyEscape:
                // Leaves the prompt (declines the offer, keeps playing), or clears the
                // message line.
                if (asking_ != Action::kCount) {
                    Act(Action::kCancel);
                } else if (session_.HasOffer()) {
                    Act(Action::kDecline);
                } else {
                    Say("", false);
                }
                return true;
            case 'Q':
                // Quitting leaves the table: where that loses the game, asked first.
                if (asking_ == Action::kCount && AskFirst(Action::kQuit)) {
                    return true;
                }
                return false;
            default:
                break;
        }
    }
    if (screen_) {
        screen_->Input(e);
    }
    return !quit_;
}

void BoardApp::Close() {
    // A table still waiting for an opponent counts too: GameId is then set although IsPlaying is
    // false.
    if (session_.IsPlaying() || session_.GameId() != 0) {
        session_.Leave();
    }
    if (session_.Drain()) {
        Flush();
    }
}

}  // namespace vexo::board
