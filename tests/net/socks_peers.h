// Loopback peers for the proxy tests: an echo server that a proxy connects onwards to,
// and a scripted SOCKS peer that plays answers a real proxy cannot be made to give.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/ports.h"

namespace sockstest {

using Bytes = std::vector<uint8_t>;

// A TCP listener on 127.0.0.1 with a kernel-chosen port.
using vexo::testing::LoopbackListener;

// Echoes every byte back on each accepted connection until the peer closes.
// One thread accepts and serves connections one after the other; the destructor stops
// it (through a pipe) and joins it.
class EchoServer {
  public:
    EchoServer();
    ~EchoServer();
    unsigned port() const { return listener_.port(); }
    bool ok() const { return listener_.ok() && stop_[1] >= 0; }
    // Connections accepted so far (counted before they are served).
    int accepted() const { return accepted_.load(); }

  private:
    void Run();
    bool Serve(int fd);

    LoopbackListener listener_;
    int stop_[2] = {-1, -1};  // written by the destructor, read by the thread
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// One step of a scripted conversation.
struct Step {
    enum Kind { kExpect, kSend, kSendSplit, kClose } kind;
    size_t count = 0;  // kExpect: bytes to read
    Bytes data;        // kSend, kSendSplit: bytes to write
};

Step Expect(size_t n);
Step Send(Bytes data);
Step SendSplit(Bytes data);  // one byte per write, with a pause between writes
Step Close();

// Accepts one connection and plays its steps, recording what it read. The thread runs
// from Start until the script ends (or the client goes away); Finish joins it, and only
// after that may received() and completed() be read.
class ScriptedPeer {
  public:
    explicit ScriptedPeer(std::vector<Step> steps);
    ~ScriptedPeer();
    unsigned port() const { return listener_.port(); }
    const LoopbackListener& listener() const { return listener_; }
    void Start();
    void Finish();
    const Bytes& received() const { return received_; }
    bool completed() const { return completed_; }

  private:
    void Run();

    LoopbackListener listener_;
    std::vector<Step> steps_;
    Bytes received_;          // written by the thread until Finish
    bool completed_ = false;  // written by the thread until Finish
    std::thread thread_;
};

// Reads exactly n bytes from fd within a few seconds; false on close, error or time-out.
bool ReadFull(int fd, uint8_t* out, size_t n);
bool WriteFull(int fd, const uint8_t* data, size_t n);

}  // namespace sockstest
