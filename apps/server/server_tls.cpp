/*
 * Puts a logging wrapper around each connection's TLS filter, so that refused handshakes reach the
 * log at a limited rate. Create loads the certificate context; Make takes a filter from it and
 * wraps it. Bytes pass through the wrapper unchanged, and an error before the handshake is done is
 * reported back to NoteRefusal. The filters share its atomic window and counter, and hold a
 * reference to their ServerTls, which must outlive them.
 */
#include "server/server_tls.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <new>

namespace vexo::app {

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The TLS filter of one connection; tells the factory when its handshake is refused.
class LoggingFilter final : public net::StreamFilter {
  public:
    LoggingFilter(std::unique_ptr<net::StreamFilter> inner, ServerTls& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    net::FilterResult FromPeer(const uint8_t* data, size_t size, std::string& plain,
                               std::string& toPeer) override {
        // Read before the call, because FromPeer may itself finish the handshake; an error on a
        // connection that was ready is not a refusal.
        const bool wasReady = inner_->Ready();
        const net::FilterResult r = inner_->FromPeer(data, size, plain, toPeer);
        if (r == net::FilterResult::kError && !wasReady)
            owner_.NoteRefusal(inner_->Reason());
        return r;
    }
    net::FilterResult ToPeer(const uint8_t* data, size_t size, std::string& toPeer) override {
        return inner_->ToPeer(data, size, toPeer);
    }
    bool Ready() const override { return inner_->Ready(); }
    const char* Reason() const override { return inner_->Reason(); }

  private:
    std::unique_ptr<net::StreamFilter> inner_;
    ServerTls& owner_;
};

}  // namespace

std::unique_ptr<ServerTls> ServerTls::Create(const std::string& certFile,
                                             const std::string& keyFile, TlsLog log,
                                             std::string& error) {
    std::unique_ptr<ServerTls> tls(new ServerTls());
    tls->context_ = net::TlsServerContext::Create(certFile, keyFile, error);
    if (!tls->context_)
        return nullptr;
    tls->log_ = log;
    return tls;
}

std::unique_ptr<net::StreamFilter> ServerTls::Make() {
    std::unique_ptr<net::StreamFilter> inner = context_->Make();
    if (!inner)
        return nullptr;
    // When memory runs out this gives null, as a failed inner filter does, instead of throwing.
    return std::unique_ptr<net::StreamFilter>(new (std::nothrow)
                                                  LoggingFilter(std::move(inner), *this));
}

void ServerTls::NoteRefusal(const char* reason) {
    if (log_ == nullptr)
        return;
    // 10 lines per 10 s: a flood of bad handshakes must not flood the log.
    const int64_t now = NowMs();
    int64_t start = windowStartMs_.load();
    // Of several threads that see the window expired, only the one whose exchange succeeds starts
    // the new one and reports. After 25 refusals, 10 were logged and the next window's first
    // refusal reports 15 more.
    if (now - start >= 10000 && windowStartMs_.compare_exchange_strong(start, now)) {
        const unsigned dropped = inWindow_.exchange(0);
        if (dropped > 10) {
            const std::string line =
                "tls: " + std::to_string(dropped - 10) + " more refused handshakes not logged";
            log_(nullptr, line.c_str());
        }
    }
    if (inWindow_.fetch_add(1) < 10) {
        const std::string line = std::string("tls: handshake refused: ") + reason;
        log_(nullptr, line.c_str());
    }
}

bool ServerTls::OnTlsPort(void* port, const winSocketEx* socket) {
    if (port == nullptr || socket == nullptr)
        return false;
    sockaddr_in own{};
    socklen_t len = sizeof own;
    if (getsockname(int(socket->socketHandle), reinterpret_cast<sockaddr*>(&own), &len) != 0 ||
        own.sin_family != AF_INET)
        return false;
    // The port is in network byte order and must be converted before comparing.
    return ntohs(own.sin_port) == *static_cast<const unsigned*>(port);
}

}  // namespace vexo::app
