// Its own executable: the process-wide sequence counter must be untouched at the start.
#include <gtest/gtest.h>

#include <cstring>

#include "net_test_util.h"
#include "vexo/net/msg.h"

namespace {

TEST(MsgSequence, FirstTwoMessagesOfAProcessCarryOneAndTwo) {
    nettest::Recorder server;
    const unsigned port = vexo::testing::StartOnFreePort(server);
    ASSERT_NE(port, 0u);
    winSocketEx a, b;
    ASSERT_EQ(a.Create(), WSOCK_SUCCESS);
    ASSERT_EQ(b.Create(), WSOCK_SUCCESS);
    ASSERT_EQ(a.Connect("127.0.0.1", port), WSOCK_SUCCESS);
    ASSERT_EQ(b.Connect("127.0.0.1", port), WSOCK_SUCCESS);
    CMsg first(1, 0, nullptr), second(2, 0, nullptr);
    ASSERT_EQ(first.Send(&a), WSOCK_SUCCESS);  // on different sockets
    ASSERT_EQ(second.Send(&b), WSOCK_SUCCESS);
    EXPECT_EQ(first.header.sequence, 1u);
    EXPECT_EQ(second.header.sequence, 2u);
    a.Close();
    b.Close();
}

}  // namespace
