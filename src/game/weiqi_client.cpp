// The game client: requests to the server, events to the user interface, local tables.
#include "vexo/game/weiqi_client.h"

#include <algorithm>
#include <cstring>

#include "game/game_payload.h"
#include "vexo/core/memory.h"
#include "vexo/game/protocol_accounts.h"
#include "vexo/game/protocol_cluster.h"
#include "vexo/game/protocol_ext.h"

using namespace vexo::game;

namespace {

// Maps each message type from the server to its static handler; the row with a null handler ends
// the table. The first group decodes a fixed record, while the types sent to HandleSocketExtension
// are passed on as raw bytes. A new message needs a row here to reach the interface.
const STATE_MACHINE_ENTRY_T kClientHandlers[] = {
    {kMsgListGamesRsp, &CWeiQiClient::HandleSocketListGameRsp},
    {kMsgCreateGameRsp, &CWeiQiClient::HandleSocketCreateGameRsp},
    {kMsgJoinGameRsp, &CWeiQiClient::HandleSocketJoinGameRsp},
    {kMsgJoinGame, &CWeiQiClient::HandleSocketJoinGame},
    {kMsgStartGame, &CWeiQiClient::HandleSocketStartGame},
    {kMsgInfoGameRsp, &CWeiQiClient::HandleSocketInfoGameRsp},
    {kMsgExitGameRsp, &CWeiQiClient::HandleSocketExitGameRsp},
    {kMsgPlayerExit, &CWeiQiClient::HandleSocketPlayerExit},
    {kMsgPlayerDisconnect, &CWeiQiClient::HandleSocketPlayerDisconnect},
    {kMsgGameUpdated, &CWeiQiClient::HandleSocketGameUpdated},
    {kMsgMoveChessMade, &CWeiQiClient::HandleSocketMoveChess},
    {kMsgDragonDead, &CWeiQiClient::HandleSocketDragonDead},
    {kMsgNextTurn, &CWeiQiClient::HandleSocketNextTurn},
    {kMsgDianMuResult, &CWeiQiClient::HandleSocketDianMuResult},
    {kMsgPlayerPass, &CWeiQiClient::HandleSocketPlayerPass},
    {kMsgExtWelcome, &CWeiQiClient::HandleSocketExtension},
    {kMsgSnapshot, &CWeiQiClient::HandleSocketExtension},
    {kMsgGameResult, &CWeiQiClient::HandleSocketExtension},
    {kMsgJoinPending, &CWeiQiClient::HandleSocketExtension},
    {kMsgJoinDeclined, &CWeiQiClient::HandleSocketExtension},
    {kMsgJoinCancelled, &CWeiQiClient::HandleSocketExtension},
    {kMsgScoring, &CWeiQiClient::HandleSocketExtension},
    {kMsgMoveNotice, &CWeiQiClient::HandleSocketExtension},
    {kMsgClock, &CWeiQiClient::HandleSocketExtension},
    {kMsgChat, &CWeiQiClient::HandleSocketExtension},
    {kMsgListExtRsp, &CWeiQiClient::HandleSocketExtension},
    {kMsgOpponentAway, &CWeiQiClient::HandleSocketExtension},
    {kMsgOpponentBack, &CWeiQiClient::HandleSocketExtension},
    {kMsgExtRefused, &CWeiQiClient::HandleSocketExtension},
    {kMsgHistoryRsp, &CWeiQiClient::HandleSocketExtension},
    {kMsgFetchGameRsp, &CWeiQiClient::HandleSocketExtension},
    {kMsgAccountRsp, &CWeiQiClient::HandleSocketExtension},
    {kMsgRankRsp, &CWeiQiClient::HandleSocketExtension},
    {kMsgTopRsp, &CWeiQiClient::HandleSocketExtension},
    {kMsgWhoRsp, &CWeiQiClient::HandleSocketExtension},
    {kMsgServerNotice, &CWeiQiClient::HandleSocketExtension},
    {kMsgHandicap, &CWeiQiClient::HandleSocketExtension},
    {kMsgLobbyHandicaps, &CWeiQiClient::HandleSocketExtension},
    {kMsgUndoOffer, &CWeiQiClient::HandleSocketExtension},
    {kMsgUndoResult, &CWeiQiClient::HandleSocketExtension},
    {kMsgRedirect, &CWeiQiClient::HandleSocketExtension},
    {kMsgTicketRsp, &CWeiQiClient::HandleSocketExtension},
    {0, nullptr},
};

// There is a single state, so the client accepts the same messages at any moment, whether or not a
// game is under way.
const STATE_MACHINE_T kClientTable[] = {
    {STATE_MACHINE_DEFAULT_STATE, kClientHandlers},
    {0, nullptr},
};

// A heap copy of a record for the local tables; null when the heap is exhausted.
template <class T>
T* HeapCopy(const T* r) {
    // The copy is owned by whichever table takes it and must go back through VEXO_FREE. It is made
    // byte by byte, so T has to be a plain record without constructors or owned memory.
    auto* copy = static_cast<T*>(VEXO_MALLOC(int(sizeof(T))));
    if (copy != nullptr)
        std::memcpy(copy, r, sizeof(T));
    return copy;
}

// The event carries its record's address as an integer. T must be the record that belongs to the
// event's type, and the result is good only while the sender keeps that record alive.
template <class T>
const T* Data(ModelEvent* e) {
    return reinterpret_cast<const T*>(e->data);
}

}  // namespace

