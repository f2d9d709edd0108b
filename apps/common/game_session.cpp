// The player's game session: server messages and the player's actions in, state, notes and
// requests out (no I/O here).
#include "common/game_session.h"

#include <algorithm>
#include <utility>

#include "vexo/core/event.h"
#include "vexo/game/handicap.h"
#include "vexo/rules/logic_go.h"

namespace vexo::app {

using namespace vexo::game;

const char* SideName(unsigned side) {
    return side == GO_SIDE_BLACK ? "black" : (side == GO_SIDE_WHITE ? "white" : "nobody");
}

std::string Counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Falls back to the raw numbers when FormatGoPoint has no name for the point: (30, 2) with an
// empty text becomes "30,2".
std::string PointText(unsigned x, unsigned y, unsigned n) {
    std::string text = FormatGoPoint(x, y, n);
    return text.empty() ? std::to_string(x) + "," + std::to_string(y) : text;
}

// Makes a message that owns all it refers to. An info reply carries pointers to a game and two
// players, so a byte copy alone would not do: what they point at is copied into the optional
// members too. Call it while the event and those pointers are still valid.
ServerMessage CopyServerEvent(const ModelEvent& e) {
    ServerMessage m;
    m.type = unsigned(e.type);
    if (e.length > 0 && e.data != 0) {
        const auto* p = reinterpret_cast<const uint8_t*>(e.data);
        m.data.assign(p, p + e.length);
    }
    if (m.type == kMsgInfoGameRsp && m.data.size() >= sizeof(EVENT_INFO_GAME_UI_T)) {
        auto r = m.As<EVENT_INFO_GAME_UI_T>();
        if (r.game != nullptr)
            m.game = *r.game;
        if (r.black != nullptr)
            m.black = *r.black;
        if (r.white != nullptr)
            m.white = *r.white;
        // The pointers are cleared in the stored bytes as well, so that a later As on this message
        // cannot yield an address that has gone stale.
        r.game = nullptr;
        r.black = r.white = nullptr;
        std::memcpy(m.data.data(), &r, sizeof r);
    }
    return m;
}

GameSession::GameSession() = default;

// The exchange leaves an empty list behind, so each note is handed out once.
std::vector<Note> GameSession::TakeNotes() {
    return std::exchange(notes_, {});
}

std::vector<Request> GameSession::TakeRequests() {
    return std::exchange(requests_, {});
}

// Just the link state changes: table, board and record stay as they were, so the game can still be
// looked at and saved.
void GameSession::ConnectionLost() {
    link_ = Link::kLost;
    Error("the connection to the server is lost");
}

// Reports the reason itself, so a caller that gets false simply returns.
bool GameSession::NeedConnection() {
    if (link_ == Link::kOffline) {
        Error("not connected (use connect HOST PORT)");
        return false;
    }
    if (link_ == Link::kLost) {
        Error("the connection to the server is lost");
        return false;
    }
    return true;
}

// With mustPlay a running game is needed; without it a seat is enough, as for Count and Leave. A
// gameId_ of 0 means no table.
bool GameSession::NeedGame(bool mustPlay) {
    if (gameId_ != 0 && (IsPlaying() || !mustPlay))
        return true;
    Error(gameId_ == 0 ? "you are not at a table" : "the game has not started");
    return false;
}

// Empty means allowed. A player who merely waits at a table may join another but not create one:
// waiting at table 5, Join(7) passes while Join(5) and Create are refused. If the opponent's
// connection dropped, the seat counts as a game and blocks both.
std::string GameSession::CannotSit(bool create, unsigned table) const {
    if (!registered_)
        return "register first (hello NAME)";
    if (IsPlaying() || (phase_ == Phase::kSeated && opponentDropped_))
        return "you are in a game at table " + std::to_string(gameId_) + " (leave it first)";
    if (create && gameId_ != 0)
        return "you are already at table " + std::to_string(gameId_) + " (leave it first)";
    if (!create && table == gameId_)
        return "you already sit at table " + std::to_string(table);
    return "";
}

// Empty means the player may move. The order picks the most useful reason: an unconfirmed move is
// named before whose turn it is, and toMove_ is not consulted while the server's position is
// awaited. Even when toMove_ is our side, the opponent's move may still have to arrive.
std::string GameSession::NotYourTurn() const {
    if (phase_ == Phase::kScoring)
        return "the game is being scored (resume to play on)";
    if (phase_ == Phase::kOver)
        return "the game is over";
    if (inFlight_ != InFlight::kNone)
        return "your last move is not confirmed yet";
    if (wait_ == TurnWait::kPosition)
        return "reconnecting: wait for the server's position";
    if (toMove_ != mySide_)
        return "it is not your turn (" + std::string(SideName(toMove_)) + " to move)";
    if (wait_ == TurnWait::kOpponentMove)
        return "it is not your turn yet (your opponent's move is still arriving)";
    return "";
}

std::string GameSession::TurnLine() const {
    if (!IsPlaying())
        return "";
    if (IsMyTurn())
        return "your move (" + std::string(SideName(mySide_)) + ")";
    if (wait_ == TurnWait::kPosition)
        return "waiting for the server to say whose turn it is";
    return std::string(SideName(toMove_)) + " to move";
}

void GameSession::AskInfo(InfoAsked asked) {
    if (!CanSend())
        return;
    // Replies are matched to questions by order alone: OnInfo takes the oldest entry. So an entry
    // is queued for each request sent, and none when nothing can be sent; otherwise every later
    // reply would be read as the answer to the wrong question.
    asked_.push_back(asked);
    Send(kMsgInfoGame, EVENT_INFO_GAME_T{kMsgInfoGame, asked.table});
}

// ---- the player's actions ----------------------------------------------------------------

void GameSession::Hello(const std::string& name) {
    if (!NeedConnection())
        return;
    if (registered_) {
        // The server would register a second player that this connection never acts as.
        Error("already registered as " + myName_ + " (one name per connection)");
        return;
    }
    // Set at once, without waiting for a reply, so a second Hello is refused straight away.
    registered_ = true;
    myName_ = name;
    PlayerAsks();
    // The hello must go out before the probe: OnInfo takes a probe answered while extKnown_ is
    // still false as proof that the server has no extensions.
    SendHello();
    // A server that has no extensions answers our next request first.
    if (wantExt_)
        AskInfo({InfoAsked::kExtProbe, 0, 0});
    Say("registered as " + name);
}

void GameSession::SendHello() {
    EVENT_NAME_T hello{};
    SetName(hello.name, myName_.c_str());
    Send(kMsgHello, hello);
    if (wantExt_)
        SendExtRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, kSpoken});
}

