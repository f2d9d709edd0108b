// A client program's connections to the nodes of a cluster: opening, tagging, holding
// and swapping them as the session moves.
#include "common/node_links.h"

#include <cstring>
#include <utility>

namespace vexo::app {

// Keeps a GameSession connected to one node and moves it to another when the session hands over a
// redirect. Callbacks post mail marked with their connection's serial, and Deliver uses that to
// route it or drop it. Flush first follows the move's state, then sends the session's waiting
// requests, so it has to be called for a move to start or finish. During a move, main_ stays open
// and its mail waits in held_, to be dropped if the move succeeds and delivered if it fails.
NodeLinks::NodeLinks(GameSession& session, ClientMaker make, std::function<void(LinkMail)> post)
    : session_(session), make_(std::move(make)), post_(std::move(post)) {}

NodeLinks::~NodeLinks() {
    CloseAll();
    ClearProxyAddress(&proxy_);
}

bool NodeLinks::Connect(const std::vector<ServerAddress>& to, const PROXY_ADDRESS_T* proxy,
                        std::vector<std::string>& errors) {
    CloseAll();
    ClearProxyAddress(&proxy_);
    viaProxy_ = proxy != nullptr;
    proxyHadPassword_ = proxy != nullptr && proxy->hasCredentials != 0;
    if (proxy != nullptr) {
        // The copy kept for Reconnect and StartMove loses its name and password; the Open calls
        // below still use the caller's record. explicit_bzero is used because a plain memset may
        // be optimized away.
        proxy_ = *proxy;
        explicit_bzero(proxy_.userName, sizeof proxy_.userName);
        explicit_bzero(proxy_.password, sizeof proxy_.password);
        proxy_.hasCredentials = 0;
        proxy_.userNameLength = proxy_.passwordLength = 0;
    }
    known_ = to;
    // The first address that connects wins; errors gets one reason for each one that failed before
    // it.
    for (const ServerAddress& at : to) {
        std::string error;
        if (Conn c = Open(at, proxy, error)) {
            UseAsMain(std::move(c));
            return true;
        }
        errors.push_back(error);
    }
    return false;
}

bool NodeLinks::Reconnect() {
    if (NeedsProxyPassword())
        return false;
    known_ = ReconnectOrder(lastAt_, known_);
    for (const ServerAddress& at : known_) {
        std::string error;
        if (Conn c = Open(at, viaProxy_ ? &proxy_ : nullptr, error)) {
            UseAsMain(std::move(c));
            return true;
        }
    }
    return false;
}

// The new connection is already open when the old one closes, so a failed Reconnect leaves main_
// untouched.
void NodeLinks::UseAsMain(Conn c) {
    Close(main_);
    main_ = std::move(c);
    lastAt_ = main_.at;
}

void NodeLinks::CloseAll() {
    Close(hop_);
    Close(main_);
    held_.clear();
}

NodeLinks::Conn NodeLinks::Open(const ServerAddress& at, const PROXY_ADDRESS_T* proxy,
                                std::string& error) {
    Conn c;
    c.at = at;
    // Failed attempts use up a number too, so late mail from one cannot pass for mail from the
    // next.
    c.serial = ++serials_;
    if (tls_) {
        c.tls = ClientTls::Create(caFile_, at.name, error);
        if (!c.tls)
            return Conn();
    }
    // A local copy, because c is moved away on return while the callbacks live on.
    const unsigned serial = c.serial;
    c.tap = std::make_unique<EventTap>([this, serial](ModelEvent* e) {
        // Handling thread: copy the event while what it points to is still there.
        post_({serial, CopyServerEvent(*e)});
    });
    // Mail without a message tells Deliver that the connection broke.
    c.client = make_([this, serial] { post_({serial, std::nullopt}); });
    c.client->init();
    c.client->SetHandleInterval(0);
    c.client->SetProxy(proxy);
    c.client->SetConnectTimeout(connectTimeoutMs_);
    if (c.tls)
        c.client->SetStreamFilterFactory(c.tls.get());
    // Attached before Connect, so that the first events are not missed.
    c.tap->ConnectDispatcher(c.client.get());
    if (c.client->Connect(at.address.c_str(), at.port) == 1)
        return c;
    if (proxy != nullptr) {
        error = "cannot reach " + at.Text() +
                " through the proxy: " + ProxyWords(c.client->GetProxyResult());
    } else {
        char text[256] = "";
        int code = 0;
        if (winSocketEx* sock = c.client->GetSocket())
            sock->get_LastError(text, &code);
        error = ConnectFailureWords(at.address, at.port, code);
    }
    if (c.tls && !c.tls->LastFailure().empty())
        error += " (TLS: " + c.tls->LastFailure() + ")";
    Close(c);
    return Conn();
}

// The client is stopped and both sides are detached before the assignment destroys them. An empty
// Conn may be closed again. Mail already posted can still arrive, but its serial no longer
// matches.
void NodeLinks::Close(Conn& c) {
    if (c.client) {
        c.client->Stop();
        c.tap->DetachDispatcher(c.client.get());
        c.client->DetachDispatcher(c.tap.get());
    }
    c = Conn();
}

void NodeLinks::Deliver(LinkMail& mail) {
    if (hop_ && mail.serial == hop_.serial) {
        if (!mail.message)
            session_.HopFailed("the connection to " + hop_.at.Text() + " broke");
        else
            Receive(*mail.message);
    } else if (main_ && mail.serial == main_.serial) {
        // A break of main_ is held as well, so it counts only if the move fails.
        if (session_.HopState() == GameSession::Hop::kMoving) {
            held_.push_back(std::move(mail));
            return;
        }
        if (mail.message)
            Receive(*mail.message);
        else if (onMainLost)
            onMainLost();
    }
    // Anything else is from a connection closed since: dropped.
}

bool NodeLinks::Flush() {
    // Comes first because a finished move turns hop_ into main_, and the requests below must go to
    // the new node.
    FollowMoves();
    Conn& to = session_.HopState() == GameSession::Hop::kMoving ? hop_ : main_;
    bool asked = false;
    for (const Request& r : session_.TakeRequests()) {
        asked = true;
        if (to)
            SendRequest(*to.client, to.tap->model, r);
    }
    return asked;
}

void NodeLinks::Receive(const ServerMessage& m) {
    if (onMessage)
        onMessage(m);
    else
        session_.Receive(m);
}

void NodeLinks::FollowMoves() {
    switch (session_.TakeHopOutcome()) {
        case GameSession::Hop::kDone:
            // The exchange leaves hop_ empty, so later mail matches main_ alone.
            UseAsMain(std::exchange(hop_, Conn()));
            held_.clear();
            break;
        case GameSession::Hop::kFailed: {
            Close(hop_);
            // Emptied before the loop because Deliver may push onto held_ again, which would upset
            // a loop running over it.
            std::deque<LinkMail> held = std::exchange(held_, {});
            for (LinkMail& mail : held)
                Deliver(mail);
            break;
        }
        default:
            break;
    }
    NodeRedirect to;
    // The redirect is taken only when no move is under way; until then it stays with the session.
    if (session_.HopState() == GameSession::Hop::kNone && session_.TakeRedirect(to))
        StartMove(to);
}

void NodeLinks::StartMove(const NodeRedirect& to) {
    // The same transport as now: TLS to the node's TLS port, or plain to its plain port.
    const unsigned port = tls_ ? to.tlsPort : to.port;
    if (port == 0) {
        session_.HopFailed(tls_ ? "the node has no TLS port" : "the node has no plain port");
        return;
    }
    if (NeedsProxyPassword()) {
        session_.HopFailed("the proxy's password is not kept (connect to " + to.host + " by hand)");
        return;
    }
    // Through a proxy the proxy resolves the name; else every address of it is tried.
    const std::vector<std::string> addresses =
        viaProxy_ ? std::vector<std::string>{to.host} : ResolveAll(to.host);
    std::string error;
    for (const std::string& address : addresses) {
        if (Conn c = Open({to.host, address, port}, viaProxy_ ? &proxy_ : nullptr, error)) {
            // Set before HopConnected, so that hop_ is in place when the session's next requests
            // are flushed.
            hop_ = std::move(c);
            session_.HopConnected();
            return;
        }
    }
    // Each failed Open may overwrite error, so the last address tried gives the reason.
    session_.HopFailed(error);
}

}  // namespace vexo::app
