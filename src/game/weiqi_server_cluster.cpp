// The game server as one node of a cluster: ids and names from the shared directory, the
// lobby and who lists with every node's tables and players for the players who speak
// kExtCluster, redirects to the node that plays a table, and the tickets players bring
// along when they move.
//
// A client that does not speak kExtCluster never sees another node's table, player or
// message: to it this node is a server on its own.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "game/game_payload.h"
#include "game/server_accounts.h"
#include "game/server_archive.h"
#include "game/server_cluster.h"
#include "game/server_typed.h"
#include "vexo/game/player_names.h"

using namespace vexo::game;

namespace {

// Stops at kNameBytes - 1 bytes, so a field without a terminator is not read past its end.
std::string NameText(const char* field) {
    return std::string(field, strnlen(field, kNameBytes - 1));
}

// A redirect to `node` (no ticket yet).
EXT_REDIRECT_T RedirectTo(const ClusterNode& node, uint32_t what, uint32_t gameId) {
    // Zeroed first, so the side and ticket stay empty unless the caller fills them in.
    EXT_REDIRECT_T r{};
    r.type = kMsgRedirect;
    r.what = what;
    r.gameId = gameId;
    r.port = node.port;
    r.tlsPort = node.tlsPort;
    // A longer host is cut to kNodeHostBytes - 1 bytes, and the zeroed rest leaves a terminator
    // after it.
    std::memcpy(r.host, node.host.data(), std::min<size_t>(node.host.size(), kNodeHostBytes - 1));
    return r;
}

}  // namespace

// ---- settings and ids ----------------------------------------------------------------------

void CWeiQiServer::SetClusterDirectory(ClusterDirectory* directory) {
    if (!cluster_)
        return;
    // The old directory stops calling back before it is replaced; otherwise it could go on posting
    // changes to this server.
    if (cluster_->directory != nullptr)
        cluster_->directory->Watch(nullptr, nullptr);
    cluster_->directory = directory;
    if (directory != nullptr)
        directory->Watch(&CWeiQiServer::PostClusterChange, this);
}

// The other cluster methods use this as their test for a directory, so cluster_ may be
// dereferenced once it gives a nonzero value.
uint32_t CWeiQiServer::ClusterFeatures() const {
    return cluster_ && cluster_->directory != nullptr ? kExtCluster : 0u;
}

// Takes an id from the directory, or counts on locally if there is none to be had; an id of 0
// means none.
unsigned CWeiQiServer::GetNextPlayerId() {
    if (ClusterFeatures() != 0) {
        if (const uint32_t id = cluster_->TakeId(ClusterIdKind::kPlayer)) {
            // The local counter follows the highest id handed out. With the counter at 10 and 57
            // from the directory it becomes 57, so a later fallback gives 58 and not an id this
            // node has already used.
            nextPlayerId = std::max(nextPlayerId, id);
            return id;
        }
        Log("cluster: no player id from the directory; one of this node's own");
    }
    return ++nextPlayerId;
}

// Works as GetNextPlayerId does, with a counter of its own for tables.
unsigned CWeiQiServer::GetNextInstanceId() {
    if (ClusterFeatures() != 0) {
        if (const uint32_t id = cluster_->TakeId(ClusterIdKind::kTable)) {
            nextGameId = std::max(nextGameId, id);
            return id;
        }
        Log("cluster: no table id from the directory; one of this node's own");
    }
    return ++nextGameId;
}

// ---- names ---------------------------------------------------------------------------------

bool CWeiQiServer::ReserveClusterName(winSocketEx* s, const char* name, unsigned playerId) {
    // A server without a directory has no other nodes to ask, so the name counts as reserved.
    if (ClusterFeatures() == 0)
        return true;
    // Names are folded before they are reserved, so spellings that fold alike compete for one
    // entry.
    if (cluster_->directory->ReserveName(FoldName(NameText(name)), playerId))
        return true;
    LogRefusal(s, "a name online on another node from " + Who(nullptr, s));
    NoteRefusedHello(s, kWhyNameTaken);
    return false;
}

