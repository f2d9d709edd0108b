// The cluster directory in PostgreSQL: the schema, the calls of the server's handling
// thread, and the thread that keeps the lease, the copy and the tables of lapsed nodes.
#include "cluster/pg_cluster.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "archive/pg_schema.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/game/player_names.h"

namespace vexo::app {

using namespace vexo::game;

namespace {

// Leases and ticket expiries are written and compared with clock_timestamp(), so only the
// database's clock counts and the nodes' own clocks need not agree. Unlike now(), it also moves on
// inside a transaction. Ids are bigint because the program's unsigned 32-bit ids do not fit a
// signed integer column.
const SchemaComponent kSchema{
    "cluster",
    {
        // 0 -> 1: nodes and their leases, who owns each table, what the lobby shows, the
        // players online, names held, tickets, and the ids handed out.
        "CREATE TABLE vexo_nodes ("
        " name text PRIMARY KEY,"
        " generation bigint NOT NULL,"
        " host text NOT NULL,"
        " port integer NOT NULL,"
        " tls_port integer NOT NULL,"
        " lease_until timestamptz NOT NULL);"
        "CREATE TABLE vexo_table_owner ("
        " table_id bigint PRIMARY KEY,"
        " node text NOT NULL,"
        " generation bigint NOT NULL);"
        "CREATE INDEX vexo_table_owner_node ON vexo_table_owner (node);"
        "CREATE TABLE vexo_lobby ("
        " table_id bigint PRIMARY KEY,"
        " node text NOT NULL,"
        " entry bytea NOT NULL);"  // lobby entry, handicap, seat hashes and bits
        "CREATE TABLE vexo_presence ("
        " node text NOT NULL,"
        " player_id bigint NOT NULL,"
        " entry bytea NOT NULL,"  // who entry
        " PRIMARY KEY (node, player_id));"
        "CREATE TABLE vexo_names ("
        " folded text PRIMARY KEY,"
        " node text NOT NULL,"
        " player_id bigint NOT NULL);"
        "CREATE TABLE vexo_tickets ("
        " ticket bytea PRIMARY KEY,"  // its hash (HashSeatToken)
        " node text NOT NULL,"
        " folded text NOT NULL,"
        " name text NOT NULL,"
        " account boolean NOT NULL,"
        " rating double precision NOT NULL,"
        " deviation double precision NOT NULL,"
        " volatility double precision NOT NULL,"
        " ext bigint NOT NULL,"
        " what integer NOT NULL,"
        " game_id bigint NOT NULL,"
        " side integer NOT NULL,"
        " expires timestamptz NOT NULL);"
        "CREATE TABLE vexo_ids (kind integer PRIMARY KEY, next bigint NOT NULL);"
        "INSERT INTO vexo_ids (kind, next) VALUES (1, 1), (2, 1);",
    }};

// ---- statements ---------------------------------------------------------------------------

const PgStatement kJoin{
    "cluster_join",
    "INSERT INTO vexo_nodes (name, generation, host, port, tls_port, lease_until) "
    "VALUES ($1, 1, $2, $3, $4, clock_timestamp() + $5 * interval '1 millisecond') "
    "ON CONFLICT (name) DO UPDATE SET generation = vexo_nodes.generation + 1, "
    "host = EXCLUDED.host, port = EXCLUDED.port, tls_port = EXCLUDED.tls_port, "
    "lease_until = EXCLUDED.lease_until RETURNING generation"};
// Runs in the transaction of the join and lifts this node's tables to the generation just made.
// Left at the old one, the fence would refuse their writes and other nodes would see them as let
// go.
const PgStatement kReown{"cluster_reown",
                         "UPDATE vexo_table_owner SET generation = $2 WHERE node = $1 "
                         "RETURNING table_id"};
// Changes no row in two cases: the lease has lapsed, or the name was joined again and carries a
// higher generation. A lapsed lease is never extended, since another node may already have taken
// its tables.
const PgStatement kRenew{"cluster_renew",
                         "UPDATE vexo_nodes SET lease_until = clock_timestamp() + $3 * "
                         "interval '1 millisecond' WHERE name = $1 AND generation = $2 "
                         "AND lease_until > clock_timestamp()"};
// A published table that has no owner row yet is not reported: only a row naming another node or
// another generation counts as a loss.
const PgStatement kLost{"cluster_lost",
                        "SELECT table_id FROM vexo_table_owner WHERE table_id = ANY($3::bigint[]) "
                        "AND (node <> $1 OR generation <> $2)"};
// Gives the milliseconds left instead of a timestamp, so that Reload can add them to this host's
// steady clock. A lapsed lease reads as 0.
const PgStatement kNodes{"cluster_nodes",
                         "SELECT name, generation, host, port, tls_port, "
                         "GREATEST(0, EXTRACT(EPOCH FROM lease_until - clock_timestamp()) * "
                         "1000)::bigint FROM vexo_nodes"};
const PgStatement kLobby{"cluster_lobby", "SELECT convert_to(node, 'UTF8'), entry FROM vexo_lobby",
                         true};
const PgStatement kPresence{"cluster_presence",
                            "SELECT convert_to(node, 'UTF8'), entry FROM vexo_presence", true};
// The tables of other nodes whose lease lapsed, or that a node lost when it took a new
// lease (a node does not take back what it let go: its players were sent elsewhere),
// while this node's own lease holds: locked, so that a table goes to one node only, and
// skipped while a journal write of its owner holds it.
const PgStatement kTakeOver{
    "cluster_take_over",
    "UPDATE vexo_table_owner o SET node = $1, generation = $2 FROM ("
    " SELECT o2.table_id, o2.node FROM vexo_table_owner o2 JOIN vexo_nodes n ON n.name = o2.node"
    " WHERE (n.lease_until < clock_timestamp() OR n.generation <> o2.generation)"
    " AND o2.node <> $1"
    " AND EXISTS (SELECT 1 FROM vexo_nodes me WHERE me.name = $1 AND me.generation = $2"
    " AND me.lease_until > clock_timestamp())"
    " ORDER BY o2.table_id LIMIT 100 FOR UPDATE OF o2 SKIP LOCKED) moving"
    " WHERE o.table_id = moving.table_id RETURNING o.table_id"};
// Has to run in the transaction of the takeover. kLobbyPut updates a row only when it already
// names the publishing node, so without this step the new owner's entries would be turned away.
const PgStatement kMoveLobby{"cluster_move_lobby",
                             "UPDATE vexo_lobby SET node = $1 WHERE table_id = ANY($2::bigint[])"};
// Clears the players and names of lapsed nodes. The node, owner and lobby rows stay, because the
// takeover finds the tables by joining owners to nodes and then moves their lobby rows. The two
// inner deletes run although the outer one never reads them, as PostgreSQL does with
// data-modifying WITH parts.
const PgStatement kSweep{
    "cluster_sweep",
    "WITH gone AS (SELECT name FROM vexo_nodes WHERE lease_until < clock_timestamp()),"
    " p AS (DELETE FROM vexo_presence WHERE node IN (SELECT name FROM gone)),"
    " n AS (DELETE FROM vexo_names WHERE node IN (SELECT name FROM gone))"
    " DELETE FROM vexo_tickets WHERE expires < clock_timestamp()"};
// Bound to the generation, so a process whose name has since been joined again changes no row and
// cannot overwrite its successor's ports.
const PgStatement kAdvertise{"cluster_advertise",
                             "UPDATE vexo_nodes SET port = $3, tls_port = $4 WHERE name = $1 "
                             "AND generation = $2"};
// Inside a transaction the notification goes out only at the commit, so listeners that reload on
// it find the new rows.
const PgStatement kNotify{"cluster_notify", "SELECT pg_notify('vexo_cluster', $1)"};
// Two guards stop a former owner: nothing is inserted when the owner row names another node, and
// an existing lobby row is updated only when it is this node's already. A table without an owner
// row passes the first guard. A refusal is no error, it just changes no row, so the rest of a
// Publish batch still goes through.
const PgStatement kLobbyPut{
    "cluster_lobby_put",
    "INSERT INTO vexo_lobby (table_id, node, entry) SELECT $1, $2, $3 WHERE NOT EXISTS ("
    " SELECT 1 FROM vexo_table_owner o WHERE o.table_id = $1 AND o.node <> $2) "
    "ON CONFLICT (table_id) DO UPDATE SET node = EXCLUDED.node, entry = EXCLUDED.entry "
    "WHERE vexo_lobby.node = EXCLUDED.node"};
// The node is part of the condition so that a late removal by a former owner leaves the new
// owner's row alone.
const PgStatement kLobbyGone{"cluster_lobby_gone",
                             "DELETE FROM vexo_lobby WHERE table_id = $1 AND node = $2"};
// The key includes the node, so a player passing from one node to another can have a row under
// both for a while, and neither node overwrites the other's.
const PgStatement kPresencePut{
    "cluster_presence_put",
    "INSERT INTO vexo_presence (node, player_id, entry) VALUES ($1, $2, $3) "
    "ON CONFLICT (node, player_id) DO UPDATE SET entry = EXCLUDED.entry"};
const PgStatement kPresenceGone{"cluster_presence_gone",
                                "DELETE FROM vexo_presence WHERE node = $1 AND player_id = $2"};
const PgStatement kTicketPut{
    "cluster_ticket_put",
    "INSERT INTO vexo_tickets (ticket, node, folded, name, account, rating, deviation, "
    "volatility, ext, what, game_id, side, expires) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
    "$9, $10, $11, $12, clock_timestamp() + $13 * interval '1 millisecond')"};
// Deleting and reading in one statement makes a ticket good for one use: of two calls with the
// same ticket only one gets the row. A ticket for another node is left in place. An expired one is
// deleted too, and the last column tells the caller that it came too late.
const PgStatement kTicketTake{
    "cluster_ticket_take",
    "DELETE FROM vexo_tickets WHERE ticket = $1 AND node = $2 RETURNING name, account::int, "
    "rating, deviation, volatility, ext, what, game_id, side, "
    "(expires > clock_timestamp())::int"};
// A name already held goes to the caller in three cases: the same player on the same node asks
// again, an unexpired ticket for that name leads to this node, or the holder's node has no live
// lease. Otherwise no row comes back. The ticket case needs the ticket still in its table, so the
// name has to be reserved before RedeemTicket deletes it.
const PgStatement kNamePut{
    "cluster_name_put",
    "INSERT INTO vexo_names (folded, node, player_id) VALUES ($1, $2, $3) "
    "ON CONFLICT (folded) DO UPDATE SET node = EXCLUDED.node, player_id = EXCLUDED.player_id "
    "WHERE (vexo_names.node = EXCLUDED.node AND vexo_names.player_id = EXCLUDED.player_id) "
    "OR EXISTS (SELECT 1 FROM vexo_tickets t WHERE t.node = EXCLUDED.node AND "
    "t.folded = EXCLUDED.folded AND t.expires > clock_timestamp()) "
    "OR NOT EXISTS (SELECT 1 FROM vexo_nodes n WHERE n.name = vexo_names.node AND "
    "n.lease_until > clock_timestamp()) RETURNING 1"};
// All three columns must match, so a release that arrives after the name went to another node or
// player removes nothing.
const PgStatement kNameGone{"cluster_name_gone",
                            "DELETE FROM vexo_names WHERE folded = $1 AND node = $2 AND "
                            "player_id = $3"};
// Hands out a block of consecutive ids. With next at 1 and a count of 100, next becomes 101 and 1
// comes back, so the caller owns 1 to 100. The row lock of the update makes nodes take turns, so
// blocks do not overlap. The bound keeps ids within 32 bits: a block that would reach it changes
// no row.
const PgStatement kIds{"cluster_ids",
                       "UPDATE vexo_ids SET next = next + $2 WHERE kind = $1 AND "
                       "next + $2 < 4294967295 RETURNING next - $2"};
// The fence, in one round trip: the lease holds (its row shared until the commit, so
// that no node takes the tables over meanwhile), the tables new to the database become
// this node's, and the others are its own at this generation (their rows shared too).
// The tables are found by their key alone (a plan by the node's index read every table of
// the node in each write). When the lease does not hold or a table is not this node's ($4: how many
// there are) it fails (vexo_fence_refused, of the journal's tables), which rolls the write back.
const PgStatement kFence{
    "cluster_fence",
    "WITH lease AS (SELECT 1 FROM vexo_nodes WHERE name = $1 AND generation = $2 AND"
    " lease_until > clock_timestamp() FOR SHARE),"
    " claimed AS (INSERT INTO vexo_table_owner (table_id, node, generation)"
    " SELECT unnest($3::bigint[]), $1, $2 WHERE EXISTS (SELECT 1 FROM lease)"
    " ON CONFLICT DO NOTHING RETURNING table_id),"
    " held AS (SELECT node, generation FROM vexo_table_owner WHERE table_id ="
    " ANY($3::bigint[]) FOR SHARE)"
    " SELECT CASE WHEN (SELECT count(*) FROM lease) = 1 AND (SELECT count(*) FROM claimed) +"
    " (SELECT count(*) FROM held WHERE node = $1 AND generation = $2) = $4 THEN 1"
    " ELSE vexo_fence_refused() END"};

// ---- rows ---------------------------------------------------------------------------------

constexpr size_t kTableTail = 4 + 2 * kTokenHashBytes + 8;

// Layout: the lobby entry as EncodeLobby writes a list of one, then a tail of fixed size with the
// handicap, both seat hashes and the two seat bit words. ReadTableRow must mirror any change here,
// and rows already stored have the old layout.
std::vector<uint8_t> TableRow(const ClusterTable& t) {
    std::vector<uint8_t> row = EncodeLobby(1, {t.entry});
    const size_t at = row.size();
    row.resize(at + kTableTail);
    PutU32LE(row.data() + at, t.handicap);
    std::memcpy(row.data() + at + 4, t.seatHash, sizeof t.seatHash);
    PutU32LE(row.data() + at + 4 + sizeof t.seatHash, t.seatExt[0]);
    PutU32LE(row.data() + at + 8 + sizeof t.seatHash, t.seatExt[1]);
    return row;
}

// False for a row that is too short or does not hold exactly one entry. The node is not part of
// the row: Reload fills it from its own column.
bool ReadTableRow(const std::vector<uint8_t>& row, ClusterTable& t) {
    if (row.size() < kTableTail)
        return false;
    // The tail is found from the end of the row, as the length of the encoded entry in front of it
    // is not stored.
    const size_t at = row.size() - kTableTail;
    uint32_t total = 0;
    std::vector<EXT_LOBBY_ENTRY_T> entries;
    if (!DecodeLobby(row.data(), at, total, entries) || entries.size() != 1)
        return false;
    t.entry = entries[0];
    t.handicap = GetU32LE(row.data() + at);
    std::memcpy(t.seatHash, row.data() + at + 4, sizeof t.seatHash);
    t.seatExt[0] = GetU32LE(row.data() + at + 4 + sizeof t.seatHash);
    t.seatExt[1] = GetU32LE(row.data() + at + 8 + sizeof t.seatHash);
    return true;
}

// {1,2,3} for a bigint[] parameter.
std::string IdArray(const std::vector<uint32_t>& ids) {
    // An empty list gives {}, a valid array that matches no row. Only digits and commas go in, so
    // nothing needs quoting.
    std::string text = "{";
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on the concatenation.
    for (uint32_t id : ids) {
        // Longer than the opening brace means an id is already there, so the comma goes between
        // ids only.
        if (text.size() > 1)
            text += ',';
        text += std::to_string(id);
    }
    text += '}';
    return text;
}

// Steady, so a change of the wall clock neither ends nor prolongs a lease in the copy. The values
// mean something in this process only and are not sent to the database.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

const SchemaComponent& PgClusterSchema() {
    return kSchema;
}

// ---- state --------------------------------------------------------------------------------

struct PgCluster::State {
    // Set in Open before the thread starts and not changed after, which is why both threads read
    // it without a lock.
    PgClusterOptions options;

