// The game server: registries, sending, and the clean-up of broken connections.
#include "vexo/game/weiqi_server.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "game/server_accounts.h"
#include "game/server_archive.h"
#include "game/server_budgets.h"
#include "game/server_cluster.h"
#include "vexo/core/intrusive_list.h"
#include "vexo/game/protocol_cluster.h"
#include "vexo/game/protocol_ext.h"

using namespace vexo::game;

namespace {

// Maps each message type to its static handler. The entry with type 0 and a null handler closes
// the table, so new messages must be added above it.
const STATE_MACHINE_ENTRY_T kServerHandlers[] = {
    {kMsgCreateGame, &CWeiQiServer::HandleSocketCreateGame},
    {kMsgJoinGame, &CWeiQiServer::HandleSocketJoinGame},
    {kMsgJoinGameRsp, &CWeiQiServer::HandleSocketJoinGameRsp},
    {kMsgListGames, &CWeiQiServer::HandleSocketListGames},
    {kMsgInfoGame, &CWeiQiServer::HandleSocketInfoGame},
    {kMsgExitGame, &CWeiQiServer::HandleSocketExitGame},
    {kMsgMoveChess, &CWeiQiServer::HandleSocketUIMoveChess},
    {kMsgReqDianMu, &CWeiQiServer::HandleSocektReqDianMu},
    {kMsgHello, &CWeiQiServer::HandleSocketHello},
    {kMsgPlayerPass, &CWeiQiServer::HandleSocketPlayerPass},
    // Extensions: a connection that never sends them never hears of them.
    {kMsgExtHello, &CWeiQiServer::HandleExtHello},
    {kMsgResign, &CWeiQiServer::HandleResign},
    {kMsgCreateGameExt, &CWeiQiServer::HandleCreateGameExt},
    {kMsgJoinCancel, &CWeiQiServer::HandleJoinCancel},
    {kMsgMarkDead, &CWeiQiServer::HandleMarkDead},
    {kMsgAcceptScore, &CWeiQiServer::HandleAcceptScore},
    {kMsgResumePlay, &CWeiQiServer::HandleResumePlay},
    {kMsgObserve, &CWeiQiServer::HandleObserve},
    {kMsgUnobserve, &CWeiQiServer::HandleUnobserve},
    {kMsgSay, &CWeiQiServer::HandleSay},
    {kMsgListExt, &CWeiQiServer::HandleListExt},
    {kMsgReclaim, &CWeiQiServer::HandleReclaim},
    {kMsgHistory, &CWeiQiServer::HandleHistory},
    {kMsgFetchGame, &CWeiQiServer::HandleFetchGame},
    {kMsgLogin, &CWeiQiServer::HandleLogin},
    {kMsgRegister, &CWeiQiServer::HandleRegister},
    {kMsgPasswd, &CWeiQiServer::HandlePasswd},
    {kMsgRank, &CWeiQiServer::HandleRank},
    {kMsgTop, &CWeiQiServer::HandleTop},
    {kMsgWho, &CWeiQiServer::HandleWho},
    {kMsgCreateHandicap, &CWeiQiServer::HandleCreateHandicap},
    {kMsgUndoRequest, &CWeiQiServer::HandleUndoRequest},
    {kMsgUndoAnswer, &CWeiQiServer::HandleUndoAnswer},
    {kMsgTicket, &CWeiQiServer::HandleTicket},
    {0, nullptr},
};

// Every message is handled in the one default state. The zero entry ends this table as the null
// handler ends the one above.
const STATE_MACHINE_T kServerTable[] = {
    {STATE_MACHINE_DEFAULT_STATE, kServerHandlers},
    {0, nullptr},
};

// The player and table lists are linked through their records' own next/prev members.
auto Players(CWeiQiServer* s) {
    return vexo::core::ListOf(s->firstPlayer, s->lastPlayer, s->playerCount);
}
auto Tables(CWeiQiServer* s) {
    return vexo::core::ListOf(s->firstInstance, s->lastInstance, s->instanceCount);
}

}  // namespace