// Must fold the name just as ReserveClusterName does, or the directory would be asked to release a
// different entry.
void CWeiQiServer::ReleaseClusterName(const std::string& name, unsigned playerId) {
    if (ClusterFeatures() != 0)
        cluster_->directory->ReleaseName(FoldName(name), playerId);
}

// ---- redirects and tickets -----------------------------------------------------------------

int CWeiQiServer::Redirect(CGoPlayer* p, uint32_t what, uint32_t gameId, uint32_t side) {
    // Returns 1 once a redirect has been sent. On 0 the player has been told nothing, and the
    // caller still has to deal with the request.
    if (ClusterFeatures() == 0 || p == nullptr || !p->Speaks(kExtCluster))
        return 0;
    ClusterTable table;
    ClusterNode node;
    if (!cluster_->directory->FindTable(gameId, table, node))
        return 0;
    ClusterTicket ticket;
    // The ticket names the node it is meant for and carries the player's name, extensions and
    // request.
    ticket.node = node.name;
    ticket.name = NameText(p->name);
    ticket.ext = p->ext;
    ticket.what = what;
    ticket.gameId = gameId;
    ticket.side = side;
    // Only a player verified on this node travels as an account; a guest's ticket leaves the flag
    // unset. The rating is added only if one is known here.
    if (accounts_ && accounts_->verified.count(p->GetPlayerId()) != 0) {
        ticket.account = true;
        auto r = accounts_->ratingOf.find(p->GetPlayerId());
        if (r != accounts_->ratingOf.end())
            ticket.rating = r->second;
    }
    EXT_REDIRECT_T r = RedirectTo(node, what, gameId);
    r.side = side;
    // The ticket goes straight into the redirect record. If none can be made nothing is sent,
    // since the player would arrive without proof of name or account.
    if (!cluster_->directory->MakeTicket(ticket, r.ticket)) {
        Log("cluster: no ticket for " + Who(p, p->GetSocket()));
        return 0;
    }
    Log("redirect: " + Who(p, p->GetSocket()) + " to node " + node.name + " for game " +
        std::to_string(gameId));
    SendRecord(p, kMsgRedirect, r);
    return 1;
}

int CWeiQiServer::HandleTicket(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_TICKET_T, &CWeiQiServer::OnTicket>(m, s, msg);
}

// Serves two kinds of connection: a player already admitted here, and a socket whose claim to an
// account name is still open. For the second, a valid ticket takes the place of the proof the
// claim is waiting for.
int CWeiQiServer::OnTicket(CWeiQiServer* self, winSocketEx* s, EXT_TICKET_T& request) {
    if (self->ClusterFeatures() == 0)
        return 0;
    CGoPlayer* p = self->GetPlayer(s);
    // Without accounts_ this is an empty iterator. It is neither compared nor dereferenced then,
    // because claiming tests accounts_ first.
    auto claim = self->accounts_ ? self->accounts_->claims.find(s)
                                 : decltype(self->accounts_->claims.find(s)){};
    const bool claiming = self->accounts_ && claim != self->accounts_->claims.end();
    if (p == nullptr && !claiming)
        return 0;  // hello (38) comes first
    // With p null, the check above guarantees an open claim, so claim can be read here.
    const std::string name = p != nullptr ? NameText(p->name) : claim->second.name;
    ClusterTicket ticket;
    uint32_t status = kTicketOk;
    if (!self->cluster_->directory->RedeemTicket(request.ticket, ticket))
        status = kTicketUnknown;
    else if (FoldName(ticket.name) != FoldName(name) || (p == nullptr && !ticket.account))
        status = kTicketWrongName;  // an account's name is never taken on a guest's ticket
    // A claim becomes a player only now. If AdmitClaim gives none, the ticket is answered as
    // unknown although it was redeemed.
    if (status == kTicketOk && p == nullptr) {
        p = self->AdmitClaim(s, ticket.rating);
        if (p == nullptr)
            status = kTicketUnknown;
    } else if (status == kTicketOk && ticket.account) {
        // An account this node did not know yet (registered on another node a moment
        // ago): the ticket vouches for it as it does for a claim.
        self->VouchAccount(p, &ticket.rating);
    }
    if (status != kTicketOk) {
        self->LogRefusal(s, "a ticket that is not valid from " + Who(p, s));
        // Cleared so that the reply does not reveal the game or request of a ticket that was
        // refused.
        ticket = ClusterTicket{};
    } else {
        self->Log("ticket: " + Who(p, s) + " came from another node");
    }
    uint8_t wire[EXT_TICKET_RSP_T::kWireSize];
    Encode(EXT_TICKET_RSP_T{kMsgTicketRsp, status, ticket.gameId, ticket.what}, wire);
    // Sent to the socket and not through a player, as a refused claim has no player.
    self->SendMsgToClient(s, kMsgTicketRsp, wire, int(sizeof wire));
    return status == kTicketOk ? 1 : 0;
}