void GameSession::List() {
    if (!NeedConnection())
        return;
    PlayerAsks();
    if (Speaks(kExtLobby)) {
        // The lobby list names the players (the base list has only their ids).
        SendExt(kMsgListExt, {uint8_t(kMsgListExt), 0, 0, 0, 0, 0, 0, 0});
        return;
    }
    EVENT_NAME_T r{kMsgListGames, {}};
    SetName(r.name, myName_.c_str());
    Send(kMsgListGames, r);
}

void GameSession::Info(unsigned table) {
    if (NeedConnection())
        AskInfo({InfoAsked::kShow, 0, table});
}

void GameSession::Create(unsigned size, unsigned side) {
    if (!NeedConnection())
        return;
    // The table number plays no part when creating, hence the 0.
    if (std::string why = CannotSit(true, 0); !why.empty()) {
        Error(why);
        return;
    }
    EVENT_CREATE_GAME_T r{kMsgCreateGame, size, side, {}};
    SetName(r.name, myName_.c_str());
    Send(kMsgCreateGame, r);
}

void GameSession::Join(unsigned table) {
    if (!NeedConnection())
        return;
    PlayerAsks();
    if (std::string why = CannotSit(false, table); !why.empty()) {
        Error(why);
        return;
    }
    EVENT_JOIN_GAME_T r{};
    r.type = kMsgJoinGame;
    r.gameId = table;
    SetName(r.name, myName_.c_str());
    Send(kMsgJoinGame, r);
    askedToJoin_ = table;
    // The info request follows the join to find out what went wrong, if anything: OnInfo reports a
    // missing or full table from its reply and stays silent otherwise.
    AskInfo({InfoAsked::kJoinCheck, 0, table});
    Say("asked to join table " + std::to_string(table) + "; waiting for the owner");
}

