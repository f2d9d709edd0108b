// The client programs' server addresses: --host values, their DNS answers and the order
// tried after a break.
#include "common/server_addresses.h"

#include <gtest/gtest.h>

using vexo::app::ServerAddress;
using vexo::app::ServerAddresses;

TEST(ServerAddresses, HostValuesAreHostOrHostAndPort) {
    struct Case {
        const char* value;
        bool ok;
        unsigned port;  // 0: the default
    } cases[] = {
        {"node1.example", true, 0},
        {"10.0.0.7:7780", true, 7780},
        {"h:65535", true, 65535},
        {"h:0", false, 0},
        {"h:x", false, 0},
        {":7777", false, 0},
        {"", false, 0},
        {"a:b:7777", false, 0},
        {"h:70000", false, 0},
    };
    for (const Case& c : cases) {
        ServerAddresses list;
        EXPECT_EQ(list.Add(c.value).empty(), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(list.FirstPort(7777), c.port == 0 ? 7777u : c.port) << c.value;
        }
    }
}

TEST(ServerAddresses, EveryAddressInOrderEachOnceWithTheNameKeptForTls) {
    ServerAddresses list;
    ASSERT_EQ(list.Add("127.0.0.1:7001"), "");
    ASSERT_EQ(list.Add("localhost"), "");
    ASSERT_EQ(list.Add("127.0.0.1:7001"), "");  // given twice: tried once
    ASSERT_EQ(list.Add("no-such-host.invalid"), "");
    const std::vector<ServerAddress> all = list.Expand(7777);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all.front(), (ServerAddress{"127.0.0.1", "127.0.0.1", 7001}));
    EXPECT_EQ(all[1].name, "localhost");
    EXPECT_EQ(all[1].address, "127.0.0.1");
    EXPECT_EQ(all[1].port, 7777u);
    // A name that does not resolve stays, so that connecting to it says why.
    EXPECT_EQ(all.back(), (ServerAddress{"no-such-host.invalid", "no-such-host.invalid", 7777}));
    // Through a proxy names are not resolved here.
    EXPECT_EQ(list.Expand(7777, false)[1], (ServerAddress{"localhost", "localhost", 7777}));
}

TEST(ServerAddresses, AfterABreakTheLostOneComesFirst) {
    const ServerAddress a{"a", "a", 1}, b{"b", "b", 2}, c{"c", "c", 3}, moved{"d", "d", 4};
    EXPECT_EQ(vexo::app::ReconnectOrder(b, {a, b, c}), (std::vector<ServerAddress>{b, a, c}));
    // A node a redirect named (not given by the user) is tried first, then the user's.
    EXPECT_EQ(vexo::app::ReconnectOrder(moved, {a, b}), (std::vector<ServerAddress>{moved, a, b}));
}
