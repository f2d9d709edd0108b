// Several servers sharing one store (a cluster) on the wire: extension bit 17, messages 170
// to 172, spoken by a client that asked for kExtCluster at hello and a server that runs as
// one node of several. The flow is in docs/protocol.md ("Cluster").
//
// A node tells a player to move to another node (170) when the table it joins, watches or
// reclaims is played there; the player opens a connection to that node, redeems the
// one-time ticket (171) right after its hello, and goes on there. A client that does not
// speak bit 17 sees the tables of its own node only and never one of these messages.
#pragma once

#include <cstdint>

#include "vexo/game/protocol.h"

namespace vexo::game {

enum : unsigned {
    kMsgRedirect = 170,   // server -> client: the table is on another node: go there
    kMsgTicket = 171,     // client -> server, on the new connection: the redirect's ticket
    kMsgTicketRsp = 172,  // server -> client: what the ticket came to
};

// Extension bit (EXT_HELLO, EXT_WELCOME); offered only by a node of a cluster.
constexpr uint32_t kExtCluster = 1u << 17;

// What the player asked for when it was redirected (EXT_REDIRECT_T.what): what to do
// again on the new node once its ticket is taken.
enum : uint32_t {
    kRedirectJoin = 1,     // join the table (base join request, 16)
    kRedirectObserve = 2,  // watch it (116)
    kRedirectReclaim = 3,  // reclaim the seat with the seat token (126); no ticket needed
    kRedirectLobby = 4,    // this node is leaving: go on in the lobby of that one
};

// What a ticket came to (EXT_TICKET_RSP_T.status).
enum : uint32_t {
    kTicketOk = 0,         // the connection is the player the ticket was made for
    kTicketUnknown = 1,    // no such ticket, used already, or expired
    kTicketWrongName = 2,  // the hello's name is not the ticket's
};

// Refusal reason (EXT_REFUSED): the table's node is gone and no node has taken it over
// yet; ask again in a second.
constexpr uint32_t kWhyTableMoving = 41;

constexpr unsigned kTicketBytes = 32;
constexpr unsigned kNodeHostBytes = 64;  // a host name or address, NUL-padded
// How long a ticket can be redeemed after it was made.
constexpr unsigned kTicketLifetimeMs = 30000;

// Go to another node (170).
struct EXT_REDIRECT_T {
    uint32_t type;                 // 170
    uint32_t what;                 // kRedirect*
    uint32_t gameId;               // the table (0 with kRedirectLobby)
    uint32_t port;                 // the node's plain port (0: none)
    uint32_t tlsPort;              // the node's TLS port (0: none)
    uint32_t side;                 // kRedirectJoin: the side asked for; otherwise 0
    uint8_t ticket[kTicketBytes];  // random, one use; all zero with kRedirectReclaim
    char host[kNodeHostBytes];     // NUL-padded ASCII: a name or a numeric address
    static constexpr unsigned kWireSize = 24 + kTicketBytes + kNodeHostBytes;  // 120
};
// Redeem a ticket (171): sent right after hello (38) and extension hello (100) on the new
// connection, with the same name the player had.
struct EXT_TICKET_T {
    uint32_t type;                                           // 171
    uint32_t reserved;                                       // 0
    uint8_t ticket[kTicketBytes];                            // as the redirect carried it
    static constexpr unsigned kWireSize = 8 + kTicketBytes;  // 40
};
// The answer to 171 (172).
struct EXT_TICKET_RSP_T {
    uint32_t type;                             // 172
    uint32_t status;                           // kTicket*
    uint32_t gameId;                           // the table of the redirect (0 when none)
    uint32_t what;                             // the redirect's kRedirect*
    static constexpr unsigned kWireSize = 16;  // bytes on the wire
};

template <class IO>
void VisitFields(IO& io, EXT_REDIRECT_T& r) {
    io.u32(r.type);
    io.u32(r.what);
    io.u32(r.gameId);
    io.u32(r.port);
    io.u32(r.tlsPort);
    io.u32(r.side);
    io.bytes(r.ticket, kTicketBytes);
    io.bytes(r.host, kNodeHostBytes);
}
template <class IO>
void VisitFields(IO& io, EXT_TICKET_T& r) {
    io.u32(r.type);
    io.u32(r.reserved);
    io.bytes(r.ticket, kTicketBytes);
}
template <class IO>
void VisitFields(IO& io, EXT_TICKET_RSP_T& r) {
    io.u32(r.type);
    io.u32(r.status);
    io.u32(r.gameId);
    io.u32(r.what);
}

}  // namespace vexo::game
