// Raw peers for the network tests, speaking frames directly on a socket (for forged,
// malformed or scripted input): a client (FramePeer) and a one-connection server
// (FrameServer), both on kernel-chosen loopback ports.
#pragma once

#include <gtest/gtest.h>

#include <thread>

#include "support/frames.h"
#include "support/ports.h"
#include "support/wait.h"

namespace vexo::testing {

// A client connection that speaks raw frames; a reader thread puts every message it
// receives into `inbox`.
class FramePeer : public FrameSender<winSocketEx> {
  public:
    // To `host` (an IPv4 address of this machine), from `source` when given.
    explicit FramePeer(unsigned port, const char* host = "127.0.0.1", const char* source = nullptr)
        : FrameSender(sock) {
        sock.Create();
        sockaddr_in from{};
        from.sin_family = AF_INET;
        const bool bound = source == nullptr ||
                           (inet_pton(AF_INET, source, &from.sin_addr) == 1 &&
                            ::bind(int(sock.socketHandle), reinterpret_cast<const sockaddr*>(&from),
                                   sizeof from) == 0);
        ok = bound && sock.Connect(host, port) == WSOCK_SUCCESS;
        EXPECT_TRUE(ok);
        reader_ = std::thread([this] {
            for (Message m; ReadMessage(sock, m);)
                inbox.Put(std::move(m));
        });
    }
    ~FramePeer() { Close(); }
    FramePeer(const FramePeer&) = delete;
    FramePeer& operator=(const FramePeer&) = delete;
    // Closes the connection (and ends the reader).
    void Close() {
        if (reader_.joinable()) {
            sock.Shutdown();
            reader_.join();
            sock.Close();
        }
    }

    winSocketEx sock;
    bool ok = false;
    Inbox<Message> inbox;  // filled by the reader thread

  private:
    std::thread reader_;
};

// A one-connection server on a kernel-chosen port that speaks raw frames; the test
// thread accepts, sends and reads.
class FrameServer : public FrameSender<winSocketEx> {
  public:
    FrameServer() : FrameSender(conn) { port = ListenOnFreePort(listener, 1); }
    ~FrameServer() {
        conn.Close();
        listener.Close();
    }
    FrameServer(const FrameServer&) = delete;
    FrameServer& operator=(const FrameServer&) = delete;
    bool Accept() { return conn.Accept(unsigned(listener.socketHandle)) == WSOCK_SUCCESS; }
    // The type of the next message from the client; 0 when the connection ends.
    unsigned NextType() {
        Message m;
        return ReadMessage(conn, m) ? m.type : 0;
    }

    winSocket listener;
    winSocketEx conn;
    unsigned port = 0;
};

}  // namespace vexo::testing
