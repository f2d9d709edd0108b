// The game session's side of accounts: the password requests (their wire copies wiped
// once sent), rank and top-list questions, and the answers in words.
#include <cmath>
#include <cstdio>

#include "common/game_session.h"

using namespace vexo::game;

namespace vexo::app {

// Each request asks NeedExtension first and ends quietly when that says no. Passwords go into
// requests_ as raw bytes marked secret, while Rank, Top and Who send their records through
// SendExtRecord. On the way back a handler checks the size or decodes before it believes a
// message; a message it drops leaves the state untouched. A believed one raises accountAnswers_
// and sets accountStatus_ before a line goes out through Say or Error. A successful login also
// replaces myId_, which later password requests carry.
const char* AccountStatusText(uint32_t status) {
    switch (status) {
        case kAccountWrongPassword:
            return "wrong password";
        case kAccountThrottled:
            return "too many wrong passwords";
        case kAccountInsecure:
            return "the server takes passwords only over TLS or from its own machine "
                   "(connect with --tls)";
        case kAccountNameTaken:
            return "that name is an account already";
        case kAccountBadPassword:
            return "a password must have 8 to 256 bytes";
        case kAccountBusy:
            return "the server is busy: try again";
        case kAccountNotLoggedIn:
            return "log in first";
        case kAccountAlreadyOnline:
            return "that account is in use on another connection";
        case kAccountBadRequest:
            return "nothing to log in to (say hello with the account's name first)";
        case kAccountBadName:
            return "that name cannot be an account";
        default:
            return "refused";
    }
}

namespace {

// Takes a value in tenths, so 15234 gives "1523.4" and -5 gives "-0.5"; dividing as double keeps
// the sign that integer division would lose there.
std::string Tenths(int64_t tenths) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(tenths) / 10.0);
    return text;
}

std::string RankLine(const EXT_RANK_RSP_T& r) {
    return std::string(r.name) + "  " + r.rank + "  (rating " + Tenths(r.rating) + ", deviation " +
           Tenths(r.deviation) + ", " + std::to_string(r.games) + " rated games)";
}

}  // namespace

// Login and Register pass a null fresh; ChangePassword alone passes a second password.
void GameSession::SendPassword(uint32_t type, const SecretBytes& password,
                               const SecretBytes* fresh) {
    if (!NeedExtension(kExtAccounts, "accounts"))
        return;
    SecretBytes wire = EncodePasswordRequest(type, myId_, password, fresh);
    // An empty encoding or a link that cannot send ends the call with nothing queued.
    if (wire.empty() || !CanSend())
        return;
    Request r{type, EVENT_NAME_T{}, std::vector<uint8_t>(wire.data(), wire.data() + wire.size())};
    // The queued bytes sit in an ordinary vector, which does not clear itself, so the request has
    // to carry this mark.
    r.secret = true;
    // Moved, because a copy would leave a second set of the password's bytes behind in r.
    requests_.push_back(std::move(r));
}

void GameSession::Login(const SecretBytes& password) {
    SendPassword(kMsgLogin, password, nullptr);
}

void GameSession::Register(const SecretBytes& password) {
    SendPassword(kMsgRegister, password, nullptr);
}

void GameSession::ChangePassword(const SecretBytes& old, const SecretBytes& fresh) {
    SendPassword(kMsgPasswd, old, &fresh);
}

void GameSession::Rank(const std::string& name) {
    if (!NeedExtension(kExtAccounts, "accounts"))
        return;
    // The size must stay below kNameBytes because the field also holds the closing NUL.
    if (name.empty() || name.size() >= kNameBytes || !IsCleanUtf8(name.data(), name.size())) {
        Error("not a player's name: " + name);
        return;
    }
    EXT_RANK_REQ_T q{kMsgRank, {}};
    SetName(q.name, name.c_str());
    SendExtRecord(kMsgRank, q);
}

void GameSession::Top(unsigned count) {
    if (!NeedExtension(kExtAccounts, "accounts"))
        return;
    if (count == 0 || count > kMaxTopEntries) {
        Error("a top list has 1 to " + std::to_string(kMaxTopEntries) + " places");
        return;
    }
    SendExtRecord(kMsgTop, EXT_TOP_REQ_T{kMsgTop, count});
}