// Both links are allocated with nothrow, so either may be null afterwards. That is why the code
// tests accounts_ and cluster_ before it uses them.
CWeiQiServer::CWeiQiServer()
    : cluster_(new (std::nothrow) ClusterLink), accounts_(new (std::nothrow) AccountLink) {}

CWeiQiServer::~CWeiQiServer() {
    // No handler may run while the lists go, and no archive answer may come.
    Stop();
    if (archive_ && archive_->sink != nullptr)
        archive_->sink->Forget(this);
    // The book posts its answers to this object by pointer, so it is told to forget the server
    // before any member goes.
    if (accounts_ && accounts_->book != nullptr)
        accounts_->book->Forget(this);
    if (cluster_ && cluster_->directory != nullptr)
        cluster_->directory->Watch(nullptr, nullptr);
    // Tables go before players, so a table is still able to look at its seated players while it is
    // journaled and archived.
    while (firstInstance != nullptr)
        DeleteInstance(firstInstance);
    while (firstPlayer != nullptr) {
        CGoPlayer* p = firstPlayer;
        // RemovePlayer unlinks and also releases the player's name, but does not free the record.
        // The delete belongs to the caller.
        RemovePlayer(p);
        delete p;
    }
}

void CWeiQiServer::init() {
    nextGameId = 1;
    nextPlayerId = 0;
    InitListener();
    DefineStateMachine();
    SetTickInterval(GAME_TICK_MS);
    SetMaxPerAddress(GAME_DEFAULT_MAX_PER_ADDRESS);
    SetRegisterDeadline(GAME_DEFAULT_REGISTER_MS);
    // A full server closes connections that say nothing, then idle ones, for a
    // newcomer; never a player in a game.
    SetMakeRoom(true);
}

void CWeiQiServer::DefineStateMachine() {
    stateTable = kServerTable;
}

const STATE_MACHINE_T* CWeiQiServer::GetStateMachineTable() {
    return stateTable;
}

void CWeiQiServer::InitListener() {
    // The callback is a static function, so the server itself travels in the context and is cast
    // back in handleInstanceEvent.
    listener.callback = &CWeiQiServer::handleInstanceEvent;
    listener.context = this;
}

// ---- registries ---------------------------------------------------------------------------

void CWeiQiServer::AddPlayer(CGoPlayer* player) {
    Players(this).PushBack(player);
    // emplace leaves an existing entry for the same id untouched, which is why RemovePlayer
    // compares the pointer before it erases.
    playerById.emplace(player->GetPlayerId(), player);
    // A published copy of the list's count. It is stored after the list changes, here and in
    // RemovePlayer, so that the two agree.
    registeredCount.store(playerCount);
    NoteOnline(player, true);
}

// Takes the player out of the list, the id index and the name registers without deleting it. It
// returns 0 for a player that is not listed, so a second call changes nothing and callers can use
// the result to avoid freeing twice.
int CWeiQiServer::RemovePlayer(CGoPlayer* player) {
    if (!Players(this).Remove(player))
        return 0;
    auto at = playerById.find(player->GetPlayerId());
    if (at != playerById.end() && at->second == player)
        playerById.erase(at);
    registeredCount.store(playerCount);
    NoteOnline(player, false);
    ReleaseClusterName(player->name, player->GetPlayerId());
    return 1;
}

void CWeiQiServer::AddGoInstance(CGoInstance* instance) {
    ConnectDispatcher(instance);
    Tables(this).PushBack(instance);
    instanceById.emplace(instance->GetInstanceId(), instance);
}

// Unlinks the table without freeing it and returns the one after it, so a caller can go on walking
// the list. Null means either that the table was the last or that it was not listed.
CGoInstance* CWeiQiServer::RemoveGoInstance(CGoInstance* instance) {
    if (instance == nullptr)
        return nullptr;
    // Read before the removal, while the table still has its place in the list.
    CGoInstance* following = instance->next;
    if (!Tables(this).Remove(instance))
        return nullptr;
    auto at = instanceById.find(instance->GetInstanceId());
    if (at != instanceById.end() && at->second == instance)
        instanceById.erase(at);
    return following;
}

void CWeiQiServer::DeleteInstance(CGoInstance* instance) {
    RemoveGoInstance(instance);
    FreeInstance(instance);
}

