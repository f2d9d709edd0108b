/*
 * Hands out TLS filters for one host and keeps the reason of their latest failure. Create builds
 * the certificate context once; each Make wraps a filter from that context in one that passes the
 * calls through and, when a step returns an error, copies the reason into the factory under its
 * lock. The wrapper refers to its factory, so the factory must outlive its filters.
 */
#include "common/client_tls.h"

#include <new>

namespace vexo::app {

namespace {

// The TLS filter, with its refusal noted where the program can read it after the
// connection (and the filter with it) is gone.
class NotingFilter final : public net::StreamFilter {
  public:
    NotingFilter(std::unique_ptr<net::StreamFilter> inner, ClientTls& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    net::FilterResult FromPeer(const uint8_t* data, size_t size, std::string& plain,
                               std::string& toPeer) override {
        return Note(inner_->FromPeer(data, size, plain, toPeer));
    }
    net::FilterResult ToPeer(const uint8_t* data, size_t size, std::string& toPeer) override {
        return Note(inner_->ToPeer(data, size, toPeer));
    }
    bool Ready() const override { return inner_->Ready(); }
    const char* Reason() const override { return inner_->Reason(); }

  private:
    // Copies the reason while the inner filter still exists; the result itself goes on unchanged.
    net::FilterResult Note(net::FilterResult r) {
        if (r == net::FilterResult::kError)
            owner_.NoteFailure(inner_->Reason());
        return r;
    }
    std::unique_ptr<net::StreamFilter> inner_;
    ClientTls& owner_;
};

}  // namespace

std::unique_ptr<ClientTls> ClientTls::Create(const std::string& caFile, const std::string& host,
                                             std::string& error) {
    std::unique_ptr<ClientTls> tls(new ClientTls());
    tls->context_ = net::TlsClientContext::Create(caFile, error);
    if (!tls->context_)
        return nullptr;
    tls->host_ = host;
    return tls;
}

std::unique_ptr<net::StreamFilter> ClientTls::Make() {
    std::unique_ptr<net::StreamFilter> inner = context_->Make(host_);
    if (!inner)
        return nullptr;
    // With nothrow a failed allocation gives null, as does a context that makes no filter.
    return std::unique_ptr<net::StreamFilter>(new (std::nothrow)
                                                  NotingFilter(std::move(inner), *this));
}

std::string ClientTls::LastFailure() const {
    // The return value is copied before the guard is released, so a later NoteFailure cannot
    // change it.
    CLockGuard guard(lock_);
    return failure_;
}

void ClientTls::NoteFailure(const std::string& why) {
    CLockGuard guard(lock_);
    failure_ = why;
}

}  // namespace vexo::app
