// The variable-sized account records: the password requests and the top list.
#include "vexo/game/protocol_accounts.h"

#include <new>

namespace vexo::game {

namespace {

// Moves the caller's cursor past the four bytes written. There is no bounds check, so the buffer
// must have been sized for the whole record beforehand.
void Put(uint8_t*& at, uint32_t v) {
    PutU32LE(at, v);
    at += 4;
}

void PutSecret(uint8_t*& at, const SecretBytes& s) {
    Put(at, uint32_t(s.size()));
    // An empty secret is just a zero length; memcpy is skipped because data() may then be null.
    if (!s.empty())
        std::memcpy(at, s.data(), s.size());
    at += s.size();
}

// Reads a length and that many bytes into `out`; false when they do not fit.
bool TakeSecret(const uint8_t*& at, const uint8_t* end, SecretBytes& out) {
    // Comparing the bytes left, rather than adding to the pointer, avoids forming an address past
    // the end of the input.
    if (end - at < 4)
        return false;
    const uint32_t n = GetU32LE(at);
    at += 4;
    // The limit is tested before Assign, so a huge length from the wire never leads to a huge
    // allocation.
    if (n > kMaxPasswordBytes || size_t(end - at) < n)
        return false;
    out.Assign(at, n);
    at += n;
    return true;
}

}  // namespace

// Declared ahead so that EncodeTop can wrap it and turn std::bad_alloc into an empty vector.
static std::vector<uint8_t> EncodeTopBody(const std::vector<EXT_RANK_RSP_T>& entries);

SecretBytes EncodePasswordRequest(uint32_t type, uint32_t playerId, const SecretBytes& password,
                                  const SecretBytes* newPassword) {
    try {
        const bool twice = type == kMsgPasswd;
        // The 12 bytes are type, player id and the first length. A kMsgPasswd with passwords of 8
        // and 10 bytes takes 12 + 8 + 4 + 10 = 34; a null newPassword still takes its 4-byte
        // length, which is written as zero.
        const size_t size =
            12 + password.size() + (twice ? 4 + (newPassword ? newPassword->size() : 0) : 0);
        SecretBytes wire;
        // The zeros only give wire its size. The passwords are then written straight into
        // SecretBytes and do not pass through a plain vector.
        std::vector<uint8_t> zeros(size);
        wire.Assign(zeros.data(), size);
        uint8_t* at = wire.data();
        Put(at, type);
        Put(at, playerId);
        PutSecret(at, password);
        const SecretBytes none;
        if (twice)
            PutSecret(at, newPassword != nullptr ? *newPassword : none);
        return wire;
    } catch (const std::bad_alloc&) {
        return SecretBytes();
    }
}

// Fills a local request and moves it to out at the very end, so a refused or failed decode leaves
// out untouched.
bool DecodePasswordRequest(const uint8_t* in, size_t length, PasswordRequest& out) {
    if (in == nullptr || length < 12)
        return false;
    try {
        const uint8_t* at = in;
        const uint8_t* end = in + length;
        PasswordRequest r;
        r.type = GetU32LE(at);
        r.playerId = GetU32LE(at + 4);
        at += 8;
        if (r.type != kMsgLogin && r.type != kMsgRegister && r.type != kMsgPasswd)
            return false;
        if (!TakeSecret(at, end, r.password))
            return false;
        // The second secret exists for kMsgPasswd alone; for the other two types, bytes after the
        // first secret are refused by the check below.
        if (r.type == kMsgPasswd && !TakeSecret(at, end, r.newPassword))
            return false;
        if (at != end)
            return false;
        out = std::move(r);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::vector<uint8_t> EncodeTop(const std::vector<EXT_RANK_RSP_T>& entries) {
    try {
        return EncodeTopBody(entries);
    } catch (const std::bad_alloc&) {
        return std::vector<uint8_t>();
    }
}

static std::vector<uint8_t> EncodeTopBody(const std::vector<EXT_RANK_RSP_T>& entries) {
    // The cap must be the one DecodeTop checks, and the count written is the capped one, so that
    // it agrees with the length of the record.
    const size_t n = entries.size() < kMaxTopEntries ? entries.size() : kMaxTopEntries;
    std::vector<uint8_t> out(8 + n * EXT_RANK_RSP_T::kWireSize);
    uint8_t* at = out.data();
    Put(at, kMsgTopRsp);
    Put(at, uint32_t(n));
    for (size_t i = 0; i < n; ++i) {
        Encode(entries[i], at);
        at += EXT_RANK_RSP_T::kWireSize;
    }
    return out;
}

bool DecodeTop(const uint8_t* in, size_t length, std::vector<EXT_RANK_RSP_T>& out) {
    if (in == nullptr || length < 8 || GetU32LE(in) != kMsgTopRsp)
        return false;
    const uint32_t n = GetU32LE(in + 4);
    // The length must match the count exactly: two entries need 8 + 2 * kWireSize bytes. This also
    // covers the reads in the loop, and it precedes the allocation.
    if (n > kMaxTopEntries || length != 8 + size_t(n) * EXT_RANK_RSP_T::kWireSize)
        return false;
    try {
        std::vector<EXT_RANK_RSP_T> entries(n);
        for (uint32_t i = 0; i < n; ++i) {
            Decode(in + 8 + size_t(i) * EXT_RANK_RSP_T::kWireSize, EXT_RANK_RSP_T::kWireSize,
                   entries[i]);
            // Ends the rank inside its field whatever was sent, so later readers of it as a string
            // stop there.
            entries[i].rank[kRankBytes - 1] = 0;
            if (!IsValidName(entries[i].name) ||
                !IsCleanUtf8(entries[i].rank, strnlen(entries[i].rank, kRankBytes)))
                return false;
        }
        out = std::move(entries);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The fields are written by hand, so their order and widths must stay in step with the offsets in
// DecodeWho and with kWireSize. The total goes out as given, apart from the capped count of
// entries that follow.
static std::vector<uint8_t> EncodeWhoBody(uint32_t total,
                                          const std::vector<EXT_WHO_ENTRY_T>& entries) {
    const size_t n = entries.size() < kMaxWhoEntries ? entries.size() : kMaxWhoEntries;
    std::vector<uint8_t> out(12 + n * EXT_WHO_ENTRY_T::kWireSize);
    uint8_t* at = out.data();
    Put(at, kMsgWhoRsp);
    Put(at, total);
    Put(at, uint32_t(n));
    for (size_t i = 0; i < n; ++i) {
        const EXT_WHO_ENTRY_T& e = entries[i];
        Put(at, e.playerId);
        Put(at, e.flags);
        // The cast keeps the bit pattern, so a negative rating survives: -5 travels as 0xFFFFFFFB
        // and int32_t restores it.
        Put(at, uint32_t(e.rating));
        std::memcpy(at, e.name, kNameBytes);
        at += kNameBytes;
        std::memcpy(at, e.rank, kRankBytes);
        at += kRankBytes;
    }
    return out;
}

std::vector<uint8_t> EncodeWho(uint32_t total, const std::vector<EXT_WHO_ENTRY_T>& entries) {
    try {
        return EncodeWhoBody(total, entries);
    } catch (const std::bad_alloc&) {
        return std::vector<uint8_t>();
    }
}

bool DecodeWho(const uint8_t* in, size_t length, uint32_t& total,
               std::vector<EXT_WHO_ENTRY_T>& out) {
    if (in == nullptr || length < 12 || GetU32LE(in) != kMsgWhoRsp)
        return false;
    const uint32_t n = GetU32LE(in + 8);
    if (n > kMaxWhoEntries || length != 12 + size_t(n) * EXT_WHO_ENTRY_T::kWireSize)
        return false;
    try {
        std::vector<EXT_WHO_ENTRY_T> entries(n);
        // Each entry is id at 0, flags at 4, rating at 8, the name at 12 and the rank right after
        // the name.
        const uint8_t* at = in + 12;
        for (EXT_WHO_ENTRY_T& e : entries) {
            e.playerId = GetU32LE(at);
            e.flags = GetU32LE(at + 4);
            e.rating = int32_t(GetU32LE(at + 8));
            std::memcpy(e.name, at + 12, kNameBytes);
            std::memcpy(e.rank, at + 12 + kNameBytes, kRankBytes);
            e.name[kNameBytes - 1] = 0;
            e.rank[kRankBytes - 1] = 0;
            at += EXT_WHO_ENTRY_T::kWireSize;
            if (!IsValidName(e.name) || !IsCleanUtf8(e.rank, strnlen(e.rank, kRankBytes)))
                return false;
        }
        // Total and out are set together once every entry has passed, so a failure leaves both as
        // they were.
        total = GetU32LE(in + 4);
        out = std::move(entries);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace vexo::game