// This name stands until ListGame, CreateGame or JoinGame stores the player's own.
CWeiQiClient::CWeiQiClient() {
    SetName(name, "NoName");
}

CWeiQiClient::~CWeiQiClient() {
    // No handler may run while the tables go.
    Stop();
    // These records came from HeapCopy as bare pointers, so clearing the vector alone would leak
    // them. The games are freed the same way by ClearInstances.
    for (GO_PLAYER_STATE_T* p : players)
        VEXO_FREE(p);
    players.clear();
    ClearInstances();
}

// The constructor's body sets neither the listener nor the state table, so this has to run before
// interface events or server messages can find their handlers.
void CWeiQiClient::init() {
    InitListener();
    DefineStateMachine();
}

void CWeiQiClient::InitListener() {
    // The callback is a static function; the context carries the object, and handleUIEvent casts
    // it back. The client must therefore outlive the listener's use.
    listener.callback = &CWeiQiClient::handleUIEvent;
    listener.context = this;
}

void CWeiQiClient::DefineStateMachine() {
    // The table is a constant with static lifetime, so the pointer needs no release.
    stateTable = kClientTable;
}

const STATE_MACHINE_T* CWeiQiClient::GetStateMachineTable() {
    return stateTable;
}

// ---- requests -----------------------------------------------------------------------------

