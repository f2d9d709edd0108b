// vexo-server's cluster directory in PostgreSQL (--node-name with --db postgresql://...):
// the nodes meet only through the database. Each node holds a lease (renewed every third
// of its length; a new generation each time it is taken), owns its tables (a row per
// table with the owner's generation), publishes its tables and players and tells the
// others with NOTIFY, and keeps a current copy of theirs; tickets and names are rows.
// When a node's lease lapses, one live node takes its tables over (rows locked with
// FOR UPDATE SKIP LOCKED, so that two nodes never take the same table) and reads them
// from the shared journal. Every journal write is fenced (JournalFence): it goes only
// while this node's lease holds and the tables are its own at its generation.
//
// The tables (component "cluster" of vexo_schema): vexo_nodes, vexo_table_owner,
// vexo_lobby, vexo_presence, vexo_names, vexo_tickets, vexo_ids.
//
// Threads: the server's handling thread calls the ClusterDirectory members (those that
// change rows wait for one round trip on a connection of their own, under its lock); the
// directory's thread renews the lease, listens, reloads the copy and takes tables over on
// a second connection, and calls the watcher (under the watch lock, which Watch takes).
// The journal calls Holds on its own connection inside its transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/game_archive.h"
#include "archive/pg_session.h"
#include "archive/schema_steps.h"
#include "archive/table_journal_pg.h"
#include "vexo/game/cluster_directory.h"

namespace vexo::app {

constexpr unsigned kDefaultLeaseMs = 5000;

struct PgClusterOptions {
    std::string conninfo;
    std::string node;  // this node's name (letters, digits, '-', '_', '.'; ≤ 63)
    std::string host;  // the address players are sent to
    uint32_t port = 0, tlsPort = 0;
    unsigned leaseMs = kDefaultLeaseMs;
    ArchiveLog log = nullptr;
    void* logContext = nullptr;
};

// The cluster's tables, for MigratePg (pg_schema.h).
const SchemaComponent& PgClusterSchema();

class PgCluster final : public game::ClusterDirectory, public JournalFence {
  public:
    // Connects, migrates, takes this node's lease (its tables from before a restart stay
    // its own, at the new generation) and starts the thread. Null with `error`.
    static std::unique_ptr<PgCluster> Open(const PgClusterOptions& options, std::string& error);
    // Close().
    ~PgCluster() override;
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // The journal tables taken over are read from (not owned; null: none); any thread.
    void SetJournal(PgJournal* journal);
    // Changes the ports players are sent to (a test knows them once it listens).
    bool Advertise(uint32_t port, uint32_t tlsPort);
    // True when the table was this node's when it opened (the journal restores those).
    bool OwnedAtOpen(uint32_t tableId) const;
    // Stops the thread and closes the connections; the lease is left to lapse (the
    // tables are taken over by the others). Idempotent.
    void Close();
    // Tables this node took over since Open.
    uint64_t TakenOver() const;

    game::ClusterNode Self() override;
    bool FindTable(uint32_t gameId, game::ClusterTable& table, game::ClusterNode& node) override;
    int FindSeat(const uint8_t hash[game::kTokenHashBytes], game::ClusterTable& table,
                 game::ClusterNode& node) override;
    std::vector<game::ClusterTable> OtherTables() override;
    std::vector<game::ClusterPlayer> OtherPlayers() override;
    bool Publish(std::vector<game::ClusterTable>&& tables, std::vector<uint32_t>&& goneTables,
                 std::vector<game::ClusterPlayer>&& players,
                 std::vector<uint32_t>&& gonePlayers) override;
    bool MakeTicket(const game::ClusterTicket& what, uint8_t out[game::kTicketBytes]) override;
    bool RedeemTicket(const uint8_t ticket[game::kTicketBytes], game::ClusterTicket& out) override;
    bool ReserveName(const std::string& folded, uint32_t playerId) override;
    void ReleaseName(const std::string& folded, uint32_t playerId) override;
    uint32_t TakeIds(game::ClusterIdKind kind, uint32_t count) override;
    void Watch(game::CLUSTER_CHANGED changed, void* context) override;
    bool Holds(PgSession& session, const std::vector<uint32_t>& tableIds) override;
    bool Statement(const std::vector<uint32_t>& tableIds, PgCall& call) override;

    struct State;

  private:
    explicit PgCluster(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vexo::app