void GameSession::Answer(bool accept) {
    if (!NeedConnection())
        return;
    if (!hasOffer_) {
        Error("nobody has asked to join your table");
        return;
    }
    // The reply repeats the sides and ids of the stored offer, so it answers the offer last shown
    // to the player.
    EVENT_JOIN_GAME_RSP_T a{};
    a.joinerSide = offer_.joinerSide;
    a.ownerSide = offer_.ownerSide;
    a.gameId = offer_.gameId;
    a.joinerId = offer_.joinerId;
    a.ownerId = offer_.ownerId;
    a.answer = accept ? 1 : 0;
    // One answer per offer: a second accept or decline finds no offer and gets an error.
    hasOffer_ = false;
    Send(kMsgJoinGameRsp, a);
    Say(accept ? "offer accepted" : "offer declined");
}

// Why the move at (x, y) is against the rules, or empty. The same rules as the server's:
// the game so far is replayed and the move tried, so that a refused move (which the server
// answers with silence) gets a reason.
std::string GameSession::IllegalMove(unsigned x, unsigned y) const {
    unsigned n = board_.Size();
    if (board_.Get(x, y) != 0)
        return PointText(x, y, n) + " is already taken";
    // The trial works on a board of its own; board_ and played_ are not touched, so a refused move
    // leaves no trace.
    CLogicGo trial(n);
    trial.StartGame(n);
    // The handicap stones stand before the first move.
    for (const GoPoint& p : HandicapPoints(n, handicap_))
        trial.MoveNoThink(p.x, p.y, GO_SIDE_BLACK);
    // Once one replayed move fails the rest are skipped, and the new move is not judged at all:
    // the empty result lets it go to the server, which decides.
    bool replayed = true;
    for (const PlayedMove& p : played_)
        replayed = replayed && trial.Move(p.x, p.y, p.side) == 1;
    if (replayed && trial.Move(x, y, mySide_) != 1) {
        // Ko: the point is the one liberty of the single stone that has just taken there.
        unsigned kx = 0, ky = 0;
        trial.GetKoPoint(kx, ky);
        bool ko = false;
        // Without a model, or with a ko point off the board, ko stays false and the refusal is put
        // down to suicide.
        if (CWeiQiModel* b = trial.GetModel(); b != nullptr && kx < n && ky < n) {
            // The distances are taken larger minus smaller because unsigned subtraction would
            // wrap. A ko needs dx + dy == 1, an opponent's stone right beside the point tried.
            const unsigned dx = kx > x ? kx - x : x - kx, dy = ky > y ? ky - y : y - ky;
            const unsigned taker = b->GetSide(kx, ky);
            ko = dx + dy == 1 && taker != 0 && taker != mySide_;
            // ... and that stone stands alone with (x, y) as its one liberty.
            const int ox[4] = {-1, 1, 0, 0}, oy[4] = {0, 0, -1, 1};
            for (int i = 0; i < 4 && ko; ++i) {
                // Adding unsigned(-1) steps back by one, and from 0 it wraps to the largest
                // unsigned value, which the nx >= n test then drops as off the board.
                const unsigned nx = kx + unsigned(ox[i]), ny = ky + unsigned(oy[i]);
                if (nx >= n || ny >= n || (nx == x && ny == y))
                    continue;
                // An empty neighbour would be a second liberty, and one of the taker's colour
                // would make a group; either rules out ko. For a taker at (3, 3) and a try at (4,
                // 3), the points (2, 3), (3, 2) and (3, 4) must all hold our stones.
                ko = b->GetSide(nx, ny) != 0 && b->GetSide(nx, ny) != taker;
            }
        }
        return PointText(x, y, n) + " is not a legal move: " +
               (ko ? "ko (the stone may not be retaken at once; play elsewhere first)"
                   : "suicide (the stone would have no liberty)");
    }
    return "";
}

