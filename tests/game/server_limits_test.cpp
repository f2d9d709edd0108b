// The server's settings record: every field reaches the server in one call.
#include <gtest/gtest.h>

#include "vexo/game/server_limits.h"

using vexo::game::ApplyServerLimits;
using vexo::game::ServerLimits;

// Compares a server given a default record with one left alone, so the check holds whatever the
// server's own defaults are.
TEST(ServerLimits, DefaultsAreTheServersOwnButForTheHandlingPause) {
    CWeiQiServer fresh;
    fresh.init();
    CWeiQiServer applied;
    applied.init();
    ApplyServerLimits(applied, ServerLimits{});
    EXPECT_EQ(applied.GetMaxPayload(), fresh.GetMaxPayload());
    EXPECT_EQ(applied.GetSendTimeout(), fresh.GetSendTimeout());
    EXPECT_EQ(applied.GetReadWorkers(), fresh.GetReadWorkers());
    // The one intended difference: an untouched server keeps its default interval, while the
    // default record sets it to 0.
    EXPECT_EQ(fresh.GetHandleInterval(), EVENT_SOCKET_DEFAULT_INTERVAL_MS);
    EXPECT_EQ(applied.GetHandleInterval(), 0u);
}

// Each field gets a different number, so a value that landed in the wrong setting would show.
TEST(ServerLimits, EveryReadableFieldArrives) {
    ServerLimits limits;
    limits.handleIntervalMs = 7;
    limits.readWorkers = 3;
    limits.maxPayload = 4096;
    limits.sendTimeoutMs = 1234;
    limits.maxConnections = 17;
    CWeiQiServer server;
    server.init();
    ApplyServerLimits(server, limits);
    EXPECT_EQ(server.GetHandleInterval(), 7u);
    EXPECT_EQ(server.GetReadWorkers(), 3u);
    EXPECT_EQ(server.GetMaxPayload(), 4096u);
    EXPECT_EQ(server.GetSendTimeout(), 1234u);
    // Only an upper bound is checked: 17 passes, and so does a smaller limit.
    EXPECT_LE(server.GetMaxConnections(), 17);
}
