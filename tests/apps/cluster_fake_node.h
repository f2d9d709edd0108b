// A scripted node of a cluster for the client programs' tests: a loopback listener whose
// connections the test reads and answers frame by frame (hello, extension hello, the
// ticket, redirects). Pointing a test at real nodes instead means giving the program
// their addresses and letting them do what the script does here.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>

#include "support/frames.h"
#include "support/ports.h"
#include "vexo/game/protocol.h"
#include "vexo/game/protocol_cluster.h"
#include "vexo/game/protocol_ext.h"

namespace apptest {

using vexo::testing::Message;

// One accepted connection; reads wait at most 10 s.
class NodeConn : public vexo::testing::FrameSender<winSocketEx> {
  public:
    NodeConn() : FrameSender(sock) {}
    ~NodeConn() { sock.Close(); }
    // The next message of `type`, skipping others (informational requests the client
    // sends by itself); false when the connection ends or nothing comes in time.
    bool Expect(unsigned type, Message& out) {
        while (vexo::testing::ReadMessage(sock, out)) {
            if (out.type == type)
                return true;
        }
        return false;
    }
    bool Expect(unsigned type) {
        Message m;
        return Expect(type, m);
    }
    // Hello (38, the name returned in `name`) and extension hello (100), answered with a
    // welcome; then the client's probe (18), answered "no such table".
    bool Greet(uint32_t features, uint32_t id, std::string& name, uint8_t tokenByte = 0) {
        Message m;
        if (!Expect(vexo::game::kMsgHello, m))
            return false;
        name = m.As<vexo::game::EVENT_NAME_T>().name;
        if (!Expect(vexo::game::kMsgExtHello))
            return false;
        Welcome(features, id, tokenByte);
        if (!Expect(vexo::game::kMsgInfoGame))
            return false;
        NotFound(0);
        return true;
    }
    // On the node a redirect named: the client's hello as `name`, its extension hello
    // speaking the cluster and the ticket of `ticketByte`; true when all came so.
    bool RedeemsTicket(const std::string& name, uint8_t ticketByte) {
        Message m;
        if (!Expect(vexo::game::kMsgHello, m) ||
            std::string(m.As<vexo::game::EVENT_NAME_T>().name) != name)
            return false;
        if (!Expect(vexo::game::kMsgExtHello, m) ||
            (m.As<vexo::game::EXT_HELLO_T>().features & vexo::game::kExtCluster) == 0)
            return false;
        if (!Expect(vexo::game::kMsgTicket, m) ||
            m.bytes.size() < vexo::game::EXT_TICKET_T::kWireSize)
            return false;
        const auto t = m.As<vexo::game::EXT_TICKET_T>();
        for (uint8_t byte : t.ticket) {
            if (byte != ticketByte)
                return false;
        }
        return true;
    }
    void Welcome(uint32_t features, uint32_t id, uint8_t tokenByte = 0) {
        vexo::game::EXT_WELCOME_T w{
            vexo::game::kMsgExtWelcome, vexo::game::kExtVersion, features, id, {}};
        std::memset(w.token, tokenByte, sizeof w.token);
        SendRecord(vexo::game::kMsgExtWelcome, w);
    }
    void NotFound(uint32_t table) {
        vexo::game::EVENT_INFO_GAME_RSP_T r{};
        r.type = vexo::game::kMsgInfoGameRsp;
        r.gameId = table;
        r.notFound = 1;
        SendRecord(vexo::game::kMsgInfoGameRsp, r);
    }
    // Sends the client to another node (170); the ticket is `ticketByte` repeated.
    void Redirect(uint32_t what, uint32_t game, unsigned port, const std::string& host,
                  uint8_t ticketByte = 0x42, unsigned tlsPort = 0) {
        vexo::game::EXT_REDIRECT_T r{};
        r.type = vexo::game::kMsgRedirect;
        r.what = what;
        r.gameId = game;
        r.port = port;
        r.tlsPort = tlsPort;
        std::memset(r.ticket, what == vexo::game::kRedirectReclaim ? 0 : ticketByte,
                    sizeof r.ticket);
        std::memcpy(r.host, host.data(), std::min(host.size(), sizeof r.host));
        SendRecord(vexo::game::kMsgRedirect, r);
    }
    // Answers every information request with "no such table" until the client closes
    // the connection; true when it did.
    bool ServeUntilClosed() {
        Message m;
        while (vexo::testing::ReadMessage(sock, m)) {
            if (m.type == vexo::game::kMsgInfoGame)
                NotFound(m.As<vexo::game::EVENT_INFO_GAME_T>().gameId);
        }
        return true;
    }
    winSocketEx sock;
};

// A node's listener on a kernel-chosen loopback port.
class FakeNode {
  public:
    unsigned Port() const { return listener_->port(); }
    // The next connection, within `ms`; null when none comes.
    std::unique_ptr<NodeConn> Accept(int ms = 10000) {
        if (!listener_ || stopped_)
            return nullptr;
        pollfd p{listener_->fd(), POLLIN, 0};
        if (::poll(&p, 1, ms) != 1)
            return nullptr;
        auto c = std::make_unique<NodeConn>();
        if (c->sock.Accept(unsigned(listener_->fd())) != WSOCK_SUCCESS)
            return nullptr;
        c->sock.set_RecvTimeout(10000);
        return c;
    }
    // The node dies: its port refuses every connection from now. It stays bound (a
    // listener shut down keeps its port on Linux), so no other test's server can take it
    // and answer in the dead node's place.
    void Stop() {
        if (listener_)
            ::shutdown(listener_->fd(), SHUT_RDWR);
        stopped_ = true;
    }

  private:
    std::unique_ptr<vexo::testing::LoopbackSocket> listener_ =
        std::make_unique<vexo::testing::LoopbackSocket>(true);
    bool stopped_ = false;
};

}  // namespace apptest
