// vexo-gtp: a GTP engine (the operator's command after --) playing on a vexo server.
//
//   vexo-gtp --host H --port P --name N --create 9 --komi 7.5 -- gnugo --mode gtp
//
// The bridge's main thread runs the game session and the engine; the client's handling
// thread only copies the server's messages into a mailbox.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "common/client_link.h"
#include "common/client_tls.h"
#include "common/game_session.h"
#include "common/node_links.h"
#include "common/password_input.h"
#include "common/program_flags.h"
#include "common/reconnect_plan.h"
#include "common/server_addresses.h"
#include "common/terminal_text.h"
#include "gtp/gtp_engine.h"
#include "gtp/gtp_vertex.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/game/handicap.h"
#include "vexo/game/protocol.h"
#include "vexo/game/weiqi_client.h"

using namespace vexo::game;
using vexo::app::GameSession;
using vexo::app::Note;
using vexo::app::ServerMessage;
using vexo::app::SessionEvent;
using vexo::gtp::GenMove;
using vexo::gtp::GtpAnswer;
using vexo::gtp::GtpEngine;
using vexo::gtp::GtpStatus;
using Clock = std::chrono::steady_clock;

namespace {

void Log(const std::string& line) {
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    // The line may hold the server's words, names or the engine's answers: outside text.
    std::printf("%s vexo-gtp: %s\n", stamp, vexo::app::ShownText(line).c_str());
    std::fflush(stdout);
}

struct Options {
    vexo::app::ServerAddresses hosts;  // 127.0.0.1 when none is given
    std::string name = "gtp";
    unsigned port = 0;  // 7777, or 7778 with --tls
    bool tls = false;
    std::string caFile;
    unsigned connectTimeoutMs = WSOCK_DEFAULT_CONNECT_TIMEOUT_MS;
    unsigned create = 0;                 // board size of the table to open; 0: none
    unsigned handicap = 0;               // black's stones at the tables it opens
    std::string komi, colour = "black";  // komi: 7.5, or 0.5 with a handicap, unless given
    unsigned join = 0;
    bool acceptAny = false;
    unsigned games = 0;  // 0: play on until stopped
    unsigned timeoutS = 30;
    std::vector<std::string> engine;
    // --account: the name is an account, logged in with the password from passwordFd
    // (0: none) or passwordFile; the password itself is never a flag.
    bool account = false;
    unsigned passwordFd = 0;
    std::string passwordFile;
};

// Why a game (or the bridge) stops.
enum class Outcome { kOver, kOpponentGone, kEngineFailed, kServerLost };

class Bridge {
  public:
    explicit Bridge(Options o) : opt_(std::move(o)) {
        links_.onMainLost = [this] { session_.ConnectionLost(); };
        links_.onMessage = [this](const ServerMessage& m) { Receive(m); };
        links_.UseTls(opt_.tls, opt_.caFile);
        links_.SetConnectTimeout(opt_.connectTimeoutMs);
    }
    int Run();

  private:
    using Item = vexo::app::LinkMail;
    struct Opponent {
        bool pass;
        unsigned x, y;
        bool own = false;  // our move, sent again after a reconnect: the engine must hear it
    };

    void Post(Item item) VEXO_EXCLUDES(mu_) {
        {
            CLockGuard g(mu_);
            mail_.push_back(std::move(item));
        }
        cv_.notify_all();
    }
    bool Connect();
    // --account: logs in with the password read now (and wiped once sent); false with
    // the reason logged when it cannot be read or the server refuses it.
    bool LogIn();
    // The server went away in a game: connects again with a growing pause while the
    // seat is kept, reclaims it and replays the position into the engine.
    bool Reconnect();
    // Hands the server's messages to the session until done() or the deadline.
    bool Pump(Clock::time_point deadline, const std::function<bool()>& done);
    void Receive(const ServerMessage& m);
    void Flush();
    // Sends what the session asks; false when it asked nothing (it refused the action).
    bool FlushSent();
    GtpAnswer Ask(const std::string& command);
    bool EngineOk(const GtpAnswer& a, const std::string& command);
    bool SitDown();
    Outcome Play();
    bool FeedOpponent();
    // Hands the engine the handicap stones of the game (set_free_handicap).
    bool PlaceHandicap();
    // Answers the opponent's undo request (yes when the engine can undo) and takes a move
    // taken back off the engine.
    bool HandleUndo();
    void AskLobby();
    bool OwnTurn();
    bool Score();
    void LeaveTable(const std::string& why);
    unsigned Size() const { return session_.PlayingSize(); }

