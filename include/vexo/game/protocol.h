// The game protocol: message types, the records each message carries, and their byte-exact
// little-endian wire form.
//
// Every record below is a plain struct of 32-bit words, bytes and byte arrays. On a
// little-endian host its memory layout equals its wire layout (the static_asserts check the
// sizes), which is what the event payloads between the client and its user interface rely
// on. Bytes crossing the network never go through a cast, though: Encode and Decode copy
// field by field through explicit little-endian helpers, so the code is right on any host.
//
// Conventions of the wire:
// - integers are unsigned 32-bit little-endian unless a field is a single byte;
// - sides: 0 none, 1 white, 2 black; player ids start at 1, game ids at 2, 0 means none;
// - names are 128-byte fields holding a string terminated inside the field (Decode forces
//   the terminator, so a name read from the network is always a C string);
// - group bitmaps: bit x + y*n of n*n/32+1 words, in a 96-byte area (boards up to 27 lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vexo/rules/side.h"

namespace vexo::game {

// Message types (and the event codes that mirror them between client and user interface).
enum : unsigned {
    kMsgMoveChess = 11,         // client -> server: a move (EVENT_MOVE_CHESS_T)
    kMsgMoveChessMade = 13,     // server -> both players: the accepted move, unchanged
    kMsgCreateGame = 14,        // client -> server (EVENT_CREATE_GAME_T)
    kMsgCreateGameRsp = 15,     // server -> creator (EVENT_CREATE_GAME_RSP_T)
    kMsgJoinGame = 16,          // client -> server, server -> owner (EVENT_JOIN_GAME_T)
    kMsgJoinGameRsp = 17,       // owner -> server (EVENT_JOIN_GAME_RSP_T)
    kMsgListGames = 18,         // client -> server (EVENT_NAME_T)
    kMsgListGamesRsp = 19,      // server -> asker: {19, n} + n GO_INSTANCE_STATE_T
    kMsgInfoGame = 20,          // client -> server (EVENT_INFO_GAME_T)
    kMsgInfoGameRsp = 21,       // server -> asker (EVENT_INFO_GAME_RSP_T)
    kMsgExitGame = 22,          // client -> server (EVENT_EXIT_GAME_T)
    kMsgExitGameRsp = 23,       // server -> leaver (EVENT_GAME_NOTICE_T)
    kMsgPlayerDisconnect = 24,  // server -> remaining player (EVENT_GAME_NOTICE_T)
    kMsgPlayerExit = 25,        // server -> remaining player (EVENT_GAME_NOTICE_T)
    kMsgGameUpdated = 26,       // server -> every registered player (EVENT_GAME_UPDATED_T)
    kMsgStartGame = 30,         // server -> both players (EVENT_START_GAME_T)
    kMsgPlayerPass = 31,        // client -> server, server -> opponent (EVENT_PLAYER_PASS_T)
    kEventUIPass = 32,          // user interface -> client: a pass, sent as message 31
    kMsgDragonDead = 33,        // server -> both players (EVENT_DRAGON_DEAD_T)
    kMsgNextTurn = 34,          // server -> both players (EVENT_NEXT_TURN_T)
    kMsgDianMuResult = 36,      // server -> both players (EVENT_DIANMU_RESULT_T)
    kMsgReqDianMu = 37,         // client -> server (EVENT_REQ_DIANMU_T)
    kMsgHello = 38,             // client -> server (EVENT_NAME_T, first word 0)
    kEventSendRequest = 40,     // game table -> server: GO_SEND_REQUEST_T
};

// Player and game statuses (the sides are GO_SIDE_*).
enum : unsigned { kPlayerFree = 1, kPlayerWaiting = 2, kPlayerPlaying = 3 };
enum : unsigned { kGameBuilt = 4, kGameWaiting = 5, kGamePlaying = 6 };

constexpr unsigned kNameBytes = 128;
constexpr unsigned kBitmapBytes = 96;
constexpr unsigned kBitmapWords = kBitmapBytes / 4;
constexpr unsigned kMaxBoardSize = 27;  // the largest board whose bitmap fits 96 bytes

static_assert((kMaxBoardSize * kMaxBoardSize) / 32 + 1 <= kBitmapWords);
static_assert(((kMaxBoardSize + 1) * (kMaxBoardSize + 1)) / 32 + 1 > kBitmapWords);

// ---- checks on values that come from the network ------------------------------------------

// 1 to 27 lines: the boards whose group bitmaps fit the messages.
constexpr bool IsValidBoardSize(uint32_t n) {
    return n >= 1 && n <= kMaxBoardSize;
}
// White or black; 0 and anything else are not a side a stone can have.
constexpr bool IsValidSide(uint32_t side) {
    return side == GO_SIDE_WHITE || side == GO_SIDE_BLACK;
}
// (x, y) lies on a board of n lines.
constexpr bool IsOnBoard(uint32_t x, uint32_t y, uint32_t n) {
    return x < n && y < n;
}
// Words of a group bitmap for n lines.
constexpr unsigned BitmapWordCount(unsigned n) {
    return (n * n) / 32 + 1;
}

// ---- little-endian helpers -----------------------------------------------------------------

inline uint32_t GetU32LE(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void PutU32LE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Writes fields one after the other into a buffer the caller sized.
struct WireWriter {
    uint8_t* p;
    void u32(const uint32_t& v) {
        PutU32LE(p, v);
        p += 4;
    }
    void u8(const uint8_t& v) { *p++ = v; }
    void bytes(const void* src, size_t n) {
        std::memcpy(p, src, n);
        p += n;
    }
    void name(const char* src) { bytes(src, kNameBytes); }
};

// Reads fields one after the other from a buffer known to be long enough.
struct WireReader {
    const uint8_t* p;
    void u32(uint32_t& v) {
        v = GetU32LE(p);
        p += 4;
    }
    void u8(uint8_t& v) { v = *p++; }
    void bytes(void* dst, size_t n) {
        std::memcpy(dst, p, n);
        p += n;
    }
    // A name is read within its field and always ends terminated inside it.
    void name(char* dst) {
        bytes(dst, kNameBytes);
        dst[kNameBytes - 1] = 0;
    }
};

// ---- records ------------------------------------------------------------------------------

// One game table (20 bytes). status: 4 built, 5 waiting, 6 playing; 0 in list replies.
struct GO_INSTANCE_STATE_T {
    uint32_t gameId;
    uint32_t blackId;  // 0: seat free
    uint32_t whiteId;  // 0: seat free
    uint32_t reserved;
    uint32_t status;
    static constexpr unsigned kWireSize = 20;
};

// One player (148 bytes); playerId 0 means no such player and the rest is 0.
struct GO_PLAYER_STATE_T {
    uint32_t playerId;
    char name[kNameBytes];
    uint32_t counter[3];
    uint32_t reserved;
    static constexpr unsigned kWireSize = 148;
};

// A move (28 bytes): message 11 and, unchanged, message 13.
struct EVENT_MOVE_CHESS_T {
    uint32_t type;  // 11
    uint32_t side;
    uint32_t x;
    uint32_t y;
    uint32_t notRead16;
    uint32_t gameId;
    uint32_t notRead24;
    static constexpr unsigned kWireSize = 28;
};

// A pass (16 bytes): message 31 both ways, relayed unchanged.
struct EVENT_PLAYER_PASS_T {
    uint32_t notRead0;
    uint32_t notRead4;
    uint32_t side;
    uint32_t gameId;
    static constexpr unsigned kWireSize = 16;
};

// A count request (12 bytes): message 37.
struct EVENT_REQ_DIANMU_T {
    uint32_t notRead0;
    uint32_t gameId;
    uint32_t notRead8;
    static constexpr unsigned kWireSize = 12;
};

// A request to leave (12 bytes): message 22.
struct EVENT_EXIT_GAME_T {
    uint32_t notRead0;
    uint32_t gameId;
    uint32_t notRead8;
    static constexpr unsigned kWireSize = 12;
};

// The owner's answer to a join request (288 bytes): message 17.
struct EVENT_JOIN_GAME_RSP_T {
    uint32_t notRead0;
    uint32_t joinerSide;  // side given to the joiner
    uint32_t ownerSide;   // side of the owner
    uint8_t userData[256];
    uint32_t gameId;
    uint32_t notRead272;
    uint32_t joinerId;
    uint32_t ownerId;
    uint8_t answer;  // 1 accept, anything else decline
    uint8_t pad[3];
    static constexpr unsigned kWireSize = 288;
};

// Hello (38, first word 0) and list games (18, first word 18): a word and a name (132 bytes).
struct EVENT_NAME_T {
    uint32_t type;
    char name[kNameBytes];
    static constexpr unsigned kWireSize = 132;
};

// Game information request (8 bytes): message 20.
struct EVENT_INFO_GAME_T {
    uint32_t type;  // 20
    uint32_t gameId;
    static constexpr unsigned kWireSize = 8;
};

// Game information reply (328 bytes): message 21. Not found: flag 1, the rest zero.
struct EVENT_INFO_GAME_RSP_T {
    uint32_t type;  // 21
    uint32_t gameId;
    uint8_t notFound;
    uint8_t pad[3];
    GO_INSTANCE_STATE_T game;
    GO_PLAYER_STATE_T black;
    GO_PLAYER_STATE_T white;
    static constexpr unsigned kWireSize = 328;
};

// Create game (140 bytes): message 14.
struct EVENT_CREATE_GAME_T {
    uint32_t type;  // 14
    uint32_t size;
    uint32_t side;
    char name[kNameBytes];
    static constexpr unsigned kWireSize = 140;
};

// Create game reply (24 bytes): message 15.
struct EVENT_CREATE_GAME_RSP_T {
    uint32_t type;  // 15
    uint32_t size;
    uint32_t side;
    uint32_t playerId;
    uint32_t gameId;
    uint32_t zero;
    static constexpr unsigned kWireSize = 24;
};

// Join request (152 bytes): message 16, from the joiner (sides and ids not read) and as
// forwarded to the owner (all fields filled by the server).
struct EVENT_JOIN_GAME_T {
    uint32_t type;  // 16
    uint32_t joinerSide;
    uint32_t ownerSide;
    char name[kNameBytes];  // the joiner's name
    uint32_t gameId;
    uint32_t joinerId;
    uint32_t ownerId;
    static constexpr unsigned kWireSize = 152;
};

// Game starts (24 bytes): message 30, one copy per player.
struct EVENT_START_GAME_T {
    uint32_t type;      // 30
    uint32_t playerId;  // the recipient
    uint32_t ownerId;
    uint32_t gameId;
    uint32_t side;  // the recipient's side
    uint32_t size;
    static constexpr unsigned kWireSize = 24;
};

// Next turn (8 bytes): message 34.
struct EVENT_NEXT_TURN_T {
    uint32_t zero;
    uint32_t side;  // side to move
    static constexpr unsigned kWireSize = 8;
};

// Group captured (104 bytes): message 33.
struct EVENT_DRAGON_DEAD_T {
    uint32_t zero;
    uint32_t side;  // side of the captured group
    uint32_t bitmap[kBitmapWords];
    static constexpr unsigned kWireSize = 104;
};

// Count result (200 bytes): message 36.
struct EVENT_DIANMU_RESULT_T {
    uint32_t zero;
    uint32_t gameId;
    uint32_t black[kBitmapWords];  // black stones and empty points surrounded by black alone
    uint32_t white[kBitmapWords];
    static constexpr unsigned kWireSize = 200;
};

// Leave reply (23), opponent disconnected (24), opponent left (25): 12 bytes each.
struct EVENT_GAME_NOTICE_T {
    uint32_t type;
    uint32_t gameId;
    uint32_t playerId;  // the leaver, the disconnected player, the player who left
    static constexpr unsigned kWireSize = 12;
};

// Game updated (8 bytes): message 26.
struct EVENT_GAME_UPDATED_T {
    uint32_t type;  // 26
    uint32_t gameId;
    static constexpr unsigned kWireSize = 8;
};

// Head of the list reply (8 bytes), followed by `count` GO_INSTANCE_STATE_T.
struct EVENT_LIST_GAMES_RSP_HDR_T {
    uint32_t type;  // 19
    uint32_t count;
    static constexpr unsigned kWireSize = 8;
};

// ---- in-process records (never on the wire) ------------------------------------------------

// Data of event 21 from the client to its user interface. On this 64-bit port the pointers
// are 8 bytes wide: offsets 0 type, 4 game id, 8 not-found flag, 9..15 zero, 16 game record,
// 24 black player record, 32 white player record; 40 bytes. The pointers point into the
// client's tables and stay valid until the tables change.
struct EVENT_INFO_GAME_UI_T {
    uint32_t type;  // 21
    uint32_t gameId;
    uint8_t notFound;
    uint8_t pad[7];
    GO_INSTANCE_STATE_T* game;
    GO_PLAYER_STATE_T* black;
    GO_PLAYER_STATE_T* white;
};

// Data of event 40 from a game table to the server: send `length` bytes at `data` as message
// `type` to the player `playerId`. 64-bit layout: 0 player id, 4 type, 8 data pointer,
// 16 length, 20..23 padding; 24 bytes.
struct GO_SEND_REQUEST_T {
    uint32_t playerId;
    uint32_t type;
    const uint8_t* data;
    int32_t length;
};

static_assert(sizeof(GO_INSTANCE_STATE_T) == GO_INSTANCE_STATE_T::kWireSize);
static_assert(sizeof(GO_PLAYER_STATE_T) == GO_PLAYER_STATE_T::kWireSize);
static_assert(sizeof(EVENT_MOVE_CHESS_T) == EVENT_MOVE_CHESS_T::kWireSize);
static_assert(sizeof(EVENT_PLAYER_PASS_T) == EVENT_PLAYER_PASS_T::kWireSize);
static_assert(sizeof(EVENT_REQ_DIANMU_T) == EVENT_REQ_DIANMU_T::kWireSize);
static_assert(sizeof(EVENT_EXIT_GAME_T) == EVENT_EXIT_GAME_T::kWireSize);
static_assert(sizeof(EVENT_JOIN_GAME_RSP_T) == EVENT_JOIN_GAME_RSP_T::kWireSize);
static_assert(sizeof(EVENT_NAME_T) == EVENT_NAME_T::kWireSize);
static_assert(sizeof(EVENT_INFO_GAME_T) == EVENT_INFO_GAME_T::kWireSize);
static_assert(sizeof(EVENT_INFO_GAME_RSP_T) == EVENT_INFO_GAME_RSP_T::kWireSize);
static_assert(sizeof(EVENT_CREATE_GAME_T) == EVENT_CREATE_GAME_T::kWireSize);
static_assert(sizeof(EVENT_CREATE_GAME_RSP_T) == EVENT_CREATE_GAME_RSP_T::kWireSize);
static_assert(sizeof(EVENT_JOIN_GAME_T) == EVENT_JOIN_GAME_T::kWireSize);
static_assert(sizeof(EVENT_START_GAME_T) == EVENT_START_GAME_T::kWireSize);
static_assert(sizeof(EVENT_NEXT_TURN_T) == EVENT_NEXT_TURN_T::kWireSize);
static_assert(sizeof(EVENT_DRAGON_DEAD_T) == EVENT_DRAGON_DEAD_T::kWireSize);
static_assert(sizeof(EVENT_DIANMU_RESULT_T) == EVENT_DIANMU_RESULT_T::kWireSize);
static_assert(sizeof(EVENT_GAME_NOTICE_T) == EVENT_GAME_NOTICE_T::kWireSize);
static_assert(sizeof(EVENT_GAME_UPDATED_T) == EVENT_GAME_UPDATED_T::kWireSize);
static_assert(sizeof(EVENT_LIST_GAMES_RSP_HDR_T) == EVENT_LIST_GAMES_RSP_HDR_T::kWireSize);
static_assert(sizeof(EVENT_INFO_GAME_UI_T) == 40 && sizeof(void*) == 8);
static_assert(sizeof(GO_SEND_REQUEST_T) == 24);
static_assert(offsetof(EVENT_JOIN_GAME_RSP_T, gameId) == 268);
static_assert(offsetof(EVENT_JOIN_GAME_RSP_T, joinerId) == 276);
static_assert(offsetof(EVENT_JOIN_GAME_RSP_T, ownerId) == 280);
static_assert(offsetof(EVENT_JOIN_GAME_RSP_T, answer) == 284);
static_assert(offsetof(EVENT_JOIN_GAME_T, gameId) == 140);
static_assert(offsetof(EVENT_INFO_GAME_RSP_T, game) == 12);
static_assert(offsetof(EVENT_INFO_GAME_RSP_T, black) == 32);
static_assert(offsetof(EVENT_INFO_GAME_RSP_T, white) == 180);
static_assert(offsetof(EVENT_DIANMU_RESULT_T, white) == 104);

// ---- field lists: one per record, used for both directions ---------------------------------

template <class IO>
void VisitFields(IO& io, GO_INSTANCE_STATE_T& r) {
    io.u32(r.gameId);
    io.u32(r.blackId);
    io.u32(r.whiteId);
    io.u32(r.reserved);
    io.u32(r.status);
}
template <class IO>
void VisitFields(IO& io, GO_PLAYER_STATE_T& r) {
    io.u32(r.playerId);
    io.name(r.name);
    for (uint32_t& c : r.counter)
        io.u32(c);
    io.u32(r.reserved);
}
template <class IO>
void VisitFields(IO& io, EVENT_MOVE_CHESS_T& r) {
    io.u32(r.type);
    io.u32(r.side);
    io.u32(r.x);
    io.u32(r.y);
    io.u32(r.notRead16);
    io.u32(r.gameId);
    io.u32(r.notRead24);
}
template <class IO>
void VisitFields(IO& io, EVENT_PLAYER_PASS_T& r) {
    io.u32(r.notRead0);
    io.u32(r.notRead4);
    io.u32(r.side);
    io.u32(r.gameId);
}
template <class IO>
void VisitFields(IO& io, EVENT_REQ_DIANMU_T& r) {
    io.u32(r.notRead0);
    io.u32(r.gameId);
    io.u32(r.notRead8);
}
template <class IO>
void VisitFields(IO& io, EVENT_EXIT_GAME_T& r) {
    io.u32(r.notRead0);
    io.u32(r.gameId);
    io.u32(r.notRead8);
}
template <class IO>
void VisitFields(IO& io, EVENT_JOIN_GAME_RSP_T& r) {
    io.u32(r.notRead0);
    io.u32(r.joinerSide);
    io.u32(r.ownerSide);
    io.bytes(r.userData, sizeof r.userData);
    io.u32(r.gameId);
    io.u32(r.notRead272);
    io.u32(r.joinerId);
    io.u32(r.ownerId);
    io.u8(r.answer);
    io.bytes(r.pad, sizeof r.pad);
}
template <class IO>
void VisitFields(IO& io, EVENT_NAME_T& r) {
    io.u32(r.type);
    io.name(r.name);
}
template <class IO>
void VisitFields(IO& io, EVENT_INFO_GAME_T& r) {
    io.u32(r.type);
    io.u32(r.gameId);
}
template <class IO>
void VisitFields(IO& io, EVENT_INFO_GAME_RSP_T& r) {
    io.u32(r.type);
    io.u32(r.gameId);
    io.u8(r.notFound);
    io.bytes(r.pad, sizeof r.pad);
    VisitFields(io, r.game);
    VisitFields(io, r.black);
    VisitFields(io, r.white);
}
template <class IO>
void VisitFields(IO& io, EVENT_CREATE_GAME_T& r) {
    io.u32(r.type);
    io.u32(r.size);
    io.u32(r.side);
    io.name(r.name);
}
template <class IO>
void VisitFields(IO& io, EVENT_CREATE_GAME_RSP_T& r) {
    io.u32(r.type);
    io.u32(r.size);
    io.u32(r.side);
    io.u32(r.playerId);
    io.u32(r.gameId);
    io.u32(r.zero);
}
template <class IO>
void VisitFields(IO& io, EVENT_JOIN_GAME_T& r) {
    io.u32(r.type);
    io.u32(r.joinerSide);
    io.u32(r.ownerSide);
    io.name(r.name);
    io.u32(r.gameId);
    io.u32(r.joinerId);
    io.u32(r.ownerId);
}
template <class IO>
void VisitFields(IO& io, EVENT_START_GAME_T& r) {
    io.u32(r.type);
    io.u32(r.playerId);
    io.u32(r.ownerId);
    io.u32(r.gameId);
    io.u32(r.side);
    io.u32(r.size);
}
template <class IO>
void VisitFields(IO& io, EVENT_NEXT_TURN_T& r) {
    io.u32(r.zero);
    io.u32(r.side);
}
template <class IO>
void VisitFields(IO& io, EVENT_DRAGON_DEAD_T& r) {
    io.u32(r.zero);
    io.u32(r.side);
    for (uint32_t& w : r.bitmap)
        io.u32(w);
}
template <class IO>
void VisitFields(IO& io, EVENT_DIANMU_RESULT_T& r) {
    io.u32(r.zero);
    io.u32(r.gameId);
    for (uint32_t& w : r.black)
        io.u32(w);
    for (uint32_t& w : r.white)
        io.u32(w);
}
template <class IO>
void VisitFields(IO& io, EVENT_GAME_NOTICE_T& r) {
    io.u32(r.type);
    io.u32(r.gameId);
    io.u32(r.playerId);
}
template <class IO>
void VisitFields(IO& io, EVENT_GAME_UPDATED_T& r) {
    io.u32(r.type);
    io.u32(r.gameId);
}
template <class IO>
void VisitFields(IO& io, EVENT_LIST_GAMES_RSP_HDR_T& r) {
    io.u32(r.type);
    io.u32(r.count);
}

// Writes record `r` as its T::kWireSize wire bytes at `out`.
template <class T>
void Encode(const T& r, uint8_t* out) {
    T copy = r;
    WireWriter w{out};
    VisitFields(w, copy);
}

// Reads a T from `length` bytes at `in`. False (and `out` untouched) when the payload is
// shorter than the record: such a message is dropped. Longer payloads are read up to the
// record's size.
template <class T>
bool Decode(const uint8_t* in, size_t length, T& out) {
    if (in == nullptr || length < T::kWireSize)
        return false;
    WireReader r{in};
    VisitFields(r, out);
    return true;
}

// True when `n` bytes of text are valid UTF-8 (shortest forms, no surrogates, nothing above
// U+10FFFF) without control characters (U+0000-U+001F, U+007F-U+009F). Such text can never
// hold the frame terminator, whose bytes are not UTF-8.
inline bool IsCleanUtf8(const char* text, size_t n) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p + n;
    while (p < end) {
        uint32_t c = *p;
        int more = c < 0x80             ? 0
                   : (c & 0xE0) == 0xC0 ? 1
                   : (c & 0xF0) == 0xE0 ? 2
                   : (c & 0xF8) == 0xF0 ? 3
                                        : -1;
        if (more < 0 || end - p <= more)
            return false;
        c &= more == 0 ? 0x7F : (0x3F >> more);
        for (int i = 1; i <= more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[i] & 0x3F);
        }
        static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (c < kLeast[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c < 0x20 ||
            (c >= 0x7F && c <= 0x9F)) {
            return false;
        }
        p += 1 + more;
    }
    return true;
}

// True when the name in a 128-byte field (up to its terminator, at most 127 bytes) is clean
// UTF-8 (IsCleanUtf8): what the server accepts as a player's name. Precondition: field
// points at 128 readable bytes.
inline bool IsValidName(const char* field) {
    return IsCleanUtf8(field, strnlen(field, kNameBytes - 1));
}

// Copies a name up to its terminator and zero-fills the rest of the field, so that no byte a
// peer put behind the terminator is ever relayed. Precondition: 128 bytes at both.
inline void CopyNameText(char* dst, const char* src) {
    size_t n = strnlen(src, kNameBytes - 1);
    std::memmove(dst, src, n);
    std::memset(dst + n, 0, kNameBytes - n);
}

// Copies a name from a caller's 128-byte buffer, terminated inside the field.
inline void CopyName(char* dst, const char* src) {
    std::memcpy(dst, src, kNameBytes);
    dst[kNameBytes - 1] = 0;
}

// Sets a name field from a C string, cut to 127 bytes and zero-filled.
inline void SetName(char* dst, const char* text) {
    std::memset(dst, 0, kNameBytes);
    if (text != nullptr)
        std::strncpy(dst, text, kNameBytes - 1);
}

}  // namespace vexo::game