// ---- lobby and who -------------------------------------------------------------------------

int CWeiQiServer::ListCluster(CGoPlayer* p, winSocketEx* s, uint32_t after) {
    // Builds one lobby page from this node's tables and the others', in order of game id. With
    // after = 20 and tables 7, 21 and 34, the page holds 21 and 34; the last id of a page serves
    // as the next after.
    std::vector<ClusterTable> all;
    std::vector<ClusterTable> others;
    try {
        // Kept whole, including tables at or below after, because the total sent with the page
        // counts them too.
        others = cluster_->directory->OtherTables();
        const int64_t now = NowMs();
        for (CGoInstance* t = firstInstance; t != nullptr; t = t->next) {
            if (unsigned(t->GetInstanceId()) > after)
                all.push_back(
                    ClusterTable{std::string(), LobbyEntry(t, now), t->GetHandicap(), {}});
        }
        for (const ClusterTable& t : others) {
            if (t.entry.gameId > after)
                all.push_back(t);
        }
    } catch (const std::bad_alloc&) {
        return 0;  // the asker may ask again
    }
    // Sorted before the cut below. The other way round, this node's tables would fill the page
    // first and lower ids from other nodes would be skipped for good, since the next page starts
    // above the last id sent.
    std::sort(all.begin(), all.end(), [](const ClusterTable& a, const ClusterTable& b) {
        return a.entry.gameId < b.entry.gameId;
    });
    all.resize(std::min<size_t>(all.size(), kLobbyPageTables));
    // Charged for the page as cut, not for the whole cluster, and before anything is encoded or
    // sent.
    if (!ListAllowed(s, 12 + all.size() * EXT_LOBBY_ENTRY_T::kWireSize, true))
        return Refuse(p, s, kMsgListExt, 0, kWhyRateLimited);
    std::vector<EXT_LOBBY_ENTRY_T> entries;
    std::vector<EXT_LOBBY_HANDICAP_T> handicaps;
    for (const ClusterTable& t : all) {
        entries.push_back(t.entry);
        // Only tables with a handicap are noted. They go out after the page in a message of their
        // own, for those who speak kExtHandicap.
        if (t.handicap != 0)
            handicaps.push_back({t.entry.gameId, t.handicap});
    }
    std::vector<uint8_t> wire = EncodeLobby(uint32_t(instanceCount + others.size()), entries);
    SendTo(p, kMsgListExtRsp, wire.data(), int(wire.size()));
    if (p->Speaks(kExtHandicap)) {
        wire = EncodeLobbyHandicaps(handicaps);
        if (!wire.empty())
            SendTo(p, kMsgLobbyHandicaps, wire.data(), int(wire.size()));
    }
    return 1;
}

// The total grows by all the other nodes' players even if the list has no room for them. With one
// place left and five others, total rises by 5 and entries by 1.
void CWeiQiServer::AddOtherPlayers(std::vector<EXT_WHO_ENTRY_T>& entries, uint32_t& total) {
    const std::vector<ClusterPlayer> others = cluster_->directory->OtherPlayers();
    total += uint32_t(others.size());
    for (const ClusterPlayer& o : others) {
        if (entries.size() >= kMaxWhoEntries)
            break;
        entries.push_back(o.entry);
    }
}