// Checks the cheap conditions first and the rules last, as these need a replay of the game. The
// stone is not put on the board here: that happens in OnMoveMade, when the server sends the move
// back.
void GameSession::Move(unsigned x, unsigned y) {
    if (!NeedConnection() || !NeedGame(true))
        return;
    if (std::string why = NotYourTurn(); !why.empty()) {
        Error(why);
        return;
    }
    if (std::string why = IllegalMove(x, y); !why.empty()) {
        Error(why);
        return;
    }
    inFlight_ = InFlight::kMove;
    // The number ties the move to the names request sent right behind it. If that request's answer
    // comes while the move is still in flight, the server has passed over the move, and OnInfo
    // reports it refused.
    inFlightSeq_ = ++lastSeq_;
    sentX_ = x;
    sentY_ = y;
    Send(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, mySide_, x, y, 0, gameId_, 0});
    AskNames(inFlightSeq_);
}

// Works like Move without the rules check. The pass is recorded and confirmed in OnNextTurn, when
// the turn goes to the other side.
void GameSession::Pass() {
    if (!NeedConnection() || !NeedGame(true))
        return;
    if (std::string why = NotYourTurn(); !why.empty()) {
        Error(why);
        return;
    }
    EVENT_PLAYER_PASS_T p{};
    p.side = mySide_;
    p.gameId = gameId_;
    inFlight_ = InFlight::kPass;
    inFlightSeq_ = ++lastSeq_;
    Send(kEventUIPass, p);
    AskNames(inFlightSeq_);
}

void GameSession::Count() {
    if (!NeedConnection() || !NeedGame(false))
        return;
    EVENT_REQ_DIANMU_T r{};
    r.gameId = gameId_;
    Send(kMsgReqDianMu, r);
}

// Nothing is reset yet; the seat is given up in OnLeft, once the server has answered.
void GameSession::Leave() {
    if (!NeedConnection() || !NeedGame(false))
        return;
    EVENT_EXIT_GAME_T r{};
    r.gameId = gameId_;
    Send(kMsgExitGame, r);
}

void GameSession::ShowBoard() {
    if (board_.Size() == 0)
        Error("no board yet");
    else
        NoteBoard();
}

// A running game can be saved before its first move, and a finished one after leaving the table.
// The pointer is to the session's own record: the caller must not free it, later moves change it,
// and the next start replaces its contents.
const CSgfRecord* GameSession::RecordToSave() {
    if (sgf_.GetNumMoves() == 0 && !IsPlaying()) {
        Error("no game to save");
        return nullptr;
    }
    sgf_.SetDate(date_);
    return &sgf_;
}

bool GameSession::Drain() {
    if (!CanSend())
        return false;
    // A fence of 0 belongs to no move or pass, so the answer to this request refuses nothing.
    AskNames(0);
    return true;
}

// Some events are states that hold for as long as they are true, such as a start or an offer. The
// others compare a running total with the number already taken, so one that came before the wait
// began still counts.
bool GameSession::Happened(SessionEvent what) const {
    switch (what) {
        case SessionEvent::kStart:
            return IsPlaying();
        case SessionEvent::kTurn:
            // An end also satisfies a wait for the turn, since a turn may not come once the game
            // has ended.
            return IsMyTurn() || ends_ > endsTaken_;
        case SessionEvent::kOffer:
            return hasOffer_;
        case SessionEvent::kCount:
            return counts_ > countsTaken_;
        case SessionEvent::kEnd:
            return ends_ > endsTaken_;
        case SessionEvent::kAccept:
            return phase_ == Phase::kScoring && opponentAccepted_;
        case SessionEvent::kArchive:
            return archiveAnswers_ > archiveTaken_;
        case SessionEvent::kAccount:
            return accountAnswers_ > accountTaken_;
    }
    return false;
}

// Counts, archive answers and account answers are taken all at once: with counts_ at 3 and
// countsTaken_ at 1, one call leaves none. Events not named here are states and have nothing to
// take.
void GameSession::Take(SessionEvent what) {
    if (what == SessionEvent::kArchive)
        archiveTaken_ = archiveAnswers_;
    if (what == SessionEvent::kAccount)
        accountTaken_ = accountAnswers_;
    if (what == SessionEvent::kCount)
        countsTaken_ = counts_;
    // One end at a time: a script that waits twice sees a result and then a leave even
    // when both have come in.
    if (what == SessionEvent::kEnd && endsTaken_ < ends_)
        ++endsTaken_;
}

