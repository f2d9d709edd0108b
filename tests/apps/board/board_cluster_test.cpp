// vexo-board on a cluster of scripted fake nodes: a dead first --host is passed over, and
// the table it asks to join at start is on another node, which it moves to with its
// ticket to join there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "cluster_fake_node.h"
#include "program_runner.h"
#include "support/test_font.h"

using namespace vexo::game;
using apptest::FakeNode;
using vexo::testing::Message;

TEST(BoardOnACluster, PassesADeadHostAndJoinsWhereTheTableIs) {
    FakeNode gone, a, b;
    const std::string dead = "127.0.0.1:" + std::to_string(gone.Port());
    gone.Stop();
    const std::string log =
        ::testing::TempDir() + "board_cluster_" + std::to_string(::getpid()) + ".log";
    apptest::Process board(
        {VEXO_BOARD_PATH, "--host", dead, "--host", "127.0.0.1:" + std::to_string(a.Port()),
         "--name", "alice", "--join", "5", "--headless", "--script",
         std::string(VEXO_SOURCE_DIR) + "/tests/apps/board/data/lobby_lost.script", "--out",
         ::testing::TempDir(), "--font", vexo::testing::kTestFontPath},
        log);
    auto onA = a.Accept();
    ASSERT_TRUE(onA) << apptest::ReadFile(log);
    std::string name;
    ASSERT_TRUE(onA->Greet(kExtAll | kExtCluster, 1, name));
    ASSERT_TRUE(onA->Expect(kMsgJoinGame)) << apptest::ReadFile(log);
    onA->Redirect(kRedirectJoin, 5, b.Port(), "127.0.0.1", 0x51);
    auto onB = b.Accept();
    ASSERT_TRUE(onB) << apptest::ReadFile(log);
    ASSERT_TRUE(onB->RedeemsTicket("alice", 0x51));
    onB->Welcome(kExtAll | kExtCluster, 9);
    onB->SendRecord(kMsgTicketRsp, EXT_TICKET_RSP_T{kMsgTicketRsp, kTicketOk, 5, kRedirectJoin});
    Message m;
    ASSERT_TRUE(onB->Expect(kMsgJoinGame, m)) << apptest::ReadFile(log);
    EXPECT_EQ(m.As<EVENT_JOIN_GAME_T>().gameId, 5u);
    EXPECT_TRUE(onA->ServeUntilClosed());  // the old node's connection is closed
    std::remove(log.c_str());
}