void GameSession::Who() {
    if (!NeedExtension(kExtAccounts, "accounts"))
        return;
    // This question concerns no table, so the game field of the shared record is 0.
    SendExtRecord(kMsgWho, EXT_GAME_REQ_T{kMsgWho, 0});
}

void GameSession::OnWho(const ServerMessage& m) {
    uint32_t total = 0;
    std::vector<EXT_WHO_ENTRY_T> players;
    if (!DecodeWho(m.data.data(), m.data.size(), total, players))
        return;
    ++accountAnswers_;
    accountStatus_ = kAccountOk;
    std::string text = "players online (" + std::to_string(total) + "):";
    for (const EXT_WHO_ENTRY_T& p : players) {
        // The rank field is read only for players flagged as accounts; the others are shown as
        // guests.
        text += "\n  " + std::string(p.name) + "  " +
                ((p.flags & kWhoAccount) != 0 ? std::string(p.rank) : std::string("guest"));
        if ((p.flags & kWhoAtTable) != 0)
            text += "  (at a table)";
    }
    // The test also keeps the unsigned subtraction from wrapping. With a total of 130 and 100
    // entries, the line says 30 more.
    if (players.size() < total)
        text += "\n  (" + std::to_string(total - players.size()) + " more not listed)";
    Say(text);
}

// One reply type answers login, register and password change; r.request tells which of them it
// was.
void GameSession::OnAccount(const ServerMessage& m) {
    if (m.data.size() < EXT_ACCOUNT_RSP_T::kWireSize)
        return;
    auto r = m.As<EXT_ACCOUNT_RSP_T>();
    r.rank[kRankBytes - 1] = 0;
    // A rank that is not clean text is blanked and the answer kept, since its status still
    // matters. OnRank drops the whole message instead.
    if (!IsCleanUtf8(r.rank, strnlen(r.rank, kRankBytes)))
        r.rank[0] = 0;
    // Counted before the status is looked at, so a refusal is an answer too.
    ++accountAnswers_;
    accountStatus_ = r.status;
    if (r.status == kAccountThrottled) {
        Error(std::string(AccountStatusText(r.status)) + ": try again in " +
              std::to_string(r.waitS) + " s");
        return;
    }
    if (r.status != kAccountOk) {
        Error(AccountStatusText(r.status));
        return;
    }
    const std::string rank = std::string(" (rank ") + r.rank + ", rating " + Tenths(r.rating) + ")";
    if (r.request == kMsgLogin) {
        // The account's own player id takes over from the one the connection had.
        myId_ = r.playerId;
        Say("logged in as " + myName_ + rank);
    } else if (r.request == kMsgRegister) {
        Say(myName_ + " is now an account" + rank);
    } else {
        Say("password changed");
    }
}

void GameSession::OnRank(const ServerMessage& m) {
    if (m.data.size() < EXT_RANK_RSP_T::kWireSize)
        return;
    auto r = m.As<EXT_RANK_RSP_T>();
    // Both fields are closed by force, because RankLine reads them as C strings.
    r.rank[kRankBytes - 1] = 0;
    r.name[kNameBytes - 1] = 0;
    if (!IsValidName(r.name) || !IsCleanUtf8(r.rank, strnlen(r.rank, kRankBytes)))
        return;
    ++accountAnswers_;
    accountStatus_ = kAccountOk;
    // An unknown name still counts as an answered question: accountStatus_ stays kAccountOk, and
    // only the error line tells the player.
    if (r.found == 0) {
        Error("no such account");
        return;
    }
    Say(RankLine(r));
}

void GameSession::OnTop(const ServerMessage& m) {
    std::vector<EXT_RANK_RSP_T> entries;
    if (!DecodeTop(m.data.data(), m.data.size(), entries))
        return;
    ++accountAnswers_;
    accountStatus_ = kAccountOk;
    if (entries.empty()) {
        Say("no rated accounts yet");
        return;
    }
    std::string text = "best rated:";
    // The place is the position in the list as it arrived; nothing is sorted here.
    for (size_t i = 0; i < entries.size(); ++i)
        text += "\n  " + std::to_string(i + 1) + ". " + RankLine(entries[i]);
    Say(text);
}

}  // namespace vexo::app
