// The game server's side of accounts: the names online, the connections that named an
// account at hello and wait to give its password, the password tries let through (the
// back-off), the requests under way at the book and its answers on their way to the
// handling thread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vexo/core/thread_annotations.h"
#include "vexo/game/account_book.h"
#include "vexo/game/login_throttle.h"
#include "vexo/game/weiqi_server.h"

struct CWeiQiServer::AccountLink {
    // Handling thread only (and the destructor, after the threads stopped).
    vexo::game::AccountBook* book = nullptr;  // not owned
    PRIVATE_CONNECTION privateCheck = nullptr;
    void* privateContext = nullptr;
    vexo::game::LoginThrottle throttle;

    // Every registered player's folded name, so that look-alikes are never online together.
    std::unordered_map<std::string, unsigned> online;  // folded name -> player id
    // Players who proved the account of their name (login or register), and their
    // ratings as the book last told them (for the who list).
    std::unordered_set<unsigned> verified;
    std::unordered_map<unsigned, vexo::game::Rating> ratingOf;

    // A connection whose hello named an account: the player it will be once the password
    // is right. Not a player yet: it is in no list and can do nothing else.
    struct Claim {
        unsigned playerId = 0;
        std::string name;
        uint32_t ext = 0;  // what its EXT_HELLO asked for, as offered
        uint8_t token[vexo::game::kSeatTokenBytes] = {};
        bool hasToken = false;
    };
    std::unordered_map<const winSocketEx*, Claim> claims;
    // Why a connection's hello was refused, told at its EXT_HELLO when it asks for reasons.
    std::unordered_map<const winSocketEx*, uint32_t> refusedHello;

    // Requests at the book, by ticket; a connection may have kMaxPendingPerConnection.
    struct Pending {
        winSocketEx* socket = nullptr;  // null once that connection is gone
        unsigned playerId = 0;
        uint32_t type = 0;
        std::string folded, address;
    };
    std::unordered_map<uint64_t, Pending> pending;
    std::unordered_map<const winSocketEx*, unsigned> pendingOf;
    uint64_t nextTicket = 0;
    static constexpr unsigned kMaxPendingPerConnection = 2;

    // Written by the book's threads, taken by the handling thread; a leaf lock.
    CMutex outboxLock;
    std::vector<vexo::game::AccountAnswer> outbox VEXO_GUARDED_BY(outboxLock);
};
