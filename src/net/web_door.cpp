// The web door's filter: reads one HTTP request, answers it with a file or a status, or
// upgrades the connection to WebSocket and from then on carries protocol frames as
// binary messages (framing by wslay).
//
//   before the upgrade   the request head: files, statuses, the upgrade handshake
//   after it             WsFraming (websocket_framing.h) carries the frames
#include "vexo/net/web_door.h"

#include <openssl/evp.h>

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <new>

#include "net/http_request.h"
#include "net/static_files.h"
#include "net/websocket_framing.h"
#include "vexo/net/msg.h"

namespace vexo::net {

namespace {

// What every filter of one door reads: written by Open, before the server starts.
struct DoorConfig {
    // Holds the copy Open makes, from which each filter takes its size limits, allowed origins and
    // ping interval.
    WebDoorOptions options;
    // Shared by the door's filters; ServeFile works on a pointer into it for the length of one
    // call.
    StaticFiles files;
    std::string error;
};

// Fixed by RFC 6455: both ends of a handshake must append this same text, so any change here
// breaks each upgrade.
constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// EVP_EncodeBlock ends its output with a NUL byte, so the buffer has one byte more than the text
// needs. A 20-byte SHA-1 digest gives 4 * (22 / 3) = 28 characters; 29 bytes are reserved and the
// string is then cut back to the 28 that were written.
std::string Base64(const unsigned char* data, int size) {
    std::string out(size_t(4 * ((size + 2) / 3)) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, size);
    out.resize(size_t(n));
    return out;
}

}  // namespace

// Sec-WebSocket-Accept of a key: base64(SHA-1(key + GUID)).
std::string WsAcceptKey(const std::string& key) {
    // The key goes in as the text received, not as the 16 bytes it encodes.
    const std::string text = key + kWebSocketGuid;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // A failed digest yields an empty string, which Upgrade tests for before it promises anything
    // to the peer.
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr) != 1) {
        return "";
    }
    return Base64(digest, int(size));
}

namespace {

// A key is the base64 of 16 bytes: 22 characters and "==".
bool ValidKey(const std::string& key) {
    // The length is tested first: comparing at position 22 would throw on a key shorter than that.
    if (key.size() != 24 || key.compare(22, 2, "==") != 0) {
        return false;
    }
    for (size_t i = 0; i < 22; ++i) {
        const char c = key[i];
        // isalnum is undefined for negative values, which a plain char can hold for bytes above
        // 127.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')) {
            return false;
        }
    }
    return true;
}

// An unlisted status still gets a phrase, so the status line stays complete; a new status should
// get its case here.
const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 414:
            return "URI Too Long";
        case 426:
            return "Upgrade Required";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Error";
    }
}

