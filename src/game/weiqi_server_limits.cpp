// The game server's bounds on replies that multiply what a request costs (a lobby chat
// line is copied to every listener, a lobby list reply is 300 bytes a table), and the
// return of freed memory once many connections have gone.
#include <linux/sockios.h>
#include <malloc.h>
#include <sys/ioctl.h>

#include <algorithm>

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
// Freed memory goes back to the system once this many connections came and half went,
// at most every kTrimIntervalMs.
constexpr int kTrimAfterConnections = 256;
constexpr int64_t kTrimIntervalMs = 2000;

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

void CWeiQiServer::ReturnFreedMemory(int64_t now) {
    // After many connections have gone (an attack, a crowd leaving), what their buffers
    // took stays with the allocator's arenas; hand it back to the system, at most every
    // few seconds and only when at least half of the connections seen have gone.
    Budgets& b = GetBudgets();
    const int open = GetConnectionCount();
    b.connectionsHigh = std::max(b.connectionsHigh, open);
    if (b.connectionsHigh < kTrimAfterConnections || open > b.connectionsHigh / 2 ||
        now - b.trimmedAtMs < kTrimIntervalMs)
        return;
    ::malloc_trim(0);
    b.trimmedAtMs = now;
    b.connectionsHigh = open;
}
