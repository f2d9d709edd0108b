// The game session on a cluster: redirects (170) checked and followed, the ticket's
// answer (172), failed moves undone, the loop guard, and a reclaim asked again while its
// table moves (reason 41).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/game_session.h"

using namespace vexo::game;
using vexo::app::GameSession;
using vexo::app::NodeRedirect;
using vexo::app::Note;
using vexo::app::ServerMessage;

namespace {

// The message type is copied from the record, so the caller must have filled in `type`. The buffer
// gets its full wire size first because Encode writes into it through a bare pointer.
ServerMessage Wire(const auto& record) {
    using T = std::remove_cvref_t<decltype(record)>;
    ServerMessage m;
    m.type = record.type;
    m.data.resize(T::kWireSize);
    Encode(record, m.data.data());
    return m;
}

// The defaults make a redirect the session follows, so a test changes just the field it is about.
// A reclaim carries an all-zero ticket, the other kinds 0x5a in each byte.
EXT_REDIRECT_T Redirect(uint32_t what, uint32_t game, const char* host = "node-b.example",
                        uint32_t port = 7777, uint32_t tlsPort = 7778) {
    EXT_REDIRECT_T r{};
    r.type = kMsgRedirect;
    r.what = what;
    r.gameId = game;
    r.port = port;
    r.tlsPort = tlsPort;
    std::memset(r.ticket, what == kRedirectReclaim ? 0 : 0x5a, sizeof r.ticket);
    // strncpy fills the rest of the field with NULs after a shorter host; a host as long as the
    // field would get no NUL.
    std::strncpy(r.host, host, sizeof r.host);
    return r;
}

// A session registered as alice with the cluster's extensions, player id 1.
GameSession Registered(uint32_t features = kExtAll | kExtCluster) {
    GameSession s;
    s.EnableExtensions(true);
    s.Connected();
    s.Hello("alice");
    s.Receive(Wire(EXT_WELCOME_T{kMsgExtWelcome, kExtVersion, features, 1, {7}}));
    // Drops what registering queued, so a test sees only the requests and notes its own steps
    // cause.
    s.TakeRequests();
    s.TakeNotes();
    return s;
}

// Taking empties the queue: a second call returns only what was asked since the first.
std::vector<unsigned> Types(GameSession& s) {
    std::vector<unsigned> out;
    for (const auto& r : s.TakeRequests())
        out.push_back(r.event);
    return out;
}

// Takes the notes of all kinds but keeps the errors' text, so other notes are gone after this
// call.
std::string Errors(GameSession& s) {
    std::string out;
    for (const Note& n : s.TakeNotes()) {
        if (n.kind == Note::kError)
            out += n.text + "\n";
    }
    return out;
}

}  // namespace

TEST(GameSessionCluster, HostTextIsPrintableAsciiEndedByNul) {
    struct Case {
        std::string wire;  // the 64 bytes' start; the rest NUL
        bool ok;
    } cases[] = {
        {"node-b.example", true},
        {"10.0.0.7", true},
        {"[::1]", true},
        {"", false},
        {"bad host", false},
        {"tab\there", false},
        {"caf\xc3\xa9", false},
        {"esc\x1b[2J", false},
        {std::string("a\0b", 3), false},  // bytes after the NUL
        {std::string(63, 'h'), true},
        {std::string(64, 'h'), false},  // no NUL at all
    };
    for (const Case& c : cases) {
        // Zero-filled, so a shorter case is ended by a NUL, while the 64-character one overwrites
        // them all and has no end.
        char wire[kNodeHostBytes] = {};
        // Copies by the string's length, not up to a NUL, which is how the byte after the NUL in
        // "a\0b" reaches the reader.
        std::memcpy(wire, c.wire.data(), std::min<size_t>(c.wire.size(), sizeof wire));
        std::string host;
        EXPECT_EQ(vexo::app::ReadNodeHost(wire, host), c.ok) << c.wire;
        // The output is compared only for accepted hosts; what a refused one leaves in it is not
        // laid down here.
        if (c.ok) {
            EXPECT_EQ(host, c.wire);
        }
    }
}

