// vexo-gtp on a cluster of scripted fake nodes: a dead first --host is passed over, and
// the table it joins is on another node, which it moves to with its ticket to join there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "cluster_fake_node.h"
#include "program_runner.h"

using namespace vexo::game;
using apptest::FakeNode;
using vexo::testing::Message;

TEST(GtpOnACluster, PassesADeadHostAndJoinsWhereTheTableIs) {
    const std::string dir = ::testing::TempDir();
    const std::string engine = dir + "gtp_cluster_engine_" + std::to_string(::getpid()) + ".sh";
    std::ofstream(engine) << "#!/bin/sh\n"
                             "while read -r cmd rest; do\n"
                             "  case \"$cmd\" in\n"
                             "    protocol_version) printf '= 2\\n\\n' ;;\n"
                             "    quit) printf '=\\n\\n'; exit 0 ;;\n"
                             "    *) printf '=\\n\\n' ;;\n"
                             "  esac\n"
                             "done\n";
    ::chmod(engine.c_str(), 0755);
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