    Options opt_;
    GameSession session_;
    GtpEngine engine_;
    // A reclaim refused while its table moves is asked again then.
    std::optional<Clock::time_point> reclaimAgain_;
    bool reclaiming_ = false;     // a reclaim is under way (Reconnect)
    bool engineKnowsOwn_ = true;  // the engine has heard of our moves the server took
    CMutex mu_;                   // guards the mailbox (handling thread posts, main thread takes)
    std::condition_variable cv_;
    std::deque<Item> mail_ VEXO_GUARDED_BY(mu_);

    // Main thread: what the session does not show as data.
    std::deque<Opponent> opponent_;  // the opponent's moves not yet told to the engine
    unsigned ownConfirmed_ = 0;      // our moves the server confirmed (13)
    bool opponentGone_ = false;
    std::vector<EXT_LOBBY_ENTRY_T> lobby_;
    std::vector<EXT_MOVE_T> earlier_;  // the moves before we sat down
    bool lobbyFresh_ = false;
    bool marked_ = false;
    uint32_t acceptedSerial_ = 0;
    unsigned scoringRounds_ = 0;
    unsigned handicap_ = 0;        // the table's handicap stones (151)
    int engineUndo_ = -1;          // the engine knows undo: 1, does not: 0, not asked: -1
    unsigned undosForEngine_ = 0;  // opponent's moves taken back that the engine played
    // Declared last: its clients post to the mailbox above until it is gone.
    vexo::app::NodeLinks links_{
        session_,
        [](std::function<void()> onLost) {
            return std::make_unique<vexo::app::LinkClient>(std::move(onLost));
        },
        [this](Item mail) { Post(std::move(mail)); }};
};

bool Bridge::Reconnect() {
    if (!session_.CanReclaim())
        return false;
    Log(session_.ServerRestarting() ? "the server is restarting — reconnecting…"
                                    : "the connection to the server broke — reconnecting…");
    const unsigned keptS = session_.RestartSeconds() != 0 ? session_.RestartSeconds()
                                                          : vexo::app::ReconnectPlan::kDefaultKeptS;
    vexo::app::ReconnectPlan plan;
    plan.Start(Clock::now(), std::chrono::seconds(keptS));
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(plan.WaitMs(Clock::now())));
        links_.CloseMain();
        if (links_.Reconnect()) {
            earlier_.clear();
            reclaiming_ = true;
            session_.Reclaim();
            Flush();
            Pump(Clock::now() + std::chrono::seconds(10),
                 [&] { return !session_.AwaitingPosition() || session_.IsLost(); });
            reclaiming_ = false;
            if (!session_.IsLost() && !session_.AwaitingPosition()) {
                // The engine hears the whole game again from the server's record; what
                // came after it waits in opponent_ and follows.
                if (!EngineOk(Ask("clear_board"), "clear_board"))
                    return false;
                for (const EXT_MOVE_T& m : earlier_) {
                    const std::string cmd =
                        std::string("play ") + vexo::gtp::ColourWord(m.side) + " " +
                        (m.pass != 0 ? "pass" : vexo::gtp::VertexWord(m.x, m.y, Size()));
                    if (!EngineOk(Ask(cmd), cmd))
                        return false;
                }
                earlier_.clear();
                Log("back in the game " + std::to_string(session_.GameId()));
                return true;
            }
            if (!session_.CanReclaim())
                return false;  // the server no longer keeps the seat
        }
        if (!plan.Failed(Clock::now()))
            return false;
    }
}

