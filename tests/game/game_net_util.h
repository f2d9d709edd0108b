// Helpers for the loopback tests of the game server and client: a server on a free port,
// players made of a real CWeiQiClient and a recording user interface, and raw peers that
// speak frames directly (for hostile input), built on tests/support.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ports.h"
#include "support/raw_peers.h"
#include "support/wait.h"
#include "vexo/core/memory.h"
#include "vexo/game/protocol.h"
#include "vexo/game/weiqi_client.h"
#include "vexo/game/weiqi_server.h"
#include "vexo/net/msg.h"

namespace gametest {

using namespace vexo::game;
using namespace std::chrono_literals;

// One message or event as received: its type and its bytes.
using Ev = vexo::testing::Message;
// Events or messages that arrive on another thread.
using Inbox = vexo::testing::Inbox<Ev>;

// The server under test on a free loopback port, handling as fast as messages come.
class TestServer {
  public:
    explicit TestServer(bool fastPacing = true,
                        const std::function<void(CWeiQiServer&)>& configure = nullptr) {
        server.init();
        if (fastPacing)
            server.SetHandleInterval(0);
        if (configure)
            configure(server);
        port = int(vexo::testing::StartOnFreePort(server));
        EXPECT_NE(port, 0) << "no free port";
    }
    CWeiQiServer server;
    int port = 0;
};

// A user interface that records every event the client raises.
class RecordingUI : public CEventDispatcher {
  public:
    RecordingUI() { InitListener(); }
    void InitListener() override {
        listener.callback = &RecordingUI::OnEvent;
        listener.context = this;
    }
    static void OnEvent(void* self, ModelEvent* e) {
        Ev ev;
        ev.type = unsigned(e->type);
        if (e->length > 0) {
            const auto* p = reinterpret_cast<const uint8_t*>(e->data);
            ev.bytes.assign(p, p + e->length);
        }
        static_cast<RecordingUI*>(self)->inbox.Put(std::move(ev));
    }
    Inbox inbox;
};

// A real client with a recording user interface. The test thread is its user-interface
// thread.
class Player {
  public:
    Player(int port, const std::string& name) : name_(name) {
        client = std::make_unique<CWeiQiClient>();
        client->init();
        client->SetHandleInterval(0);
        ui.ConnectDispatcher(client.get());
        connected = client->Connect("127.0.0.1", unsigned(port)) == 1;
        EXPECT_TRUE(connected);
        char buf[kNameBytes];
        SetName(buf, name.c_str());
        client->HelloServer(buf);
        Sync();
    }
    ~Player() { Drop(); }
    // Closes the connection as a crash would.
    void Drop() {
        if (client) {
            client->Stop();
            client.reset();
        }
    }
    // Round trip through the server: returns every event that came before the list reply.
    std::vector<Ev> Sync() {
        client->ListGame(NameBuf());
        return ui.inbox.Until(kMsgListGamesRsp, &lastList);
    }
    const char* NameBuf() {
        SetName(buf_, name_.c_str());
        return buf_;
    }
    void Create(unsigned size, unsigned side) { client->CreateGame(NameBuf(), side, int(size)); }
    void Join(unsigned gameId) { client->JoinGame(NameBuf(), 0, gameId); }
    void Answer(const EVENT_JOIN_GAME_T& offer, uint8_t yes) {
        EVENT_JOIN_GAME_RSP_T a{};
        a.joinerSide = offer.joinerSide;
        a.ownerSide = offer.ownerSide;
        a.gameId = offer.gameId;
        a.joinerId = offer.joinerId;
        a.ownerId = offer.ownerId;
        a.answer = yes;
        client->JoinGameRsp(&a);
    }
    void Move(unsigned gameId, unsigned side, unsigned x, unsigned y) {
        EVENT_MOVE_CHESS_T m{0, side, x, y, 0, gameId, 0};
        client->HandleUIMoveChess(&m);
    }
    void Pass(unsigned gameId, unsigned side) {
        EVENT_PLAYER_PASS_T p{0, 0, side, gameId};
        client->HandleUIPlayerPass(&p);
    }
    void Count(unsigned gameId) {
        EVENT_REQ_DIANMU_T r{0, gameId, 0};
        client->HandleUIReqDianMu(&r);
    }
    void Leave(unsigned gameId) {
        EVENT_EXIT_GAME_T r{0, gameId, 0};
        client->ExitGame(&r);
    }
    // Creates a table and returns the reply (with this player's id).
    EVENT_CREATE_GAME_RSP_T CreateAndWait(unsigned size, unsigned side) {
        Create(size, side);
        Ev e;
        ui.inbox.Until(kMsgCreateGameRsp, &e);
        return e.As<EVENT_CREATE_GAME_RSP_T>();
    }