void CWeiQiClient::handleUIEvent(void* client, ModelEvent* e) {
    auto* self = static_cast<CWeiQiClient*>(client);
    // Every request below reads its record through data, so an event without one is dropped here,
    // before the switch.
    if (e == nullptr || e->data == 0)
        return;
    switch (unsigned(e->type)) {
        case kMsgMoveChess:
            self->HandleUIMoveChess(Data<EVENT_MOVE_CHESS_T>(e));
            break;
        // The event's fields are taken apart because the request is built afresh, with its own
        // type and a copied name.
        case kMsgCreateGame: {
            const auto* r = Data<EVENT_CREATE_GAME_T>(e);
            self->HandleUICreateGame(r->name, r->side, int(r->size));
            break;
        }
        case kMsgJoinGame: {
            const auto* r = Data<EVENT_JOIN_GAME_T>(e);
            self->JoinGame(r->name, r->joinerSide, r->gameId);
            break;
        }
        case kMsgJoinGameRsp:
            self->JoinGameRsp(Data<EVENT_JOIN_GAME_RSP_T>(e));
            break;
        case kMsgListGames:
            self->ListGame(Data<EVENT_NAME_T>(e)->name);
            break;
        case kMsgInfoGame:
            self->InfoGame(Data<EVENT_INFO_GAME_T>(e)->gameId);
            break;
        case kMsgExitGame:
            self->ExitGame(Data<EVENT_EXIT_GAME_T>(e));
            break;
        // The interface's pass has an event type of its own, yet goes out as kMsgPlayerPass, the
        // same type under which the server's pass notices come in.
        case kEventUIPass:
            self->HandleUIPlayerPass(Data<EVENT_PLAYER_PASS_T>(e));
            break;
        case kMsgReqDianMu:
            self->HandleUIReqDianMu(Data<EVENT_REQ_DIANMU_T>(e));
            break;
        // These requests skip the typed records: the bytes and length go to SendExtension
        // untouched, so the interface must already have laid them out as the server reads them.
        case kMsgExtHello:
        case kMsgResign:
        case kMsgCreateGameExt:
        case kMsgJoinCancel:
        case kMsgMarkDead:
        case kMsgAcceptScore:
        case kMsgResumePlay:
        case kMsgObserve:
        case kMsgUnobserve:
        case kMsgSay:
        case kMsgListExt:
        case kMsgReclaim:
        case kMsgHistory:
        case kMsgFetchGame:
        case kMsgLogin:
        case kMsgRegister:
        case kMsgPasswd:
        case kMsgRank:
        case kMsgTop:
        case kMsgWho:
        case kMsgCreateHandicap:
        case kMsgUndoRequest:
        case kMsgUndoAnswer:
        case kMsgTicket:
            self->SendExtension(unsigned(e->type), Data<uint8_t>(e), e->length);
            break;
        default:
            break;
    }
}

// Unlike the requests below, this does not store the name in the client. The record's own type
// stays 0; the kind of message is what SendRecord is given.
void CWeiQiClient::HelloServer(const char* playerName) {
    EVENT_NAME_T hello{};
    hello.type = 0;
    CopyName(hello.name, playerName);
    SendRecord(kMsgHello, hello);
}

// Besides asking for the list, this makes playerName the client's current name.
void CWeiQiClient::ListGame(const char* playerName) {
    CopyName(name, playerName);
    EVENT_NAME_T request{};
    request.type = kMsgListGames;
    CopyName(request.name, playerName);
    SendRecord(kMsgListGames, request);
}

void CWeiQiClient::InfoGame(unsigned id) {
    SendRecord(kMsgInfoGame, EVENT_INFO_GAME_T{kMsgInfoGame, id});
}

// The side and size kept here are what was asked for. HandleSocketCreateGameRsp replaces them with
// what the server granted and adds the player and game ids, which are not known yet.
void CWeiQiClient::CreateGame(const char* playerName, unsigned s, int size) {
    CopyName(name, playerName);
    side = s;
    gameSize = unsigned(size);
    EVENT_CREATE_GAME_T request{};
    request.type = kMsgCreateGame;
    request.size = unsigned(size);
    request.side = s;
    CopyName(request.name, playerName);
    SendRecord(kMsgCreateGame, request);
}

void CWeiQiClient::HandleUICreateGame(const char* playerName, unsigned s, int size) {
    CreateGame(playerName, s, size);
}

// Only the name is stored: side, gameId and playerId stay as they were, since the server has not
// answered yet.
void CWeiQiClient::JoinGame(const char* playerName, unsigned value, unsigned id) {
    CopyName(name, playerName);
    EVENT_JOIN_GAME_T request{};
    request.type = kMsgJoinGame;
    request.joinerSide = value;
    CopyName(request.name, playerName);
    request.gameId = id;
    SendRecord(kMsgJoinGame, request);
}

// Sends this player's answer to someone's wish to join. The same message type also comes in from
// the server and is then relayed by HandleSocketJoinGameRsp.
void CWeiQiClient::JoinGameRsp(const EVENT_JOIN_GAME_RSP_T* answer) {
    SendRecord(kMsgJoinGameRsp, *answer);
}

