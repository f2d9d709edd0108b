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
#include "vexo/game/game_archive.h"
#include "vexo/game/go_instance.h"
#include "vexo/game/protocol.h"
#include "vexo/game/protocol_ext.h"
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
    unsigned GetNextPlayerId() { return ++nextPlayerId; }
    unsigned GetNextInstanceId() { return ++nextGameId; }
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
};