bool Bridge::Connect() {
    std::vector<std::string> errors;
    const bool connected = links_.Connect(opt_.hosts.Expand(opt_.port), nullptr, errors);
    for (const std::string& e : errors)
        Log(e);
    if (!connected)
        return false;
    session_.EnableExtensions(true);
    session_.Connected();
    session_.Hello(opt_.name);
    Flush();
    const bool ok = Pump(Clock::now() + std::chrono::seconds(10),
                         [&] { return session_.ExtensionsKnown() || session_.IsLost(); }) &&
                    !session_.IsLost();
    if (vexo::app::ClientTls* tls = links_.MainTls();
        !ok && tls != nullptr && !tls->LastFailure().empty())
        Log("TLS: " + tls->LastFailure());
    return ok;
}

bool Bridge::LogIn() {
    if (!session_.Speaks(kExtAccounts)) {
        Log("the server keeps no accounts: cannot log in as " + opt_.name);
        return false;
    }
    SecretBytes password;
    std::string error;
    const bool read = opt_.passwordFd != 0
                          ? vexo::app::ReadPasswordLine(int(opt_.passwordFd), password, error)
                          : vexo::app::ReadPasswordFile(opt_.passwordFile, password, error);
    if (!read) {
        Log(error);
        return false;
    }
    session_.Take(SessionEvent::kAccount);
    session_.Login(password);
    password.Clear();
    Flush();
    Pump(Clock::now() + std::chrono::seconds(30),
         [&] { return session_.Happened(SessionEvent::kAccount) || session_.IsLost(); });
    if (!session_.Happened(SessionEvent::kAccount)) {
        Log("the server did not answer the login");
        return false;
    }
    session_.Take(SessionEvent::kAccount);
    return session_.LastAccountStatus() == kAccountOk;
}

void Bridge::Receive(const ServerMessage& m) {
    // What the engine must hear, read before the session takes the message.
    if (m.type == kMsgMoveChessMade) {
        const auto r = m.As<EVENT_MOVE_CHESS_T>();
        if (session_.IsPlaying() && r.gameId == session_.GameId()) {
            if (r.side == session_.MySide()) {
                ++ownConfirmed_;
                // A move the session sent again after a reconnect: the engine, given the
                // server's record, has not heard of it.
                if (!engineKnowsOwn_)
                    opponent_.push_back({false, r.x, r.y, true});
                engineKnowsOwn_ = true;
            } else {
                opponent_.push_back({false, r.x, r.y});
            }
        }
    } else if (m.type == kMsgPlayerPass) {
        const auto r = m.As<EVENT_PLAYER_PASS_T>();
        if (session_.IsPlaying() && r.gameId == session_.GameId() && r.side != session_.MySide())
            opponent_.push_back({true, 0, 0});
    } else if (m.type == kMsgPlayerExit || m.type == kMsgPlayerDisconnect) {
        if (session_.IsPlaying() && m.As<EVENT_GAME_NOTICE_T>().gameId == session_.GameId() &&
            m.As<EVENT_GAME_NOTICE_T>().playerId != 0)
            opponentGone_ = true;
    } else if (m.type == kMsgSnapshot) {
        // A game in progress that we sat down at: the engine hears its moves first.
        EXT_SNAPSHOT_T s;
        if (DecodeSnapshot(m.data.data(), m.data.size(), s)) {
            earlier_ = std::move(s.moves);
            opponent_.clear();  // what came before is in the record
            if (reclaiming_)
                engineKnowsOwn_ = false;
        }
    } else if (m.type == kMsgHandicap) {
        const auto h = m.As<EXT_HANDICAP_T>();
        if (m.data.size() >= EXT_HANDICAP_T::kWireSize && h.stones <= kMaxHandicap)
            handicap_ = h.stones;
    } else if (m.type == kMsgUndoResult) {
        const auto u = m.As<EXT_UNDO_T>();
        if (m.data.size() >= EXT_UNDO_T::kWireSize && u.answer == 1 && session_.IsPlaying() &&
            u.gameId == session_.GameId()) {
            // The opponent's last move is gone: not yet told to the engine, or undone there.
            if (!opponent_.empty())
                opponent_.pop_back();
            else
                ++undosForEngine_;
        }
    } else if (m.type == kMsgListExtRsp) {
        uint32_t total = 0;
        lobbyFresh_ = DecodeLobby(m.data.data(), m.data.size(), total, lobby_);
        return;  // ours, not the session's
    }
    session_.Receive(m);
}

