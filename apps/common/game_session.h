// The game as one player's client sees it, without any I/O: server messages and the
// player's actions go in; the state of the game, notes for the player and requests for the
// server come out. A program shows the notes and state in its own way (vexo-cli prints
// them) and carries the requests to its CWeiQiClient.
//
// Threads: one. A session is used by one thread only (the program's main or user-interface
// thread) and takes no lock; a program that hears the client on another thread copies
// each event there (CopyServerEvent) and hands the copy over.
//
// A refused move gets no answer from the server. After each move or pass the session asks
// for the table's information as a fence: the reply comes after the move's messages, so
// when it comes first the move was refused. Each fence names the request it follows: the
// server handles both players' messages in one queue, so a fence can come back after the
// opponent has answered and the next move is already on its way.
//
// The opponent's move arrives as 34 (the turn passes to us), then 13 (or 31 for a pass).
// Until that second message is in, the board lacks the opponent's stone, so it is not yet
// our turn to play.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/client_board.h"
#include "vexo/game/protocol.h"
#include "vexo/game/protocol_accounts.h"
#include "vexo/game/protocol_cluster.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/game/sgf.h"

class ModelEvent;

namespace vexo::app {

// One message from the server, as the client raised it for its user interface: the event
// type and a copy of its data. The client's information reply (21) points into the
// client's own tables; those records are copied too, and the pointers in `data` cleared.
struct ServerMessage {
    unsigned type = 0;
    std::vector<uint8_t> data;
    std::optional<game::GO_INSTANCE_STATE_T> game;  // 21 only: the table, when known
    std::optional<game::GO_PLAYER_STATE_T> black;   // 21 only: the seated players
    std::optional<game::GO_PLAYER_STATE_T> white;

