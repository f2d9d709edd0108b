// Three vexo-server processes as the nodes of one cluster on the tests' PostgreSQL: one
// lobby and a join through a redirect between real processes, and a node killed with
// SIGKILL in the middle of games: each of its games goes on at another node within the
// lease and 5 s more, from every move announced before the kill, and is played out there.
// VEXO_CLUSTER_GAMES sets the number of games (scripts/cluster_soak.sh runs 100) and
// VEXO_CLUSTER_LEASE_MS the lease.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "apps/archive/pg_test_db.h"
#include "apps/cluster/node_run.h"
#include "apps/program_runner.h"
#include "game/game_net_util.h"
#include "vexo/game/protocol_cluster.h"
#include "vexo/game/protocol_ext.h"

using namespace gametest;
using apptest::NodeRun;
using apptest::ReadFile;
using vexo::testing::WaitUntil;

namespace {

constexpr uint32_t kFeatures = kExtAll | kExtCluster;
unsigned EnvOr(const char* name, unsigned fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? unsigned(std::strtoul(v, nullptr, 10)) : fallback;
}

// The nodes' lease (VEXO_CLUSTER_LEASE_MS; short in the tests, vexo-server's 5 s in the soak).
const unsigned kLeaseMs = EnvOr("VEXO_CLUSTER_LEASE_MS", 1000);

// Black fills the four columns on the left, white the four on the right: nothing is ever
// taken and every move is legal.
struct Point {
    unsigned x, y;
};
Point MoveAt(unsigned i) {
    const unsigned k = i / 2;
    return i % 2 == 0 ? Point{k % 4, k / 4} : Point{5 + k % 4, k / 4};
}

class Peer : public RawPeer {
  public:
    Peer(int port, const std::string& name, uint32_t features = kFeatures) : RawPeer(port) {
        Hello(name.c_str());
        SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, features});
        Ev w;
        if (inbox.Next(w, 5000ms) && w.type == kMsgExtWelcome)
            welcome = w.As<EXT_WELCOME_T>();
        else
            refused = w;
    }
    EXT_WELCOME_T welcome{};
    Ev refused;
};

bool Made(RawPeer& p, unsigned game, unsigned side, Point at) {
    p.SendRecord(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, side, at.x, at.y, 0, game, 0});
    const std::vector<Ev> heard = p.Sync();
    return std::any_of(heard.begin(), heard.end(),
                       [](const Ev& e) { return e.type == kMsgMoveChessMade; });
}

class ClusterNodes : public ::testing::Test {
  protected:
    void SetUp() override {
        VEXO_NEED_PG();
        char pattern[] = "/tmp/vexo-cluster-nodes-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_FALSE(vexo::testing::FreshPgDatabase("vexo_t_nodes").empty());
        const std::string db = vexo::testing::PgUri("vexo_t_nodes");
        for (const char* name : {"n1", "n2", "n3"}) {
            nodes.push_back(std::make_unique<NodeRun>(dir, db, name, lease));
            ASSERT_TRUE(nodes.back()->up) << ReadFile(nodes.back()->log);
        }
    }
    void TearDown() override {
        nodes.clear();
        if (!dir.empty())
            std::system(("rm -rf " + dir).c_str());
    }
    unsigned lease = kLeaseMs;
    std::string dir;
    std::vector<std::unique_ptr<NodeRun>> nodes;
};

// Nodes whose lease outlasts a restart of the database (a few hundred ms).
class ClusterNodesLongLease : public ClusterNodes {
  protected:
    ClusterNodesLongLease() { lease = 4000; }
};

// Reads `peer`'s messages until the notice (160) `what` for `game` comes (true) or a
// few seconds pass.
bool Noticed(RawPeer& peer, uint32_t what, unsigned game) {
    const auto until = std::chrono::steady_clock::now() + 8s;
    Ev e;
    while (std::chrono::steady_clock::now() < until) {
        if (peer.inbox.Next(e, 500ms) && e.type == kMsgServerNotice &&
            e.As<EXT_SERVER_NOTICE_T>().what == what &&
            (e.As<EXT_SERVER_NOTICE_T>().gameId == game || e.As<EXT_SERVER_NOTICE_T>().gameId == 0))
            return true;
    }
    return false;
}

