/*
 * Slows down repeated login failures by making the next try wait, with one count per address and
 * one per account. WaitMs gives the longer of the two waits, and Failed and Succeeded feed it the
 * outcomes, so nowMs must come from the same clock in all three. An account's count grows as
 * failures arrive from different addresses, while an address that logged in to it recently is
 * spared the account's part of the wait. The maps live in memory, are pruned at kMaxEntries, and
 * are not locked here, so calls must not overlap.
 */
#include "vexo/game/login_throttle.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace vexo::game {

namespace {

struct Record {
    unsigned failures = 0;
    int64_t lastFailureMs = 0;
};

// An account's failures: the addresses they came from (a few remembered to count each
// once; beyond that every failure counts as a new address).
struct AccountRecord {
    Record counted;
    std::unordered_set<std::string> addresses;
    static constexpr size_t kRemembered = 64;
};

// The scan is paid for only when the map is full. Map's values must hold failures and
// lastFailureMs directly; AccountRecord nests them in counted, so Failed prunes the accounts with
// its own loop.
template <class Map>
void MakeRoom(Map& map, int64_t nowMs) {
    if (map.size() < LoginThrottle::kMaxEntries)
        return;
    for (auto it = map.begin(); it != map.end();) {
        if (nowMs - it->second.lastFailureMs >= LoginThrottle::kForgetMs)
            it = map.erase(it);
        else
            ++it;
    }
    if (map.size() < LoginThrottle::kMaxEntries)
        return;
    // Nothing old enough was found, so the entry with the fewest failures goes and the longest
    // back-offs survive.
    auto fewest = std::min_element(map.begin(), map.end(), [](const auto& a, const auto& b) {
        return a.second.failures < b.second.failures;
    });
    map.erase(fewest);
}

int64_t WaitOf(const Record& r, int64_t nowMs) {
    if (r.failures == 0 || nowMs - r.lastFailureMs >= LoginThrottle::kForgetMs)
        return 0;
    // The wait runs from the last failure, not from now: 4000 ms of back-off asked about 1500 ms
    // later leaves 2500.
    const int64_t until = r.lastFailureMs + LoginThrottle::BackoffMs(r.failures);
    return until > nowMs ? until - nowMs : 0;
}

void Count(Record& r, int64_t nowMs) {
    // A quiet spell of kForgetMs starts the count over, so this failure becomes the first again.
    if (nowMs - r.lastFailureMs >= LoginThrottle::kForgetMs)
        r.failures = 0;
    ++r.failures;
    r.lastFailureMs = nowMs;
}

}  // namespace

struct LoginThrottle::State {
    std::unordered_map<std::string, Record> addresses;
    std::unordered_map<std::string, AccountRecord> accounts;
    // "account\naddress" -> the last successful login from there.
    std::unordered_map<std::string, int64_t> knownGood;
};

LoginThrottle::LoginThrottle() : state_(new (std::nothrow) State) {}
LoginThrottle::~LoginThrottle() = default;

int64_t LoginThrottle::BackoffMs(unsigned failures) {
    if (failures <= kFreeFailures)
        return 0;
    // The first failure past the free ones gives 1000 ms, the second 2000, the third 4000, up to
    // kMaxBackoffMs. Stopping at 30 doublings keeps the shift within 64 bits however large the
    // count grows.
    const unsigned doublings = std::min(failures - kFreeFailures - 1, 30u);
    return std::min<int64_t>(int64_t(1000) << doublings, kMaxBackoffMs);
}

int64_t LoginThrottle::WaitMs(const std::string& address, const std::string& account,
                              int64_t nowMs) {
    if (!state_)
        return kMaxBackoffMs;  // no memory to keep count: no tries at all
    try {
        return Wait(address, account, nowMs);
    } catch (const std::bad_alloc&) {
        return 1000;  // the key could not be made: ask again in a second
    }
}

// Takes the larger of the two waits. With 1000 ms on the address and 4000 ms on the account, a
// stranger waits 4000, a known good address 1000.
int64_t LoginThrottle::Wait(const std::string& address, const std::string& account, int64_t nowMs) {
    int64_t wait = 0;
    if (auto a = state_->addresses.find(address); a != state_->addresses.end())
        wait = WaitOf(a->second, nowMs);
    auto u = state_->accounts.find(account);
    if (u != state_->accounts.end()) {
        auto good = state_->knownGood.find(account + '\n' + address);
        const bool known = good != state_->knownGood.end() && nowMs - good->second < kKnownGoodMs;
        if (!known)
            wait = std::max(wait, WaitOf(u->second.counted, nowMs));
    }
    return wait;
}

void LoginThrottle::Failed(const std::string& address, const std::string& account, int64_t nowMs) {
    if (!state_)
        return;
    try {
        MakeRoom(state_->addresses, nowMs);
        Count(state_->addresses[address], nowMs);
        if (state_->accounts.size() >= kMaxEntries) {
            for (auto it = state_->accounts.begin(); it != state_->accounts.end();) {
                if (nowMs - it->second.counted.lastFailureMs >= kForgetMs)
                    it = state_->accounts.erase(it);
                else
                    ++it;
            }
            if (state_->accounts.size() >= kMaxEntries)
                state_->accounts.erase(state_->accounts.begin());
        }
        AccountRecord& r = state_->accounts[account];
        // Must come before Count, which moves lastFailureMs: once the old failures are forgotten,
        // their addresses have to count as new again.
        if (nowMs - r.counted.lastFailureMs >= kForgetMs)
            r.addresses.clear();
        // Three failures from one address raise the account's count by one, three from different
        // addresses by three.
        const bool seen = r.addresses.count(address) != 0;
        if (!seen && r.addresses.size() < AccountRecord::kRemembered)
            r.addresses.insert(address);
        if (seen)
            r.counted.lastFailureMs = nowMs;  // the same address again: its own back-off
        else
            Count(r.counted, nowMs);
    } catch (const std::bad_alloc&) {
        // Not counted; the address's earlier failures still hold it back.
    }
}

// Leaves both failure counts as they are; success only lifts the account's wait for this address
// during kKnownGoodMs.
void LoginThrottle::Succeeded(const std::string& address, const std::string& account,
                              int64_t nowMs) {
    if (!state_)
        return;
    try {
        if (state_->knownGood.size() >= kMaxEntries) {
            for (auto it = state_->knownGood.begin(); it != state_->knownGood.end();) {
                if (nowMs - it->second >= kKnownGoodMs)
                    it = state_->knownGood.erase(it);
                else
                    ++it;
            }
            if (state_->knownGood.size() >= kMaxEntries)
                state_->knownGood.erase(state_->knownGood.begin());
        }
        state_->knownGood[account + '\n' + address] = nowMs;
    } catch (const std::bad_alloc&) {
        // The address is simply not remembered as good.
    }
}

}  // namespace vexo::game
