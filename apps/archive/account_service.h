// vexo-server's book of accounts: names with Argon2id password hashes (libsodium's
// crypto_pwhash_str, interactive limits) and Glicko-2 ratings, kept in the archive's
// store (its SQLite file or database). The store is touched on the archive's worker
// thread only; a request the store cannot serve now is answered busy. The password
// hashing, tens of milliseconds and 64 MiB each, runs on a few hashing threads of its own,
// so that neither the games nor the archive wait for it.
//
// Threads: every member may be called from any thread. Answers go out on the hashing
// threads or the archive's thread, one at a time, under the answer lock (which is taken
// before whatever lock the answer function takes). Destroy it before the archive.
#pragma once

#include <memory>
#include <string>

#include "archive/game_archive.h"
#include "vexo/game/account_book.h"

namespace vexo::app {

class AccountService final : public game::AccountBook {
  public:
    // Reads the account names and starts `hashThreads` threads (at least 1); null with
    // the reason when the archive's file cannot be read.
    static std::unique_ptr<AccountService> Open(GameArchive& archive, unsigned hashThreads,
                                                std::string& error);
    // Stops the hashing threads; requests still under way are dropped unanswered.
    ~AccountService() override;
    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    bool IsAccount(const std::string& folded) override;
    bool Ask(game::AccountJob&& job, game::ACCOUNT_ANSWER answer, void* context) override;
    bool RateGame(const std::string& black, const std::string& white, double blackScore,
                  unsigned handicap, game::ACCOUNT_ANSWER answer = nullptr,
                  void* context = nullptr) override;
    void Forget(void* context) override;
    // Waits until every request taken so far has been answered (or dropped).
    void Flush();
    // Reads the account names again on the archive's thread (returns at once): the names
    // other servers of a shared database registered become known. False when not queued.
    bool ReadNames();

    // Requests (rated games included) that may be under way at once.
    static constexpr unsigned kQueueLimit = 64;

    struct State;

  private:
    explicit AccountService(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace vexo::app
