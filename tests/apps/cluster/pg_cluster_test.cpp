// The cluster directory on a real PostgreSQL (ctest's vexo_pg fixture): three game servers
// of one process, each with its own directory and journal on one database, as three
// vexo-server nodes would be. One lobby, a join through a redirect and its ticket, names
// unique across the nodes, and a node that stops renewing its lease: its table goes on at
// another node with every move announced, and its own writes are refused from then on.
#include <chrono>

#include "apps/archive/pg_test_db.h"
#include "cluster/pg_cluster.h"
#include "game/game_net_util.h"
#include "vexo/game/protocol_cluster.h"
#include "vexo/game/protocol_ext.h"

using namespace gametest;
using vexo::app::PgCluster;
using vexo::app::PgClusterOptions;
using vexo::app::PgJournal;
using vexo::app::PgJournalOptions;
using vexo::testing::WaitUntil;

namespace {

constexpr uint32_t kFeatures = kExtAll | kExtCluster;
constexpr unsigned kLeaseMs = 900;

// One node: its directory, its journal behind the directory's fence, its server.
struct PgNode {
    PgNode(const std::string& conninfo, const std::string& name) {
        std::string error;
        PgClusterOptions o;
        o.conninfo = conninfo;
        o.node = name;
        o.host = "127.0.0.1";
        o.leaseMs = kLeaseMs;
        o.log = [](void*, const char* line) { std::fprintf(stderr, "%s\n", line); };
        cluster = PgCluster::Open(o, error);
        EXPECT_TRUE(cluster) << error;
        if (!cluster)
            return;
        PgJournalOptions j;
        j.fence = cluster.get();
        PgCluster* c = cluster.get();
        j.restoreTable = [c](uint32_t id) { return c->OwnedAtOpen(id); };
        journal = PgJournal::Open(conninfo, j, error);
        EXPECT_TRUE(journal) << error;
        cluster->SetJournal(journal.get());
        ts = std::make_unique<TestServer>(true, [&](CWeiQiServer& s) {
            s.SetClusterDirectory(cluster.get());
            s.SetJournal(journal.get());
            s.SetTakeOverGrace(2000);
            if (std::getenv("VEXO_TEST_LOG") != nullptr)
                s.SetLogSink([](void*, const char* line) { std::fprintf(stderr, "%s\n", line); },
                             nullptr);
        });
        EXPECT_TRUE(cluster->Advertise(uint32_t(ts->port), 0));
    }
    ~PgNode() {
        ts.reset();
        if (cluster)
            cluster->Close();
    }
    int port() const { return ts->port; }
    std::unique_ptr<PgCluster> cluster;
    std::unique_ptr<PgJournal> journal;
    std::unique_ptr<TestServer> ts;
};

class Peer : public RawPeer {
  public:
    Peer(int port, const std::string& name) : RawPeer(port) {
        Hello(name.c_str());
        SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, kFeatures});
        Ev w;
        if (inbox.Next(w, 5000ms) && w.type == kMsgExtWelcome)
            welcome = w.As<EXT_WELCOME_T>();
        else
            refused = w;
    }
    size_t LobbySize() {
        SendRecord(kMsgListExt, EXT_GAME_REQ_T{kMsgListExt, 0});
        Ev e;
        inbox.Until(kMsgListExtRsp, &e);
        uint32_t total = 0;
        std::vector<EXT_LOBBY_ENTRY_T> entries;
        EXPECT_TRUE(DecodeLobby(e.bytes.data(), e.bytes.size(), total, entries));
        return entries.size();
    }
    unsigned Create() {
        SendRecord(kMsgCreateGame, EVENT_CREATE_GAME_T{kMsgCreateGame, 9, GO_SIDE_BLACK, {}});
        Ev r;
        inbox.Until(kMsgCreateGameRsp, &r);
        return r.As<EVENT_CREATE_GAME_RSP_T>().gameId;
    }
    // A move, and what it came to: true when the mover heard it made.
    bool Play(unsigned game, unsigned side, unsigned x, unsigned y) {
        SendRecord(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, side, x, y, 0, game, 0});
        const std::vector<Ev> heard = Sync();
        return std::any_of(heard.begin(), heard.end(),
                           [](const Ev& e) { return e.type == kMsgMoveChessMade; });
    }
    EXT_WELCOME_T welcome{};
    Ev refused;
};

