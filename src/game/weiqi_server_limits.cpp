// The game server's bounds on replies that multiply what a request costs: a lobby chat
// line is copied to every listener, a lobby list reply is 300 bytes a table.
#include <linux/sockios.h>
#include <sys/ioctl.h>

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

namespace {

// Unacknowledged output above which a lobby list request counts as asked before the last
// reply was read: about half a page, far above the few notices a reading peer has on
// the way.
constexpr unsigned kUnreadListBytes = 32u << 10;

// Bytes sent to the peer that it has not acknowledged yet (the kernel's send queue; the
// endpoint's own buffer only fills once that is full). 0 when the socket cannot say.
int UnreadBytes(const winSocketEx* s) {
    int queued = 0;
    if (::ioctl(int(s->socketHandle), SIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

}  // namespace

bool CWeiQiServer::ListAllowed(winSocketEx* s, size_t bytes, bool lobby) {
    // A peer that asks again before it has read the last reply gets nothing new: what it
    // asks for would only pile up in front of it. A little may be on its way to any
    // peer (moves, notices), so only more than that counts.
    if (lobby && UnreadBytes(s) > int(kUnreadListBytes))
        return false;
    return GetBudgets().lists[s].Take(double(bytes), double(listBytesPerS_), NowMs());
}