// ---- what the server says ------------------------------------------------------------------

void GameSession::Receive(const ServerMessage& m) {
    switch (m.type) {
        case kMsgCreateGameRsp:
            return OnCreated(m);
        case kMsgJoinGame:
            return OnOffer(m);
        case kMsgStartGame:
            return OnStart(m);
        case kMsgNextTurn:
            return OnNextTurn(m);
        case kMsgDragonDead:
            return OnCaptured(m);
        case kMsgMoveChessMade:
            return OnMoveMade(m);
        case kMsgPlayerPass:
            return OnPass(m);
        case kMsgDianMuResult:
            return OnCount(m);
        case kMsgExitGameRsp:
            return OnLeft(m);
        case kMsgPlayerDisconnect:
        case kMsgPlayerExit:
            return OnOpponentGone(m);
        case kMsgGameUpdated:
            // A table opened, changed or closed: a lobby's concern, told quietly (what
            // matters at our own table comes in messages of its own).
            return;
        case kMsgListGamesRsp:
            return OnList(m);
        case kMsgInfoGameRsp:
            return OnInfo(m);
        default:
            ReceiveExtension(m);
            return;
    }
}

void GameSession::OnCreated(const ServerMessage& m) {
    auto r = m.As<EVENT_CREATE_GAME_RSP_T>();
    // The size comes from the server: a board is made of it.
    if (!IsValidBoardSize(r.size) || !IsValidSide(r.side)) {
        Say("(ignored a create reply with board size " + std::to_string(r.size) + " and side " +
            std::to_string(r.side) + ")");
        return;
    }
    // Assigned after the checks, so an ignored reply leaves the current seat and board as they
    // were.
    myId_ = r.playerId;
    gameId_ = r.gameId;
    mySide_ = r.side;
    phase_ = Phase::kSeated;
    opponentDropped_ = false;
    board_.Reset(r.size);  // the empty board the table will be played on
    played_.clear();
    Say("table " + std::to_string(r.gameId) + " created (" + std::to_string(r.size) +
        " lines, you play " + SideName(r.side) + "); waiting for an opponent");
}

// A newer offer replaces an unanswered one, so Answer speaks for the latest.
void GameSession::OnOffer(const ServerMessage& m) {
    offer_ = m.As<EVENT_JOIN_GAME_T>();
    // The name comes from another player and may fill the whole field; the forced terminator keeps
    // the string built from it inside the array.
    offer_.name[kNameBytes - 1] = '\0';
    hasOffer_ = true;
    Say(std::string(offer_.name) + " (player " + std::to_string(offer_.joinerId) +
        ") asks to join table " + std::to_string(offer_.gameId) + " as " +
        SideName(offer_.joinerSide) + ": accept or decline?");
    (offer_.joinerSide == GO_SIDE_BLACK ? blackName_ : whiteName_) = offer_.name;
    (offer_.ownerSide == GO_SIDE_BLACK ? blackName_ : whiteName_) = myName_;
}

