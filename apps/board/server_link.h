// vexo-board's connection to the game server: a CWeiQiClient whose events are copied on
// the client's handling thread and posted to the host loop, so that the game session
// and the widgets hear them on the UI thread, in order. A broken connection is posted
// the same way.
//
// Threads: construct, Open, Send and Close on the UI thread. The handling thread only
// copies events and posts them (CHostLoop::Post is thread-safe). Close (and the
// destructor) stops the client, after which nothing more is posted; the loop must
// outlive the link.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/client_link.h"
#include "common/game_session.h"
#include "vexo/game/weiqi_client.h"
#include "vexo/platform/host_loop.h"

namespace vexo::board {

class ServerLink : public CEventDispatcher {
  public:
    using MessageHandler = std::function<void(const vexo::app::ServerMessage&)>;
    using LostHandler = std::function<void()>;

    // Handlers run on the loop's thread; the link calls `posted` (any thread) after each
    // post, for a program that waits for the server outside the loop.
    ServerLink(vexo::platform::CHostLoop* loop, MessageHandler onMessage, LostHandler onLost,
               std::function<void()> posted = {});
    ~ServerLink() override;
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;
    void InitListener() override;

    // Connects to host:port (through proxy when not null); false, with the reason in
    // `error`, when no connection could be made. A link already open is closed first.
    bool Open(const std::string& host, unsigned port, const PROXY_ADDRESS_T* proxy,
              std::string& error);
    void Close();
    bool IsOpen() const { return client_ != nullptr; }
    // Carries one request of the session to the server.
    void Send(const vexo::app::Request& r);

  private:
    static void OnEventThunk(void* self, ModelEvent* e);

    vexo::platform::CHostLoop* loop_;
    MessageHandler onMessage_;
    LostHandler onLost_;
    std::function<void()> posted_;
    std::unique_ptr<vexo::app::LinkClient> client_;
    // Bumped by Close: events of an old connection still queued in the loop are dropped.
    std::shared_ptr<unsigned> generation_ = std::make_shared<unsigned>(0);
    // Table updates (26) posted and not yet handled. They only say "a table changed" (the
    // lobby list is asked for again), so beyond kMaxPostedUpdates more are dropped: a
    // server that floods them cannot fill the loop's queue. Handling thread adds, UI
    // thread takes away.
    static constexpr unsigned kMaxPostedUpdates = 64;
    std::shared_ptr<std::atomic<unsigned>> postedUpdates_ =
        std::make_shared<std::atomic<unsigned>>(0);
};

}  // namespace vexo::board
