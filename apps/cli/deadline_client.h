// vexo-cli's game client with a frame deadline: between messages the server may stay
// quiet as long as it likes, but once a message has begun its bytes must keep coming. A
// message that stops arriving for longer than the deadline ends the connection (as a
// broken one), and TimedOut() says why, where the program would otherwise wait silently
// until the server closed.
#pragma once

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <utility>

#include "common/client_link.h"

namespace vexo::cli {

class DeadlineClient : public vexo::app::LinkClient {
  public:
    DeadlineClient(std::function<void()> onLost, unsigned deadlineMs)
        : LinkClient(std::move(onLost)), deadlineMs_(deadlineMs) {}
    // The reader thread: waits for the first bytes of the next message without a limit,
    // then reads the message with the deadline on every wait for more of it.
    int OnReceive(winSocketEx* socket) override {
        pollfd p{int(socket->socketHandle), POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        socket->set_RecvTimeout(int(deadlineMs_));
        const int r = LinkClient::OnReceive(socket);
        // Ended while the connection still stands (nothing to read, no end of stream):
        // the wait for more of the message ran out.
        pollfd after{int(socket->socketHandle), POLLIN, 0};
        if (r == 0 && ::poll(&after, 1, 0) == 0)
            timedOut_.store(true);
        socket->set_RecvTimeout(0);
        return r;
    }
    // True once a message stopped coming in mid-way for longer than the deadline (any
    // thread).
    bool TimedOut() const { return timedOut_.load(); }
    unsigned DeadlineMs() const { return deadlineMs_; }

  private:
    const unsigned deadlineMs_;
    std::atomic<bool> timedOut_{false};  // written by the reader thread
};

}  // namespace vexo::cli
