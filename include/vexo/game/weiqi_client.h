// The game client: an event socket in client mode between one server connection and the
// host's user interface. The user interface connects its dispatcher with the client's
// (ConnectDispatcher), sends request events (codes 11, 14, 16, 17, 18, 20, 22, 32, 37 with
// data pointing at the records of vexo/game/protocol.h) and hears on the client's model an
// event for every message from the server: its type, and as data an own copy of the record
// decoded into host form (the layouts of protocol.h; 19 carries {19, n} and n game records,
// 21 an EVENT_INFO_GAME_UI_T).
//
// Threads: requests are sent on the calling thread (one user-interface thread). Every
// handler, so every event to the user interface, runs on the client's message-handling
// thread. The local tables are changed there only; the user interface reads them from
// within its event callbacks.
#pragma once

#include <atomic>
#include <vector>

#include "vexo/core/event.h"
#include "vexo/core/export.h"
#include "vexo/game/protocol.h"
#include "vexo/net/event_socket.h"

class VEXO_API CWeiQiClient : public CEventSocket, public CEventDispatcher {
  public:
    // Name "NoName", side 2, size 19, empty tables.
    CWeiQiClient();
    // Stops the endpoint, then releases both tables.
    ~CWeiQiClient() override;

    // InitListener and DefineStateMachine; once, before Connect.
    void init();
    void InitListener() override;
    void DefineStateMachine();
    const STATE_MACHINE_T* GetStateMachineTable() override;
    // Requests from the user interface.
    static void handleUIEvent(void* client, ModelEvent* event);

    // Requests; name arguments point at 128-byte buffers. Each sends one message.
    void HelloServer(const char* name);
    void ListGame(const char* name);
    void InfoGame(unsigned gameId);
    void CreateGame(const char* name, unsigned side, int size);
    void HandleUICreateGame(const char* name, unsigned side, int size);
    void JoinGame(const char* name, unsigned value, unsigned gameId);
    void JoinGameRsp(const vexo::game::EVENT_JOIN_GAME_RSP_T* answer);
    void ExitGame(const vexo::game::EVENT_EXIT_GAME_T* request);
    // Sends a copy whose first word is 11.
    void HandleUIMoveChess(const vexo::game::EVENT_MOVE_CHESS_T* move);
    void HandleUIPlayerPass(const vexo::game::EVENT_PLAYER_PASS_T* pass);
    void HandleUIReqDianMu(const vexo::game::EVENT_REQ_DIANMU_T* request);

    // Local tables (handling thread, or the user interface inside its callbacks).
    vexo::game::GO_PLAYER_STATE_T* GetPlayerState(unsigned id);
    vexo::game::GO_INSTANCE_STATE_T* GetGoInstance(unsigned id);
    vexo::game::GO_PLAYER_STATE_T* UpdatePlayerState(const vexo::game::GO_PLAYER_STATE_T* r);
    vexo::game::GO_INSTANCE_STATE_T* UpdateInstance(const vexo::game::GO_INSTANCE_STATE_T* r);
    void ClearInstances();
    void RemoveInstance(unsigned id);
    unsigned GetNumInstances() const { return unsigned(games.size()); }
    int RefreshInstances(const vexo::game::GO_INSTANCE_STATE_T* records, int count);

    // Message handlers (dispatch table).
    static int HandleSocketListGameRsp(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketCreateGameRsp(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketJoinGameRsp(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketJoinGame(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketStartGame(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketInfoGameRsp(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketExitGameRsp(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketPlayerExit(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketPlayerDisconnect(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketGameUpdated(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketMoveChess(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketDragonDead(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketNextTurn(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketDianMuResult(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    static int HandleSocketPlayerPass(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    // Extension messages (vexo/game/protocol_ext.h), which the server sends only after the
    // user interface asked for them: raised as an event of the same type with a copy of
    // the payload; the user interface decodes (and validates) them.
    static int HandleSocketExtension(CSocketStateMachine* m, winSocketEx* s, CMsg* msg);
    // Sends an extension request (type 100 and up) of `length` bytes unchanged; the user
    // interface raises it as an event of that type with data and length.
    int SendExtension(unsigned type, const uint8_t* data, int length);

    // Written and read by requests only (user-interface thread).
    char name[vexo::game::kNameBytes];
    // Written by requests (user-interface thread) and by the create reply (handling
    // thread): atomic, read from either.
    std::atomic<unsigned> side{GO_SIDE_BLACK};
    std::atomic<unsigned> gameSize{19};
    std::atomic<unsigned> gameId{0};
    std::atomic<unsigned> playerId{0};
    // Owned records from VEXO_MALLOC; handling thread.
    std::vector<vexo::game::GO_PLAYER_STATE_T*> players;
    std::vector<vexo::game::GO_INSTANCE_STATE_T*> games;
    const STATE_MACHINE_T* stateTable = nullptr;

  private:
    static CWeiQiClient* Self(CSocketStateMachine* m) { return static_cast<CWeiQiClient*>(m); }
    template <class T>
    void SendRecord(unsigned type, const T& record) {
        uint8_t wire[T::kWireSize];
        vexo::game::Encode(record, wire);
        SendMsgToServer(type, wire, int(sizeof wire));
    }
    // Decodes a message as T and raises an event of its type with a copy of the record.
    template <class T>
    static int Relay(CSocketStateMachine* m, CMsg* msg);
};
