// vexo-cli: a terminal client of the vexo Go server. It reads commands from standard input
// (so it can be scripted), prints what happens in words and draws the board in text after
// each change.
//
// Threads: the main thread reads commands and sends requests; the client's message-handling
// thread delivers the server's messages to Cli::OnEvent and sends the quiet information
// requests below. Everything both touch is guarded by Cli::mu; every send holds
// Cli::sendMu (taken after mu when both are held), so two threads never send at once.
//
// A refused move gets no answer from the server. After each move or pass the client asks
// for the table's information as a fence: the reply comes after the move's messages, so
// when it comes first the move was refused. Each fence names the request it follows: the
// server handles both players' messages in one queue, so a fence can come back after the
// opponent has answered and the next move is already on its way.
//
// The opponent's move arrives as 34 (the turn passes to us), then 13 (or 31 for a pass).
// Until that second message is in, the board lacks the opponent's stone, so it is not yet
// our turn to play.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_core.h"
#include "cli/flags.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/game/logic_go.h"
#include "vexo/game/protocol.h"
#include "vexo/game/sgf.h"
#include "vexo/game/weiqi_client.h"
#include "vexo/net/proxy_address.h"

using namespace vexo::game;
using vexo::cli::CliCommand;
using vexo::cli::CmdKind;

namespace {

const char* SideName(unsigned side) {
    return side == GO_SIDE_BLACK ? "black" : (side == GO_SIDE_WHITE ? "white" : "nobody");
}

// "D4", or "x,y" on boards of 26 and 27 lines, which run out of column letters.
std::string PointText(unsigned x, unsigned y, unsigned n) {
    std::string text = FormatGoPoint(x, y, n);
    return text.empty() ? std::to_string(x) + "," + std::to_string(y) : text;
}

// The library's client is not told when its connection breaks; this one tells the
// program (on the handling thread, after the last message from the server).
class CliClient : public CWeiQiClient {
  public:
    explicit CliClient(std::function<void()> onLost) : onLost_(std::move(onLost)) {}
    ~CliClient() override { Stop(); }
    void HandleClientDown(winSocketEx*) override { onLost_(); }

  private:
    std::function<void()> onLost_;
};

// What an information request was sent for.
struct InfoAsked {
    enum Kind {
        kShow,       // the user's info command: print the table
        kNames,      // quiet: the players' names; after a move or pass also its fence
        kJoinCheck,  // quiet: after a join request, is there such a table with a free seat?
    } kind;
    unsigned fence;  // kNames: the number of the move or pass it fences, 0 for none
    unsigned table;
};

class Cli : public CEventDispatcher {
  public:
    Cli() { InitListener(); }
    ~Cli() override { Disconnect(); }
    void InitListener() override {
        listener.callback = &Cli::OnEventThunk;
        listener.context = this;
    }

    bool Connect(const std::string& host, unsigned port, const PROXY_ADDRESS_T* proxy);
    void Disconnect() {
        if (client_)
            client_->Stop();
        client_.reset();
    }
    // Before leaving: lets the replies to earlier requests arrive and be printed (the
    // server answers in order, so the reply to one more request comes after them).
    // (unique_lock for the wait: outside the analysis.)
    void Drain() VEXO_NO_TSA {
        std::unique_lock<CMutex> g(mu);
        if (!client_ || lost_)
            return;
        QuietInfoLocked(0);
        changed_.wait_for(g, std::chrono::seconds(2), [&]() VEXO_NO_TSA { return asked_.empty(); });
    }
    // Runs one command; false when the program should end.
    bool Run(const CliCommand& cmd);
    unsigned BoardSize() {
        CLockGuard g(mu);
        return playing_ ? board_.Size() : 0;
    }
    int status = 0;  // exit status: 1 once something failed

