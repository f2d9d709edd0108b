// The game server's accounts: names kept unique among the players online and free of
// look-alikes, the name of an account kept for the player who gives its password, the
// password requests checked (private connection, length, back-off) and passed to the
// book, its answers sent back, and finished games between accounts rated.
//
// A password never reaches a log line: the message that carried it is wiped as soon as
// it is decoded, and the book wipes its own copy when done.
#include <sys/random.h>

#include <cmath>
#include <cstring>
#include <new>

#include "game/game_payload.h"
#include "game/server_accounts.h"
#include "game/server_typed.h"
#include "vexo/game/player_names.h"

using namespace vexo::game;

namespace {

// Reads a fixed-size name field that may lack its terminator. At most kNameBytes - 1 bytes are
// taken, so the read stays within the field.
std::string NameText(const char* field) {
    return std::string(field, strnlen(field, kNameBytes - 1));
}

// Returns the remote address as text, or an empty string if the socket is null or the address
// cannot be read. The buffer holds the longest dotted form, 15 characters and the terminator.
std::string AddressOf(winSocketEx* s) {
    char ip[16] = "";
    if (s == nullptr || s->get_RemoteIP(ip) != WSOCK_SUCCESS)
        return std::string();
    return ip;
}

// Decodes a password request, then wipes the message's copy of it.
bool TakePasswordRequest(CMsg* msg, PasswordRequest& out) {
    unsigned char* data = nullptr;
    const int n = msg->GetMessageData(data);
    if (n <= 0 || data == nullptr)
        return false;
    const bool ok = DecodePasswordRequest(data, size_t(n), out);
    // Wiped whether or not the decoding worked, since a malformed request may still contain a
    // password. explicit_bzero is used because a plain memset could be optimised away.
    explicit_bzero(data, size_t(n));
    return ok;
}

// getrandom may deliver fewer bytes than asked for, so the loop continues from where it stopped.
// On failure the buffer may be partly filled and must not be used as a token.
bool FillToken(uint8_t* out) {
    size_t n = kSeatTokenBytes;
    while (n > 0) {
        const ssize_t got = getrandom(out, n, 0);
        if (got <= 0)
            return false;
        out += got;
        n -= size_t(got);
    }
    return true;
}

// Both limits are inclusive and count bytes, not characters, so a character that takes three bytes
// in UTF-8 counts as three.
bool GoodNewPassword(const SecretBytes& p) {
    return p.size() >= kMinPasswordBytes && p.size() <= kMaxPasswordBytes;
}

// Turns a book entry into the wire record. Fractions travel as scaled integers: a rating of
// 1523.46 is sent as 15235 (tenths) and a volatility of 0.06 as 60000 (millionths).
EXT_RANK_RSP_T RankRecord(const AccountEntry& e) {
    EXT_RANK_RSP_T r{};
    r.type = kMsgRankRsp;
    r.found = 1;
    r.games = e.games;
    r.rating = int32_t(std::lround(e.rating.rating * 10));
    r.deviation = uint32_t(std::lround(e.rating.deviation * 10));
    r.volatility = uint32_t(std::lround(e.rating.volatility * 1e6));
    SetRank(r.rank, RankText(e.rating));
    // A name that is not clean UTF-8 is sent as an empty name and the rest of the record still
    // goes out.
    SetName(r.name, IsCleanUtf8(e.name.data(), e.name.size()) ? e.name.c_str() : "");
    return r;
}

}  // namespace

// ---- settings ------------------------------------------------------------------------------

void CWeiQiServer::SetAccountBook(AccountBook* book) {
    if (!accounts_)
        return;
    // The old book is told to forget this server before it is replaced. Setting the same book
    // again skips this, so its outstanding answers are kept.
    if (accounts_->book != nullptr && accounts_->book != book)
        accounts_->book->Forget(this);
    accounts_->book = book;
    // Answers go out at a tick: keep a password check's round trip short.
    if (book != nullptr)
        SetTickInterval(20);
}

void CWeiQiServer::SetPrivateConnection(PRIVATE_CONNECTION check, void* context) {
    if (!accounts_)
        return;
    accounts_->privateCheck = check;
    accounts_->privateContext = context;
}

