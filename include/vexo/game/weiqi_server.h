// The game server: an event socket in server mode that registers players, keeps the game
// tables, brokers join requests, starts games and relays moves, passes and counts to the
// tables.
//
// Threads: every handler, every table callback and event-40 send they trigger, and the
// clean-up of a broken connection (HandleClientDown) run on the endpoint's one
// message-handling thread, one at a time; the lists below are touched nowhere else, so they
// need no lock. The reader threads only queue messages. Use from outside (a host or a
// test) is limited to init, the settings of CEventSocket, StartServer and Stop.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vexo/core/event.h"
#include "vexo/core/export.h"
#include "vexo/game/account_book.h"
#include "vexo/game/cluster_directory.h"
#include "vexo/game/game_archive.h"
#include "vexo/game/go_instance.h"
#include "vexo/game/protocol.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/game/table_journal.h"
#include "vexo/net/event_socket.h"

// The time the server's deadlines (grace periods, clocks, chat allowance) are measured in,
// in milliseconds; injectable so that tests run on a manual clock. Called on the server's
// message-handling thread only.
class VEXO_API CGameClock {
  public:
    virtual ~CGameClock() = default;
    virtual int64_t NowMs() = 0;
};

// Receives the server's log lines (no time stamp and no line end: the host adds them) on
// the message-handling thread: connections registering and going, games starting and
// ending, refusals of hostile input (at most 10 in 10 s, then a count). Names are clean
// UTF-8; seat tokens never appear.
typedef void (*GAME_LOG_SINK)(void* context, const char* line);

// Defaults of the extension settings.
constexpr unsigned GAME_DEFAULT_GRACE_MS = 120000;
constexpr unsigned GAME_DEFAULT_CHAT_PER_MINUTE = 20;
// Bytes a second that lobby chat may send in all, every copy to every listener counted:
// a lobby line costs its size times its listeners, so many speakers before many
// listeners cannot fill the server's memory with copies.
constexpr unsigned GAME_DEFAULT_LOBBY_CHAT_BYTES_PER_S = 4u << 20;
// Bytes a second of table lists (18 and 123) one connection may ask for; a request
// beyond it gets nothing (123: a refusal, reason 8).
constexpr unsigned GAME_DEFAULT_LIST_BYTES_PER_S = 512u << 10;
// Defaults of the bounds: players one connection may register, join requests waiting
// at one table, connections from one address, and the time a new connection has to say
// hello.
constexpr unsigned GAME_DEFAULT_PLAYERS_PER_CONNECTION = 4;
constexpr unsigned GAME_DEFAULT_PENDING_JOINS = 8;
constexpr unsigned GAME_DEFAULT_MAX_PER_ADDRESS = 256;
constexpr unsigned GAME_DEFAULT_REGISTER_MS = 15000;
// How often the server looks at its deadlines without a message arriving.
constexpr unsigned GAME_TICK_MS = 200;

class VEXO_API CWeiQiServer : public CEventSocket, public CEventDispatcher {
  public:
    CWeiQiServer();
    // Stops the endpoint, then deletes every table and player.
    ~CWeiQiServer() override;

    // Counters, listener and dispatch table; once, before StartServer.
    void init();
    void DefineStateMachine();
    const STATE_MACHINE_T* GetStateMachineTable() override;
    void InitListener() override;

    // A connection broke (handling thread, after its last message): frees its seats as the
    // game requires, then unregisters and deletes every player of that connection.
    void HandleClientDown(winSocketEx* socket) override;

