// Extensions of the game protocol: message types 100 and up, which a client asks for at
// hello (EXT_HELLO) and which the server sends only to a connection that asked for them.
// A client that never asks sees exactly the base protocol. Layouts, sizes and examples are
// in docs/protocol.md; the fixed-size records below use the same little-endian field lists
// as vexo/game/protocol.h, the variable-sized ones (snapshot, lobby list, chat) have their
// own encoders and decoders here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexo/core/export.h"
#include "vexo/game/protocol.h"

namespace vexo::game {

enum : unsigned {
    kMsgExtHello = 100,       // client -> server: the extensions the client speaks
    kMsgExtWelcome = 101,     // server -> client: the extensions in use, seat token
    kMsgSnapshot = 102,       // server -> player or observer: the whole table
    kMsgResign = 103,         // client -> server
    kMsgGameResult = 104,     // server -> players and observers
    kMsgCreateGameExt = 105,  // client -> server: create with komi and time controls
    kMsgJoinPending = 108,    // server -> joiner: the table's terms, offer forwarded
    kMsgJoinDeclined = 109,   // server -> joiner
    kMsgJoinCancel = 110,     // joiner -> server
    kMsgJoinCancelled = 111,  // server -> owner
    kMsgMarkDead = 112,       // client -> server, while scoring
    kMsgScoring = 113,        // server -> players and observers: the marking
    kMsgAcceptScore = 114,    // client -> server
    kMsgResumePlay = 115,     // client -> server, while scoring
    kMsgObserve = 116,        // client -> server
    kMsgUnobserve = 117,      // client -> server
    kMsgMoveNotice = 118,     // server -> observers: one move or pass
    kMsgClock = 119,          // server -> players of a timed table, after every move
    kMsgSay = 120,            // client -> server: chat line
    kMsgChat = 121,           // server -> listeners: chat line
    kMsgListExt = 123,        // client -> server: lobby list
    kMsgListExtRsp = 124,     // server -> asker
    kMsgOpponentAway = 125,   // server -> opponent: connection lost, seat kept
    kMsgReclaim = 126,        // client -> server, on a new connection: the seat token
    kMsgOpponentBack = 127,   // server -> opponent
    kMsgHistory = 128,        // client -> server: archived games, newest first, paged
    kMsgHistoryRsp = 129,     // server -> asker
    kMsgFetchGame = 130,      // client -> server: one archived game's SGF
    kMsgFetchGameRsp = 131,   // server -> asker
    kMsgCreateHandicap = 150,  // client -> server: create with terms and handicap stones
    kMsgHandicap = 151,        // server -> speakers: the handicap of a table
    kMsgLobbyHandicaps = 152,  // server -> asker, right after 124: the tables with handicap
    kMsgUndoRequest = 153,     // client -> server: take back my last move
    kMsgUndoOffer = 154,       // server -> opponent: the other side asks to take back a move
    kMsgUndoAnswer = 155,      // opponent -> server: yes or no
    kMsgUndoResult = 156,      // server -> players and observers: taken back or not
    kMsgServerNotice = 160,   // server -> player: restarting, store failing, store back
    kMsgExtRefused = 199,     // server -> client: why a request was refused
};

// A table tells the server that its game ended (data: EXT_RESULT_T); not a message.
constexpr unsigned kEventGameOver = 41;

// Extension bits of EXT_HELLO and EXT_WELCOME.
enum : uint32_t {
    kExtSnapshot = 1u << 0,   // snapshot on sitting down at a game in progress
    kExtResign = 1u << 1,     // resign and game results
    kExtTerms = 1u << 2,      // komi and time controls at create, join notices, cancel
    kExtScoring = 1u << 3,    // scoring after two passes
    kExtObserve = 1u << 4,    // observers
    kExtChat = 1u << 5,       // chat
    kExtLobby = 1u << 6,      // lobby list
    kExtReconnect = 1u << 7,  // seat token and grace period
    kExtClock = 1u << 8,      // clock messages
    kExtReasons = 1u << 9,    // refusal reasons
    kExtAll = (1u << 10) - 1,
    // Offered only by a server that keeps an archive of its games (not part of kExtAll).
    kExtArchive = 1u << 10,  // history and fetch of archived games
    // Not part of kExtAll: a client that shows no lobby while it sits at a table asks for
    // it, and then hears table updates (26) of its own table only while seated there.
    kExtQuietSeated = 1u << 11,
    // Not part of kExtAll: the server keeps its tables across a restart and says so
    // (EXT_SERVER_NOTICE_T) before it restarts and when its store fails or comes back.
    kExtDurable = 1u << 12,
    // Not part of kExtAll (a client that knows them asks for them by name).
    kExtHandicap = 1u << 13,  // handicap stones at create; their notices
    kExtUndo = 1u << 14,      // undo requests
    kExtPlayerFeatures = kExtHandicap | kExtUndo,
};

constexpr uint32_t kExtVersion = 1;
constexpr unsigned kSeatTokenBytes = 16;
constexpr unsigned kMaxChatBytes = 256;
constexpr unsigned kMaxListedTables = 2000;
// Tables one lobby reply lists (a page); ask again after the last id for the next.
constexpr unsigned kLobbyPageTables = 200;
constexpr unsigned kMaxSnapshotMoves = 65536;
constexpr int32_t kMaxKomiTenths = 1000;  // |komi| <= 100 points
constexpr uint32_t kMaxMainTimeS = 86400;
constexpr uint32_t kMaxPeriodS = 3600;
constexpr uint32_t kMaxPeriods = 100;
constexpr int32_t kDefaultKomiTenths = 75;
constexpr unsigned kMaxHistoryEntries = 50;
// The largest SGF a fetch reply carries (the base payload limit is 1 MiB).
constexpr unsigned kMaxFetchedSgfBytes = 1000000;

// Phases of a table's game.
enum : uint32_t { kPhasePlay = 0, kPhaseScoring = 1, kPhaseEnded = 2 };
// Why a game ended.
enum : uint32_t { kEndNone = 0, kEndResign = 1, kEndTime = 2, kEndScore = 3 };
// Refusal reasons (EXT_REFUSED).
enum : uint32_t {
    kWhyNotYourTurn = 1,
    kWhyOccupied = 2,
    kWhySuicide = 3,
    kWhyKo = 4,
    kWhyOffBoard = 5,
    kWhyNotPlaying = 6,  // the table waits, is scoring or is over
    kWhyBadRequest = 7,  // a value out of range, a table or seat that is not yours
    kWhyRateLimited = 8,
    kWhyTooLong = 9,
    kWhyBadText = 10,
    kWhyUnknownToken = 11,
    kWhyStaleMarking = 12,
    kWhyBusy = 13,  // too many archive requests under way: ask again later
    // An archived game that is kept but cannot be sent: its record is above
    // kMaxFetchedSgfBytes or not clean text (a damaged or edited file).
    kWhyUnsendable = 14,
    // The server could not store the move or the new game: it waits until it can.
    kWhyStoreFailed = 40,
};
// What an EXT_SERVER_NOTICE_T says.
enum : uint32_t {
    kNoticeRestarting = 1,   // "the server is restarting; your game will continue"
    kNoticeStorePaused = 2,  // the game is paused: the server cannot store moves now
    kNoticeStoreBack = 3,    // the game goes on
};

struct EXT_HELLO_T {
    uint32_t type;  // 100
    uint32_t version;
    uint32_t features;
    static constexpr unsigned kWireSize = 12;
};
struct EXT_WELCOME_T {
    uint32_t type;  // 101
    uint32_t version;
    uint32_t features;  // the extensions both sides speak
    uint32_t playerId;
    uint8_t token[kSeatTokenBytes];  // all zero without kExtReconnect
    static constexpr unsigned kWireSize = 32;
};
// A request naming one table (resign, cancel, resume, observe, unobserve, lobby list).
struct EXT_GAME_REQ_T {
    uint32_t type;
    uint32_t gameId;
    static constexpr unsigned kWireSize = 8;
};
struct EXT_CREATE_GAME_T {
    uint32_t type;  // 105
    uint32_t size;
    uint32_t side;
    int32_t komi;  // tenths of a point
    uint32_t mainTimeS;
    uint32_t periodS;
    uint32_t periods;
    static constexpr unsigned kWireSize = 28;
};
// The clock of a table: settings, then each side's time left. All zero when untimed.
struct EXT_CLOCK_STATE_T {
    uint32_t mainTimeS, periodS, periods;
    uint32_t blackMainMs, blackPeriodMs, blackPeriods;
    uint32_t whiteMainMs, whitePeriodMs, whitePeriods;
};
struct EXT_RESULT_T {
    uint32_t type;  // 104
    uint32_t gameId;
    uint32_t winner;  // side; 0 a draw
    uint32_t reason;  // kEnd*
    int32_t margin;   // tenths of a point, black minus white with komi (score only)
    uint32_t blackArea, whiteArea;
    int32_t komi;
    static constexpr unsigned kWireSize = 32;
};
struct EXT_JOIN_PENDING_T {
    uint32_t type;  // 108
    uint32_t gameId;
    uint32_t ownerId;
    uint32_t size;
    uint32_t joinerSide;
    int32_t komi;
    uint32_t mainTimeS, periodS, periods;
    static constexpr unsigned kWireSize = 36;
};
// Join declined (109, joiner's view: table and owner) and cancelled (111, owner's view:
// table and joiner).
struct EXT_JOIN_NOTICE_T {
    uint32_t type;
    uint32_t gameId;
    uint32_t playerId;
    static constexpr unsigned kWireSize = 12;
};
struct EXT_MARK_T {
    uint32_t type;  // 112
    uint32_t gameId;
    uint32_t x, y;
    uint32_t dead;  // 1 dead, 0 alive
    static constexpr unsigned kWireSize = 20;
};
struct EXT_ACCEPT_T {
    uint32_t type;  // 114
    uint32_t gameId;
    uint32_t serial;  // of the marking accepted
    static constexpr unsigned kWireSize = 12;
};
struct EXT_SCORING_T {
    uint32_t type;  // 113
    uint32_t gameId;
    uint32_t phase;  // scoring, or play again after a resume
    uint32_t serial;
    uint32_t acceptedBlack, acceptedWhite;
    uint32_t blackArea, whiteArea;
    int32_t komi;
    uint32_t dead[kBitmapWords];  // group bitmap of the stones marked dead
    static constexpr unsigned kWireSize = 36 + kBitmapBytes;
};
struct EXT_MOVE_NOTICE_T {
    uint32_t type;  // 118
    uint32_t gameId;
    uint32_t moveNumber;  // 1 for the first move or pass
    uint32_t side;
    uint32_t x, y;
    uint32_t pass;  // 1 a pass (x, y 0)
    uint32_t sideToMove;
    uint32_t prisonersBlack, prisonersWhite;
    uint32_t captured[kBitmapWords];
    EXT_CLOCK_STATE_T clock;
    static constexpr unsigned kWireSize = 40 + kBitmapBytes + 36;
};
struct EXT_CLOCK_T {
    uint32_t type;  // 119
    uint32_t gameId;
    uint32_t sideToMove;
    EXT_CLOCK_STATE_T clock;
    static constexpr unsigned kWireSize = 12 + 36;
};
struct EXT_AWAY_T {
    uint32_t type;  // 125 (127: seconds 0)
    uint32_t gameId;
    uint32_t playerId;
    uint32_t secondsLeft;
    static constexpr unsigned kWireSize = 16;
};
struct EXT_RECLAIM_T {
    uint32_t type;  // 126
    uint8_t token[kSeatTokenBytes];
    static constexpr unsigned kWireSize = 20;
};
// What the server tells its players of itself (160): it restarts, or a game waits for
// its store.
struct EXT_SERVER_NOTICE_T {
    uint32_t type;     // 160
    uint32_t what;     // kNotice*
    uint32_t gameId;   // 0 for a notice to every player
    uint32_t seconds;  // restarting: how long seats are kept for a reconnect
    // Bytes on the wire.
    static constexpr unsigned kWireSize = 16;
};
struct EXT_REFUSED_T {
    uint32_t type;  // 199
    uint32_t request;
    uint32_t gameId;
    uint32_t reason;
    static constexpr unsigned kWireSize = 16;
};

// History request (128): games archived before `beforeId` (0: the newest), at most
// `count` (1..kMaxHistoryEntries), of the named player (an empty name: everybody's).
struct EXT_HISTORY_REQ_T {
    uint32_t type;  // 128
    uint32_t beforeId;
    uint32_t count;
    char player[kNameBytes];
    static constexpr unsigned kWireSize = 12 + kNameBytes;
};
// Fetch request (130): one archived game by its archive id.
struct EXT_FETCH_REQ_T {
    uint32_t type;  // 130
    uint32_t archiveId;
    static constexpr unsigned kWireSize = 8;
};

template <class IO>
void VisitFields(IO& io, EXT_HISTORY_REQ_T& r) {
    io.u32(r.type);
    io.u32(r.beforeId);
    io.u32(r.count);
    io.name(r.player);
}
template <class IO>
void VisitFields(IO& io, EXT_FETCH_REQ_T& r) {
    io.u32(r.type);
    io.u32(r.archiveId);
}
template <class IO>
void VisitFields(IO& io, EXT_HELLO_T& r) {
    io.u32(r.type);
    io.u32(r.version);
    io.u32(r.features);
}
template <class IO>
void VisitFields(IO& io, EXT_WELCOME_T& r) {
    io.u32(r.type);
    io.u32(r.version);
    io.u32(r.features);
    io.u32(r.playerId);
    io.bytes(r.token, sizeof r.token);
}
template <class IO>
void VisitFields(IO& io, EXT_GAME_REQ_T& r) {
    io.u32(r.type);
    io.u32(r.gameId);
}
template <class IO>
void VisitI32(IO& io, int32_t& v) {
    uint32_t u = uint32_t(v);
    io.u32(u);
    v = int32_t(u);
}
template <class IO>
void VisitFields(IO& io, EXT_CREATE_GAME_T& r) {
    io.u32(r.type);
    io.u32(r.size);
    io.u32(r.side);
    VisitI32(io, r.komi);
    io.u32(r.mainTimeS);
    io.u32(r.periodS);
    io.u32(r.periods);
}
template <class IO>
void VisitFields(IO& io, EXT_CLOCK_STATE_T& r) {
    for (uint32_t* v : {&r.mainTimeS, &r.periodS, &r.periods, &r.blackMainMs, &r.blackPeriodMs,
                        &r.blackPeriods, &r.whiteMainMs, &r.whitePeriodMs, &r.whitePeriods})
        io.u32(*v);
}
template <class IO>
void VisitFields(IO& io, EXT_RESULT_T& r) {
    io.u32(r.type);
    io.u32(r.gameId);
    io.u32(r.winner);
    io.u32(r.reason);
    VisitI32(io, r.margin);
    io.u32(r.blackArea);
    io.u32(r.whiteArea);
    VisitI32(io, r.komi);
}
template <class IO>
void VisitFields(IO& io, EXT_JOIN_PENDING_T& r) {
    io.u32(r.type);
    io.u32(r.gameId);
    io.u32(r.ownerId);
    io.u32(r.size);
    io.u32(r.joinerSide);
    VisitI32(io, r.komi);
    io.u32(r.mainTimeS);
    io.u32(r.periodS);
    io.u32(r.periods);
}
template <class IO>
void VisitFields(IO& io, EXT_JOIN_NOTICE_T& r) {
    io.u32(r.type);
    io.u32(r.gameId);
    io.u32(r.playerId);
}
template <class IO>
void VisitFields(IO& io, EXT_MARK_T& r) {
    io.u32(r.type);
    io.u32(r.gameId);
    io.u32(r.x);
    io.u32(r.y);
    io.u32(r.dead);
}
template <class IO>
void VisitFields(IO& io, EXT_ACCEPT_T& r) {
    io.u32(r.type);
    io.u32(r.gameId);
    io.u32(r.serial);
}
template <class IO>
void VisitFields(IO& io, EXT_SCORING_T& r) {
    io.u32(r.type);
    io.u32(r.gameId);
    io.u32(r.phase);
    io.u32(r.serial);
    io.u32(r.acceptedBlack);
    io.u32(r.acceptedWhite);
    io.u32(r.blackArea);
    io.u32(r.whiteArea);
    VisitI32(io, r.komi);
    for (uint32_t& w : r.dead)
        io.u32(w);
}
template <class IO>
void VisitFields(IO& io, EXT_MOVE_NOTICE_T& r) {
    for (uint32_t* v : {&r.type, &r.gameId, &r.moveNumber, &r.side, &r.x, &r.y, &r.pass,
                        &r.sideToMove, &r.prisonersBlack, &r.prisonersWhite})
        io.u32(*v);
    for (uint32_t& w : r.captured)
        io.u32(w);
    VisitFields(io, r.clock);
}
template <class IO>
void VisitFields(IO& io, EXT_CLOCK_T& r) {
    io.u32(r.type);
    io.u32(r.gameId);
    io.u32(r.sideToMove);
    VisitFields(io, r.clock);
}
template <class IO>
void VisitFields(IO& io, EXT_AWAY_T& r) {
    io.u32(r.type);
    io.u32(r.gameId);
    io.u32(r.playerId);
    io.u32(r.secondsLeft);
}
template <class IO>
void VisitFields(IO& io, EXT_RECLAIM_T& r) {
    io.u32(r.type);
    io.bytes(r.token, sizeof r.token);
}
template <class IO>
void VisitFields(IO& io, EXT_SERVER_NOTICE_T& r) {
    io.u32(r.type);
    io.u32(r.what);
    io.u32(r.gameId);
    io.u32(r.seconds);
}
template <class IO>
void VisitFields(IO& io, EXT_REFUSED_T& r) {
    io.u32(r.type);
    io.u32(r.request);
    io.u32(r.gameId);
    io.u32(r.reason);
}

// Create with terms and handicap (150): EXT_CREATE_GAME_T's fields, then the number of
// handicap stones (0 or 2..9, IsValidHandicap); the creator gives the komi (0.5 is usual).
struct EXT_CREATE_HANDICAP_T {
    uint32_t type;       // 150
    uint32_t size;       // lines of the board
    uint32_t side;       // the creator's side
    int32_t komi;        // tenths of a point
    uint32_t mainTimeS;  // main time, seconds
    uint32_t periodS;    // byo-yomi period, seconds
    uint32_t periods;    // byo-yomi periods
    uint32_t handicap;   // black's stones: 0, or 2-9 on 9, 13 or 19 lines
    static constexpr unsigned kWireSize = 32;  // bytes on the wire
};
// The handicap of a table (151): its stones stand on HandicapPoints(size, stones) and
// white moves first.
struct EXT_HANDICAP_T {
    uint32_t type;    // 151
    uint32_t gameId;  // the table
    uint32_t stones;  // its handicap stones
    static constexpr unsigned kWireSize = 12;  // bytes on the wire
};
// Undo: request (153, answer 0), offer to the opponent (154, answer 0), the opponent's
// answer (155: 1 take it back, 0 no) and the result (156: 1 taken back, 0 declined).
// moveNumber is that of the move to take back (1 for the first move or pass).
struct EXT_UNDO_T {
    uint32_t type;        // 153 to 156
    uint32_t gameId;      // the table
    uint32_t moveNumber;  // the move to take back
    uint32_t answer;      // 155 and 156: 1 yes, 0 no; else 0
    static constexpr unsigned kWireSize = 16;  // bytes on the wire
};

template <class IO>
void VisitFields(IO& io, EXT_CREATE_HANDICAP_T& r) {
    io.u32(r.type);
    io.u32(r.size);
    io.u32(r.side);
    VisitI32(io, r.komi);
    io.u32(r.mainTimeS);
    io.u32(r.periodS);
    io.u32(r.periods);
    io.u32(r.handicap);
}
template <class IO>
void VisitFields(IO& io, EXT_HANDICAP_T& r) {
    io.u32(r.type);
    io.u32(r.gameId);
    io.u32(r.stones);
}
template <class IO>
void VisitFields(IO& io, EXT_UNDO_T& r) {
    io.u32(r.type);
    io.u32(r.gameId);
    io.u32(r.moveNumber);
    io.u32(r.answer);
}

// ---- variable-sized records ----------------------------------------------------------------

// One move of a table's record: a stone or a pass.
struct EXT_MOVE_T {
    uint8_t side, x, y, pass;
};

// The whole table (102): fixed part, then n*n board bytes (side codes, point x + y*n),
// then the moves.
struct EXT_SNAPSHOT_T {
    uint32_t gameId = 0, size = 0, status = 0, phase = 0, sideToMove = 0;
    uint32_t koX = 0xFFFFFFFFu, koY = 0xFFFFFFFFu;
    uint32_t prisonersBlack = 0, prisonersWhite = 0;
    int32_t komi = 0;
    uint32_t blackId = 0, whiteId = 0;
    char blackName[kNameBytes] = {}, whiteName[kNameBytes] = {};
    uint32_t observers = 0;
    EXT_CLOCK_STATE_T clock{};
    uint32_t winner = 0, reason = 0;
    int32_t margin = 0;
    std::vector<uint8_t> board;     // size * size
    std::vector<EXT_MOVE_T> moves;  // at most kMaxSnapshotMoves
    static constexpr unsigned kFixedSize = 364;
};
VEXO_API std::vector<uint8_t> EncodeSnapshot(const EXT_SNAPSHOT_T& s);
// False for a payload that is not a well-formed snapshot (sizes, ranges, lengths).
VEXO_API bool DecodeSnapshot(const uint8_t* in, size_t length, EXT_SNAPSHOT_T& out);

// One table of the lobby list (124), 300 bytes on the wire.
struct EXT_LOBBY_ENTRY_T {
    uint32_t gameId = 0, size = 0, status = 0, phase = 0;
    int32_t komi = 0;
    uint32_t observers = 0, blackId = 0, whiteId = 0;
    uint32_t mainTimeS = 0, periodS = 0, periods = 0;
    char blackName[kNameBytes] = {}, whiteName[kNameBytes] = {};
    static constexpr unsigned kWireSize = 44 + 2 * kNameBytes;
};
// {124, total tables, n} then n entries.
VEXO_API std::vector<uint8_t> EncodeLobby(uint32_t total,
                                          const std::vector<EXT_LOBBY_ENTRY_T>& entries);
VEXO_API bool DecodeLobby(const uint8_t* in, size_t length, uint32_t& total,
                          std::vector<EXT_LOBBY_ENTRY_T>& out);

// A chat line: sent (120) {120, game id (0 lobby), length, text}; relayed (121)
// {121, game id, sender id, length, sender name, text}.
struct EXT_CHAT_T {
    uint32_t gameId = 0, fromId = 0;
    char fromName[kNameBytes] = {};
    std::string text;
};
constexpr unsigned kSayFixedSize = 12;
constexpr unsigned kChatFixedSize = 16 + kNameBytes;
VEXO_API std::vector<uint8_t> EncodeSay(uint32_t gameId, const std::string& text);
VEXO_API bool DecodeSay(const uint8_t* in, size_t length, EXT_CHAT_T& out);
VEXO_API std::vector<uint8_t> EncodeChat(const EXT_CHAT_T& c);
VEXO_API bool DecodeChat(const uint8_t* in, size_t length, EXT_CHAT_T& out);

// One archived game of a history reply (129), 292 bytes on the wire. Reason kEndNone:
// the game was abandoned (no result).
struct EXT_HISTORY_ENTRY_T {
    uint32_t archiveId = 0, size = 0;
    int32_t komi = 0;
    uint32_t winner = 0, reason = 0;
    int32_t margin = 0;
    uint32_t moves = 0;
    uint32_t startS = 0, endS = 0;  // seconds since 1970 (UTC)
    char blackName[kNameBytes] = {}, whiteName[kNameBytes] = {};
    static constexpr unsigned kWireSize = 36 + 2 * kNameBytes;
};
// {129, n, more (1: older games follow)} then n entries.
VEXO_API std::vector<uint8_t> EncodeHistory(const std::vector<EXT_HISTORY_ENTRY_T>& entries,
                                            bool more);
// False for a payload that is not a well-formed history reply.
VEXO_API bool DecodeHistory(const uint8_t* in, size_t length, std::vector<EXT_HISTORY_ENTRY_T>& out,
                            bool& more);
// Fetch reply (131): {131, archive id, found (0/1), L, L bytes of SGF}; nothing when not
// found. The SGF is clean UTF-8 of at most kMaxFetchedSgfBytes.
VEXO_API std::vector<uint8_t> EncodeFetched(uint32_t archiveId, bool found, const std::string& sgf);
VEXO_API bool DecodeFetched(const uint8_t* in, size_t length, uint32_t& archiveId, bool& found,
                            std::string& sgf);
constexpr unsigned kFetchedFixedSize = 16;

// The tables of a lobby reply that have handicap stones (152): {152, n, n * (game id,
// stones)}, sent right after the 124 reply to an asker who speaks kExtHandicap; n may be 0.
// One table of a lobby handicap list (152).
struct EXT_LOBBY_HANDICAP_T {
    uint32_t gameId = 0;  // the table
    uint32_t stones = 0;  // its handicap stones
};
VEXO_API std::vector<uint8_t> EncodeLobbyHandicaps(const std::vector<EXT_LOBBY_HANDICAP_T>& h);
// False for a payload that is not a well-formed list (at most kMaxListedTables entries).
VEXO_API bool DecodeLobbyHandicaps(const uint8_t* in, size_t length,
                                   std::vector<EXT_LOBBY_HANDICAP_T>& out);

}  // namespace vexo::game