void GameSession::OnStart(const ServerMessage& m) {
    auto r = m.As<EVENT_START_GAME_T>();
    if (!IsValidBoardSize(r.size) || !IsValidSide(r.side)) {
        Say("(ignored a game start with board size " + std::to_string(r.size) + " and side " +
            std::to_string(r.side) + ")");
        return;
    }
    // Every start is a fresh game: a table whose game had moves is never handed on to a
    // newcomer (a seat lost with the connection comes back through a reclaim instead).
    myId_ = r.playerId;
    gameId_ = r.gameId;
    mySide_ = r.side;
    phase_ = Phase::kPlaying;
    opponentDropped_ = false;
    // Black opens by default; a next-turn message corrects this where the server says otherwise.
    toMove_ = GO_SIDE_BLACK;
    inFlight_ = InFlight::kNone;
    // A server with handicap games tells a table's stones (151) after the start and then
    // the side to move (34): black's turn is not known before that.
    wait_ = Speaks(kExtHandicap) ? TurnWait::kOpponentMove : TurnWait::kNone;
    undoOffer_ = 0;
    handicap_ = 0;
    board_.Reset(r.size);
    // The list must start empty, as IllegalMove replays it from the first move; stones of an
    // earlier game would make it misjudge moves.
    played_.clear();
    result_.clear();
    sgf_ = CSgfRecord(r.size);
    prisoners_[GO_SIDE_BLACK] = prisoners_[GO_SIDE_WHITE] = 0;
    (mySide_ == GO_SIDE_BLACK ? blackName_ : whiteName_) = myName_;
    // The record is new, so names and komi have to be entered again. A name not known yet is
    // filled in when the answer to AskNames reaches OnInfo.
    sgf_.SetPlayers(blackName_, whiteName_);
    if (extKnown_ && Speaks(kExtTerms))
        sgf_.SetKomi(komi_);
    AskNames(0);  // the opponent's name, for the game record
    Say("game " + std::to_string(r.gameId) + " starts on " + std::to_string(r.size) +
        " lines: you play " + SideName(r.side));
    NoteBoard();
}

void GameSession::OnNextTurn(const ServerMessage& m) {
    auto r = m.As<EVENT_NEXT_TURN_T>();
    // The turn going to the other side is what confirms our pass. A move in flight is not
    // confirmed here but in OnMoveMade.
    if (inFlight_ == InFlight::kPass && r.side != mySide_) {
        sgf_.AddPass(mySide_);
        Say("you pass");
        inFlight_ = InFlight::kNone;
    }
    // The opponent's move hands us the turn; its 13 (or 31) follows.
    if (phase_ == Phase::kPlaying && wait_ != TurnWait::kPosition)
        wait_ = r.side == mySide_ && toMove_ != mySide_ ? TurnWait::kOpponentMove : TurnWait::kNone;
    // Written last, because the test above needs the old value. If we are black (2) and toMove_
    // was white (1), a turn for 2 means white's move is still on its way; if toMove_ was already
    // 2, there is nothing to wait for.
    toMove_ = r.side;
}

std::string GameSession::PlayersLine() const {
    // A name not known yet (the joiner hears it after the start) is left out.
    auto one = [&](unsigned side, const std::string& name) {
        // Gives, for instance, "black: NAME (X), 1 prisoner", or "white (O), 0 prisoners" while
        // the name is empty. The number is of stones this side has taken, not lost.
        return std::string(SideName(side)) + (name.empty() ? "" : ": " + name) +
               (side == GO_SIDE_BLACK ? " (X), " : " (O), ") +
               Counted(prisoners_[side], "prisoner", "prisoners");
    };
    return one(GO_SIDE_BLACK, blackName_) + "; " + one(GO_SIDE_WHITE, whiteName_);
}

void GameSession::OnCaptured(const ServerMessage& m) {
    auto r = m.As<EVENT_DRAGON_DEAD_T>();
    unsigned n = CountBits(r.bitmap, kBitmapWords, board_.Size());
    // r.side is the side that lost the stones, so the other side is credited: three white stones
    // add 3 to black's prisoners. The check keeps a bad side from counting for anyone.
    if (IsValidSide(r.side))
        prisoners_[r.side == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK] += n;
    board_.ClearBitmap(r.bitmap, kBitmapWords);
    Say(std::to_string(n) + " " + SideName(r.side) + (n == 1 ? " stone" : " stones") + " captured");
}