// Expects a table that is already out of the registries. DeleteInstance does both steps at once,
// while DropSeat calls them apart to announce the change in between.
void CWeiQiServer::FreeInstance(CGoInstance* instance) {
    // Stopping with the tables kept: a game in play is adjourned, not abandoned.
    JournalGone(instance);
    if (archive_ && !adjourning_) {
        // A game that goes without a result is kept as abandoned.
        ArchiveTable(instance);
        archive_->games.erase(instance->GetInstanceId());
    }
    // Neither side may keep a listener record of the other once the table is gone.
    DetachDispatcher(instance);
    instance->DetachDispatcher(this);
    delete instance;
}

// Deletes the tables the player sits at, except keep, and announces each one. With a null keep
// none is spared. The result is 1 even when nothing was deleted.
int CWeiQiServer::RemoveOthersInstanceOfPlayer(CGoPlayer* player, CGoInstance* keep) {
    CGoInstance* t = firstInstance;
    while (t != nullptr) {
        // The next table is fetched first because t may be deleted in this round.
        CGoInstance* following = t->next;
        if (t != keep && t->IsPlayerAlreadIn(player)) {
            // The id is copied out because the broadcast comes after the table has been freed.
            unsigned id = t->GetInstanceId();
            DeleteInstance(t);
            BroadcastInstanceUpdate(id);
        }
        t = following;
    }
    return 1;
}

CGoPlayer* CWeiQiServer::GetPlayer(unsigned id) {
    // Id 0 stands for no player, so an empty seat's id can be looked up without a special case.
    if (id == 0)
        return nullptr;
    auto at = playerById.find(id);
    return at != playerById.end() ? at->second : nullptr;
}

// A linear search that returns the first match. A connection can carry several players, so
// HandleClientDown calls this repeatedly until none is left.
CGoPlayer* CWeiQiServer::GetPlayer(const winSocketEx* socket) {
    for (CGoPlayer* p = firstPlayer; p != nullptr; p = p->next) {
        if (p->GetSocket() == socket)
            return p;
    }
    return nullptr;
}

// The output is written in both cases: an unknown id gives a zeroed record and the result 0.
int CWeiQiServer::GetPlayerInfo(unsigned id, GO_PLAYER_STATE_T* out) {
    CGoPlayer* p = GetPlayer(id);
    if (p == nullptr) {
        *out = GO_PLAYER_STATE_T{};
        return 0;
    }
    p->GetInfo(out);
    return 1;
}

CGoInstance* CWeiQiServer::GetGoInstance(int id) {
    auto at = instanceById.find(unsigned(id));
    return at != instanceById.end() ? at->second : nullptr;
}

CGoInstance* CWeiQiServer::GetGoInstance(const winSocketEx* socket) {
    for (CGoInstance* t = firstInstance; t != nullptr; t = t->next) {
        if (t->IsME(socket))
            return t;
    }
    return nullptr;
}

// Sets how readily the connection may be closed to make room. The whole list is walked because
// several players can share a connection, and one seated player is enough: with one free and one
// seated, the class is kEngaged.
void CWeiQiServer::ClassifyConnection(winSocketEx* s) {
    if (s == nullptr)
        return;
    bool registered = false, seated = false;
    for (CGoPlayer* p = firstPlayer; p != nullptr; p = p->next) {
        if (p->GetSocket() == s) {
            registered = true;
            seated = seated || p->GetStatus() != kPlayerFree;
        }
    }
    using vexo::net::ConnectionClass;
    SetConnectionClass(s, seated       ? ConnectionClass::kEngaged
                          : registered ? ConnectionClass::kIdle
                                       : ConnectionClass::kUnregistered);
}

// ---- sending ------------------------------------------------------------------------------

void CWeiQiServer::SendTo(CGoPlayer* player, unsigned type, const uint8_t* data, int length) {
    // A player whose seat is being kept after a disconnect has no socket. Messages to it are
    // dropped here, so callers need not test for that.
    if (player != nullptr && player->GetSocket() != nullptr) {
        SendMsgToClient(player->GetSocket(), type, data, length);
    }
}