// A game: its table, its node, its two players and the moves they heard made.
struct Game {
    unsigned id = 0;
    size_t node = 0;
    std::unique_ptr<Peer> black, white;
    std::unique_ptr<RawPeer> blackBack, whiteBack;  // after the move to another node
    unsigned played = 0;
    double failoverMs = -1;
    std::string trouble;
};

// Reclaims `token` at a live node: follows redirects, asks again while the table moves.
// The connection that has the seat back, or null by the deadline.
std::unique_ptr<RawPeer> Reclaim(const uint8_t* token, const std::vector<int>& live, int deadPort,
                                 std::chrono::steady_clock::time_point deadline) {
    size_t next = 0;
    int port = live[0];
    while (std::chrono::steady_clock::now() < deadline) {
        auto peer = std::make_unique<RawPeer>(port);
        EXT_RECLAIM_T r{kMsgReclaim, {}};
        std::memcpy(r.token, token, kSeatTokenBytes);
        peer->SendRecord(kMsgReclaim, r);
        Ev e;
        if (!peer->inbox.Next(e, 3000ms))
            continue;
        if (e.type == kMsgExtWelcome)
            return peer;
        if (e.type == kMsgRedirect && int(e.As<EXT_REDIRECT_T>().port) != deadPort) {
            port = int(e.As<EXT_REDIRECT_T>().port);
            continue;
        }
        // The table is still the dead node's or on its way: another node, a moment later.
        std::this_thread::sleep_for(50ms);
        port = live[++next % live.size()];
    }
    return nullptr;
}

}  // namespace

TEST_F(ClusterNodes, PlayersOnDifferentNodesShareOneLobbyAndJoinThroughARedirect) {
    Peer alice(nodes[0]->port, "alice"), bob(nodes[1]->port, "bob");
    ASSERT_EQ(alice.welcome.type, kMsgExtWelcome) << ReadFile(nodes[0]->log);
    alice.SendRecord(kMsgCreateGame, EVENT_CREATE_GAME_T{kMsgCreateGame, 9, GO_SIDE_BLACK, {}});
    Ev e;
    alice.inbox.Until(kMsgCreateGameRsp, &e);
    const unsigned game = e.As<EVENT_CREATE_GAME_RSP_T>().gameId;
    Peer lookalike(nodes[2]->port, "ALICE");
    EXPECT_EQ(lookalike.refused.type, kMsgExtRefused);
    ASSERT_TRUE(WaitUntil([&] {
        bob.SendRecord(kMsgListExt, EXT_GAME_REQ_T{kMsgListExt, 0});
        Ev list;
        bob.inbox.Until(kMsgListExtRsp, &list);
        uint32_t total = 0;
        std::vector<EXT_LOBBY_ENTRY_T> entries;
        return DecodeLobby(list.bytes.data(), list.bytes.size(), total, entries) &&
               entries.size() == 1 && entries[0].gameId == game;
    }));
    EVENT_JOIN_GAME_T j{};
    j.type = kMsgJoinGame;
    SetName(j.name, "bob");
    j.gameId = game;
    bob.SendRecord(kMsgJoinGame, j);
    bob.inbox.Until(kMsgRedirect, &e);
    const EXT_REDIRECT_T r = e.As<EXT_REDIRECT_T>();
    ASSERT_EQ(int(r.port), nodes[0]->port);
    Peer moved(int(r.port), "bob");
    EXT_TICKET_T t{kMsgTicket, 0, {}};
    std::memcpy(t.ticket, r.ticket, kTicketBytes);
    moved.SendRecord(kMsgTicket, t);
    moved.inbox.Until(kMsgTicketRsp, &e);
    EXPECT_EQ(e.As<EXT_TICKET_RSP_T>().status, kTicketOk);
    bob.Close();
    JoinAndAccept(alice, moved, game, "bob");
    EXPECT_TRUE(Made(alice, game, GO_SIDE_BLACK, MoveAt(0)));
}