TEST(GameSessionCluster, MalformedOrUnaskedRedirectsAreNotFollowed) {
    struct Case {
        const char* why;
        EXT_REDIRECT_T r;
        uint32_t features;
    } cases[] = {
        {"what 0", Redirect(0, 5), kExtAll | kExtCluster},
        {"what 5", Redirect(5, 5), kExtAll | kExtCluster},
        {"no table for a join", Redirect(kRedirectJoin, 0), kExtAll | kExtCluster},
        {"a table for the lobby", Redirect(kRedirectLobby, 5), kExtAll | kExtCluster},
        {"no port", Redirect(kRedirectJoin, 5, "b", 0, 0), kExtAll | kExtCluster},
        {"port too big", Redirect(kRedirectJoin, 5, "b", 70000, 0), kExtAll | kExtCluster},
        {"bad host", Redirect(kRedirectJoin, 5, "b\x07"), kExtAll | kExtCluster},
        {"not a cluster", Redirect(kRedirectJoin, 5), kExtAll},
    };
    for (const Case& c : cases) {
        // A fresh session for each case, so neither a pending hop nor the count of redirects in a
        // row carries over. The last case is a well-formed redirect, turned down only because the
        // welcome did not grant kExtCluster.
        GameSession s = Registered(c.features);
        s.Receive(Wire(c.r));
        NodeRedirect to;
        EXPECT_FALSE(s.TakeRedirect(to)) << c.why;
        EXPECT_EQ(s.HopState(), GameSession::Hop::kNone) << c.why;
    }
}

TEST(GameSessionCluster, AJoinMovesWithTheTicketAndIsAskedAgainThere) {
    GameSession s = Registered();
    s.Join(5);
    // Removes the join sent to the first node; otherwise it would be counted among the three
    // requests expected after HopConnected.
    s.TakeRequests();
    s.Receive(Wire(Redirect(kRedirectJoin, 5)));
    NodeRedirect to;
    ASSERT_TRUE(s.TakeRedirect(to));
    EXPECT_EQ(to.host, "node-b.example");
    EXPECT_EQ(to.port, 7777u);
    EXPECT_EQ(to.tlsPort, 7778u);
    EXPECT_FALSE(s.TakeRedirect(to));  // once
    // The caller reports that the new connection is open. The session then queues hello, extension
    // hello and ticket together, without waiting for the new node's welcome.
    s.HopConnected();
    const auto sent = s.TakeRequests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].event, unsigned(kMsgHello));
    EXPECT_EQ(std::get<EVENT_NAME_T>(sent[0].record).name, std::string("alice"));
    EXPECT_EQ(sent[1].event, unsigned(kMsgExtHello));
    EXT_HELLO_T hello{};
    ASSERT_TRUE(Decode(sent[1].wire.data(), sent[1].wire.size(), hello));
    EXPECT_NE(hello.features & kExtCluster, 0u);
    EXPECT_EQ(sent[2].event, unsigned(kMsgTicket));
    EXT_TICKET_T ticket{};
    ASSERT_TRUE(Decode(sent[2].wire.data(), sent[2].wire.size(), ticket));
    // The first and last bytes together show that the ticket was carried over to its full length.
    EXPECT_EQ(ticket.ticket[0], 0x5a);
    EXPECT_EQ(ticket.ticket[kTicketBytes - 1], 0x5a);
    // The new node's welcome, here with player id 9, does not finish the move: the hop stays
    // kMoving until the ticket is answered.
    s.Receive(Wire(EXT_WELCOME_T{kMsgExtWelcome, kExtVersion, kExtAll | kExtCluster, 9, {3}}));
    EXPECT_EQ(s.HopState(), GameSession::Hop::kMoving);
    s.Receive(Wire(EXT_TICKET_RSP_T{kMsgTicketRsp, kTicketOk, 5, kRedirectJoin}));
    // Reading the outcome clears it, so the next call gives kNone and a finished hop is handled
    // once.
    EXPECT_EQ(s.TakeHopOutcome(), GameSession::Hop::kDone);
    EXPECT_EQ(s.TakeHopOutcome(), GameSession::Hop::kNone);
    const auto again = Types(s);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again[0], unsigned(kMsgJoinGame));
}