void CWeiQiServer::BroadcastMessage(unsigned type, const unsigned char* data, int length) {
    for (CGoPlayer* p = firstPlayer; p != nullptr; p = p->next)
        SendTo(p, type, data, length);
}

void CWeiQiServer::BroadcastInstanceUpdate(unsigned id) {
    uint8_t wire[EVENT_GAME_UPDATED_T::kWireSize];
    Encode(EVENT_GAME_UPDATED_T{kMsgGameUpdated, id}, wire);
    // Coalesced: a burst of lobby changes reaches each player in one send, still in order
    // with everything else that player is sent. A seated player that asked for quiet hears
    // its own table only: with every player hearing every table, the updates grow with the
    // square of the players.
    for (CGoPlayer* p = firstPlayer; p != nullptr; p = p->next) {
        // All three conditions must hold to skip a player. A quiet player seated at game 5 still
        // gets the update for game 5 but not the one for game 7, and hears of both again once its
        // status is free.
        const bool quiet =
            p->Speaks(kExtQuietSeated) && p->GetStatus() != kPlayerFree && p->GetInsatnceId() != id;
        if (p->GetSocket() != nullptr && !quiet)
            SendMsgCoalesced(p->GetSocket(), kMsgGameUpdated, wire, int(sizeof wire));
    }
}

void CWeiQiServer::SendPlayerExitEvent(CGoPlayer* to, CGoInstance* instance, unsigned playerId) {
    SendRecord(to, kMsgPlayerExit,
               EVENT_GAME_NOTICE_T{kMsgPlayerExit, instance->GetInstanceId(), playerId});
}

void CWeiQiServer::SendClientDownEvent(CGoPlayer* to, CGoInstance* instance, unsigned playerId) {
    // DropSeat passes on whatever GetRemainPlayer returns, so a null receiver is accepted here.
    if (to == nullptr)
        return;
    SendRecord(to, kMsgPlayerDisconnect,
               EVENT_GAME_NOTICE_T{kMsgPlayerDisconnect, instance->GetInstanceId(), playerId});
}

// Receives the events of every table connected through AddGoInstance. A game-over event leads to
// GameOver and a send request goes to its player. While holding_ is set, both are queued in held_
// in the order they came.
void CWeiQiServer::handleInstanceEvent(void* server, ModelEvent* event) {
    auto* self = static_cast<CWeiQiServer*>(server);
    // The length and the pointer are checked before the cast, so a short or empty event is never
    // read as a result record.
    if (event != nullptr && event->type == int(kEventGameOver) &&
        event->length >= int(sizeof(EXT_RESULT_T)) && event->data != 0) {
        const auto* r = reinterpret_cast<const EXT_RESULT_T*>(event->data);
        if (self->holding_) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(r);
            // The bytes are copied because the held entry outlives this call. The final true marks
            // the entry as a result, where a held message has false.
            self->held_.push_back({0, 0, std::vector<uint8_t>(bytes, bytes + sizeof *r), true});
            return;
        }
        self->GameOver(*r);
        return;
    }
    if (event == nullptr || event->type != int(kEventSendRequest) ||
        event->length < int(sizeof(GO_SEND_REQUEST_T)) || event->data == 0) {
        return;
    }
    const auto* req = reinterpret_cast<const GO_SEND_REQUEST_T*>(event->data);
    if (self->holding_) {
        // Nobody hears of it before its record is written.
        self->held_.push_back(
            {req->playerId, req->type,
             std::vector<uint8_t>(req->data, req->data + std::max(0, req->length)), false});
        return;
    }
    // The request names its receiver by id, not by pointer, so a request for a player that has
    // left finds nobody and is dropped.
    CGoPlayer* p = self->GetPlayer(req->playerId);
    if (p != nullptr)
        self->SendTo(p, req->type, req->data, req->length);
}