TEST_F(ClusterNodes, GamesOfAKilledNodeGoOnAtAnotherWithEveryAnnouncedMove) {
    const unsigned count = EnvOr("VEXO_CLUSTER_GAMES", 6);
    const unsigned before = 12, after = 6;
    std::vector<Game> games(count);
    for (unsigned g = 0; g < count; ++g) {
        Game& game = games[g];
        game.node = g % nodes.size();
        const int port = nodes[game.node]->port;
        game.black = std::make_unique<Peer>(port, "b" + std::to_string(g));
        game.white = std::make_unique<Peer>(port, "w" + std::to_string(g));
        game.black->SendRecord(kMsgCreateGame,
                               EVENT_CREATE_GAME_T{kMsgCreateGame, 9, GO_SIDE_BLACK, {}});
        Ev e;
        game.black->inbox.Until(kMsgCreateGameRsp, &e);
        game.id = e.As<EVENT_CREATE_GAME_RSP_T>().gameId;
        JoinAndAccept(*game.black, *game.white, game.id, ("w" + std::to_string(g)).c_str());
        for (; game.played < before; ++game.played) {
            RawPeer& mover = game.played % 2 == 0 ? *game.black : *game.white;
            ASSERT_TRUE(Made(mover, game.id, game.played % 2 == 0 ? GO_SIDE_BLACK : GO_SIDE_WHITE,
                             MoveAt(game.played)));
        }
    }
    // Every node shows every table (its owner and seats published) before the kill.
    ASSERT_TRUE(WaitUntil(
        [&] {
            Peer look(nodes[1]->port, "look" + std::to_string(std::rand()));
            look.SendRecord(kMsgListExt, EXT_GAME_REQ_T{kMsgListExt, 0});
            Ev list;
            look.inbox.Until(kMsgListExtRsp, &list);
            uint32_t total = 0;
            std::vector<EXT_LOBBY_ENTRY_T> entries;
            return DecodeLobby(list.bytes.data(), list.bytes.size(), total, entries) &&
                   total == count;
        },
        10000));
    std::this_thread::sleep_for(600ms);  // the seats' last publication

    const int deadPort = nodes[0]->port;
    const std::vector<int> live{nodes[1]->port, nodes[2]->port};
    nodes[0]->process->Signal(SIGKILL);
    nodes[0]->process->Wait();
    const auto killed = std::chrono::steady_clock::now();
    const auto deadline = killed + std::chrono::milliseconds(kLeaseMs + 5000);

    std::vector<std::thread> players;
    for (Game& game : games) {
        players.emplace_back([&] {
            if (game.node != 0) {
                for (; game.played < before + after; ++game.played) {
                    RawPeer& mover = game.played % 2 == 0 ? *game.black : *game.white;
                    if (!Made(mover, game.id, game.played % 2 ? GO_SIDE_WHITE : GO_SIDE_BLACK,
                              MoveAt(game.played)))
                        game.trouble = "a move on a live node was refused";
                }
                return;
            }
            game.blackBack = Reclaim(game.black->welcome.token, live, deadPort, deadline);
            game.whiteBack = Reclaim(game.white->welcome.token, live, deadPort, deadline);
            if (!game.blackBack || !game.whiteBack) {
                game.trouble = "a seat was not reclaimed in time";
                return;
            }
            Ev snap;
            game.blackBack->inbox.Until(kMsgSnapshot, &snap);
            EXT_SNAPSHOT_T s;
            if (!DecodeSnapshot(snap.bytes.data(), snap.bytes.size(), s) ||
                s.moves.size() != game.played) {
                game.trouble = "the game came back without every announced move";
                return;
            }
            for (unsigned i = 0; i < s.moves.size(); ++i) {
                if (s.moves[i].x != MoveAt(i).x || s.moves[i].y != MoveAt(i).y)
                    game.trouble = "a move came back changed";
            }
            game.blackBack->Sync();
            game.whiteBack->Sync();
            for (; game.played < before + after; ++game.played) {
                RawPeer& mover = game.played % 2 == 0 ? *game.blackBack : *game.whiteBack;
                if (!Made(mover, game.id, game.played % 2 ? GO_SIDE_WHITE : GO_SIDE_BLACK,
                          MoveAt(game.played))) {
                    game.trouble = "a move on the new node was refused";
                    return;
                }
                if (game.played == before)
                    game.failoverMs = std::chrono::duration<double, std::milli>(
                                          std::chrono::steady_clock::now() - killed)
                                          .count();
            }
        });
    }
    for (std::thread& t : players)
        t.join();
    std::vector<double> times;
    for (const Game& game : games) {
        EXPECT_EQ(game.trouble, "") << "game " << game.id << " of node " << game.node;
        if (game.node == 0 && game.failoverMs >= 0)
            times.push_back(game.failoverMs);
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        const double p50 = times[times.size() / 2];
        const double p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
        std::printf(
            "failover of %zu games: kill to first move on the new node p50 %.0f ms, "
            "p99 %.0f ms (lease %u ms)\n",
            times.size(), p50, p99, kLeaseMs);
        EXPECT_LT(p99, double(kLeaseMs + 5000));
    }
}