// Without a book the bit is 0, so a welcome does not offer accounts that nothing could serve.
uint32_t CWeiQiServer::AccountFeatures() const {
    return accounts_ && accounts_->book != nullptr ? kExtAccounts : 0u;
}

// Decides whether a password may be taken from this connection. Loopback addresses pass at once;
// for others the registered check decides, and with no check set they are refused. accounts_ must
// not be null, which the handlers test first.
bool CWeiQiServer::IsPrivate(winSocketEx* s) {
    const std::string ip = AddressOf(s);
    if (ip.rfind("127.", 0) == 0)
        return true;
    return accounts_->privateCheck != nullptr &&
           accounts_->privateCheck(accounts_->privateContext, s);
}

// ---- names ---------------------------------------------------------------------------------

void CWeiQiServer::NoteOnline(CGoPlayer* p, bool online) {
    if (!accounts_ || p == nullptr)
        return;
    try {
        // Names are compared in folded form, so two spellings that fold to the same text count as
        // one name. The same folding must be used wherever online is searched.
        const std::string folded = FoldName(NameText(p->name));
        if (online) {
            // emplace keeps the first holder of a name. The removal below therefore checks the id,
            // so that a player leaving does not free a name noted for someone else.
            accounts_->online.emplace(folded, p->GetPlayerId());
            return;
        }
        auto at = accounts_->online.find(folded);
        if (at != accounts_->online.end() && at->second == p->GetPlayerId())
            accounts_->online.erase(at);
        // Verification and rating belong to the online player, not to the name, so they end when
        // the player leaves.
        accounts_->verified.erase(p->GetPlayerId());
        accounts_->ratingOf.erase(p->GetPlayerId());
    } catch (const std::bad_alloc&) {
        Log("accounts: no memory to note the name of player id " +
            std::to_string(p->GetPlayerId()));
    }
}

// Returns true if the name may be used. Otherwise the reason is kept for the connection, so that
// WelcomeWithoutPlayer can report it if the client later asks. Without accounts_ no name is
// admitted, because uniqueness could not be checked.
bool CWeiQiServer::AdmitName(winSocketEx* s, const char* name) {
    if (!accounts_)
        return false;
    const std::string text = NameText(name);
    uint32_t reason = 0;
    if (const char* why = NameRefusal(text)) {
        LogRefusal(s, std::string(why) + " from " + Who(nullptr, s));
        reason = kWhyBadName;
    } else if (accounts_->online.count(FoldName(text)) != 0) {
        LogRefusal(s, "a name already online from " + Who(nullptr, s));
        reason = kWhyNameTaken;
    }
    if (reason == 0)
        return true;
    NoteRefusedHello(s, reason);
    return false;
}

void CWeiQiServer::NoteRefusedHello(winSocketEx* s, uint32_t reason) {
    if (!accounts_)
        return;
    try {
        accounts_->refusedHello[s] = reason;
    } catch (const std::bad_alloc&) {
        // The connection is simply not told why.
    }
}

// Returns true if the name belongs to an account. It is then held as a claim on this connection,
// and a player is created by AdmitClaim when the login succeeds. False means that the name is not
// reserved by the book.
bool CWeiQiServer::ClaimAccount(winSocketEx* s, const char* name, unsigned id) {
    const std::string text = NameText(name);
    if (accounts_->book == nullptr || !accounts_->book->IsAccount(FoldName(text)))
        return false;
    // One name waits for its password per connection; a second replaces the first.
    auto was = accounts_->claims.find(s);
    // The replaced name is released from the cluster here, since overwriting the claim would lose
    // the name and id needed to do so.
    if (was != accounts_->claims.end())
        ReleaseClusterName(was->second.name, was->second.playerId);
    AccountLink::Claim claim;
    claim.playerId = id;
    claim.name = text;
    accounts_->claims[s] = std::move(claim);
    Log("claim: the account \"" + text + "\" (id " + std::to_string(id) +
        ") waits for its password on " + Who(nullptr, s));
    return true;
}

