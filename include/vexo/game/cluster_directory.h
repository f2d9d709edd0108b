// What the game server asks of the directory it shares with the other nodes of a cluster:
// this node's lease, every node's tables and players as the lobby shows them, one-time
// tickets for players moving between nodes, names unique across the cluster and ids no
// two nodes hand out twice. The server knows nothing of the storage: a host program
// (vexo-server) attaches a directory with CWeiQiServer::SetClusterDirectory.
//
// Threads: the server calls the directory on its message-handling thread; every call
// returns at once from the directory's current copy (a directory backed by a database
// keeps that copy on its own thread). Changes come on the directory's thread through the
// CLUSTER_CHANGED function given to Watch, which only queues them for the server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexo/game/protocol_accounts.h"
#include "vexo/game/protocol_cluster.h"
#include "vexo/game/protocol_ext.h"
#include "vexo/game/rating.h"
#include "vexo/game/table_journal.h"

namespace vexo::game {

// A node as the directory knows it: its name, its lease's generation (raised each time it
// takes a lease afresh) and the address its players are sent to.
struct ClusterNode {
    std::string name;         // unique in the cluster
    uint64_t generation = 0;  // of its lease now
    std::string host;         // at most kNodeHostBytes - 1 bytes
    uint32_t port = 0;        // plain (0: none)
    uint32_t tlsPort = 0;     // TLS (0: none)
};

// A table of some node, as its lobby entry and handicap (0: none), with the hashes of its
// seat tokens (HashSeatToken; zero where a seat has none) so that a player who comes back
// to another node is sent to this one.
struct ClusterTable {
    std::string node;                           // the node that plays it
    EXT_LOBBY_ENTRY_T entry;                    // as the lobby reply lists it
    uint32_t handicap = 0;                      // stones (0: none)
    uint8_t seatHash[2][kTokenHashBytes] = {};  // black's, white's
    uint32_t seatExt[2] = {};                   // the extension bits each seat's player spoke
};

// A player online on some node, as its who entry.
struct ClusterPlayer {
    std::string node;       // the node it is connected to
    EXT_WHO_ENTRY_T entry;  // as the who answer lists it
};

// What a ticket stands for: the player who may redeem it at `node`, what it asked for.
struct ClusterTicket {
    std::string node;      // the node that may redeem it
    std::string name;      // the player's name, as shown
    bool account = false;  // logged in to the account of that name
    Rating rating;         // the account's, when account
    uint32_t ext = 0;      // the extension bits it spoke
    uint32_t what = 0;     // kRedirect*
    uint32_t gameId = 0;   // the table of the redirect
    uint32_t side = 0;     // kRedirectJoin: the side asked for
};

// A change the directory pushes to the server.
struct ClusterChange {
    // What changed.
    enum Kind : uint32_t {
        kLeaseLost = 1,     // this node's lease lapsed: it owns nothing any more
        kTableGone = 2,     // gameId is no longer this node's (another node took it over)
        kTableAdopted = 3,  // this node took gameId over: `records` are its journal's
    };
    Kind kind = kLeaseLost;        // what changed
    uint32_t gameId = 0;           // the table (kTableGone, kTableAdopted)
    std::vector<uint8_t> records;  // kTableAdopted: the table's journal records
};
typedef void (*CLUSTER_CHANGED)(void* context, ClusterChange&& change);

// Which ids TakeIds hands out.
enum class ClusterIdKind : uint32_t { kTable = 1, kPlayer = 2 };

// The directory a host program keeps for one node (in memory for tests:
// cluster_memory.h; PostgreSQL: vexo-server's cluster_service.h).
class ClusterDirectory {
  public:
    virtual ~ClusterDirectory() = default;
    // This node as it holds its lease now.
    virtual ClusterNode Self() = 0;
    // The node that plays table gameId when it is another node's; false when no other
    // node lists it.
    virtual bool FindTable(uint32_t gameId, ClusterTable& table, ClusterNode& node) = 0;
    // The table of another node with a seat whose token has that hash: 1 (its node is
    // live), -1 (its node's lease lapsed and nobody took the table over yet), 0 none.
    virtual int FindSeat(const uint8_t hash[kTokenHashBytes], ClusterTable& table,
                         ClusterNode& node) = 0;
    // Every other node's tables (in id order) and players, as last published.
    virtual std::vector<ClusterTable> OtherTables() = 0;
    virtual std::vector<ClusterPlayer> OtherPlayers() = 0;
    // This node's tables and players that changed since its last call, and those gone;
    // false when they could not be written (the caller sends them again later).
    virtual bool Publish(std::vector<ClusterTable>&& tables, std::vector<uint32_t>&& goneTables,
                         std::vector<ClusterPlayer>&& players,
                         std::vector<uint32_t>&& gonePlayers) = 0;
    // A fresh ticket for `what` (random, one use, kTicketLifetimeMs); false when none
    // could be made.
    virtual bool MakeTicket(const ClusterTicket& what, uint8_t out[kTicketBytes]) = 0;
    // Takes a ticket made for this node: true once, within its lifetime.
    virtual bool RedeemTicket(const uint8_t ticket[kTicketBytes], ClusterTicket& out) = 0;
    // Holds a folded name for a player of this node: false when a player of another node
    // has it (a ticket of that player for this node moves the name here).
    virtual bool ReserveName(const std::string& folded, uint32_t playerId) = 0;
    // Lets the name go when this node's player `playerId` still holds it.
    virtual void ReleaseName(const std::string& folded, uint32_t playerId) = 0;
    // The first of `count` ids of that kind no node was given before; 0 when none.
    virtual uint32_t TakeIds(ClusterIdKind kind, uint32_t count) = 0;
    // Changes go to `changed` (null: none; an answer under way has returned when this
    // returns). The server calls it with null before it goes.
    virtual void Watch(CLUSTER_CHANGED changed, void* context) = 0;
};

}  // namespace vexo::game