    // The data as record T; zero when the data is shorter than T.
    template <class T>
    T As() const {
        T r{};
        if (data.size() >= sizeof r)
            std::memcpy(&r, data.data(), sizeof r);
        return r;
    }
    // A message of `type` whose data is `record`.
    template <class T>
    static ServerMessage Of(unsigned type, const T& record) {
        ServerMessage m;
        m.type = type;
        m.data.resize(sizeof record);
        std::memcpy(m.data.data(), &record, sizeof record);
        return m;
    }
};

// Copies an event of CWeiQiClient's model. Run it where the event is raised (the client's
// handling thread): the records an information reply points to may change afterwards.
ServerMessage CopyServerEvent(const ModelEvent& e);

// A request for the server: the event a user interface raises on the client's model with a
// pointer to `record`. kMsgHello has no such event: the program calls HelloServer.
struct Request {
    using Record =
        std::variant<game::EVENT_NAME_T, game::EVENT_INFO_GAME_T, game::EVENT_CREATE_GAME_T,
                     game::EVENT_JOIN_GAME_T, game::EVENT_JOIN_GAME_RSP_T, game::EVENT_MOVE_CHESS_T,
                     game::EVENT_PLAYER_PASS_T, game::EVENT_REQ_DIANMU_T, game::EVENT_EXIT_GAME_T>;
    unsigned event = 0;
    Record record;
    // An extension request (event 100 and up): its wire bytes, sent unchanged; then
    // `record` is unused.
    std::vector<uint8_t> wire;
    // The record's address, to pass as the event's data.
    const void* Data() const {
        if (!wire.empty())
            return wire.data();
        return std::visit([](const auto& r) -> const void* { return &r; }, record);
    }
    // Bytes to pass as the event's length: the wire bytes of an extension request, else 0.
    int Length() const { return int(wire.size()); }
    // The wire bytes carry a password: every copy is wiped when it goes.
    bool secret = false;
    ~Request() {
        if (secret && !wire.empty())
            explicit_bzero(wire.data(), wire.size());
    }
};

// Something to tell the player.
struct Note {
    enum Kind {
        kSay,    // what happened, in words
        kError,  // what went wrong (a view may prefix "error: ")
        kBoard,  // the board changed: text is its drawing and the turn line
        // The marking while scoring, in words; a view adds how to change it in its own
        // terms (vexo-cli's commands, vexo-board's clicks and buttons).
        kScoring,
        kMove,  // a move or a pass of the game shown, in words ("black plays E5")
    };
    Kind kind = kSay;
    std::string text;
    bool operator==(const Note&) const = default;
};

// What a program can wait for.
// kCount also counts every scoring state; kAccept: the opponent accepts the marking.
// kArchive: an answer of the server's archive (a history page, a fetched game, or a
// refusal of either). kAccount: an answer to an account request (login, register,
// password, rank, top list).
enum class SessionEvent { kStart, kTurn, kOffer, kCount, kEnd, kAccept, kArchive, kAccount };

// What an account answer's status (kAccount*) means, in words ("wrong password").
const char* AccountStatusText(uint32_t status);
// "black", "white" or "nobody".
const char* SideName(unsigned side);
// "1 stone", "2 stones": n and the word, in the plural unless n is 1.
std::string Counted(size_t n, const char* one, const char* many);
// One archived game on a line: "#12  2027-01-04 02:41  9x9  komi 7.5  31 moves  alice
// (black) - bob (white)  B+R".
std::string ArchiveLine(const game::EXT_HISTORY_ENTRY_T& g);
// "D4", or "x,y" on boards of 26 and 27 lines, which run out of column letters.
std::string PointText(unsigned x, unsigned y, unsigned n);

// A node of a cluster the server sent us to (170), checked: its host is printable
// ASCII, at least one port is given. The ticket is a secret: never noted or printed.
struct NodeRedirect {
    uint32_t what = 0;  // game::kRedirect*
    uint32_t gameId = 0, side = 0;
    std::string host;
    unsigned port = 0, tlsPort = 0;  // 0: none
    uint8_t ticket[game::kTicketBytes] = {};
    ~NodeRedirect() { explicit_bzero(ticket, sizeof ticket); }
};

// The host text of a redirect: 1 to 63 bytes of printable ASCII (no space), the rest NUL;
// false for anything else.
bool ReadNodeHost(const char (&wire)[game::kNodeHostBytes], std::string& out);

class GameSession {
  public:
    GameSession();

    // ---- the connection (the program makes it) ----
    // A lost connection stays lost until Reclaim (a new connection asks for the seat).
    void Connected() {
        if (link_ == Link::kOffline)
            link_ = Link::kUp;
    }
    // The connection broke: no message comes any more.
    void ConnectionLost();
    bool IsConnected() const { return link_ != Link::kOffline; }
    bool IsLost() const { return link_ == Link::kLost; }

    // ---- the player's actions; each one that cannot be done now gets a kError note ----
    void Hello(const std::string& name);
    void List();
    void Info(unsigned table);
    // side 1 white, 2 black.
    void Create(unsigned size, unsigned side);
    void Join(unsigned table);
    // Answers the last offer to join our table.
    void Answer(bool accept);
    void Move(unsigned x, unsigned y);
    void Pass();
    void Count();
    void Leave();
    // Notes the board again (kBoard), or why there is none.
    void ShowBoard();
    // The game so far, to save; null (with a note) when there is none.
    const game::CSgfRecord* RecordToSave();
    // Before the program ends: one more request, whose reply comes after the replies to
    // all earlier ones (the server answers in order). False when there is nothing to wait
    // for; then Drained() stays true.
    bool Drain();
    // Every information request has been answered.
    bool Drained() const { return asked_.empty(); }

