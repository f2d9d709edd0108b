// TLS (1.2 and later) as a stream filter: the connection's wire bytes are TLS records, the
// protocol's bytes flow inside them. Everything runs on memory buffers, so a handshake
// never blocks the thread that feeds the filter; a peer that stops in the middle of one
// simply leaves the filter not Ready() (the owner of the connection drops it at its
// deadline).
//
// A client filter starts its handshake on its first call: `ToPeer(nullptr, 0, toPeer)`
// appends the opening bytes. It checks the server's certificate against the trust store
// it was given (the system's, or one CA file) and the host name it was made for; a
// refused certificate ends in kError with the verifier's reason in Reason().
#pragma once

#include <memory>
#include <string>

#include "vexo/core/export.h"
#include "vexo/net/stream_filter.h"

namespace vexo::net {

// A server's certificate and key, and the filters of the connections it accepts.
// Threads: Make and Reload may be called from any thread at any time; a connection keeps
// the certificate it was made with, new connections get the one loaded last.
class VEXO_API TlsServerContext final : public StreamFilterFactory {
  public:
    // Loads a PEM certificate chain and its private key; null with the reason in `error`.
    static std::unique_ptr<TlsServerContext> Create(const std::string& certFile,
                                                    const std::string& keyFile, std::string& error);
    ~TlsServerContext() override;
    TlsServerContext(const TlsServerContext&) = delete;
    TlsServerContext& operator=(const TlsServerContext&) = delete;

    // Reads the two files again; on failure the old certificate stays (false, `error`).
    bool Reload(std::string& error);
    // A server-side filter for one accepted connection; null when out of memory.
    std::unique_ptr<StreamFilter> Make() override;

    struct State;

  private:
    explicit TlsServerContext(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The trust a client puts in servers: the system's trust store (caFile empty) or the
// certificates of one PEM file. Threads: Make may be called from any thread.
class VEXO_API TlsClientContext final {
  public:
    // Null with the reason in `error` when the trust store cannot be loaded.
    static std::unique_ptr<TlsClientContext> Create(const std::string& caFile, std::string& error);
    ~TlsClientContext();
    TlsClientContext(const TlsClientContext&) = delete;
    TlsClientContext& operator=(const TlsClientContext&) = delete;

    // A client filter that accepts only a certificate for `host` (a DNS name or an IPv4
    // address); null when out of memory or the host is empty.
    std::unique_ptr<StreamFilter> Make(const std::string& host);

    struct State;

  private:
    explicit TlsClientContext(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vexo::net