bool Bridge::Pump(Clock::time_point deadline, const std::function<bool()>& done) {
    while (!done()) {
        if (reclaimAgain_ && Clock::now() >= *reclaimAgain_) {
            reclaimAgain_.reset();
            session_.RetryReclaim();
            Flush();
        }
        const Clock::time_point wake =
            reclaimAgain_ ? std::min(deadline, *reclaimAgain_) : deadline;
        std::deque<Item> items;
        {
            CLockGuard g(mu_);
            if (!CCondWait(cv_, mu_, wake, [&]() VEXO_REQUIRES(mu_) { return !mail_.empty(); })) {
                if (wake == deadline)
                    return done();
                continue;
            }
            items.swap(mail_);
        }
        for (Item& item : items) {
            links_.Deliver(item);  // a connection replaced since says nothing
            Flush();
        }
    }
    return true;
}

bool Bridge::FlushSent() {
    const bool sent = links_.Flush();
    if (session_.TakeReclaimRetry())
        reclaimAgain_ = Clock::now() + std::chrono::seconds(1);
    for (const Note& n : session_.TakeNotes()) {
        if (n.kind != Note::kBoard)
            Log(n.kind == Note::kError ? "server: " + n.text : n.text);
    }
    return sent;
}

void Bridge::Flush() {
    FlushSent();
}

GtpAnswer Bridge::Ask(const std::string& command) {
    // The flag allows at most 3600 seconds, and 3600 * 1000 = 3,600,000 still fits an int. The
    // main thread waits here, so the server's messages collect in the mailbox until the engine has
    // answered.
    return engine_.Ask(command, int(opt_.timeoutS * 1000));
}

bool Bridge::EngineOk(const GtpAnswer& a, const std::string& command) {
    if (a.status == GtpStatus::kOk)
        return true;
    Log("the engine " + std::string(vexo::gtp::StatusWords(a.status)) + " (" + command +
        (a.text.empty() ? "" : ": " + a.text) + ")");
    return false;
}

void Bridge::LeaveTable(const std::string& why) {
    Log(why);
    // A game that has ended may still have an id, so both are tested before the seat is given up.
    if (session_.IsPlaying() || session_.GameId() != 0) {
        session_.Leave();
        Flush();
        // Waits for the session to stop playing. Otherwise the next SitDown, which waits for
        // IsPlaying, could take the old game for its new one.
        Pump(Clock::now() + std::chrono::seconds(3),
             [&] { return !session_.IsPlaying() || session_.IsLost(); });
    }
}