void GameSession::OnMoveMade(const ServerMessage& m) {
    auto r = m.As<EVENT_MOVE_CHESS_T>();
    if (!IsPlaying() || r.gameId != gameId_) {
        // Not the board we show: another table's move must not land on it.
        Say("(ignored a move for game " + std::to_string(r.gameId) + ", not ours)");
        return;
    }
    // Checked before anything is stored, since the same point goes to the board, the replay list
    // and the game record.
    if (!IsOnBoard(r.x, r.y, board_.Size()) || !IsValidSide(r.side)) {
        Say("(ignored a move off the board or of no side)");
        return;
    }
    board_.Set(r.x, r.y, r.side);
    board_.SetLastMove(r.x, r.y);
    played_.push_back({r.side, r.x, r.y});
    // The server's echo is the confirmation of our own move; until it comes, NotYourTurn blocks
    // another.
    if (r.side == mySide_ && inFlight_ == InFlight::kMove)
        inFlight_ = InFlight::kNone;
    // The opponent's stone is now on the board, so the turn announced earlier by OnNextTurn
    // becomes usable.
    if (r.side != mySide_ && wait_ == TurnWait::kOpponentMove)
        wait_ = TurnWait::kNone;
    sgf_.AddMove(r.side, r.x, r.y);
    SayMove(std::string(SideName(r.side)) + " plays " + PointText(r.x, r.y, board_.Size()));
    NoteBoard();
}

void GameSession::OnPass(const ServerMessage& m) {
    auto r = m.As<EVENT_PLAYER_PASS_T>();
    if (!IsPlaying() || r.gameId != gameId_) {
        Say("(ignored a pass for game " + std::to_string(r.gameId) + ", not ours)");
        return;
    }
    // A pass ends the wait just as a move does. It has to be cleared before TurnLine is built
    // below, or the note would not say that it is our move.
    if (wait_ == TurnWait::kOpponentMove)
        wait_ = TurnWait::kNone;
    sgf_.AddPass(r.side);
    SayMove(std::string(SideName(r.side)) + " passes; " + TurnLine());
}

void GameSession::OnCount(const ServerMessage& m) {
    auto r = m.As<EVENT_DIANMU_RESULT_T>();
    unsigned n = board_.Size();
    unsigned b = CountBits(r.black, kBitmapWords, n);
    unsigned w = CountBits(r.white, kBitmapWords, n);
    // A count is the game's result only where the server has no scoring of its own; there
    // the record's result comes from the end of the game.
    if (!Speaks(kExtScoring))
        sgf_.SetAreaResult(b, w);
    // The smaller is subtracted from the larger, so the unsigned difference cannot wrap: 184
    // against 177 gives "black leads by 7".
    std::string verdict = b == w  ? "a draw"
                          : b > w ? "black leads by " + std::to_string(b - w)
                                  : "white leads by " + std::to_string(w - b);
    Say("count: black " + std::to_string(b) + ", white " + std::to_string(w) + " (" + verdict +
        ", no komi)");
    ++counts_;
}

// Gives up the seat but keeps the board and the record, so that both can still be shown and saved.
// Clearing the offer keeps a late Answer from replying for a table we have left.
void GameSession::OnLeft(const ServerMessage& m) {
    Say("you left table " + std::to_string(m.As<EVENT_GAME_NOTICE_T>().gameId));
    gameId_ = 0;
    phase_ = Phase::kLobby;
    wait_ = TurnWait::kNone;
    inFlight_ = InFlight::kNone;
    opponentDropped_ = false;
    hasOffer_ = false;
    ++ends_;
}

void GameSession::OnOpponentGone(const ServerMessage& m) {
    auto r = m.As<EVENT_GAME_NOTICE_T>();
    bool disconnected = m.type == kMsgPlayerDisconnect;
    if (phase_ == Phase::kOver) {
        // The game has its result: the final board stays up (to look at and save) until
        // we leave; the table itself starts afresh for whoever joins next.
        Say("your opponent (player " + std::to_string(r.playerId) + ") " +
            (disconnected ? "disconnected" : "left") +
            "; the game is over (leave the table when you are done)");
        ++ends_;
        return;
    }
    const bool hadMoves = !played_.empty() || sgf_.GetNumMoves() != 0;
    // The note is built before phase_ changes, because its wording depends on whether a game was
    // going on.
    Say("your opponent (player " + std::to_string(r.playerId) + ") " +
        (disconnected ? "disconnected" : "left") +
        (hadMoves && phase_ != Phase::kSeated ? "; the game is abandoned" : "") + "; table " +
        std::to_string(r.gameId) + " waits for a new opponent");
    phase_ = Phase::kSeated;
    wait_ = TurnWait::kNone;
    inFlight_ = InFlight::kNone;
    // A dropped opponent may come back, so CannotSit then holds us to this table; one who left on
    // purpose does not stop us from joining another.
    opponentDropped_ = disconnected;
    ++ends_;
}

