// Players and game tables of the game server.
//
// A CGoPlayer is one registered player; a CGoInstance is one game table with two seats and
// its own rules engine, whose callback it is. A table never touches a socket: it hands every
// outgoing message to the server as event 40 (GO_SEND_REQUEST_T) on its own model, and the
// server, listening there, sends it at once.
//
// Threads: players and tables are used only on the server's message-handling thread (which
// also runs the clean-up of broken connections). They take no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "vexo/core/event.h"
#include "vexo/core/export.h"
#include "vexo/game/protocol.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/rules/logic_go.h"

class winSocketEx;

class VEXO_API CGoPlayer {
  public:
    // Not used; members are left as they are.
    CGoPlayer() {}
    // Copies the 128-byte name (terminated inside the field); status 1, counters 0.
    // Precondition: name points at 128 readable bytes.
    CGoPlayer(unsigned side, const char* name, winSocketEx* socket, unsigned playerId,
              unsigned char gameId);

    unsigned GetStatus() const { return status; }
    void SetStatus(unsigned s) { status = s; }
    unsigned GetInsatnceId() const { return gameId; }
    void SetInstanceId(unsigned id) { gameId = id; }
    unsigned GetSide() const { return side; }
    void SetSide(unsigned s) { side = s; }
    unsigned GetPlayerId() const { return playerId; }
    winSocketEx* GetSocket() const { return socket; }
    // Copies the 128-byte name to out.
    void GetPlayerName(char* out) const;
    // Fills the wire record: id, name, counters (second, first, third), 0.
    void GetInfo(vexo::game::GO_PLAYER_STATE_T* out) const;

    unsigned status;
    unsigned gameId;      // the table the player sits at
    winSocketEx* socket;  // not owned; the server drops it when the connection breaks
    unsigned side;        // 1 white, 2 black, 0 not chosen
    char name[vexo::game::kNameBytes];
    unsigned playerId;
    unsigned counter[3];  // reserved, 0
    CGoPlayer* next;      // links of the server's player list
    CGoPlayer* prev;

    // Extensions (vexo/game/protocol_ext.h): what the connection asked for, 0 for a client of
    // the base protocol, which then never receives an extension message.
    uint32_t ext = 0;
    bool Speaks(uint32_t feature) const { return (ext & feature) != 0; }
    // Seat token (kExtReconnect); a secret: never logged, never sent to anybody else.
    uint8_t token[vexo::game::kSeatTokenBytes] = {};
    bool hasToken = false;
    // The token's hash, which is all a restarted server knows of it until the player
    // comes back with the token.
    uint8_t tokenHash[32] = {};
    bool hasTokenHash = false;
    // Connection lost while playing: the seat is kept until this time (server clock, ms);
    // 0 when connected.
    int64_t awayUntilMs = 0;
    // Chat allowance (token bucket) and when it was last topped up.
    double chatAllowance = -1;  // -1: not started
    int64_t chatAllowanceAtMs = 0;
};

// (game status, message type) pairs; ends with type 0.
struct GO_EXPECTED_EVENT_T {
    unsigned status;
    unsigned type;
};

class VEXO_API CGoInstance : public CEventDispatcher, public CGoCallBackInterface {
  public:
    // Not used: writes a trace and leaves the table empty.
    CGoInstance();
    // An engine for `size` lines (no board until Init), status 4, seats free.
    // Precondition: 1 <= size <= 27 (the server checks it).
    CGoInstance(int size, unsigned id);
    // Deletes the engine and its board.
    ~CGoInstance() override;

    // InitListener, then the engine's board with this table as callback.
    void Init();
    void DestroyInstance() {}
    void InitListener() override;
    // Ignores every event: nothing the server sends is for tables.
    static void handleServerEvent(void* context, ModelEvent* event);