// Opens a table and takes the first offer, joins one, or joins any that waits.
bool Bridge::SitDown() {
    opponent_.clear();
    earlier_.clear();
    ownConfirmed_ = 0;
    opponentGone_ = false;
    marked_ = false;
    acceptedSerial_ = 0;
    scoringRounds_ = 0;
    handicap_ = 0;
    undosForEngine_ = 0;
    if (opt_.create != 0) {
        const unsigned side = opt_.colour == "white" ? GO_SIDE_WHITE : GO_SIDE_BLACK;
        session_.CreateWithHandicap(opt_.create, side,
                                    int32_t(std::lround(std::atof(opt_.komi.c_str()) * 10)), 0, 0,
                                    0, opt_.handicap);
        handicap_ = opt_.handicap;
        Flush();
        for (;;) {
            if (!Pump(
                    Clock::time_point::max(),
                    [&] { return session_.Happened(SessionEvent::kOffer) || session_.IsLost(); }) ||
                session_.IsLost())
                return false;
            session_.Answer(true);
            Flush();
            if (Pump(Clock::now() + std::chrono::seconds(10),
                     [&] { return session_.IsPlaying() || session_.IsLost(); }))
                return !session_.IsLost();
        }
    }
    for (;;) {
        unsigned table = opt_.join;
        if (table == 0) {
            // Any table that waits for a second player on a board GTP can name.
            AskLobby();
            Pump(Clock::now() + std::chrono::seconds(5),
                 [&] { return lobbyFresh_ || session_.IsLost(); });
            for (const EXT_LOBBY_ENTRY_T& e : lobby_) {
                if (e.status == kGameWaiting && (e.blackId == 0) != (e.whiteId == 0) &&
                    e.size <= 25 && e.phase == kPhasePlay)
                    table = e.gameId;
            }
        }
        if (session_.IsLost())
            return false;
        if (table != 0) {
            handicap_ = 0;  // told with the table's terms (151)
            session_.Join(table);
            Flush();
            if (Pump(Clock::now() + std::chrono::seconds(30),
                     [&] { return session_.IsPlaying() || session_.IsLost(); })) {
                // The snapshot of a game in progress comes right after the start: a
                // lobby list asked now is answered after it.
                AskLobby();
                Pump(Clock::now() + std::chrono::seconds(5),
                     [&] { return lobbyFresh_ || session_.IsLost(); });
                return !session_.IsLost();
            }
            if (opt_.join != 0) {
                Log("table " + std::to_string(table) + " did not take us");
                return false;
            }
        }
        Pump(Clock::now() + std::chrono::milliseconds(500), [] { return false; });
    }
}

void Bridge::AskLobby() {
    lobbyFresh_ = false;
    uint8_t ask[EXT_GAME_REQ_T::kWireSize];
    Encode(EXT_GAME_REQ_T{kMsgListExt, 0}, ask);
    if (vexo::app::LinkClient* client = links_.MainClient())
        client->SendExtension(kMsgListExt, ask, int(sizeof ask));
}

bool Bridge::FeedOpponent() {
    while (!opponent_.empty()) {
        const Opponent o = opponent_.front();
        opponent_.pop_front();
        const unsigned other = session_.MySide() == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK;
        const unsigned side = o.own ? session_.MySide() : other;
        const std::string cmd = std::string("play ") + vexo::gtp::ColourWord(side) + " " +
                                (o.pass ? "pass" : vexo::gtp::VertexWord(o.x, o.y, Size()));
        if (!EngineOk(Ask(cmd), cmd))
            return false;
    }
    return true;
}

bool Bridge::PlaceHandicap() {
    if (handicap_ == 0)
        return true;
    std::string cmd = "set_free_handicap";
    for (const GoPoint& p : HandicapPoints(Size(), handicap_)) {
        cmd.push_back(' ');  // piece by piece: GCC 12 warns falsely on " " + word
        cmd.append(vexo::gtp::VertexWord(p.x, p.y, Size()));
    }
    return EngineOk(Ask(cmd), cmd);
}

bool Bridge::HandleUndo() {
    if (session_.HasUndoOffer()) {
        if (engineUndo_ < 0) {
            const GtpAnswer a = Ask("known_command undo");
            engineUndo_ = a.status == GtpStatus::kOk && a.text == "true" ? 1 : 0;
        }
        Log(engineUndo_ == 1 ? "the opponent takes a move back" : "no undo: the engine has none");
        session_.AnswerUndo(engineUndo_ == 1);
        Flush();
    }
    for (; undosForEngine_ > 0; --undosForEngine_) {
        if (!EngineOk(Ask("undo"), "undo"))
            return false;
    }
    return true;
}

