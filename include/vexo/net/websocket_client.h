// The client side of the web door: a stream filter that opens a WebSocket (RFC 6455) on a
// connection with an HTTP upgrade of `path`, then carries each protocol frame as one
// binary message, as a browser does. For programs and load tests that speak to the
// server through its web door.
#pragma once

#include <memory>
#include <string>

#include "vexo/core/export.h"
#include "vexo/net/stream_filter.h"

namespace vexo::net {

// A filter for one connection to `host` (the Host field, with its port) upgrading `path`
// (usually "/ws"); null only when memory runs out. Its first bytes (the upgrade request)
// come from ToPeer with no data, or from FromPeer with no data.
VEXO_API std::unique_ptr<StreamFilter> MakeWebSocketClient(const std::string& host,
                                                           const std::string& path = "/ws");

}  // namespace vexo::net
