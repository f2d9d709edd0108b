// The variable-sized extension records: snapshot, lobby list and chat lines.
#include "vexo/game/protocol_ext.h"

#include <algorithm>

#include "core/alloc_boundary.h"
#include "vexo/game/handicap.h"

namespace vexo::game {

namespace {

// Signed values travel as their 32-bit pattern, so -65 goes out as 0xFFFFFFBF and GetI32 gives -65
// back.
void PutI32(WireWriter& w, int32_t v) {
    w.u32(uint32_t(v));
}
int32_t GetI32(WireReader& r) {
    uint32_t u;
    r.u32(u);
    return int32_t(u);
}
// The reader is built from a start pointer with no end, so callers must have checked the length
// before reading through it.
uint32_t GetU32(WireReader& r) {
    uint32_t u;
    r.u32(u);
    return u;
}

// SGF text: clean UTF-8 apart from line ends, which a record may hold.
bool IsCleanUtf8Text(const std::string& text) {
    size_t start = 0;
    // Runs one step past the last character so that the final line is checked too. For "ab\nc" the
    // pieces are two bytes from 0, found at i = 2, and one byte from 3, found at i = 4.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            if (!IsCleanUtf8(text.data() + start, i - start))
                return false;
            start = i + 1;
        }
    }
    return true;
}

// Both limits are included, and a negative komi is as good as a positive one.
bool KomiInRange(int32_t komi) {
    return komi >= -kMaxKomiTenths && komi <= kMaxKomiTenths;
}

// Reads a name field and insists on clean text, zero after the terminator.
bool ReadName(WireReader& r, char* out) {
    // The field is consumed even when the name is refused, so the decoders give up on false rather
    // than read on.
    r.name(out);
    return IsValidName(out);
}

}  // namespace

// Writes the fixed part, then the board, then four bytes per move. The buffer gets its full size
// first and the writer knows no end, so a field added here needs a matching change in kFixedSize
// and in DecodeSnapshot, which reads in the same order.
std::vector<uint8_t> EncodeSnapshot(const EXT_SNAPSHOT_T& s) {
    // Moves beyond the limit are left off the end. The count field below carries this same number,
    // since the decoder derives the expected length from it.
    const size_t moves = std::min<size_t>(s.moves.size(), kMaxSnapshotMoves);
    std::vector<uint8_t> out(EXT_SNAPSHOT_T::kFixedSize + s.board.size() + 4 * moves);
    WireWriter w{out.data()};
    for (uint32_t v : {uint32_t(kMsgSnapshot), s.gameId, s.size, s.status, s.phase, s.sideToMove,
                       s.koX, s.koY, s.prisonersBlack, s.prisonersWhite})
        w.u32(v);
    PutI32(w, s.komi);
    w.u32(s.blackId);
    w.u32(s.whiteId);
    w.name(s.blackName);
    w.name(s.whiteName);
    w.u32(s.observers);
    // VisitFields is called with the writer here and with the reader in DecodeSnapshot, which
    // keeps the clock's field order the same both ways. It gets a copy because s is const.
    EXT_CLOCK_STATE_T clock = s.clock;
    VisitFields(w, clock);
    w.u32(s.winner);
    w.u32(s.reason);
    PutI32(w, s.margin);
    w.u32(uint32_t(moves));
    w.bytes(s.board.data(), s.board.size());
    for (size_t i = 0; i < moves; ++i) {
        const EXT_MOVE_T& m = s.moves[i];
        for (uint8_t b : {m.side, m.x, m.y, m.pass})
            w.u8(b);
    }
    return out;
}

