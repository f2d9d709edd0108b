// Three vexo-server processes as the nodes of one cluster on the tests' PostgreSQL, played
// with real vexo-cli processes: accounts registered on one node are accounts on every
// node, a name held on one node is refused on another, a game joined through a redirect
// is archived once in the shared archive and rates its two accounts once; and after the
// node of a game is killed, its players (given every node with --host) come back on the
// node that took the table over and play it out with every announced move.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "apps/archive/pg_test_db.h"
#include "apps/cli_process.h"
#include "apps/cluster/node_run.h"

using apptest::Cli;
using apptest::NodeRun;
using apptest::ReadFile;
using vexo::testing::WaitUntil;

namespace {

constexpr unsigned kLeaseMs = 1000;
constexpr const char* kDb = "vexo_t_cluster_cli";

class ClusterCli : public ::testing::Test {
  protected:
    void SetUp() override {
        VEXO_NEED_PG();
        char pattern[] = "/tmp/vexo-cluster-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_FALSE(vexo::testing::FreshPgDatabase(kDb).empty());
        for (const char* name : {"n1", "n2", "n3"}) {
            nodes.push_back(
                std::make_unique<NodeRun>(dir, vexo::testing::PgUri(kDb), name, kLeaseMs));
            ASSERT_TRUE(nodes.back()->up) << ReadFile(nodes.back()->log);
        }
    }
    void TearDown() override {
        nodes.clear();
        if (!dir.empty())
            std::system(("rm -rf " + dir).c_str());
    }
    std::string At(size_t node) const { return "127.0.0.1:" + std::to_string(nodes[node]->port); }
    // vexo-cli on `node` (then the others, for a reconnection) under `name`.
    std::unique_ptr<Cli> Player(size_t node, const std::string& name,
                                const std::string& passwords = "") {
        std::vector<std::string> args{"--name", name, "--password-fd", "3"};
        for (size_t i = 0; i < nodes.size(); ++i) {
            args.push_back("--host");
            args.push_back(At((node + i) % nodes.size()));
        }
        return std::make_unique<Cli>(args, passwords);
    }
    // One number of the database, from `query` (-1 when it cannot be read).
    long Count(const char* query) {
        vexo::app::PgSession s;
        std::string error;
        if (!s.Connect(vexo::testing::PgUri(kDb), error))
            return -1;
        const vexo::app::PgResult r = s.Exec(query);
        return r.Ok() && r.Rows() == 1 ? std::stol(r.Text(0, 0)) : -1;
    }
    std::string Logs() const {
        std::string all;
        for (const auto& n : nodes)
            all += "---- " + n->log + "\n" + ReadFile(n->log);
        return all;
    }
    std::string dir;
    std::vector<std::unique_ptr<NodeRun>> nodes;
};

// The number of the table `cli` said it created (0 before it did).
unsigned TableOf(const Cli& cli) {
    std::smatch m;
    const std::string out = cli.Output();
    static const std::regex created("table ([0-9]+) created");
    return std::regex_search(out, m, created) ? unsigned(std::stoul(m[1])) : 0;
}

}  // namespace

