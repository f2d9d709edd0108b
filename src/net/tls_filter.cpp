// TLS on OpenSSL through two memory buffers: what came from the peer is written into one,
// what OpenSSL wants sent is drained from the other. No socket is ever handed to OpenSSL,
// so nothing here blocks and the owner of the connection keeps its own bounds.
#include "vexo/net/tls_filter.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <new>

#include "vexo/core/thread_annotations.h"

namespace vexo::net {

namespace {

// Largest plain chunk read from OpenSSL at once (one TLS record).
constexpr int kReadChunk = 16384;

// Drops one reference; the context itself goes away when the last SSL object made from it is freed
// too.
struct CtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<SSL_CTX, CtxFree>;

// The newest error of this thread's OpenSSL queue as a short text.
std::string LastSslError(const char* what) {
    // Peeks at the newest entry, then empties the whole queue so that nothing stale colours a
    // later SSL_get_error. A code without a known reason text leaves just `what`.
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    std::string text = what;
    if (reason != nullptr)
        text += std::string(": ") + reason;
    ERR_clear_error();
    return text;
}

// Settings both sides share: TLS 1.2 and later, no renegotiation, buffers given back while
// a connection is idle (many idle players cost little).
bool CommonSettings(SSL_CTX* ctx) {
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    return SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1;
}

// One TLS session. FromPeer turns received records into plain bytes, ToPeer turns plain bytes into
// records, and both hand back whatever must be sent through `toPeer`, even when they fail with a
// TLS error. It takes no lock, and an SSL object must not be used by two threads at once, so calls
// on one filter must not overlap.
class TlsFilter final : public StreamFilter {
  public:
    // Takes the SSL object (its buffers attached here).
    explicit TlsFilter(SSL* ssl) : ssl_(ssl) {}
    // Also frees both buffers once SSL_set_bio has attached them.
    ~TlsFilter() override { SSL_free(ssl_); }

    // Must succeed before any data passes. On failure the SSL object still belongs to the filter,
    // whose destructor frees it; BIO_free accepts null, so either allocation may have failed.
    bool Attach() {
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        if (in == nullptr || out == nullptr) {
            BIO_free(in);
            BIO_free(out);
            return false;
        }
        // A drained memory buffer reads as "try again", not as the end of the stream.
        BIO_set_mem_eof_return(in, -1);
        BIO_set_mem_eof_return(out, -1);
        // Ownership of both buffers moves to the SSL object here. OpenSSL reads from the first and
        // writes to the second; in_ and out_ are borrowed pointers from now on.
        SSL_set_bio(ssl_, in, out);
        in_ = in;
        out_ = out;
        return true;
    }

    // Stores all the received bytes first, then advances the handshake or decrypts. Empty input is
    // allowed and just lets OpenSSL continue with what it already holds.
    FilterResult FromPeer(const uint8_t* data, size_t size, std::string& plain,
                          std::string& toPeer) override {
        try {
            // SSL_get_error also looks at this thread's error queue, so an entry left by another
            // connection could turn a plain "need more data" into a failure.
            ERR_clear_error();
            while (size > 0) {
                // BIO_write takes an int length, so huge input goes in pieces of at most 1 GiB.
                const int chunk = size > (1u << 30) ? (1 << 30) : int(size);
                if (BIO_write(in_, data, chunk) != chunk)
                    return Fail("out of memory", toPeer);
                data += chunk;
                size -= size_t(chunk);
            }
            if (!ready_) {
                FilterResult r = Handshake(toPeer);
                // Handshake returns kOk while it is still waiting for the peer, so ready_ has to
                // be tested as well. Once it is done, control falls through to ReadPlain: the same
                // input may already carry application records after the last handshake message,
                // and no later call is certain to come and pick them up.
                if (r != FilterResult::kOk || !ready_)
                    return r;
            }
            return ReadPlain(plain, toPeer);
        } catch (const std::bad_alloc&) {
            reason_ = "out of memory";
            return FilterResult::kError;
        }
    }