// Answers an extension hello from a connection that has no player. A waiting claim gets a welcome
// and the result 1. A refused name gets at most its reason, and the result is 0.
int CWeiQiServer::WelcomeWithoutPlayer(winSocketEx* s, const EXT_HELLO_T& hello) {
    if (!accounts_)
        return 0;
    auto c = accounts_->claims.find(s);
    if (c != accounts_->claims.end()) {
        AccountLink::Claim& claim = c->second;
        // The same features as a guest's welcome: an account's name (its claim waiting
        // for the password) plays with handicap, undo and a durable seat too.
        const uint32_t durable = journal_ != nullptr ? uint32_t(kExtDurable) : 0u;
        // The result is the intersection of what the client asked for and what this server offers
        // at the moment, so a feature missing on either side is off.
        claim.ext = hello.features & (kExtAll | kExtQuietSeated | kExtPlayerFeatures | durable |
                                      ArchiveFeatures() | AccountFeatures() | ClusterFeatures());
        // The token is made once for each claim. A repeated hello gets the same token back, so the
        // one the client already holds stays valid.
        if ((claim.ext & kExtReconnect) != 0 && !claim.hasToken) {
            claim.hasToken = FillToken(claim.token);
            // If no random bytes could be had, reconnecting is withdrawn from the welcome, so the
            // client is not promised a seat it has no token for.
            if (!claim.hasToken)
                claim.ext &= ~uint32_t(kExtReconnect);
        }
        EXT_WELCOME_T welcome{kMsgExtWelcome, kExtVersion, claim.ext, claim.playerId, {}};
        if ((claim.ext & kExtReconnect) != 0)
            std::memcpy(welcome.token, claim.token, sizeof welcome.token);
        uint8_t wire[EXT_WELCOME_T::kWireSize];
        Encode(welcome, wire);
        SendMsgToClient(s, kMsgExtWelcome, wire, int(sizeof wire));
        return 1;
    }
    auto r = accounts_->refusedHello.find(s);
    // The reason is sent if the hello asks for reasons; otherwise the client hears nothing, as
    // before the extension.
    if (r != accounts_->refusedHello.end() && (hello.features & kExtReasons) != 0) {
        uint8_t wire[EXT_REFUSED_T::kWireSize];
        Encode(EXT_REFUSED_T{kMsgExtRefused, kMsgHello, 0, r->second}, wire);
        SendMsgToClient(s, kMsgExtRefused, wire, int(sizeof wire));
    }
    return 0;
}

void CWeiQiServer::ForgetConnectionAccounts(const winSocketEx* s) {
    if (!accounts_)
        return;
    // A claim that never became a player still holds its name in the cluster. RemovePlayer does
    // not cover it, so it is released here.
    auto c = accounts_->claims.find(s);
    if (c != accounts_->claims.end()) {
        ReleaseClusterName(c->second.name, c->second.playerId);
        accounts_->claims.erase(c);
    }
    accounts_->refusedHello.erase(s);
    accounts_->pendingOf.erase(s);
    // Requests already with the book cannot be called back. Their entries stay until the answer
    // comes, with the socket cleared so that nothing is sent to a closed connection.
    for (auto& [ticket, p] : accounts_->pending) {
        if (p.socket == s)
            p.socket = nullptr;  // the answer still counts for the back-off
    }
}

// ---- requests ------------------------------------------------------------------------------

int CWeiQiServer::AccountReply(winSocketEx* s, unsigned request, unsigned playerId, uint32_t status,
                               uint32_t waitS, const Rating* rating) {
    // A reply is sent if the waiting claim or any player on the connection agreed to the accounts
    // extension. The claim is looked at first because before login there may be no player yet.
    bool speaks = false;
    auto c = accounts_->claims.find(s);
    if (c != accounts_->claims.end())
        speaks = (c->second.ext & kExtAccounts) != 0;
    for (CGoPlayer* p = firstPlayer; p != nullptr && !speaks; p = p->next)
        speaks = p->GetSocket() == s && p->Speaks(kExtAccounts);
    if (speaks) {
        EXT_ACCOUNT_RSP_T r{kMsgAccountRsp, request, playerId, status, waitS, 0, 0, {}};
        // The rating fields stay 0 and the rank stays empty unless a rating is given, as after a
        // successful login or registration.
        if (rating != nullptr) {
            r.rating = int32_t(std::lround(rating->rating * 10));
            r.deviation = uint32_t(std::lround(rating->deviation * 10));
            SetRank(r.rank, RankText(*rating));
        }
        uint8_t wire[EXT_ACCOUNT_RSP_T::kWireSize];
        Encode(r, wire);
        SendMsgToClient(s, kMsgAccountRsp, wire, int(sizeof wire));
    }
    // The result depends on the status alone, so a refusal returns 0 to the dispatcher even if no
    // record could be sent.
    return status == kAccountOk ? 1 : 0;
}