    RecordingUI ui;  // declared first: outlives the client, whose thread calls it
    std::unique_ptr<CWeiQiClient> client;
    bool connected = false;
    Ev lastList;

  private:
    std::string name_;
    char buf_[kNameBytes];
};

// A peer that speaks raw frames (for forged and malformed input), with the game's
// greeting and round trip.
class RawPeer : public vexo::testing::FramePeer {
  public:
    explicit RawPeer(int port, const char* host = "127.0.0.1", const char* source = nullptr)
        : FramePeer(unsigned(port), host, source) {}
    void Hello(const char* name) {
        EVENT_NAME_T h{};
        SetName(h.name, name);
        SendRecord(kMsgHello, h);
    }
    // Round trip: every message that came before the list reply.
    std::vector<Ev> Sync() {
        EVENT_NAME_T l{};
        l.type = kMsgListGames;
        SendRecord(kMsgListGames, l);
        return inbox.Until(kMsgListGamesRsp, &lastList);
    }
    Ev lastList;
};

// `owner` opens a table of `size` lines as black, `joiner` asks to join and the owner
// accepts; returns when both have heard everything the start sent. Returns the table id.
inline unsigned StartGame(Player& owner, Player& joiner, unsigned size) {
    unsigned id = owner.CreateAndWait(size, GO_SIDE_BLACK).gameId;
    joiner.Sync();
    joiner.Join(id);
    Ev offer;
    owner.ui.inbox.Until(kMsgJoinGame, &offer);
    owner.Answer(offer.As<EVENT_JOIN_GAME_T>(), 1);
    joiner.ui.inbox.Until(kMsgGameUpdated);
    owner.Sync();
    joiner.Sync();
    return id;
}

// `joiner` (called joinerName) asks to join table id and its owner, `owner`, accepts what
// the offer says; returns when both have heard everything the start sent.
inline void JoinAndAccept(RawPeer& owner, RawPeer& joiner, unsigned id, const char* joinerName) {
    joiner.Sync();
    EVENT_JOIN_GAME_T j{};
    j.type = kMsgJoinGame;
    SetName(j.name, joinerName);
    j.gameId = id;
    joiner.SendRecord(kMsgJoinGame, j);
    Ev offer;
    owner.inbox.Until(kMsgJoinGame, &offer);
    const auto o = offer.As<EVENT_JOIN_GAME_T>();
    EVENT_JOIN_GAME_RSP_T a{};
    a.joinerSide = o.joinerSide;
    a.ownerSide = o.ownerSide;
    a.gameId = o.gameId;
    a.joinerId = o.joinerId;
    a.ownerId = o.ownerId;
    a.answer = 1;
    owner.SendRecord(kMsgJoinGameRsp, a);
    owner.Sync();
    joiner.Sync();
}

// Types of a list of events, for compact comparisons.
inline std::vector<unsigned> Types(const std::vector<Ev>& evs) {
    std::vector<unsigned> t;
    for (const Ev& e : evs)
        t.push_back(e.type);
    return t;
}

}  // namespace gametest