// ---- publishing ----------------------------------------------------------------------------

void CWeiQiServer::PublishCluster(int64_t now) {
    // Sends the directory only what differs from the last state it accepted: new or changed tables
    // and players, and the ids of those that are gone.
    if (ClusterFeatures() == 0 || now < cluster_->nextPublishMs)
        return;
    // Set before the work, so an attempt that fails also waits a full kPublishMs before the next.
    cluster_->nextPublishMs = now + ClusterLink::kPublishMs;
    std::vector<ClusterTable> tables;
    std::vector<ClusterPlayer> players;
    std::vector<uint32_t> goneTables, gonePlayers;
    std::unordered_map<uint32_t, std::vector<uint8_t>> seenTables, seenPlayers;
    try {
        for (CGoInstance* t = firstInstance; t != nullptr; t = t->next) {
            ClusterTable c{std::string(), LobbyEntry(t, now), t->GetHandicap(), {}};
            // These bytes serve only for comparison: the encoded entry, the handicap and both
            // seats' token hashes. A change in any of them publishes the table again.
            std::vector<uint8_t> bytes = EncodeLobby(0, {c.entry});
            bytes.push_back(uint8_t(c.handicap));
            for (unsigned side : {GO_SIDE_BLACK, GO_SIDE_WHITE}) {
                CGoPlayer* p = t->GetPlayer(side);
                uint8_t* hash = c.seatHash[side == GO_SIDE_BLACK ? 0 : 1];
                if (p != nullptr && p->hasTokenHash) {
                    std::memcpy(hash, p->tokenHash, kTokenHashBytes);
                    c.seatExt[side == GO_SIDE_BLACK ? 0 : 1] = p->ext;
                }
                // Appended for an empty seat as well, so the layout stays fixed and a hash cannot
                // be taken for the other seat's.
                bytes.insert(bytes.end(), hash, hash + kTokenHashBytes);
            }
            auto was = cluster_->publishedTables.find(c.entry.gameId);
            if (was == cluster_->publishedTables.end() || was->second != bytes)
                tables.push_back(c);
            seenTables.emplace(c.entry.gameId, std::move(bytes));
        }
        for (CGoPlayer* p = firstPlayer; p != nullptr; p = p->next) {
            ClusterPlayer c{std::string(), WhoEntry(p)};
            std::vector<uint8_t> bytes = EncodeWho(0, {c.entry});
            auto was = cluster_->publishedPlayers.find(c.entry.playerId);
            if (was == cluster_->publishedPlayers.end() || was->second != bytes)
                players.push_back(c);
            seenPlayers.emplace(c.entry.playerId, std::move(bytes));
        }
        // Ids published before but not seen in this pass are gone. If 4 and 9 were published and 9
        // and 12 exist now, 12 goes out as new, 4 as gone, and 9 only if its bytes differ.
        for (const auto& [id, bytes] : cluster_->publishedTables) {
            if (seenTables.count(id) == 0)
                goneTables.push_back(id);
        }
        for (const auto& [id, bytes] : cluster_->publishedPlayers) {
            if (seenPlayers.count(id) == 0)
                gonePlayers.push_back(id);
        }
        // With nothing changed the directory is not called at all.
        if (tables.empty() && players.empty() && goneTables.empty() && gonePlayers.empty())
            return;
    } catch (const std::bad_alloc&) {
        return;  // the next tick tries again
    }
    // Unwritten (the database away), the same changes are found again at the next tick.
    if (!cluster_->directory->Publish(std::move(tables), std::move(goneTables), std::move(players),
                                      std::move(gonePlayers)))
        return;
    // Replaced only after Publish has accepted the changes; replacing them earlier would make a
    // failed write look published, and its changes would not be sent again.
    cluster_->publishedTables = std::move(seenTables);
    cluster_->publishedPlayers = std::move(seenPlayers);
}