// Passes a checked request to the book. In turn it applies the back-off, the limit on requests
// under way and the ticket that ties the later answer to this connection. A result of 1 means the
// request was accepted, not that it succeeded.
int CWeiQiServer::AskBook(winSocketEx* s, unsigned playerId, AccountJob&& job,
                          const std::string& address) {
    // Type and folded name are copied now, because the job is moved into the book further down
    // while both are still needed.
    const uint32_t type = job.type;
    const std::string folded = FoldName(job.name);
    // The back-off covers the requests that test an existing password. It is kept by address and
    // folded name, so another spelling of the name does not start a new count.
    if (type == kMsgLogin || type == kMsgPasswd) {
        const int64_t wait = accounts_->throttle.WaitMs(address, folded, NowMs());
        // The wait is rounded up to whole seconds: 1200 ms is reported as 2, so a client that
        // obeys does not come back too early.
        if (wait > 0)
            return AccountReply(s, type, playerId, kAccountThrottled,
                                uint32_t((wait + 999) / 1000));
    }
    // Counts this connection's requests that the book has not answered. The limit keeps one
    // connection from filling the book's queue.
    unsigned& underWay = accounts_->pendingOf[s];
    if (underWay >= AccountLink::kMaxPendingPerConnection)
        return AccountReply(s, type, playerId, kAccountBusy);
    // SendAccountAnswers treats a rank answer with ticket 0 as the result of a rated game, so a
    // request must carry a ticket other than 0.
    const uint64_t ticket = ++accounts_->nextTicket;
    job.ticket = ticket;
    AccountLink::Pending pending{s, playerId, type, folded, address};
    // Entered before the book is asked, so that the answer is sure to find it. If the book
    // declines the job, the entry is taken out again.
    accounts_->pending.emplace(ticket, std::move(pending));
    if (!accounts_->book->Ask(std::move(job), &CWeiQiServer::PostAccountAnswer, this)) {
        accounts_->pending.erase(ticket);
        return AccountReply(s, type, playerId, kAccountBusy);
    }
    // Counted once the book has accepted the job. SendAccountAnswers takes it off again when the
    // answer arrives.
    ++underWay;
    return 1;
}

int CWeiQiServer::RefuseInsecure(winSocketEx* s, unsigned request, unsigned playerId) {
    LogRefusal(s, "a password on a plain connection from " + Who(nullptr, s));
    return AccountReply(s, request, playerId, kAccountInsecure);
}

int CWeiQiServer::HandleLogin(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    PasswordRequest request;
    // The request is taken, and its message wiped, before any other check, so a password is
    // cleared even when accounts are switched off.
    if (!TakePasswordRequest(msg, request) || request.type != kMsgLogin)
        return 0;
    CWeiQiServer* self = Self(m);
    if (!self->accounts_ || self->accounts_->book == nullptr)
        return 0;
    auto c = self->accounts_->claims.find(s);
    // The id must be the one given to the claim on this same connection, so a client cannot log in
    // for a name that waits elsewhere.
    if (c == self->accounts_->claims.end() || c->second.playerId != request.playerId)
        return self->AccountReply(s, kMsgLogin, request.playerId, kAccountBadRequest);
    if (!self->IsPrivate(s))
        return self->RefuseInsecure(s, kMsgLogin, request.playerId);
    // Saves a password check when the name is already in use. AnswerLogin tests it again, because
    // the name may come online while the book is working.
    if (self->accounts_->online.count(FoldName(c->second.name)) != 0)
        return self->AccountReply(s, kMsgLogin, request.playerId, kAccountAlreadyOnline);
    AccountJob job;
    job.type = kMsgLogin;
    // The name comes from the claim and not from the request, so the password is tested against
    // the account this connection asked for.
    job.name = c->second.name;
    job.password = std::move(request.password);
    return self->AskBook(s, request.playerId, std::move(job), AddressOf(s));
}

