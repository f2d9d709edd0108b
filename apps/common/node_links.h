// The connections of a client program to the nodes of a cluster (or to its one server):
// the connection in use, and while the session moves to another node (a redirect) the
// one to that node. It opens them (TLS when the program speaks TLS, through the proxy
// when it uses one), tags what each one hears with its serial number, holds the old
// connection's messages while the session moves and swaps or drops connections when the
// move is over. The addresses the user gave are kept for reconnecting after a break.
//
// Threads: everything on the program's thread (the one that owns the session), but
// `post`, which the clients' handling threads call with what they heard.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/client_link.h"
#include "common/client_tls.h"
#include "common/game_session.h"
#include "common/server_addresses.h"
#include "vexo/net/proxy_address.h"

namespace vexo::app {

// What a connection heard: a message, or (none) its end.
struct LinkMail {
    unsigned serial = 0;
    std::optional<ServerMessage> message;
};

class NodeLinks {
  public:
    // Makes a client that calls onLost when its connection breaks.
    using ClientMaker = std::function<std::unique_ptr<LinkClient>(std::function<void()> onLost)>;

    NodeLinks(GameSession& session, ClientMaker make, std::function<void(LinkMail)> post);
    ~NodeLinks();
    NodeLinks(const NodeLinks&) = delete;
    NodeLinks& operator=(const NodeLinks&) = delete;

    // Every connection speaks TLS, trusting caFile (empty: the system's store).
    void UseTls(bool on, const std::string& caFile) {
        tls_ = on;
        caFile_ = caFile;
    }
    bool Tls() const { return tls_; }
    // Longest wait for each TCP connect (to a node or the proxy), so that a node whose
    // machine is gone costs this much before the next address is tried.
    void SetConnectTimeout(unsigned milliseconds) { connectTimeoutMs_ = milliseconds; }
    // Called when the connection in use breaks (its end was delivered).
    std::function<void()> onMainLost;
    // Takes each message for the session (a program that looks at some first); by
    // default the session's Receive.
    std::function<void(const ServerMessage&)> onMessage;

    // Connects to the first of `to` that answers (through proxy when not null) and keeps
    // `to` and the proxy, without its password, for later; false when none answered.
    // Every failure goes into `errors`.
    bool Connect(const std::vector<ServerAddress>& to, const PROXY_ADDRESS_T* proxy,
                 std::vector<std::string>& errors);
    // After a break: connects again, to where the last connection went first and then to
    // the other addresses; false when none answered.
    bool Reconnect();
    void CloseAll();
    void CloseMain() { Close(main_); }

    bool HasMain() const { return main_.client != nullptr; }
    // The connection in use (or the last one, once it is closed).
    const ServerAddress& MainAt() const { return lastAt_; }
    LinkClient* MainClient() const { return main_.client.get(); }
    ClientTls* MainTls() const { return main_.tls.get(); }
    // More than one address to reconnect to.
    bool SeveralPlaces() const { return known_.size() > 1; }
    // A reconnect or move would need the proxy's password, which is not kept.
    bool NeedsProxyPassword() const { return viaProxy_ && proxyHadPassword_; }

    // Hands mail to the session, holds it while the session moves, or drops it (from a
    // connection closed since).
    void Deliver(LinkMail& mail);
    // Sends one request the program made itself (not the session's) on the connection
    // in use.
    void Send(const Request& r) {
        if (main_)
            SendRequest(*main_.client, main_.tap->model, r);
    }
    // A move to another node waits to be started or finished by Flush.
    bool Unsettled() const {
        const GameSession::Hop h = session_.HopState();
        return session_.RedirectWaiting() || h == GameSession::Hop::kDone ||
               h == GameSession::Hop::kFailed;
    }
    // Follows the session's moves, then sends its requests where they go (the node it
    // moves to, while it moves); false when the session asked nothing.
    bool Flush();

  private:
    struct Conn {
        std::unique_ptr<ClientTls> tls;  // outlives the client, which uses it
        std::unique_ptr<EventTap> tap;
        std::unique_ptr<LinkClient> client;
        ServerAddress at;
        unsigned serial = 0;
        explicit operator bool() const { return client != nullptr; }
    };
    // A client connected to `at`; empty, with the reason in `error`, when none could be.
    Conn Open(const ServerAddress& at, const PROXY_ADDRESS_T* proxy, std::string& error);
    static void Close(Conn& c);
    void UseAsMain(Conn c);
    void Receive(const ServerMessage& m);
    void FollowMoves();
    void StartMove(const NodeRedirect& to);

    GameSession& session_;
    ClientMaker make_;
    std::function<void(LinkMail)> post_;
    bool tls_ = false;
    unsigned connectTimeoutMs_ = WSOCK_DEFAULT_CONNECT_TIMEOUT_MS;
    std::string caFile_;
    std::vector<ServerAddress> known_;
    PROXY_ADDRESS_T proxy_{};
    bool viaProxy_ = false, proxyHadPassword_ = false;
    Conn main_, hop_;
    ServerAddress lastAt_;
    std::deque<LinkMail> held_;  // the old connection's, while the session moves
    unsigned serials_ = 0;
};

}  // namespace vexo::app
