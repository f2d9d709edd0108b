// A cluster directory kept in memory, shared by several servers of one process (tests):
// MemoryCluster stands for the shared database, MemoryClusterDirectory is one node's view
// of it. Every call takes the cluster's one lock; changes are pushed to the watchers on
// the calling thread under that lock (a watcher only queues them).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vexo/core/export.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/game/cluster_directory.h"

namespace vexo::game {

// The shared part: nodes, tables, players, tickets, names and ids of every node.
class VEXO_API MemoryCluster {
  public:
    // The clock tickets expire by (ms; default the steady clock); before any node joins.
    void SetClock(std::function<int64_t()> nowMs) { nowMs_ = std::move(nowMs); }
    // Takes the lease of a node (a raised generation); its old tables are no longer its own.
    ClusterNode Join(const std::string& name, const std::string& host, uint32_t port,
                     uint32_t tlsPort);
    // Changes the address a node's players are sent to (a test knows it once it listens).
    void Advertise(const std::string& name, const std::string& host, uint32_t port,
                   uint32_t tlsPort);
    // The node's lease lapses: its players and names are dropped, its tables wait for a
    // node to take them over, and its watcher hears kLeaseLost.
    void Lapse(const std::string& name);
    // Node `taker` takes every table of the lapsed node `dead` over: its watcher hears
    // kTableAdopted with each table's records from `journal`. Returns the tables moved.
    unsigned TakeOver(const std::string& dead, const std::string& taker,
                      const TableJournal& journal);

  private:
    friend class MemoryClusterDirectory;
    struct Watcher {
        CLUSTER_CHANGED changed = nullptr;
        void* context = nullptr;
    };
    struct Ticket {
        ClusterTicket what;
        int64_t expiresMs = 0;
    };
    struct Name {
        std::string node;
        uint32_t playerId = 0;
    };
    int64_t Now() const;
    // Drops what a node published (under the lock).
    void Forget(const std::string& node) VEXO_REQUIRES(lock_);
    void ForgetPresence(const std::string& node) VEXO_REQUIRES(lock_);
    void Tell(const std::string& node, ClusterChange&& change) VEXO_REQUIRES(lock_);

    std::function<int64_t()> nowMs_;
    // Held only inside the calls below; a watcher runs under it and takes only its own
    // leaf lock.
    mutable CMutex lock_;
    std::map<std::string, ClusterNode> nodes_ VEXO_GUARDED_BY(lock_);
    std::map<uint32_t, ClusterTable> tables_ VEXO_GUARDED_BY(lock_);
    std::map<std::pair<std::string, uint32_t>, ClusterPlayer> players_ VEXO_GUARDED_BY(lock_);
    std::map<std::string, Ticket> tickets_ VEXO_GUARDED_BY(lock_);  // by the ticket's bytes
    std::map<std::string, Name> names_ VEXO_GUARDED_BY(lock_);      // by folded name
    std::map<std::string, Watcher> watchers_ VEXO_GUARDED_BY(lock_);
    std::set<std::string> lapsed_ VEXO_GUARDED_BY(lock_);
    uint32_t nextTable_ VEXO_GUARDED_BY(lock_) = 1;
    uint32_t nextPlayer_ VEXO_GUARDED_BY(lock_) = 1;
};

// One node's directory on a MemoryCluster (which must outlive it).
class VEXO_API MemoryClusterDirectory : public ClusterDirectory {
  public:
    // Joins the cluster as `name` with that address.
    MemoryClusterDirectory(MemoryCluster& cluster, const std::string& name, const std::string& host,
                           uint32_t port, uint32_t tlsPort = 0);
    ~MemoryClusterDirectory() override;
    ClusterNode Self() override;
    bool FindTable(uint32_t gameId, ClusterTable& table, ClusterNode& node) override;
    int FindSeat(const uint8_t hash[kTokenHashBytes], ClusterTable& table,
                 ClusterNode& node) override;
    std::vector<ClusterTable> OtherTables() override;
    std::vector<ClusterPlayer> OtherPlayers() override;
    bool Publish(std::vector<ClusterTable>&& tables, std::vector<uint32_t>&& goneTables,
                 std::vector<ClusterPlayer>&& players,
                 std::vector<uint32_t>&& gonePlayers) override;
    bool MakeTicket(const ClusterTicket& what, uint8_t out[kTicketBytes]) override;
    bool RedeemTicket(const uint8_t ticket[kTicketBytes], ClusterTicket& out) override;
    bool ReserveName(const std::string& folded, uint32_t playerId) override;
    void ReleaseName(const std::string& folded, uint32_t playerId) override;
    uint32_t TakeIds(ClusterIdKind kind, uint32_t count) override;
    void Watch(CLUSTER_CHANGED changed, void* context) override;

  private:
    MemoryCluster& cluster_;
    const std::string name_;
};

}  // namespace vexo::game