int CWeiQiServer::HandleRegister(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    PasswordRequest request;
    if (!TakePasswordRequest(msg, request) || request.type != kMsgRegister)
        return 0;
    CWeiQiServer* self = Self(m);
    if (!self->accounts_ || self->accounts_->book == nullptr)
        return 0;
    CGoPlayer* p = self->GetPlayer(request.playerId);
    // The player must belong to the connection that sent the request, or one client could register
    // the name of another.
    if (p == nullptr || p->GetSocket() != s || !p->Speaks(kExtAccounts))
        return self->AccountReply(s, kMsgRegister, request.playerId, kAccountBadRequest);
    // A verified player already has an account under this name, so the request is answered here
    // without asking the book.
    if (self->accounts_->verified.count(p->GetPlayerId()) != 0)
        return self->AccountReply(s, kMsgRegister, request.playerId, kAccountNameTaken);
    if (!self->IsPrivate(s))
        return self->RefuseInsecure(s, kMsgRegister, request.playerId);
    if (!GoodNewPassword(request.password))
        return self->AccountReply(s, kMsgRegister, request.playerId, kAccountBadPassword);
    AccountJob job;
    job.type = kMsgRegister;
    job.name = NameText(p->name);
    job.password = std::move(request.password);
    return self->AskBook(s, request.playerId, std::move(job), AddressOf(s));
}

int CWeiQiServer::HandlePasswd(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    PasswordRequest request;
    if (!TakePasswordRequest(msg, request) || request.type != kMsgPasswd)
        return 0;
    CWeiQiServer* self = Self(m);
    if (!self->accounts_ || self->accounts_->book == nullptr)
        return 0;
    CGoPlayer* p = self->GetPlayer(request.playerId);
    if (p == nullptr || p->GetSocket() != s || !p->Speaks(kExtAccounts))
        return self->AccountReply(s, kMsgPasswd, request.playerId, kAccountBadRequest);
    // A password is changed by a player who has proved to own the account. Being online under a
    // name is not enough.
    if (self->accounts_->verified.count(p->GetPlayerId()) == 0)
        return self->AccountReply(s, kMsgPasswd, request.playerId, kAccountNotLoggedIn);
    if (!self->IsPrivate(s))
        return self->RefuseInsecure(s, kMsgPasswd, request.playerId);
    // The length rule applies to the new password. The current one is passed on as it came, and
    // the book decides whether it matches.
    if (!GoodNewPassword(request.newPassword))
        return self->AccountReply(s, kMsgPasswd, request.playerId, kAccountBadPassword);
    AccountJob job;
    job.type = kMsgPasswd;
    job.name = NameText(p->name);
    job.password = std::move(request.password);
    job.newPassword = std::move(request.newPassword);
    return self->AskBook(s, request.playerId, std::move(job), AddressOf(s));
}

int CWeiQiServer::HandleRank(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_RANK_REQ_T, &CWeiQiServer::OnRank>(m, s, msg);
}

int CWeiQiServer::OnRank(CWeiQiServer* self, winSocketEx* s, EXT_RANK_REQ_T& request) {
    CGoPlayer* p = self->GetPlayer(s);
    if (!self->accounts_ || self->accounts_->book == nullptr || p == nullptr ||
        !p->Speaks(kExtAccounts))
        return 0;
    // Tested before the field is read as text, so a malformed name is refused without taking up
    // one of the connection's places at the book.
    if (!IsValidName(request.name))
        return self->Refuse(p, s, kMsgRank, 0, kWhyBadRequest);
    AccountJob job;
    job.type = kMsgRank;
    job.name = NameText(request.name);
    return self->AskBook(s, p->GetPlayerId(), std::move(job), std::string());
}

int CWeiQiServer::HandleTop(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_TOP_REQ_T, &CWeiQiServer::OnTop>(m, s, msg);
}