// PostgreSQL stopped at once and started again under games on every node: each node
// pauses its games (its players told), its journal and its directory connect again, the
// lease is renewed (no table changes hands), and the games go on. Then the first node is
// killed: the node that takes its table over finds every move announced, the ones made
// after the restart included.
TEST_F(ClusterNodesLongLease, ADatabaseRestartPausesEveryNodesGamesAndTheClusterGoesOn) {
    std::vector<Game> games(nodes.size());
    unsigned next = 0;
    auto play = [&](Game& game, unsigned upTo) {
        for (; game.played < upTo; ++game.played) {
            RawPeer& mover = game.played % 2 == 0 ? *game.black : *game.white;
            if (!Made(mover, game.id, game.played % 2 == 0 ? GO_SIDE_BLACK : GO_SIDE_WHITE,
                      MoveAt(game.played)))
                return false;
        }
        return true;
    };
    for (Game& game : games) {
        game.node = next++;
        const int port = nodes[game.node]->port;
        const std::string b = "rb" + std::to_string(game.node),
                          w = "rw" + std::to_string(game.node);
        game.black = std::make_unique<Peer>(port, b, kFeatures | kExtDurable);
        game.white = std::make_unique<Peer>(port, w, kFeatures | kExtDurable);
        game.black->SendRecord(kMsgCreateGame,
                               EVENT_CREATE_GAME_T{kMsgCreateGame, 9, GO_SIDE_BLACK, {}});
        Ev e;
        game.black->inbox.Until(kMsgCreateGameRsp, &e);
        game.id = e.As<EVENT_CREATE_GAME_RSP_T>().gameId;
        JoinAndAccept(*game.black, *game.white, game.id, w.c_str());
        ASSERT_TRUE(play(game, 6));
    }

    ASSERT_TRUE(vexo::testing::KillPgServer());
    // A move while the database is down is refused, and both players hear the pause.
    for (Game& game : games) {
        const Point at = MoveAt(game.played);
        game.black->SendRecord(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, GO_SIDE_BLACK, at.x,
                                                                 at.y, 0, game.id, 0});
    }
    for (Game& game : games) {
        EXPECT_TRUE(Noticed(*game.black, kNoticeStorePaused, game.id)) << "node " << game.node;
        EXPECT_TRUE(Noticed(*game.white, kNoticeStorePaused, game.id)) << "node " << game.node;
    }
    ASSERT_TRUE(vexo::testing::RestartPgServer());
    for (Game& game : games)
        EXPECT_TRUE(Noticed(*game.black, kNoticeStoreBack, game.id))
            << ReadFile(nodes[game.node]->log);
    for (Game& game : games) {
        game.black->Sync();
        game.white->Sync();
        EXPECT_TRUE(play(game, 12)) << "node " << game.node << ReadFile(nodes[game.node]->log);
    }
    for (const auto& n : nodes)
        EXPECT_EQ(ReadFile(n->log).find("lease lapsed"), std::string::npos) << ReadFile(n->log);

    // The directory listens again: every node's lobby holds the three tables.
    uint32_t listed = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            Peer look(nodes[2]->port, "look" + std::to_string(std::rand()));
            look.SendRecord(kMsgListExt, EXT_GAME_REQ_T{kMsgListExt, 0});
            Ev list;
            look.inbox.Until(kMsgListExtRsp, &list);
            std::vector<EXT_LOBBY_ENTRY_T> entries;
            return DecodeLobby(list.bytes.data(), list.bytes.size(), listed, entries) &&
                   listed == games.size();
        },
        10000))
        << listed << " tables listed\n"
        << ReadFile(nodes[2]->log);
    std::this_thread::sleep_for(600ms);
    const int deadPort = nodes[0]->port;
    nodes[0]->process->Signal(SIGKILL);
    nodes[0]->process->Wait();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(lease + 5000);
    Game& moved = games[0];
    moved.blackBack =
        Reclaim(moved.black->welcome.token, {nodes[1]->port, nodes[2]->port}, deadPort, deadline);
    ASSERT_NE(moved.blackBack, nullptr) << ReadFile(nodes[1]->log) << ReadFile(nodes[2]->log);
    Ev snap;
    moved.blackBack->inbox.Until(kMsgSnapshot, &snap);
    EXT_SNAPSHOT_T s;
    ASSERT_TRUE(DecodeSnapshot(snap.bytes.data(), snap.bytes.size(), s));
    ASSERT_EQ(s.moves.size(), moved.played);
    for (unsigned i = 0; i < s.moves.size(); ++i)
        EXPECT_TRUE(s.moves[i].x == MoveAt(i).x && s.moves[i].y == MoveAt(i).y) << "move " << i;
}