    // Extension settings; before StartServer. The clock is not owned (null: the steady
    // clock). A grace period of 0 applies the broken-connection rules at once; a chat rate
    // of 0 lifts the limit.
    void SetClock(CGameClock* clock) { clock_ = clock; }
    void SetGracePeriod(unsigned milliseconds) { graceMs_ = milliseconds; }
    void SetChatRate(unsigned linesPerMinute) { chatPerMinute_ = linesPerMinute; }
    // Bytes a second of lobby chat to all its listeners together (0: no limit); a lobby
    // line beyond it is refused as too fast.
    void SetLobbyChatBudget(unsigned bytesPerSecond) { lobbyChatBytesPerS_ = bytesPerSecond; }
    // Bytes a second of table-list replies per connection (0: no limit).
    void SetListBudget(unsigned bytesPerSecond) { listBytesPerS_ = bytesPerSecond; }
    // Players one connection may register (0: no limit); hellos beyond it are refused.
    void SetMaxPlayersPerConnection(unsigned count) { maxPlayersPerConnection_ = count; }
    // Join requests that may wait for an answer at one table (0: no limit); further
    // requests are not forwarded to its owner.
    void SetMaxPendingJoins(unsigned count) { maxPendingJoins_ = count; }
    // Before StartServer; null sink: no log (the default).
    void SetLogSink(GAME_LOG_SINK sink, void* context) {
        logSink_ = sink;
        logContext_ = context;
    }
    // A log line, when there is a sink; a refusal line is rate-limited.
    void Log(const std::string& line);
    void LogRefusal(winSocketEx* s, const std::string& what);
    // "name (id N) from a.b.c.d:port" for a log line.
    static std::string Who(CGoPlayer* p, winSocketEx* s);
    // Deadlines: grace periods that ran out, clocks that fell. Handling thread.
    void OnTick() override;
    // The server clock's time, ms.
    int64_t NowMs();

    // Registries.
    void AddPlayer(CGoPlayer* player);
    int RemovePlayer(CGoPlayer* player);
    void AddGoInstance(CGoInstance* instance);
    // Unlinks; returns the table that followed it (null at the end or when not listed).
    CGoInstance* RemoveGoInstance(CGoInstance* instance);
    // Removes, deletes and announces every other table at which the player sits.
    int RemoveOthersInstanceOfPlayer(CGoPlayer* player, CGoInstance* keep);
    CGoPlayer* GetPlayer(unsigned id);
    CGoPlayer* GetPlayer(const winSocketEx* socket);
    int GetPlayerInfo(unsigned id, vexo::game::GO_PLAYER_STATE_T* out);
    // Fresh ids (from the cluster's directory when there is one: unique across the nodes).
    unsigned GetNextPlayerId();
    unsigned GetNextInstanceId();
    unsigned GetNumOfGoInstnces() const { return instanceCount; }
    unsigned GetNumOfPlayers() const { return playerCount; }
    // The number of registered players, readable from any thread (for hosts and tests).
    unsigned GetRegisteredCount() const { return registeredCount.load(); }
    CGoInstance* GetGoInstance(int id);
    CGoInstance* GetGoInstance(const winSocketEx* socket);

    // Sending.
    void BroadcastMessage(unsigned type, const unsigned char* data, int length);
    void BroadcastInstanceUpdate(unsigned id);
    void SendPlayerExitEvent(CGoPlayer* to, CGoInstance* instance, unsigned playerId);
    void SendClientDownEvent(CGoPlayer* to, CGoInstance* instance, unsigned playerId);
    // Event 40 from a table: sends the request's message to the player.
    static void handleInstanceEvent(void* server, ModelEvent* event);

