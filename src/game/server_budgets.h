// What the game server may still send for the requests whose replies multiply: lobby chat
// (server-wide) and the lobby list (per connection). Handling thread only.
#pragma once

#include <unordered_map>

#include "game/send_budget.h"
#include "vexo/game/weiqi_server.h"

struct CWeiQiServer::Budgets {
    vexo::game::SendBudget lobbyChat;
    // Per live connection: its lobby list replies; forgotten when the connection goes.
    std::unordered_map<const winSocketEx*, vexo::game::SendBudget> lists;
    // Returning freed memory: the most connections seen since the last time, and when.
    int connectionsHigh = 0;
    int64_t trimmedAtMs = 0;
};