bool Bridge::OwnTurn() {
    const std::string cmd = std::string("genmove ") + vexo::gtp::ColourWord(session_.MySide());
    const GtpAnswer a = Ask(cmd);
    if (!EngineOk(a, cmd))
        return false;
    GenMove move;
    if (!vexo::gtp::ParseGenMove(a.text, Size(), move)) {
        Log("the engine answered genmove with '" + a.text.substr(0, 80) + "', not a move");
        return false;
    }
    const unsigned before = ownConfirmed_;
    if (move.kind == GenMove::kResign) {
        // Our turn lasts until the server's result arrives: wait for it, or the next
        // round would ask the engine again and resign again.
        session_.Resign();
        if (!FlushSent()) {
            Log("the engine resigned, and the server cannot take a resignation");
            return false;
        }
        Pump(Clock::now() + std::chrono::seconds(10),
             [&] { return session_.IsOver() || session_.IsLost() || !session_.IsPlaying(); });
        if (!session_.IsOver() && !session_.IsLost()) {
            Log("the server did not end the game the engine resigned");
            return false;
        }
        return true;
    }
    if (move.kind == GenMove::kPass) {
        session_.Pass();
        Flush();
        return true;
    }
    engineKnowsOwn_ = true;  // the engine made this move itself
    session_.Move(move.x, move.y);
    if (!FlushSent()) {
        Log("the engine's move " + a.text + " is not legal here");
        return false;
    }
    Pump(Clock::now() + std::chrono::seconds(30), [&] {
        return ownConfirmed_ > before || session_.IsMyTurn() || session_.IsOver() ||
               session_.IsLost();
    });
    if (ownConfirmed_ == before && session_.IsMyTurn()) {
        Log("the server refused the engine's move " + a.text);
        return false;
    }
    return true;
}

// Scoring: the engine's dead stones marked once, then every new marking accepted.
bool Bridge::Score() {
    if (!marked_) {
        marked_ = true;
        const std::string cmd = "final_status_list dead";
        const GtpAnswer a = Ask(cmd);
        if (!EngineOk(a, cmd))
            return false;
        std::vector<GenMove> dead;
        if (!vexo::gtp::ParseVertexList(a.text, Size(), dead)) {
            Log("the engine's dead stones are not points: " + a.text.substr(0, 80));
            return false;
        }
        for (const GenMove& d : dead) {
            // Empty points in the engine's list are skipped, as there is no group to mark there.
            if (session_.Board().Get(d.x, d.y) != GO_SIDE_NONE)
                session_.MarkGroup(d.x, d.y, true);
        }
        Flush();
        // Let our marks come back before accepting.
        Pump(Clock::now() + std::chrono::milliseconds(300), [] { return false; });
    }
    if (session_.MarkingSerial() != acceptedSerial_) {
        // Acceptances 1 to 50 go through; the 51st changed marking gives up. Play reports this as
        // an engine failure, so the bridge leaves the table and the program ends with status 1.
        if (++scoringRounds_ > 50) {
            Log("the players do not agree on the dead stones");
            return false;
        }
        // Noted before accepting, so the same marking is not accepted twice. If serial 3 was
        // accepted and the opponent's change makes it 4, the next call accepts 4.
        acceptedSerial_ = session_.MarkingSerial();
        session_.AcceptScore();
        Flush();
    }
    return true;
}