    // Before the handshake ends, the bytes are queued and the handshake is pushed on. A call with
    // size 0 is therefore useful: on the client side it produces the first handshake message.
    FilterResult ToPeer(const uint8_t* data, size_t size, std::string& toPeer) override {
        try {
            ERR_clear_error();
            if (!ready_) {
                if (size > 0)
                    pending_.append(reinterpret_cast<const char*>(data), size);
                return Handshake(toPeer);
            }
            return Write(data, size, toPeer);
        } catch (const std::bad_alloc&) {
            reason_ = "out of memory";
            return FilterResult::kError;
        }
    }

    bool Ready() const override { return ready_; }
    const char* Reason() const override { return reason_.c_str(); }

  private:
    FilterResult Handshake(std::string& toPeer) {
        const int r = SSL_do_handshake(ssl_);
        if (r != 1) {
            const int e = SSL_get_error(ssl_, r);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                // The handshake is unfinished, but the peer may be waiting for the messages made
                // so far, so they must go out now.
                Drain(toPeer);
                return FilterResult::kOk;
            }
            return Fail(HandshakeFailure(), toPeer);
        }
        ready_ = true;
        // Emptying pending_ by swap before writing ensures the held bytes are sent once, and ahead
        // of anything a later ToPeer brings. With nothing held, Write still drains the last
        // handshake messages.
        std::string held;
        held.swap(pending_);
        FilterResult w = Write(reinterpret_cast<const uint8_t*>(held.data()), held.size(), toPeer);
        return w;
    }

    // Why a handshake failed, the certificate check's verdict first.
    std::string HandshakeFailure() {
        // The verdict is X509_V_OK when no certificate was refused, and then the general error
        // text is used. The certificate branch bypasses LastSslError, so it has to clear the queue
        // itself.
        const long verdict = SSL_get_verify_result(ssl_);
        if (verdict != X509_V_OK) {
            ERR_clear_error();
            return std::string("certificate refused: ") + X509_verify_cert_error_string(verdict);
        }
        return LastSslError("TLS handshake failed");
    }

    // SSL_read returns data from at most one record, while one input can hold several, so it is
    // called until it asks for more. Bytes decrypted before a close or an error stay in `plain`,
    // and the caller receives them along with that result.
    FilterResult ReadPlain(std::string& plain, std::string& toPeer) {
        char buffer[kReadChunk];
        for (;;) {
            const int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n > 0) {
                plain.append(buffer, size_t(n));
                continue;
            }
            const int e = SSL_get_error(ssl_, n);
            // The normal way out: the input buffer holds no further complete record. A partial one
            // stays there until the next FromPeer.
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
                break;
            if (e == SSL_ERROR_ZERO_RETURN) {
                SSL_shutdown(ssl_);  // our close_notify answers the peer's
                Drain(toPeer);
                reason_ = "the peer closed the TLS session";
                return FilterResult::kClose;
            }
            return Fail(LastSslError("TLS record refused"), toPeer);
        }
        // Reading can also create output, such as the answer to a TLS 1.3 key update.
        Drain(toPeer);
        return FilterResult::kOk;
    }

    // Call only once the handshake is done. 3 GiB of data would take three passes of 1 GiB,
    // because SSL_write takes an int length.
    FilterResult Write(const uint8_t* data, size_t size, std::string& toPeer) {
        while (size > 0) {
            const int chunk = size > (1u << 30) ? (1 << 30) : int(size);
            const int n = SSL_write(ssl_, data, chunk);
            // The output buffer is memory that grows as needed, so there is no full socket to wait
            // for and a result of 0 or less counts as a failure, not as a retry.
            if (n <= 0)
                return Fail(LastSslError("TLS write failed"), toPeer);
            data += n;
            size -= size_t(n);
        }
        Drain(toPeer);
        return FilterResult::kOk;
    }