// The body repeats the status line's text, so 404 gives "404 Not Found\n" and a Content-Length of
// 14. Whatever is passed as extra lands just before the blank line that ends the head, so it must
// be whole header lines, each with its own \r\n.
std::string StatusResponse(int status, const std::string& extra = "") {
    const std::string body = std::to_string(status) + " " + ReasonPhrase(status) + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// One connection's state. Until ws_ is started, bytes from the peer collect in head_ and are read
// as a request; afterwards both directions pass through ws_. A connection gets one request: each
// answer other than a successful upgrade ends in kClose.
class WebDoorFilter : public StreamFilter {
  public:
    explicit WebDoorFilter(const DoorConfig& door) : door_(door) {}

    FilterResult FromPeer(const uint8_t* data, size_t size, std::string& plain,
                          std::string& toPeer) override {
        if (!ws_.Started()) {
            // The request may arrive in pieces cut anywhere, so the whole head is kept and parsed
            // from its start again on each arrival.
            head_.append(reinterpret_cast<const char*>(data), size);
            return ReadRequest(plain, toPeer);
        }
        return ws_.FromPeer(data, size, plain, toPeer);
    }

    FilterResult ToPeer(const uint8_t* data, size_t size, std::string& toPeer) override {
        if (!ws_.Started()) {
            // Protocol bytes in front of the 101 answer would spoil the HTTP exchange, so they are
            // an error and not queued, unlike in the client filter.
            return Fail("nothing is sent before the upgrade");
        }
        return ws_.ToPeer(data, size, toPeer);
    }

    bool Ready() const override { return ws_.Started(); }
    const char* Reason() const override {
        // Once upgraded, the framing's reason is the newer one and wins if it is set. The pointer
        // is into a string member, so it holds only until that string next changes.
        return ws_.Started() && !ws_.Reason().empty() ? ws_.Reason().c_str() : reason_.c_str();
    }

    // Before the upgrade there is no WebSocket to carry a ping, so the call does nothing.
    FilterResult Idle(uint64_t nowMs, std::string& toPeer) override {
        return ws_.Started() ? ws_.Idle(nowMs, door_.options.pingAfterMs, toPeer)
                             : FilterResult::kOk;
    }

  private:
    // Ends the connection with no answer written; Answer is the way to end it with one.
    FilterResult Fail(const char* why) {
        reason_ = why;
        return FilterResult::kError;
    }

    // The response is already in toPeer when kClose is returned, so the caller has to send those
    // bytes before it closes.
    FilterResult Answer(std::string response, std::string& toPeer, const char* why) {
        toPeer += response;
        reason_ = why;
        return FilterResult::kClose;
    }

    // The checks run from general to particular: a complete head, the Host field, the method, then
    // the target. A failed check writes its answer and ends the connection, so later steps can
    // rely on the earlier ones.
    FilterResult ReadRequest(std::string& plain, std::string& toPeer) {
        HttpLimits limits;
        limits.maxHeadBytes = door_.options.maxHeadBytes;
        limits.maxFields = door_.options.maxFields;
        HttpRequest request;
        size_t used = 0;
        switch (ParseHttpRequest(head_, limits, request, used)) {
            case HttpParse::kNeedMore:
                // Nothing is consumed: head_ stays as it is and the next bytes are added to it.
                return FilterResult::kOk;
            case HttpParse::kBad:
                return Answer(StatusResponse(400), toPeer, "a malformed request");
            case HttpParse::kTooLarge:
                return Answer(StatusResponse(431), toPeer, "a request head too large");
            case HttpParse::kUriTooLong:
                return Answer(StatusResponse(414), toPeer, "a request line too long");
            case HttpParse::kDone:
                break;
        }
        // HTTP/1.1 makes Host mandatory, while a 1.0 request may come without it.
        if (request.minorVersion == 1 && !request.Field("host")) {
            return Answer(StatusResponse(400), toPeer, "a request without Host");
        }
        if (request.method != "GET" && request.method != "HEAD") {
            // A 405 answer must name the methods that are allowed.
            return Answer(StatusResponse(405, "Allow: GET, HEAD\r\n"), toPeer,
                          "a method other than GET and HEAD");
        }
        if (request.target == "/ws") {
            // Bytes after the head can be the client's first frames, sent in the same packet. They
            // are copied out before head_ is cleared, or they would be lost.
            const std::string rest = head_.substr(used);
            head_.clear();
            FilterResult r = Upgrade(request, toPeer);
            // Either the upgrade was refused and its result goes back, or it succeeded and no
            // bytes are left over.
            if (r != FilterResult::kOk || rest.empty()) {
                return r;
            }
            // ws_ is started by now, and any frames it writes land in toPeer behind the 101
            // answer.
            return ws_.FromPeer(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), plain,
                                toPeer);
        }
        return ServeFile(request, toPeer);
    }

    // Builds one head for both 200 and 304 and adds the body only to a GET that needs it. The
    // connection is closed afterwards, as the head announces.
    FilterResult ServeFile(const HttpRequest& request, std::string& toPeer) {
        const StaticFile* file = door_.files.Find(request.target);
        if (!file) {
            return Answer(StatusResponse(404), toPeer, "a file that is not served");
        }
        const std::string* tag = request.Field("if-none-match");
        // The field is compared as a whole, so a list of several tags does not match and the file
        // is sent in full.
        const bool fresh = tag && (*tag == file->etag || *tag == "*");
        // The compressed form is used only if one is stored and the client says it takes gzip.
        const bool gzip =
            !file->gzipped.empty() && request.FieldHasToken("accept-encoding", "gzip");
        const std::string& body = gzip ? file->gzipped : file->body;
        std::string head = "HTTP/1.1 " + std::string(fresh ? "304 Not Modified" : "200 OK") +
                           "\r\nContent-Type: " + file->type + "\r\nETag: " + file->etag +
                           "\r\nCache-Control: " +
                           (file->immutable ? "public, max-age=31536000, immutable" : "no-cache") +
                           "\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n";
        // Sent even when the plain form is chosen, so that a cache does not hand one client's form
        // to another that asked differently.
        if (!file->gzipped.empty()) {
            head += "Vary: Accept-Encoding\r\n";
        }
        if (gzip) {
            head += "Content-Encoding: gzip\r\n";
        }
        // A 304 has no body and so gets no length. A HEAD request gets the length that a GET would
        // have, without the bytes.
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

    // With no configured list the page must come from the door's own host, over either scheme: a
    // Host of game:8080 accepts that same host and port and refuses game:9090. With a list, an
    // origin must equal one entry exactly, letter case included.
    bool OriginAllowed(const HttpRequest& request) const {
        const std::string* origin = request.Field("origin");
        if (!origin) {
            return true;  // not a browser: nothing to protect a user from
        }
        if (door_.options.origins.empty()) {
            const std::string* host = request.Field("host");
            // The Host field may be missing in an HTTP/1.0 request; then there is nothing to
            // compare with and the origin is refused.
            return host && (*origin == "http://" + *host || *origin == "https://" + *host);
        }
        for (const std::string& allowed : door_.options.origins) {
            if (*origin == allowed) {
                return true;
            }
        }
        return false;
    }

    // All checks come before the framing starts, so a refused handshake leaves ws_ unstarted and
    // is answered in plain HTTP.
    FilterResult Upgrade(const HttpRequest& request, std::string& toPeer) {
        // Either pointer may be null when the field is absent; the tests below look at that before
        // reading through them.
        const std::string* key = request.Field("sec-websocket-key");
        const std::string* version = request.Field("sec-websocket-version");
        if (!request.FieldHasToken("upgrade", "websocket") ||
            !request.FieldHasToken("connection", "upgrade")) {
            return Answer(StatusResponse(426, "Upgrade: websocket\r\n"), toPeer,
                          "/ws without an upgrade");
        }
        if (!version || *version != "13") {
            return Answer(StatusResponse(426, "Sec-WebSocket-Version: 13\r\n"), toPeer,
                          "a WebSocket version other than 13");
        }
        // The method is tested again because ReadRequest lets HEAD through, and a WebSocket
        // handshake must be a GET.
        if (request.method != "GET" || !key || !ValidKey(*key)) {
            return Answer(StatusResponse(400), toPeer, "a malformed WebSocket handshake");
        }
        if (!OriginAllowed(request)) {
            return Answer(StatusResponse(403), toPeer, "an origin that is not allowed");
        }
        const std::string accept = WsAcceptKey(*key);
        // Both steps that can fail come before the 101 text, so the peer is not told of an upgrade
        // that did not happen.
        if (accept.empty() || !ws_.Start(/*server=*/true, door_.options.maxMessageBytes)) {
            return Fail("out of memory at the upgrade");
        }
        toPeer +=
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            accept + "\r\n\r\n";
        return FilterResult::kOk;
    }

    // A reference into the WebDoor's state, so the door must outlive each filter it makes.
    const DoorConfig& door_;
    std::string head_;  // the request head as it arrives (before the upgrade)
    WsFraming ws_;      // started by the upgrade
    std::string reason_;
};

}  // namespace

struct WebDoor::State : DoorConfig {};

// A failed allocation leaves state_ null instead of throwing, which is why the methods below test
// it.
WebDoor::WebDoor() : state_(new (std::nothrow) State) {}
WebDoor::~WebDoor() = default;

// An empty root is no error: no files are loaded and the call succeeds. Running out of memory is
// turned into false and a text for Error.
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

// Returns null when the door has no state or memory runs out, so callers must test the result.
std::unique_ptr<StreamFilter> WebDoor::Make() {
    if (!state_) {
        return nullptr;
    }
    return std::unique_ptr<StreamFilter>(new (std::nothrow) WebDoorFilter(*state_));
}

}  // namespace vexo::net