// Checks come in the order that makes the next read possible: the fixed length, the fields, the
// exact total length, then the board and the moves. Everything lands in a local snapshot, so out
// keeps its old value on any refusal.
bool DecodeSnapshot(const uint8_t* in, size_t length, EXT_SNAPSHOT_T& out) {
    if (in == nullptr || length < EXT_SNAPSHOT_T::kFixedSize)
        return false;
    EXT_SNAPSHOT_T s;
    WireReader r{in};
    if (GetU32(r) != kMsgSnapshot)
        return false;
    for (uint32_t* v : {&s.gameId, &s.size, &s.status, &s.phase, &s.sideToMove, &s.koX, &s.koY,
                        &s.prisonersBlack, &s.prisonersWhite})
        r.u32(*v);
    s.komi = GetI32(r);
    r.u32(s.blackId);
    r.u32(s.whiteId);
    if (!ReadName(r, s.blackName) || !ReadName(r, s.whiteName))
        return false;
    r.u32(s.observers);
    VisitFields(r, s.clock);
    r.u32(s.winner);
    r.u32(s.reason);
    s.margin = GetI32(r);
    const uint32_t moves = GetU32(r);
    // The size is tested first because the length formula uses it. A 19-line board with 10 moves
    // must be exactly kFixedSize + 361 + 40 bytes, so a short or padded record is refused before
    // the board is allocated.
    if (!IsValidBoardSize(s.size) || s.phase > kPhaseEnded || s.sideToMove > GO_SIDE_BLACK ||
        s.winner > GO_SIDE_BLACK || s.reason > kEndScore || !KomiInRange(s.komi) ||
        moves > kMaxSnapshotMoves ||
        length != EXT_SNAPSHOT_T::kFixedSize + size_t(s.size) * s.size + 4 * size_t(moves)) {
        return false;
    }
    // No ko is written as all ones in both coordinates. With only one of them set so, the pair
    // counts as a point and the board check below decides.
    const bool koNone = s.koX == 0xFFFFFFFFu && s.koY == 0xFFFFFFFFu;
    if (!koNone && !IsOnBoard(s.koX, s.koY, s.size))
        return false;
    s.board.resize(size_t(s.size) * s.size);
    r.bytes(s.board.data(), s.board.size());
    // A cell holds a side value, and GO_SIDE_BLACK is the highest one accepted.
    for (uint8_t b : s.board) {
        if (b > GO_SIDE_BLACK)
            return false;
    }
    s.moves.resize(moves);
    for (EXT_MOVE_T& m : s.moves) {
        r.u8(m.side);
        r.u8(m.x);
        r.u8(m.y);
        r.u8(m.pass);
        // A pass has no point, so its x and y are not checked; a stone must lie on this snapshot's
        // board.
        if (!IsValidSide(m.side) || m.pass > 1 || (m.pass == 0 && !IsOnBoard(m.x, m.y, s.size)))
            return false;
    }
    out = std::move(s);
    return true;
}

// The total is sent beside the number of entries that follow, so a reader can tell a partial list
// from a whole one.
std::vector<uint8_t> EncodeLobby(uint32_t total, const std::vector<EXT_LOBBY_ENTRY_T>& entries) {
    std::vector<uint8_t> out(12 + entries.size() * EXT_LOBBY_ENTRY_T::kWireSize);
    WireWriter w{out.data()};
    w.u32(kMsgListExtRsp);
    w.u32(total);
    w.u32(uint32_t(entries.size()));
    for (const EXT_LOBBY_ENTRY_T& e : entries) {
        for (uint32_t v : {e.gameId, e.size, e.status, e.phase})
            w.u32(v);
        PutI32(w, e.komi);
        for (uint32_t v : {e.observers, e.blackId, e.whiteId, e.mainTimeS, e.periodS, e.periods})
            w.u32(v);
        w.name(e.blackName);
        w.name(e.whiteName);
    }
    return out;
}

