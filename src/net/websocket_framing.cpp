// WebSocket framing over memory buffers, by wslay: the part of the web door and of the
// WebSocket client that speaks frames once the upgrade is done.
#include "net/websocket_framing.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "vexo/net/msg.h"

namespace vexo::net {

// Lets wslay, which works through callbacks, run over buffers passed in by the caller. FromPeer
// lends its input and output to the object for one wslay_event_recv, during which Recv feeds bytes
// and Message delivers whole messages. ToPeer and Idle queue messages, and Flush lends toPeer to
// Send to write whatever is queued. Start must succeed before any of these is called, since they
// all use ctx_. The first refusal of a message is remembered and ends the connection once its
// close frame is written.
uint64_t WsNowMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

WsFraming::~WsFraming() {
    if (ctx_) {
        wslay_event_context_free(ctx_);
    }
}

// Call it once per object: the destructor frees only the one context that ctx_ points to. The
// context keeps this as its user pointer, so the object must stay where it is.
bool WsFraming::Start(bool server, size_t maxMessageBytes) {
    // The empty slots are wslay's per-frame callbacks; only whole messages are wanted here.
    static const wslay_event_callbacks kCallbacks = {
        &WsFraming::Recv, &WsFraming::Send, &WsFraming::Mask,   nullptr,
        nullptr,          nullptr,          &WsFraming::Message};
    const int rc = server ? wslay_event_context_server_init(&ctx_, &kCallbacks, this)
                          : wslay_event_context_client_init(&ctx_, &kCallbacks, this);
    if (rc != 0) {
        // Started looks only at ctx_, so it must be null again after a failure.
        ctx_ = nullptr;
        return false;
    }
    // For a longer message wslay stops reading and queues a close frame, so a peer cannot make it
    // gather without limit.
    wslay_event_config_set_max_recv_msg_length(ctx_, maxMessageBytes);
    // Counts the idle time from the upgrade, not from zero.
    lastTraffic_ = WsNowMs();
    return true;
}

FilterResult WsFraming::Fail(const char* why) {
    reason_ = why;
    return FilterResult::kError;
}

FilterResult WsFraming::FromPeer(const uint8_t* data, size_t size, std::string& plain,
                                 std::string& toPeer) {
    in_ = data;
    inLeft_ = size;
    plain_ = &plain;
    lastTraffic_ = WsNowMs();
    // Reads until Recv reports that the input is used up. A frame cut off in the middle stays in
    // the context and goes on with the next call.
    const int rc = wslay_event_recv(ctx_);
    // The caller's string is lent for this call only, so the pointer must not outlast it.
    plain_ = nullptr;
    // Keeps a more exact reason that Refuse may have set.
    if (rc != 0 && reason_.empty()) {
        reason_ = "the WebSocket failed";
    }
    // Runs even after a failed read, because wslay may have queued a pong or a close frame that
    // the peer should still get.
    const FilterResult sent = Flush(toPeer);
    // A failed read counts as a close rather than an error, unless sending failed too, so what
    // Flush wrote can still be delivered.
    if (rc != 0 || refused_) {
        return sent == FilterResult::kError ? sent : FilterResult::kClose;
    }
    return sent;
}

FilterResult WsFraming::ToPeer(const uint8_t* data, size_t size, std::string& toPeer) {
    pending_.append(reinterpret_cast<const char*>(data), size);
    // One binary message per whole frame: header, payload, fill and terminator.
    size_t at = 0;
    // A frame's size is known only from its header, so nothing is cut until a whole header is
    // there.
    while (pending_.size() - at >= size_t(MSG_HDR_SIZE)) {
        uint32_t length;
        // The payload length sits 28 bytes into the header; it is copied because that place in the
        // buffer need not be aligned for a direct read.
        std::memcpy(&length, pending_.data() + at + 28, 4);
        const int frame = CMsg::FrameSize(length);
        if (frame < 0) {
            return Fail("an outgoing frame is too large");
        }
        if (pending_.size() - at < size_t(frame)) {
            break;
        }
        wslay_event_msg msg{WSLAY_BINARY_FRAME,
                            reinterpret_cast<const uint8_t*>(pending_.data() + at), size_t(frame)};
        if (wslay_event_queue_msg(ctx_, &msg) != 0) {
            return Fail("cannot queue a message");
        }
        at += size_t(frame);
    }
    // With one frame of 224 bytes and 50 bytes of the next, at stops at 224 and the 50 stay for
    // the next call.
    pending_.erase(0, at);  // wslay copied what it queued
    lastTraffic_ = WsNowMs();
    return Flush(toPeer);
}

FilterResult WsFraming::Idle(uint64_t nowMs, unsigned afterMs, std::string& toPeer) {
    // The clock passed in must be the one WsNowMs reads. With afterMs 30000 and the last traffic
    // at 100000, 129999 does nothing and 130000 sends a ping.
    if (afterMs == 0 || nowMs - lastTraffic_ < afterMs) {
        return FilterResult::kOk;
    }
    // Counts the ping as traffic, so the next one waits a full interval instead of going out on
    // each call.
    lastTraffic_ = nowMs;
    wslay_event_msg ping{WSLAY_PING, nullptr, 0};
    wslay_event_queue_msg(ctx_, &ping);
    return Flush(toPeer);
}

FilterResult WsFraming::Flush(std::string& toPeer) {
    out_ = &toPeer;
    const int rc = wslay_event_send(ctx_);
    out_ = nullptr;
    if (rc != 0) {
        return Fail("the WebSocket could not send");
    }
    // A close frame in either direction ends the connection; by now any reply to the peer's close
    // has been written to toPeer.
    if (wslay_event_get_close_received(ctx_) || wslay_event_get_close_sent(ctx_)) {
        if (reason_.empty()) {
            reason_ = "the WebSocket was closed";
        }
        return FilterResult::kClose;
    }
    return FilterResult::kOk;
}

// Only the first refusal counts, as one read can deliver several bad messages. The close frame is
// just queued here; the Flush at the end of FromPeer writes it.
void WsFraming::Refuse(uint16_t code, const char* why) {
    if (!refused_) {
        refused_ = true;
        reason_ = why;
        wslay_event_queue_close(ctx_, code, nullptr, 0);
    }
}

ssize_t WsFraming::Recv(wslay_event_context_ptr ctx, uint8_t* buf, size_t len, int, void* user) {
    auto* self = static_cast<WsFraming*>(user);
    // This error tells wslay that there is nothing more for now, which ends the read without
    // counting as a failure.
    if (self->inLeft_ == 0) {
        wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
        return -1;
    }
    const size_t n = std::min(len, self->inLeft_);
    std::memcpy(buf, self->in_, n);
    self->in_ += n;
    self->inLeft_ -= n;
    return ssize_t(n);
}

ssize_t WsFraming::Send(wslay_event_context_ptr ctx, const uint8_t* data, size_t len, int,
                        void* user) {
    auto* self = static_cast<WsFraming*>(user);
    // Only Flush sets out_, so outside it there is nowhere to write.
    if (!self->out_) {
        wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
        return -1;
    }
    // A string takes all the bytes at once, so wslay has no partial write to carry on with.
    self->out_->append(reinterpret_cast<const char*>(data), len);
    return ssize_t(len);
}

// The client's masking keys must be unpredictable to the network (RFC 6455, 10.3).
int WsFraming::Mask(wslay_event_context_ptr ctx, uint8_t* buf, size_t len, void*) {
    // Without random bytes the frame is not sent at all, rather than sent with a predictable mask.
    if (RAND_bytes(buf, int(len)) != 1) {
        wslay_event_set_error(ctx, WSLAY_ERR_CALLBACK_FAILURE);
        return -1;
    }
    return 0;
}

// A whole message from the peer: binary messages carry the protocol's frames.
void WsFraming::Message(wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* arg,
                        void* user) {
    auto* self = static_cast<WsFraming*>(user);
    if (wslay_is_ctrl_frame(arg->opcode)) {
        return;  // pings are answered and closes acknowledged by wslay itself
    }
    if (arg->opcode != WSLAY_BINARY_FRAME) {
        self->Refuse(WSLAY_CODE_UNSUPPORTED_DATA, "a text message (the protocol is binary)");
        return;
    }
    // Checks only the size: at least two chunks and no broken chunk, so three chunks pass while
    // one, or two and a half, are refused. The header inside is not looked at.
    if (arg->msg_length < size_t(2 * MSG_CHUNK_SIZE) || arg->msg_length % MSG_CHUNK_SIZE != 0) {
        self->Refuse(WSLAY_CODE_INVALID_FRAME_PAYLOAD_DATA,
                     "a message that is not one whole frame");
        return;
    }
    if (self->plain_) {
        self->plain_->append(reinterpret_cast<const char*>(arg->msg), arg->msg_length);
    }
}

}  // namespace vexo::net