    // Moves what OpenSSL wrote for the peer (records, alerts) into `toPeer`.
    void Drain(std::string& toPeer) {
        char* bytes = nullptr;
        // Gives a pointer into the buffer without copying, so the bytes must be appended before
        // the reset discards them.
        const long n = BIO_get_mem_data(out_, &bytes);
        if (n > 0) {
            toPeer.append(bytes, size_t(n));
            (void)BIO_reset(out_);
        }
    }

    FilterResult Fail(std::string reason, std::string& toPeer) {
        reason_ = std::move(reason);
        Drain(toPeer);  // an alert that tells the peer why, when there is one
        return FilterResult::kError;
    }

    // Owned, and freed in the destructor.
    SSL* ssl_;
    BIO* in_ = nullptr;   // owned by ssl_
    BIO* out_ = nullptr;  // owned by ssl_
    // Set once by Handshake and never cleared, not even after a close or an error.
    bool ready_ = false;
    std::string pending_;  // protocol bytes given before the handshake ended
    std::string reason_;
};

// Takes ownership of `ssl` on every path, so callers must not free it afterwards, even when null
// comes back.
std::unique_ptr<StreamFilter> WrapSsl(SSL* ssl) {
    if (ssl == nullptr)
        return nullptr;
    auto filter = std::unique_ptr<TlsFilter>(new (std::nothrow) TlsFilter(ssl));
    // The constructor did not run, so no filter owns the SSL object yet and it is freed by hand.
    // If Attach fails below, the filter's destructor does that instead.
    if (!filter) {
        SSL_free(ssl);
        return nullptr;
    }
    if (!filter->Attach())
        return nullptr;
    return filter;
}

// Builds a complete context or returns null with `error` set; a half-built one is released by
// CtxPtr. The certificate is loaded before the key so that the two can be compared.
CtxPtr LoadServerCtx(const std::string& certFile, const std::string& keyFile, std::string& error) {
    ERR_clear_error();
    CtxPtr ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx || !CommonSettings(ctx.get())) {
        error = LastSslError("cannot set up TLS");
        return nullptr;
    }
    SSL_CTX_set_num_tickets(ctx.get(), 0);  // our clients do not resume sessions
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), certFile.c_str()) != 1) {
        // The joined text is a temporary that lives until the end of this statement, long enough
        // for LastSslError to copy it.
        error = LastSslError(("cannot load the certificate " + certFile).c_str());
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = LastSslError(("cannot load the private key " + keyFile).c_str());
        return nullptr;
    }
    if (SSL_CTX_check_private_key(ctx.get()) != 1) {
        error = LastSslError("the private key does not match the certificate");
        return nullptr;
    }
    return ctx;
}

}  // namespace

// ---- server ----------------------------------------------------------------------------------

struct TlsServerContext::State {
    std::string certFile, keyFile;  // set once at Create
    CMutex lock;                    // leaf
    CtxPtr ctx VEXO_GUARDED_BY(lock);
};

TlsServerContext::TlsServerContext(std::unique_ptr<State> state) : state_(std::move(state)) {}
TlsServerContext::~TlsServerContext() = default;

std::unique_ptr<TlsServerContext> TlsServerContext::Create(const std::string& certFile,
                                                           const std::string& keyFile,
                                                           std::string& error) {
    try {
        auto state = std::make_unique<State>();
        state->certFile = certFile;
        state->keyFile = keyFile;
        CtxPtr ctx = LoadServerCtx(certFile, keyFile, error);
        if (!ctx)
            return nullptr;
        {
            // No other thread can see the state yet; locking keeps the rule that ctx is touched
            // only under its lock.
            CLockGuard guard(state->lock);
            state->ctx = std::move(ctx);
        }
        return std::unique_ptr<TlsServerContext>(new TlsServerContext(std::move(state)));
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return nullptr;
    }
}