bool DecodeLobby(const uint8_t* in, size_t length, uint32_t& total,
                 std::vector<EXT_LOBBY_ENTRY_T>& out) {
    if (in == nullptr || length < 12)
        return false;
    WireReader r{in};
    if (GetU32(r) != kMsgListExtRsp)
        return false;
    const uint32_t all = GetU32(r);
    const uint32_t n = GetU32(r);
    // A list cannot hold more tables than the total it claims: 20 entries of 50 pass, 20 of 10 do
    // not. Limiting n also bounds the vector allocated below.
    if (n > kMaxListedTables || n > all || length != 12 + size_t(n) * EXT_LOBBY_ENTRY_T::kWireSize)
        return false;
    std::vector<EXT_LOBBY_ENTRY_T> entries(n);
    for (EXT_LOBBY_ENTRY_T& e : entries) {
        for (uint32_t* v : {&e.gameId, &e.size, &e.status, &e.phase})
            r.u32(*v);
        e.komi = GetI32(r);
        for (uint32_t* v :
             {&e.observers, &e.blackId, &e.whiteId, &e.mainTimeS, &e.periodS, &e.periods})
            r.u32(*v);
        // One bad entry refuses the whole list; total and out are written only after the loop.
        if (!ReadName(r, e.blackName) || !ReadName(r, e.whiteName) || !IsValidBoardSize(e.size) ||
            e.phase > kPhaseEnded || !KomiInRange(e.komi)) {
            return false;
        }
    }
    total = all;
    out = std::move(entries);
    return true;
}

// The text goes out with its byte length and no terminator, so the length field is what ends it.
std::vector<uint8_t> EncodeSay(uint32_t gameId, const std::string& text) {
    std::vector<uint8_t> out(kSayFixedSize + text.size());
    WireWriter w{out.data()};
    w.u32(kMsgSay);
    w.u32(gameId);
    w.u32(uint32_t(text.size()));
    w.bytes(text.data(), text.size());
    return out;
}

bool DecodeSay(const uint8_t* in, size_t length, EXT_CHAT_T& out) {
    if (in == nullptr || length < kSayFixedSize)
        return false;
    WireReader r{in};
    r.p += 4;  // the type
    EXT_CHAT_T c;
    r.u32(c.gameId);
    const uint32_t n = GetU32(r);
    // The limit on n comes before the sum. The length must then match exactly, which guarantees
    // that n bytes lie behind the fixed part.
    if (n > kMaxChatBytes || length != kSayFixedSize + n)
        return false;
    c.text.assign(reinterpret_cast<const char*>(r.p), n);
    out = std::move(c);
    return true;
}

// The name stands between the length field and the text, which keeps the text last and the fixed
// part in one piece.
std::vector<uint8_t> EncodeChat(const EXT_CHAT_T& c) {
    std::vector<uint8_t> out(kChatFixedSize + c.text.size());
    WireWriter w{out.data()};
    w.u32(kMsgChat);
    w.u32(c.gameId);
    w.u32(c.fromId);
    w.u32(uint32_t(c.text.size()));
    w.name(c.fromName);
    w.bytes(c.text.data(), c.text.size());
    return out;
}

bool DecodeChat(const uint8_t* in, size_t length, EXT_CHAT_T& out) {
    if (in == nullptr || length < kChatFixedSize)
        return false;
    WireReader r{in};
    if (GetU32(r) != kMsgChat)
        return false;
    EXT_CHAT_T c;
    r.u32(c.gameId);
    r.u32(c.fromId);
    const uint32_t n = GetU32(r);
    // The order matters: the length test makes sure the name is there to read, and ReadName moves
    // r.p past it, so that r.p stands at the text for the assign below.
    if (n > kMaxChatBytes || length != kChatFixedSize + n || !ReadName(r, c.fromName))
        return false;
    c.text.assign(reinterpret_cast<const char*>(r.p), n);
    // Chat text is one line: unlike SGF, it goes straight to IsCleanUtf8 without being split at
    // line ends.
    if (!IsCleanUtf8(c.text.data(), c.text.size()))
        return false;
    out = std::move(c);
    return true;
}

// ---- the archive --------------------------------------------------------------------------