// ---- changes -------------------------------------------------------------------------------

void CWeiQiServer::PostClusterChange(void* server, ClusterChange&& change) {
    // The callback given to Watch. It only queues the change under the lock, and
    // TakeClusterChanges acts on it later, so no table or player is touched from the directory's
    // thread.
    auto* self = static_cast<CWeiQiServer*>(server);
    if (self == nullptr || !self->cluster_)
        return;
    CLockGuard guard(self->cluster_->changesLock);
    try {
        self->cluster_->changes.push_back(change);
    } catch (const std::bad_alloc&) {
        // Lost; the lease check finds a lost lease again.
    }
}

// Applies the queued changes in the order they came, then tries again to redirect the players of
// tables that had no new owner yet.
void CWeiQiServer::TakeClusterChanges() {
    if (!cluster_)
        return;
    std::vector<ClusterChange> changes;
    {
        CLockGuard guard(cluster_->changesLock);
        // Swapped out so that the lock is not held while tables are deleted or restored below.
        changes.swap(cluster_->changes);
    }
    for (const ClusterChange& c : changes) {
        if (c.kind == ClusterChange::kLeaseLost) {
            Log("cluster: this node's lease lapsed: its tables are left to the others");
            // Ends only because LeaveLostTable takes the table off the list, which moves
            // firstInstance on to the next one.
            while (firstInstance != nullptr)
                LeaveLostTable(firstInstance);
        } else if (c.kind == ClusterChange::kTableGone) {
            Log("cluster: game " + std::to_string(c.gameId) + " is another node's now");
            // The table may already have gone from here, for instance through a lapsed lease
            // earlier in the same batch.
            if (CGoInstance* t = GetGoInstance(int(c.gameId)))
                LeaveLostTable(t);
        } else if (c.kind == ClusterChange::kTableAdopted) {
            // The records belong to a single table, so exactly 1 restored counts as success.
            const unsigned n = RestoreTables(c.records, takeOverGraceMs_);
            Log("cluster: game " + std::to_string(c.gameId) +
                (n == 1 ? " taken over" : " could not be taken over"));
        }
    }
    const int64_t now = NowMs();
    for (auto o = cluster_->orphans.begin(); o != cluster_->orphans.end();) {
        // The deadline is tested first, so an expired entry is dropped without asking the
        // directory again.
        const bool done = now >= o->second.untilMs ||
                          SendToNewOwner(o->first, o->second.seated, o->second.watching);
        o = done ? cluster_->orphans.erase(o) : std::next(o);
    }
}

// Returns false, with nothing sent, while the directory knows no owner for the table; the caller
// keeps the ids and asks again. Once an owner is known it returns true, even if some players could
// not be told.
bool CWeiQiServer::SendToNewOwner(uint32_t gameId, const std::vector<unsigned>& seated,
                                  const std::vector<unsigned>& watching) {
    ClusterTable table;
    ClusterNode node;
    if (!cluster_->directory->FindTable(gameId, table, node))
        return false;
    for (unsigned id : seated) {
        CGoPlayer* p = GetPlayer(id);
        // The ids may be some time old, so a player may have left or lost the connection by now.
        // Seated players get no ticket: they are sent to reclaim their seat, which
        // ReclaimElsewhere finds by token hash.
        if (p != nullptr && p->GetSocket() != nullptr && p->Speaks(kExtCluster))
            SendRecord(p, kMsgRedirect, RedirectTo(node, kRedirectReclaim, gameId));
    }
    // Watchers have no seat to reclaim, so they go through Redirect, which makes a ticket and
    // copes with a player who is gone.
    for (unsigned id : watching)
        Redirect(GetPlayer(id), kRedirectObserve, gameId, 0);
    return true;
}

