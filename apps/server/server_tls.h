// vexo-server's TLS: the certificate and key (read again on SIGHUP), the filters of the
// TLS port's connections, a log line for every refused handshake (at most 10 in 10 s,
// then a count), and which connections came in on the TLS port (those may carry
// passwords).
//
// Threads: Make and the filters run on the server's acceptor and read workers, Reload on
// the main thread; the log function must be safe on any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "vexo/net/stream_filter.h"
#include "vexo/net/tls_filter.h"
#include "vexo/net/winsocket.h"

namespace vexo::app {

using TlsLog = void (*)(void* context, const char* line);

class ServerTls final : public net::StreamFilterFactory {
  public:
    static std::unique_ptr<ServerTls> Create(const std::string& certFile,
                                             const std::string& keyFile, TlsLog log,
                                             std::string& error);
    std::unique_ptr<net::StreamFilter> Make() override;
    bool Reload(std::string& error) { return context_->Reload(error); }
    // A handshake failed: logged within the limit.
    void NoteRefusal(const char* reason);

    // The private-connection check of CWeiQiServer: the connection's own port is `port`
    // (a pointer to the TLS port number, as an unsigned).
    static bool OnTlsPort(void* port, const winSocketEx* socket);

  private:
    ServerTls() = default;
    std::unique_ptr<net::TlsServerContext> context_;
    TlsLog log_ = nullptr;
    std::atomic<int64_t> windowStartMs_{0};
    std::atomic<unsigned> inWindow_{0};
};

}  // namespace vexo::app