// PostgreSQL away for longer than the lease: every node finds its lease lapsed when the
// database is back, and the tables change hands as after a death. Each game is found
// again on some node with every announced move, and goes on there.
TEST_F(ClusterNodes, AfterADatabaseOutageLongerThanTheLeaseEveryGameGoesOnSomewhere) {
    std::vector<Game> games(nodes.size());
    for (size_t g = 0; g < games.size(); ++g) {
        Game& game = games[g];
        game.node = g;
        const int port = nodes[g]->port;
        const std::string b = "lb" + std::to_string(g), w = "lw" + std::to_string(g);
        game.black = std::make_unique<Peer>(port, b);
        game.white = std::make_unique<Peer>(port, w);
        game.black->SendRecord(kMsgCreateGame,
                               EVENT_CREATE_GAME_T{kMsgCreateGame, 9, GO_SIDE_BLACK, {}});
        Ev e;
        game.black->inbox.Until(kMsgCreateGameRsp, &e);
        game.id = e.As<EVENT_CREATE_GAME_RSP_T>().gameId;
        JoinAndAccept(*game.black, *game.white, game.id, w.c_str());
        for (; game.played < 6; ++game.played) {
            RawPeer& mover = game.played % 2 == 0 ? *game.black : *game.white;
            ASSERT_TRUE(Made(mover, game.id, game.played % 2 == 0 ? GO_SIDE_BLACK : GO_SIDE_WHITE,
                             MoveAt(game.played)));
        }
    }
    std::this_thread::sleep_for(600ms);  // the seats' last publication
    ASSERT_TRUE(vexo::testing::KillPgServer());
    std::this_thread::sleep_for(std::chrono::milliseconds(kLeaseMs * 2 + 500));
    ASSERT_TRUE(vexo::testing::RestartPgServer());

    std::vector<int> all;
    for (const auto& n : nodes)
        all.push_back(n->port);
    // A node may still hold a seat it is about to lose (its lease not yet found lapsed,
    // its journal not yet back): the players come back and try again, as clients do.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20000);
    for (Game& game : games) {
        game.black->Close();
        game.white->Close();
        bool moved = false;
        while (!moved && std::chrono::steady_clock::now() < deadline) {
            game.blackBack = Reclaim(game.black->welcome.token, all, -1, deadline);
            game.whiteBack = Reclaim(game.white->welcome.token, all, -1, deadline);
            if (!game.blackBack || !game.whiteBack)
                break;
            Ev snap;
            game.blackBack->inbox.Until(kMsgSnapshot, &snap);
            EXT_SNAPSHOT_T s;
            ASSERT_TRUE(DecodeSnapshot(snap.bytes.data(), snap.bytes.size(), s));
            ASSERT_EQ(s.moves.size(), game.played) << "game " << game.id;
            game.blackBack->Sync();
            game.whiteBack->Sync();
            moved = Made(*game.blackBack, game.id, GO_SIDE_BLACK, MoveAt(game.played));
            if (!moved) {
                game.blackBack->Close();
                game.whiteBack->Close();
                std::this_thread::sleep_for(300ms);
            }
        }
        EXPECT_TRUE(moved) << "game " << game.id << "\n"
                           << ReadFile(nodes[0]->log) << ReadFile(nodes[1]->log)
                           << ReadFile(nodes[2]->log);
    }
}