// A reclaim on a fresh connection: the first answer.
Ev ReclaimAt(int port, const uint8_t* token, std::unique_ptr<RawPeer>& peer) {
    peer = std::make_unique<RawPeer>(port);
    EXT_RECLAIM_T r{kMsgReclaim, {}};
    std::memcpy(r.token, token, kSeatTokenBytes);
    peer->SendRecord(kMsgReclaim, r);
    Ev e;
    peer->inbox.Next(e, 5000ms);
    return e;
}

class PgClusterServers : public ::testing::Test {
  protected:
    void SetUp() override {
        VEXO_NEED_PG();
        conninfo = vexo::testing::FreshPgDatabase("vexo_t_cluster");
        ASSERT_FALSE(conninfo.empty());
        for (const char* name : {"n1", "n2", "n3"})
            nodes.push_back(std::make_unique<PgNode>(conninfo, name));
        for (auto& n : nodes)
            ASSERT_TRUE(n->ts) << "a node did not start";
    }
    std::string conninfo;
    std::vector<std::unique_ptr<PgNode>> nodes;
};

// True when the server at `port` lists no table (asked on its handling thread, over the
// base protocol's list).
bool NoTablesAt(int port) {
    RawPeer look(port);
    look.Sync();
    return look.lastList.bytes.size() == EVENT_LIST_GAMES_RSP_HDR_T::kWireSize;
}

}  // namespace

TEST_F(PgClusterServers, OneLobbyAJoinThroughARedirectAndNamesAcrossNodes) {
    Peer alice(nodes[0]->port(), "alice"), bob(nodes[1]->port(), "bob");
    ASSERT_EQ(alice.welcome.features & kExtCluster, kExtCluster);
    const unsigned game = alice.Create();
    ASSERT_TRUE(WaitUntil([&] { return bob.LobbySize() == 1; }));
    Peer other(nodes[2]->port(), "Alice");  // a look-alike on another node
    EXPECT_EQ(other.refused.type, kMsgExtRefused);

    EVENT_JOIN_GAME_T j{};
    j.type = kMsgJoinGame;
    j.joinerSide = GO_SIDE_WHITE;
    SetName(j.name, "bob");
    j.gameId = game;
    bob.SendRecord(kMsgJoinGame, j);
    Ev e;
    bob.inbox.Until(kMsgRedirect, &e);
    const EXT_REDIRECT_T r = e.As<EXT_REDIRECT_T>();
    EXPECT_EQ(r.port, uint32_t(nodes[0]->port()));
    Peer moved(int(r.port), "bob");
    ASSERT_EQ(moved.welcome.type, kMsgExtWelcome);
    EXT_TICKET_T t{kMsgTicket, 0, {}};
    std::memcpy(t.ticket, r.ticket, kTicketBytes);
    moved.SendRecord(kMsgTicket, t);
    moved.inbox.Until(kMsgTicketRsp, &e);
    EXPECT_EQ(e.As<EXT_TICKET_RSP_T>().status, kTicketOk);
    moved.SendRecord(kMsgTicket, t);  // once only
    moved.inbox.Until(kMsgTicketRsp, &e);
    EXPECT_EQ(e.As<EXT_TICKET_RSP_T>().status, kTicketUnknown);
    bob.Close();
    JoinAndAccept(alice, moved, game, "bob");
    //   0 1
    // 0 X .
    EXPECT_TRUE(alice.Play(game, GO_SIDE_BLACK, 0, 0));
}