int CWeiQiServer::OnTop(CWeiQiServer* self, winSocketEx* s, EXT_TOP_REQ_T& request) {
    CGoPlayer* p = self->GetPlayer(s);
    if (!self->accounts_ || self->accounts_->book == nullptr || p == nullptr ||
        !p->Speaks(kExtAccounts))
        return 0;
    // A request for 0 entries or for more than kMaxTopEntries is refused and not cut down to the
    // limit.
    if (request.count == 0 || request.count > kMaxTopEntries)
        return self->Refuse(p, s, kMsgTop, 0, kWhyBadRequest);
    AccountJob job;
    job.type = kMsgTop;
    job.count = request.count;
    return self->AskBook(s, p->GetPlayerId(), std::move(job), std::string());
}

int CWeiQiServer::HandleWho(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_GAME_REQ_T, &CWeiQiServer::OnWho>(m, s, msg);
}

int CWeiQiServer::OnWho(CWeiQiServer* self, winSocketEx* s, EXT_GAME_REQ_T&) {
    CGoPlayer* asker = self->GetPlayer(s);
    if (!self->accounts_ || self->accounts_->book == nullptr || asker == nullptr ||
        !asker->Speaks(kExtAccounts))
        return 0;
    std::vector<EXT_WHO_ENTRY_T> entries;
    // The total starts from all local players while the list stops at kMaxWhoEntries, so the asker
    // can tell when entries were left out.
    uint32_t total = self->playerCount;
    try {
        for (CGoPlayer* p = self->firstPlayer; p != nullptr && entries.size() < kMaxWhoEntries;
             p = p->next)
            entries.push_back(self->WhoEntry(p));
        // Players of other servers are added for askers that know the cluster extension. total is
        // passed along so that it can grow with them.
        if (asker->Speaks(kExtCluster) && self->ClusterFeatures() != 0)
            self->AddOtherPlayers(entries, total);
    } catch (const std::bad_alloc&) {
        return 0;  // the asker may ask again
    }
    std::vector<uint8_t> wire = EncodeWho(total, entries);
    if (wire.empty())
        return 0;
    self->SendTo(asker, kMsgWhoRsp, wire.data(), int(wire.size()));
    return 1;
}

EXT_WHO_ENTRY_T CWeiQiServer::WhoEntry(CGoPlayer* p) const {
    EXT_WHO_ENTRY_T e;
    e.playerId = p->GetPlayerId();
    e.flags = p->GetStatus() != kPlayerFree ? kWhoAtTable : 0u;
    CopyNameText(e.name, p->name);
    if (!accounts_)
        return e;
    // The account flag follows the stored rating, not the verified set. A player vouched for
    // without a rating is therefore listed as a guest until a rating arrives.
    auto r = accounts_->ratingOf.find(e.playerId);
    if (r != accounts_->ratingOf.end()) {
        e.flags |= kWhoAccount;
        e.rating = int32_t(std::lround(r->second.rating * 10));
        SetRank(e.rank, RankText(r->second));
    }
    return e;
}

// ---- answers -------------------------------------------------------------------------------

void CWeiQiServer::PostAccountAnswer(void* server, AccountAnswer&& answer) {
    auto* self = static_cast<CWeiQiServer*>(server);
    if (self == nullptr || !self->accounts_)
        return;
    AccountLink& link = *self->accounts_;
    // The answer is merely queued under the lock. Players, claims and sockets are left to
    // SendAccountAnswers, so the book's caller never touches them.
    CLockGuard guard(link.outboxLock);
    try {
        link.outbox.push_back(std::move(answer));
    } catch (const std::bad_alloc&) {
        // Lost; the asker may ask again.
    }
}

