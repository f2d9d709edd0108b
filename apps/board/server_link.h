// vexo-board's connections to the game server (or to the nodes of a cluster): the
// session's NodeLinks, whose clients' events are copied on the clients' handling threads
// and posted to the host loop, so that the game session and the widgets hear them on the
// UI thread, in order. A broken connection is posted the same way.
//
// Threads: construct, Links() and its calls, and the destructor on the UI thread. The
// handling threads only copy events and post them (CHostLoop::Post is thread-safe). The
// destructor closes the connections, after which nothing more is posted; the loop must
// outlive the link. After's thread only waits (its lock guards the cancel flag alone)
// and posts its task; the destructor cancels and joins it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/game_session.h"
#include "common/node_links.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/platform/host_loop.h"

namespace vexo::board {

class ServerLink {
  public:
    using MessageHandler = std::function<void(const vexo::app::ServerMessage&)>;
    using LostHandler = std::function<void()>;

    // Handlers run on the loop's thread; the link calls `posted` (any thread) after each
    // post, for a program that waits for the server outside the loop.
    ServerLink(vexo::platform::CHostLoop* loop, vexo::app::GameSession& session,
               MessageHandler onMessage, LostHandler onLost, std::function<void()> posted = {});
    ~ServerLink();
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;

    // The connections: connect, reconnect, send the session's requests.
    vexo::app::NodeLinks& Links() { return links_; }
    // Connects to host:port alone, every address of it in turn (through proxy when not
    // null), closing what was open; false, with the reason in `error`, when none answers.
    bool Open(const std::string& host, unsigned port, const PROXY_ADDRESS_T* proxy,
              std::string& error);
    void Close() { links_.CloseAll(); }
    bool IsOpen() const { return links_.HasMain(); }
    // Carries one request the program made itself to the server.
    void Send(const vexo::app::Request& r) { links_.Send(r); }
    // Runs on the loop's thread after a delivery that left a move to another node to
    // start or finish (the program flushes: a move can end without a message for it).
    std::function<void()> afterDeliver;
    // Runs `task` on the loop's thread once `delay` has passed in real time (a wait on a
    // thread of its own); a later call replaces a task not run yet. The destructor
    // cancels it.
    void After(std::chrono::milliseconds delay, std::function<void()> task);

  private:
    // Handling thread: posts what a connection heard to the loop.
    void Post(vexo::app::LinkMail mail);

    vexo::platform::CHostLoop* loop_;
    std::function<void()> posted_;
    // After's waiting thread and what cuts its wait short (UI thread starts and joins it).
    void CancelAfter();
    std::thread timer_;
    CMutex timerLock_;  // a leaf
    std::condition_variable timerWake_;
    bool timerCancelled_ VEXO_GUARDED_BY(timerLock_) = false;
    // Alive while the link is: a task posted after it went is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Table updates (26) posted and not yet handled. They only say "a table changed" (the
    // lobby list is asked for again), so beyond kMaxPostedUpdates more are dropped: a
    // server that floods them cannot fill the loop's queue. Handling threads add, UI
    // thread takes away.
    static constexpr unsigned kMaxPostedUpdates = 64;
    std::shared_ptr<std::atomic<unsigned>> postedUpdates_ =
        std::make_shared<std::atomic<unsigned>>(0);
    // Last: its clients post through this object until it is gone.
    vexo::app::NodeLinks links_;
};

}  // namespace vexo::board
