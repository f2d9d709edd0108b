// What the game server asks of a book of accounts (names with passwords and ratings), and
// how the book answers. The server knows nothing of the storage or of password hashing: a
// host program (vexo-server) attaches a book with CWeiQiServer::SetAccountBook.
//
// Threads: the server calls the book on its message-handling thread; Ask and RateGame must
// return at once (password hashing takes tens of milliseconds). IsAccount may be called on
// any thread. Answers come on any thread through the ACCOUNT_ANSWER function given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexo/game/protocol_accounts.h"
#include "vexo/game/rating.h"

namespace vexo::game {

// One request: login (check the password), register (a new account with this password),
// passwd (check the password, then set newPassword), rank (one account), top (the best).
struct AccountJob {
    uint64_t ticket = 0;      // the server's, given back in the answer
    uint32_t type = 0;        // kMsgLogin, kMsgRegister, kMsgPasswd, kMsgRank, kMsgTop
    std::string name;         // clean UTF-8, as the player gave it (rank, login, register, passwd)
    SecretBytes password;     // login, register, passwd (the old one)
    SecretBytes newPassword;  // passwd
    uint32_t count = 0;       // top: 1 .. kMaxTopEntries
};

// An account as the answers show it.
struct AccountEntry {
    std::string name;    // as registered
    Rating rating;       // its Glicko-2 rating now
    uint32_t games = 0;  // rated games
};

// The book's answer to one AccountJob (or, with ticket 0, a rated game's new rating).
struct AccountAnswer {
    uint64_t ticket = 0;            // the job's
    uint32_t type = 0;              // the job's
    uint32_t status = kAccountOk;   // kAccountOk, kAccountWrongPassword, kAccountNameTaken,
                                    // kAccountBusy
    bool found = false;             // rank; login and register: `entry` is the account
    AccountEntry entry;             // when found
    std::vector<AccountEntry> top;  // top: best first
};

typedef void (*ACCOUNT_ANSWER)(void* context, AccountAnswer&& answer);

// The accounts a host program keeps for the server (vexo-server's: account_service.h).
class AccountBook {
  public:
    virtual ~AccountBook() = default;
    // True when an account has this name (folded with FoldName); any thread.
    virtual bool IsAccount(const std::string& folded) = 0;
    // Takes a request (the passwords in it are wiped when done); false when too many wait
    // (the asker is told the server is busy). The answer goes out through `answer` later.
    virtual bool Ask(AccountJob&& job, ACCOUNT_ANSWER answer, void* context) = 0;
    // Rates a finished game between two accounts (names as registered); false when it
    // could not be queued (the server logs it). With `answer`, both new ratings come back
    // through it as rank answers (type kMsgRank, ticket 0).
    virtual bool RateGame(const std::string& black, const std::string& white, double blackScore,
                          unsigned handicap, ACCOUNT_ANSWER answer = nullptr,
                          void* context = nullptr) = 0;
    // No answer goes to `context` any more; an answer under way has returned when this
    // returns. The server calls it before it goes.
    virtual void Forget(void* context) = 0;
};

}  // namespace vexo::game