TEST_F(PgClusterServers, ATableGoesOnAtAnotherNodeWhenItsNodeStopsAndTheStaleNodeWritesNothing) {
    PgNode& first = *nodes[0];
    Peer ann(first.port(), "ann"), ben(first.port(), "ben");
    const unsigned game = ann.Create();
    JoinAndAccept(ann, ben, game, "ben");
    //   0 1 2
    // 0 . . .
    // 1 . X O     two moves on node n1
    ASSERT_TRUE(ann.Play(game, GO_SIDE_BLACK, 1, 1));
    ASSERT_TRUE(ben.Play(game, GO_SIDE_WHITE, 2, 1));
    ASSERT_TRUE(WaitUntil([&] {
        Peer look(nodes[1]->port(), "look" + std::to_string(std::rand()));
        return look.LobbySize() == 1;
    }));
    // n1 stops renewing its lease (as a node that hangs); its server runs on.
    const auto stopped = std::chrono::steady_clock::now();
    first.cluster->Close();

    std::unique_ptr<RawPeer> back;
    Ev e;
    int takerPort = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            e = ReclaimAt(nodes[2]->port(), ann.welcome.token, back);
            // Until its lease lapses, the stopped node is the table's: a client finds it
            // gone and tries again.
            if (e.type == kMsgRedirect && int(e.As<EXT_REDIRECT_T>().port) != first.port())
                takerPort = int(e.As<EXT_REDIRECT_T>().port);
            if (e.type == kMsgExtWelcome)
                takerPort = nodes[2]->port();
            return takerPort != 0;
        },
        kLeaseMs + 5000));
    if (e.type == kMsgRedirect) {
        ASSERT_TRUE(WaitUntil(
            [&] { return ReclaimAt(takerPort, ann.welcome.token, back).type == kMsgExtWelcome; },
            5000));
    }
    const auto moved = std::chrono::steady_clock::now() - stopped;
    EXPECT_LT(moved, std::chrono::milliseconds(kLeaseMs + 5000));
    Ev snap;
    back->inbox.Until(kMsgSnapshot, &snap);
    EXT_SNAPSHOT_T s;
    ASSERT_TRUE(DecodeSnapshot(snap.bytes.data(), snap.bytes.size(), s));
    EXPECT_EQ(s.moves.size(), 2u);  // every announced move

    // The stale node plays nothing more on it: its write is refused (the old generation's).
    ann.Sync();
    EXPECT_FALSE(ann.Play(game, GO_SIDE_BLACK, 4, 4));
    EXPECT_GE(first.journal->FencedCount(), 1u);

    std::unique_ptr<RawPeer> benBack;
    ASSERT_EQ(ReclaimAt(takerPort, ben.welcome.token, benBack).type, kMsgExtWelcome);
    back->Sync();
    back->SendRecord(kMsgMoveChess,
                     EVENT_MOVE_CHESS_T{kMsgMoveChess, GO_SIDE_BLACK, 3, 3, 0, game, 0});
    EXPECT_EQ(Types(back->Sync()), (std::vector<unsigned>{kMsgNextTurn, kMsgMoveChessMade}));
}

TEST_F(PgClusterServers, ANodeThatFindsItsLeaseLapsedLetsItsTablesGoAndSendsItsPlayersOn) {
    PgNode& first = *nodes[0];
    Peer ann(first.port(), "ann"), ben(first.port(), "ben");
    const unsigned game = ann.Create();
    JoinAndAccept(ann, ben, game, "ben");
    //   0 1
    // 0 X .      one move on node n1
    ASSERT_TRUE(ann.Play(game, GO_SIDE_BLACK, 0, 0));
    ben.Sync();
    ASSERT_TRUE(WaitUntil([&] {
        Peer look(nodes[1]->port(), "look" + std::to_string(std::rand()));
        return look.LobbySize() == 1;
    }));
    // The lease runs out under the running node (as after a pause longer than the lease).
    vexo::app::PgSession db;
    std::string error;
    ASSERT_TRUE(db.Connect(conninfo, error)) << error;
    ASSERT_TRUE(
        db.Command("UPDATE vexo_nodes SET lease_until = clock_timestamp() - "
                   "interval '1 second' WHERE name = 'n1'",
                   error))
        << error;
    // n1 lets the table go; another node takes it over; n1's players are sent there.
    Ev e;
    ann.inbox.Until(kMsgRedirect, &e, 10000ms);
    const EXT_REDIRECT_T r = e.As<EXT_REDIRECT_T>();
    EXPECT_EQ(r.what, kRedirectReclaim);
    EXPECT_EQ(r.gameId, game);
    EXPECT_NE(int(r.port), first.port());
    EXPECT_TRUE(WaitUntil([&] { return NoTablesAt(first.port()); }));
    std::unique_ptr<RawPeer> back;
    ASSERT_TRUE(WaitUntil(
        [&] { return ReclaimAt(int(r.port), ann.welcome.token, back).type == kMsgExtWelcome; },
        5000));
    Ev snap;
    back->inbox.Until(kMsgSnapshot, &snap);
    EXT_SNAPSHOT_T s;
    ASSERT_TRUE(DecodeSnapshot(snap.bytes.data(), snap.bytes.size(), s));
    EXPECT_EQ(s.moves.size(), 1u);
}
