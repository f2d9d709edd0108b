// What every client program does with the library's game client: hear when its
// connection breaks, and send the session's requests through it.
#pragma once

#include <functional>
#include <string>

#include "common/game_session.h"
#include "vexo/core/event.h"
#include "vexo/game/weiqi_client.h"

namespace vexo::app {

// The library's client is not told when its connection breaks; this one calls onLost (on
// the client's handling thread, after the last message from the server).
class LinkClient : public CWeiQiClient {
  public:
    explicit LinkClient(std::function<void()> onLost) : onLost_(std::move(onLost)) {}
    ~LinkClient() override { Stop(); }
    void HandleClientDown(winSocketEx*) override { onLost_(); }

  private:
    std::function<void()> onLost_;
};

// A dispatcher that hands every event of the client it is connected to (ConnectDispatcher)
// to onEvent, on the client's handling thread; requests reach the client through its
// model. One per connection, so that a program with two (moving to another node) can
// tell their events apart.
class EventTap final : public CEventDispatcher {
  public:
    explicit EventTap(std::function<void(ModelEvent*)> onEvent) : onEvent_(std::move(onEvent)) {
        InitListener();
    }
    void InitListener() override {
        listener.callback = &EventTap::Thunk;
        listener.context = this;
    }

  private:
    static void Thunk(void* self, ModelEvent* e) { static_cast<EventTap*>(self)->onEvent_(e); }
    std::function<void(ModelEvent*)> onEvent_;
};

// Sends one of the session's requests through client: hello by itself (it has no request
// event), the rest as events of model, the dispatcher the client hears.
void SendRequest(CWeiQiClient& client, CModel& model, const Request& r);

// A proxy's PROXY_* result (GetProxyResult) in words, for a failed connection.
std::string ProxyWords(int result);

// Why a direct connection to host:port failed, in words: no such host (the name does not
// resolve), refused (nothing listens there), timed out, or the system's reason for
// `code` (the connect error the socket recorded; 0 when unknown).
std::string ConnectFailureWords(const std::string& host, unsigned port, int code);

}  // namespace vexo::app