void CWeiQiClient::ExitGame(const EVENT_EXIT_GAME_T* request) {
    SendRecord(kMsgExitGame, *request);
}

void CWeiQiClient::HandleUIMoveChess(const EVENT_MOVE_CHESS_T* move) {
    // The caller's record is const, so the type is set in a copy. Whatever type the interface
    // filled in, the server sees kMsgMoveChess.
    EVENT_MOVE_CHESS_T copy = *move;
    copy.type = kMsgMoveChess;
    SendRecord(kMsgMoveChess, copy);
}

void CWeiQiClient::HandleUIPlayerPass(const EVENT_PLAYER_PASS_T* pass) {
    SendRecord(kMsgPlayerPass, *pass);
}

void CWeiQiClient::HandleUIReqDianMu(const EVENT_REQ_DIANMU_T* request) {
    SendRecord(kMsgReqDianMu, *request);
}

// ---- local tables -------------------------------------------------------------------------

GO_PLAYER_STATE_T* CWeiQiClient::GetPlayerState(unsigned id) {
    // Id 0 means no player, so it is never looked up, even if a stored record should carry it.
    if (id == 0)
        return nullptr;
    for (GO_PLAYER_STATE_T* p : players) {
        if (p->playerId == id)
            return p;
    }
    return nullptr;
}

GO_INSTANCE_STATE_T* CWeiQiClient::GetGoInstance(unsigned id) {
    // As with players, 0 stands for no game. The pointer returned is still owned by the table.
    if (id == 0)
        return nullptr;
    for (GO_INSTANCE_STATE_T* g : games) {
        if (g->gameId == id)
            return g;
    }
    return nullptr;
}

// Updates the record with the same id or adds a new one. A known player is overwritten in place,
// so pointers handed out earlier stay valid and show the new state. The result is null only when a
// new record finds no memory.
GO_PLAYER_STATE_T* CWeiQiClient::UpdatePlayerState(const GO_PLAYER_STATE_T* r) {
    for (GO_PLAYER_STATE_T* p : players) {
        if (p->playerId == r->playerId) {
            *p = *r;
            return p;
        }
    }
    GO_PLAYER_STATE_T* copy = HeapCopy(r);
    if (copy != nullptr)
        players.push_back(copy);
    return copy;
}

// Works as UpdatePlayerState does, for games. The pointer returned lasts until RemoveInstance or
// ClearInstances frees the record, which the next game list does.
GO_INSTANCE_STATE_T* CWeiQiClient::UpdateInstance(const GO_INSTANCE_STATE_T* r) {
    for (GO_INSTANCE_STATE_T* g : games) {
        if (g->gameId == r->gameId) {
            *g = *r;
            return g;
        }
    }
    GO_INSTANCE_STATE_T* copy = HeapCopy(r);
    if (copy != nullptr)
        games.push_back(copy);
    return copy;
}

// Every pointer got from GetGoInstance or UpdateInstance dangles after this; look games up again
// by id.
void CWeiQiClient::ClearInstances() {
    for (GO_INSTANCE_STATE_T* g : games)
        VEXO_FREE(g);
    games.clear();
}

void CWeiQiClient::RemoveInstance(unsigned id) {
    for (auto it = games.begin(); it != games.end(); ++it) {
        if ((*it)->gameId == id) {
            VEXO_FREE(*it);
            games.erase(it);
            // erase leaves the iterator invalid, so the loop must end here. One record per call is
            // removed, and an unknown id changes nothing.
            return;
        }
    }
}

// Replaces the whole table with copies of the given records. They must not lie in the table
// itself, since the old ones are freed first. Unlike UpdateInstance, this does not merge records
// with equal ids.
int CWeiQiClient::RefreshInstances(const GO_INSTANCE_STATE_T* records, int count) {
    ClearInstances();
    for (int i = 0; i < count; ++i) {
        GO_INSTANCE_STATE_T* copy = HeapCopy(&records[i]);
        // A record that finds no memory is left out and the rest still go in; the result is 1
        // either way.
        if (copy != nullptr)
            games.push_back(copy);
    }
    return 1;
}

