// The game server's protocol extensions: negotiation, resign, komi and time controls,
// scoring, observers, chat, the lobby list, cancelled joins, reconnection with a seat token,
// and the deadlines (grace periods, clocks). Every handler validates what came from the
// network before it touches a table; a refusal is explained (EXT_REFUSED) only to a
// connection that asked for reasons.
#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "game/game_payload.h"
#include "game/server_typed.h"
#include "vexo/game/text_rules.h"
#include "vexo/game/weiqi_server.h"

using namespace vexo::game;

namespace {

// Any value other than GO_SIDE_BLACK yields black, so pass a real side. KeptEnd takes the result
// as the winning side when a player resigns or runs out of time.
unsigned Other(unsigned side) {
    return side == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK;
}

// Compares two secrets in time that does not depend on where they differ.
bool SameBytes(const uint8_t* a, const uint8_t* b, unsigned n) {
    // Every differing bit is gathered here and nothing leaves the loop early: bytes 0x41 and 0x43
    // leave 0x02 in diff, and later equal bytes cannot clear it. An early return on the first
    // difference would give away how much of a guess was right.
    uint8_t diff = 0;
    for (unsigned i = 0; i < n; ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

// On false the buffer may be partly filled, so the caller must not use it as a secret.
bool FillRandom(uint8_t* out, size_t n) {
    while (n > 0) {
        // getrandom may deliver fewer bytes than asked for, so the loop moves on by what arrived
        // and asks for the rest.
        const ssize_t got = getrandom(out, n, 0);
        if (got <= 0)
            return false;
        out += got;
        n -= size_t(got);
    }
    return true;
}

// The payload of a message as bytes.
const uint8_t* Bytes(CMsg* msg, size_t& length) {
    unsigned char* data = nullptr;
    const int n = msg->GetMessageData(data);
    // A zero or negative size becomes length 0. Check the length before reading through the
    // pointer, which may still be null.
    length = n > 0 ? size_t(n) : 0;
    return data;
}

}  // namespace

// ---- time and deadlines ---------------------------------------------------------------------

int64_t CWeiQiServer::NowMs() {
    // A clock set from outside replaces the system one. The fallback is monotonic, so a change of
    // the wall clock moves no deadline; its values make sense only compared with each other, not
    // as a date.
    if (clock_ != nullptr)
        return clock_->NowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The first five calls run on every tick, the last three at most once per 100 ms. Work that must
// not wait belongs above the time check.
void CWeiQiServer::OnTick() {
    SendArchiveAnswers();
    SendAccountAnswers();
    TakeClusterChanges();
    DoAdjourn();
    CheckStore();
    const int64_t now = NowMs();
    if (now < nextDeadlineCheckMs_)
        return;
    // Counted from now and not from the missed due time, so a late tick causes no burst: due at
    // 1000 but run at 1350, the next check is at 1450.
    nextDeadlineCheckMs_ = now + 100;
    CheckDeadlines(now);
    ReturnFreedMemory(now);
    PublishCluster(now);
}

void CWeiQiServer::CheckDeadlines(int64_t now) {
    // The loop reads t->next after KeptEnd, so ending a game must leave its table in the list. The
    // break stops only this loop; expired grace periods are still handled below.
    for (CGoInstance* t = firstInstance; t != nullptr; t = t->next) {
        // Loss on time, announced like a resignation.
        if (t->OutOfTime(now) && KeptEnd(t, Other(t->GetSideToMove()), kEndTime, now) < 0)
            break;  // the table was set back and the games pause
    }
    std::vector<CGoPlayer*> gone;
    CGoPlayer* p = firstPlayer;
    while (p != nullptr) {
        // The successor is read first, because handling p may take it out of the list.
        CGoPlayer* following = p->next;
        if (p->awayUntilMs != 0 && now >= p->awayUntilMs) {
            // The grace period is over: the rules for a broken connection apply.
            p->awayUntilMs = 0;
            // A player still seated goes through DropSeat, which has the table to deal with as
            // well; one without a seat is simply removed.
            CGoInstance* t = GetGoInstance(int(p->GetInsatnceId()));
            if (t != nullptr && t->IsPlayerAlreadIn(p))
                DropSeat(t, p, gone);
            else if (RemovePlayer(p))
                gone.push_back(p);
        }
        p = following;
    }
    // Deletion waits until the walk is over, so no player object is freed while the loop may still
    // hold a pointer to it.
    DeletePlayers(gone);
}

// ---- the log -------------------------------------------------------------------------------

void CWeiQiServer::Log(const std::string& line) {
    // Without a sink the line is dropped. The sink gets a pointer into the caller's string, so it
    // must copy the text if it wants to keep it.
    if (logSink_ != nullptr)
        logSink_(logContext_, line.c_str());
}

void CWeiQiServer::LogRefusal(winSocketEx* s, const std::string& what) {
    (void)s;
    // A hostile peer must not flood the log: 10 lines per 10 s, then one count.
    const int64_t now = NowMs();
    // The window is closed by the next refusal, not by a timer. With 25 refusals in one window, 10
    // are logged, and the first refusal after the 10 s reports "15 more not logged" before it is
    // logged itself.
    if (now - refusalWindowMs_ >= 10000) {
        if (refusalsInWindow_ > 10)
            Log("refused: " + std::to_string(refusalsInWindow_ - 10) + " more not logged");
        refusalWindowMs_ = now;
        refusalsInWindow_ = 0;
    }
    // The counter also rises for lines that are not written; the summary depends on that.
    if (++refusalsInWindow_ <= 10)
        Log("refused: " + what);
}

// Either argument may be null: no player gives the fixed wording, no socket leaves out the
// address.
std::string CWeiQiServer::Who(CGoPlayer* p, winSocketEx* s) {
    std::string who = p != nullptr ? std::string("\"") + p->name + "\" (id " +
                                         std::to_string(p->GetPlayerId()) + ")"
                                   : std::string("an unregistered connection");
    // Sixteen bytes hold the longest dotted IPv4 address, 15 characters, and its terminator.
    char ip[16] = "";
    int port = 0;
    // The address is added only if both the IP and the port could be read, so a line never carries
    // half of it.
    if (s != nullptr && s->get_RemoteIP(ip) == WSOCK_SUCCESS &&
        s->get_RemotePort(&port) == WSOCK_SUCCESS) {
        who += std::string(" from ") + ip + ":" + std::to_string(port);
    }
    return who;
}

// ---- helpers ------------------------------------------------------------------------------

int CWeiQiServer::Refuse(CGoPlayer* player, winSocketEx* s, unsigned request, unsigned gameId,
                         uint32_t reason) {
    // Only these reasons are logged. Others, such as kWhyNotPlaying or kWhyRateLimited, arise in
    // ordinary use and would use up the limited log lines.
    if (reason == kWhyBadRequest || reason == kWhyBadText || reason == kWhyTooLong ||
        reason == kWhyUnknownToken) {
        LogRefusal(s, "message " + std::to_string(request) + " (reason " + std::to_string(reason) +
                          ") from " + Who(player, s));
    }
    // The socket comparison keeps the answer on the connection that made the request; a player now
    // attached to another socket gets nothing. A null player is allowed and gets no record.
    if (player != nullptr && player->Speaks(kExtReasons) && player->GetSocket() == s) {
        SendRecord(player, kMsgExtRefused, EXT_REFUSED_T{kMsgExtRefused, request, gameId, reason});
    }
    // The result is the same whether or not a record was sent, so a handler can end with "return
    // Refuse(...)".
    return 0;
}

// Serves both a player who reclaims a seat and a new observer: each needs the full state of the
// table at once, not just the moves that follow.
void CWeiQiServer::SendSnapshot(CGoPlayer* to, CGoInstance* t) {
    SendHandicap(to, t);  // before the board it explains
    std::vector<uint8_t> wire = EncodeSnapshot(t->BuildSnapshot(NowMs()));
    SendTo(to, kMsgSnapshot, wire.data(), int(wire.size()));
}

bool CWeiQiServer::ChatAllowed(CGoPlayer* p) {
    if (chatPerMinute_ == 0)
        return true;
    // A bucket of chatPerMinute_ lines, filled again at that rate.
    const int64_t now = NowMs();
    const double cap = double(chatPerMinute_);
    // A negative allowance marks a player who has not chatted yet and starts with a full bucket.
    if (p->chatAllowance < 0) {
        p->chatAllowance = cap;
    } else {
        // With a limit of 30 lines per minute, 4000 ms give back 4000 * 30 / 60000 = 2 lines.
        // Fractions are kept between calls, a clock that steps back adds nothing, and the cap
        // stops a long silence from saving up more than one bucket.
        const double refill = double(now - p->chatAllowanceAtMs) * cap / 60000.0;
        p->chatAllowance = std::min(cap, p->chatAllowance + std::max(0.0, refill));
    }
    // Set on refusals too, since the refill up to now has already been credited; otherwise the
    // same time would count twice.
    p->chatAllowanceAtMs = now;
    if (p->chatAllowance < 1.0)
        return false;
    p->chatAllowance -= 1.0;
    return true;
}

// ---- negotiation and reconnection ---------------------------------------------------------

int CWeiQiServer::HandleExtHello(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    EXT_HELLO_T hello;
    // A malformed or version 0 hello is dropped without an answer. A higher version is accepted,
    // and the welcome states the version this server speaks.
    if (!Payload(msg, hello) || hello.version < 1)
        return 0;
    CWeiQiServer* self = Self(m);
    CGoPlayer* p = self->GetPlayer(s);
    if (p == nullptr)
        return self->WelcomeWithoutPlayer(s, hello);  // hello (38) comes first
    // Durability is offered only while a journal is attached.
    const uint32_t durable = self->journal_ != nullptr ? uint32_t(kExtDurable) : 0u;
    // The features agreed on are those the client asked for and this server can offer now. The
    // value is replaced, not merged, so a second hello can also drop features.
    p->ext = hello.features &
             (kExtAll | kExtQuietSeated | kExtPlayerFeatures | durable | self->ArchiveFeatures() |
              self->AccountFeatures() | self->ClusterFeatures());
    // The token is made once per player. A repeated hello gets the same one back, so a token the
    // client has already stored stays valid.
    if (p->Speaks(kExtReconnect) && !p->hasToken) {
        p->hasToken = FillRandom(p->token, sizeof p->token);
        // Without random bytes there is no token, so reconnection is withdrawn before the welcome
        // reports the features. The hash made below is then not marked as present, and OnReclaim
        // will not match it.
        if (!p->hasToken)
            p->ext &= ~uint32_t(kExtReconnect);
        HashSeatToken(p->token, sizeof p->token, p->tokenHash);
        p->hasTokenHash = p->hasToken;
    }
    // The token starts as zeros and is filled in only if reconnection was agreed on.
    EXT_WELCOME_T welcome{kMsgExtWelcome, kExtVersion, p->ext, p->GetPlayerId(), {}};
    if (p->Speaks(kExtReconnect))
        std::memcpy(welcome.token, p->token, sizeof welcome.token);
    self->SendRecord(p, kMsgExtWelcome, welcome);
    return 1;
}

int CWeiQiServer::HandleReclaim(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_RECLAIM_T, &CWeiQiServer::OnReclaim>(m, s, msg);
}

int CWeiQiServer::OnReclaim(CWeiQiServer* self, winSocketEx* s, EXT_RECLAIM_T& request) {
    // Compared by hash: a restarted server knows no more of a token than that.
    uint8_t hash[kTokenHashBytes];
    // The token is hashed once here, and the loop below compares it with the stored hashes.
    HashSeatToken(request.token, sizeof request.token, hash);
    CGoPlayer* away = nullptr;
    for (CGoPlayer* p = self->firstPlayer; p != nullptr; p = p->next) {
        // Only a player in the grace period can be reclaimed. A token whose owner is still
        // connected matches nobody, so it cannot take over a live seat.
        if (p->awayUntilMs != 0 && p->hasTokenHash &&
            SameBytes(p->tokenHash, hash, kTokenHashBytes))
            away = p;
    }
    // Players this new connection registered before reclaiming must not be seated anywhere:
    // they are replaced by the one who comes back.
    std::vector<CGoPlayer*> fresh;
    for (CGoPlayer* p = self->firstPlayer; p != nullptr; p = p->next) {
        if (p->GetSocket() == s)
            fresh.push_back(p);
    }
    // One player of this connection who is not free is enough to block the reclaim, because
    // removing that player would disturb a table or a pending request.
    bool freshSeated = false;
    for (CGoPlayer* p : fresh)
        freshSeated = freshSeated || p->GetStatus() != kPlayerFree;
    // Another server is asked only when no local player matched and nothing on this connection
    // blocks the reclaim. A nonzero result means the request has been dealt with there.
    if (away == nullptr && !freshSeated && self->ReclaimElsewhere(s, hash) != 0)
        return 1;
    if (away == nullptr || freshSeated) {
        self->LogRefusal(s, "a seat token that is not valid from " + Who(nullptr, s));
        EXT_REFUSED_T no{kMsgExtRefused, kMsgReclaim, 0,
                         away == nullptr ? kWhyUnknownToken : kWhyBadRequest};
        // Sent straight to the socket: Refuse answers only through a registered player, and a
        // returning connection often has none yet.
        uint8_t wire[EXT_REFUSED_T::kWireSize];
        Encode(no, wire);
        self->SendMsgToClient(s, kMsgExtRefused, wire, int(sizeof wire));
        return 0;
    }
    // The replaced players go before the returning one takes over the socket; in the other order
    // they would share it, and a lookup by socket could find the wrong one.
    for (CGoPlayer* p : fresh)
        self->RemovePlayer(p);
    self->DeletePlayers(fresh);
    away->socket = s;
    // Ends the grace period. If it stayed set, CheckDeadlines would later drop the seat of a
    // player who is back.
    away->awayUntilMs = 0;
    // After a restart only the hash is known. The match has just shown that the client's token is
    // the right one, so it is kept and can be sent in this and later welcomes.
    if (!away->hasToken) {
        std::memcpy(away->token, request.token, sizeof away->token);
        away->hasToken = true;
    }
    self->MarkRegistered(s);
    self->ClassifyConnection(s);
    self->Log("reconnect: " + Who(away, s));
    // The features agreed on before the break still apply; reclaiming negotiates nothing anew.
    EXT_WELCOME_T welcome{kMsgExtWelcome, kExtVersion, away->ext, away->GetPlayerId(), {}};
    std::memcpy(welcome.token, away->token, sizeof welcome.token);
    self->SendRecord(away, kMsgExtWelcome, welcome);
    CGoInstance* t = self->GetGoInstance(int(away->GetInsatnceId()));
    // A player who was away without a seat gets only the welcome. For a seated one the snapshot
    // follows it, so the client knows its player id before it sees the board.
    if (t != nullptr && t->IsPlayerAlreadIn(away)) {
        self->SendSnapshot(away, t);
        unsigned side = t->GetPlayer(GO_SIDE_BLACK) == away ? GO_SIDE_BLACK : GO_SIDE_WHITE;
        CGoPlayer* other = t->GetDuiJia(side);
        if (other != nullptr && other->Speaks(kExtReconnect)) {
            self->SendRecord(
                other, kMsgOpponentBack,
                EXT_AWAY_T{kMsgOpponentBack, t->GetInstanceId(), away->GetPlayerId(), 0});
        }
    }
    return 1;
}

// ---- tables: create with terms, cancel a join, resign -------------------------------------

bool CWeiQiServer::AreTermsValid(const EXT_CREATE_GAME_T& request) {
    // Komi is in tenths, so 65 means 6.5, and it may be negative. Periods and their length must
    // both be zero or both be set: 3 periods of 30 s pass, 5 periods of 0 s do not.
    return request.komi >= -kMaxKomiTenths && request.komi <= kMaxKomiTenths &&
           request.mainTimeS <= kMaxMainTimeS && request.periodS <= kMaxPeriodS &&
           request.periods <= kMaxPeriods && (request.periods == 0) == (request.periodS == 0) &&
           IsValidBoardSize(request.size) && IsValidSide(request.side);
}

int CWeiQiServer::HandleCreateGameExt(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_CREATE_GAME_T, &CWeiQiServer::OnCreateGameExt>(m, s, msg);
}

int CWeiQiServer::OnCreateGameExt(CWeiQiServer* self, winSocketEx* s, EXT_CREATE_GAME_T& request) {
    CGoPlayer* p = self->GetPlayer(s);
    if (p == nullptr || !p->Speaks(kExtTerms))
        return 0;
    // With neither main time nor periods the table has no clock.
    const bool timed = request.mainTimeS != 0 || request.periods != 0;
    if (!AreTermsValid(request))
        return self->Refuse(p, s, kMsgCreateGameExt, 0, kWhyBadRequest);
    if (p->GetStatus() != kPlayerFree)
        return self->Refuse(p, s, kMsgCreateGameExt, 0, kWhyNotPlaying);
    // Asked before the table is created, so a refusal leaves nothing to undo.
    if (self->StoreRefuses())
        return self->RefuseForStore(p, s, kMsgCreateGameExt, 0);
    CGoInstance* t = self->CreateTable(p, request.size, request.side);
    if (t == nullptr)
        return 0;
    t->SetTerms(request.komi, timed ? request.mainTimeS : 0, request.periodS, request.periods);
    return 1;
}

int CWeiQiServer::HandleJoinCancel(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_GAME_REQ_T, &CWeiQiServer::OnJoinCancel>(m, s, msg);
}

int CWeiQiServer::OnJoinCancel(CWeiQiServer* self, winSocketEx* s, EXT_GAME_REQ_T& request) {
    CGoPlayer* joiner = self->GetPlayer(s);
    CGoInstance* t = self->GetGoInstance(int(request.gameId));
    unsigned ownerId = 0;
    // TakePendingJoinsOf comes last because it changes the table: it must run only once the player
    // and the table are known to be good. It also supplies the owner's id.
    if (joiner == nullptr || !joiner->Speaks(kExtTerms) || t == nullptr ||
        !t->TakePendingJoinsOf(joiner->GetPlayerId(), &ownerId)) {
        return self->Refuse(joiner, s, kMsgJoinCancel, request.gameId, kWhyBadRequest);
    }
    CGoPlayer* owner = self->GetPlayer(ownerId);
    // The cancellation stands even if the owner is gone or does not speak this extension; only the
    // notice is left out.
    if (owner != nullptr && owner->Speaks(kExtTerms)) {
        self->SendRecord(
            owner, kMsgJoinCancelled,
            EXT_JOIN_NOTICE_T{kMsgJoinCancelled, t->GetInstanceId(), joiner->GetPlayerId()});
    }
    return 1;
}

int CWeiQiServer::HandleResign(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_GAME_REQ_T, &CWeiQiServer::OnResign>(m, s, msg);
}

int CWeiQiServer::OnResign(CWeiQiServer* self, winSocketEx* s, EXT_GAME_REQ_T& request) {
    CGoPlayer* sender = self->GetPlayer(s);
    CGoInstance* t = self->GetGoInstance(int(request.gameId));
    // The seat is found by table and socket, since one connection can have several players
    // registered. The sender found by socket alone serves only for the refusal.
    CGoPlayer* p = t != nullptr ? SeatOf(t, s) : nullptr;
    if (p == nullptr || !p->Speaks(kExtResign))
        return self->Refuse(sender, s, kMsgResign, request.gameId, kWhyBadRequest);
    // Only an ended phase is ruled out here, so the phase check does not stop a player from
    // resigning during scoring.
    if (t->GetStatus() != kGamePlaying || t->GetPhase() == kPhaseEnded)
        return self->Refuse(p, s, kMsgResign, request.gameId, kWhyNotPlaying);
    if (self->StoreRefuses())
        return self->RefuseForStore(p, s, kMsgResign, request.gameId);
    const unsigned side = t->GetPlayer(GO_SIDE_BLACK) == p ? GO_SIDE_BLACK : GO_SIDE_WHITE;
    // The winner is the side opposite the one resigning. A negative result means the end could not
    // be stored, and the player is told so instead of getting a success.
    if (self->KeptEnd(t, Other(side), kEndResign, self->NowMs()) < 0)
        return self->RefuseForStore(p, s, kMsgResign, request.gameId);
    return 1;
}

// ---- scoring ------------------------------------------------------------------------------

CGoPlayer* CWeiQiServer::ScoringSeat(winSocketEx* s, unsigned request, unsigned gameId,
                                     CGoInstance*& t) {
    // The shared gate for marking, accepting and resuming. It sends the refusal itself, so on
    // nullptr the caller just returns 0 and must not refuse again. The table is set even on some
    // failures; use it only with a non-null result.
    t = GetGoInstance(int(gameId));
    CGoPlayer* p = t != nullptr ? SeatOf(t, s) : nullptr;
    if (p == nullptr || !p->Speaks(kExtScoring)) {
        Refuse(GetPlayer(s), s, request, gameId, kWhyBadRequest);
        return nullptr;
    }
    if (t->GetPhase() != kPhaseScoring) {
        Refuse(p, s, request, gameId, kWhyNotPlaying);
        return nullptr;
    }
    if (StoreRefuses()) {
        RefuseForStore(p, s, request, gameId);
        return nullptr;
    }
    return p;
}

int CWeiQiServer::HandleMarkDead(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_MARK_T, &CWeiQiServer::OnMarkDead>(m, s, msg);
}

int CWeiQiServer::OnMarkDead(CWeiQiServer* self, winSocketEx* s, EXT_MARK_T& mark) {
    // The field is a flag on the wire; values other than 0 and 1 are refused rather than read as
    // true.
    if (mark.dead > 1)
        return self->Refuse(self->GetPlayer(s), s, kMsgMarkDead, mark.gameId, kWhyBadRequest);
    CGoInstance* t = nullptr;
    CGoPlayer* p = self->ScoringSeat(s, kMsgMarkDead, mark.gameId, t);
    if (p == nullptr)
        return 0;
    const int kept = self->KeptMark(t, mark.x, mark.y, mark.dead == 1);
    // Three outcomes: positive means done, zero means the table did not take the mark, negative
    // means the store failed. The last two get different answers.
    if (kept <= 0)
        return kept < 0 ? self->RefuseForStore(p, s, kMsgMarkDead, mark.gameId)
                        : self->Refuse(p, s, kMsgMarkDead, mark.gameId, kWhyBadRequest);
    return 1;
}

int CWeiQiServer::HandleAcceptScore(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_ACCEPT_T, &CWeiQiServer::OnAcceptScore>(m, s, msg);
}

int CWeiQiServer::OnAcceptScore(CWeiQiServer* self, winSocketEx* s, EXT_ACCEPT_T& accept) {
    CGoInstance* t = nullptr;
    CGoPlayer* p = self->ScoringSeat(s, kMsgAcceptScore, accept.gameId, t);
    if (p == nullptr)
        return 0;
    const unsigned side = t->GetPlayer(GO_SIDE_BLACK) == p ? GO_SIDE_BLACK : GO_SIDE_WHITE;
    // The serial ties the acceptance to one state of the marking. If it no longer fits, the result
    // is zero and the client hears that its marking is stale, so nobody agrees to a score they did
    // not see.
    const int kept = self->KeptAccept(t, side, accept.serial, self->NowMs());
    if (kept <= 0)
        return kept < 0 ? self->RefuseForStore(p, s, kMsgAcceptScore, accept.gameId)
                        : self->Refuse(p, s, kMsgAcceptScore, accept.gameId, kWhyStaleMarking);
    return 1;
}

int CWeiQiServer::HandleResumePlay(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_GAME_REQ_T, &CWeiQiServer::OnResumePlay>(m, s, msg);
}

int CWeiQiServer::OnResumePlay(CWeiQiServer* self, winSocketEx* s, EXT_GAME_REQ_T& request) {
    CGoInstance* t = nullptr;
    CGoPlayer* p = self->ScoringSeat(s, kMsgResumePlay, request.gameId, t);
    if (p == nullptr)
        return 0;
    if (self->KeptResume(t) < 0)
        return self->RefuseForStore(p, s, kMsgResumePlay, request.gameId);
    return 1;
}

// ---- observers, chat, lobby ---------------------------------------------------------------

int CWeiQiServer::HandleObserve(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_GAME_REQ_T, &CWeiQiServer::OnObserve>(m, s, msg);
}

int CWeiQiServer::OnObserve(CWeiQiServer* self, winSocketEx* s, EXT_GAME_REQ_T& request) {
    CGoPlayer* p = self->GetPlayer(s);
    CGoInstance* t = self->GetGoInstance(int(request.gameId));
    // A table not found here may be on another server, so a redirect is tried before the request
    // is refused.
    if (t == nullptr && p != nullptr && p->Speaks(kExtObserve) &&
        self->Redirect(p, kRedirectObserve, request.gameId, 0) != 0)
        return 1;
    // AddObserver stands last because it changes the table. Seated players are turned away before
    // it, so nobody is both player and observer of one game.
    if (p == nullptr || !p->Speaks(kExtObserve) || t == nullptr || t->IsPlayerAlreadIn(p) ||
        !t->AddObserver(p)) {
        return self->Refuse(p, s, kMsgObserve, request.gameId, kWhyBadRequest);
    }
    self->SendSnapshot(p, t);
    return 1;
}

int CWeiQiServer::HandleUnobserve(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_GAME_REQ_T, &CWeiQiServer::OnUnobserve>(m, s, msg);
}

int CWeiQiServer::OnUnobserve(CWeiQiServer* self, winSocketEx* s, EXT_GAME_REQ_T& request) {
    CGoPlayer* p = self->GetPlayer(s);
    CGoInstance* t = self->GetGoInstance(int(request.gameId));
    // RemoveObserver also reports whether the player was watching at all, so a second request to
    // leave is refused.
    if (p == nullptr || t == nullptr || !t->RemoveObserver(p))
        return self->Refuse(p, s, kMsgUnobserve, request.gameId, kWhyBadRequest);
    return 1;
}

int CWeiQiServer::HandleSay(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    size_t length = 0;
    // Chat text varies in length, so this handler decodes the payload itself instead of going
    // through Typed.
    const uint8_t* data = Bytes(msg, length);
    CWeiQiServer* self = Self(m);
    CGoPlayer* p = self->GetPlayer(s);
    if (p == nullptr || !p->Speaks(kExtChat) || length < kSayFixedSize)
        return 0;  // a short record is dropped, as the base protocol drops it
    EXT_CHAT_T line;
    if (!DecodeSay(data, length, line)) {
        // The length field at offset 8 tells an overlong text from a record that is damaged in
        // some other way, so the client gets the fitting reason.
        const bool tooLong = length >= kSayFixedSize && GetU32LE(data + 8) > kMaxChatBytes;
        return self->Refuse(p, s, kMsgSay, 0, tooLong ? kWhyTooLong : kWhyBadRequest);
    }
    if (!IsShownText(line.text.data(), line.text.size()) || line.text.empty())
        return self->Refuse(p, s, kMsgSay, line.gameId, kWhyBadText);
    CGoInstance* t = nullptr;
    // Game id 0 addresses the lobby. Any other id needs a table here where the sender sits or
    // watches.
    if (line.gameId != 0) {
        t = self->GetGoInstance(int(line.gameId));
        // The conditional yields a temporary vector, and binding it to a const reference keeps it
        // alive to the end of the block.
        const auto& watching = t != nullptr ? t->GetObservers() : std::vector<CGoPlayer*>{};
        if (t == nullptr || (!t->IsPlayerAlreadIn(p) &&
                             std::find(watching.begin(), watching.end(), p) == watching.end())) {
            return self->Refuse(p, s, kMsgSay, line.gameId, kWhyBadRequest);
        }
    }
    // Checked after all the validation, so a line refused for its content or its table costs
    // nothing from the allowance.
    if (!self->ChatAllowed(p))
        return self->Refuse(p, s, kMsgSay, line.gameId, kWhyRateLimited);
    // The id and name come from the server's own record of the player, so a client cannot speak
    // under another name.
    line.fromId = p->GetPlayerId();
    CopyNameText(line.fromName, p->name);
    std::vector<uint8_t> wire = EncodeChat(line);
    if (t != nullptr) {
        t->SendToSpeakers(kExtChat, false, kMsgChat, wire.data(), int(wire.size()));
        // Observers are served by this loop, separately from the call above. It does not skip the
        // sender, so an observer who speaks gets the line back.
        for (CGoPlayer* o : t->GetObservers()) {
            if (o->Speaks(kExtChat))
                self->SendTo(o, kMsgChat, wire.data(), int(wire.size()));
        }
        return 1;
    }
    return self->SendLobbyLine(p, s, wire);
}

int CWeiQiServer::HandleListExt(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_GAME_REQ_T, &CWeiQiServer::OnListExt>(m, s, msg);
}

int CWeiQiServer::OnListExt(CWeiQiServer* self, winSocketEx* s, EXT_GAME_REQ_T& request) {
    CGoPlayer* p = self->GetPlayer(s);
    if (p == nullptr || !p->Speaks(kExtLobby))
        return 0;
    // With the cluster feature agreed on and active, the list covers more than this server and is
    // built elsewhere.
    if (p->Speaks(kExtCluster) && self->ClusterFeatures() != 0)
        return self->ListCluster(p, s, request.gameId);
    // A page: the tables after the id asked for (0: from the first), in id order.
    size_t listed = 0;
    // Counts the page before building it. For id 7 and tables 5, 7, 8 and 9 it counts two. Paging
    // by the last id seen works only while this list stays in ascending id order.
    for (CGoInstance* t = self->firstInstance; t != nullptr && listed < kLobbyPageTables;
         t = t->next) {
        listed += unsigned(t->GetInstanceId()) > request.gameId ? 1 : 0;
    }
    // The allowance is charged by the size of the answer, so a refused request costs only the
    // count above and no entries are built.
    if (!self->ListAllowed(s, 12 + listed * EXT_LOBBY_ENTRY_T::kWireSize, true))
        return self->Refuse(p, s, kMsgListExt, 0, kWhyRateLimited);
    std::vector<EXT_LOBBY_ENTRY_T> entries;
    // One reading of the clock serves all entries, so the times on a page belong to the same
    // moment.
    const int64_t now = self->NowMs();
    for (CGoInstance* t = self->firstInstance; t != nullptr && entries.size() < listed;
         t = t->next) {
        if (unsigned(t->GetInstanceId()) <= request.gameId)
            continue;
        entries.push_back(self->LobbyEntry(t, now));
    }
    // The first argument is the number of all tables, not of those on this page, so a client can
    // tell that there are more.
    std::vector<uint8_t> wire = EncodeLobby(self->instanceCount, entries);
    self->SendTo(p, kMsgListExtRsp, wire.data(), int(wire.size()));
    self->SendLobbyHandicaps(p, entries);
    return 1;
}

EXT_LOBBY_ENTRY_T CWeiQiServer::LobbyEntry(CGoInstance* t, int64_t now) {
    EXT_LOBBY_ENTRY_T e;
    e.gameId = t->GetInstanceId();
    e.size = t->GetGameSize();
    e.status = t->GetStatus();
    e.phase = t->GetPhase();
    e.komi = t->GetKomi();
    e.observers = uint32_t(t->GetObservers().size());
    e.blackId = t->GetBlackPlayerId();
    e.whiteId = t->GetWhitePlayerId();
    // The time settings are read through the clock state, the one part of the entry that is asked
    // for a given moment.
    const EXT_CLOCK_STATE_T c = t->ClockState(now);
    e.mainTimeS = c.mainTimeS;
    e.periodS = c.periodS;
    e.periods = c.periods;
    // A seat may be empty; its name then keeps the default value of the entry.
    if (CGoPlayer* b = t->GetPlayer(GO_SIDE_BLACK))
        CopyNameText(e.blackName, b->name);
    if (CGoPlayer* w = t->GetPlayer(GO_SIDE_WHITE))
        CopyNameText(e.whiteName, w->name);
    return e;
}
