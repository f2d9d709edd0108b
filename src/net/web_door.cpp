// The web door's filter: reads one HTTP request, answers it with a file or a status, or
// upgrades the connection to WebSocket and from then on carries protocol frames as
// binary messages (framing by wslay).
//
//   HttpStage     the request head: files, statuses, the upgrade handshake
//   Socket stage  wslay over memory buffers: FromPeer feeds it, ToPeer queues messages
#include "vexo/net/web_door.h"

#include <openssl/evp.h>
#include <wslay/wslay.h>

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <new>

#include "net/http_request.h"
#include "net/static_files.h"
#include "vexo/net/msg.h"

namespace vexo::net {

namespace {

// What every filter of one door reads: written by Open, before the server starts.
struct DoorConfig {
    WebDoorOptions options;
    StaticFiles files;
    std::string error;
};

constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

uint64_t NowMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string Base64(const unsigned char* data, int size) {
    std::string out(size_t(4 * ((size + 2) / 3)) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, size);
    out.resize(size_t(n));
    return out;
}

// Sec-WebSocket-Accept of a key: base64(SHA-1(key + GUID)).
std::string AcceptKey(const std::string& key) {
    const std::string text = key + kWebSocketGuid;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr) != 1) {
        return "";
    }
    return Base64(digest, int(size));
}

// A key is the base64 of 16 bytes: 22 characters and "==".
bool ValidKey(const std::string& key) {
    if (key.size() != 24 || key.compare(22, 2, "==") != 0) {
        return false;
    }
    for (size_t i = 0; i < 22; ++i) {
        const char c = key[i];
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')) {
            return false;
        }
    }
    return true;
}

const char* ReasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 414: return "URI Too Long";
        case 426: return "Upgrade Required";
        case 431: return "Request Header Fields Too Large";
        default: return "Error";
    }
}