int CWeiQiClient::SendExtension(unsigned type, const uint8_t* data, int length) {
    // Message types below kMsgExtHello have typed requests of their own and are refused here. An
    // empty payload is refused too, so an extension request carries at least one byte.
    if (type < kMsgExtHello || data == nullptr || length <= 0)
        return WSOCK_BADARG;
    return SendMsgToServer(type, data, length);
}

// ---- message handlers ---------------------------------------------------------------------

template <class T>
int CWeiQiClient::Relay(CSocketStateMachine* m, CMsg* msg) {
    // The record lives on this stack frame and listeners get its address, so anything they want to
    // keep after the call must be copied.
    T record;
    if (!Payload(msg, record))
        return 0;
    // The event keeps the message's own type, which lets several messages share one record and
    // still be told apart.
    Self(m)->model.NotifyEvent(int(msg->GetMessageType()), reinterpret_cast<intptr_t>(&record),
                               int(sizeof record));
    return 1;
}

int CWeiQiClient::HandleSocketListGameRsp(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    unsigned char* data = nullptr;
    int length = msg->GetMessageData(data);
    EVENT_LIST_GAMES_RSP_HDR_T head;
    // A successful decode also shows that the payload holds the whole header, so the subtraction
    // below cannot wrap around.
    if (length < 0 || !Decode(data, size_t(length), head))
        return 0;
    CWeiQiClient* self = Self(m);
    // Only as many records as the payload holds.
    size_t fit =
        (size_t(length) - EVENT_LIST_GAMES_RSP_HDR_T::kWireSize) / GO_INSTANCE_STATE_T::kWireSize;
    // The count in the header is a claim and the payload's length the bound: a count of 10 with
    // bytes for 3 records gives 3.
    size_t n = std::min<size_t>(head.count, fit);
    // The old games go even when the new list is empty, so the table does not keep games the
    // server no longer lists.
    self->ClearInstances();
    std::vector<GO_INSTANCE_STATE_T> records(n);
    for (size_t i = 0; i < n; ++i) {
        // Records are packed at their wire size, which may differ from sizeof, so the offset is
        // reckoned with kWireSize.
        Decode(data + EVENT_LIST_GAMES_RSP_HDR_T::kWireSize + i * GO_INSTANCE_STATE_T::kWireSize,
               GO_INSTANCE_STATE_T::kWireSize, records[i]);
        self->UpdateInstance(&records[i]);
    }
    // The interface gets one block in memory layout, the header followed directly by the records,
    // so sizeof is used here instead of the wire sizes. The block is freed on return.
    size_t bytes = sizeof(EVENT_LIST_GAMES_RSP_HDR_T) + n * sizeof(GO_INSTANCE_STATE_T);
    std::vector<uint8_t> block(bytes);
    EVENT_LIST_GAMES_RSP_HDR_T out{kMsgListGamesRsp, n > 0 ? self->GetNumInstances() : 0};
    std::memcpy(block.data(), &out, sizeof out);
    if (n > 0)
        std::memcpy(block.data() + sizeof out, records.data(), n * sizeof records[0]);
    self->model.NotifyEvent(int(kMsgListGamesRsp), reinterpret_cast<intptr_t>(block.data()),
                            int(bytes));
    return 1;
}

int CWeiQiClient::HandleSocketCreateGameRsp(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    EVENT_CREATE_GAME_RSP_T reply;
    if (!Payload(msg, reply))
        return 0;
    CWeiQiClient* self = Self(m);
    // The client's fields are set before the event goes out, so a listener that reads them sees
    // the new game.
    self->side = reply.side;
    self->gameSize = reply.size;
    self->playerId = reply.playerId;
    self->gameId = reply.gameId;
    self->model.NotifyEvent(int(kMsgCreateGameRsp), reinterpret_cast<intptr_t>(&reply),
                            int(sizeof reply));
    return 1;
}