static std::vector<uint8_t> EncodeHistoryBody(const std::vector<EXT_HISTORY_ENTRY_T>& entries,
                                              bool more) {
    // The list is cut at the limit DecodeHistory accepts. The more flag is the caller's and is not
    // set by this cut.
    const size_t n = std::min<size_t>(entries.size(), kMaxHistoryEntries);
    std::vector<uint8_t> out(12 + n * EXT_HISTORY_ENTRY_T::kWireSize);
    WireWriter w{out.data()};
    w.u32(kMsgHistoryRsp);
    w.u32(uint32_t(n));
    w.u32(more ? 1 : 0);
    for (size_t i = 0; i < n; ++i) {
        const EXT_HISTORY_ENTRY_T& e = entries[i];
        w.u32(e.archiveId);
        w.u32(e.size);
        PutI32(w, e.komi);
        w.u32(e.winner);
        w.u32(e.reason);
        PutI32(w, e.margin);
        for (uint32_t v : {e.moves, e.startS, e.endS})
            w.u32(v);
        w.name(e.blackName);
        w.name(e.whiteName);
    }
    return out;
}

static bool DecodeHistoryBody(const uint8_t* in, size_t length,
                              std::vector<EXT_HISTORY_ENTRY_T>& out, bool& more) {
    if (in == nullptr || length < 12)
        return false;
    WireReader r{in};
    if (GetU32(r) != kMsgHistoryRsp)
        return false;
    const uint32_t n = GetU32(r);
    const uint32_t moreFlag = GetU32(r);
    // The flag must be 0 or 1, so that a given answer has one encoding. The header is type, count
    // and flag, 12 bytes, followed by whole entries.
    if (n > kMaxHistoryEntries || moreFlag > 1 ||
        length != 12 + size_t(n) * EXT_HISTORY_ENTRY_T::kWireSize) {
        return false;
    }
    std::vector<EXT_HISTORY_ENTRY_T> entries(n);
    for (EXT_HISTORY_ENTRY_T& e : entries) {
        r.u32(e.archiveId);
        r.u32(e.size);
        e.komi = GetI32(r);
        r.u32(e.winner);
        r.u32(e.reason);
        e.margin = GetI32(r);
        for (uint32_t* v : {&e.moves, &e.startS, &e.endS})
            r.u32(*v);
        // Both names are read before the other fields are judged. An archive id of 0 is refused
        // along with sizes, results and komi out of range.
        if (!ReadName(r, e.blackName) || !ReadName(r, e.whiteName) || !IsValidBoardSize(e.size) ||
            e.winner > GO_SIDE_BLACK || e.reason > kEndScore || !KomiInRange(e.komi) ||
            e.archiveId == 0) {
            return false;
        }
        // Nothing behind a terminator is kept.
        CopyNameText(e.blackName, e.blackName);
        CopyNameText(e.whiteName, e.whiteName);
    }
    // The entries and the flag change together, after the last check.
    out = std::move(entries);
    more = moreFlag == 1;
    return true;
}

static std::vector<uint8_t> EncodeFetchedBody(uint32_t archiveId, bool found,
                                              const std::string& sgf) {
    // A game that was not found carries no text, whatever sgf holds; DecodeFetchedBody refuses a
    // record that breaks this.
    const size_t n = found ? std::min<size_t>(sgf.size(), kMaxFetchedSgfBytes) : 0;
    std::vector<uint8_t> out(kFetchedFixedSize + n);
    WireWriter w{out.data()};
    w.u32(kMsgFetchGameRsp);
    w.u32(archiveId);
    w.u32(found ? 1 : 0);
    w.u32(uint32_t(n));
    w.bytes(sgf.data(), n);
    return out;
}

