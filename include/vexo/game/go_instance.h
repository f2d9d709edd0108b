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
#include "vexo/game/logic_go.h"
#include "vexo/game/protocol.h"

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
    // coordinates.
    void HandleSocketUIMoveChess(const vexo::game::EVENT_MOVE_CHESS_T* record);
    void HandleSocketPlayerPass(const vexo::game::EVENT_PLAYER_PASS_T* record);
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
    void AddPendingJoin(unsigned joinerId, unsigned ownerId);
    // Takes one request of the pair; true when one was pending.
    bool TakePendingJoin(unsigned joinerId, unsigned ownerId);
    // Distinct (joiner, owner) pairs pending.
    size_t GetNumPendingJoinPairs() const { return pendingJoins_.size(); }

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
};