int CWeiQiClient::HandleSocketInfoGameRsp(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    EVENT_INFO_GAME_RSP_T reply;
    if (!Payload(msg, reply))
        return 0;
    CWeiQiClient* self = Self(m);
    // Zeroed, so black, white and game stay null unless filled below. The interface must expect
    // null for an empty seat, for a game not found and for a copy that found no memory.
    EVENT_INFO_GAME_UI_T ui{};
    ui.type = kMsgInfoGameRsp;
    ui.gameId = reply.gameId;
    ui.notFound = reply.notFound;
    if (reply.notFound != 1 && reply.gameId != 0) {
        // Player id 0 marks an empty seat, which must not become an entry in the player table.
        if (reply.black.playerId != 0)
            ui.black = self->UpdatePlayerState(&reply.black);
        if (reply.white.playerId != 0)
            ui.white = self->UpdatePlayerState(&reply.white);
        ui.game = self->UpdateInstance(&reply.game);
    }
    self->model.NotifyEvent(int(kMsgInfoGameRsp), reinterpret_cast<intptr_t>(&ui), int(sizeof ui));
    // Removed only after the event, so that a listener can still look up the old record by its id
    // while it learns that the game is gone.
    if (reply.notFound == 1)
        self->RemoveInstance(reply.gameId);
    return 1;
}

// This and the handlers after it, down to HandleSocketPlayerPass, differ only in the record they
// decode. Relay drops a payload that does not decode and leaves the client's own fields and tables
// alone.
int CWeiQiClient::HandleSocketJoinGameRsp(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    return Relay<EVENT_JOIN_GAME_RSP_T>(m, msg);
}
// Arrives in the same record that JoinGame sends, this time as another player's request; the
// interface answers it through JoinGameRsp.
int CWeiQiClient::HandleSocketJoinGame(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    return Relay<EVENT_JOIN_GAME_T>(m, msg);
}
int CWeiQiClient::HandleSocketStartGame(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    return Relay<EVENT_START_GAME_T>(m, msg);
}
// This message and the next two share one record, so a listener has to look at the event's type to
// know what happened.
int CWeiQiClient::HandleSocketExitGameRsp(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    return Relay<EVENT_GAME_NOTICE_T>(m, msg);
}
int CWeiQiClient::HandleSocketPlayerExit(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    return Relay<EVENT_GAME_NOTICE_T>(m, msg);
}
int CWeiQiClient::HandleSocketPlayerDisconnect(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    return Relay<EVENT_GAME_NOTICE_T>(m, msg);
}
int CWeiQiClient::HandleSocketGameUpdated(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    return Relay<EVENT_GAME_UPDATED_T>(m, msg);
}
int CWeiQiClient::HandleSocketMoveChess(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    return Relay<EVENT_MOVE_CHESS_T>(m, msg);
}
int CWeiQiClient::HandleSocketDragonDead(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    return Relay<EVENT_DRAGON_DEAD_T>(m, msg);
}
int CWeiQiClient::HandleSocketNextTurn(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    return Relay<EVENT_NEXT_TURN_T>(m, msg);
}
int CWeiQiClient::HandleSocketDianMuResult(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    return Relay<EVENT_DIANMU_RESULT_T>(m, msg);
}
int CWeiQiClient::HandleSocketPlayerPass(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    return Relay<EVENT_PLAYER_PASS_T>(m, msg);
}

// Hands the payload on undecoded, so the interface must check the length against the layout it
// expects for that type. The pointer leads into the message's own data and must not be kept once
// the message is gone.
int CWeiQiClient::HandleSocketExtension(CSocketStateMachine* m, winSocketEx*, CMsg* msg) {
    unsigned char* data = nullptr;
    const int length = msg->GetMessageData(data);
    if (length <= 0 || data == nullptr)
        return 0;
    Self(m)->model.NotifyEvent(int(msg->GetMessageType()), reinterpret_cast<intptr_t>(data),
                               length);
    return 1;
}