    // Seats by the player's side (1 white, 2 black) when that seat is free: 1, else 0.
    int AddPlayer(CGoPlayer* player);
    // Frees the seats whose player uses that connection; returns that player, or null.
    CGoPlayer* PlayerExit(winSocketEx* socket);
    int IsAllPlayerExit() const;
    // The black player if seated, else the white one, else null.
    CGoPlayer* GetRemainPlayer() const;
    int IsFreeSeatAvaliable() const;
    int IsPlayerAlreadIn(const CGoPlayer* player) const;
    int IsME(const winSocketEx* socket) const;
    int IsME(unsigned id) const { return id == gameId ? 1 : 0; }

    unsigned GetBlackPlayerId() const;
    unsigned GetWhitePlayerId() const;
    // 2 black, 1 white, other 0.
    unsigned GetPlayerId(unsigned side) const;
    // 2 black, 1 white, other null.
    CGoPlayer* GetPlayer(unsigned side) const;
    // The white player for side 2, the black player otherwise.
    CGoPlayer* GetDuiJia(unsigned side) const;
    unsigned GetInstanceId() const { return gameId; }
    unsigned GetGameSize() const;
    unsigned GetStatus() const { return status; }
    void SetStatus(unsigned s) { status = s; }
    // The side whose move or pass the table takes next: black until the first accepted
    // move or pass, then the engine's.
    unsigned GetSideToMove() const;
    // 1 when the expected-events table pairs type with the current status.
    int IsEventExpected(unsigned type) const;

    // Play. The server has checked the table, the sender's seat, the side to move and the
    // coordinates. 1 when the engine accepted the move or pass (and it was sent), else 0.
    int HandleSocketUIMoveChess(const vexo::game::EVENT_MOVE_CHESS_T* record);
    int HandleSocketPlayerPass(const vexo::game::EVENT_PLAYER_PASS_T* record);
    void HandleSocketReqDianMu(const vexo::game::EVENT_REQ_DIANMU_T* record);

    // Engine callbacks: messages 33 and 34 to white, then black.
    void OnDragonKilled(CDragon* dragon) override;
    void OnNextTurn(unsigned side) override;

    // Event 40 asking the server to send `length` bytes at `data` as message `type` to the
    // player `playerId` (nothing for 0, a free seat). Delivered before the call returns.
    void SendSocketEvent(int playerId, int type, const void* data, int length);
    void SendNotify(ModelEvent* event);
    void SendNotify(int type, intptr_t data, int length);

    // Join requests forwarded to the owner and not answered yet: (joiner id, owner id).
    // An answer is honoured only when it matches one of them. A pair asked again is
    // counted, not stored again, so a peer repeating its request cannot grow the list.
    // With a limit, at most that many requests (counted ones included) wait at once:
    // false, and nothing recorded, for one more.
    bool AddPendingJoin(unsigned joinerId, unsigned ownerId, unsigned limit = 0);
    // Takes one request of the pair; true when one was pending.
    bool TakePendingJoin(unsigned joinerId, unsigned ownerId);
    // Distinct (joiner, owner) pairs pending.
    size_t GetNumPendingJoinPairs() const { return pendingJoins_.size(); }
    // Takes every pending request of the joiner: true when there was one; its owner's id.
    bool TakePendingJoinsOf(unsigned joinerId, unsigned* ownerId);
    // Forgets every pending request the player made or was asked (the player is gone).
    void ForgetPendingJoinsOf(unsigned playerId);
    // Requests pending, each repeat counted.
    unsigned GetNumPendingJoins() const;