    // ---- extensions (game_session_ext.cpp) ----
    // Asks for the server's extensions at hello; off by default (the base protocol only).
    // A server that does not answer is spoken to in the base protocol.
    void EnableExtensions(bool on) { wantExt_ = on; }
    bool WantsExtensions() const { return wantExt_; }
    bool Speaks(uint32_t feature) const { return (ext_ & feature) != 0; }
    // The server answered (or did not, before the next reply) the extension hello.
    bool ExtensionsKnown() const { return extKnown_; }
    void Resign();
    // Create with komi (tenths of a point) and time controls, where the server has them.
    void CreateWithTerms(unsigned size, unsigned side, int32_t komi, uint32_t mainS,
                         uint32_t periodS, uint32_t periods);
    // Handicap and undo (game_session_player.cpp). Create with `handicap` stones (2-9 on
    // 9, 13 or 19 lines) for black; white then moves first.
    void CreateWithHandicap(unsigned size, unsigned side, int32_t komi, uint32_t mainS,
                            uint32_t periodS, uint32_t periods, unsigned handicap);
    // Asks to take back our last move; answers the opponent's request.
    void AskUndo();
    void AnswerUndo(bool accept);
    // The opponent asks to take back its move and has not been answered.
    bool HasUndoOffer() const { return undoOffer_ != 0; }
    // Handicap stones of our game (0 for none).
    unsigned Handicap() const { return handicap_; }
    // For each point (x + y*n) of our board, the number of the stone played there that
    // stands now, counting the stones played in order (passes are not counted); 0 none.
    std::vector<uint16_t> StoneNumbers() const;
    // A chat line to our table (or, with lobby or at no table, to the lobby).
    void Chat(const std::string& text, bool lobby);
    // Withdraws the last request to join a table.
    void CancelJoin();
    void Observe(unsigned table);
    void StopObserving();
    // While scoring: marks the group at (x, y) dead or alive; accepts the marking; resumes.
    void MarkGroup(unsigned x, unsigned y, bool dead);
    void AcceptScore();
    void ResumePlay();
    // After a lost connection: a seat that a new connection can reclaim with its token.
    bool CanReclaim() const { return IsLost() && hasToken_ && IsPlaying(); }
    // The server said it restarts (kExtDurable), and for how long it keeps the seats;
    // until the seat is reclaimed.
    bool ServerRestarting() const { return restarting_; }
    unsigned RestartSeconds() const { return restartSeconds_; }
    // The program has made a new connection: asks for the seat back.
    void Reclaim();
    // A program started again (after a crash) on a new connection: asks for the seat that
    // `token`, kept from the earlier run, names, instead of registering. When the server
    // no longer keeps that seat the session registers as `name` (Hello) by itself.
    void ReclaimStored(const std::string& name, const uint8_t (&token)[game::kSeatTokenBytes]);
    // While we hold a seat in a game in progress: its token (to keep for a restart).
    bool SeatToken(uint8_t (&out)[game::kSeatTokenBytes]) const {
        if (!hasToken_ || (phase_ != Phase::kPlaying && phase_ != Phase::kScoring))
            return false;
        std::memcpy(out, token_, sizeof out);
        return true;
    }
    // A reclaim of a stored token was refused since the last call: the program forgets
    // the token.
    bool TakeStoredTokenRefusal() { return std::exchange(storedRefused_, false); }
    // The date the program stamps on a game record ("YYYY-MM-DD").
    void SetDate(const std::string& date) { date_ = date; }
    // The server's archive (game_session_archive.cpp): finished games, newest first, of
    // one player when named (older than archive id `beforeId` when not 0), and one
    // game's SGF. The answers are noted; the last fetched record is kept. `count` games at
    // most (1..kMaxHistoryEntries).
    void History(const std::string& player, uint32_t beforeId = 0, uint32_t count = 20);
    void FetchGame(uint32_t archiveId);
    // Notes both clocks of the game played or watched as they stand now (the server's last
    // clock record run down): main time, byo-yomi periods and their length.
    void ShowClocks();
    // Accounts (game_session_accounts.cpp), with a server that keeps them: the password of
    // the name given at hello, making that name an account, changing the password, one
    // account's rank, the best rated accounts. The wire copies of passwords are wiped;
    // the caller wipes its own (SecretBytes does).
    void Login(const game::SecretBytes& password);
    void Register(const game::SecretBytes& password);
    void ChangePassword(const game::SecretBytes& old, const game::SecretBytes& fresh);
    void Rank(const std::string& name);
    void Top(unsigned count);
    // The players online, with the ranks of the accounts among them.
    void Who();
    // The status of the last account answer (kAccountOk ...).
    uint32_t LastAccountStatus() const { return accountStatus_; }
    // The SGF of the last fetch answer; empty when that game was not found.
    const std::string& FetchedSgf() const { return fetchedSgf_; }
    // Komi of the game (tenths of a point) and the serial of the marking shown while
    // scoring, for a program that plays by itself.
    int32_t Komi() const { return komi_; }
    uint32_t MarkingSerial() const { return markSerial_; }
    bool IsScoring() const { return phase_ == Phase::kScoring; }
    // The game has a result; its board stays until we leave the table.
    bool IsOver() const { return phase_ == Phase::kOver; }
    // The ended game's result in words ("white wins by resignation"); empty before.
    const std::string& ResultText() const { return result_; }
    unsigned Observing() const { return observing_; }
    // The board of the table we watch (size 0 until its snapshot came).
    const ClientBoard& WatchedBoard() const { return watched_; }
    // While scoring: the stones marked dead (bit x + y*n), as the server last sent them.
    const uint32_t* DeadMarks() const { return dead_; }