static bool DecodeFetchedBody(const uint8_t* in, size_t length, uint32_t& archiveId, bool& found,
                              std::string& sgf) {
    if (in == nullptr || length < kFetchedFixedSize)
        return false;
    WireReader r{in};
    if (GetU32(r) != kMsgFetchGameRsp)
        return false;
    const uint32_t id = GetU32(r);
    const uint32_t f = GetU32(r);
    const uint32_t n = GetU32(r);
    // Not found together with a text is a contradiction and is refused. Otherwise the length must
    // be the fixed part plus n, so the string built below stays inside the input.
    if (f > 1 || n > kMaxFetchedSgfBytes || (f == 0 && n != 0) || length != kFetchedFixedSize + n)
        return false;
    std::string text(reinterpret_cast<const char*>(r.p), n);
    // SGF may span several lines, so it is checked line by line here.
    if (!IsCleanUtf8Text(text))
        return false;
    archiveId = id;
    found = f == 1;
    sgf = std::move(text);
    return true;
}

// No std::bad_alloc leaves the library: an encoder gives an empty payload, a decoder false.
std::vector<uint8_t> EncodeHistory(const std::vector<EXT_HISTORY_ENTRY_T>& entries, bool more) {
    // OnBadAlloc takes the value to give back when memory runs out and the work to try. An empty
    // payload cannot be mistaken for an empty list, which still has its 12-byte header.
    return core::OnBadAlloc(std::vector<uint8_t>(),
                            [&] { return EncodeHistoryBody(entries, more); });
}
bool DecodeHistory(const uint8_t* in, size_t length, std::vector<EXT_HISTORY_ENTRY_T>& out,
                   bool& more) {
    // The body sets out and more as its last steps, so running out of memory while building the
    // entries leaves the caller's values alone.
    return core::OnBadAlloc(false, [&] { return DecodeHistoryBody(in, length, out, more); });
}
std::vector<uint8_t> EncodeFetched(uint32_t archiveId, bool found, const std::string& sgf) {
    return core::OnBadAlloc(std::vector<uint8_t>(),
                            [&] { return EncodeFetchedBody(archiveId, found, sgf); });
}
bool DecodeFetched(const uint8_t* in, size_t length, uint32_t& archiveId, bool& found,
                   std::string& sgf) {
    return core::OnBadAlloc(false,
                            [&] { return DecodeFetchedBody(in, length, archiveId, found, sgf); });
}

std::vector<uint8_t> EncodeLobbyHandicaps(const std::vector<EXT_LOBBY_HANDICAP_T>& h) {
    // Eight header bytes, then eight per table: three tables make 8 + 3 * 8 = 32.
    return core::OnBadAlloc(std::vector<uint8_t>(), [&] {
        const size_t n = std::min<size_t>(h.size(), kMaxListedTables);
        std::vector<uint8_t> out(8 + n * 8);
        WireWriter w{out.data()};
        w.u32(kMsgLobbyHandicaps);
        w.u32(uint32_t(n));
        for (size_t i = 0; i < n; ++i) {
            w.u32(h[i].gameId);
            w.u32(h[i].stones);
        }
        return out;
    });
}

bool DecodeLobbyHandicaps(const uint8_t* in, size_t length,
                          std::vector<EXT_LOBBY_HANDICAP_T>& out) {
    if (in == nullptr || length < 8)
        return false;
    WireReader r{in};
    // Declarators are evaluated from left to right, so the type is read before the count, as they
    // lie on the wire.
    const uint32_t type = GetU32(r), n = GetU32(r);
    if (type != kMsgLobbyHandicaps || n > kMaxListedTables || length != 8 + size_t(n) * 8)
        return false;
    return core::OnBadAlloc(false, [&] {
        std::vector<EXT_LOBBY_HANDICAP_T> list(n);
        for (EXT_LOBBY_HANDICAP_T& e : list) {
            r.u32(e.gameId);
            r.u32(e.stones);
            // Zero stones is refused too, although IsValidHandicap accepts it: a table without
            // handicap has no place in this list.
            if (e.gameId == 0 || e.stones < kMinHandicap || e.stones > kMaxHandicap)
                return false;
        }
        // Reached only when every entry has passed; until then out still holds what the caller put
        // there.
        out = std::move(list);
        return true;
    });
}

}  // namespace vexo::game
