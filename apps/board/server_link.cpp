#include "board/server_link.h"

#include <utility>

#include "vexo/game/protocol.h"
#include "vexo/net/winsocket.h"

namespace vexo::board {

using namespace vexo::game;
using vexo::app::Request;
using vexo::app::ServerMessage;

ServerLink::ServerLink(vexo::platform::CHostLoop* loop, MessageHandler onMessage,
                       LostHandler onLost, std::function<void()> posted)
    : loop_(loop),
      onMessage_(std::move(onMessage)),
      onLost_(std::move(onLost)),
      posted_(std::move(posted)) {
    InitListener();
}

ServerLink::~ServerLink() {
    Close();
}

void ServerLink::InitListener() {
    listener.callback = &ServerLink::OnEventThunk;
    listener.context = this;
}

// Handling thread: copy the event while what it points to is still there, and post it
// under the generation it belongs to.
void ServerLink::OnEventThunk(void* self, ModelEvent* e) {
    auto* link = static_cast<ServerLink*>(self);
    std::shared_ptr<std::atomic<unsigned>> updates;
    if (unsigned(e->type) == vexo::game::kMsgGameUpdated) {
        if (link->postedUpdates_->load() >= kMaxPostedUpdates) {
            return;  // enough of them wait already
        }
        updates = link->postedUpdates_;
        updates->fetch_add(1);
    }
    ServerMessage m = vexo::app::CopyServerEvent(*e);
    const unsigned gen = *link->generation_;
    std::weak_ptr<unsigned> current = link->generation_;
    link->loop_->Post([link, current, gen, updates, m = std::move(m)] {
        if (updates) {
            updates->fetch_sub(1);
        }
        auto g = current.lock();
        if (g && *g == gen) {
            link->onMessage_(m);
        }
    });
    if (link->posted_) {
        link->posted_();
    }
}

namespace {

// The error the client's socket recorded for its failed connect (0 when none).
int LastConnectError(CWeiQiClient& c) {
    char text[256] = "";
    int code = 0;
    if (winSocketEx* s = c.GetSocket()) {
        s->get_LastError(text, &code);
    }
    return code;
}

}  // namespace

bool ServerLink::Open(const std::string& host, unsigned port, const PROXY_ADDRESS_T* proxy,
                      std::string& error) {
    Close();
    const unsigned gen = *generation_;
    std::weak_ptr<unsigned> current = generation_;
    auto c = std::make_unique<vexo::app::LinkClient>([this, current, gen] {
        loop_->Post([this, current, gen] {
            auto g = current.lock();
            if (g && *g == gen) {
                onLost_();
            }
        });
        if (posted_) {
            posted_();
        }
    });
    c->init();
    c->SetHandleInterval(0);
    c->SetProxy(proxy);
    ConnectDispatcher(c.get());
    if (c->Connect(host.c_str(), port) != 1) {
        DetachDispatcher(c.get());
        c->DetachDispatcher(this);
        error = proxy != nullptr
                    ? "cannot reach " + host + ":" + std::to_string(port) +
                          " through the proxy: " + vexo::app::ProxyWords(c->GetProxyResult())
                    : vexo::app::ConnectFailureWords(host, port, LastConnectError(*c));
        return false;
    }
    client_ = std::move(c);
    return true;
}

void ServerLink::Close() {
    if (!client_) {
        return;
    }
    client_->Stop();
    DetachDispatcher(client_.get());
    client_->DetachDispatcher(this);
    client_.reset();
    ++*generation_;
}

void ServerLink::Send(const Request& r) {
    if (client_) {
        vexo::app::SendRequest(*client_, model, r);
    }
}

}  // namespace vexo::board