    // The handling thread's connection.
    CMutex callLock;
    // A caller keeps callLock for its whole exchange, so the statements of two transactions cannot
    // mix on this connection. The directory's thread uses a session of its own. Where both locks
    // are needed, callLock is taken before copyLock; the reverse order could deadlock.
    PgSession call VEXO_GUARDED_BY(callLock);
    int64_t callRetryMs VEXO_GUARDED_BY(callLock) = 0;

    // This node as it holds its lease, and the copy of the others.
    struct Known {
        ClusterNode node;
        int64_t liveUntilMs = 0;  // steady clock
    };
    mutable CMutex copyLock;
    ClusterNode self VEXO_GUARDED_BY(copyLock);
    std::map<std::string, Known> nodes VEXO_GUARDED_BY(copyLock);
    std::map<uint32_t, ClusterTable> tables VEXO_GUARDED_BY(copyLock);
    std::vector<ClusterPlayer> players VEXO_GUARDED_BY(copyLock);
    // Filled by the join in Open alone. Later losses and takeovers do not change it, so it tells
    // what was this node's at the start, not what is now.
    std::set<uint32_t> ownedAtOpen VEXO_GUARDED_BY(copyLock);
    // Tables taken over are added as well. Publish removes those that ended, Round those lost to
    // another owner, and Join empties the set.
    std::set<uint32_t> mine VEXO_GUARDED_BY(copyLock);  // tables this node published

