// TLS for the client programs (--tls, --ca FILE): the filter factory a client's connection
// is given, and why the last handshake failed, in the verifier's words.
//
// Threads: Make runs where the connection is made, the filters on the client's reader
// thread; LastFailure may be read on any thread.
#pragma once

#include <memory>
#include <string>

#include "vexo/core/thread_annotations.h"
#include "vexo/net/stream_filter.h"
#include "vexo/net/tls_filter.h"

namespace vexo::app {

class ClientTls final : public net::StreamFilterFactory {
  public:
    // Trusts the system's store (caFile empty) or caFile, and only a certificate for
    // `host`; null with the reason in `error`.
    static std::unique_ptr<ClientTls> Create(const std::string& caFile, const std::string& host,
                                             std::string& error);
    std::unique_ptr<net::StreamFilter> Make() override;
    // Why the last handshake or connection failed ("" when none did).
    std::string LastFailure() const;
    // Records a failure (the filters do).
    void NoteFailure(const std::string& why);

  private:
    ClientTls() = default;
    std::unique_ptr<net::TlsClientContext> context_;
    std::string host_;
    mutable CMutex lock_;  // a leaf
    std::string failure_ VEXO_GUARDED_BY(lock_);
};

}  // namespace vexo::app
