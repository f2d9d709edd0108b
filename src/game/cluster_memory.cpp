// The in-memory cluster directory: one map per kind of thing a shared database would
// keep, under one lock.
#include "vexo/game/cluster_memory.h"

#include <sys/random.h>

#include <chrono>
#include <cstring>

#include "vexo/game/player_names.h"

namespace vexo::game {

namespace {

// The length is passed explicitly, so a ticket with zero bytes inside still gives a key of the
// full kTicketBytes.
std::string Key(const uint8_t* ticket) {
    return std::string(reinterpret_cast<const char*>(ticket), kTicketBytes);
}

// getrandom may deliver fewer bytes than asked for, so the loop moves out forward until none are
// left. On false the buffer may be partly written and must not be used.
bool FillTicket(uint8_t* out) {
    size_t n = kTicketBytes;
    while (n > 0) {
        const ssize_t got = getrandom(out, n, 0);
        if (got <= 0)
            return false;
        out += got;
        n -= size_t(got);
    }
    return true;
}

}  // namespace

// The fallback is a steady clock, so setting the wall clock neither expires nor revives a ticket.
// Its values have no fixed origin and are only good for comparing with each other.
int64_t MemoryCluster::Now() const {
    if (nowMs_)
        return nowMs_();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Starts the node afresh: what an earlier run under this name left in the tables, players and
// names is dropped, and the lapsed mark goes. The nodes_ entry itself stays, so generation counts
// on across joins and tells one run from the next.
ClusterNode MemoryCluster::Join(const std::string& name, const std::string& host, uint32_t port,
                                uint32_t tlsPort) {
    CLockGuard guard(lock_);
    Forget(name);
    lapsed_.erase(name);
    ClusterNode& n = nodes_[name];
    n.name = name;
    n.generation += 1;
    n.host = host.substr(0, kNodeHostBytes - 1);
    n.port = port;
    n.tlsPort = tlsPort;
    return n;
}

// Changes only the address. The generation and the node's tables stay, and a name that never
// joined is ignored rather than created.
void MemoryCluster::Advertise(const std::string& name, const std::string& host, uint32_t port,
                              uint32_t tlsPort) {
    CLockGuard guard(lock_);
    auto n = nodes_.find(name);
    if (n == nodes_.end())
        return;
    n->second.host = host.substr(0, kNodeHostBytes - 1);
    n->second.port = port;
    n->second.tlsPort = tlsPort;
}

// Players and names go at once, but the tables stay under the lapsed node's name: TakeOver finds
// them by it, and until then FindSeat can answer -1 for them. Join lifts the mark.
void MemoryCluster::Lapse(const std::string& name) {
    CLockGuard guard(lock_);
    lapsed_.insert(name);
    ForgetPresence(name);
    Tell(name, ClusterChange{ClusterChange::kLeaseLost, 0, {}});
}

unsigned MemoryCluster::TakeOver(const std::string& dead, const std::string& taker,
                                 const TableJournal& journal) {
    CLockGuard guard(lock_);
    unsigned moved = 0;
    for (auto& [id, t] : tables_) {
        if (t.node != dead)
            continue;
        t.node = taker;
        // One change goes out per table, with that table's journal records. If the dead node held
        // tables 4 and 9, the taker is told twice and the result is 2.
        Tell(taker, ClusterChange{ClusterChange::kTableAdopted, id, journal.RecordsOf(id)});
        ++moved;
    }
    return moved;
}

// The caller holds lock_, also while the callback runs. Since Watch takes the same lock, once
// another thread's Watch(nullptr, nullptr) has returned, no callback is still using the old
// context. A node without a watcher simply misses the change.
void MemoryCluster::Tell(const std::string& node, ClusterChange&& change) {
    auto w = watchers_.find(node);
    if (w != watchers_.end() && w->second.changed != nullptr)
        w->second.changed(w->second.context, std::move(change));
}

// The caller holds lock_. erase returns the following iterator, which is why the loop header has
// no increment.
void MemoryCluster::Forget(const std::string& node) {
    for (auto t = tables_.begin(); t != tables_.end();)
        t = t->second.node == node ? tables_.erase(t) : std::next(t);
    ForgetPresence(node);
}

void MemoryCluster::ForgetPresence(const std::string& node) {
    for (auto p = players_.begin(); p != players_.end();)
        p = p->first.first == node ? players_.erase(p) : std::next(p);
    for (auto n = names_.begin(); n != names_.end();)
        n = n->second.node == node ? names_.erase(n) : std::next(n);
}

MemoryClusterDirectory::MemoryClusterDirectory(MemoryCluster& cluster, const std::string& name,
                                               const std::string& host, uint32_t port,
                                               uint32_t tlsPort)
    : cluster_(cluster), name_(name) {
    cluster_.Join(name, host, port, tlsPort);
}

// Only the watcher goes, before its context can die. The node's tables, players and names stay in
// the cluster.
MemoryClusterDirectory::~MemoryClusterDirectory() {
    Watch(nullptr, nullptr);
}

ClusterNode MemoryClusterDirectory::Self() {
    CLockGuard guard(cluster_.lock_);
    return cluster_.nodes_[name_];
}

// Answers only for tables held by another node that has not lapsed. The outputs are written only
// on true.
bool MemoryClusterDirectory::FindTable(uint32_t gameId, ClusterTable& table, ClusterNode& node) {
    CLockGuard guard(cluster_.lock_);
    auto t = cluster_.tables_.find(gameId);
    if (t == cluster_.tables_.end() || t->second.node == name_ ||
        cluster_.lapsed_.count(t->second.node) != 0)
        return false;
    auto n = cluster_.nodes_.find(t->second.node);
    if (n == cluster_.nodes_.end())
        return false;
    table = t->second;
    node = n->second;
    return true;
}

// Returns 1 for a seat on a live node, -1 for one whose node has lapsed and 0 for none. With -1
// the table and node are filled in too, so the caller can tell a table awaiting takeover from an
// unknown token.
int MemoryClusterDirectory::FindSeat(const uint8_t hash[kTokenHashBytes], ClusterTable& table,
                                     ClusterNode& node) {
    CLockGuard guard(cluster_.lock_);
    for (const auto& [id, t] : cluster_.tables_) {
        const bool match = std::memcmp(t.seatHash[0], hash, kTokenHashBytes) == 0 ||
                           std::memcmp(t.seatHash[1], hash, kTokenHashBytes) == 0;
        auto n = cluster_.nodes_.find(t.node);
        if (t.node != name_ && match && n != cluster_.nodes_.end()) {
            table = t;
            node = n->second;
            return cluster_.lapsed_.count(t.node) != 0 ? -1 : 1;
        }
    }
    return 0;
}

std::vector<ClusterTable> MemoryClusterDirectory::OtherTables() {
    CLockGuard guard(cluster_.lock_);
    std::vector<ClusterTable> out;
    for (const auto& [id, t] : cluster_.tables_) {
        if (t.node != name_ && cluster_.lapsed_.count(t.node) == 0)
            out.push_back(t);
    }
    return out;
}

std::vector<ClusterPlayer> MemoryClusterDirectory::OtherPlayers() {
    CLockGuard guard(cluster_.lock_);
    std::vector<ClusterPlayer> out;
    for (const auto& [key, p] : cluster_.players_) {
        if (key.first != name_)
            out.push_back(p);
    }
    return out;
}

bool MemoryClusterDirectory::Publish(std::vector<ClusterTable>&& tables,
                                     std::vector<uint32_t>&& goneTables,
                                     std::vector<ClusterPlayer>&& players,
                                     std::vector<uint32_t>&& gonePlayers) {
    CLockGuard guard(cluster_.lock_);
    for (uint32_t id : goneTables) {
        auto t = cluster_.tables_.find(id);
        // After a takeover the table belongs to another node, and a late removal from the old
        // owner must not delete it.
        if (t != cluster_.tables_.end() && t->second.node == name_)
            cluster_.tables_.erase(t);
    }
    for (ClusterTable& t : tables) {
        t.node = name_;
        cluster_.tables_[t.entry.gameId] = std::move(t);
    }
    for (uint32_t id : gonePlayers)
        cluster_.players_.erase({name_, id});
    for (ClusterPlayer& p : players) {
        p.node = name_;
        cluster_.players_[{name_, p.entry.playerId}] = std::move(p);
    }
    return true;
}

bool MemoryClusterDirectory::MakeTicket(const ClusterTicket& what, uint8_t out[kTicketBytes]) {
    // The random bytes are drawn before the lock is taken, so a wait in getrandom holds up nobody
    // else.
    if (!FillTicket(out))
        return false;
    CLockGuard guard(cluster_.lock_);
    const int64_t now = cluster_.Now();
    // Tickets nobody redeems are swept here, so they do not pile up.
    for (auto t = cluster_.tickets_.begin(); t != cluster_.tickets_.end();)
        t = t->second.expiresMs <= now ? cluster_.tickets_.erase(t) : std::next(t);
    cluster_.tickets_[Key(out)] = MemoryCluster::Ticket{what, now + kTicketLifetimeMs};
    return true;
}

// A ticket works once: it is erased even when it has expired, in which case out is filled but the
// result is false. A ticket meant for another node is left in place for that node.
bool MemoryClusterDirectory::RedeemTicket(const uint8_t ticket[kTicketBytes], ClusterTicket& out) {
    CLockGuard guard(cluster_.lock_);
    auto t = cluster_.tickets_.find(Key(ticket));
    if (t == cluster_.tickets_.end() || t->second.what.node != name_)
        return false;
    const bool live = t->second.expiresMs > cluster_.Now();
    out = t->second.what;
    cluster_.tickets_.erase(t);
    return live;
}

bool MemoryClusterDirectory::ReserveName(const std::string& folded, uint32_t playerId) {
    CLockGuard guard(cluster_.lock_);
    auto n = cluster_.names_.find(folded);
    if (n == cluster_.names_.end()) {
        cluster_.names_[folded] = MemoryCluster::Name{name_, playerId};
        return true;
    }
    // Asking again for a name the same player holds succeeds; another player on this node is
    // refused.
    if (n->second.node == name_)
        return n->second.playerId == playerId;
    // A player moving here with a ticket takes its name along.
    const int64_t now = cluster_.Now();
    // The ticket is only looked at, not used up. It counts while it is still stored, that is,
    // before RedeemTicket erases it.
    for (const auto& [key, t] : cluster_.tickets_) {
        if (t.what.node == name_ && t.expiresMs > now && FoldName(t.what.name) == folded) {
            n->second = MemoryCluster::Name{name_, playerId};
            return true;
        }
    }
    return false;
}

void MemoryClusterDirectory::ReleaseName(const std::string& folded, uint32_t playerId) {
    CLockGuard guard(cluster_.lock_);
    auto n = cluster_.names_.find(folded);
    // Once a name has moved to another node or player, a late release by the former holder does
    // nothing.
    if (n != cluster_.names_.end() && n->second.node == name_ && n->second.playerId == playerId)
        cluster_.names_.erase(n);
}

uint32_t MemoryClusterDirectory::TakeIds(ClusterIdKind kind, uint32_t count) {
    CLockGuard guard(cluster_.lock_);
    uint32_t& next = kind == ClusterIdKind::kTable ? cluster_.nextTable_ : cluster_.nextPlayer_;
    // Written as a subtraction so the test itself cannot overflow. With next at 4294967290, a
    // count of 5 is granted and leaves next at 4294967295, while 6 is refused. As next never
    // wraps, 0 can stand for failure.
    if (count == 0 || next > UINT32_MAX - count)
        return 0;
    const uint32_t first = next;
    next += count;
    return first;
}

void MemoryClusterDirectory::Watch(CLUSTER_CHANGED changed, void* context) {
    CLockGuard guard(cluster_.lock_);
    if (changed == nullptr)
        cluster_.watchers_.erase(name_);
    else
        cluster_.watchers_[name_] = MemoryCluster::Watcher{changed, context};
}

}  // namespace vexo::game