    // ---- extensions (go_instance_ext.cpp) ---------------------------------------------
    // Frees the seat of that player, if seated; true when it was.
    bool FreeSeatOf(const CGoPlayer* player);
    // The point where the side to move may not retake a ko; false when there is none.
    bool GetForbiddenKoPoint(unsigned& x, unsigned& y) const;
    // Why the engine refused a move at (x, y) for side (board unchanged): kWhy*.
    uint32_t WhyRefused(unsigned x, unsigned y, unsigned side) const;
    // After an accepted move or pass: the record, the clock, the notices to observers and
    // clock messages to the players; two passes in a row start scoring when both players
    // speak it. Precondition: the engine has just accepted it.
    void AfterPlay(unsigned side, unsigned x, unsigned y, bool pass, int64_t nowMs);
    // The clock runs from the start of a game and stands while a seat is free.
    void StartClock(int64_t nowMs);
    void PauseClock(int64_t nowMs);
    bool IsTimed() const { return periods_ != 0 || mainTimeS_ != 0; }
    // True when the side to move has run out of time by nowMs.
    bool OutOfTime(int64_t nowMs) const;
    void SetTerms(int32_t komi, uint32_t mainTimeS, uint32_t periodS, uint32_t periods);
    // The table starts afresh (an empty board, black to move, full clocks, no result); its
    // size, terms and seats stay.
    void Restart();
    int32_t GetKomi() const { return komi_; }
    uint32_t GetPhase() const { return phase_; }
    const vexo::game::EXT_RESULT_T& GetResult() const { return result_; }
    // Ends the game: phase over, clock stopped, the result to the players who speak it and
    // to the observers.
    void EndGame(uint32_t winner, uint32_t reason, int64_t nowMs);
    // Scoring: marks the group at (x, y) dead or alive (false when no stone is there), a
    // player accepts the marking of that serial (false when stale), or play resumes.
    bool MarkGroup(unsigned x, unsigned y, bool dead);
    bool AcceptMarking(unsigned side, uint32_t serial, int64_t nowMs);
    void ResumePlay();
    // Area of each side with the stones marked dead taken off.
    void CountArea(uint32_t& black, uint32_t& white) const;
    // Observers (not owned; the server removes a player before deleting it).
    bool AddObserver(CGoPlayer* player);
    bool RemoveObserver(const CGoPlayer* player);
    const std::vector<CGoPlayer*>& GetObservers() const { return observers_; }
    vexo::game::EXT_SNAPSHOT_T BuildSnapshot(int64_t nowMs) const;
    vexo::game::EXT_CLOCK_STATE_T ClockState(int64_t nowMs) const;
    size_t GetMoveCount() const { return record_.size(); }
    // The clock of one side as it stood after its last move (what a journal keeps), and
    // the same set again on a restored table.
    int64_t MainLeftMs(unsigned side) const { return mainLeftMs_[side < 3 ? side : 0]; }
    uint32_t PeriodsLeft(unsigned side) const { return periodsLeft_[side < 3 ? side : 0]; }
    void RestoreClock(unsigned side, int64_t mainLeftMs, uint32_t periodsLeft);
    bool IsClockRunning() const { return clockRunning_; }
    uint32_t GetMarkSerial() const { return markSerial_; }
    uint32_t GetMainTimeS() const { return mainTimeS_; }
    uint32_t GetPeriodS() const { return periodS_; }
    uint32_t GetPeriods() const { return periods_; }
    // Sends a message to every seated player speaking `feature` and, when toObservers, to
    // every observer.
    void SendToSpeakers(uint32_t feature, bool toObservers, unsigned type, const uint8_t* data,
                        int length);
    static constexpr size_t kMaxObservers = 256;