Outcome Bridge::Play() {
    const unsigned n = Size();
    char komi[32];
    std::snprintf(komi, sizeof komi, "komi %.1f", session_.Komi() / 10.0);
    for (const std::string& cmd :
         {"boardsize " + std::to_string(n), std::string(komi), std::string("clear_board")}) {
        if (!EngineOk(Ask(cmd), cmd))
            return Outcome::kEngineFailed;
    }
    // The stones come with the game's start; a moment for them when none came yet.
    Pump(Clock::now() + std::chrono::milliseconds(handicap_ == 0 && earlier_.empty() ? 100 : 0),
         [&] { return handicap_ != 0 || session_.Handicap() != 0; });
    if (handicap_ == 0)
        handicap_ = session_.Handicap();
    if (!PlaceHandicap())
        return Outcome::kEngineFailed;
    for (const EXT_MOVE_T& m : earlier_) {
        const std::string cmd = std::string("play ") + vexo::gtp::ColourWord(m.side) + " " +
                                (m.pass != 0 ? "pass" : vexo::gtp::VertexWord(m.x, m.y, n));
        if (!EngineOk(Ask(cmd), cmd))
            return Outcome::kEngineFailed;
    }
    earlier_.clear();
    Log("game " + std::to_string(session_.GameId()) + " on " + std::to_string(n) +
        " lines, playing " + std::string(vexo::app::SideName(session_.MySide())));
    for (;;) {
        if (session_.IsLost() && !Reconnect())
            return Outcome::kServerLost;
        if (session_.IsOver())
            return Outcome::kOver;
        const bool fresh = !opponent_.empty();
        if (!FeedOpponent())
            return Outcome::kEngineFailed;
        // An opponent who asks to take a move back asks right after it: a moment for that
        // request before the engine answers the move.
        if (fresh && engineUndo_ != 0)
            Pump(Clock::now() + std::chrono::milliseconds(50),
                 [&] { return session_.HasUndoOffer() || session_.IsLost(); });
        if (!HandleUndo())
            return Outcome::kEngineFailed;
        if (opponentGone_)
            return Outcome::kOpponentGone;
        if (session_.IsScoring()) {
            if (!Score())
                return Outcome::kEngineFailed;
        } else {
            marked_ = false;
            if (session_.IsMyTurn() && !OwnTurn())
                return Outcome::kEngineFailed;
        }
        Pump(Clock::now() + std::chrono::milliseconds(200), [&] {
            return !opponent_.empty() || session_.IsOver() || session_.IsLost() || opponentGone_ ||
                   session_.HasUndoOffer() || undosForEngine_ != 0 ||
                   (session_.IsMyTurn() && !session_.IsScoring()) ||
                   (session_.IsScoring() && session_.MarkingSerial() != acceptedSerial_);
        });
    }
}

