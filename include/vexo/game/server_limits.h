// The game server's numeric settings in one record, for a host that reads them from its
// command line or a file: every field starts at the library's default, and
// ApplyServerLimits hands them all to a server before it starts.
#pragma once

#include "vexo/core/export.h"
#include "vexo/game/weiqi_server.h"
#include "vexo/net/event_socket.h"
#include "vexo/net/msg.h"

namespace vexo::game {

// The server's numeric settings, each defaulting to the library's own value.
struct ServerLimits {
    // Pause after each handled message, ms. 0: a game server handles messages as fast as
    // they come (a pause would only delay every move).
    unsigned handleIntervalMs = 0;
    // Threads that read the connections (0: one per CPU the process may use).
    unsigned readWorkers = 0;
    // Simultaneous connections, and those from one IPv4 address (0: no limit).
    unsigned maxConnections = unsigned(EVENT_SOCKET_DEFAULT_MAX_CONNECTIONS);
    unsigned maxPerAddress = GAME_DEFAULT_MAX_PER_ADDRESS;
    // Time a new connection has to say hello, ms (0: no limit).
    unsigned registerDeadlineMs = GAME_DEFAULT_REGISTER_MS;
    // Players one connection may register; join requests waiting at one table (0: no limit).
    unsigned maxPlayersPerConnection = GAME_DEFAULT_PLAYERS_PER_CONNECTION;
    unsigned maxPendingJoins = GAME_DEFAULT_PENDING_JOINS;
    // Received messages (count, payload bytes) one connection may have waiting.
    unsigned maxQueued = EVENT_SOCKET_DEFAULT_MAX_QUEUED;
    unsigned maxQueuedBytes = EVENT_SOCKET_DEFAULT_MAX_QUEUED_BYTES;
    // Output one connection may have waiting, bytes (0: no limit).
    unsigned maxPendingOutput = EVENT_SOCKET_DEFAULT_MAX_PENDING_OUTPUT;
    // Largest payload a message may announce, bytes.
    unsigned maxPayload = MSG_DEFAULT_MAX_PAYLOAD;
    // How long output to a connection may make no progress, ms (0: no limit).
    unsigned sendTimeoutMs = EVENT_SOCKET_DEFAULT_SEND_TIMEOUT_MS;
    // How long a broken connection's player keeps its seat, ms (0: not at all).
    unsigned graceMs = GAME_DEFAULT_GRACE_MS;
    // Chat lines a connection may send per minute (0: no limit).
    unsigned chatPerMinute = GAME_DEFAULT_CHAT_PER_MINUTE;
};

// Gives every field of `limits` to `server`; before StartServer.
VEXO_API void ApplyServerLimits(CWeiQiServer& server, const ServerLimits& limits);

}  // namespace vexo::game