    // ---- moving to another node of a cluster (game_session_cluster.cpp) ----
    // The server sent us to another node: true (once) with where to go; the program opens
    // a connection there (TLS to its TLS port when it speaks TLS) and calls HopConnected,
    // or HopFailed when it cannot.
    bool TakeRedirect(NodeRedirect& out);
    bool RedirectWaiting() const { return redirect_.has_value(); }
    // The connection to the node is open: the session's requests go there from now
    // (hello, extension hello and the ticket; or the seat token for a reclaim) and its
    // messages come from there. The program holds the old connection's messages until
    // the move is over.
    void HopConnected();
    // The move failed (no connection to the node, or it broke before the ticket was
    // taken): the session is back on the old connection, `why` noted.
    void HopFailed(const std::string& why);
    // How a move to another node stands: none under way, waiting for the node's answer,
    // and (once, then kNone) done (close the old connection, drop its held messages) or
    // failed (close the new one, hand the held messages over).
    enum class Hop { kNone, kMoving, kDone, kFailed };
    Hop HopState() const { return hop_; }
    Hop TakeHopOutcome();
    // At most this many redirects are followed without the player asking anything in
    // between (nodes that send the player round in a loop).
    static constexpr unsigned kMaxRedirectsInRow = 3;
    // A node named for a seat that cannot be reached (it died; its lease has not lapsed
    // yet) is asked for again at most this many times, a second apart.
    static constexpr unsigned kMaxReclaimHopRetries = 30;
    // A reclaim was refused because the table is moving to another node (reason 41), or
    // the node it was sent to could not be reached: true once; the program calls
    // RetryReclaim a second later.
    bool TakeReclaimRetry() { return std::exchange(reclaimRetry_, false); }
    void RetryReclaim();

    // ---- what the server says ----
    void Receive(const ServerMessage& m);

    // ---- what comes out ----
    // Notes and requests since the last call, oldest first.
    std::vector<Note> TakeNotes();
    std::vector<Request> TakeRequests();

    // Whether `what` has happened: kStart a game runs; kTurn we may move (or a game ended
    // since the last kEnd was taken); kOffer someone asks to join; kCount, kEnd a count or
    // an end since the last Take.
    bool Happened(SessionEvent what) const;
    // Marks the counts seen so far, or one end, as taken.
    void Take(SessionEvent what);