TEST_F(ClusterCli, AccountsNamesArchiveAndRatingsAreTheClusters) {
    auto alice = Player(0, "alice", "alice-secret\nalice-secret\n");
    auto bob = Player(1, "bob", "bob-secret\nbob-secret\n");
    alice->Type("register");
    bob->Type("register");
    ASSERT_TRUE(alice->Says("alice is now an account")) << alice->Output() << Logs();
    ASSERT_TRUE(bob->Says("bob is now an account")) << bob->Output();

    // alice is online on n1: her name is refused on n3, as a guest and as her account.
    {
        auto twin = Player(2, "alice", "alice-secret\n");
        twin->Type("login");
        twin->Type("quit");
        twin->Finish();
        EXPECT_EQ(twin->Output().find("logged in as"), std::string::npos) << twin->Output();
    }

    // bob on n2 joins alice's table on n1 through a redirect; they play it to a result.
    alice->Type("create 9 black");
    ASSERT_TRUE(WaitUntil([&] { return TableOf(*alice) != 0; })) << alice->Output();
    const unsigned table = TableOf(*alice);
    alice->Type("wait offer");
    alice->Type("accept");
    alice->Type("wait start");
    alice->Type("move C3");
    alice->Type("wait turn");
    alice->Type("move C4");
    alice->Type("wait turn");
    alice->Type("resign");
    // n2 shows the table once n1's publication reached it.
    bool listed = false;
    for (int i = 0; i < 50 && !listed; ++i) {
        bob->Type("list");
        listed = bob->Says("alice", 200);
    }
    ASSERT_TRUE(listed) << bob->Output();
    bob->Type("join " + std::to_string(table));
    bob->Type("wait start");
    bob->Type("wait turn");
    bob->Type("move G7");
    bob->Type("wait turn");
    bob->Type("move G6");
    bob->Type("wait end");
    EXPECT_TRUE(bob->Says("moved to node 127.0.0.1")) << bob->Output();
    ASSERT_TRUE(bob->Says("game over", 20000)) << bob->Output() << alice->Output() << Logs();
    ASSERT_TRUE(alice->Says("game over")) << alice->Output();

    // Once in the shared archive, both accounts rated once, and seen so on another node.
    const std::string one = "SELECT count(*) FROM games WHERE table_id = " + std::to_string(table);
    EXPECT_TRUE(WaitUntil([&] { return Count(one.c_str()) == 1; })) << Logs();
    EXPECT_TRUE(WaitUntil([&] {
        return Count(
                   "SELECT count(*) FROM accounts WHERE games = 1 AND folded IN "
                   "('alice', 'bob')") == 2;
    })) << Logs();
    auto look = Player(2, "looker");
    look->Type("history");
    look->Type("rank alice");
    look->Type("quit");
    EXPECT_EQ(look->Finish(), 0);
    EXPECT_NE(look->Output().find("alice"), std::string::npos) << look->Output();

    // carol registers on n2 and goes; on n3 her name is her account's, not a guest's.
    {
        auto carol = Player(1, "carol", "carol-secret\ncarol-secret\n");
        carol->Type("register");
        ASSERT_TRUE(carol->Says("carol is now an account")) << carol->Output();
        carol->Type("quit");
        EXPECT_EQ(carol->Finish(), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // n3 reads the names again
    auto guest = Player(2, "carol", "carol-secret\n");
    EXPECT_TRUE(WaitUntil([&] {
        return ReadFile(nodes[2]->log).find("claim: the account \"carol\"") != std::string::npos;
    })) << ReadFile(nodes[2]->log);
    guest->Type("login");
    EXPECT_TRUE(guest->Says("logged in as carol")) << guest->Output();
}

TEST_F(ClusterCli, PlayersOfAKilledNodeFinishTheirGameOnTheNodeThatTookItOver) {
    auto alice = Player(0, "alice", "alice-secret\nalice-secret\n");
    auto bob = Player(0, "bob", "bob-secret\nbob-secret\n");
    alice->Type("register");
    bob->Type("register");
    ASSERT_TRUE(alice->Says("alice is now an account")) << alice->Output() << Logs();
    ASSERT_TRUE(bob->Says("bob is now an account")) << bob->Output();
    alice->Type("create 9 black");
    ASSERT_TRUE(WaitUntil([&] { return TableOf(*alice) != 0; })) << alice->Output();
    const unsigned table = TableOf(*alice);
    for (const char* line :
         {"wait offer", "accept", "wait start", "wait turn", "move C3", "wait turn", "move C4"})
        alice->Type(line);
    bob->Type("join " + std::to_string(table));
    for (const char* line : {"wait start", "wait turn", "move G7", "wait turn", "move G6"})
        bob->Type(line);
    ASSERT_TRUE(alice->Says("white plays G6")) << alice->Output() << Logs();
    // The seats' and the moves' last publication, then n1 dies in the middle of the game.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    nodes[0]->process->Signal(SIGKILL);
    nodes[0]->process->Wait();

    const int ms = int(kLeaseMs) + 10000;
    ASSERT_TRUE(alice->Says("is yours again", ms)) << alice->Output() << Logs();
    ASSERT_TRUE(bob->Says("is yours again", ms)) << bob->Output();
    // Each move waits for its turn: a slow machine (TSan) tells the turn after the seat.
    for (const char* line : {"wait turn", "move C5", "wait turn", "resign"})
        alice->Type(line);
    for (const char* line : {"wait turn", "move G5", "wait end"})
        bob->Type(line);
    ASSERT_TRUE(bob->Says("game over", 20000)) << bob->Output() << alice->Output() << Logs();

    // Every announced move is in the game the new owner archived, once; rated once.
    const std::string one =
        "SELECT count(*) FROM games WHERE move_count = 6 AND table_id = " + std::to_string(table);
    EXPECT_TRUE(WaitUntil([&] { return Count(one.c_str()) == 1; })) << Logs();
    EXPECT_EQ(Count("SELECT count(*) FROM games"), 1);
    EXPECT_TRUE(WaitUntil([&] {
        return Count(
                   "SELECT count(*) FROM accounts WHERE games = 1 AND folded IN "
                   "('alice', 'bob')") == 2;
    })) << Logs();
}
