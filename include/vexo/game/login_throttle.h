// How often passwords may be tried: an exponential back-off per address and per account.
//
// - An address that failed more than kFreeFailures times (on any accounts) waits 1 s
//   before its next try, then 2 s, 4 s, ... up to kMaxBackoffMs.
// - An account that failed from more than kFreeFailures different addresses is tried
//   from any further address on the same back-off, counted in those addresses, so a
//   guesser with many addresses gains little from them. An address that logged in to the
//   account before (in the last kKnownGoodMs) is exempt from the account's back-off: the
//   owner still gets in from home while someone guesses from elsewhere; from a new
//   address the owner waits like everyone else.
// - A failure is forgotten kForgetMs after the last one; refused tries count for nothing.
//   A success does not clear an address's count (a guesser could clear it with an account
//   of its own).
//
// Threads: one thread at a time (the server's message-handling thread). The tables are
// bounded (kMaxEntries each): when full, the entries that have expired go first, then the
// ones with the fewest failures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vexo/core/export.h"

namespace vexo::game {

// The back-off's tables and the rules above.
class VEXO_API LoginThrottle {
  public:
    static constexpr unsigned kFreeFailures = 3;                         // before any wait
    static constexpr int64_t kMaxBackoffMs = 15 * 60 * 1000;             // the longest wait
    static constexpr int64_t kForgetMs = 60 * 60 * 1000;                 // after the last failure
    static constexpr int64_t kKnownGoodMs = 30LL * 24 * 60 * 60 * 1000;  // an owner's address
    static constexpr size_t kMaxEntries = 100000;                        // per table

    LoginThrottle();
    ~LoginThrottle();
    LoginThrottle(const LoginThrottle&) = delete;
    LoginThrottle& operator=(const LoginThrottle&) = delete;

    // 0 when `address` may try a password for `account` (a folded name) at `nowMs`;
    // otherwise how many milliseconds it must wait.
    int64_t WaitMs(const std::string& address, const std::string& account, int64_t nowMs);
    // The outcome of a try that was let through.
    void Failed(const std::string& address, const std::string& account, int64_t nowMs);
    void Succeeded(const std::string& address, const std::string& account, int64_t nowMs);

    // The back-off after `failures` counted failures (0 while they are free).
    static int64_t BackoffMs(unsigned failures);

  private:
    int64_t Wait(const std::string& address, const std::string& account, int64_t nowMs);
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vexo::game
