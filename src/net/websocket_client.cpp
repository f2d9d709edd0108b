// The WebSocket client filter: the upgrade request and its answer, then WsFraming.
#include "vexo/net/websocket_client.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <strings.h>

#include <new>

#include "net/websocket_framing.h"

namespace vexo::net {

namespace {

// Opens a WebSocket as the client and then hands both directions to WsFraming. Whichever of
// FromPeer and ToPeer is called first writes the upgrade request, with a fresh random key that is
// kept to check the answer. Until the answer is accepted, outgoing protocol bytes wait in early_
// and the answer collects in head_. Once the answer matches, the framing starts, bytes behind the
// head are read as frames, and the waiting bytes follow. A wrong or overlong answer ends in kError
// with a reason.
constexpr size_t kMaxAnswerHead = 8192;
// Comes to 1048576 + 112 = 1048688 bytes, the limit the framing puts on a message it receives.
constexpr size_t kMaxMessage = (1u << 20) + 112;  // the server's largest frame, framed

class WebSocketClient : public StreamFilter {
  public:
    WebSocketClient(std::string host, std::string path)
        : host_(std::move(host)), path_(std::move(path)) {}

    FilterResult FromPeer(const uint8_t* data, size_t size, std::string& plain,
                          std::string& toPeer) override {
        if (ws_.Started()) {
            return ws_.FromPeer(data, size, plain, toPeer);
        }
        if (!requested_) {
            return Request(toPeer);
        }
        head_.append(reinterpret_cast<const char*>(data), size);
        const size_t end = head_.find("\r\n\r\n");
        if (end == std::string::npos) {
            // The limit applies while the end of the head has not been seen, so an endless answer
            // cannot grow head_ without bound.
            return head_.size() > kMaxAnswerHead ? Fail("the upgrade answer is too long")
                                                 : FilterResult::kOk;
        }
        // The 13 characters include the space after the code, so a longer number starting with 101
        // is refused.
        if (head_.compare(0, 13, "HTTP/1.1 101 ") != 0) {
            return Fail("the server refused the WebSocket upgrade");
        }
        // Cutting at end + 2 keeps the line end of the last field and drops the blank line, so
        // AcceptMatches finds each line closed by \r\n.
        if (!AcceptMatches(head_.substr(0, end + 2))) {
            return Fail("the upgrade answer does not match the key");
        }
        if (!ws_.Start(/*server=*/false, kMaxMessage)) {
            return Fail("out of memory");
        }
        // The server may send frames right behind its answer; they are copied out before head_ is
        // cleared.
        const std::string rest = head_.substr(end + 4);
        head_.clear();
        FilterResult r = FilterResult::kOk;
        if (!rest.empty()) {
            r = ws_.FromPeer(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), plain,
                             toPeer);
        }
        // The early bytes go out only if the first frames were read without trouble; ToPeer cuts
        // them into one message per frame.
        if (r == FilterResult::kOk && !early_.empty()) {
            r = ws_.ToPeer(reinterpret_cast<const uint8_t*>(early_.data()), early_.size(), toPeer);
            early_.clear();
        }
        return r;
    }

    FilterResult ToPeer(const uint8_t* data, size_t size, std::string& toPeer) override {
        if (ws_.Started()) {
            return ws_.ToPeer(data, size, toPeer);
        }
        early_.append(reinterpret_cast<const char*>(data), size);  // sent once upgraded
        // Only the first call writes the request; later ones just add to the waiting bytes.
        return requested_ ? FilterResult::kOk : Request(toPeer);
    }

    bool Ready() const override { return ws_.Started(); }
    const char* Reason() const override {
        return !ws_.Reason().empty() ? ws_.Reason().c_str() : reason_.c_str();
    }

  private:
    // Whether the answer's Sec-WebSocket-Accept field (name without case) is the key's.
    bool AcceptMatches(const std::string& head) const {
        const std::string want = WsAcceptKey(key_);
        // Starting from the first line end skips the status line.
        size_t at = head.find("\r\n");
        while (at != std::string::npos && at + 2 < head.size()) {
            const size_t next = head.find("\r\n", at + 2);
            const std::string line = head.substr(at + 2, next - at - 2);
            const size_t colon = line.find(':');
            // strncasecmp compares just colon characters, so a shorter name such as "sec" would
            // match as a prefix; requiring 20, the full name's length, rules that out.
            if (colon != std::string::npos &&
                strncasecmp(line.c_str(), "sec-websocket-accept", colon) == 0 && colon == 20) {
                size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ') {
                    ++v;
                }
                // The value is base64, where letter case matters, so it is compared exactly.
                return line.substr(v) == want;
            }
            at = next;
        }
        return false;
    }

    FilterResult Fail(const char* why) {
        reason_ = why;
        return FilterResult::kError;
    }

    // Sixteen random bytes encode to 24 characters plus a NUL, 25 bytes in all, which fits in
    // text.
    FilterResult Request(std::string& toPeer) {
        unsigned char nonce[16];
        unsigned char text[32];
        if (RAND_bytes(nonce, sizeof nonce) != 1) {
            return Fail("no random bytes for the key");
        }
        const int n = EVP_EncodeBlock(text, nonce, sizeof nonce);
        key_.assign(reinterpret_cast<const char*>(text), size_t(n));
        toPeer += "GET " + path_ + " HTTP/1.1\r\nHost: " + host_ +
                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key_ +
                  "\r\nSec-WebSocket-Version: 13\r\n\r\n";
        requested_ = true;
        return FilterResult::kOk;
    }

    const std::string host_, path_;
    std::string key_;
    bool requested_ = false;
    std::string head_;   // the answer's head as it arrives
    std::string early_;  // protocol bytes given before the upgrade was done
    WsFraming ws_;
    std::string reason_;
};

}  // namespace

std::unique_ptr<StreamFilter> MakeWebSocketClient(const std::string& host,
                                                  const std::string& path) {
    try {
        // Memory can run out in two ways: the nothrow new returns null, while copying the strings
        // throws. The caller sees null for both.
        return std::unique_ptr<StreamFilter>(new (std::nothrow) WebSocketClient(host, path));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace vexo::net