// Gives up a table that another node now owns without ending the game: the seats are freed, the
// local copy is deleted and the players are pointed to the new owner.
void CWeiQiServer::LeaveLostTable(CGoInstance* t) {
    const uint32_t id = t->GetInstanceId();
    ClusterLink::Orphan orphan;
    std::vector<CGoPlayer*> gone;
    for (unsigned side : {GO_SIDE_BLACK, GO_SIDE_WHITE}) {
        CGoPlayer* p = t->GetPlayer(side);
        if (p == nullptr)
            continue;
        // Ids and not pointers, because the list may outlive the players while it waits among the
        // orphans.
        orphan.seated.push_back(p->GetPlayerId());
        p->SetStatus(kPlayerFree);
        p->SetInstanceId(0);
        // A seated player without a connection was kept only for this game. Such players are
        // collected here and deleted once the table is gone.
        if (p->GetSocket() == nullptr && RemovePlayer(p))
            gone.push_back(p);
    }
    for (CGoPlayer* o : t->GetObservers())
        orphan.watching.push_back(o->GetPlayerId());
    // The seats are emptied before DeleteInstance, so the deletion finds no players there whose
    // status was already reset above.
    t->whitePlayer = t->blackPlayer = nullptr;
    const bool was = adjourning_;
    adjourning_ = true;  // neither a journal record nor an archived game: it goes on there
    // Without its start note, ArchiveTable passes the game over.
    if (archive_)
        archive_->games.erase(id);
    DeleteInstance(t);
    // Put back to the earlier value and not simply to false, in case the server was already
    // adjourning.
    adjourning_ = was;
    DeletePlayers(gone);
    BroadcastInstanceUpdate(id);
    // Tried at once. If no owner is known yet, the lists wait up to kOrphanMs and
    // TakeClusterChanges tries again on each call.
    if (!SendToNewOwner(id, orphan.seated, orphan.watching)) {
        orphan.untilMs = NowMs() + ClusterLink::kOrphanMs;
        cluster_->orphans[id] = std::move(orphan);
    }
}

int CWeiQiServer::ReclaimElsewhere(winSocketEx* s, const uint8_t* tokenHash) {
    // Returns 0 if the reclaim is not answered here and the caller must go on with it, and 1 if it
    // has been dealt with.
    if (ClusterFeatures() == 0)
        return 0;
    ClusterTable table;
    ClusterNode node;
    // The result has three cases: 0 for no such seat, negative for a seat whose table is between
    // owners, and positive for one whose node is known.
    const int found = cluster_->directory->FindSeat(tokenHash, table, node);
    if (found == 0)
        return 0;
    // A reclaim comes on a fresh connection: what it speaks is what the seat's player
    // spoke (or what a player it registered first asked for).
    CGoPlayer* p = GetPlayer(s);
    // The directory matched one of the two seats, so if the hash is not that of seat 0 it belongs
    // to seat 1.
    const unsigned seat = std::memcmp(table.seatHash[0], tokenHash, kTokenHashBytes) == 0 ? 0 : 1;
    const uint32_t ext = p != nullptr ? p->ext : table.seatExt[seat];
    if ((ext & kExtCluster) == 0)
        return 0;
    if (found < 0) {
        // The player is told that the table is moving only if they speak kExtReasons. Either way
        // the reclaim counts as handled.
        if ((ext & kExtReasons) != 0) {
            uint8_t wire[EXT_REFUSED_T::kWireSize];
            Encode(EXT_REFUSED_T{kMsgExtRefused, kMsgReclaim, table.entry.gameId, kWhyTableMoving},
                   wire);
            SendMsgToClient(s, kMsgExtRefused, wire, int(sizeof wire));
        }
        return 1;
    }
    const EXT_REDIRECT_T r = RedirectTo(node, kRedirectReclaim, table.entry.gameId);
    Log("redirect: " + Who(p, s) + " to node " + node.name + " to reclaim a seat at game " +
        std::to_string(r.gameId));
    uint8_t wire[EXT_REDIRECT_T::kWireSize];
    Encode(r, wire);
    // Sent to the socket, as a fresh connection may have no player yet.
    SendMsgToClient(s, kMsgRedirect, wire, int(sizeof wire));
    return 1;
}