    CMutex watchLock;  // held while the watcher runs
    CLUSTER_CHANGED changed VEXO_GUARDED_BY(watchLock) = nullptr;
    void* changedContext VEXO_GUARDED_BY(watchLock) = nullptr;

    // Atomic because SetJournal may run while the thread is working. While it is null, tables
    // taken over are handed on without records.
    std::atomic<PgJournal*> journal{nullptr};
    std::atomic<uint64_t> takenOver{0};
    // Tables taken over whose records the journal could not read yet (the database away
    // a moment): read again at each round while they are still this node's. The
    // directory's thread only.
    std::vector<uint32_t> adoptLater;
    std::atomic<bool> stopping{false};
    int wakeFd = -1;
    std::thread thread;
    bool closed = false;

    // Called from the directory's thread and from the callers of the public methods with no common
    // lock, so options.log must bear being entered by two threads at once.
    void Log(const std::string& line) const {
        if (options.log != nullptr)
            options.log(options.logContext, ("cluster: " + line).c_str());
    }
    uint64_t Generation() {
        CLockGuard g(copyLock);
        return self.generation;
    }
    // Runs the watcher under watchLock, on the directory's thread. No copyLock or callLock is held
    // here, so the watcher may ask the directory for tables or nodes.
    void Tell(ClusterChange&& change) {
        CLockGuard g(watchLock);
        if (changed != nullptr)
            changed(changedContext, std::move(change));
    }
    // The handling thread's connection, connected again when it broke (at most once a
    // second); null when there is none.
    PgSession* Call() VEXO_REQUIRES(callLock);
    // Takes the lease (a new generation); with `reown`, this node's tables stay its own.
    bool Join(PgSession& s, bool reown, std::string& error);
    void Run();
    // One round of the thread: renew, learn of tables lost, take tables over, sweep.
    void Round(PgSession& s);
    void TakeOver(PgSession& s);
    // Reads a table taken over from the journal and hands it to the server; false (to be
    // tried again) when the records cannot be read now.
    bool Adopt(uint32_t id, uint64_t generation);
    void AdoptWaiting(uint64_t generation);
    void Reload(PgSession& s);
    bool Listen(PgSession& s, std::string& error);
};

// The pointer is good only while callLock is held, since a later call may replace the session
// behind it. After Close has begun there is no session any more.
PgSession* PgCluster::State::Call() {
    if (stopping.load())
        return nullptr;
    if (call.Ok())
        return &call;
    const int64_t now = SteadyMs();
    if (now < callRetryMs)
        return nullptr;
    // Set before the attempt, so a failed connect counts too and a database that is down does not
    // cost every call a new try.
    callRetryMs = now + 1000;
    std::string error;
    PgSession fresh;
    if (!fresh.Connect(options.conninfo, error)) {
        Log("the database cannot be reached: " + error);
        return nullptr;
    }
    // The broken session is replaced only once the new one is connected.
    call = std::move(fresh);
    return &call;
}

// The new generation and the reowned tables commit together, and self changes only after that.
// When a join fails after a lapse, self keeps the old generation, the next renewal changes no row,
// and Round comes back here to try again.
bool PgCluster::State::Join(PgSession& s, bool reown, std::string& error) {
    uint32_t port = options.port, tlsPort = options.tlsPort;
    {
        CLockGuard g(copyLock);
        // A rejoin writes the whole node row, so without this it would put the ports of the
        // options back over those set by Advertise.
        if (self.port != 0 || self.tlsPort != 0) {
            port = self.port;  // as advertised since
            tlsPort = self.tlsPort;
        }
    }
    if (!s.Command("BEGIN", error))
        return false;
    PgResult r = s.Run(kJoin, PgParams()
                                  .Text(options.node)
                                  .Text(options.host)
                                  .Int(port)
                                  .Int(tlsPort)
                                  .Int(options.leaseMs));
    if (!r.Ok() || r.Rows() != 1) {
        error = r.Message();
        s.Exec("ROLLBACK");
        return false;
    }
    const uint64_t generation = uint64_t(r.Int(0, 0));
    std::set<uint32_t> owned;
    // Skipped after a lapse. The owner rows then keep the old generation, which is how kTakeOver
    // knows them as let go and gives them to other nodes, though not to this one.
    if (reown) {
        PgResult o = s.Run(kReown, PgParams().Text(options.node).Int(int64_t(generation)));
        if (!o.Ok()) {
            error = o.Message();
            s.Exec("ROLLBACK");
            return false;
        }
        for (int i = 0; i < o.Rows(); ++i)
            owned.insert(uint32_t(o.Int(i, 0)));
    }
    s.Run(kNotify, PgParams().Text(options.node));
    if (!s.Command("COMMIT", error))
        return false;
    CLockGuard g(copyLock);
    self.name = options.node;
    self.generation = generation;
    self.host = options.host;
    self.port = port;
    self.tlsPort = tlsPort;
    if (reown)
        ownedAtOpen = std::move(owned);
    // Under the new generation nothing has been published yet; Publish fills the set again.
    mine.clear();
    return true;
}

bool PgCluster::State::Listen(PgSession& s, std::string& error) {
    return s.Command("LISTEN vexo_cluster", error);
}

// Reads everything before taking copyLock, so lookups do not wait for the database. When one of
// the three queries fails, the old copy stays as it is, and its leases still run out by the clock.
void PgCluster::State::Reload(PgSession& s) {
    PgResult n = s.Run(kNodes);
    PgResult l = s.Run(kLobby);
    PgResult p = s.Run(kPresence);
    if (!n.Ok() || !l.Ok() || !p.Ok())
        return;
    const int64_t now = SteadyMs();
    std::map<std::string, Known> nodes2;
    for (int i = 0; i < n.Rows(); ++i) {
        Known k;
        k.node.name = n.Text(i, 0);
        k.node.generation = uint64_t(n.Int(i, 1));
        k.node.host = n.Text(i, 2).substr(0, kNodeHostBytes - 1);
        k.node.port = uint32_t(n.Int(i, 3));
        k.node.tlsPort = uint32_t(n.Int(i, 4));
        // With the steady clock at 10000 and 4000 ms left, the node counts as live until 14000.
        // Without a later reload it then drops out of the lookups by itself.
        k.liveUntilMs = now + n.Int(i, 5);
        nodes2[k.node.name] = k;
    }
    std::map<uint32_t, ClusterTable> tables2;
    for (int i = 0; i < l.Rows(); ++i) {
        ClusterTable t;
        t.node = l.Text(i, 0);
        // A row that cannot be read is left out, and the rest of the copy is still renewed.
        if (ReadTableRow(l.Bytes(i, 1), t))
            tables2[t.entry.gameId] = t;
    }
    std::vector<ClusterPlayer> players2;
    for (int i = 0; i < p.Rows(); ++i) {
        ClusterPlayer c;
        c.node = p.Text(i, 0);
        const std::vector<uint8_t> row = p.Bytes(i, 1);
        uint32_t total = 0;
        std::vector<EXT_WHO_ENTRY_T> entries;
        if (DecodeWho(row.data(), row.size(), total, entries) && entries.size() == 1) {
            c.entry = entries[0];
            players2.push_back(c);
        }
    }
    // All three are exchanged under one lock, so a lookup never pairs tables of one reload with
    // nodes of another.
    CLockGuard g(copyLock);
    nodes = std::move(nodes2);
    tables = std::move(tables2);
    players = std::move(players2);
}

// Moves tables in one transaction and sets them up only after the commit, since before it the
// ownership could still be undone. The owner rows stay locked until their lobby rows have moved
// too.
void PgCluster::State::TakeOver(PgSession& s) {
    const uint64_t generation = Generation();
    std::string error;
    if (!s.Command("BEGIN", error))
        return;
    // Takes at most 100 tables a round; 250 waiting tables need three rounds if no other node
    // helps. The statement checks this node's lease itself, so a lease that lapsed since the
    // renewal yields no tables.
    PgResult r = s.Run(kTakeOver, PgParams().Text(options.node).Int(int64_t(generation)));
    std::vector<uint32_t> ids;
    for (int i = 0; r.Ok() && i < r.Rows(); ++i)
        ids.push_back(uint32_t(r.Int(i, 0)));
    if (!r.Ok() || ids.empty()) {
        s.Exec("ROLLBACK");
        return;
    }
    s.Run(kMoveLobby, PgParams().Text(options.node).Text(IdArray(ids)));
    s.Run(kNotify, PgParams().Text(options.node));
    if (!s.Command("COMMIT", error)) {
        Log("tables could not be taken over: " + error);
        return;
    }
    for (uint32_t id : ids) {
        {
            CLockGuard g(copyLock);
            // Entered before Adopt, because AdoptWaiting retries only tables found in this set and
            // the check for lost tables looks at nothing else.
            mine.insert(id);
        }
        if (!Adopt(id, generation))
            adoptLater.push_back(id);
    }
}

// The records are read first, and only then is the table counted and handed to the watcher. On
// failure nobody has been told, so the call can simply be repeated.
bool PgCluster::State::Adopt(uint32_t id, uint64_t generation) {
    ClusterChange c{ClusterChange::kTableAdopted, id, {}};
    std::string error;
    PgJournal* j = journal.load();
    if (j != nullptr && !j->Adopt(id, c.records, error)) {
        // Set up without its records the game would be lost: it waits, this node's.
        Log("game " + std::to_string(id) + " taken over; its records cannot be read yet: " + error);
        return false;
    }
    Log("game " + std::to_string(id) + " taken over at generation " + std::to_string(generation));
    ++takenOver;
    Tell(std::move(c));
    return true;
}

void PgCluster::State::AdoptWaiting(uint64_t generation) {
    // The list is emptied first: a table that fails again is appended to adoptLater while the loop
    // walks its own copy.
    std::vector<uint32_t> waiting = std::exchange(adoptLater, {});
    for (uint32_t id : waiting) {
        bool ours = false;
        {
            CLockGuard g(copyLock);
            // The table may have gone to another node while it waited; Round has then taken it out
            // of the set just before, and it is dropped here.
            ours = mine.count(id) != 0;
        }
        if (ours && !Adopt(id, generation))
            adoptLater.push_back(id);
    }
}

// The order matters. The lease is renewed first, because the later steps rest on it. Lost tables
// are removed before the waiting ones are retried, and the retry comes before the takeover, so a
// table whose records fail to load now is not tried twice in one round.
void PgCluster::State::Round(PgSession& s) {
    const uint64_t generation = Generation();
    PgResult r =
        s.Run(kRenew, PgParams().Text(options.node).Int(int64_t(generation)).Int(options.leaseMs));
    if (!r.Ok())
        return;  // the connection: the thread connects again
    // The statement went through but matched no row, which means the lease is gone. A broken
    // connection or a failed statement has already returned above and says nothing about the
    // lease.
    if (r.Changed() == 0) {
        // Lapsed: whatever this node had is the others' now. It goes on as a fresh node.
        Log("this node's lease lapsed (generation " + std::to_string(generation) + ")");
        adoptLater.clear();
        // The server hears of the loss before Join makes a new generation, so it can let its old
        // tables go before the node starts afresh.
        Tell(ClusterChange{ClusterChange::kLeaseLost, 0, {}});
        std::string error;
        if (!Join(s, false, error))
            Log("the lease cannot be taken again: " + error);
        return;
    }
    std::vector<uint32_t> published;
    {
        CLockGuard g(copyLock);
        // A copy, so that copyLock is not held during the query.
        published.assign(mine.begin(), mine.end());
    }
    if (!published.empty()) {
        PgResult lost = s.Run(
            kLost, PgParams().Text(options.node).Int(int64_t(generation)).Text(IdArray(published)));
        for (int i = 0; lost.Ok() && i < lost.Rows(); ++i) {
            const uint32_t id = uint32_t(lost.Int(i, 0));
            {
                CLockGuard g(copyLock);
                mine.erase(id);
            }
            // The journal lets go of the table before the server is told that it is gone.
            if (PgJournal* j = journal.load())
                j->Drop(id);
            Tell(ClusterChange{ClusterChange::kTableGone, id, {}});
        }
    }
    AdoptWaiting(generation);
    TakeOver(s);
    s.Run(kSweep);
}

void PgCluster::State::Run() {
    PgSession s;
    // A third of the lease, so a late or failed renewal leaves time for another. A lease of 6000
    // ms is renewed every 2000 ms; one of 90 ms would give 30 and is raised to 50.
    const int64_t period = std::max<int64_t>(50, options.leaseMs / 3);
    int64_t nextRound = 0, retryMs = 0;
    while (!stopping.load()) {
        const int64_t now = SteadyMs();
        if (!s.Ok()) {
            std::string error;
            if (now >= retryMs) {
                retryMs = now + 500;
                PgSession fresh;
                // LISTEN comes before the first Reload. A change committed between the two then
                // still sends a notification; the other way round it would go unnoticed until the
                // next round.
                if (fresh.Connect(options.conninfo, error) && Listen(fresh, error)) {
                    s = std::move(fresh);
                    Reload(s);
                } else {
                    Log("the database cannot be reached: " + error);
                }
            }
        }
        bool dirty = false;
        if (s.Ok() && now >= nextRound) {
            nextRound = now + period;
            Round(s);
            dirty = true;
        }
        // poll ignores a negative descriptor, so while there is no connection only the wake
        // descriptor and the timeout end the wait.
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {s.Ok() ? PQsocket(s.get()) : -1, POLLIN, 0}};
        // Sleeps until the next round when connected, or until the next attempt to connect when
        // not. A time already past gives 0, not a negative value, which poll would take as no
        // timeout.
        const int64_t wait = std::max<int64_t>(0, (s.Ok() ? nextRound : retryMs) - SteadyMs());
        // After a round the wait is skipped, so that what the round changed reaches the copy at
        // once.
        if (!dirty)
            poll(fds, 2, int(std::min<int64_t>(wait, period)));
        if (s.Ok() && PQconsumeInput(s.get()) == 1) {
            // Takes every notification that has arrived before reloading, so ten of them cost one
            // Reload. The payload is not looked at, and libpq leaves freeing each one to the
            // caller.
            while (PGnotify* n = PQnotifies(s.get())) {
                dirty = true;
                PQfreemem(n);
            }
        }
        if (s.Ok() && dirty)
            Reload(s);
    }
}

// ---- the directory ------------------------------------------------------------------------

PgCluster::PgCluster(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Connects, brings the schema up and joins before the thread starts, so Self, OwnedAtOpen and the
// fence have their generation as soon as this returns. Null on failure, with the reason in error.
std::unique_ptr<PgCluster> PgCluster::Open(const PgClusterOptions& options, std::string& error) {
    if (options.node.empty() || options.node.size() > 63 || options.host.size() >= kNodeHostBytes) {
        error = "a node needs a name (at most 63 bytes) and an address (at most 63 bytes)";
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->options = options;
    {
        CLockGuard g(state->callLock);
        if (!state->call.Connect(options.conninfo, error) ||
            !MigratePg(state->call, kSchema, error) || !state->Join(state->call, true, error))
            return nullptr;
    }
    state->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd < 0) {
        error = "no eventfd";
        return nullptr;
    }
    std::unique_ptr<PgCluster> cluster(new PgCluster(std::move(state)));
    // The thread works on the bare State pointer. The destructor calls Close, which joins the
    // thread before state_ is released.
    State* s = cluster->state_.get();
    s->Log("node " + options.node + " at generation " + std::to_string(s->Generation()) +
           ", lease " + std::to_string(options.leaseMs) + " ms");
    s->thread = std::thread([s] { s->Run(); });
    return cluster;
}

PgCluster::~PgCluster() {
    Close();
}

// The node row is not removed: the lease runs out by itself. A process that opens again under the
// same name takes back the tables no other node took meanwhile. Must not be called from the
// watcher, which runs on the thread joined here.
void PgCluster::Close() {
    State& s = *state_;
    if (s.closed)
        return;
    s.closed = true;
    s.stopping.store(true);
    if (s.wakeFd >= 0) {
        const uint64_t one = 1;
        // The thread never reads the descriptor, so it stays readable and the wait ends even if
        // this write comes before the poll.
        [[maybe_unused]] ssize_t n = write(s.wakeFd, &one, sizeof one);
    }
    if (s.thread.joinable())
        s.thread.join();
    // Closed only after the join, as the thread may still be polling it.
    if (s.wakeFd >= 0)
        close(s.wakeFd);
    s.wakeFd = -1;
    CLockGuard g(s.callLock);
    s.call = PgSession();
}

bool PgCluster::Advertise(uint32_t port, uint32_t tlsPort) {
    State& st = *state_;
    CLockGuard g(st.callLock);
    PgSession* s = st.Call();
    if (s == nullptr)
        return false;
    const uint64_t generation = st.Generation();
    PgResult r =
        s->Run(kAdvertise,
               PgParams().Text(st.options.node).Int(int64_t(generation)).Int(port).Int(tlsPort));
    if (!r.Ok() || r.Changed() != 1)
        return false;
    s->Run(kNotify, PgParams().Text(st.options.node));
    // The ports are kept here only after the database took them, so a later rejoin repeats what
    // was really advertised.
    CLockGuard c(st.copyLock);
    st.self.port = port;
    st.self.tlsPort = tlsPort;
    return true;
}

// Does not wait for a use in progress: the thread may have loaded the old pointer already. A
// journal must therefore live until Close has joined the thread.
void PgCluster::SetJournal(PgJournal* journal) {
    state_->journal.store(journal);
}

bool PgCluster::OwnedAtOpen(uint32_t tableId) const {
    CLockGuard g(state_->copyLock);
    return state_->ownedAtOpen.count(tableId) != 0;
}

uint64_t PgCluster::TakenOver() const {
    return state_->takenOver.load();
}

ClusterNode PgCluster::Self() {
    CLockGuard g(state_->copyLock);
    return state_->self;
}

// Finds tables of other live nodes only; this node's own give false, as do those of a node whose
// lease ran out in the copy. Both outputs are left alone on false.
bool PgCluster::FindTable(uint32_t gameId, ClusterTable& table, ClusterNode& node) {
    State& s = *state_;
    CLockGuard g(s.copyLock);
    auto t = s.tables.find(gameId);
    if (t == s.tables.end() || t->second.node == s.options.node)
        return false;
    auto n = s.nodes.find(t->second.node);
    if (n == s.nodes.end() || n->second.liveUntilMs <= SteadyMs())
        return false;
    table = t->second;
    node = n->second.node;
    return true;
}

// Returns 1 when the seat is at another live node, 0 when no table in the copy has it, and -1 when
// the table is known but cannot be reached now, so the caller should ask again. The table is
// filled for 1 and -1, the node for 1 only.
int PgCluster::FindSeat(const uint8_t hash[kTokenHashBytes], ClusterTable& table,
                        ClusterNode& node) {
    State& s = *state_;
    CLockGuard g(s.copyLock);
    for (const auto& [id, t] : s.tables) {
        if (std::memcmp(t.seatHash[0], hash, kTokenHashBytes) != 0 &&
            std::memcmp(t.seatHash[1], hash, kTokenHashBytes) != 0)
            continue;
        table = t;
        // This node's own, not set up yet (taken over a moment ago): ask again.
        if (t.node == s.options.node)
            return -1;
        auto n = s.nodes.find(t.node);
        if (n == s.nodes.end() || n->second.liveUntilMs <= SteadyMs())
            return -1;
        node = n->second.node;
        return 1;
    }
    return 0;
}

// Tables of a lapsed node disappear from the list at once, although their lobby rows stay until
// some node takes them over. The result is a copy, so the caller holds no lock while using it.
std::vector<ClusterTable> PgCluster::OtherTables() {
    State& s = *state_;
    CLockGuard g(s.copyLock);
    const int64_t now = SteadyMs();
    std::vector<ClusterTable> out;
    for (const auto& [id, t] : s.tables) {
        auto n = s.nodes.find(t.node);
        if (t.node != s.options.node && n != s.nodes.end() && n->second.liveUntilMs > now)
            out.push_back(t);
    }
    return out;
}

std::vector<ClusterPlayer> PgCluster::OtherPlayers() {
    State& s = *state_;
    CLockGuard g(s.copyLock);
    const int64_t now = SteadyMs();
    std::vector<ClusterPlayer> out;
    for (const ClusterPlayer& p : s.players) {
        auto n = s.nodes.find(p.node);
        if (p.node != s.options.node && n != s.nodes.end() && n->second.liveUntilMs > now)
            out.push_back(p);
    }
    return out;
}

bool PgCluster::Publish(std::vector<ClusterTable>&& tables, std::vector<uint32_t>&& goneTables,
                        std::vector<ClusterPlayer>&& players, std::vector<uint32_t>&& gonePlayers) {
    State& st = *state_;
    {
        // This block ends before callLock is taken, which keeps the order of the two locks. The
        // set changes even if the database cannot be reached.
        CLockGuard g(st.copyLock);
        for (const ClusterTable& t : tables)
            st.mine.insert(t.entry.gameId);
        for (uint32_t id : goneTables)
            st.mine.erase(id);
    }
    CLockGuard g(st.callLock);
    PgSession* s = st.Call();
    std::string error;
    if (s == nullptr || !s->Command("BEGIN", error))
        return false;
    const std::string& me = st.options.node;
    // After the first failure the remaining statements are skipped, since PostgreSQL refuses
    // further work in a failed transaction.
    bool ok = true;
    for (const ClusterTable& t : tables) {
        const std::vector<uint8_t> row = TableRow(t);
        ok = ok && s->Run(kLobbyPut,
                          PgParams().Int(t.entry.gameId).Text(me).Bytes(row.data(), row.size()))
                       .Ok();
    }
    for (uint32_t id : goneTables)
        ok = ok && s->Run(kLobbyGone, PgParams().Int(id).Text(me)).Ok();
    for (const ClusterPlayer& p : players) {
        const std::vector<uint8_t> row = EncodeWho(1, {p.entry});
        ok = ok && s->Run(kPresencePut,
                          PgParams().Text(me).Int(p.entry.playerId).Bytes(row.data(), row.size()))
                       .Ok();
    }
    for (uint32_t id : gonePlayers)
        ok = ok && s->Run(kPresenceGone, PgParams().Text(me).Int(id)).Ok();
    ok = ok && s->Run(kNotify, PgParams().Text(me)).Ok();
    // The batch is stored as a whole or, when a statement fails, not at all. On false the caller
    // has to bring the same changes again.
    if (!ok || !s->Command("COMMIT", error)) {
        s->Exec("ROLLBACK");
        st.Log("the lobby could not be published: " + s->LastError());
        return false;
    }
    return true;
}

bool PgCluster::MakeTicket(const ClusterTicket& what, uint8_t out[kTicketBytes]) {
    size_t n = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop goes on until the ticket is
    // full. No random bytes means no ticket.
    while (n < kTicketBytes) {
        const ssize_t got = getrandom(out + n, kTicketBytes - n, 0);
        if (got <= 0)
            return false;
        n += size_t(got);
    }
    State& st = *state_;
    CLockGuard g(st.callLock);
    PgSession* s = st.Call();
    if (s == nullptr)
        return false;
    // Kept as its hash: the database never holds a ticket a reader could redeem.
    uint8_t hash[kTokenHashBytes];
    HashSeatToken(out, kTicketBytes, hash);
    PgParams p;
    // The order must follow $1 to $13 of kTicketPut. The name is stored twice: folded, for
    // kNamePut to compare with the name being reserved, and as written, for RedeemTicket to give
    // back.
    p.Bytes(hash, kTokenHashBytes)
        .Text(what.node)
        .Text(FoldName(what.name))
        .Text(what.name)
        .Text(what.account ? "true" : "false")
        .Real(what.rating.rating)
        .Real(what.rating.deviation)
        .Real(what.rating.volatility)
        .Int(what.ext)
        .Int(what.what)
        .Int(what.gameId)
        .Int(what.side)
        .Int(kTicketLifetimeMs);
    return s->Run(kTicketPut, p).Ok();
}

// The output is filled for an expired ticket too, so it counts only when this returns true. Either
// way the ticket is used up once its row was found.
bool PgCluster::RedeemTicket(const uint8_t ticket[kTicketBytes], ClusterTicket& out) {
    State& st = *state_;
    CLockGuard g(st.callLock);
    PgSession* s = st.Call();
    if (s == nullptr)
        return false;
    uint8_t hash[kTokenHashBytes];
    HashSeatToken(ticket, kTicketBytes, hash);
    PgResult r = s->Run(kTicketTake, PgParams().Bytes(hash, kTokenHashBytes).Text(st.options.node));
    if (!r.Ok() || r.Rows() != 1)
        return false;
    out.node = st.options.node;
    out.name = r.Text(0, 0);
    out.account = r.Int(0, 1) != 0;
    out.rating = Rating{r.Real(0, 2), r.Real(0, 3), r.Real(0, 4)};
    out.ext = uint32_t(r.Int(0, 5));
    out.what = uint32_t(r.Int(0, 6));
    out.gameId = uint32_t(r.Int(0, 7));
    out.side = uint32_t(r.Int(0, 8));
    return r.Int(0, 9) != 0;
}

// The name must be folded as FoldName does it, or the ticket written by MakeTicket will not match.
// False means either that the name is held or that the database could not be asked.
bool PgCluster::ReserveName(const std::string& folded, uint32_t playerId) {
    State& st = *state_;
    CLockGuard g(st.callLock);
    PgSession* s = st.Call();
    if (s == nullptr)
        return false;
    PgResult r = s->Run(kNamePut, PgParams().Text(folded).Text(st.options.node).Int(playerId));
    return r.Ok() && r.Rows() == 1;
}

void PgCluster::ReleaseName(const std::string& folded, uint32_t playerId) {
    State& st = *state_;
    CLockGuard g(st.callLock);
    if (PgSession* s = st.Call())
        s->Run(kNameGone, PgParams().Text(folded).Text(st.options.node).Int(playerId));
}

// Returns the first of count consecutive ids. 0 is the failure value, for an empty request, an
// unreachable database or a used-up range, and it is no valid id because the counters start at 1.
uint32_t PgCluster::TakeIds(ClusterIdKind kind, uint32_t count) {
    State& st = *state_;
    CLockGuard g(st.callLock);
    PgSession* s = st.Call();
    if (s == nullptr || count == 0)
        return 0;
    PgResult r = s->Run(kIds, PgParams().Int(int64_t(kind)).Int(count));
    return r.Ok() && r.Rows() == 1 ? uint32_t(r.Int(0, 0)) : 0;
}

void PgCluster::Watch(CLUSTER_CHANGED changed, void* context) {
    // Waits for a watcher that is running, so once this returns the earlier context is no longer
    // in use and may be released.
    CLockGuard g(state_->watchLock);
    state_->changed = changed;
    state_->changedContext = context;
}

// Runs the fence on the caller's session. Its shared row locks last as long as the transaction
// around it, so the answer holds until the commit only inside one. It also claims tables that have
// no owner yet.
bool PgCluster::Holds(PgSession& session, const std::vector<uint32_t>& tableIds) {
    PgCall call;
    Statement(tableIds, call);
    return session.Run(*call.statement, call.params).Ok();
}

// Only builds the call; the check happens when the caller runs it along with its write. The ids
// must be distinct: a table listed twice is counted twice in $4 but found once, and the fence
// refuses.
bool PgCluster::Statement(const std::vector<uint32_t>& tableIds, PgCall& call) {
    State& st = *state_;
    // Fixed when the call is built. If the node rejoins before the statement runs, the old
    // generation no longer matches and the write is refused.
    const uint64_t generation = st.Generation();
    std::vector<uint32_t> ids;
    for (uint32_t id : tableIds) {
        // Zero ids are dropped before the count is taken, so they cannot upset it. With no ids
        // left, 0 equals 0 and only the lease is checked. With three tables, one new and two held,
        // 1 + 2 gives the expected 3.
        if (id != 0)
            ids.push_back(id);
    }
    // One statement sees the rows as they were when it began: a table it claims is not
    // among those it finds held, so the two counts add up.
    call.statement = &kFence;
    call.params = PgParams()
                      .Text(st.options.node)
                      .Int(int64_t(generation))
                      .Text(IdArray(ids))
                      .Int(int64_t(ids.size()));
    return true;
}

}  // namespace vexo::app