void GameSession::OnList(const ServerMessage& m) {
    auto head = m.As<EVENT_LIST_GAMES_RSP_HDR_T>();
    // No more records than the message holds.
    size_t fit = m.data.size() > sizeof head
                     ? (m.data.size() - sizeof head) / sizeof(GO_INSTANCE_STATE_T)
                     : 0;
    // The count is the sender's claim. If it says 1000 and the bytes after the header make two and
    // a half records, the division gives 2 and the loop stays inside the message.
    head.count = unsigned(std::min<size_t>(head.count, fit));
    Say(head.count == 0 ? "no tables" : Counted(head.count, "table:", "tables:"));
    for (unsigned i = 0; i < head.count; ++i) {
        GO_INSTANCE_STATE_T g;
        // Copied out because a record inside the byte buffer need not be aligned for its type.
        std::memcpy(&g, m.data.data() + sizeof head + i * sizeof g, sizeof g);
        auto seat = [](unsigned id) { return id ? "player " + std::to_string(id) : "free"; };
        Say("  table " + std::to_string(g.gameId) + ": black " + seat(g.blackId) + ", white " +
            seat(g.whiteId));
    }
}

// The reply does not say why it was asked, so the oldest entry of asked_ decides what is done with
// it. With no entry left it is shown to the player as a plain answer.
void GameSession::OnInfo(const ServerMessage& m) {
    auto r = m.As<EVENT_INFO_GAME_UI_T>();
    bool missing = r.notFound == 1 || !m.game;
    InfoAsked q{InfoAsked::kShow, 0, r.gameId};
    if (!asked_.empty()) {
        q = asked_.front();
        asked_.pop_front();
    }
    if (q.kind == InfoAsked::kExtProbe) {
        // Had the server answered the extension hello first, extKnown_ would be set by now and the
        // probe would have nothing to tell.
        if (!extKnown_) {
            extKnown_ = true;
            ext_ = 0;
            Say("(the server speaks only the base protocol: no resign, komi, scoring, chat or "
                "reconnect)");
        }
        return;
    }
    if (q.kind == InfoAsked::kJoinCheck) {
        if (missing)
            Error("there is no table " + std::to_string(q.table));
        else if (m.game->blackId != 0 && m.game->whiteId != 0)
            Error("table " + std::to_string(q.table) + " is full");
        return;
    }
    if (q.kind == InfoAsked::kNames) {
        // Only the request it fences can be judged: a later one is still on its way.
        if (q.fence != 0 && q.fence == inFlightSeq_ && inFlight_ != InFlight::kNone) {
            Say(inFlight_ == InFlight::kMove ? "the server refused your move"
                                             : "the server refused your pass");
            inFlight_ = InFlight::kNone;
        }
        // strnlen stops at the field's end, as a name that fills it may have no terminator. A seat
        // without a player keeps the name known before.
        if (m.black)
            blackName_ = std::string(m.black->name, strnlen(m.black->name, kNameBytes));
        if (m.white)
            whiteName_ = std::string(m.white->name, strnlen(m.white->name, kNameBytes));
        sgf_.SetPlayers(blackName_, whiteName_);
        return;
    }
    if (missing) {
        Say("table " + std::to_string(r.gameId) + " not found");
        return;
    }
    static const char* kStatus[] = {"built", "waiting", "playing"};
    unsigned st = m.game->status;
    auto who = [](const std::optional<GO_PLAYER_STATE_T>& p) {
        return p ? std::string(p->name, strnlen(p->name, kNameBytes)) + " (player " +
                       std::to_string(p->playerId) + ")"
                 : std::string("free");
    };
    // Status 4, 5 and 6 map to entries 0, 1 and 2, so 5 reads "waiting"; any other value prints
    // "?" and does not index past the table.
    Say("table " + std::to_string(r.gameId) + ": " + (st >= 4 && st <= 6 ? kStatus[st - 4] : "?") +
        "; black " + who(m.black) + ", white " + who(m.white));
}

}  // namespace vexo::app