    // ---- state ----
    // Where we are: in the lobby (at no table), seated at a table that waits for an
    // opponent, in a game being played or scored, or at a game that has ended.
    enum class Phase { kLobby, kSeated, kPlaying, kScoring, kOver };
    Phase GetPhase() const { return phase_; }
    // A game is on the board: played, scored or ended (until we leave it).
    bool IsPlaying() const {
        return phase_ == Phase::kPlaying || phase_ == Phase::kScoring || phase_ == Phase::kOver;
    }
    // The size of the game being played; 0 when none.
    unsigned PlayingSize() const { return IsPlaying() ? board_.Size() : 0; }
    const ClientBoard& Board() const { return board_; }
    // After a reclaim, until the server's position has arrived.
    bool AwaitingPosition() const { return wait_ == TurnWait::kPosition; }
    unsigned GameId() const { return gameId_; }
    unsigned MySide() const { return mySide_; }
    unsigned SideToMove() const { return toMove_; }
    // We may play: our side is to move, nothing of ours is unconfirmed and the opponent's
    // last move has fully arrived.
    bool IsMyTurn() const {
        return phase_ == Phase::kPlaying && toMove_ == mySide_ && inFlight_ == InFlight::kNone &&
               wait_ == TurnWait::kNone;
    }
    const std::string& Name() const { return myName_; }
    // The seated players' names as the server last told them (empty until then).
    const std::string& BlackName() const { return blackName_; }
    const std::string& WhiteName() const { return whiteName_; }
    // Leaving now loses the game: it is in progress, something has been played, and the
    // server counts a leave as a resignation. A program asks the player first.
    bool LeavingLoses() const {
        return (phase_ == Phase::kPlaying || phase_ == Phase::kScoring) &&
               Speaks(game::kExtResign) &&
               (sgf_.GetNumMoves() != 0 || !played_.empty() || phase_ == Phase::kScoring);
    }
    // Someone asks to join our table and has not been answered.
    bool HasOffer() const { return hasOffer_; }
    bool IsRegistered() const { return registered_; }

  private:
    // What an information request was sent for.
    struct InfoAsked {
        enum Kind {
            kShow,       // the user's info command: note the table
            kNames,      // quiet: the players' names; after a move or pass also its fence
            kJoinCheck,  // quiet: after a join request, is there such a table with a free seat?
            kExtProbe,   // quiet: after the extension hello; its reply first means none
        } kind;
        unsigned fence;  // kNames: the number of the move or pass it fences, 0 for none
        unsigned table;
    };
    struct PlayedMove {
        unsigned side, x, y;
    };

    void Say(std::string text) { notes_.push_back({Note::kSay, std::move(text)}); }
    void Error(std::string text) { notes_.push_back({Note::kError, std::move(text)}); }
    void SayMove(std::string text) { notes_.push_back({Note::kMove, std::move(text)}); }
    void NoteBoard() {
        notes_.push_back({Note::kBoard, board_.Draw() + PlayersLine() + "\n" + TurnLine()});
    }
    // "black: alice (X), 2 prisoners; white: bob (O), 0 prisoners".
    std::string PlayersLine() const;
    // Nothing goes out without a connection (a message handled after the end of one
    // cannot make the session ask for more).
    bool CanSend() const { return link_ == Link::kUp; }
    template <class T>
    void Send(unsigned event, const T& record) {
        if (CanSend())
            requests_.push_back({event, record, {}});
    }
    // Every information request goes out here, so that its reply (the server answers in
    // order) is matched with what it was asked for.
    void AskInfo(InfoAsked asked);
    // A quiet information request: a fence after the move or pass numbered `fence`, or
    // (fence 0) to learn the players' names.
    void AskNames(unsigned fence) { AskInfo({InfoAsked::kNames, fence, gameId_}); }
    bool NeedConnection();
    bool NeedGame(bool mustPlay);
    std::string CannotSit(bool create, unsigned table) const;
    std::string NotYourTurn() const;
    std::string TurnLine() const;
    std::string IllegalMove(unsigned x, unsigned y) const;

