// The game server's numeric settings handed over in one call.
#include "vexo/game/server_limits.h"

namespace vexo::game {

// Calls one setter for each line below and hands the values on as they are, without a range check
// of its own. A new field in ServerLimits needs its own line here to reach the server through this
// call.
void ApplyServerLimits(CWeiQiServer& server, const ServerLimits& limits) {
    server.SetHandleInterval(limits.handleIntervalMs);
    server.SetReadWorkers(limits.readWorkers);
    // The setter is given an int, so the limit must fit in one.
    server.SetMaxConnections(int(limits.maxConnections));
    server.SetMaxPerAddress(limits.maxPerAddress);
    server.SetRegisterDeadline(limits.registerDeadlineMs);
    server.SetMaxPlayersPerConnection(limits.maxPlayersPerConnection);
    server.SetMaxPendingJoins(limits.maxPendingJoins);
    server.SetMaxQueued(limits.maxQueued, limits.maxQueuedBytes);
    server.SetMaxPendingOutput(limits.maxPendingOutput);
    server.SetMaxPayload(limits.maxPayload);
    server.SetSendTimeout(limits.sendTimeoutMs);
    server.SetGracePeriod(limits.graceMs);
    server.SetChatRate(limits.chatPerMinute);
}

}  // namespace vexo::game