// Runs once a result is known: logs it, rates it, archives the table and closes its journal. The
// table must still be registered here, since rating and archiving look it up by its id.
void CWeiQiServer::GameOver(const EXT_RESULT_T& r) {
    // Indexed by the end reason, so the order must follow the reason codes. A code above kEndScore
    // uses entry 0 and prints no reason.
    static const char* const kWhy[] = {"", "resignation", "time", "score"};
    std::string line = "game " + std::to_string(r.gameId) + " ends: " +
                       (r.winner == GO_SIDE_BLACK   ? "black wins"
                        : r.winner == GO_SIDE_WHITE ? "white wins"
                                                    : "a draw") +
                       " by " + kWhy[r.reason <= kEndScore ? r.reason : 0];
    if (r.reason == kEndScore)
        line += " (black " + std::to_string(r.blackArea) + ", white " +
                std::to_string(r.whiteArea) + ", margin in tenths " + std::to_string(r.margin) +
                ")";
    Log(line);
    // Rating reads both players from their seats, so it depends on the game ending before a
    // leaver's seat is freed. CloseLeftGame and DropSeat keep that order.
    RateFinished(r);
    ArchiveTable(GetGoInstance(int(r.gameId)));
    JournalClosedWithoutArchive(r.gameId);
}

// ---- broken connection --------------------------------------------------------------------

void CWeiQiServer::HandleClientDown(winSocketEx* socket) {
    std::vector<CGoPlayer*> gone;
    // One reading of the clock serves every seat of the connection, so their grace periods end
    // together.
    const int64_t now = NowMs();
    // Logged before any seat or player is touched, because the loops below clear sockets and
    // unlink records.
    for (CGoPlayer* p = firstPlayer; p != nullptr; p = p->next) {
        if (p->GetSocket() == socket)
            Log("disconnect: " + Who(p, socket));
    }
    // Visits each table on which the connection holds a seat. A seat is either kept for the grace
    // period or given up through DropSeat, which also says which table to look at next.
    CGoInstance* t = firstInstance;
    while (t != nullptr) {
        CGoPlayer* dropped = SeatOf(t, socket);
        if (dropped == nullptr) {
            t = t->next;
            continue;
        }
        // A seat is kept if the grace period is on, the player can reconnect and holds a token,
        // and the game is still being played. Otherwise nobody could reclaim it or there is
        // nothing to come back to.
        if (graceMs_ > 0 && dropped->Speaks(kExtReconnect) && dropped->hasToken &&
            t->GetStatus() == kGamePlaying && t->GetPhase() != kPhaseEnded) {
            // The seat is kept for the grace period; the token on a new connection
            // reclaims it. The opponent, if it asked, is told how long it may wait.
            dropped->socket = nullptr;
            dropped->awayUntilMs = now + graceMs_;
            Log("seat kept for " + std::to_string(graceMs_ / 1000) + " s: player id " +
                std::to_string(dropped->GetPlayerId()) + " at game " +
                std::to_string(t->GetInstanceId()));
            // GetDuiJia takes a side and returns the player opposite it, so the dropped player's
            // own side is passed.
            CGoPlayer* other = t->GetDuiJia(dropped == t->GetPlayer(GO_SIDE_BLACK) ? GO_SIDE_BLACK
                                                                                   : GO_SIDE_WHITE);
            if (other != nullptr && other->Speaks(kExtReconnect)) {
                // The wait is rounded up to whole seconds: 1500 ms is sent as 2, so the opponent
                // is not told too short a time.
                SendRecord(other, kMsgOpponentAway,
                           EXT_AWAY_T{kMsgOpponentAway, t->GetInstanceId(), dropped->GetPlayerId(),
                                      (graceMs_ + 999) / 1000});
            }
            // The same table is looked at again without advancing. The kept seat now has a null
            // socket and no longer matches, so the loop ends unless the other seat belongs to this
            // connection too.
            continue;
        }
        t = DropSeat(t, dropped, gone);
    }
    // Every other player of the connection goes too: nothing could reach it any more.
    while (CGoPlayer* p = GetPlayer(socket)) {
        RemovePlayer(p);
        gone.push_back(p);
    }
    // Records are freed here and not in the loops, since a player dropped at one table may still
    // be referred to by another.
    DeletePlayers(gone);
    // These records are keyed by the socket's address. They must go with it, or a later connection
    // at the same address would inherit them.
    hellosOf_.erase(socket);
    if (budgets_)
        budgets_->lists.erase(socket);
    ForgetConnectionAccounts(socket);
}

