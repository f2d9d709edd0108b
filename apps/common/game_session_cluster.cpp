// The game session on a cluster of servers: a redirect (170) to the node that plays the
// table, the connection there (hello, extension hello and the ticket, or the seat token),
// the ticket's answer (172), and a reclaim asked again while its table moves between nodes.
#include <cstring>
#include <utility>

#include "common/game_session.h"

using namespace vexo::game;

namespace vexo::app {

bool ReadNodeHost(const char (&wire)[kNodeHostBytes], std::string& out) {
    size_t n = 0;
    while (n < kNodeHostBytes && wire[n] != '\0') {
        if (wire[n] <= ' ' || wire[n] > '~')
            return false;
        ++n;
    }
    if (n == 0 || n == kNodeHostBytes)
        return false;  // empty, or no room for the NUL that ends it
    for (size_t i = n; i < kNodeHostBytes; ++i) {
        if (wire[i] != '\0')
            return false;
    }
    out.assign(wire, n);
    return true;
}

namespace {

const char* Purpose(uint32_t what) {
    switch (what) {
        case kRedirectJoin:
            return "to join table ";
        case kRedirectObserve:
            return "to watch table ";
        case kRedirectReclaim:
            return "for the seat at table ";
        default:
            return "for its lobby";
    }
}

const char* TicketWords(uint32_t status) {
    switch (status) {
        case kTicketUnknown:
            return "the node did not know the ticket (used already, or expired)";
        case kTicketWrongName:
            return "the node says the ticket is for another name";
        default:
            return "the node refused the ticket";
    }
}

}  // namespace

void GameSession::OnRedirect(const ServerMessage& m) {
    if (!Speaks(kExtCluster) || m.data.size() < EXT_REDIRECT_T::kWireSize)
        return;
    EXT_REDIRECT_T r{};
    Decode(m.data.data(), m.data.size(), r);
    NodeRedirect to;
    if (!ReadNodeHost(r.host, to.host)) {
        Error("ignored a move to another node: its host name is not printable ASCII");
        return;
    }
    const bool lobby = r.what == kRedirectLobby;
    if (r.what < kRedirectJoin || r.what > kRedirectLobby || (r.gameId == 0) != lobby ||
        r.port > 65535 || r.tlsPort > 65535 || (r.port == 0 && r.tlsPort == 0)) {
        Error("ignored a malformed move to node " + to.host);
        return;
    }
    if (hop_ != Hop::kNone || redirect_) {
        Error("ignored a move to node " + to.host + " while another is under way");
        return;
    }
    if (redirectsInRow_ >= kMaxRedirectsInRow) {
        Error("not moving to node " + to.host + ": the servers sent this client on " +
              std::to_string(redirectsInRow_) + " times in a row (ask again to try once more)");
        return;
    }
    ++redirectsInRow_;
    to.what = r.what;
    to.gameId = r.gameId;
    to.side = r.side;
    to.port = r.port;
    to.tlsPort = r.tlsPort;
    std::memcpy(to.ticket, r.ticket, sizeof to.ticket);
    explicit_bzero(r.ticket, sizeof r.ticket);
    Say("moving to node " + to.host + " " + Purpose(to.what) +
        (lobby ? "" : std::to_string(to.gameId)));
    redirect_.emplace(std::move(to));
}

bool GameSession::TakeRedirect(NodeRedirect& out) {
    if (!redirect_)
        return false;
    out = *redirect_;
    following_ = std::move(redirect_);
    redirect_.reset();
    return true;
}

void GameSession::HopConnected() {
    if (!following_ || hop_ != Hop::kNone)
        return;
    OldLink& old = old_.emplace();
    old.id = myId_;
    old.ext = ext_;
    old.extKnown = extKnown_;
    old.hasToken = hasToken_;
    old.reclaiming = reclaiming_;
    old.wait = wait_;
    std::memcpy(old.token, token_, sizeof old.token);
    old.asked = std::exchange(asked_, {});
    hop_ = Hop::kMoving;
    if (following_->what == kRedirectReclaim) {
        // The seat token is the proof; the node answers with its welcome and position.
        reclaiming_ = true;
        wait_ = TurnWait::kPosition;
        SendReclaim();
        return;
    }
    SendHello();
    EXT_TICKET_T t{kMsgTicket, 0, {}};
    std::memcpy(t.ticket, following_->ticket, sizeof t.ticket);
    SendExtRecord(kMsgTicket, t);
    explicit_bzero(t.ticket, sizeof t.ticket);
}

void GameSession::OnTicketReply(const ServerMessage& m) {
    if (hop_ != Hop::kMoving || m.data.size() < EXT_TICKET_RSP_T::kWireSize)
        return;
    EXT_TICKET_RSP_T r{};
    Decode(m.data.data(), m.data.size(), r);
    if (r.status != kTicketOk) {
        HopFailed(TicketWords(r.status));
        return;
    }
    HopDone();
}

void GameSession::HopDone() {
    hop_ = Hop::kDone;
    old_.reset();
    NodeRedirect to = std::move(*following_);
    following_.reset();
    Say("moved to node " + to.host);
    // What the player asked for, again where the table is; not a new request of its own.
    const unsigned row = redirectsInRow_;
    if (to.what == kRedirectJoin) {
        Join(to.gameId);
    } else if (to.what == kRedirectObserve) {
        observing_ = 0;
        Observe(to.gameId);
    } else if (to.what == kRedirectLobby) {
        List();
    }
    redirectsInRow_ = row;
}

void GameSession::HopFailed(const std::string& why) {
    redirect_.reset();
    if (!following_)
        return;
    const std::string host = following_->host;
    const bool forSeat = following_->what == kRedirectReclaim;
    following_.reset();
    if (old_) {
        myId_ = old_->id;
        ext_ = old_->ext;
        extKnown_ = old_->extKnown;
        hasToken_ = old_->hasToken;
        reclaiming_ = old_->reclaiming;
        wait_ = old_->wait;
        std::memcpy(token_, old_->token, sizeof token_);
        asked_ = std::move(old_->asked);
        old_.reset();
        hop_ = Hop::kFailed;
    }
    Error("could not move to node " + host + ": " + why + " (staying where we are)");
    if (forSeat && reclaiming_ && reclaimHopRetries_ < kMaxReclaimHopRetries) {
        // The node may have died a moment ago: once its lease lapses another takes the
        // table over, and the node here sends us there. A node not reached is no loop.
        ++reclaimHopRetries_;
        redirectsInRow_ = redirectsInRow_ > 0 ? redirectsInRow_ - 1 : 0;
        reclaimRetry_ = true;
        Say("asking for the seat again in a second");
    }
}

GameSession::Hop GameSession::TakeHopOutcome() {
    if (hop_ == Hop::kDone || hop_ == Hop::kFailed)
        return std::exchange(hop_, Hop::kNone);
    return hop_;
}

void GameSession::RetryReclaim() {
    if (reclaiming_ && link_ == Link::kUp)
        SendReclaim();
}

}  // namespace vexo::app