// Finishes a login: turns the claim into a player if the password was right, or reports why not.
// After a failure the claim stays, so the client may try again on the same connection.
void CWeiQiServer::AnswerLogin(winSocketEx* s, const AccountAnswer& a, const std::string& address) {
    auto c = accounts_->claims.find(s);
    if (c == accounts_->claims.end())
        return;  // replaced by another name meanwhile
    AccountLink::Claim& claim = c->second;
    const std::string folded = FoldName(claim.name);
    if (a.status != kAccountOk) {
        LogRefusal(s, "a wrong password for \"" + claim.name + "\" from " + address);
        AccountReply(s, kMsgLogin, claim.playerId, a.status);
        return;
    }
    // The name was free when the book was asked, but another connection may have taken it since,
    // so it is tested again before the player is added.
    if (accounts_->online.count(folded) != 0) {
        AccountReply(s, kMsgLogin, claim.playerId, kAccountAlreadyOnline);
        return;
    }
    // The account's own spelling replaces the one typed in the hello. The two can differ, since
    // accounts are found by their folded name.
    if (!a.entry.name.empty())
        claim.name = a.entry.name;
    CGoPlayer* p = AdmitClaim(s, a.entry.rating);
    // AdmitClaim has not erased the claim in this case, so the reference is still valid. After a
    // success it is gone, which is why the lines below use p.
    if (p == nullptr) {
        AccountReply(s, kMsgLogin, claim.playerId, kAccountBusy);
        return;
    }
    Log("login: " + Who(p, s));
    AccountReply(s, kMsgLogin, p->GetPlayerId(), kAccountOk, 0, &a.entry.rating);
}

CGoPlayer* CWeiQiServer::AdmitClaim(winSocketEx* s, const Rating& rating) {
    auto c = accounts_->claims.find(s);
    if (c == accounts_->claims.end())
        return nullptr;
    AccountLink::Claim& claim = c->second;
    char name[kNameBytes];
    SetName(name, claim.name.c_str());
    // The player keeps the id that was given to the claim, which the client may already know from
    // its welcome.
    auto* p = new (std::nothrow) CGoPlayer(GO_SIDE_NONE, name, s, claim.playerId, 0);
    if (p == nullptr)
        return nullptr;
    p->ext = claim.ext;
    if (claim.hasToken) {
        std::memcpy(p->token, claim.token, sizeof p->token);
        p->hasToken = true;
    }
    // Erased after its features and token have been copied. The cluster name is not released here,
    // because it passes to the player and RemovePlayer releases it later.
    accounts_->claims.erase(c);
    AddPlayer(p);
    accounts_->verified.insert(p->GetPlayerId());
    accounts_->ratingOf[p->GetPlayerId()] = rating;
    MarkRegistered(s);
    return p;
}

// Counts a player as its account without asking for a password here, so the caller must have
// grounds for it. A null rating leaves any stored rating as it was.
void CWeiQiServer::VouchAccount(CGoPlayer* p, const vexo::game::Rating* rating) {
    if (!accounts_ || p == nullptr)
        return;
    try {
        accounts_->verified.insert(p->GetPlayerId());
        if (rating != nullptr)
            accounts_->ratingOf[p->GetPlayerId()] = *rating;
    } catch (const std::bad_alloc&) {
        Log("accounts: no memory to count player id " + std::to_string(p->GetPlayerId()) +
            " as its account");
    }
}

void CWeiQiServer::VouchIfAccount(CGoPlayer* p) {
    if (accounts_ && accounts_->book != nullptr && p != nullptr &&
        accounts_->book->IsAccount(FoldName(NameText(p->name))))
        VouchAccount(p, nullptr);
}