// Reads the same two paths again. The files are loaded before the lock is taken, so Make is not
// held up by disk reads, and a failed load leaves the current context in use.
bool TlsServerContext::Reload(std::string& error) {
    if (!state_)
        return false;
    try {
        CtxPtr fresh = LoadServerCtx(state_->certFile, state_->keyFile, error);
        if (!fresh)
            return false;
        CLockGuard guard(state_->lock);
        // After the swap `fresh` holds the old context. It was declared before the guard, so it is
        // destroyed after it, and the old context is released outside the lock.
        state_->ctx.swap(fresh);  // connections hold their own reference to the old one
        return true;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
}

std::unique_ptr<StreamFilter> TlsServerContext::Make() {
    if (!state_)
        return nullptr;
    SSL* ssl = nullptr;
    {
        // SSL_new takes its own reference to the context, so the lock is needed just for this
        // call; a Reload right after it does not disturb the new connection.
        CLockGuard guard(state_->lock);
        ssl = SSL_new(state_->ctx.get());
    }
    if (ssl == nullptr) {
        ERR_clear_error();
        return nullptr;
    }
    // The role must be set before SSL_do_handshake, which otherwise cannot tell which side to
    // play.
    SSL_set_accept_state(ssl);
    return WrapSsl(ssl);
}

// ---- client ----------------------------------------------------------------------------------

struct TlsClientContext::State {
    CtxPtr ctx;  // set once at Create; OpenSSL makes SSL_new on it thread-safe
};

TlsClientContext::TlsClientContext(std::unique_ptr<State> state) : state_(std::move(state)) {}
TlsClientContext::~TlsClientContext() = default;

std::unique_ptr<TlsClientContext> TlsClientContext::Create(const std::string& caFile,
                                                           std::string& error) {
    try {
        ERR_clear_error();
        auto state = std::make_unique<State>();
        state->ctx.reset(SSL_CTX_new(TLS_client_method()));
        if (!state->ctx || !CommonSettings(state->ctx.get())) {
            error = LastSslError("cannot set up TLS");
            return nullptr;
        }
        // Makes the handshake fail when the server's certificate chain does not verify. With a
        // null callback, OpenSSL's own verdict stands.
        SSL_CTX_set_verify(state->ctx.get(), SSL_VERIFY_PEER, nullptr);
        // An empty path selects the system's trust store. Otherwise the named file is loaded
        // instead of that store, not in addition to it.
        const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(state->ctx.get())
                                          : SSL_CTX_load_verify_locations(state->ctx.get(),
                                                                          caFile.c_str(), nullptr);
        if (loaded != 1) {
            error = LastSslError(caFile.empty() ? "cannot load the system's trust store"
                                                : ("cannot load the CA file " + caFile).c_str());
            return nullptr;
        }
        return std::unique_ptr<TlsClientContext>(new TlsClientContext(std::move(state)));
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return nullptr;
    }
}

std::unique_ptr<StreamFilter> TlsClientContext::Make(const std::string& host) {
    // An empty host is refused because OpenSSL would then check no name, and a trusted certificate
    // issued for some other host would pass.
    if (!state_ || host.empty())
        return nullptr;
    SSL* ssl = SSL_new(state_->ctx.get());
    if (ssl == nullptr) {
        ERR_clear_error();
        return nullptr;
    }
    SSL_set_connect_state(ssl);
    in_addr ip{};
    bool named = false;
    // A dotted IPv4 address is compared with the IP entries of the certificate and sends no server
    // name, since that TLS extension carries host names only.
    if (inet_pton(AF_INET, host.c_str(), &ip) == 1) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    } else {
        // A wildcard must fill a whole label: "*" is accepted as the first label, "w*" is not.
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // Two separate settings: the first is the name the certificate must match, the second is
        // the name sent so that the server can choose its certificate.
        named = SSL_set1_host(ssl, host.c_str()) == 1 &&
                SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
    }
    // Without a name check in place no connection is made. WrapSsl has not taken ownership yet, so
    // the SSL object is freed here.
    if (!named) {
        ERR_clear_error();
        SSL_free(ssl);
        return nullptr;
    }
    return WrapSsl(ssl);
}

}  // namespace vexo::net
