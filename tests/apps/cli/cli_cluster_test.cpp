// vexo-cli on a cluster of nodes, each a scripted fake node: a redirect followed for a
// join, a watch and the lobby; moves that fail (a refused ticket, a node that is gone, a
// host text that is not printable) leave the player where it was; redirects in a loop
// stop; a dead first --host is passed over, as is one whose machine is gone (no answer at
// all) once the connect time-out has passed; and after its node dies the player reconnects
// to the next --host, waits while the table moves, and reclaims its seat on the node the
// table moved to.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_process.h"
#include "cluster_fake_node.h"
#include "program_runner.h"
#include "support/ports.h"
#include "support/wait.h"

using namespace vexo::game;
using apptest::Cli;
using apptest::FakeNode;
using apptest::NodeConn;
using vexo::testing::Message;

namespace {

constexpr uint32_t kClusterFeatures = kExtAll | kExtCluster;
// How many redirects in a row vexo's clients follow (GameSession::kMaxRedirectsInRow).
constexpr unsigned kMaxHops = 3;

std::string At(const FakeNode& node) {
    return "127.0.0.1:" + std::to_string(node.Port());
}

}  // namespace

TEST(CliOnACluster, ARedirectIsFollowedAndWhatWasAskedIsAskedThere) {
    struct Case {
        const char* command;  // typed on node A ("" for none: the node leaves by itself)
        unsigned asked;       // what node A hears from it
        uint32_t what, game;
        unsigned repeated;  // the first request node B hears after the ticket
    } cases[] = {
        {"join 5", kMsgJoinGame, kRedirectJoin, 5, kMsgJoinGame},
        {"observe 6", kMsgObserve, kRedirectObserve, 6, kMsgObserve},
        {"", 0, kRedirectLobby, 0, kMsgListExt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeNode a, b;
        Cli cli({"--host", At(a), "--name", "alice"});
        auto onA = a.Accept();
        ASSERT_TRUE(onA);
        std::string name;
        ASSERT_TRUE(onA->Greet(kClusterFeatures, 1, name)) << cli.Output();
        if (c.asked != 0) {
            cli.Type(c.command);
            ASSERT_TRUE(onA->Expect(c.asked));
        }
        onA->Redirect(c.what, c.game, b.Port(), "127.0.0.1");
        onA->NotFound(c.game);  // a late answer of the old node, never shown
        auto onB = b.Accept();
        ASSERT_TRUE(onB) << cli.Output();
        ASSERT_TRUE(onB->RedeemsTicket("alice", 0x42));
        onB->Welcome(kClusterFeatures, 9);
        onB->SendRecord(kMsgTicketRsp, EXT_TICKET_RSP_T{kMsgTicketRsp, kTicketOk, c.game, c.what});
        Message m;
        ASSERT_TRUE(onB->Expect(c.repeated, m));
        if (c.repeated == kMsgJoinGame) {
            EXPECT_EQ(m.As<EVENT_JOIN_GAME_T>().gameId, c.game);
        } else if (c.repeated == kMsgObserve) {
            EXPECT_EQ(m.As<EXT_GAME_REQ_T>().gameId, c.game);
        }
        // The old connection is closed once the move is done.
        EXPECT_TRUE(onA->ServeUntilClosed());
        EXPECT_TRUE(cli.Says("moved to node 127.0.0.1")) << cli.Output();
        cli.EndInput();
        onB->ServeUntilClosed();
        EXPECT_EQ(cli.Finish(), 0) << cli.Output();
        // Node B's answer to the join's check says "no table"; node A's, which came while
        // the client moved, is never shown.
        const std::string out = cli.Output();
        const size_t first = out.find("no table");
        EXPECT_EQ(first != std::string::npos, c.what == kRedirectJoin) << out;
        EXPECT_EQ(out.find("no table", first + 1), std::string::npos) << out;
    }
}

TEST(CliOnACluster, AMoveThatFailsLeavesThePlayerOnItsNode) {
    FakeNode gone;
    const unsigned deadPort = gone.Port();
    gone.Stop();
    struct Case {
        const char* why;
        std::string host;
        bool reachable;   // node B accepts (its answer is `ticket`)
        uint32_t ticket;  // kTicket*
        unsigned plainPort;
        const char* says;
    } cases[] = {
        {"ticket unknown", "127.0.0.1", true, kTicketUnknown, 0, "did not know the ticket"},
        {"wrong name", "127.0.0.1", true, kTicketWrongName, 0, "ticket is for another name"},
        {"node gone", "127.0.0.1", false, 0, deadPort, "refused"},
        {"host text", "127.0.0.1\x1b[2J", false, 0, 0, "not printable ASCII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FakeNode a, b;
        Cli cli({"--host", At(a), "--name", "alice"});
        auto onA = a.Accept();
        ASSERT_TRUE(onA);
        std::string name;
        ASSERT_TRUE(onA->Greet(kClusterFeatures, 1, name)) << cli.Output();
        cli.Type("join 5");
        ASSERT_TRUE(onA->Expect(kMsgJoinGame));
        onA->Redirect(kRedirectJoin, 5, c.plainPort != 0 ? c.plainPort : b.Port(), c.host);
        ASSERT_TRUE(onA->Expect(kMsgInfoGame));  // the join's check, answered meanwhile
        onA->NotFound(5);
        if (c.reachable) {
            auto onB = b.Accept();
            ASSERT_TRUE(onB) << cli.Output();
            ASSERT_TRUE(onB->RedeemsTicket("alice", 0x42));
            onB->Welcome(kClusterFeatures, 9);
            onB->SendRecord(kMsgTicketRsp, EXT_TICKET_RSP_T{kMsgTicketRsp, c.ticket, 5, 1});
            EXPECT_TRUE(onB->ServeUntilClosed());  // the client gives the node up
        }
        EXPECT_TRUE(cli.Says(c.says)) << cli.Output();
        // Still on node A, as the player it was there.
        cli.Type("list");
        EXPECT_TRUE(onA->Expect(kMsgListExt)) << cli.Output();
        cli.EndInput();
        onA->ServeUntilClosed();
        cli.Finish();
    }
}

TEST(CliOnACluster, RedirectsInALoopStopAfterAFew) {
    FakeNode nodes[2];
    Cli cli({"--host", At(nodes[0]), "--name", "alice"});
    std::vector<std::unique_ptr<NodeConn>> conns;
    conns.push_back(nodes[0].Accept());
    ASSERT_TRUE(conns.back()) << cli.Output();
    std::string name;
    ASSERT_TRUE(conns.back()->Greet(kClusterFeatures, 1, name));
    cli.Type("join 5");
    // Each node sends the player to the other one for the table.
    for (unsigned hop = 0; hop <= kMaxHops; ++hop) {
        SCOPED_TRACE(hop);
        ASSERT_TRUE(conns.back()->Expect(kMsgJoinGame));
        FakeNode& next = nodes[(hop + 1) % 2];
        conns.back()->Redirect(kRedirectJoin, 5, next.Port(), "127.0.0.1", uint8_t(hop + 1));
        if (hop == kMaxHops)
            break;
        conns.push_back(next.Accept());
        ASSERT_TRUE(conns.back()) << cli.Output();
        ASSERT_TRUE(conns.back()->RedeemsTicket("alice", uint8_t(hop + 1)));
        conns.back()->Welcome(kClusterFeatures, 9);
        conns.back()->SendRecord(kMsgTicketRsp,
                                 EXT_TICKET_RSP_T{kMsgTicketRsp, kTicketOk, 5, kRedirectJoin});
    }
    EXPECT_TRUE(cli.Says("times in a row")) << cli.Output();
    EXPECT_FALSE(nodes[0].Accept(300) || nodes[1].Accept(0));
    cli.EndInput();
    conns.back()->ServeUntilClosed();
    cli.Finish();
}

TEST(CliOnACluster, ADeadFirstHostIsPassedOver) {
    FakeNode gone, a;
    const std::string dead = At(gone);
    gone.Stop();
    Cli cli({"--host", dead, "--host", At(a), "--name", "alice"});
    auto onA = a.Accept();
    ASSERT_TRUE(onA);
    std::string name;
    ASSERT_TRUE(onA->Greet(kClusterFeatures, 1, name)) << cli.Output();
    EXPECT_EQ(name, "alice");
    EXPECT_TRUE(cli.Says("connected to " + At(a))) << cli.Output();
    EXPECT_TRUE(cli.Says("tried the next server")) << cli.Output();
    EXPECT_EQ(cli.Output().find("error:"), std::string::npos) << cli.Output();
    cli.EndInput();
    onA->ServeUntilClosed();
    EXPECT_EQ(cli.Finish(), 0) << cli.Output();
}

TEST(CliOnACluster, AFirstHostThatNeverAnswersCostsOnlyTheConnectTimeout) {
    const vexo::testing::BlackHole hole;
    ASSERT_TRUE(hole.ok());
    const std::string gone = "127.0.0.1:" + std::to_string(hole.port());
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        int limitS;
    };
    const Case cases[] = {
        {"default limit", {}, 5},
        {"--connect-timeout-s 1", {"--connect-timeout-s", "1"}, 1},
    };
    for (const Case& c : cases) {
        FakeNode a;
        std::vector<std::string> args{"--host", gone, "--host", At(a), "--name", "alice"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const auto start = std::chrono::steady_clock::now();
        Cli cli(args);
        // The system's own limit would hold the first connect for minutes.
        auto onA = a.Accept((c.limitS + 10) * 1000);
        ASSERT_TRUE(onA) << c.name << ": " << cli.Output();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(c.limitS + 10))
            << c.name;
        std::string name;
        ASSERT_TRUE(onA->Greet(kClusterFeatures, 1, name)) << c.name;
        EXPECT_TRUE(cli.Says("connected to " + At(a))) << cli.Output();
        EXPECT_TRUE(cli.Says("timed out")) << cli.Output();
        EXPECT_TRUE(cli.Says("tried the next server")) << cli.Output();
        cli.EndInput();
        onA->ServeUntilClosed();
        EXPECT_EQ(cli.Finish(), 0) << c.name << ": " << cli.Output();
    }
}

TEST(CliOnACluster, AfterItsNodeDiesThePlayerReclaimsItsSeatWhereTheTableWent) {
    FakeNode a, c, b;  // a plays the game and dies; c is the next --host; b takes the table
    Cli cli({"--host", At(a), "--host", At(c), "--name", "alice"});
    auto onA = a.Accept();
    ASSERT_TRUE(onA);
    std::string name;
    ASSERT_TRUE(onA->Greet(kClusterFeatures, 1, name, 0x77));
    onA->SendRecord(kMsgStartGame, EVENT_START_GAME_T{kMsgStartGame, 1, 1, 2, GO_SIDE_BLACK, 9});
    EXPECT_TRUE(cli.Says("game 2 starts")) << cli.Output();
    a.Stop();
    onA.reset();  // the node is gone
    auto onC = c.Accept();
    ASSERT_TRUE(onC) << cli.Output();
    Message m;
    ASSERT_TRUE(onC->Expect(kMsgReclaim, m));
    EXPECT_EQ(m.As<EXT_RECLAIM_T>().token[0], 0x77);
    // No node has the table yet: ask again in a second.
    onC->SendRecord(kMsgExtRefused, EXT_REFUSED_T{kMsgExtRefused, kMsgReclaim, 0, kWhyTableMoving});
    ASSERT_TRUE(onC->Expect(kMsgReclaim, m));
    onC->Redirect(kRedirectReclaim, 2, b.Port(), "127.0.0.1");
    auto onB = b.Accept();
    ASSERT_TRUE(onB) << cli.Output();
    ASSERT_TRUE(onB->Expect(kMsgReclaim, m));
    EXPECT_EQ(m.As<EXT_RECLAIM_T>().token[15], 0x77);
    onB->Welcome(kClusterFeatures, 1, 0x78);
    EXPECT_TRUE(cli.Says("is yours again")) << cli.Output();
    EXPECT_TRUE(onC->ServeUntilClosed());
    const std::string out = cli.Output();
    EXPECT_NE(out.find("moving to another node; asking again"), std::string::npos) << out;
    cli.EndInput();
    onB->ServeUntilClosed();
    cli.Finish();
}