CGoPlayer* CWeiQiServer::SeatOf(CGoInstance* t, const winSocketEx* s) {
    for (unsigned side : {GO_SIDE_WHITE, GO_SIDE_BLACK}) {
        CGoPlayer* p = t->GetPlayer(side);
        // The null test matters because a kept seat has a null socket, which a null s would
        // otherwise match.
        if (p != nullptr && p->GetSocket() == s && s != nullptr)
            return p;
    }
    return nullptr;
}

// Settles the game a player leaves, then resets the table for the next one. The leaver must still
// be seated, because its side decides the winner: if Black leaves, White wins.
void CWeiQiServer::CloseLeftGame(CGoInstance* t, CGoPlayer* leaver) {
    if (t->GetMoveCount() == 0 && t->GetPhase() == kPhasePlay)
        return;  // nothing was played: the newcomer starts where the game would have
    if (t->GetStatus() == kGamePlaying && t->GetPhase() != kPhaseEnded &&
        leaver->Speaks(kExtResign)) {
        // The leaver is still seated here, so it hears the result too; the game-over
        // event archives the game.
        const unsigned side = leaver == t->GetPlayer(GO_SIDE_BLACK) ? GO_SIDE_WHITE : GO_SIDE_BLACK;
        // The player is gone whether or not the journal takes it: the result stands.
        JournalEnd(t, side, kEndResign);
        t->EndGame(side, kEndResign, NowMs());
    } else if (t->GetPhase() != kPhaseEnded) {
        Log("game " + std::to_string(t->GetInstanceId()) + " abandoned by " +
            Who(leaver, leaver->GetSocket()));
        // Without a result the journal is told that the game is gone, so it does not stay open
        // there.
        JournalGone(t);
    }
    ArchiveTable(t);  // kept as abandoned when it has no result
    if (archive_)
        archive_->games.erase(t->GetInstanceId());
    // The reset comes after archiving, since it clears the game that was to be kept.
    t->Restart();
    // Watchers see the empty board the next game starts from.
    for (CGoPlayer* o : t->GetObservers())
        SendSnapshot(o, t);
}

// Frees one seat and returns the table to look at next: the following one if this table was
// deleted, or this same table if a player remains, because the connection may hold that seat too.
// Removed players are added to gone for the caller to free.
CGoInstance* CWeiQiServer::DropSeat(CGoInstance* t, CGoPlayer* dropped,
                                    std::vector<CGoPlayer*>& gone) {
    // The game is closed before the seat is freed, because CloseLeftGame needs to find the leaver
    // in it.
    CloseLeftGame(t, dropped);
    JournalSeatFreed(t, dropped);
    t->FreeSeatOf(dropped);
    const unsigned id = t->GetInstanceId();
    if (t->IsAllPlayerExit()) {
        t->DestroyInstance();
        // RemovePlayer returns 0 for a player already taken out, so nobody enters gone twice and
        // is freed twice.
        if (RemovePlayer(dropped))
            gone.push_back(dropped);
        CGoInstance* following = RemoveGoInstance(t);
        BroadcastInstanceUpdate(id);
        FreeInstance(t);
        return following;
    }
    SendClientDownEvent(t->GetRemainPlayer(), t, dropped->GetPlayerId());
    BroadcastInstanceUpdate(id);
    if (RemovePlayer(dropped))
        gone.push_back(dropped);
    // With one player left the table waits for a newcomer, and the clock is paused so that no time
    // runs against the one who stays.
    t->SetStatus(kGameWaiting);
    t->PauseClock(NowMs());
    return t;
}

// Frees the collected players, but first clears what tables may still hold of them: a pointer
// among the observers and pending joins under their id.
void CWeiQiServer::DeletePlayers(std::vector<CGoPlayer*>& gone) {
    for (CGoPlayer* p : gone) {
        for (CGoInstance* t = firstInstance; t != nullptr; t = t->next) {
            t->RemoveObserver(p);
            t->ForgetPendingJoinsOf(p->GetPlayerId());  // no answer may seat a gone player
        }
        delete p;
    }
    gone.clear();
}
