// The game server's bounds on replies that multiply what a request costs: a lobby chat
// line is copied to every listener, a lobby list reply is 300 bytes a table.
#include "game/server_budgets.h"
#include "vexo/game/protocol_ext.h"

using namespace vexo::game;

CWeiQiServer::Budgets& CWeiQiServer::GetBudgets() {
    if (!budgets_)
        budgets_ = std::make_unique<Budgets>();
    return *budgets_;
}

int CWeiQiServer::SendLobbyLine(CGoPlayer* from, winSocketEx* s, const std::vector<uint8_t>& wire) {
    size_t listeners = 0;
    for (CGoPlayer* q = firstPlayer; q != nullptr; q = q->next)
        listeners += q->Speaks(kExtChat) ? 1 : 0;
    const double cost = double(wire.size()) * double(listeners);
    if (!GetBudgets().lobbyChat.Take(cost, double(lobbyChatBytesPerS_), NowMs()))
        return Refuse(from, s, kMsgSay, 0, kWhyRateLimited);
    for (CGoPlayer* q = firstPlayer; q != nullptr; q = q->next) {
        if (q->Speaks(kExtChat))
            SendTo(q, kMsgChat, wire.data(), int(wire.size()));
    }
    return 1;
}
