// Writes the fixtures the web client's tests read: records and frames as the C++
// encoders write them (with their field values in wire order), the variable records, and
// random games judged move by move by the rules engine. Deterministic: the same bytes
// every run, so a test can compare them with the committed copy.
//
//   vexo-web-fixtures protocol > web/test/fixtures/protocol.json
//   vexo-web-fixtures rules > web/test/fixtures/rules.json
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vexo/game.h"
#include "vexo/game/protocol_accounts.h"
#include "vexo/game/protocol_cluster.h"
#include "vexo/net.h"
#include "vexo/rules.h"

using namespace vexo::game;

namespace {

// Prints one of two JSON documents to standard output, picked by main's argument. In protocol mode
// Record runs VisitFields twice over one struct, with RandomIO to fill it and DumpIO to list it,
// and prints the list beside the encoded bytes; Frames and Variable then add keys to the same
// object. In rules mode random points are played on CLogicGo. The random choices share this
// generator and its fixed seed, so an added, dropped or moved draw changes the output after it.
// The JSON is put together by hand, so the functions depend on each other's brackets and commas.
std::mt19937 g_random(20270103);

// Two lower-case digits a byte, high half first: 0x0A gives "0a". With n at 0 the loop never reads
// p, so the null data() of an empty vector is no trouble.
std::string Hex(const uint8_t* p, size_t n) {
    static const char* kDigits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// Names from an alphabet that needs no JSON escape, with a few characters beyond ASCII.
std::string RandomName(size_t maxBytes) {
    static const char* kPieces[] = {"a", "Z", "7", " ", "-", "_", "é", "ü", "棋", "囲"};
    std::string s;
    // The length aimed at is 0 to maxBytes, counted in bytes and not in characters. Plain % is
    // used because the C++ standard fixes the numbers mt19937 yields but not what its
    // distributions make of them, and the fixture must not vary with the library.
    const size_t want = g_random() % (maxBytes + 1);
    while (true) {
        const char* piece = kPieces[g_random() % 10];
        // Whole pieces only, so a multi-byte character is never cut. The first piece that doesn't
        // fit ends the name, even if a shorter one would fit: with want 3 and "aZ" so far, a
        // two-byte "é" would make 4, and the name stays "aZ".
        if (s.size() + std::strlen(piece) > want) {
            break;
        }
        s += piece;
    }
    return s;
}

// Each branch takes about a quarter of the draws: 0 to 3, 0 to 399, the top three values
// 0xFFFFFFFD to 0xFFFFFFFF, or the whole range. Uniform words alone would hardly ever land on the
// two ends, where a reader that treats the field as signed goes wrong.
uint32_t RandomWord() {
    switch (g_random() % 4) {
        case 0:
            return g_random() % 4;
        case 1:
            return g_random() % 400;
        case 2:
            return 0xFFFFFFFFu - g_random() % 3;
        default:
            return uint32_t(g_random());
    }
}

// Fills a record's fields with random values.
struct RandomIO {
    void u32(uint32_t& v) { v = RandomWord(); }
    void u8(uint8_t& v) { v = uint8_t(g_random()); }
    void bytes(uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            p[i] = uint8_t(g_random());
        }
    }
    void bytes(char* p, size_t n) { bytes(reinterpret_cast<uint8_t*>(p), n); }
    void name(char* field) {
        // The whole field is cleared first and the name takes at most kNameBytes - 1 bytes, so
        // there is always a closing zero, and the bytes behind the name are zeros rather than
        // leftovers.
        std::memset(field, 0, kNameBytes);
        const std::string s = RandomName(kNameBytes - 1);
        std::memcpy(field, s.data(), s.size());
    }
};

// Writes a record's field values as a JSON list, in wire order.
struct DumpIO {
    std::string out;
    // An empty out means that no value has been written yet. This works because each value adds at
    // least one character; an empty name still adds its two quotes.
    void Sep() { out += out.empty() ? "" : ","; }
    void u32(uint32_t& v) { Sep(), out += std::to_string(v); }
    void u8(uint8_t& v) { Sep(), out += std::to_string(v); }
    void bytes(uint8_t* p, size_t n) { Sep(), out += "\"" + Hex(p, n) + "\""; }
    void bytes(char* p, size_t n) { bytes(reinterpret_cast<uint8_t*>(p), n); }
    void name(char* field) {
        // The text goes between the quotes unescaped, which holds only while names come from
        // RandomName's alphabet. A quote or backslash added there would break the JSON.
        Sep(), out += "\"" + std::string(field, strnlen(field, kNameBytes - 1)) + "\"";
    }
};

// Shared by all the Record instantiations, since their output forms a single list: only the very
// first record goes without a leading comma.
bool g_first = true;

// The listed values come from the struct itself and not from decoding the wire bytes, so the
// reader's decoder is compared with what went into Encode. T needs a VisitFields overload, an
// Encode overload and a kWireSize that matches what Encode writes. The value-initialized struct
// keeps stray memory out of the fixture should a member not be visited.
template <class T>
void Record(const char* name, int copies = 3) {
    for (int i = 0; i < copies; ++i) {
        T r{};
        RandomIO fill;
        VisitFields(fill, r);
        uint8_t wire[T::kWireSize];
        Encode(r, wire);
        DumpIO dump;
        VisitFields(dump, r);
        std::printf("%s\n  {\"name\": \"%s\", \"payload\": \"%s\", \"values\": [%s]}",
                    g_first ? "" : ",", name, Hex(wire, sizeof wire).c_str(), dump.out.c_str());
        g_first = false;
    }
}

void Frames() {
    winSocketEx socket;
    // The same endpoint text is spelled out again as "sender" in the JSON below; the two must be
    // changed together.
    std::snprintf(socket.localEndpoint, sizeof socket.localEndpoint, "127.0.0.1:7777");
    bool first = true;
    // The lengths take in the empty payload and sit on and just past a boundary, 20 and 21, then
    // 76 and 77, before going on to payloads of many chunks.
    for (unsigned length : {0u, 1u, 20u, 21u, 76u, 77u, 132u, 300u, 1000u}) {
        std::vector<uint8_t> payload(length);
        for (auto& b : payload) {
            b = uint8_t(g_random());
        }
        CMsg msg(100 + length % 50, length, payload.data());
        std::vector<uint8_t> frame(size_t(CMsg::FrameSize(length)));
        // A frame that could not be written is left out altogether. The first flag is cleared only
        // after a print, so a skipped frame leaves no stray comma.
        if (msg.WriteFrame(&socket, frame.data()) < 0) {
            continue;
        }
        std::printf(
            "%s\n  {\"type\": %u, \"sequence\": %u, \"sender\": \"127.0.0.1:7777\", \"payload\": "
            "\"%s\", "
            "\"frame\": \"%s\"}",
            first ? "" : ",", msg.header.type, msg.header.sequence,
            Hex(payload.data(), length).c_str(), Hex(frame.data(), frame.size()).c_str());
        first = false;
    }
    // A payload whose second chunk is the terminator: the sender refuses it.
    std::vector<uint8_t> bad(100, 0);
    std::memcpy(bad.data() + 20, MSG_TOKEN, MSG_TOKEN_SIZE);
    CMsg msg(11, unsigned(bad.size()), bad.data());
    std::vector<uint8_t> frame(size_t(CMsg::FrameSize(unsigned(bad.size()))));
    // Closes the frames list and opens "refused", whose own closing bracket is printed by Protocol
    // after Frames returns. If WriteFrame accepted this payload, the list would hold an empty
    // string in place of the hex, so the change would show in the fixture.
    std::printf("\n  ], \"refused\": [\"%s\"", msg.WriteFrame(&socket, frame.data()) < 0
                                                   ? Hex(bad.data(), bad.size()).c_str()
                                                   : "");
}

// The length is not checked: s must be shorter than kNameBytes for the field to keep its closing
// zero. Count bytes, as "bob é" takes 6 in UTF-8.
void SetText(char* field, const std::string& s) {
    std::memset(field, 0, kNameBytes);
    std::memcpy(field, s.data(), s.size());
}

// Draws nothing from g_random, so these payloads stay the same when records or frames are added.
// Each key starts with its own comma, which relies on the frames and refused lists standing before
// it. The field values are not written beside the payloads, unlike in Record.
void Variable() {
    EXT_SNAPSHOT_T s;
    s.gameId = 7, s.size = 5, s.status = 6, s.phase = 0, s.sideToMove = 1;
    s.koX = 2, s.koY = 3, s.prisonersBlack = 1, s.prisonersWhite = 0, s.komi = -35;
    s.blackId = 3, s.whiteId = 4, s.observers = 2;
    SetText(s.blackName, "alice");
    SetText(s.whiteName, "bob é");
    s.clock = {600, 30, 5, 599000, 30000, 5, 600000, 30000, 5};
    s.board.assign(25, 0);
    // Board and moves tell the same story on 5 x 5 points: the stone at 1,1 is cell 1 * 5 + 1 = 6
    // and the one at 4,4 is cell 24. The fourth move has 1 as its last value and puts down no
    // stone, so cell 0 keeps its 2.
    s.board[0] = 2, s.board[6] = 1, s.board[24] = 2;
    s.moves = {{2, 0, 0, 0}, {1, 1, 1, 0}, {2, 4, 4, 0}, {1, 0, 0, 1}};
    const auto snap = EncodeSnapshot(s);
    std::printf(",\n  \"snapshot\": {\"payload\": \"%s\"}", Hex(snap.data(), snap.size()).c_str());

    std::vector<EXT_LOBBY_ENTRY_T> entries(2);
    entries[0].gameId = 2, entries[0].size = 19, entries[0].status = 6, entries[0].komi = 75;
    entries[0].blackId = 1, entries[0].whiteId = 2, entries[0].mainTimeS = 600;
    SetText(entries[0].blackName, "alice");
    SetText(entries[0].whiteName, "bob");
    // A negative komi beside the positive one above shows whether the reader keeps the sign. This
    // entry also leaves the white player's id and name unset.
    entries[1].gameId = 5, entries[1].size = 9, entries[1].status = 5, entries[1].komi = -5;
    entries[1].blackId = 4, entries[1].observers = 3, entries[1].periodS = 30,
    entries[1].periods = 5;
    SetText(entries[1].blackName, "囲碁");
    const auto lobby = EncodeLobby(9, entries);
    std::printf(",\n  \"lobby\": {\"payload\": \"%s\"}", Hex(lobby.data(), lobby.size()).c_str());

    const auto say = EncodeSay(0, "hello, 世界");
    std::printf(",\n  \"say\": {\"payload\": \"%s\"}", Hex(say.data(), say.size()).c_str());
    EXT_CHAT_T c;
    c.gameId = 3, c.fromId = 9, c.text = "good game";
    SetText(c.fromName, "carol");
    const auto chat = EncodeChat(c);
    std::printf(",\n  \"chat\": {\"payload\": \"%s\"}", Hex(chat.data(), chat.size()).c_str());

    std::vector<EXT_HISTORY_ENTRY_T> games(1);
    games[0].archiveId = 12, games[0].size = 9, games[0].komi = 75, games[0].winner = 2;
    games[0].reason = 3, games[0].margin = -25, games[0].moves = 81;
    games[0].startS = 1798761600, games[0].endS = 1798763400;
    SetText(games[0].blackName, "dave");
    SetText(games[0].whiteName, "gina");
    const auto history = EncodeHistory(games, true);
    std::printf(",\n  \"history\": {\"payload\": \"%s\"}",
                Hex(history.data(), history.size()).c_str());
    const auto fetched = EncodeFetched(12, true, "(;FF[4]SZ[9];B[ee])");
    std::printf(",\n  \"fetched\": {\"payload\": \"%s\"}",
                Hex(fetched.data(), fetched.size()).c_str());

    const std::string secret = "correct horse";
    SecretBytes password(secret.data(), secret.size());
    const SecretBytes login = EncodePasswordRequest(kMsgLogin, 7, password);
    std::printf(",\n  \"login\": {\"payload\": \"%s\"}", Hex(login.data(), login.size()).c_str());
    std::vector<EXT_WHO_ENTRY_T> who(2);
    who[0].playerId = 3, who[0].flags = kWhoAccount | kWhoAtTable, who[0].rating = 21150;
    SetText(who[0].name, "alice");
    SetRank(who[0].rank, "1d");
    who[1].playerId = 9;
    SetText(who[1].name, "guest 囲");
    const auto handicaps = EncodeLobbyHandicaps({{2, 4}, {7, 9}});
    std::printf(",\n  \"lobbyHandicaps\": {\"payload\": \"%s\"}",
                Hex(handicaps.data(), handicaps.size()).c_str());
    std::string points;
    for (unsigned size : {9u, 13u, 19u}) {
        for (unsigned stones = 2; stones <= 9; ++stones) {
            for (const GoPoint& p : HandicapPoints(size, stones)) {
                // One flat list of numbers, read four at a time as size, stones, x, y. The points
                // keep the order in which HandicapPoints returns them.
                points += (points.empty() ? "" : ",") + std::to_string(size) + "," +
                          std::to_string(stones) + "," + std::to_string(p.x) + "," +
                          std::to_string(p.y);
            }
        }
    }
    std::printf(",\n  \"handicapPoints\": [%s]", points.c_str());
    const auto whoBytes = EncodeWho(5, who);
    std::printf(",\n  \"who\": {\"payload\": \"%s\"}", Hex(whoBytes.data(), whoBytes.size()).c_str());
}

void Protocol() {
    std::printf("{\"records\": [");
    // The type and the string are separate, so a slip in the string would label one record's bytes
    // with another's name. The order of these calls fixes the random draws: a record put in the
    // middle changes the bytes of those after it and of the frames.
    Record<GO_INSTANCE_STATE_T>("GO_INSTANCE_STATE_T");
    Record<GO_PLAYER_STATE_T>("GO_PLAYER_STATE_T");
    Record<EVENT_MOVE_CHESS_T>("EVENT_MOVE_CHESS_T");
    Record<EVENT_PLAYER_PASS_T>("EVENT_PLAYER_PASS_T");
    Record<EVENT_REQ_DIANMU_T>("EVENT_REQ_DIANMU_T");
    Record<EVENT_EXIT_GAME_T>("EVENT_EXIT_GAME_T");
    Record<EVENT_JOIN_GAME_RSP_T>("EVENT_JOIN_GAME_RSP_T");
    Record<EVENT_NAME_T>("EVENT_NAME_T");
    Record<EVENT_INFO_GAME_T>("EVENT_INFO_GAME_T");
    Record<EVENT_INFO_GAME_RSP_T>("EVENT_INFO_GAME_RSP_T");
    Record<EVENT_CREATE_GAME_T>("EVENT_CREATE_GAME_T");
    Record<EVENT_CREATE_GAME_RSP_T>("EVENT_CREATE_GAME_RSP_T");
    Record<EVENT_JOIN_GAME_T>("EVENT_JOIN_GAME_T");
    Record<EVENT_START_GAME_T>("EVENT_START_GAME_T");
    Record<EVENT_NEXT_TURN_T>("EVENT_NEXT_TURN_T");
    Record<EVENT_DRAGON_DEAD_T>("EVENT_DRAGON_DEAD_T");
    Record<EVENT_DIANMU_RESULT_T>("EVENT_DIANMU_RESULT_T");
    Record<EVENT_GAME_NOTICE_T>("EVENT_GAME_NOTICE_T");
    Record<EVENT_GAME_UPDATED_T>("EVENT_GAME_UPDATED_T");
    Record<EXT_HELLO_T>("EXT_HELLO_T");
    Record<EXT_WELCOME_T>("EXT_WELCOME_T");
    Record<EXT_GAME_REQ_T>("EXT_GAME_REQ_T");
    Record<EXT_CREATE_GAME_T>("EXT_CREATE_GAME_T");
    Record<EXT_RESULT_T>("EXT_RESULT_T");
    Record<EXT_JOIN_PENDING_T>("EXT_JOIN_PENDING_T");
    Record<EXT_JOIN_NOTICE_T>("EXT_JOIN_NOTICE_T");
    Record<EXT_MARK_T>("EXT_MARK_T");
    Record<EXT_ACCEPT_T>("EXT_ACCEPT_T");
    Record<EXT_SCORING_T>("EXT_SCORING_T");
    Record<EXT_MOVE_NOTICE_T>("EXT_MOVE_NOTICE_T");
    Record<EXT_CLOCK_T>("EXT_CLOCK_T");
    Record<EXT_AWAY_T>("EXT_AWAY_T");
    Record<EXT_RECLAIM_T>("EXT_RECLAIM_T");
    Record<EXT_REFUSED_T>("EXT_REFUSED_T");
    Record<EXT_HISTORY_REQ_T>("EXT_HISTORY_REQ_T");
    Record<EXT_FETCH_REQ_T>("EXT_FETCH_REQ_T");
    Record<EXT_ACCOUNT_RSP_T>("EXT_ACCOUNT_RSP_T");
    Record<EXT_RANK_REQ_T>("EXT_RANK_REQ_T");
    Record<EXT_RANK_RSP_T>("EXT_RANK_RSP_T");
    Record<EXT_TOP_REQ_T>("EXT_TOP_REQ_T");
    Record<EXT_SERVER_NOTICE_T>("EXT_SERVER_NOTICE_T");
    Record<EXT_CREATE_HANDICAP_T>("EXT_CREATE_HANDICAP_T");
    Record<EXT_HANDICAP_T>("EXT_HANDICAP_T");
    Record<EXT_UNDO_T>("EXT_UNDO_T");
    Record<EXT_REDIRECT_T>("EXT_REDIRECT_T");
    Record<EXT_TICKET_T>("EXT_TICKET_T");
    Record<EXT_TICKET_RSP_T>("EXT_TICKET_RSP_T");
    std::printf("\n  ],\n \"frames\": [");
    Frames();
    std::printf("]");
    Variable();
    std::printf("\n}\n");
}

// Random games: each attempt is a point (or a pass) for the side whose turn it is; the
// engine's answer and the stones it took are written for the web client's rules to match.
void Rules() {
    std::printf("{\"games\": [");
    const unsigned sizes[] = {3, 5, 7, 9, 9, 13, 19};
    bool firstGame = true;
    // The 42 games go through the list of sizes six times; as 9 stands in it twice, twelve games
    // are played on that size.
    for (int game = 0; game < 42; ++game) {
        const unsigned n = sizes[game % 7];
        CLogicGo engine;
        engine.StartGame(n);
        std::vector<unsigned> before(n * n), after(n * n);
        std::printf("%s\n  {\"size\": %u, \"attempts\": [", firstGame ? "" : ",", n);
        firstGame = false;
        unsigned side = GO_SIDE_BLACK;
        // Three tries per point, 27 on the smallest board and 1083 on the largest. As the board
        // fills, more tries hit occupied points, which gives the reader refusals to match as well
        // as accepted moves.
        const int attempts = int(n * n * 3);
        for (int a = 0; a < attempts; ++a) {
            for (unsigned p = 0; p < n * n; ++p) {
                before[p] = engine.GetModel()->GetSide(p % n, p / n);
            }
            const unsigned p = g_random() % (n * n);
            const int accepted = engine.Move(p % n, p / n, side);
            std::string taken;
            for (unsigned q = 0; q < n * n; ++q) {
                after[q] = engine.GetModel()->GetSide(q % n, q / n);
                // A stone was taken where a cell held one before the move and is empty after it.
                // The colour is not looked at, so a stone of the moving side that left the board
                // would be listed too. Cells are numbered y * n + x: on size 5, cell 7 is x 2, y
                // 1.
                if (before[q] != 0 && after[q] == 0) {
                    taken += (taken.empty() ? "" : ",") + std::to_string(q);
                }
            }
            std::printf("%s[%u,%u,%u,%d,[%s]]", a ? "," : "", p % n, p / n, side, accepted,
                        taken.c_str());
            // A refused try leaves the turn where it is, so the same side tries again at another
            // random point.
            if (accepted) {
                side = side == GO_SIDE_BLACK ? GO_SIDE_WHITE : GO_SIDE_BLACK;
            }
        }
        std::printf("]}");
    }
    std::printf("\n]}\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "protocol") {
        Protocol();
    } else if (what == "rules") {
        Rules();
    } else {
        // Goes to stderr, so a redirected fixture file never receives this text; the exit code 2
        // tells the calling script that nothing was generated.
        std::fprintf(stderr, "usage: vexo-web-fixtures protocol|rules\n");
        return 2;
    }
    return 0;
}