    // ---- handicap and undo (go_instance_undo.cpp) --------------------------------------
    // Puts `stones` handicap stones (IsValidHandicap; 0: an even game) on the fixed points
    // of an empty board and gives white the move. Before the first move only: false (and
    // nothing changed) otherwise or for a count the board does not take.
    bool SetHandicap(unsigned stones);
    unsigned GetHandicap() const { return handicap_; }
    // The record of moves and passes as it stands (after any undo), the first
    // kMaxSnapshotMoves; with the terms and the handicap it rebuilds the position.
    const std::vector<vexo::game::EXT_MOVE_T>& GetRecord() const { return record_; }
    // An undo request from `side` for its last move: 0 and the move's number when it may
    // be offered to the opponent (the side played the last move, play goes on, the record
    // is whole, no request waits and none was declined for that move), else kWhy*.
    uint32_t AskUndo(unsigned side, uint32_t& moveNumber);
    // The side that asked for the pending undo of move `moveNumber`; GO_SIDE_NONE when
    // there is none.
    unsigned PendingUndo(uint32_t moveNumber) const;
    // The opponent's answer: on yes the last move is taken back (the position is played
    // again from the handicap without it: prisoners, ko and the turn follow), the clock
    // goes to the side that asked; on no, no second request for that move. Precondition:
    // PendingUndo(moveNumber) is a side.
    void AnswerUndo(bool yes, int64_t nowMs);
    // A move, a pass or the end of play voids a pending request.
    void ForgetUndo();
    // Plays the record again on a fresh board (with the handicap), silently: no message
    // goes out. False when the engine refuses a move of it (a record that is not a game:
    // the board then holds the moves before it).
    bool ReplayRecord();
    // For a restore: the handicap and record of a table, played again. False when the
    // record does not play (see ReplayRecord) or the table has moves already.
    bool RestoreRecord(unsigned stones, const std::vector<vexo::game::EXT_MOVE_T>& record);

    CLogicGo* logic = nullptr;         // owned
    CGoPlayer* blackPlayer = nullptr;  // not owned
    CGoPlayer* whitePlayer = nullptr;
    CGoInstance* next = nullptr;  // links of the server's table list
    CGoInstance* prev = nullptr;
    unsigned gameId = 0;
    unsigned gameSize = 0;
    unsigned status = vexo::game::kGameBuilt;
    const GO_EXPECTED_EVENT_T* expectedEvents = nullptr;

  private:
    // Sends one record to white, then black.
    void SendToBoth(unsigned type, const uint8_t* data, int length);

    struct PendingJoin {
        unsigned joinerId, ownerId;
        unsigned count;  // requests of this pair not answered yet, at least 1
    };
    std::vector<PendingJoin> pendingJoins_;

    void StartScoring();
    void SendScoring();
    // Time left for side at nowMs (the side to move's running turn included), in ms.
    int64_t TimeLeft(unsigned side, int64_t nowMs, uint32_t* mainMs, uint32_t* periodMs,
                     uint32_t* periodsLeft) const;

    int32_t komi_ = vexo::game::kDefaultKomiTenths;
    uint32_t phase_ = vexo::game::kPhasePlay;
    std::vector<vexo::game::EXT_MOVE_T> record_;  // the first kMaxSnapshotMoves
    uint32_t moveCount_ = 0;
    uint32_t prisoners_[3] = {};                        // by the capturing side
    uint32_t captured_[vexo::game::kBitmapWords] = {};  // points taken by the move under way
    unsigned passesInRow_ = 0;
    std::vector<CGoPlayer*> observers_;
    std::vector<uint8_t> dead_;  // per point, while scoring
    uint32_t markSerial_ = 0;
    bool accepted_[3] = {};
    vexo::game::EXT_RESULT_T result_{};
    uint32_t mainTimeS_ = 0, periodS_ = 0, periods_ = 0;
    int64_t mainLeftMs_[3] = {};
    uint32_t periodsLeft_[3] = {};
    int64_t turnStartMs_ = 0;
    unsigned clockSide_ = GO_SIDE_BLACK;  // whose time runs
    bool clockRunning_ = false;
    // Handicap and undo.
    unsigned handicap_ = 0;
    bool quiet_ = false;             // replaying: the engine's callbacks send nothing
    uint32_t undoMove_ = 0;          // the move a pending undo request would take back
    unsigned undoSide_ = 0;          // who asked, GO_SIDE_NONE when nothing is pending
    uint32_t undoDeclinedMove_ = 0;  // the last move whose undo was declined
    void PlaceHandicap();
    // A pass of `side` on the engine: 1 accepted.
    int PassOnEngine(unsigned side);
};