    void OnCreated(const ServerMessage& m);
    void OnOffer(const ServerMessage& m);
    void OnStart(const ServerMessage& m);
    void OnNextTurn(const ServerMessage& m);
    void OnCaptured(const ServerMessage& m);
    void OnMoveMade(const ServerMessage& m);
    void OnPass(const ServerMessage& m);
    void OnCount(const ServerMessage& m);
    void OnLeft(const ServerMessage& m);
    void OnOpponentGone(const ServerMessage& m);
    void OnList(const ServerMessage& m);
    void OnInfo(const ServerMessage& m);
    // Extensions; true when the message was one.
    bool ReceiveExtension(const ServerMessage& m);
    void OnWelcome(const ServerMessage& m);
    void OnServerNotice(const game::EXT_SERVER_NOTICE_T& n);
    void OnSnapshot(const ServerMessage& m);
    void OnResult(const ServerMessage& m);
    void OnScoring(const ServerMessage& m);
    void OnMoveNotice(const ServerMessage& m);
    void OnChat(const ServerMessage& m);
    void OnRefused(const ServerMessage& m);
    void OnHistory(const ServerMessage& m);
    void OnFetched(const ServerMessage& m);
    // Handicap and undo messages; true when the message was one.
    bool ReceivePlayerFeature(const ServerMessage& m);
    void OnLobby(const ServerMessage& m);
    void OnAccount(const ServerMessage& m);
    void OnRank(const ServerMessage& m);
    void OnTop(const ServerMessage& m);
    void OnWho(const ServerMessage& m);
    void SendPassword(uint32_t type, const game::SecretBytes& password,
                      const game::SecretBytes* fresh);
    void SendExt(unsigned type, std::vector<uint8_t> wire) {
        if (CanSend())
            requests_.push_back({type, game::EVENT_NAME_T{}, std::move(wire)});
    }
    template <class T>
    void SendExtRecord(unsigned type, const T& record) {
        std::vector<uint8_t> wire(T::kWireSize);
        game::Encode(record, wire.data());
        SendExt(type, std::move(wire));
    }
    bool NeedExtension(uint32_t feature, const char* what);
    // Hello and extension hello (no probe): for Hello and for the connection to a node.
    void SendHello();
    void SendReclaim();
    // The player asked for something: redirects in a row start again from none.
    void PlayerAsks() { redirectsInRow_ = 0; }
    void OnRedirect(const ServerMessage& m);
    void OnTicketReply(const ServerMessage& m);
    // The move is over: repeat what the player asked for there, or go back.
    void HopDone();
    void HopBack();

    // The connection: not made yet, up, or lost (nothing comes or goes any more).
    enum class Link { kOffline, kUp, kLost };
    // Our move or pass sent and not yet confirmed.
    enum class InFlight { kNone, kMove, kPass };
    // Why the turn may not be ours although the side to move is: the opponent's move is
    // still arriving (34 came, its 13 or 31 not yet), or after a reclaim the server's
    // position has not come (the board and the turn are stale; a move sent then would
    // overtake the one lost in flight).
    enum class TurnWait { kNone, kOpponentMove, kPosition };

    Link link_ = Link::kOffline;
    Phase phase_ = Phase::kLobby;
    InFlight inFlight_ = InFlight::kNone;
    TurnWait wait_ = TurnWait::kNone;
    std::string myName_ = "NoName";
    unsigned myId_ = 0;
    unsigned gameId_ = 0;  // the table we sit at; 0 in the lobby
    unsigned mySide_ = 0;
    unsigned toMove_ = 0;
    bool hasOffer_ = false;
    // Number of the move or pass in flight (each one sent gets the next number).
    unsigned inFlightSeq_ = 0;
    unsigned lastSeq_ = 0;
    // Information requests sent and not answered yet, oldest first.
    std::deque<InfoAsked> asked_;
    bool registered_ = false;
    // Seated after the opponent's connection broke (base protocol): the server still
    // counts us as playing at the table until we leave it. Read only while kSeated.
    bool opponentDropped_ = false;
    game::EVENT_JOIN_GAME_T offer_{};
    std::string blackName_, whiteName_;
    ClientBoard board_;
    // The accepted moves, to check a new one before sending it.
    std::vector<PlayedMove> played_;
    game::CSgfRecord sgf_{19};
    unsigned counts_ = 0, countsTaken_ = 0;
    unsigned ends_ = 0, endsTaken_ = 0;

