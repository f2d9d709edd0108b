// Accounts and ratings on the wire: extension messages 140 to 147, spoken by a client that
// asked for kExtAccounts at hello and a server that has an account book. Layouts and
// the flow (hello with the name, then the password) are in docs/protocol.md.
//
// Passwords travel only inside the password requests; the server takes them only over TLS
// or from the same machine, and a SecretBytes buffer is wiped when it goes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vexo/core/export.h"
#include "vexo/game/protocol.h"

namespace vexo::game {

enum : unsigned {
    kMsgLogin = 140,       // client -> server: the password of the name given at hello
    kMsgRegister = 141,    // client -> server: make the player's name an account
    kMsgPasswd = 142,      // client -> server: old and new password
    kMsgAccountRsp = 143,  // server -> client: the answer to 140, 141, 142
    kMsgRank = 144,        // client -> server: one account's rating
    kMsgRankRsp = 145,     // server -> asker
    kMsgTop = 146,         // client -> server: the best rated accounts
    kMsgTopRsp = 147,      // server -> asker
    kMsgWho = 148,         // client -> server: the players online
    kMsgWhoRsp = 149,      // server -> asker
};

// Extension bit (EXT_HELLO, EXT_WELCOME); offered only by a server with an account book.
constexpr uint32_t kExtAccounts = 1u << 16;

// What an account request came to (EXT_ACCOUNT_RSP_T.status).
enum : uint32_t {
    kAccountOk = 0,
    kAccountWrongPassword = 1,  // or no such account: the answer does not say which
    kAccountThrottled = 2,      // too many failures: try again after waitS seconds
    kAccountInsecure = 3,       // a password on a plain connection from another machine
    kAccountNameTaken = 4,      // register: an account or a player online has the name
    kAccountBadPassword = 5,    // shorter than kMinPasswordBytes or longer than the maximum
    kAccountBusy = 6,           // too many password checks under way: ask again later
    kAccountNotLoggedIn = 7,    // passwd from a guest
    kAccountAlreadyOnline = 8,  // login: the account is in use on another connection
    kAccountBadRequest = 9,     // no such player on this connection, or nothing to log in to
    kAccountBadName = 10,       // register: the name breaks the naming rules
};

// Refusal reasons (EXT_REFUSED) of a hello, told at the connection's EXT_HELLO when it
// asks for reasons (the hello itself has no answer).
enum : uint32_t {
    kWhyNameTaken = 20,  // a player online has the name (compared folded)
    kWhyBadName = 21,    // the name breaks the naming rules (NameRefusal)
};

constexpr unsigned kMinPasswordBytes = 8;
constexpr unsigned kMaxPasswordBytes = 256;
constexpr unsigned kRankBytes = 8;  // "30k?", "9d": zero-padded text
constexpr unsigned kMaxTopEntries = 50;

// Bytes that hold a secret (a password, or a message that carries one): move-only, wiped
// when destroyed or cleared.
class SecretBytes {
  public:
    SecretBytes() = default;
    // A copy of `size` bytes at `data`; may throw std::bad_alloc.
    SecretBytes(const void* data, size_t size) { Assign(data, size); }
    ~SecretBytes() { Clear(); }
    // Takes the other's bytes (no copy is left behind).
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {
        other.bytes_.clear();
    }
    // Wipes its own bytes, then takes the other's.
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            Clear();
            bytes_.swap(other.bytes_);
        }
        return *this;
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    // May throw std::bad_alloc (the old contents are wiped first).
    void Assign(const void* data, size_t size) {
        Clear();
        bytes_.resize(size);
        if (size > 0)
            std::memcpy(bytes_.data(), data, size);
    }
    // Wipes the bytes and gives the memory back.
    void Clear() {
        if (!bytes_.empty())
            explicit_bzero(bytes_.data(), bytes_.size());
        bytes_.clear();
        bytes_.shrink_to_fit();
    }
    // The bytes, their number, and whether there are none.
    const uint8_t* data() const { return bytes_.data(); }
    uint8_t* data() { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

  private:
    std::vector<uint8_t> bytes_;
};

// A password request as it comes off the wire: login and register {type, player id,
// length, password}; passwd {142, player id, old length, old, new length, new}.
struct PasswordRequest {
    uint32_t type = 0;        // kMsgLogin, kMsgRegister or kMsgPasswd
    uint32_t playerId = 0;    // the player it is for
    SecretBytes password;     // the password (passwd: the old one)
    SecretBytes newPassword;  // passwd only
};
// The wire form (wiped when the result goes). Empty when out of memory.
VEXO_API SecretBytes EncodePasswordRequest(uint32_t type, uint32_t playerId,
                                           const SecretBytes& password,
                                           const SecretBytes* newPassword = nullptr);
// False for a payload that is not a well-formed request of one of the three types (a
// length beyond kMaxPasswordBytes included). Length rules below it are the server's.
VEXO_API bool DecodePasswordRequest(const uint8_t* in, size_t length, PasswordRequest& out);

// The answer to a password request (143).
struct EXT_ACCOUNT_RSP_T {
    uint32_t type;          // 143
    uint32_t request;       // kMsgLogin, kMsgRegister or kMsgPasswd
    uint32_t playerId;      // the player it was for
    uint32_t status;        // kAccount*
    uint32_t waitS;         // kAccountThrottled: seconds to wait
    int32_t rating;         // tenths of a rating point (kAccountOk after login or register)
    uint32_t deviation;     // tenths
    char rank[kRankBytes];  // after kAccountOk for login and register
    static constexpr unsigned kWireSize = 28 + kRankBytes;  // bytes on the wire
};
// A question for one account's rating (144).
struct EXT_RANK_REQ_T {
    uint32_t type;                                         // 144
    char name[kNameBytes];                                 // the account's name, any case
    static constexpr unsigned kWireSize = 4 + kNameBytes;  // bytes on the wire
};
// One account's rating (145), also the entries of a top list.
struct EXT_RANK_RSP_T {
    uint32_t type;          // 145
    uint32_t found;         // 1 found, 0 no such account
    uint32_t games;         // rated games
    int32_t rating;         // tenths
    uint32_t deviation;     // tenths
    uint32_t volatility;    // millionths
    char rank[kRankBytes];  // RankText
    char name[kNameBytes];  // as registered
    static constexpr unsigned kWireSize = 24 + kRankBytes + kNameBytes;  // bytes on the wire
};
// A question for the best rated accounts (146).
struct EXT_TOP_REQ_T {
    uint32_t type;                            // 146
    uint32_t count;                           // 1 .. kMaxTopEntries
    static constexpr unsigned kWireSize = 8;  // bytes on the wire
};

template <class IO>
void VisitFields(IO& io, EXT_ACCOUNT_RSP_T& r) {
    io.u32(r.type);
    io.u32(r.request);
    io.u32(r.playerId);
    io.u32(r.status);
    io.u32(r.waitS);
    uint32_t rating = uint32_t(r.rating);
    io.u32(rating);
    r.rating = int32_t(rating);
    io.u32(r.deviation);
    io.bytes(r.rank, kRankBytes);
}
template <class IO>
void VisitFields(IO& io, EXT_RANK_REQ_T& r) {
    io.u32(r.type);
    io.name(r.name);
}
template <class IO>
void VisitFields(IO& io, EXT_RANK_RSP_T& r) {
    io.u32(r.type);
    io.u32(r.found);
    io.u32(r.games);
    uint32_t rating = uint32_t(r.rating);
    io.u32(rating);
    r.rating = int32_t(rating);
    io.u32(r.deviation);
    io.u32(r.volatility);
    io.bytes(r.rank, kRankBytes);
    io.name(r.name);
}
template <class IO>
void VisitFields(IO& io, EXT_TOP_REQ_T& r) {
    io.u32(r.type);
    io.u32(r.count);
}

// Top list (147): {147, n} then n rank records (145 each), best first. Empty when out of
// memory.
VEXO_API std::vector<uint8_t> EncodeTop(const std::vector<EXT_RANK_RSP_T>& entries);
VEXO_API bool DecodeTop(const uint8_t* in, size_t length, std::vector<EXT_RANK_RSP_T>& out);

// One player online in a who answer (149), 148 bytes on the wire.
struct EXT_WHO_ENTRY_T {
    uint32_t playerId = 0;                                               // the player's id
    uint32_t flags = 0;                                                  // kWhoAccount, kWhoAtTable
    int32_t rating = 0;                                                  // tenths; 0 for a guest
    char name[kNameBytes] = {};                                          // the player's name
    char rank[kRankBytes] = {};                                          // empty for a guest
    static constexpr unsigned kWireSize = 12 + kNameBytes + kRankBytes;  // bytes on the wire
};
enum : uint32_t { kWhoAccount = 1, kWhoAtTable = 2 };
constexpr unsigned kMaxWhoEntries = 2000;
// {149, players online in all, n listed (<= kMaxWhoEntries)} then n entries. Empty when
// out of memory.
VEXO_API std::vector<uint8_t> EncodeWho(uint32_t total,
                                        const std::vector<EXT_WHO_ENTRY_T>& entries);
VEXO_API bool DecodeWho(const uint8_t* in, size_t length, uint32_t& total,
                        std::vector<EXT_WHO_ENTRY_T>& out);

// A rank text into its zero-padded field (cut to 7 bytes).
inline void SetRank(char* field, const std::string& text) {
    std::memset(field, 0, kRankBytes);
    std::memcpy(field, text.data(), text.size() < kRankBytes ? text.size() : kRankBytes - 1);
}

}  // namespace vexo::game
