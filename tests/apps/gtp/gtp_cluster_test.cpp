// vexo-gtp on a cluster of scripted fake nodes: a dead first --host is passed over, and
// the table it joins is on another node, which it moves to with its ticket to join there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "cluster_fake_node.h"
#include "program_runner.h"
#include "support/wait.h"

using namespace vexo::game;
using apptest::FakeNode;
using vexo::testing::Message;

namespace {

// An engine that speaks GTP 2 and says yes to everything.
std::string QuietEngine(const std::string& tag) {
    const std::string path =
        ::testing::TempDir() + "gtp_cluster_" + tag + "_" + std::to_string(::getpid()) + ".sh";
    std::ofstream(path) << "#!/bin/sh\n"
                           "while read -r cmd rest; do\n"
                           "  case \"$cmd\" in\n"
                           "    protocol_version) printf '= 2\\n\\n' ;;\n"
                           "    quit) printf '=\\n\\n'; exit 0 ;;\n"
                           "    *) printf '=\\n\\n' ;;\n"
                           "  esac\n"
                           "done\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace

TEST(GtpOnACluster, PassesADeadHostAndJoinsWhereTheTableIs) {
    const std::string dir = ::testing::TempDir();
    const std::string engine = QuietEngine("join");
    FakeNode gone, a, b;
    const std::string dead = "127.0.0.1:" + std::to_string(gone.Port());
    gone.Stop();
    const std::string log = dir + "gtp_cluster_" + std::to_string(::getpid()) + ".log";
    apptest::Process gtp(
        {VEXO_GTP_PATH, "--host", dead, "--host", "127.0.0.1:" + std::to_string(a.Port()), "--name",
         "bot", "--join", "5", "--", engine},
        log);
    auto onA = a.Accept();
    ASSERT_TRUE(onA) << apptest::ReadFile(log);
    std::string name;
    ASSERT_TRUE(onA->Greet(kExtAll | kExtCluster, 1, name));
    EXPECT_EQ(name, "bot");
    ASSERT_TRUE(onA->Expect(kMsgJoinGame));
    onA->Redirect(kRedirectJoin, 5, b.Port(), "127.0.0.1", 0x33);
    auto onB = b.Accept();
    ASSERT_TRUE(onB) << apptest::ReadFile(log);
    ASSERT_TRUE(onB->RedeemsTicket("bot", 0x33));
    onB->Welcome(kExtAll | kExtCluster, 9);
    onB->SendRecord(kMsgTicketRsp, EXT_TICKET_RSP_T{kMsgTicketRsp, kTicketOk, 5, kRedirectJoin});
    Message m;
    ASSERT_TRUE(onB->Expect(kMsgJoinGame, m)) << apptest::ReadFile(log);
    EXPECT_EQ(m.As<EVENT_JOIN_GAME_T>().gameId, 5u);
    EXPECT_TRUE(onA->ServeUntilClosed());  // the old node's connection is closed
    const std::string out = apptest::ReadFile(log);
    EXPECT_NE(out.find("refused"), std::string::npos) << out;  // the dead host, in words
    EXPECT_NE(out.find("moved to node 127.0.0.1"), std::string::npos) << out;
    std::remove(engine.c_str());
    std::remove(log.c_str());
}

TEST(GtpOnACluster, AfterItsNodeDiesItReclaimsTheSeatWhereTheTableWent) {
    const std::string engine = QuietEngine("failover");
    FakeNode a, c, b;  // a plays the game and dies; c is the next --host; b took the table
    const std::string log =
        ::testing::TempDir() + "gtp_failover_" + std::to_string(::getpid()) + ".log";
    apptest::Process gtp(
        {VEXO_GTP_PATH, "--host", "127.0.0.1:" + std::to_string(a.Port()), "--host",
         "127.0.0.1:" + std::to_string(c.Port()), "--name", "bot", "--join", "2", "--", engine},
        log);
    auto onA = a.Accept();
    ASSERT_TRUE(onA) << apptest::ReadFile(log);
    std::string name;
    ASSERT_TRUE(onA->Greet(kExtAll | kExtCluster, 1, name, 0x66));
    ASSERT_TRUE(onA->Expect(kMsgJoinGame));
    // Seated as white: black (the other player) is to move, so the engine waits.
    onA->SendRecord(kMsgStartGame, EVENT_START_GAME_T{kMsgStartGame, 1, 5, 2, GO_SIDE_WHITE, 9});
    // Sat down, the bridge reads the lobby once before it plays (and reconnects from its
    // game only): the node answers, the game begins, then the node dies.
    ASSERT_TRUE(onA->Expect(kMsgListExt));
    const std::vector<uint8_t> lobby = EncodeLobby(0, {});
    onA->Send(kMsgListExtRsp, lobby.data(), unsigned(lobby.size()));
    ASSERT_TRUE(vexo::testing::WaitUntil([&] {
        return apptest::ReadFile(log).find("playing white") != std::string::npos;
    })) << apptest::ReadFile(log);
    a.Stop();
    onA.reset();
    auto onC = c.Accept();
    ASSERT_TRUE(onC) << apptest::ReadFile(log);
    Message m;
    ASSERT_TRUE(onC->Expect(kMsgReclaim, m));
    EXPECT_EQ(m.As<EXT_RECLAIM_T>().token[0], 0x66);
    onC->SendRecord(kMsgExtRefused, EXT_REFUSED_T{kMsgExtRefused, kMsgReclaim, 0, kWhyTableMoving});
    ASSERT_TRUE(onC->Expect(kMsgReclaim, m)) << apptest::ReadFile(log);
    onC->Redirect(kRedirectReclaim, 2, b.Port(), "127.0.0.1");
    auto onB = b.Accept();
    ASSERT_TRUE(onB) << apptest::ReadFile(log);
    ASSERT_TRUE(onB->Expect(kMsgReclaim, m));
    EXPECT_EQ(m.As<EXT_RECLAIM_T>().token[15], 0x66);
    onB->Welcome(kExtAll | kExtCluster, 1, 0x67);
    EXT_SNAPSHOT_T snap;
    snap.gameId = 2;
    snap.size = 9;
    snap.status = kGamePlaying;
    snap.sideToMove = GO_SIDE_BLACK;
    snap.blackId = 5;
    snap.whiteId = 1;
    SetName(snap.blackName, "eve");
    SetName(snap.whiteName, "bot");
    snap.board.assign(81, 0);
    const std::vector<uint8_t> wire = EncodeSnapshot(snap);
    onB->Send(kMsgSnapshot, wire.data(), unsigned(wire.size()));
    EXPECT_TRUE(onC->ServeUntilClosed());  // the node it reconnected to is given up
    EXPECT_TRUE(vexo::testing::WaitUntil(
        [&] { return apptest::ReadFile(log).find("back in the game 2") != std::string::npos; },
        10000))
        << apptest::ReadFile(log);
    std::remove(engine.c_str());
    std::remove(log.c_str());
}
