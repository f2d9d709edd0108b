// A transformation between a connection's wire bytes and the protocol's plain bytes (TLS,
// WebSocket framing). The endpoint that owns the connection calls it on one thread at a
// time (a server connection's read worker for input; its output lock for output), so an
// implementation needs no lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vexo/core/export.h"

namespace vexo::net {

// What a filter decided about the bytes it was given.
enum class FilterResult {
    kOk,     // go on; any output appended is to be used
    kClose,  // send what was appended to `toPeer`, then close the connection (orderly end)
    kError,  // drop the connection now (protocol violation, failed handshake)
};

class VEXO_API StreamFilter {
  public:
    virtual ~StreamFilter() = default;

    // Wire bytes from the peer. Appends decoded protocol bytes to `plain` and bytes that
    // must go back to the peer at once (handshake, pong, close answer) to `toPeer`. The
    // endpoint calls it once with no bytes (size 0) when the connection starts, so that a
    // side that speaks first (a TLS client's hello) can put its bytes in `toPeer`; that
    // call must give no plain bytes.
    virtual FilterResult FromPeer(const uint8_t* data, size_t size, std::string& plain,
                                  std::string& toPeer) = 0;

    // Protocol bytes to send. Appends the wire bytes to `toPeer`; bytes given before the
    // filter is Ready() are kept and sent once it is.
    virtual FilterResult ToPeer(const uint8_t* data, size_t size, std::string& toPeer) = 0;

    // True once the handshake is over and protocol bytes flow both ways.
    virtual bool Ready() const = 0;

    // A short reason for the last kError or kClose, for the log (never secret material).
    virtual const char* Reason() const = 0;

    // Called now and then (nowMs: a steady clock, in ms) while the connection is open;
    // appends what must go to the peer unasked (a keep-alive ping). Nothing by default.
    virtual FilterResult Idle(uint64_t nowMs, std::string& toPeer) {
        (void)nowMs;
        (void)toPeer;
        return FilterResult::kOk;
    }
};

// Makes a fresh filter for each accepted connection; null refuses the connection.
class VEXO_API StreamFilterFactory {
  public:
    virtual ~StreamFilterFactory() = default;
    virtual std::unique_ptr<StreamFilter> Make() = 0;
};

}  // namespace vexo::net
