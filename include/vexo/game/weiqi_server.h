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
#include <unordered_map>

#include "vexo/core/event.h"
#include "vexo/core/export.h"
#include "vexo/game/go_instance.h"
#include "vexo/game/protocol.h"
#include "vexo/net/event_socket.h"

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
};
