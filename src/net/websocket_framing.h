// WebSocket framing (RFC 6455, by wslay) over memory buffers, for a stream filter: bytes
// from the peer go in, the protocol's frames come out of whole binary messages; frames to
// send go out one binary message each. Server side (peer frames masked) or client side
// (our frames masked). One thread at a time, like the filter that owns it.
#pragma once

#include <wslay/wslay.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "vexo/net/stream_filter.h"

namespace vexo::net {

class WsFraming {
  public:
    WsFraming() = default;
    ~WsFraming();
    WsFraming(const WsFraming&) = delete;
    WsFraming& operator=(const WsFraming&) = delete;

    // Starts the framing; false when memory runs out.
    bool Start(bool server, size_t maxMessageBytes);
    bool Started() const { return ctx_ != nullptr; }

    // Bytes from the peer: whole frames of the protocol appended to `plain`, answers
    // (pongs, close replies) to `toPeer`.
    FilterResult FromPeer(const uint8_t* data, size_t size, std::string& plain,
                          std::string& toPeer);
    // Protocol bytes to send (any pieces of the frame stream): one binary message per frame.
    FilterResult ToPeer(const uint8_t* data, size_t size, std::string& toPeer);
    // A ping when nothing has passed for `afterMs` (0: never).
    FilterResult Idle(uint64_t nowMs, unsigned afterMs, std::string& toPeer);

    const std::string& Reason() const { return reason_; }

  private:
    FilterResult Fail(const char* why);
    FilterResult Flush(std::string& toPeer);
    void Refuse(uint16_t code, const char* why);

    static ssize_t Recv(wslay_event_context_ptr, uint8_t* buf, size_t len, int, void* user);
    static ssize_t Send(wslay_event_context_ptr, const uint8_t* data, size_t len, int, void* user);
    static int Mask(wslay_event_context_ptr, uint8_t* buf, size_t len, void* user);
    static void Message(wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* arg,
                        void* user);

    wslay_event_context_ptr ctx_ = nullptr;
    std::string pending_;  // outgoing protocol bytes short of a whole frame
    const uint8_t* in_ = nullptr;
    size_t inLeft_ = 0;
    std::string* plain_ = nullptr;  // where Message appends, during FromPeer
    std::string* out_ = nullptr;    // where Send appends, during Flush
    std::string reason_;
    bool refused_ = false;
    uint64_t lastTraffic_ = 0;
};

// Monotonic milliseconds (the framing's idle clock).
uint64_t WsNowMs();

// Sec-WebSocket-Accept of a handshake key: base64(SHA-1(key + the RFC's GUID)).
std::string WsAcceptKey(const std::string& key);

}  // namespace vexo::net