    // Extensions: the ones this client speaks, and what the server said.
    static constexpr uint32_t kSpoken = game::kExtAll | game::kExtArchive | game::kExtAccounts |
                                        game::kExtDurable | game::kExtPlayerFeatures |
                                        game::kExtCluster;
    bool wantExt_ = false;
    bool extKnown_ = false;
    uint32_t ext_ = 0;
    uint8_t token_[game::kSeatTokenBytes] = {};  // a secret: never noted or printed
    bool hasToken_ = false;
    // A reclaim is sent and the server has not welcomed (or refused) it yet.
    bool reclaiming_ = false;
    // That reclaim names a token from an earlier run: the table is learnt from the
    // server's position (the snapshot whose seat is ours).
    bool restoring_ = false;
    bool storedRefused_ = false;
    bool restarting_ = false;  // the server said it restarts
    unsigned restartSeconds_ = 0;
    bool opponentAccepted_ = false;
    uint32_t markSerial_ = 0;
    uint32_t dead_[game::kBitmapWords] = {};
    int32_t komi_ = game::kDefaultKomiTenths;
    unsigned observing_ = 0;      // the table we watch, 0 none
    ClientBoard watched_;         // its board
    std::string date_;            // of the game record
    unsigned prisoners_[3] = {};  // stones each side has taken (by side)
    unsigned askedToJoin_ = 0;    // the table of our last join request
    // The last move sent (for sending it again when it went down with a connection), and
    // what was in flight when the connection broke.
    unsigned sentX_ = 0, sentY_ = 0;
    InFlight lostInFlight_ = InFlight::kNone;
    // Archive answers received and taken (SessionEvent::kArchive), the last fetched SGF.
    unsigned archiveAnswers_ = 0, archiveTaken_ = 0;
    // The server's last clock record and when it came (ShowClocks runs it down).
    game::EXT_CLOCK_T clock_{};
    std::chrono::steady_clock::time_point clockAt_{};
    unsigned accountAnswers_ = 0, accountTaken_ = 0;
    uint32_t accountStatus_ = 0;
    std::string fetchedSgf_;
    // Handicap stones of our game, and the move number of the opponent's undo request
    // waiting for our answer (0 none).
    unsigned handicap_ = 0;
    uint32_t undoOffer_ = 0;
    std::string result_;  // of the game shown, once it has ended

    // Moving to another node: the redirect taken, not yet followed; the one being
    // followed; what the old connection had (restored when the move fails).
    std::optional<NodeRedirect> redirect_;
    std::optional<NodeRedirect> following_;
    // No member initializers: emplace() value-initializes it (zero), and clang cannot
    // see the initializers of a nested struct while the outer class is being read.
    struct OldLink {
        unsigned id;
        uint32_t ext;
        bool extKnown, hasToken, reclaiming;
        TurnWait wait;
        uint8_t token[game::kSeatTokenBytes];
        std::deque<InfoAsked> asked;
        ~OldLink() { explicit_bzero(token, sizeof token); }
    };
    std::optional<OldLink> old_;
    Hop hop_ = Hop::kNone;
    unsigned redirectsInRow_ = 0;
    unsigned reclaimHopRetries_ = 0;  // since the seat was last ours
    bool reclaimRetry_ = false;

    std::vector<Note> notes_;
    std::vector<Request> requests_;
};

}  // namespace vexo::app