std::string StatusResponse(int status, const std::string& extra = "") {
    const std::string body = std::to_string(status) + " " + ReasonPhrase(status) + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

class WebDoorFilter : public StreamFilter {
  public:
    explicit WebDoorFilter(const DoorConfig& door) : door_(door) {}
    ~WebDoorFilter() override {
        if (ws_) {
            wslay_event_context_free(ws_);
        }
    }

    FilterResult FromPeer(const uint8_t* data, size_t size, std::string& plain,
                          std::string& toPeer) override {
        if (!ws_) {
            head_.append(reinterpret_cast<const char*>(data), size);
            return ReadRequest(plain, toPeer);
        }
        return Feed(data, size, plain, toPeer);
    }

    FilterResult ToPeer(const uint8_t* data, size_t size, std::string& toPeer) override {
        if (!ws_) {
            return FilterResult::kError;  // nothing is sent before the upgrade
        }
        pending_.append(reinterpret_cast<const char*>(data), size);
        // One binary message per whole frame: header, payload, fill and terminator.
        while (pending_.size() >= size_t(MSG_HDR_SIZE)) {
            uint32_t length;
            std::memcpy(&length, pending_.data() + 28, 4);
            const int frame = CMsg::FrameSize(length);
            if (frame < 0) {
                return Fail("an outgoing frame is too large");
            }
            if (pending_.size() < size_t(frame)) {
                break;
            }
            wslay_event_msg msg{WSLAY_BINARY_FRAME, reinterpret_cast<const uint8_t*>(pending_.data()),
                                size_t(frame)};
            if (wslay_event_queue_msg(ws_, &msg) != 0) {
                return Fail("cannot queue a message");
            }
            pending_.erase(0, size_t(frame));
        }
        return Flush(toPeer);
    }

    bool Ready() const override { return ws_ != nullptr; }
    const char* Reason() const override { return reason_.c_str(); }

    FilterResult Idle(uint64_t nowMs, std::string& toPeer) override {
        const unsigned after = door_.options.pingAfterMs;
        if (!ws_ || after == 0 || nowMs - lastTraffic_ < after) {
            return FilterResult::kOk;
        }
        lastTraffic_ = nowMs;
        wslay_event_msg ping{WSLAY_PING, nullptr, 0};
        wslay_event_queue_msg(ws_, &ping);
        return Flush(toPeer);
    }

  private:
    FilterResult Fail(const char* why) {
        reason_ = why;
        return FilterResult::kError;
    }

    FilterResult Answer(std::string response, std::string& toPeer, const char* why) {
        toPeer += response;
        reason_ = why;
        return FilterResult::kClose;
    }

    FilterResult ReadRequest(std::string& plain, std::string& toPeer) {
        HttpLimits limits;
        limits.maxHeadBytes = door_.options.maxHeadBytes;
        limits.maxFields = door_.options.maxFields;
        HttpRequest request;
        size_t used = 0;
        switch (ParseHttpRequest(head_, limits, request, used)) {
            case HttpParse::kNeedMore: return FilterResult::kOk;
            case HttpParse::kBad: return Answer(StatusResponse(400), toPeer, "a malformed request");
            case HttpParse::kTooLarge: return Answer(StatusResponse(431), toPeer, "a request head too large");
            case HttpParse::kUriTooLong: return Answer(StatusResponse(414), toPeer, "a request line too long");
            case HttpParse::kDone: break;
        }
        if (request.minorVersion == 1 && !request.Field("host")) {
            return Answer(StatusResponse(400), toPeer, "a request without Host");
        }
        if (request.method != "GET" && request.method != "HEAD") {
            return Answer(StatusResponse(405, "Allow: GET, HEAD\r\n"), toPeer, "a method other than GET and HEAD");
        }
        if (request.target == "/ws") {
            const std::string rest = head_.substr(used);
            head_.clear();
            FilterResult r = Upgrade(request, toPeer);
            if (r != FilterResult::kOk || rest.empty()) {
                return r;
            }
            return Feed(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), plain, toPeer);
        }
        return ServeFile(request, toPeer);
    }

    FilterResult ServeFile(const HttpRequest& request, std::string& toPeer) {
        const StaticFile* file = door_.files.Find(request.target);
        if (!file) {
            return Answer(StatusResponse(404), toPeer, "a file that is not served");
        }
        const std::string* tag = request.Field("if-none-match");
        const bool fresh = tag && (*tag == file->etag || *tag == "*");
        const bool gzip = !file->gzipped.empty() && request.FieldHasToken("accept-encoding", "gzip");
        const std::string& body = gzip ? file->gzipped : file->body;
        std::string head = "HTTP/1.1 " + std::string(fresh ? "304 Not Modified" : "200 OK") +
                           "\r\nContent-Type: " + file->type + "\r\nETag: " + file->etag +
                           "\r\nCache-Control: " +
                           (file->immutable ? "public, max-age=31536000, immutable" : "no-cache") +
                           "\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n";
        if (!file->gzipped.empty()) {
            head += "Vary: Accept-Encoding\r\n";
        }
        if (gzip) {
            head += "Content-Encoding: gzip\r\n";
        }
        if (!fresh) {
            head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        toPeer += head + "\r\n";
        if (!fresh && request.method == "GET") {
            toPeer += body;
        }
        reason_ = "a file served";
        return FilterResult::kClose;
    }

    bool OriginAllowed(const HttpRequest& request) const {
        const std::string* origin = request.Field("origin");
        if (!origin) {
            return true;  // not a browser: nothing to protect a user from
        }
        if (door_.options.origins.empty()) {
            const std::string* host = request.Field("host");
            return host && (*origin == "http://" + *host || *origin == "https://" + *host);
        }
        for (const std::string& allowed : door_.options.origins) {
            if (*origin == allowed) {
                return true;
            }
        }
        return false;
    }

    FilterResult Upgrade(const HttpRequest& request, std::string& toPeer) {
        const std::string* key = request.Field("sec-websocket-key");
        const std::string* version = request.Field("sec-websocket-version");
        if (!request.FieldHasToken("upgrade", "websocket") || !request.FieldHasToken("connection", "upgrade")) {
            return Answer(StatusResponse(426, "Upgrade: websocket\r\n"), toPeer, "/ws without an upgrade");
        }
        if (!version || *version != "13") {
            return Answer(StatusResponse(426, "Sec-WebSocket-Version: 13\r\n"), toPeer,
                          "a WebSocket version other than 13");
        }
        if (request.method != "GET" || !key || !ValidKey(*key)) {
            return Answer(StatusResponse(400), toPeer, "a malformed WebSocket handshake");
        }
        if (!OriginAllowed(request)) {
            return Answer(StatusResponse(403), toPeer, "an origin that is not allowed");
        }
        const std::string accept = AcceptKey(*key);
        static const wslay_event_callbacks kCallbacks = {&WebDoorFilter::Recv, &WebDoorFilter::Send,
                                                         nullptr, nullptr, nullptr, nullptr,
                                                         &WebDoorFilter::Message};
        if (accept.empty() || wslay_event_context_server_init(&ws_, &kCallbacks, this) != 0) {
            ws_ = nullptr;
            return Fail("out of memory at the upgrade");
        }
        wslay_event_config_set_max_recv_msg_length(ws_, door_.options.maxMessageBytes);
        toPeer += "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " + accept + "\r\n\r\n";
        lastTraffic_ = NowMs();
        return FilterResult::kOk;
    }

    FilterResult Feed(const uint8_t* data, size_t size, std::string& plain, std::string& toPeer) {
        in_ = data;
        inLeft_ = size;
        plain_ = &plain;
        lastTraffic_ = NowMs();
        const int rc = wslay_event_recv(ws_);
        plain_ = nullptr;
        if (rc != 0 && reason_.empty()) {
            reason_ = "the WebSocket failed";
        }
        FilterResult sent = Flush(toPeer);
        if (rc != 0 || refused_) {
            return sent == FilterResult::kError ? sent : FilterResult::kClose;
        }
        return sent;
    }

    FilterResult Flush(std::string& toPeer) {
        out_ = &toPeer;
        const int rc = wslay_event_send(ws_);
        out_ = nullptr;
        if (rc != 0) {
            return Fail("the WebSocket could not send");
        }
        if (wslay_event_get_close_received(ws_) || wslay_event_get_close_sent(ws_)) {
            if (reason_.empty()) {
                reason_ = "the WebSocket was closed";
            }
            return FilterResult::kClose;
        }
        return FilterResult::kOk;
    }

    static ssize_t Recv(wslay_event_context_ptr ctx, uint8_t* buf, size_t len, int, void* user) {
        auto* self = static_cast<WebDoorFilter*>(user);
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

    static ssize_t Send(wslay_event_context_ptr ctx, const uint8_t* data, size_t len, int, void* user) {
        auto* self = static_cast<WebDoorFilter*>(user);
        if (!self->out_) {
            wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
            return -1;
        }
        self->out_->append(reinterpret_cast<const char*>(data), len);
        return ssize_t(len);
    }

    // A whole message from the peer: binary messages carry the protocol's frames.
    static void Message(wslay_event_context_ptr ctx, const wslay_event_on_msg_recv_arg* arg, void* user) {
        auto* self = static_cast<WebDoorFilter*>(user);
        if (wslay_is_ctrl_frame(arg->opcode)) {
            return;  // pings are answered and closes acknowledged by wslay itself
        }
        if (arg->opcode != WSLAY_BINARY_FRAME) {
            self->Refuse(ctx, WSLAY_CODE_UNSUPPORTED_DATA, "a text message (the protocol is binary)");
            return;
        }
        if (arg->msg_length < size_t(2 * MSG_CHUNK_SIZE) || arg->msg_length % MSG_CHUNK_SIZE != 0) {
            self->Refuse(ctx, WSLAY_CODE_INVALID_FRAME_PAYLOAD_DATA, "a message that is not one whole frame");
            return;
        }
        if (self->plain_) {
            self->plain_->append(reinterpret_cast<const char*>(arg->msg), arg->msg_length);
        }
    }

    void Refuse(wslay_event_context_ptr ctx, uint16_t code, const char* why) {
        if (!refused_) {
            refused_ = true;
            reason_ = why;
            wslay_event_queue_close(ctx, code, nullptr, 0);
        }
    }

    const DoorConfig& door_;
    std::string head_;     // the request head as it arrives (before the upgrade)
    wslay_event_context_ptr ws_ = nullptr;
    std::string pending_;  // outgoing protocol bytes short of a whole frame
    const uint8_t* in_ = nullptr;
    size_t inLeft_ = 0;
    std::string* plain_ = nullptr;  // where Message appends, during Feed
    std::string* out_ = nullptr;    // where Send appends, during Flush
    std::string reason_;
    bool refused_ = false;
    uint64_t lastTraffic_ = 0;
};

}  // namespace

struct WebDoor::State : DoorConfig {};

WebDoor::WebDoor() : state_(new (std::nothrow) State) {}
WebDoor::~WebDoor() = default;

bool WebDoor::Open(const WebDoorOptions& options) {
    if (!state_) {
        return false;
    }
    try {
        state_->options = options;
        state_->error.clear();
        if (options.root.empty()) {
            return true;
        }
        return state_->files.Load(options.root, state_->error);
    } catch (const std::bad_alloc&) {
        state_->error = "out of memory reading the web files";
        return false;
    }
}

const char* WebDoor::Error() const {
    return state_ ? state_->error.c_str() : "out of memory";
}

size_t WebDoor::FileCount() const {
    return state_ ? state_->files.Count() : 0;
}

std::unique_ptr<StreamFilter> WebDoor::Make() {
    if (!state_) {
        return nullptr;
    }
    return std::unique_ptr<StreamFilter>(new (std::nothrow) WebDoorFilter(*state_));
}

}  // namespace vexo::net