void CWeiQiServer::SendAccountAnswers() {
    if (!accounts_)
        return;
    // The outbox is emptied by a swap under the lock and worked through without it, so the book
    // can post new answers meanwhile. Those wait for the next call.
    std::vector<AccountAnswer> answers;
    {
        CLockGuard guard(accounts_->outboxLock);
        answers.swap(accounts_->outbox);
    }
    for (const AccountAnswer& a : answers) {
        if (a.ticket == 0 && a.type == kMsgRank && a.found) {
            // A rated game's new rating: kept for the who list while its player is online.
            auto on = accounts_->online.find(FoldName(a.entry.name));
            // The name may meanwhile be used by a player who is not logged in to the account, so
            // the rating is stored for a verified player alone.
            if (on != accounts_->online.end() && accounts_->verified.count(on->second) != 0)
                accounts_->ratingOf[on->second] = a.entry.rating;
            continue;
        }
        auto at = accounts_->pending.find(a.ticket);
        if (at == accounts_->pending.end())
            continue;
        // The entry is copied out and erased first, so each ticket is answered once. A second
        // answer with the same ticket is skipped above.
        const AccountLink::Pending p = std::move(at->second);
        accounts_->pending.erase(at);
        const int64_t now = NowMs();
        // The back-off counts every answer, also for a connection that did not wait for it.
        if (p.type == kMsgLogin || p.type == kMsgPasswd) {
            // A wrong password lengthens the back-off and a correct one clears it. Other results,
            // such as a busy book, say nothing about the password and change neither.
            if (a.status == kAccountWrongPassword)
                accounts_->throttle.Failed(p.address, p.folded, now);
            else if (a.status == kAccountOk)
                accounts_->throttle.Succeeded(p.address, p.folded, now);
        }
        // The connection has closed. Its count in pendingOf went with it, so there is nothing to
        // take off and nobody to answer.
        if (p.socket == nullptr)
            continue;
        auto left = accounts_->pendingOf.find(p.socket);
        // The entry is removed when the last request is answered, so the map does not keep idle
        // connections.
        if (left != accounts_->pendingOf.end() && left->second > 0 && --left->second == 0)
            accounts_->pendingOf.erase(left);
        switch (p.type) {
            case kMsgLogin:
                AnswerLogin(p.socket, a, p.address);
                break;
            case kMsgRegister:
                // The player may have left while the book was working. The account then exists,
                // but no online player is marked as verified for it.
                if (a.status == kAccountOk && GetPlayer(p.playerId) != nullptr) {
                    accounts_->verified.insert(p.playerId);
                    accounts_->ratingOf[p.playerId] = a.entry.rating;
                    Log("register: the account \"" + a.entry.name + "\" (id " +
                        std::to_string(p.playerId) + ")");
                }
                AccountReply(p.socket, kMsgRegister, p.playerId, a.status, 0,
                             a.status == kAccountOk ? &a.entry.rating : nullptr);
                break;
            case kMsgPasswd:
                if (a.status == kAccountOk)
                    Log("passwd: the account \"" + a.entry.name + "\" has a new password");
                AccountReply(p.socket, kMsgPasswd, p.playerId, a.status);
                break;
            case kMsgRank: {
                // An unknown name is answered too, with a zeroed record whose found field is 0, so
                // the asker is not left waiting.
                EXT_RANK_RSP_T r = a.found ? RankRecord(a.entry) : EXT_RANK_RSP_T{};
                r.type = kMsgRankRsp;
                if (!a.found)
                    SetName(r.name, "");
                // The asker is looked up again by id, since it may have gone since it asked.
                if (CGoPlayer* asker = GetPlayer(p.playerId))
                    SendRecord(asker, kMsgRankRsp, r);
                break;
            }
            case kMsgTop: {
                std::vector<EXT_RANK_RSP_T> entries;
                for (const AccountEntry& e : a.top)
                    entries.push_back(RankRecord(e));
                std::vector<uint8_t> wire = EncodeTop(entries);
                if (CGoPlayer* asker = GetPlayer(p.playerId))
                    SendTo(asker, kMsgTopRsp, wire.data(), int(wire.size()));
                break;
            }
            default:
                break;
        }
    }
}

// ---- ratings -------------------------------------------------------------------------------

void CWeiQiServer::RateFinished(const EXT_RESULT_T& r) {
    if (!accounts_ || accounts_->book == nullptr || r.reason == kEndNone)
        return;
    CGoInstance* t = GetGoInstance(int(r.gameId));
    if (t == nullptr)
        return;
    CGoPlayer* b = t->GetPlayer(GO_SIDE_BLACK);
    CGoPlayer* w = t->GetPlayer(GO_SIDE_WHITE);
    if (b == nullptr || w == nullptr || accounts_->verified.count(b->GetPlayerId()) == 0 ||
        accounts_->verified.count(w->GetPlayerId()) == 0)
        return;
    // The result as a score from Black's side: 1 for a Black win, 0 for a White win and 0.5 for a
    // draw.
    const double blackScore = r.winner == GO_SIDE_BLACK   ? 1.0
                              : r.winner == GO_SIDE_WHITE ? 0.0
                                                          : 0.5;
    // The call returns before the new ratings are known. They come back through the same outbox,
    // and SendAccountAnswers stores them for players who are still online.
    if (!accounts_->book->RateGame(NameText(b->name), NameText(w->name), blackScore, 0,
                                   &CWeiQiServer::PostAccountAnswer, this))
        Log("accounts: game " + std::to_string(r.gameId) + " not rated (the book is busy)");
}