    // Message handlers (dispatch table). 1 handled, 0 refused.
    static int HandleSocketHello(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketListGames(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketInfoGame(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketCreateGame(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketJoinGame(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketJoinGameRsp(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketExitGame(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketUIMoveChess(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketPlayerPass(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocektReqDianMu(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    // Extension handlers (weiqi_server_ext.cpp).
    static int HandleExtHello(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleResign(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleCreateGameExt(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleJoinCancel(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleMarkDead(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleAcceptScore(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleResumePlay(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleObserve(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleUnobserve(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSay(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleListExt(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleReclaim(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    // Handicap and undo (weiqi_server_player.cpp).
    static int HandleCreateHandicap(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleUndoRequest(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleUndoAnswer(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);

    // Archive (weiqi_server_archive.cpp). Attaches an archive (not owned; it must outlive
    // the server; null, the default: none); before StartServer. Every game that ends, and
    // every game with moves that is abandoned (its table removed, or the server destroyed,
    // before a result), goes to it; extension bit kExtArchive is offered only with one.
    void SetArchive(vexo::game::ArchiveSink* archive);
    static int HandleHistory(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleFetchGame(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    // The archive's answer to a player (any thread): queued, sent on the handling thread
    // at its next tick.
    static void PostArchiveAnswer(void* server, uint32_t playerId, uint32_t type,
                                  std::vector<uint8_t> payload);

    // Accounts (weiqi_server_accounts.cpp). Names are unique among the players online
    // (compared folded, FoldName) and follow the naming rules (NameRefusal) with or without
    // a book. Attaches a book (not owned; it must outlive the server; null, the default:
    // none); before StartServer. With one, kExtAccounts is offered, the name of an account
    // is taken only by a player who gives its password (kMsgLogin after hello), and every
    // game between two logged-in accounts that ends with a result is rated.
    void SetAccountBook(vexo::game::AccountBook* book);
    // Passwords are taken only on private connections: from this machine (127.0.0.0/8),
    // or those the predicate calls private (the host's TLS connections; any thread). Before
    // StartServer.
    typedef bool (*PRIVATE_CONNECTION)(void* context, const winSocketEx* socket);
    void SetPrivateConnection(PRIVATE_CONNECTION check, void* context);
    static int HandleLogin(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleRegister(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandlePasswd(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleRank(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleTop(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    // The players online, with the ranks of the logged-in accounts (kExtAccounts).
    static int HandleWho(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    // The book's answer (any thread): queued, sent on the handling thread at its next tick.
    static void PostAccountAnswer(void* server, vexo::game::AccountAnswer&& answer);
    // Durable tables (weiqi_server_journal.cpp). Attaches a journal (not owned; it must
    // outlive the server; null, the default: none); before StartServer. Every move, pass,
    // scoring step, result and seat change is written to it before anybody hears of it;
    // while it cannot write, moves and new games are refused (kWhyStoreFailed) and the
    // games are paused, and they go on by themselves when it writes again.
    void SetJournal(vexo::game::TableJournal* journal) { journal_ = journal; }
    // Before StartServer: sets up again the tables the records describe (as a journal
    // kept them), with table and player ids as they were and every seat kept for the
    // grace period; the side to move's clock stands for restartGraceMs more. A game that
    // ended (or was abandoned) before it was archived goes to the archive. A table whose
    // records do not replay is left out with a log line. Returns the tables restored.
    unsigned RestoreTables(const std::vector<uint8_t>& records, int64_t restartGraceMs = 5000);
    // Any thread, before Stop: tells every player who speaks kExtDurable that the server
    // restarts and keeps every table as it stands (adjourned: the destructor then archives
    // nothing as abandoned). True when the handling thread did it within timeoutMs.
    bool Adjourn(unsigned timeoutMs);

    // Cluster (weiqi_server_cluster.cpp). Attaches this node's directory (not owned; it
    // must outlive the server; null, the default: a server on its own); before StartServer.
    // With one, kExtCluster is offered, table and player ids come from it, names are held
    // across the cluster, the lobby and who lists of a kExtCluster speaker show every
    // node's, and a join or watch of another node's table is answered with a redirect.
    void SetClusterDirectory(vexo::game::ClusterDirectory* directory);
    // How long the side to move's clock stands at a table this node takes over from a
    // node that went (as after a restart); before StartServer.
    void SetTakeOverGrace(unsigned milliseconds) { takeOverGraceMs_ = milliseconds; }
    // A ticket (171) on a connection that said hello: the player moves here.
    static int HandleTicket(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    // The directory's change (any thread): queued, taken on the handling thread at a tick.
    static void PostClusterChange(void* server, vexo::game::ClusterChange&& change);

    // All below: handling thread only.
    unsigned nextGameId = 0;               // last game id handed out
    unsigned nextPlayerId = 0;             // last player id handed out
    CGoInstance* firstInstance = nullptr;  // owned tables, in registration order
    CGoInstance* lastInstance = nullptr;
    unsigned instanceCount = 0;
    CGoPlayer* firstPlayer = nullptr;  // owned players, in registration order
    CGoPlayer* lastPlayer = nullptr;
    unsigned playerCount = 0;
    const STATE_MACHINE_T* stateTable = nullptr;
    // Mirror of playerCount, written on the handling thread, read anywhere.
    std::atomic<unsigned> registeredCount{0};
    // Indexes of the two lists by id (the lists keep the order), so that a lookup per
    // message does not walk every player and table.
    std::unordered_map<unsigned, CGoPlayer*> playerById;
    std::unordered_map<unsigned, CGoInstance*> instanceById;

  private:
    static CWeiQiServer* Self(CSocketStateMachine* m) { return static_cast<CWeiQiServer*>(m); }
    // Decodes a message as T and calls On with the record (game/server_typed.h); the
    // static handlers of the dispatch table are each one such call.
    template <class T, int (*On)(CWeiQiServer*, winSocketEx*, T&)>
    static int Typed(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    // The handlers' bodies, by the message they read (named as their Handle... entries).
    static int OnRank(CWeiQiServer* self, winSocketEx* s, vexo::game::EXT_RANK_REQ_T& request);
    static int OnTop(CWeiQiServer* self, winSocketEx* s, vexo::game::EXT_TOP_REQ_T& request);
    static int OnWho(CWeiQiServer* self, winSocketEx* s, vexo::game::EXT_GAME_REQ_T& request);
    static int OnHistory(CWeiQiServer* self, winSocketEx* s,
                         vexo::game::EXT_HISTORY_REQ_T& request);
    static int OnFetchGame(CWeiQiServer* self, winSocketEx* s,
                           vexo::game::EXT_FETCH_REQ_T& request);
    static int OnReclaim(CWeiQiServer* self, winSocketEx* s, vexo::game::EXT_RECLAIM_T& request);
    static int OnCreateGameExt(CWeiQiServer* self, winSocketEx* s,
                               vexo::game::EXT_CREATE_GAME_T& request);
    static int OnJoinCancel(CWeiQiServer* self, winSocketEx* s,
                            vexo::game::EXT_GAME_REQ_T& request);
    static int OnResign(CWeiQiServer* self, winSocketEx* s, vexo::game::EXT_GAME_REQ_T& request);
    static int OnMarkDead(CWeiQiServer* self, winSocketEx* s, vexo::game::EXT_MARK_T& mark);
    static int OnAcceptScore(CWeiQiServer* self, winSocketEx* s, vexo::game::EXT_ACCEPT_T& accept);
    static int OnResumePlay(CWeiQiServer* self, winSocketEx* s,
                            vexo::game::EXT_GAME_REQ_T& request);
    static int OnObserve(CWeiQiServer* self, winSocketEx* s, vexo::game::EXT_GAME_REQ_T& request);
    static int OnUnobserve(CWeiQiServer* self, winSocketEx* s, vexo::game::EXT_GAME_REQ_T& request);
    static int OnListExt(CWeiQiServer* self, winSocketEx* s, vexo::game::EXT_GAME_REQ_T& request);
    static int OnHello(CWeiQiServer* self, winSocketEx* s, vexo::game::EVENT_NAME_T& hello);
    static int OnListGames(CWeiQiServer* self, winSocketEx* s, vexo::game::EVENT_NAME_T& request);
    static int OnInfoGame(CWeiQiServer* self, winSocketEx* s,
                          vexo::game::EVENT_INFO_GAME_T& request);
    static int OnCreateGame(CWeiQiServer* self, winSocketEx* s,
                            vexo::game::EVENT_CREATE_GAME_T& request);
    static int OnJoinGame(CWeiQiServer* self, winSocketEx* s,
                          vexo::game::EVENT_JOIN_GAME_T& request);
    static int OnJoinGameRsp(CWeiQiServer* self, winSocketEx* s,
                             vexo::game::EVENT_JOIN_GAME_RSP_T& answer);
    static int OnExitGame(CWeiQiServer* self, winSocketEx* s,
                          vexo::game::EVENT_EXIT_GAME_T& request);
    static int OnUIMoveChess(CWeiQiServer* self, winSocketEx* s,
                             vexo::game::EVENT_MOVE_CHESS_T& move);
    static int OnPlayerPass(CWeiQiServer* self, winSocketEx* s,
                            vexo::game::EVENT_PLAYER_PASS_T& pass);
    // Tells the endpoint what connection s now is: engaged while one of its players sits
    // at a table, idle while it has registered players and none seated, unregistered
    // before (the order in which connections are closed to make room for newcomers).
    void ClassifyConnection(winSocketEx* s);
    // Creates, registers and seats a table for player: the table, or null (nothing kept).
    CGoInstance* CreateTable(CGoPlayer* player, unsigned size, unsigned side);
    // Tells a player who speaks refusal reasons why its request was refused; returns 0.
    int Refuse(CGoPlayer* player, winSocketEx* s, unsigned request, unsigned gameId,
               uint32_t reason);
    // The seated player of that connection at the table, or null.
    static CGoPlayer* SeatOf(CGoInstance* t, const winSocketEx* s);
    // The seat of connection s at table gameId (into t) for a scoring request, when its
    // player speaks scoring and the table is counting; otherwise the refusal is sent and
    // the result is null.
    CGoPlayer* ScoringSeat(winSocketEx* s, unsigned request, unsigned gameId, CGoInstance*& t);
    // Frees the seat of a player whose connection is gone, as the broken-connection rules
    // say; the player is unregistered and added to `gone`. Returns the table that
    // followed (the table may be deleted).
    CGoInstance* DropSeat(CGoInstance* t, CGoPlayer* dropped, std::vector<CGoPlayer*>& gone);
    // A seated player leaves t (or its connection is gone for good): a game with moves is
    // never handed on. A leaver who speaks the extensions resigns; otherwise the game ends
    // abandoned. Either way it is archived and the table starts afresh.
    void CloseLeftGame(CGoInstance* t, CGoPlayer* leaver);
    // Deletes players, after taking them out of every observer list.
    void DeletePlayers(std::vector<CGoPlayer*>& gone);
    void SendSnapshot(CGoPlayer* to, CGoInstance* t);
    // The table's handicap (151) to a player who speaks it, when the table has one.
    void SendHandicap(CGoPlayer* to, CGoInstance* t);
    // The handicap tables of a lobby reply (152) to a player who speaks it, after it.
    void SendLobbyHandicaps(CGoPlayer* to,
                            const std::vector<vexo::game::EXT_LOBBY_ENTRY_T>& listed);
    // True when the terms of a create request are within their bounds.
    static bool AreTermsValid(const vexo::game::EXT_CREATE_GAME_T& request);
    bool ChatAllowed(CGoPlayer* p);
    // Sends a lobby line to every registered player speaking chat, when the lobby chat
    // budget holds its copies; 0 (the refusal sent) when it does not.
    int SendLobbyLine(CGoPlayer* from, winSocketEx* s, const std::vector<uint8_t>& wire);
    // Whether connection s may have a table list of `bytes` now: within its budget and,
    // for the lobby list (`lobby`), once the peer has taken everything sent before.
    bool ListAllowed(winSocketEx* s, size_t bytes, bool lobby);
    // Gives freed memory back to the system once many connections have gone (OnTick).
    void ReturnFreedMemory(int64_t now);
    void CheckDeadlines(int64_t now);

    CGameClock* clock_ = nullptr;  // not owned
    unsigned maxPlayersPerConnection_ = GAME_DEFAULT_PLAYERS_PER_CONNECTION;
    unsigned maxPendingJoins_ = GAME_DEFAULT_PENDING_JOINS;
    // Hellos accepted per live connection; forgotten when the connection goes.
    std::unordered_map<const winSocketEx*, unsigned> hellosOf_;
    unsigned graceMs_ = GAME_DEFAULT_GRACE_MS;
    unsigned chatPerMinute_ = GAME_DEFAULT_CHAT_PER_MINUTE;
    unsigned lobbyChatBytesPerS_ = GAME_DEFAULT_LOBBY_CHAT_BYTES_PER_S;
    unsigned listBytesPerS_ = GAME_DEFAULT_LIST_BYTES_PER_S;
    // What lobby chat has left to send this second (send_budget.h), server-wide.
    struct Budgets;
    std::unique_ptr<Budgets> budgets_;  // made on first use
    Budgets& GetBudgets();
    int64_t nextDeadlineCheckMs_ = 0;
    GAME_LOG_SINK logSink_ = nullptr;
    void* logContext_ = nullptr;
    int64_t refusalWindowMs_ = 0;  // start of the current 10 s window
    unsigned refusalsInWindow_ = 0;
    // Unlinks, detaches and deletes a table.
    void DeleteInstance(CGoInstance* instance);
    // Detaches and deletes a table already unlinked.
    void FreeInstance(CGoInstance* instance);
    void SendTo(CGoPlayer* player, unsigned type, const uint8_t* data, int length);
    template <class T>
    void SendRecord(CGoPlayer* player, unsigned type, const T& record) {
        uint8_t wire[T::kWireSize];
        vexo::game::Encode(record, wire);
        SendTo(player, type, wire, int(sizeof wire));
    }
    // The player seated at `instance` on `side` whose connection is `socket`, or null.
    static CGoPlayer* SeatedSender(CGoInstance* instance, unsigned side, const winSocketEx* s);

    // Archive: the attached sink, what is known of each started game, the answers waiting
    // for the handling thread (server_archive.h).
    struct ArchiveLink;
    std::unique_ptr<ArchiveLink> archive_;
    // A game starts (or goes on with a newcomer): its start time and players.
    void NoteGameStart(CGoInstance* t);
    // Hands the table's game to the archive once, when it has a result or moves.
    void ArchiveTable(CGoInstance* t);
    // Sends the archive's queued answers (OnTick).
    void SendArchiveAnswers();
    uint32_t ArchiveFeatures() const;
    // Passes a checked question on; the asker is told when the archive is busy.
    int AskArchive(CGoPlayer* p, winSocketEx* s, const vexo::game::ArchiveQuestion& q);

    // Cluster (server_cluster.h); made by the constructor.
    struct ClusterLink;
    std::unique_ptr<ClusterLink> cluster_;
    uint32_t ClusterFeatures() const;
    // Holds the name across the cluster for player id `playerId` of connection s: false
    // (refused, remembered for its EXT_HELLO) when another node's player has it.
    bool ReserveClusterName(winSocketEx* s, const char* name, unsigned playerId);
    void ReleaseClusterName(const std::string& name, unsigned playerId);
    // Sends p to the node that plays gameId (170 with a fresh ticket): 1 when sent, 0
    // when no other node plays it (or p does not speak kExtCluster).
    int Redirect(CGoPlayer* p, uint32_t what, uint32_t gameId, uint32_t side);
    static int OnTicket(CWeiQiServer* self, winSocketEx* s, vexo::game::EXT_TICKET_T& ticket);
    // The lobby page and who list with every node's (kExtCluster speakers).
    int ListCluster(CGoPlayer* p, winSocketEx* s, uint32_t after);
    void AddOtherPlayers(std::vector<vexo::game::EXT_WHO_ENTRY_T>& entries, uint32_t& total);
    // Tells the directory what changed among this node's tables and players (OnTick).
    void PublishCluster(int64_t now);
    void TakeClusterChanges();
    // A reclaim of a seat this node does not keep: 1 when the player was sent to the
    // node that does (170) or told to ask again (reason 41), else 0.
    int ReclaimElsewhere(winSocketEx* s, const uint8_t* tokenHash);
    // A table another node owns now: its players are sent there and it goes from this
    // node without a journal record or an archived game.
    void LeaveLostTable(CGoInstance* t);
    // Sends the players of a table this node let go to its new owner: false while the
    // directory names none.
    bool SendToNewOwner(uint32_t gameId, const std::vector<unsigned>& seated,
                        const std::vector<unsigned>& watching);
    unsigned takeOverGraceMs_ = 5000;
    vexo::game::EXT_LOBBY_ENTRY_T LobbyEntry(CGoInstance* t, int64_t now);
    vexo::game::EXT_WHO_ENTRY_T WhoEntry(CGoPlayer* p) const;
    // Makes the player a claim waits for, as a right password would (null: no memory).
    CGoPlayer* AdmitClaim(winSocketEx* s, const vexo::game::Rating& rating);
    // Counts a player admitted under its name as that account, with its rating (null:
    // not known here).
    void VouchAccount(CGoPlayer* p, const vexo::game::Rating* rating);
    // VouchAccount for a seat restored from the journal whose name is an account.
    void VouchIfAccount(CGoPlayer* p);

    // Accounts (server_accounts.h); made by init.
    struct AccountLink;
    std::unique_ptr<AccountLink> accounts_;
    // Hello's naming rules and uniqueness: false (refused, logged, remembered for the
    // connection's EXT_HELLO) when the name breaks them or a player online has it.
    bool AdmitName(winSocketEx* s, const char* name);
    void NoteRefusedHello(winSocketEx* s, uint32_t reason);
    // True when the hello named an account: the connection waits for its password.
    bool ClaimAccount(winSocketEx* s, const char* name, unsigned playerId);
    // EXT_HELLO from a connection without a player: its claim is welcomed, or a refused
    // hello is explained. 1 when answered.
    int WelcomeWithoutPlayer(winSocketEx* s, const vexo::game::EXT_HELLO_T& hello);
    uint32_t AccountFeatures() const;
    void NoteOnline(CGoPlayer* p, bool online);
    void ForgetConnectionAccounts(const winSocketEx* s);
    void SendAccountAnswers();
    void AnswerLogin(winSocketEx* s, const vexo::game::AccountAnswer& a,
                     const std::string& address);
    void RateFinished(const vexo::game::EXT_RESULT_T& r);
    bool IsPrivate(winSocketEx* s);
    // Sends an account answer to the connection; returns 0 (a refusal) or 1 (kAccountOk).
    int AccountReply(winSocketEx* s, unsigned request, unsigned playerId, uint32_t status,
                     uint32_t waitS = 0, const vexo::game::Rating* rating = nullptr);
    // A password request on a connection that is not private: logged and refused.
    int RefuseInsecure(winSocketEx* s, unsigned request, unsigned playerId);
    // Takes a request at the book (after the back-off for passwords); its answer comes
    // later.
    int AskBook(winSocketEx* s, unsigned playerId, vexo::game::AccountJob&& job,
                const std::string& address);
    // Journal (weiqi_server_journal.cpp). Handling thread only.
    vexo::game::TableJournal* journal_ = nullptr;  // not owned
    // While holding, what tables send waits in held_ until their record is written.
    struct Held {
        unsigned playerId, type;
        std::vector<uint8_t> data;
        bool gameOver;  // a table's end (kEventGameOver), data an EXT_RESULT_T
    };
    bool holding_ = false;
    std::vector<Held> held_;
    bool storeDown_ = false;   // games paused until the journal writes again
    bool adjourning_ = false;  // stopping with the tables kept
    bool restoring_ = false;   // in RestoreTables: games handed over may be archived already
    std::atomic<bool> adjournAsked_{false}, adjournDone_{false};
    // Runs `play` with the table's output held, then writes the record `make` builds and
    // lets the output go: 1. When `play` refuses: 0, its output goes. When the record
    // cannot be written: -1, nothing goes out, the table is set back to its journal (t is
    // gone) and the games pause.
    template <class Play, class Make>
    int Kept(CGoInstance* t, Play play, Make make);
    // A move (pass null) or a pass (move null), the sender's record.
    int KeptMove(CGoInstance* t, const vexo::game::EVENT_MOVE_CHESS_T* move,
                 const vexo::game::EVENT_PLAYER_PASS_T* pass, int64_t now);
    int KeptEnd(CGoInstance* t, uint32_t winner, uint32_t reason, int64_t now);
    int KeptMark(CGoInstance* t, unsigned x, unsigned y, bool dead);
    int KeptAccept(CGoInstance* t, unsigned side, uint32_t serial, int64_t now);
    int KeptResume(CGoInstance* t);
    // Writes records; false (and the games pause) when the journal cannot.
    bool JournalAppend(const std::vector<uint8_t>& records);
    // True when a change of a game must be refused now (the journal cannot write).
    bool StoreRefuses();
    int RefuseForStore(CGoPlayer* p, winSocketEx* s, unsigned request, unsigned gameId);
    void ReleaseHeld();
    // A table's game ended: the log line and the archive.
    void GameOver(const vexo::game::EXT_RESULT_T& r);
    void NoticeTo(CGoInstance* t, uint32_t what);
    void PauseForStore();
    void CheckStore();
    void DoAdjourn();
    // The records of a game starting: the table's start when it is new, and its seats.
    bool JournalGameStart(CGoInstance* t, CGoPlayer* owner, unsigned ownerSide, CGoPlayer* joiner,
                          unsigned joinerSide);
    void JournalSeatFreed(CGoInstance* t, const CGoPlayer* p);
    void JournalEnd(CGoInstance* t, uint32_t winner, uint32_t reason);
    void JournalGone(CGoInstance* t);
    void JournalClosedWithoutArchive(unsigned tableId);
    // A table set up from its records with the given players (by side; not taken when it
    // fails); null when they do not replay (why in `why`). gone: the table went without
    // a result.
    CGoInstance* ReplayTable(const uint8_t* records, size_t length, CGoPlayer* seats[3],
                             std::string& why, int64_t now, bool& gone);
    CGoInstance* Rebuild(CGoInstance* t);
};