  private:
    static void OnEventThunk(void* self, ModelEvent* e) { static_cast<Cli*>(self)->OnEvent(e); }
    void OnEvent(ModelEvent* e);
    template <class T>
    T Rec(ModelEvent* e) {
        T r{};
        if (e->length >= int(sizeof r))
            std::memcpy(&r, reinterpret_cast<void*>(e->data), sizeof r);
        return r;
    }
    // Sends a request event to the client, as a user interface does.
    void Request(unsigned type, const void* record) {
        CLockGuard g(sendMu);
        model.NotifyEvent(int(type), reinterpret_cast<intptr_t>(record));
    }
    // An information request whose reply is not printed: a fence after the move or pass
    // numbered `fence`, or (fence 0) to learn the players' names.
    void QuietInfoLocked(unsigned fence) VEXO_REQUIRES(mu) {
        InfoLocked({InfoAsked::kNames, fence, gameId_});
    }
    // Every information request goes out here, so that its reply (the server answers in
    // order) is matched with what it was asked for.
    void InfoLocked(InfoAsked asked) VEXO_REQUIRES(mu) {
        asked_.push_back(asked);
        EVENT_INFO_GAME_T r{kMsgInfoGame, asked.table};
        Request(kMsgInfoGame, &r);
    }
    // Why the server would ignore a create or join request now, or empty.
    std::string CannotSitLocked(bool create, unsigned table) VEXO_REQUIRES(mu) {
        if (!registered_)
            return "register first (hello NAME)";
        if (playing_ || stuckPlaying_) {
            return "you are in a game at table " + std::to_string(gameId_) + " (leave it first)";
        }
        if (create && gameId_ != 0) {
            return "you are already at table " + std::to_string(gameId_) + " (leave it first)";
        }
        if (!create && table == gameId_)
            return "you already sit at table " + std::to_string(table);
        return "";
    }
    void Say(const std::string& s) {
        std::fputs((s + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    std::string MyName() {
        CLockGuard g(mu);
        return myName_;
    }
    bool Wait(const CliCommand& cmd) VEXO_NO_TSA;  // unique_lock for the wait
    void DrawLocked() VEXO_REQUIRES(mu) { Say(board_.Draw() + TurnLineLocked()); }
    std::string TurnLineLocked() VEXO_REQUIRES(mu) {
        if (!playing_)
            return "";
        if (MyTurnLocked())
            return "your move (" + std::string(SideName(mySide_)) + ")";
        return std::string(SideName(toMove_)) + " to move";
    }
    // We may play: our side is to move, nothing of ours is unconfirmed and the opponent's
    // last move has fully arrived.
    bool MyTurnLocked() VEXO_REQUIRES(mu) {
        return playing_ && toMove_ == mySide_ && inFlight_ == 0 && !turnPending_;
    }
    // Why we may not play now, or empty when we may.
    std::string NotYourTurnLocked() VEXO_REQUIRES(mu) {
        if (inFlight_ != 0)
            return "your last move is not confirmed yet";
        if (toMove_ != mySide_)
            return "it is not your turn (" + std::string(SideName(toMove_)) + " to move)";
        if (turnPending_)
            return "it is not your turn yet (your opponent's move is still arriving)";
        return "";
    }
    bool NeedConnection() {
        if (!client_) {
            Say("error: not connected (use connect HOST PORT)");
            return false;
        }
        CLockGuard g(mu);
        if (lost_) {
            Say("error: the connection to the server is lost");
            return false;
        }
        return true;
    }
    // The server's connection broke: no message comes any more.
    void OnLost() {
        CLockGuard g(mu);
        lost_ = true;
        Say("error: the connection to the server is lost");
        changed_.notify_all();
    }
    bool NeedGame(bool mustPlay) {
        CLockGuard g(mu);
        if (gameId_ != 0 && (playing_ || !mustPlay))
            return true;
        Say(gameId_ == 0 ? "error: you are not at a table" : "error: the game has not started");
        return false;
    }
    bool Move(unsigned x, unsigned y);
    void SetPlayersLocked() VEXO_REQUIRES(mu);

    std::unique_ptr<CWeiQiClient> client_;
    CMutex mu;      // guards everything below, and the output
    CMutex sendMu;  // held around every send on the connection; taken after mu
    std::condition_variable_any changed_;  // signalled by OnEvent after every message
    std::string myName_ VEXO_GUARDED_BY(mu) = "NoName";
    unsigned myId_ VEXO_GUARDED_BY(mu) = 0;
    unsigned gameId_ VEXO_GUARDED_BY(mu) = 0;
    unsigned mySide_ VEXO_GUARDED_BY(mu) = 0;
    unsigned toMove_ VEXO_GUARDED_BY(mu) = 0;
    bool playing_ VEXO_GUARDED_BY(mu) = false;
    bool hasOffer_ VEXO_GUARDED_BY(mu) = false;
    // 0 none, 1 a move, 2 a pass sent and not yet confirmed.
    int inFlight_ VEXO_GUARDED_BY(mu) = 0;
    // Number of the move or pass in flight (each one sent gets the next number).
    unsigned inFlightSeq_ VEXO_GUARDED_BY(mu) = 0;
    unsigned lastSeq_ VEXO_GUARDED_BY(mu) = 0;
    // The turn came to us (34) and the opponent's move or pass (13 or 31) is yet to come.
    bool turnPending_ VEXO_GUARDED_BY(mu) = false;
    // Information requests sent and not answered yet, oldest first.
    std::deque<InfoAsked> asked_ VEXO_GUARDED_BY(mu);
    bool registered_ VEXO_GUARDED_BY(mu) = false;
    bool lost_ VEXO_GUARDED_BY(mu) = false;
    // The opponent's connection broke: the server still counts us as playing at the
    // table until we leave it.
    bool stuckPlaying_ VEXO_GUARDED_BY(mu) = false;
    EVENT_JOIN_GAME_T offer_ VEXO_GUARDED_BY(mu){};
    std::string blackName_ VEXO_GUARDED_BY(mu);
    std::string whiteName_ VEXO_GUARDED_BY(mu);
    vexo::cli::CliBoard board_ VEXO_GUARDED_BY(mu);
    struct PlayedMove {
        unsigned side, x, y;
    };
    // The accepted moves, to check a new one before sending it.
    std::vector<PlayedMove> played_ VEXO_GUARDED_BY(mu);
    CSgfRecord sgf_ VEXO_GUARDED_BY(mu){19};
    unsigned counts_ VEXO_GUARDED_BY(mu) = 0;
    unsigned countsSeen_ VEXO_GUARDED_BY(mu) = 0;
    unsigned ends_ VEXO_GUARDED_BY(mu) = 0;
    unsigned endsSeen_ VEXO_GUARDED_BY(mu) = 0;
};

bool Cli::Connect(const std::string& host, unsigned port, const PROXY_ADDRESS_T* proxy) {
    if (client_) {
        Say("error: already connected");
        return false;
    }
    auto c = std::make_unique<CliClient>([this] { OnLost(); });
    c->init();
    c->SetHandleInterval(0);
    c->SetProxy(proxy);
    ConnectDispatcher(c.get());
    if (c->Connect(host.c_str(), port) != 1) {
        DetachDispatcher(c.get());
        c->DetachDispatcher(this);
        if (proxy != nullptr) {
            Say("error: cannot reach " + host + ":" + std::to_string(port) +
                " through the proxy (result " + std::to_string(c->GetProxyResult()) + ")");
        } else {
            Say("error: cannot connect to " + host + ":" + std::to_string(port));
        }
        status = 1;
        return false;
    }
    client_ = std::move(c);
    Say("connected to " + host + ":" + std::to_string(port));
    return true;
}

bool Cli::Move(unsigned x, unsigned y) {
    EVENT_MOVE_CHESS_T m{kMsgMoveChess, 0, x, y, 0, 0, 0};
    {
        CLockGuard g(mu);
        if (std::string why = NotYourTurnLocked(); !why.empty()) {
            Say("error: " + why);
            return true;
        }
        if (board_.Get(x, y) != 0) {
            Say("error: " + PointText(x, y, board_.Size()) + " is already taken");
            return true;
        }
        // The same rules as the server's: replay the game so far and try the move, so
        // that a refused move (which the server answers with silence) gets a reason.
        CLogicGo trial(board_.Size());
        trial.StartGame(board_.Size());
        bool replayed = true;
        for (const PlayedMove& p : played_)
            replayed = replayed && trial.Move(p.x, p.y, p.side) == 1;
        if (replayed && trial.Move(x, y, mySide_) != 1) {
            Say("error: " + PointText(x, y, board_.Size()) +
                " is not a legal move (suicide or ko)");
            return true;
        }
        m.side = mySide_;
        m.gameId = gameId_;
        inFlight_ = 1;
        inFlightSeq_ = ++lastSeq_;
        Request(kMsgMoveChess, &m);
        QuietInfoLocked(inFlightSeq_);
    }
    return true;
}

void Cli::SetPlayersLocked() {
    sgf_.SetPlayers(blackName_, whiteName_);
}

bool Cli::Run(const CliCommand& cmd) {
    switch (cmd.kind) {
        case CmdKind::kNone:
            return true;
        case CmdKind::kHelp:
            std::fputs(vexo::cli::CommandHelp(), stdout);
            return true;
        case CmdKind::kQuit:
            return false;
        case CmdKind::kConnect:
            Connect(cmd.text, cmd.a, nullptr);
            return true;
        case CmdKind::kSleep:
            std::this_thread::sleep_for(std::chrono::milliseconds(cmd.a));
            return true;
        case CmdKind::kWait:
            if (!Wait(cmd))
                status = 1;
            return true;
        case CmdKind::kBoard: {
            CLockGuard g(mu);
            if (board_.Size() == 0) {
                Say("error: no board yet");
            } else {
                DrawLocked();
            }
            return true;
        }
        case CmdKind::kSave: {
            CLockGuard g(mu);
            if (sgf_.GetNumMoves() == 0 && !playing_) {
                Say("error: no game to save");
            } else if (sgf_.Save(cmd.text)) {
                Say("game saved to " + cmd.text);
            } else {
                Say("error: cannot write " + cmd.text);
                status = 1;
            }
            return true;
        }
        default:
            break;
    }
    if (!NeedConnection())
        return true;
    switch (cmd.kind) {
        case CmdKind::kHello: {
            EVENT_NAME_T hello{};
            SetName(hello.name, cmd.text.c_str());
            {
                CLockGuard g(mu);
                if (registered_) {
                    // The server would register a second player that this connection
                    // never acts as.
                    Say("error: already registered as " + myName_ + " (one name per connection)");
                    return true;
                }
                registered_ = true;
                myName_ = cmd.text;
            }
            {
                CLockGuard g(sendMu);
                client_->HelloServer(hello.name);  // hello has no request event of its own
            }
            Say("registered as " + cmd.text);
            return true;
        }
        case CmdKind::kList: {
            EVENT_NAME_T r{kMsgListGames, {}};
            SetName(r.name, MyName().c_str());
            Request(kMsgListGames, &r);
            return true;
        }
        case CmdKind::kInfo: {
            CLockGuard g(mu);
            InfoLocked({InfoAsked::kShow, 0, cmd.a});
            return true;
        }
        case CmdKind::kCreate: {
            EVENT_CREATE_GAME_T r{kMsgCreateGame, cmd.a, cmd.b, {}};
            CLockGuard g(mu);
            if (std::string why = CannotSitLocked(true, 0); !why.empty()) {
                Say("error: " + why);
                return true;
            }
            SetName(r.name, myName_.c_str());
            Request(kMsgCreateGame, &r);
            return true;
        }
        case CmdKind::kJoin: {
            EVENT_JOIN_GAME_T r{};
            r.type = kMsgJoinGame;
            r.gameId = cmd.a;
            CLockGuard g(mu);
            if (std::string why = CannotSitLocked(false, cmd.a); !why.empty()) {
                Say("error: " + why);
                return true;
            }
            SetName(r.name, myName_.c_str());
            Request(kMsgJoinGame, &r);
            InfoLocked({InfoAsked::kJoinCheck, 0, cmd.a});
            Say("asked to join table " + std::to_string(cmd.a) + "; waiting for the owner");
            return true;
        }
        case CmdKind::kAccept:
        case CmdKind::kDecline: {
            EVENT_JOIN_GAME_RSP_T a{};
            {
                CLockGuard g(mu);
                if (!hasOffer_) {
                    Say("error: nobody has asked to join your table");
                    return true;
                }
                a.joinerSide = offer_.joinerSide;
                a.ownerSide = offer_.ownerSide;
                a.gameId = offer_.gameId;
                a.joinerId = offer_.joinerId;
                a.ownerId = offer_.ownerId;
                a.answer = cmd.kind == CmdKind::kAccept ? 1 : 0;
                hasOffer_ = false;
            }
            Request(kMsgJoinGameRsp, &a);
            Say(cmd.kind == CmdKind::kAccept ? "offer accepted" : "offer declined");
            return true;
        }
        case CmdKind::kMove:
            if (NeedGame(true))
                Move(cmd.a, cmd.b);
            return true;
        case CmdKind::kPass: {
            if (!NeedGame(true))
                return true;
            EVENT_PLAYER_PASS_T p{};
            {
                CLockGuard g(mu);
                if (std::string why = NotYourTurnLocked(); !why.empty()) {
                    Say("error: " + why);
                    return true;
                }
                p.side = mySide_;
                p.gameId = gameId_;
                inFlight_ = 2;
                inFlightSeq_ = ++lastSeq_;
                Request(kEventUIPass, &p);
                QuietInfoLocked(inFlightSeq_);
            }
            return true;
        }
        case CmdKind::kCount: {
            if (!NeedGame(false))
                return true;
            EVENT_REQ_DIANMU_T r{};
            {
                CLockGuard g(mu);
                r.gameId = gameId_;
            }
            Request(kMsgReqDianMu, &r);
            return true;
        }
        case CmdKind::kLeave: {
            if (!NeedGame(false))
                return true;
            EVENT_EXIT_GAME_T r{};
            {
                CLockGuard g(mu);
                r.gameId = gameId_;
            }
            Request(kMsgExitGame, &r);
            return true;
        }
        default:
            return true;
    }
}

bool Cli::Wait(const CliCommand& cmd) {
    std::unique_lock<CMutex> g(mu);
    auto done = [&]() VEXO_NO_TSA {
        if (cmd.text == "start")
            return playing_;
        if (cmd.text == "turn")
            return MyTurnLocked() || ends_ > endsSeen_;
        if (cmd.text == "offer")
            return hasOffer_;
        if (cmd.text == "count")
            return counts_ > countsSeen_;
        return ends_ > endsSeen_;  // "end"
    };
    changed_.wait_for(g, std::chrono::milliseconds(cmd.a),
                      [&]() VEXO_NO_TSA { return done() || lost_; });
    bool ok = done();
    if (cmd.text == "count")
        countsSeen_ = counts_;
    if (cmd.text == "end")
        endsSeen_ = ends_;
    if (!ok) {
        Say("error: wait " + cmd.text +
            (lost_ ? ": the connection to the server is lost" : " timed out"));
    }
    return ok;
}

void Cli::OnEvent(ModelEvent* e) {
    CLockGuard g(mu);
    switch (unsigned(e->type)) {
        case kMsgCreateGameRsp: {
            auto r = Rec<EVENT_CREATE_GAME_RSP_T>(e);
            myId_ = r.playerId;
            gameId_ = r.gameId;
            mySide_ = r.side;
            Say("table " + std::to_string(r.gameId) + " created (" + std::to_string(r.size) +
                " lines, you play " + SideName(r.side) + "); waiting for an opponent");
            break;
        }
        case kMsgJoinGame: {
            offer_ = Rec<EVENT_JOIN_GAME_T>(e);
            hasOffer_ = true;
            Say(std::string(offer_.name) + " (player " + std::to_string(offer_.joinerId) +
                ") asks to join table " + std::to_string(offer_.gameId) + " as " +
                SideName(offer_.joinerSide) + ": accept or decline?");
            (offer_.joinerSide == GO_SIDE_BLACK ? blackName_ : whiteName_) = offer_.name;
            (offer_.ownerSide == GO_SIDE_BLACK ? blackName_ : whiteName_) = myName_;
            break;
        }
        case kMsgStartGame: {
            auto r = Rec<EVENT_START_GAME_T>(e);
            if (!IsValidBoardSize(r.size) || !IsValidSide(r.side)) {
                Say("(ignored a game start with board size " + std::to_string(r.size) +
                    " and side " + std::to_string(r.side) + ")");
                break;
            }
            // A new opponent at the table we stayed at: the server keeps the board, so we
            // keep ours (and the record) too.
            bool resume = !playing_ && r.gameId == gameId_ && r.size == board_.Size() &&
                          r.side == mySide_ && !played_.empty();
            myId_ = r.playerId;
            gameId_ = r.gameId;
            mySide_ = r.side;
            playing_ = true;
            stuckPlaying_ = false;
            toMove_ = GO_SIDE_BLACK;
            inFlight_ = 0;
            turnPending_ = false;
            if (!resume) {
                board_.Reset(r.size);
                played_.clear();
                sgf_ = CSgfRecord(r.size);
            }
            (mySide_ == GO_SIDE_BLACK ? blackName_ : whiteName_) = myName_;
            SetPlayersLocked();
            QuietInfoLocked(0);  // the opponent's name, for the game record
            if (resume) {
                Say("game " + std::to_string(r.gameId) +
                    " goes on from the position left behind: you play " + SideName(r.side));
            } else {
                Say("game " + std::to_string(r.gameId) + " starts on " + std::to_string(r.size) +
                    " lines: you play " + SideName(r.side));
            }
            DrawLocked();
            break;
        }
        case kMsgNextTurn: {
            auto r = Rec<EVENT_NEXT_TURN_T>(e);
            if (inFlight_ == 2 && r.side != mySide_) {
                sgf_.AddPass(mySide_);
                Say("you pass");
                inFlight_ = 0;
            }
            // The opponent's move hands us the turn; its 13 (or 31) follows.
            turnPending_ = playing_ && r.side == mySide_ && toMove_ != mySide_;
            toMove_ = r.side;
            break;
        }
        case kMsgDragonDead: {
            auto r = Rec<EVENT_DRAGON_DEAD_T>(e);
            unsigned n = vexo::cli::CountBits(r.bitmap, kBitmapWords, board_.Size());
            board_.ClearBitmap(r.bitmap, kBitmapWords);
            Say(std::to_string(n) + " " + SideName(r.side) + " stone" + (n == 1 ? "" : "s") +
                " captured");
            break;
        }
        case kMsgMoveChessMade: {
            auto r = Rec<EVENT_MOVE_CHESS_T>(e);
            if (!IsOnBoard(r.x, r.y, board_.Size()) || !IsValidSide(r.side)) {
                Say("(ignored a move off the board or of no side)");
                break;
            }
            board_.Set(r.x, r.y, r.side);
            board_.SetLastMove(r.x, r.y);
            played_.push_back({r.side, r.x, r.y});
            if (r.side == mySide_ && inFlight_ == 1)
                inFlight_ = 0;
            if (r.side != mySide_)
                turnPending_ = false;
            sgf_.AddMove(r.side, r.x, r.y);
            Say(std::string(SideName(r.side)) + " plays " + PointText(r.x, r.y, board_.Size()));
            DrawLocked();
            break;
        }
        case kMsgPlayerPass: {
            auto r = Rec<EVENT_PLAYER_PASS_T>(e);
            turnPending_ = false;
            sgf_.AddPass(r.side);
            Say(std::string(SideName(r.side)) + " passes; " + TurnLineLocked());
            break;
        }
        case kMsgDianMuResult: {
            auto r = Rec<EVENT_DIANMU_RESULT_T>(e);
            unsigned n = board_.Size();
            unsigned b = vexo::cli::CountBits(r.black, kBitmapWords, n);
            unsigned w = vexo::cli::CountBits(r.white, kBitmapWords, n);
            sgf_.SetAreaResult(b, w);
            std::string verdict = b == w  ? "a draw"
                                  : b > w ? "black leads by " + std::to_string(b - w)
                                          : "white leads by " + std::to_string(w - b);
            Say("count: black " + std::to_string(b) + ", white " + std::to_string(w) + " (" +
                verdict + ", no komi)");
            ++counts_;
            break;
        }
        case kMsgExitGameRsp:
            Say("you left table " + std::to_string(Rec<EVENT_GAME_NOTICE_T>(e).gameId));
            gameId_ = 0;
            playing_ = false;
            stuckPlaying_ = false;
            hasOffer_ = false;
            ++ends_;
            break;
        case kMsgPlayerDisconnect:
        case kMsgPlayerExit: {
            auto r = Rec<EVENT_GAME_NOTICE_T>(e);
            Say("your opponent (player " + std::to_string(r.playerId) + ") " +
                (e->type == int(kMsgPlayerExit) ? "left" : "disconnected") + "; table " +
                std::to_string(r.gameId) + " waits for a new opponent");
            playing_ = false;
            stuckPlaying_ = e->type == int(kMsgPlayerDisconnect);
            ++ends_;
            break;
        }
        case kMsgGameUpdated:
            Say("(table " + std::to_string(Rec<EVENT_GAME_UPDATED_T>(e).gameId) + " changed)");
            break;
        case kMsgListGamesRsp: {
            auto head = Rec<EVENT_LIST_GAMES_RSP_HDR_T>(e);
            // No more records than the event holds.
            size_t fit = e->length > int(sizeof head)
                             ? (size_t(e->length) - sizeof head) / sizeof(GO_INSTANCE_STATE_T)
                             : 0;
            head.count = unsigned(std::min<size_t>(head.count, fit));
            Say(head.count == 0 ? "no tables" : std::to_string(head.count) + " table(s):");
            const auto* recs = reinterpret_cast<const GO_INSTANCE_STATE_T*>(
                reinterpret_cast<const uint8_t*>(e->data) + sizeof head);
            for (unsigned i = 0; i < head.count; ++i) {
                auto seat = [](unsigned id) {
                    return id ? "player " + std::to_string(id) : "free";
                };
                Say("  table " + std::to_string(recs[i].gameId) + ": black " +
                    seat(recs[i].blackId) + ", white " + seat(recs[i].whiteId));
            }
            break;
        }
        case kMsgInfoGameRsp: {
            auto r = Rec<EVENT_INFO_GAME_UI_T>(e);
            InfoAsked q{InfoAsked::kShow, 0, r.gameId};
            if (!asked_.empty()) {
                q = asked_.front();
                asked_.pop_front();
            }
            if (q.kind == InfoAsked::kJoinCheck) {
                if (r.notFound == 1 || r.game == nullptr) {
                    Say("error: there is no table " + std::to_string(q.table));
                } else if (r.game->blackId != 0 && r.game->whiteId != 0) {
                    Say("error: table " + std::to_string(q.table) + " is full");
                }
                break;
            }
            if (q.kind == InfoAsked::kNames) {
                // Only the request it fences can be judged: a later one is still on its way.
                if (q.fence != 0 && q.fence == inFlightSeq_ && inFlight_ != 0) {
                    Say(inFlight_ == 1 ? "the server refused your move"
                                       : "the server refused your pass");
                    inFlight_ = 0;
                }
                if (r.black != nullptr)
                    blackName_ = r.black->name;
                if (r.white != nullptr)
                    whiteName_ = r.white->name;
                SetPlayersLocked();
                break;
            }
            if (r.notFound == 1 || r.game == nullptr) {
                Say("table " + std::to_string(r.gameId) + " not found");
                break;
            }
            static const char* kStatus[] = {"built", "waiting", "playing"};
            unsigned st = r.game->status;
            auto who = [](const GO_PLAYER_STATE_T* p) {
                return p ? std::string(p->name) + " (player " + std::to_string(p->playerId) + ")"
                         : std::string("free");
            };
            Say("table " + std::to_string(r.gameId) + ": " +
                (st >= 4 && st <= 6 ? kStatus[st - 4] : "?") + "; black " + who(r.black) +
                ", white " + who(r.white));
            break;
        }
        default:
            break;
    }
    changed_.notify_all();
}

const std::vector<vexo::cli::FlagSpec> kFlags = {
    {"host", "HOST", "server to connect to at start (default: none, use connect)"},
    {"port", "PORT", "server port (default 7777)"},
    {"name", "NAME", "register under NAME at start (needs --host)"},
    {"proxy", "URL",
     "reach the server through socks5://[user:pass@]host:port\n"
     "                              or socks4://host:port"},
};

}  // namespace

int main(int argc, char** argv) {
    vexo::cli::ParsedFlags flags;
    std::string error;
    if (!vexo::cli::ParseFlags(argc, argv, kFlags, flags, error)) {
        std::fprintf(stderr, "vexo-cli: %s\ntry vexo-cli --help\n", error.c_str());
        return 2;
    }
    if (flags.help) {
        std::printf(
            "usage: vexo-cli [flags] < commands\n"
            "A terminal client of the vexo Go server; reads commands from standard "
            "input.\n\nflags:\n%s\n%s",
            vexo::cli::FlagUsage(kFlags).c_str(), vexo::cli::CommandHelp());
        return 0;
    }
    std::string host, name;
    unsigned port = 7777;
    PROXY_ADDRESS_T proxy{};
    bool useProxy = false;
    for (const auto& [flag, value] : flags.values) {
        if (flag == "host")
            host = value;
        if (flag == "name")
            name = value;
        if (flag == "port" && !vexo::cli::ParseUnsigned(value, 1, 65535, port)) {
            std::fprintf(stderr, "vexo-cli: bad value for --port: '%s'\ntry vexo-cli --help\n",
                         value.c_str());
            return 2;
        }
        if (flag == "proxy") {
            if (ParseProxyAddress(value.c_str(), &proxy) != 1) {
                std::fprintf(stderr,
                             "vexo-cli: bad proxy address (want socks5://[user:pass@]"
                             "host:port or socks4://host:port)\n");
                return 2;
            }
            useProxy = true;
        }
    }
    if ((!name.empty() || useProxy) && host.empty()) {
        std::fprintf(stderr, "vexo-cli: --name and --proxy need --host\ntry vexo-cli --help\n");
        return 2;
    }

    Cli cli;
    if (!host.empty()) {
        if (!cli.Connect(host, port, useProxy ? &proxy : nullptr)) {
            ClearProxyAddress(&proxy);
            return 1;
        }
        if (!name.empty())
            cli.Run(CliCommand{CmdKind::kHello, name, 0, 0});
    }
    ClearProxyAddress(&proxy);  // the connection is made; the password is not kept

    const bool interactive = isatty(STDIN_FILENO);
    std::string line;
    while (true) {
        if (interactive) {
            std::fputs("> ", stdout);
            std::fflush(stdout);
        }
        if (!std::getline(std::cin, line))
            break;
        CliCommand cmd;
        if (!vexo::cli::ParseCommand(line, cli.BoardSize(), cmd, error)) {
            std::printf("error: %s\n", error.c_str());
            std::fflush(stdout);
            continue;
        }
        if (!cli.Run(cmd))
            break;
    }
    cli.Drain();
    int status = cli.status;
    cli.Disconnect();
    return status;
}