TEST(GameSessionCluster, WhatIsRepeatedDependsOnTheRedirect) {
    struct Case {
        uint32_t what, game;
        unsigned first;  // the first request on the new node after its ticket
    } cases[] = {
        {kRedirectJoin, 5, kMsgJoinGame},
        {kRedirectObserve, 6, kMsgObserve},
        {kRedirectLobby, 0, kMsgListExt},
    };
    for (const Case& c : cases) {
        // No join, observe or list is called on this session, so the request repeated after the
        // hop comes from the redirect's own `what` and game. For example, kRedirectObserve with
        // game 6 leads to kMsgObserve.
        GameSession s = Registered(kExtAll | kExtCluster);
        s.Receive(Wire(Redirect(c.what, c.game)));
        NodeRedirect to;
        ASSERT_TRUE(s.TakeRedirect(to));
        s.HopConnected();
        // Clears the hello and ticket requests so that the first one left after the ticket's
        // answer is the repeated request.
        s.TakeRequests();
        s.Receive(Wire(EXT_TICKET_RSP_T{kMsgTicketRsp, kTicketOk, c.game, c.what}));
        ASSERT_EQ(s.TakeHopOutcome(), GameSession::Hop::kDone);
        const auto sent = Types(s);
        ASSERT_FALSE(sent.empty()) << c.what;
        EXPECT_EQ(sent[0], c.first) << c.what;
    }
}

TEST(GameSessionCluster, ARefusedTicketOrALostNodeLeavesThePlayerWhereItWas) {
    // 0 is an unknown ticket, 1 a ticket for another name, 2 a connection that breaks before the
    // ticket is answered. All three must end in kFailed with the same error text.
    for (int failure = 0; failure < 3; ++failure) {
        GameSession s = Registered();
        s.Receive(Wire(Redirect(kRedirectJoin, 5)));
        NodeRedirect to;
        ASSERT_TRUE(s.TakeRedirect(to));
        s.HopConnected();
        s.TakeRequests();
        s.TakeNotes();
        // The new node's welcome arrives before the failure, so the session has already heard a
        // second id and token when it has to fall back to the old connection.
        s.Receive(Wire(EXT_WELCOME_T{kMsgExtWelcome, kExtVersion, kExtAll | kExtCluster, 9, {3}}));
        if (failure == 2)
            s.HopFailed("the connection to the node broke");
        else
            s.Receive(Wire(EXT_TICKET_RSP_T{kMsgTicketRsp,
                                            failure == 0 ? kTicketUnknown : kTicketWrongName, 5,
                                            kRedirectJoin}));
        EXPECT_EQ(s.TakeHopOutcome(), GameSession::Hop::kFailed);
        const std::string errors = Errors(s);
        EXPECT_NE(errors.find("could not move to node node-b.example"), std::string::npos)
            << errors;
        // The old connection's player again: its features, and nothing new asked.
        EXPECT_TRUE(s.Speaks(kExtCluster));
        // The join is not asked again after a failed move; a list asked for next must be the only
        // request and still use the extension's message.
        EXPECT_TRUE(Types(s).empty());
        s.List();
        EXPECT_EQ(Types(s), std::vector<unsigned>{kMsgListExt});
    }
}

TEST(GameSessionCluster, RedirectsInARowStopAtTheGuardUntilThePlayerAsksAgain) {
    GameSession s = Registered();
    s.Join(5);
    // Each of these hops succeeds, yet the count goes on: a completed move does not reset it, or
    // two nodes pointing at each other could pass a player back and forth without end.
    for (unsigned hop = 0; hop < GameSession::kMaxRedirectsInRow; ++hop) {
        s.Receive(Wire(Redirect(kRedirectJoin, 5)));
        NodeRedirect to;
        ASSERT_TRUE(s.TakeRedirect(to)) << hop;
        s.HopConnected();
        s.Receive(Wire(EXT_TICKET_RSP_T{kMsgTicketRsp, kTicketOk, 5, kRedirectJoin}));
        ASSERT_EQ(s.TakeHopOutcome(), GameSession::Hop::kDone);
    }
    // Clears the notes of the followed hops, so the error found below belongs to the redirect that
    // was turned down.
    s.TakeNotes();
    s.Receive(Wire(Redirect(kRedirectJoin, 5)));
    NodeRedirect to;
    EXPECT_FALSE(s.TakeRedirect(to));
    EXPECT_NE(Errors(s).find("times in a row"), std::string::npos);
    // The player's own Join starts the count anew, so the same redirect that was just turned down
    // is followed again.
    s.Join(5);  // the player asks again: one more round is followed
    s.Receive(Wire(Redirect(kRedirectJoin, 5)));
    EXPECT_TRUE(s.TakeRedirect(to));
}