int Bridge::Run() {
    std::string error;
    if (!engine_.Start(opt_.engine, error)) {
        Log(error);
        return 1;
    }
    const GtpAnswer version = Ask("protocol_version");
    if (!EngineOk(version, "protocol_version") || version.text != "2") {
        Log("the engine does not speak GTP version 2");
        return 1;
    }
    if (!Connect()) {
        Log("the server did not answer");
        return 1;
    }
    if (opt_.account && !LogIn())
        return 1;
    for (unsigned played = 0; opt_.games == 0 || played < opt_.games; ++played) {
        if (!SitDown()) {
            Log("could not sit down at a table");
            return 1;
        }
        const Outcome outcome = Play();
        switch (outcome) {
            case Outcome::kOver:
                LeaveTable("game " + std::to_string(session_.GameId()) + " is over");
                break;
            case Outcome::kOpponentGone:
                LeaveTable("the opponent left game " + std::to_string(session_.GameId()));
                break;
            case Outcome::kEngineFailed:
                LeaveTable("leaving game " + std::to_string(session_.GameId()) +
                           " because of the engine");
                return 1;
            case Outcome::kServerLost:
                Log("the connection to the server is lost");
                return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The engine's command is everything after "--"; the flags come before it.
    int flagCount = argc;
    Options opt;
    std::string accountName;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            flagCount = i;
            for (int j = i + 1; j < argc; ++j)
                opt.engine.push_back(argv[j]);
            break;
        }
    }
    vexo::app::FlagTable flags(
        "vexo-gtp", "usage: vexo-gtp [flags] -- ENGINE [ARGS...]",
        "Plays a GTP (version 2) engine on a vexo server: it opens a table and takes the\n"
        "first player who asks (--create), joins a table (--join), or joins any table that\n"
        "waits (--accept-any), plays the game through, then starts over. The engine is\n"
        "the command after --, for example: -- gnugo --mode gtp --level 1",
        "The engine is the operator's command line only; nothing a peer sends is run.");
    flags
        .Custom(
            "host", "HOST[:PORT]", [&](const std::string& value) { return opt.hosts.Add(value); },
            "server host (default 127.0.0.1); give it again for more servers of a cluster, "
            "tried in order (so are all the addresses of a name)")
        .Number("port", "PORT", &opt.port, 1, 65535, "server port (default 7777; 7778 with --tls)")
        .Switch("tls", &opt.tls,
                "speak TLS to the server, checking its certificate against the system's trust "
                "store or --ca and the host name")
        .Text("ca", "FILE", &opt.caFile, "trust the CA certificates of FILE (PEM) for --tls")
        .Text("name", "NAME", &opt.name, "the player's name")
        .Text("account", "NAME", &accountName,
              "play as the account NAME, logged in with --password-fd or --password-file")
        .Number("password-fd", "FD", &opt.passwordFd, 0, 1024,
                "read the account's password (one line) from descriptor FD")
        .Text("password-file", "FILE", &opt.passwordFile,
              "read the account's password (first line) from FILE, which only its owner "
              "may read (mode 600)")
        .Number("create", "SIZE", &opt.create, 0, 25, "open a table of SIZE lines (0: do not)")
        .Text("komi", "POINTS", &opt.komi, "komi of the tables it opens (7.5; 0.5 with a handicap)")
        .Number("handicap", "STONES", &opt.handicap, 0, 9,
                "black's handicap stones at the tables it opens (2-9; 0: none)")
        .Text("colour", "COLOUR", &opt.colour, "the engine's colour at its tables (black, white)")
        .Number("join", "GAME", &opt.join, 0, 0xFFFFFFFFu, "join this table (0: do not)")
        .Switch("accept-any", &opt.acceptAny, "join any table that waits for a player")
        .Number("games", "N", &opt.games, 0, 1000000, "games to play before leaving (0: no end)")
        .Number("timeout-s", "SECONDS", &opt.timeoutS, 1, 3600,
                "longest wait for one answer of the engine");
    vexo::app::AddConnectTimeoutFlag(flags, &opt.connectTimeoutMs);
    if (int status = flags.Read(flagCount, argv); status >= 0)
        return status;
    const int modes = (opt.create != 0) + (opt.join != 0) + (opt.acceptAny ? 1 : 0);
    if (modes != 1)
        return flags.Mistake("give one of --create SIZE, --join GAME, --accept-any");
    if (opt.handicap != 0 && !IsValidHandicap(opt.create, opt.handicap))
        return flags.Mistake("--handicap is 2 to 9 stones, at a table of 9, 13 or 19 lines");
    if (opt.colour != "black" && opt.colour != "white")
        return flags.Mistake("--colour is black or white");
    if (opt.komi.empty())
        opt.komi = opt.handicap != 0 ? "0.5" : "7.5";
    char* end = nullptr;
    const double komi = std::strtod(opt.komi.c_str(), &end);
    if (end == opt.komi.c_str() || *end != '\0' || komi < -100 || komi > 100)
        return flags.Mistake("--komi is a number of points, -100 to 100");
    if (opt.engine.empty())
        return flags.Mistake("no engine: give its command after --");
    opt.account = !accountName.empty();
    if (opt.account) {
        if (accountName.size() >= kNameBytes ||
            !IsCleanUtf8(accountName.data(), accountName.size()))
            return flags.Mistake("--account is a player's name");
        opt.name = accountName;
        if ((opt.passwordFd != 0) == !opt.passwordFile.empty())
            return flags.Mistake("--account needs one of --password-fd FD, --password-file FILE");
    } else if (opt.passwordFd != 0 || !opt.passwordFile.empty()) {
        return flags.Mistake("--password-fd and --password-file go with --account");
    }
    opt.tls = opt.tls || !opt.caFile.empty();
    if (opt.port == 0)
        opt.port = opt.tls ? 7778 : 7777;
    if (opt.hosts.Empty())
        opt.hosts.Add("127.0.0.1");
    Bridge bridge(std::move(opt));
    return bridge.Run();
}
