// The game server's journal: every event of a table in play is written to it before any
// player hears of it, so that a restarted server can set its tables up again; while the
// journal cannot write, the games wait (see weiqi_server.h).
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "game/game_payload.h"
#include "game/server_archive.h"
#include "vexo/game/weiqi_server.h"

using namespace vexo::game;

// ---- records ------------------------------------------------------------------------------

void vexo::game::HashSeatToken(const uint8_t* token, size_t length, uint8_t out[kTokenHashBytes]) {
    static const bool ready = sodium_init() >= 0;  // thread-safe, idempotent
    (void)ready;
    // SHA-256 writes 32 bytes, so out must have room for that many. A seat record carries this
    // digest and not the token itself.
    crypto_hash_sha256(out, token, length);
}

namespace {

// The bytes are little-endian whatever the host, so a journal does not depend on the machine that
// wrote it.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    PutU32LE(b, v);
    out.insert(out.end(), b, b + 4);
}

// Wall-clock time, since a game's start time has to mean the same after a restart; a steady
// clock's zero point would not.
int64_t UnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A record's fields in order; a read past its end leaves ok false.
struct Reader {
    // Borrowed, not copied: the buffer must outlive the reader.
    const uint8_t* p;
    size_t n;
    // Reading starts behind the header, at the first field of the record's own.
    size_t at = kJournalHeaderBytes;
    // Once false it stays false, so a caller can read all its fields in a row and test ok once at
    // the end.
    bool ok = true;
    uint32_t U32() {
        if (at + 4 > n) {
            ok = false;
            return 0;
        }
        const uint32_t v = GetU32LE(p + at);
        at += 4;
        return v;
    }
    int64_t I64() {
        // The low half comes first, as the writers put it. The two initialisers run from left to
        // right, which arguments of one function call would not be sure to do.
        const uint64_t lo = U32(), hi = U32();
        return int64_t(lo | hi << 32);
    }
    // All or nothing: if k bytes are not left, out is zeroed, so the caller never works on
    // uninitialised memory.
    void Bytes(uint8_t* out, size_t k) {
        if (at + k > n) {
            ok = false;
            std::memset(out, 0, k);
            return;
        }
        std::memcpy(out, p + at, k);
        at += k;
    }
};

// One record of a run of records: its kind, table and bytes; false at the end or at a
// record whose length does not fit.
bool NextRecord(const uint8_t* data, size_t length, size_t& at, uint8_t& kind, uint32_t& table,
                Reader& body) {
    // A clean end and a damaged record both return false and leave at where it was. Callers tell
    // them apart by comparing at with the length.
    if (at + kJournalHeaderBytes > length)
        return false;
    const uint32_t n = GetU32LE(data + at);
    // The length counts the header too. The lower bound guarantees progress, since a length of 0
    // would return the same record for ever. At offset 28 of 40 bytes, a length of 12 just fits
    // and 13 does not.
    if (n < kJournalHeaderBytes || n > kJournalMaxRecordBytes || at + n > length)
        return false;
    kind = data[at + 4];
    table = GetU32LE(data + at + 8);
    // The body is a view of this one record, so reading too many fields fails in the reader and
    // does not run on into the next record.
    body = Reader{data + at, n};
    at += n;
    return true;
}

// Builds a complete record of 32-bit words only. An empty list is allowed and gives a bare header,
// as for a resumed or vanished game.
std::vector<uint8_t> Simple(uint8_t kind, uint32_t table, std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    BeginJournalRecord(out, kind, table);
    for (uint32_t w : words)
        PutU32(out, w);
    FinishJournalRecord(out, 0);
    return out;
}

// Appends to whatever out already holds, hence the remembered start. SeatsOf reads the fields back
// in this same order, so the two have to change together.
void SeatRecordOf(std::vector<uint8_t>& out, uint32_t table, unsigned side, const CGoPlayer* p) {
    const size_t start = out.size();
    BeginJournalRecord(out, kJournalSeat, table);
    PutU32(out, side);
    PutU32(out, p->GetPlayerId());
    PutU32(out, p->ext);
    PutU32(out, p->hasTokenHash ? 1 : 0);
    // Hash and name go in at full width, so every seat record has the same length and needs no
    // inner lengths.
    out.insert(out.end(), p->tokenHash, p->tokenHash + kTokenHashBytes);
    out.insert(out.end(), p->name, p->name + kNameBytes);
    FinishJournalRecord(out, start);
}

std::vector<uint8_t> MoveRecord(uint32_t table, unsigned side, unsigned x, unsigned y, bool pass,
                                int64_t mainLeftMs, uint32_t periodsLeft) {
    // ReplayTable reads these six words in this order. The time left is clamped to fit one word:
    // -5 ms becomes 0, and anything above UINT32_MAX becomes UINT32_MAX.
    return Simple(kJournalMove, table,
                  {side, pass ? 0 : x, pass ? 0 : y, pass ? 1u : 0u,
                   uint32_t(std::clamp<int64_t>(mainLeftMs, 0, UINT32_MAX)), periodsLeft});
}

}  // namespace

int64_t vexo::game::JournalStartMs(const uint8_t* records, size_t length) {
    // A start record holds seven words, 28 bytes. The length is tested first, so an empty run
    // returns 0 without its pointer being read.
    if (length < kJournalHeaderBytes + 28 || records[4] != kJournalStart)
        return 0;
    Reader r{records, length};
    // Skips size, komi, main time, period and number of periods, five words or 20 bytes, to reach
    // the start time.
    r.at = kJournalHeaderBytes + 20;
    return r.I64();
}

// The start time goes in with the table id because a table can hold several games one after
// another, and the id alone would not say which is closed. The halves are in the order Reader::I64
// expects.
std::vector<uint8_t> vexo::game::ClosedRecord(uint32_t tableId, int64_t startUnixMs) {
    std::vector<uint8_t> out;
    BeginJournalRecord(out, kJournalClosed, tableId);
    PutU32(out, uint32_t(uint64_t(startUnixMs)));
    PutU32(out, uint32_t(uint64_t(startUnixMs) >> 32));
    FinishJournalRecord(out, 0);
    return out;
}

void vexo::game::BeginJournalRecord(std::vector<uint8_t>& out, uint8_t kind, uint32_t tableId) {
    // A placeholder for the length, which is not known yet; FinishJournalRecord fills it in.
    PutU32(out, 0);
    out.push_back(kind);
    // Three zero bytes after the kind put the table id at offset 8, where NextRecord looks for it.
    out.insert(out.end(), 3, uint8_t(0));
    PutU32(out, tableId);
}

// Everything from start to the end of out counts as the record, so it must be called before
// another record is begun. For a record begun at 40 in a buffer now 60 long it writes 20.
void vexo::game::FinishJournalRecord(std::vector<uint8_t>& out, size_t start) {
    PutU32LE(out.data() + start, uint32_t(out.size() - start));
}

// ---- writing before announcing --------------------------------------------------------------

bool CWeiQiServer::JournalAppend(const std::vector<uint8_t>& records) {
    // A server without a journal counts each write as done, so callers need no case of their own
    // for it.
    if (journal_ == nullptr)
        return true;
    if (journal_->Append(records.data(), records.size()))
        return true;
    // One failed write stops all games in play, not just the table it was for.
    PauseForStore();
    return false;
}

// Looks at the journal afresh, so a failure is noticed before a request changes anything. It can
// only raise storeDown_; CheckStore is what clears it.
bool CWeiQiServer::StoreRefuses() {
    if (journal_ == nullptr)
        return false;
    if (!storeDown_ && !journal_->Writable())
        PauseForStore();
    return storeDown_;
}

int CWeiQiServer::RefuseForStore(CGoPlayer* p, winSocketEx* s, unsigned request, unsigned gameId) {
    return Refuse(p, s, request, gameId, kWhyStoreFailed);
}

// Plays first and writes afterwards, for events whose outcome is known only once they are tried.
// Returns 1 when played and written, 0 when the table refused it, and -1 when the write failed.
// After -1 the table may have been deleted and replaced, so the caller must drop its pointer.
template <class Play, class Make>
int CWeiQiServer::Kept(CGoInstance* t, Play play, Make make) {
    if (journal_ == nullptr)
        return play() ? 1 : 0;
    // While this is set, what play would send is gathered in held_, so no player hears of an event
    // that may still be taken back.
    holding_ = true;
    const bool accepted = play();
    holding_ = false;
    if (!accepted) {
        ReleaseHeld();
        return 0;
    }
    // Built after play has succeeded, so a refused event leaves no record.
    const std::vector<uint8_t> record = make();
    if (journal_->Append(record.data(), record.size())) {
        ReleaseHeld();
        return 1;
    }
    // Nobody has heard of it: the table goes back to what its journal holds, and then the
    // games (that one as it stands again) pause.
    held_.clear();
    // May delete t and link a fresh table in its place. PauseForStore walks the list, so running
    // it second lets it pause the new table and not the one thrown away.
    Rebuild(t);
    PauseForStore();
    return -1;
}

void CWeiQiServer::ReleaseHeld() {
    // Swapped into a local first, because sending or ending a game may touch held_ while the loop
    // runs. The messages go out in the order they were made.
    std::vector<Held> out;
    out.swap(held_);
    for (Held& h : out) {
        if (h.gameOver) {
            // A held game end carries an EXT_RESULT_T as raw bytes; it is copied out because the
            // byte buffer is not an object of that type.
            EXT_RESULT_T r{};
            std::memcpy(&r, h.data.data(), sizeof r);
            GameOver(r);
        } else if (CGoPlayer* p = GetPlayer(h.playerId)) {
            // The receiver was looked up by id just now, not kept as a pointer, so a player who
            // has left meanwhile is skipped.
            SendTo(p, h.type, h.data.data(), int(h.data.size()));
        }
    }
}

int CWeiQiServer::KeptMove(CGoInstance* t, const EVENT_MOVE_CHESS_T* move,
                           const EVENT_PLAYER_PASS_T* passRecord, int64_t now) {
    // The sender's own record goes on to the players, as it came.
    const bool pass = passRecord != nullptr;
    // Exactly one of the two records must be given; without a pass, move is read unchecked.
    const unsigned side = pass ? passRecord->side : move->side;
    const unsigned x = pass ? 0 : move->x, y = pass ? 0 : move->y;
    // Written before the engine plays it, with the mover's clock as the move will leave
    // it: nothing has to wait. A move the engine refuses stays in the journal; a replay
    // meets the same position and refuses it the same way.
    if (journal_ != nullptr) {
        const EXT_CLOCK_STATE_T c = t->ClockState(now);
        const bool black = side == GO_SIDE_BLACK;
        // A running clock has to be worked out for this moment, while a stopped one still holds
        // its stored value. The result is what the mover has left after thinking, and RestoreClock
        // puts it back on a replay.
        const int64_t main =
            t->IsClockRunning() ? (black ? c.blackMainMs : c.whiteMainMs) : t->MainLeftMs(side);
        const uint32_t periods =
            t->IsClockRunning() ? (black ? c.blackPeriods : c.whitePeriods) : t->PeriodsLeft(side);
        // The engine has not been asked yet, so a failed write leaves the table as it was and,
        // unlike in Kept, nothing needs rebuilding.
        if (!JournalAppend(MoveRecord(t->GetInstanceId(), side, x, y, pass, main, periods)))
            return -1;
    }
    if (pass ? t->HandleSocketPlayerPass(passRecord) == 0 : t->HandleSocketUIMoveChess(move) == 0)
        return 0;
    // Runs only for an accepted move; ReplayTable makes the same call after its engine accepts,
    // which keeps a restored table in step.
    t->AfterPlay(side, x, y, pass, now);
    return 1;
}

// Ending is never refused by the play step, so the result is 1 or -1, and callers need to test
// only for a negative one.
int CWeiQiServer::KeptEnd(CGoInstance* t, uint32_t winner, uint32_t reason, int64_t now) {
    return Kept(
        t,
        [&] {
            t->EndGame(winner, reason, now);
            return true;
        },
        [&] {
            return Simple(kJournalEnd, t->GetInstanceId(), {winner, reason});
        });
}

// A point that MarkGroup turns down gives 0 and writes nothing, so a replay may treat a mark that
// fails as a damaged table.
int CWeiQiServer::KeptMark(CGoInstance* t, unsigned x, unsigned y, bool dead) {
    return Kept(
        t, [&] { return t->MarkGroup(x, y, dead); },
        [&] {
            return Simple(kJournalMark, t->GetInstanceId(), {x, y, dead ? 1u : 0u});
        });
}

// The serial is written too, so that a replay makes the same AcceptMarking call after the same
// marks.
int CWeiQiServer::KeptAccept(CGoInstance* t, unsigned side, uint32_t serial, int64_t now) {
    return Kept(
        t, [&] { return t->AcceptMarking(side, serial, now); },
        [&] {
            return Simple(kJournalAccept, t->GetInstanceId(), {side, serial});
        });
}

int CWeiQiServer::KeptResume(CGoInstance* t) {
    return Kept(
        t,
        [&] {
            t->ResumePlay();
            return true;
        },
        [&] { return Simple(kJournalResume, t->GetInstanceId(), {}); });
}

bool CWeiQiServer::JournalGameStart(CGoInstance* t, CGoPlayer* owner, unsigned ownerSide,
                                    CGoPlayer* joiner, unsigned joinerSide) {
    if (journal_ == nullptr)
        return true;
    // Start and seat records are gathered in one buffer and handed over in a single append. The
    // players come as arguments because the joiner does not sit at the table yet.
    std::vector<uint8_t> out;
    const uint32_t id = t->GetInstanceId();
    // A game without a move starts (again) here; a newcomer at a game with moves only
    // takes a seat. The start time is the archive's, which names the game when the
    // archive says it has written it.
    if (t->GetMoveCount() == 0 || journal_->RecordsOf(id).empty()) {
        // Run before the archive's entry is read, so that a new game's start time can be found
        // there; the time taken below serves when there is no entry.
        NoteGameStart(t);
        int64_t start = UnixMs();
        if (archive_) {
            auto at = archive_->games.find(id);
            if (at != archive_->games.end())
                start = at->second.startUnixMs;
        }
        BeginJournalRecord(out, kJournalStart, id);
        // A negative komi survives the cast: -75 is stored as 4294967221, and ReplayTable's cast
        // to int32_t gives -75 again.
        for (uint32_t w :
             {t->GetGameSize(), uint32_t(t->GetKomi()), t->GetMainTimeS(), t->GetPeriodS(),
              t->GetPeriods(), uint32_t(uint64_t(start)), uint32_t(uint64_t(start) >> 32)})
            PutU32(out, w);
        FinishJournalRecord(out, 0);
    }
    SeatRecordOf(out, id, ownerSide, owner);
    SeatRecordOf(out, id, joinerSide, joiner);
    return JournalAppend(out);
}

void CWeiQiServer::JournalSeatFreed(CGoInstance* t, const CGoPlayer* p) {
    if (journal_ == nullptr || p == nullptr)
        return;
    // Whoever is not in the black seat is taken for white, so p must still be seated at t.
    const unsigned side = t->GetPlayer(GO_SIDE_BLACK) == p ? GO_SIDE_BLACK : GO_SIDE_WHITE;
    // The result is not passed on: a failed write pauses the games, but the player leaves all the
    // same.
    JournalAppend(Simple(kJournalSeatFreed, t->GetInstanceId(), {side}));
}

// Writes the record only and does not touch the table, whereas KeptEnd also carries out the end
// and can take it back.
void CWeiQiServer::JournalEnd(CGoInstance* t, uint32_t winner, uint32_t reason) {
    if (journal_ != nullptr)
        JournalAppend(Simple(kJournalEnd, t->GetInstanceId(), {winner, reason}));
}

void CWeiQiServer::JournalGone(CGoInstance* t) {
    // In a planned restart the tables go away in memory but must stay in the journal, or the next
    // start would not set them up again.
    if (journal_ == nullptr || adjourning_)
        return;
    JournalAppend(Simple(kJournalGone, t->GetInstanceId(), {}));
    JournalClosedWithoutArchive(t->GetInstanceId());
}

void CWeiQiServer::JournalClosedWithoutArchive(unsigned tableId) {
    // With an archive that has a sink, closing is left for later, since the records are still
    // needed until the game is archived. Otherwise nothing else would close them, so it is done
    // here.
    if (journal_ == nullptr || (archive_ && archive_->sink != nullptr))
        return;
    // The start time is read back from the table's own records, so the closing record names just
    // this game; with no records it is 0.
    const std::vector<uint8_t> data = journal_->RecordsOf(tableId);
    JournalAppend(ClosedRecord(tableId, JournalStartMs(data.data(), data.size())));
}

// ---- a store that cannot write --------------------------------------------------------------

void CWeiQiServer::NoticeTo(CGoInstance* t, uint32_t what) {
    uint8_t wire[EXT_SERVER_NOTICE_T::kWireSize];
    Encode(EXT_SERVER_NOTICE_T{kMsgServerNotice, what, t->GetInstanceId(), 0}, wire);
    // An empty seat and a client that does not speak kExtDurable are passed over.
    for (unsigned side : {GO_SIDE_WHITE, GO_SIDE_BLACK}) {
        CGoPlayer* p = t->GetPlayer(side);
        if (p != nullptr && p->Speaks(kExtDurable))
            SendTo(p, kMsgServerNotice, wire, int(sizeof wire));
    }
}

void CWeiQiServer::PauseForStore() {
    // Several failed writes may lead here; only the first pauses the clocks and sends notices.
    if (storeDown_)
        return;
    storeDown_ = true;
    const int64_t now = NowMs();
    unsigned paused = 0;
    for (CGoInstance* t = firstInstance; t != nullptr; t = t->next) {
        // Waiting tables have no running game, and an ended one has no clock left to protect. A
        // game in scoring still counts and is paused.
        if (t->GetStatus() != kGamePlaying || t->GetPhase() == kPhaseEnded)
            continue;
        t->PauseClock(now);
        NoticeTo(t, kNoticeStorePaused);
        ++paused;
    }
    Log("store: the table journal cannot write: " + std::to_string(paused) +
        " games paused, new games refused until it can");
}

void CWeiQiServer::CheckStore() {
    // Does nothing until a pause is in force and the journal can write again, so it can be called
    // at any time.
    if (!storeDown_ || journal_ == nullptr || !journal_->Writable())
        return;
    storeDown_ = false;
    const int64_t now = NowMs();
    unsigned resumed = 0;
    for (CGoInstance* t = firstInstance; t != nullptr; t = t->next) {
        if (t->GetStatus() != kGamePlaying || t->GetPhase() == kPhaseEnded)
            continue;
        // A game with an empty seat keeps its clock stopped; it starts when someone sits down.
        if (t->GetPlayer(GO_SIDE_BLACK) != nullptr && t->GetPlayer(GO_SIDE_WHITE) != nullptr)
            t->StartClock(now);
        NoticeTo(t, kNoticeStoreBack);
        ++resumed;
    }
    Log("store: the table journal writes again: " + std::to_string(resumed) + " games go on");
}

// ---- a planned restart ----------------------------------------------------------------------

bool CWeiQiServer::Adjourn(unsigned timeoutMs) {
    // Only asks; the work is done in DoAdjourn, which must run on another thread. Called from the
    // server's own thread, this would just sleep until the deadline.
    adjournAsked_.store(true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!adjournDone_.load()) {
        // Giving up does not withdraw the request: adjournAsked_ stays set, and DoAdjourn may
        // still carry it out later.
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void CWeiQiServer::DoAdjourn() {
    if (!adjournAsked_.load() || adjournDone_.load())
        return;
    // Set before anything is announced: from here JournalGone writes nothing. Without a journal
    // there is nothing to preserve and it stays false.
    adjourning_ = journal_ != nullptr;
    uint8_t wire[EXT_SERVER_NOTICE_T::kWireSize];
    // The notice is not about a single table, so its table id is 0. The grace time goes out in
    // whole seconds: 90500 ms is told as 90.
    Encode(EXT_SERVER_NOTICE_T{kMsgServerNotice, kNoticeRestarting, 0, graceMs_ / 1000}, wire);
    unsigned told = 0;
    for (CGoPlayer* p = firstPlayer; p != nullptr; p = p->next) {
        // A restored player who has not come back yet has no socket and cannot be told.
        if (p->Speaks(kExtDurable) && p->GetSocket() != nullptr) {
            SendTo(p, kMsgServerNotice, wire, int(sizeof wire));
            ++told;
        }
    }
    Log("restarting: " + std::to_string(instanceCount) + " tables adjourned, " +
        std::to_string(told) + " players told");
    // Set last, so that Adjourn reports success only after the notices have been handed to SendTo.
    adjournDone_.store(true);
}

// ---- setting tables up again ----------------------------------------------------------------

CGoInstance* CWeiQiServer::ReplayTable(const uint8_t* data, size_t length, CGoPlayer* seats[3],
                                       std::string& why, int64_t now, bool& gone) {
    // Plays a table's records through the same engine calls as the live game. On failure it
    // returns null with why filled in; the players in seats, indexed by side, belong to the caller
    // either way.
    gone = false;
    size_t at = 0;
    uint8_t kind = 0;
    uint32_t id = 0;
    Reader r{data, 0};
    // The start record must come first, since the board size and the terms are needed to make the
    // table.
    if (!NextRecord(data, length, at, kind, id, r) || kind != kJournalStart) {
        why = "no start record";
        return nullptr;
    }
    const uint32_t size = r.U32();
    const int32_t komi = int32_t(r.U32());
    const uint32_t mainS = r.U32(), periodS = r.U32(), periods = r.U32();
    // The values come from storage, so they are held to the limits before a board is built from
    // them. A short record fails here too, through r.ok.
    if (!r.ok || !IsValidBoardSize(size) || komi < -kMaxKomiTenths || komi > kMaxKomiTenths ||
        mainS > kMaxMainTimeS || periodS > kMaxPeriodS || periods > kMaxPeriods) {
        why = "a start record out of range";
        return nullptr;
    }
    // Owned by the smart pointer until the end, so each early return frees the half-built table.
    auto t = std::make_unique<CGoInstance>(int(size), id);
    t->Init();
    t->SetTerms(komi, mainS, periodS, periods);
    t->whitePlayer = seats[GO_SIDE_WHITE];
    t->blackPlayer = seats[GO_SIDE_BLACK];
    t->SetStatus(kGamePlaying);
    // Used only in the error text; the start record was number 0.
    size_t index = 1;
    for (uint32_t table = 0; NextRecord(data, length, at, kind, table, r); ++index) {
        bool ok = table == id;
        if (kind == kJournalMove) {
            const uint32_t side = r.U32(), x = r.U32(), y = r.U32(), pass = r.U32();
            const uint32_t main = r.U32(), left = r.U32();
            // The record must fit the position reached so far: right side to move, still in play,
            // and a point on the board unless it is a pass. Otherwise the table is given up as not
            // replaying.
            ok = ok && r.ok && IsValidSide(side) && side == t->GetSideToMove() &&
                 t->GetPhase() == kPhasePlay && (pass == 1 || IsOnBoard(x, y, size));
            // A move the engine refuses was refused when it was made, too: it is passed by.
            bool played = false;
            if (ok && pass == 1) {
                EVENT_PLAYER_PASS_T record{kMsgPlayerPass, 0, side, id};
                played = t->HandleSocketPlayerPass(&record) != 0;
            } else if (ok) {
                EVENT_MOVE_CHESS_T record{kMsgMoveChess, side, x, y, 0, id, 0};
                played = t->HandleSocketUIMoveChess(&record) != 0;
            }
            if (played) {
                t->AfterPlay(side, x, y, pass == 1, now);
                // AfterPlay has just worked with the time of the replay, so the mover's clock is
                // set afterwards to what the record says was left.
                t->RestoreClock(side, main, left);
            }
        } else if (kind == kJournalMark) {
            const uint32_t x = r.U32(), y = r.U32(), dead = r.U32();
            // MarkGroup comes last in the chain, so it is not called for a record that is short or
            // belongs to another table.
            ok = ok && r.ok && dead <= 1 && t->MarkGroup(x, y, dead == 1);
        } else if (kind == kJournalAccept) {
            const uint32_t side = r.U32(), serial = r.U32();
            ok = ok && r.ok && t->AcceptMarking(side, serial, now);
        } else if (kind == kJournalResume) {
            ok = ok && t->GetPhase() == kPhaseScoring;
            if (ok)
                t->ResumePlay();
        } else if (kind == kJournalEnd) {
            const uint32_t winner = r.U32(), reason = r.U32();
            // Accepts only an end by resignation or on time, and only once. A game settled by
            // scoring reaches its end through the accept records.
            ok = ok && r.ok && t->GetPhase() != kPhaseEnded && winner <= GO_SIDE_BLACK &&
                 (reason == kEndResign || reason == kEndTime);
            if (ok)
                t->EndGame(winner, reason, now);
        } else if (kind == kJournalGone) {
            // Only noted; the remaining records are still replayed, so the caller gets the final
            // position as well.
            gone = true;
        } else if (kind != kJournalSeat && kind != kJournalSeatFreed) {
            // Seat records are passed over because the players are already in seats. A kind not
            // known here fails the table, since skipping it could leave a wrong position.
            ok = false;
        }
        if (!ok) {
            why = "record " + std::to_string(index) + " (kind " + std::to_string(kind) +
                  ") does not replay";
            // The seats are emptied before the table is destroyed, so that its destructor cannot
            // reach players who belong to the caller.
            t->whitePlayer = t->blackPlayer = nullptr;
            return nullptr;
        }
    }
    // The loop also stops at a record whose length does not fit. Only at == length shows that
    // everything was read.
    if (at != length) {
        why = "a damaged record";
        t->whitePlayer = t->blackPlayer = nullptr;
        return nullptr;
    }
    return t.release();
}

namespace {

// Indexed by side, so slot 0 stays unused and white and black have 1 and 2, as in the seats array
// of ReplayTable.
struct TableSeats {
    bool present[3] = {};
    uint32_t playerId[3] = {}, ext[3] = {}, hasHash[3] = {};
    uint8_t hash[3][kTokenHashBytes] = {};
    char name[3][kNameBytes] = {};
    bool valid = true;
};

// The seats as the table's last seat records leave them.
TableSeats SeatsOf(const std::vector<uint8_t>& data) {
    TableSeats s;
    size_t at = 0;
    uint8_t kind = 0;
    uint32_t table = 0;
    Reader r{data.data(), 0};
    while (NextRecord(data.data(), data.size(), at, kind, table, r)) {
        if (kind != kJournalSeat && kind != kJournalSeatFreed)
            continue;
        const uint32_t side = r.U32();
        if (!IsValidSide(side)) {
            s.valid = false;
            continue;
        }
        if (kind == kJournalSeatFreed) {
            // The old id and name stay in their slots; present is what says whether they count.
            s.present[side] = false;
            continue;
        }
        s.playerId[side] = r.U32();
        s.ext[side] = r.U32();
        s.hasHash[side] = r.U32();
        r.Bytes(s.hash[side], kTokenHashBytes);
        r.Bytes(reinterpret_cast<uint8_t*>(s.name[side]), kNameBytes);
        // The name comes from storage and may lack its end, so it is cut off before it is read as
        // a string.
        s.name[side][kNameBytes - 1] = '\0';
        // A short record, a player id of 0 or an unacceptable name leaves the seat empty.
        s.present[side] = r.ok && s.playerId[side] != 0 && IsValidName(s.name[side]);
        s.valid = s.valid && s.present[side];
    }
    return s;
}

}  // namespace

// Works in stages: split the journal into one run of records per game, replay each run with its
// seats, then archive the finished games and link the others with their clocks started. Returns
// how many tables are back in play; one that cannot be replayed is logged and left out.
unsigned CWeiQiServer::RestoreTables(const std::vector<uint8_t>& records, int64_t restartGraceMs) {
    std::map<uint32_t, std::vector<uint8_t>> tables;
    // Earlier games of a table that started again (their archiving not yet confirmed).
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> earlier;
    size_t at = 0;
    uint8_t kind = 0;
    uint32_t table = 0;
    Reader r{records.data(), 0};
    // Raised to the highest ids met in any record, including those of closed or damaged tables, so
    // that new tables and players do not get a number already used.
    unsigned lastGame = nextGameId, lastPlayer = nextPlayerId;
    while (true) {
        // Remembered so that the record can be copied whole, header included, as ReplayTable reads
        // it.
        const size_t from = at;
        if (!NextRecord(records.data(), records.size(), at, kind, table, r))
            break;
        if (kind == kJournalIds) {
            lastGame = std::max(lastGame, r.U32());
            lastPlayer = std::max(lastPlayer, r.U32());
            continue;
        }
        lastGame = std::max(lastGame, table);
        if (kind == kJournalClosed)
            continue;  // the journal has dropped what it closes
        // A second start for the same table means a new game there: starts for tables 7, 8 and 7
        // again give three runs, with the first 7 moved to earlier.
        if (kind == kJournalStart && tables.count(table) != 0) {
            earlier.emplace_back(table, std::move(tables[table]));
            tables.erase(table);
        }
        // Records of a table for which no start was seen are dropped, since there is no board to
        // play them on.
        if (kind == kJournalStart || tables.count(table) != 0) {
            std::vector<uint8_t>& t = tables[table];
            t.insert(t.end(), records.begin() + ptrdiff_t(from), records.begin() + ptrdiff_t(at));
        }
    }
    if (at != records.size())
        Log("restore: the journal's records end in a damaged one; what came before is used");
    const int64_t now = NowMs();
    unsigned restored = 0;
    // The earlier games go first, so those already over are dealt with before the later game takes
    // the same table id.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> all = std::move(earlier);
    for (auto& [id, data] : tables)
        all.emplace_back(id, std::move(data));
    for (auto& [id, data] : all) {
        TableSeats seats = SeatsOf(data);
        CGoPlayer* players[3] = {};
        for (unsigned side : {GO_SIDE_WHITE, GO_SIDE_BLACK}) {
            if (!seats.present[side])
                continue;
            lastPlayer = std::max(lastPlayer, seats.playerId[side]);
            // Made without a socket: the player holds the seat but has no connection until it is
            // claimed.
            auto* p = new CGoPlayer(side, seats.name[side], nullptr, seats.playerId[side], 0);
            p->ext = seats.ext[side];
            p->hasTokenHash = seats.hasHash[side] != 0;
            std::memcpy(p->tokenHash, seats.hash[side], kTokenHashBytes);
            p->SetInstanceId(id);
            p->SetStatus(kPlayerPlaying);
            players[side] = p;
        }
        std::string why;
        bool gone = false;
        CGoInstance* t = ReplayTable(data.data(), data.size(), players, why, now, gone);
        const bool over = gone || (t != nullptr && t->GetPhase() == kPhaseEnded);
        // A finished game is not linked, so its table id may be in use by a later one. The player
        // ids must be free in both cases. An empty seat asks for id 0, which SeatsOf does not
        // accept as a player.
        const bool ids = (over || GetGoInstance(int(id)) == nullptr) &&
                         GetPlayer(players[1] ? players[1]->GetPlayerId() : 0) == nullptr &&
                         GetPlayer(players[2] ? players[2]->GetPlayerId() : 0) == nullptr;
        if (t == nullptr || !ids) {
            Log("restore: table " + std::to_string(id) +
                " is left out: " + (t == nullptr ? why : std::string("its ids are in use")));
            delete players[1];
            delete players[2];
            if (t != nullptr) {
                // The players have just been deleted, so the seats must be cleared before the
                // table's destructor runs.
                t->whitePlayer = t->blackPlayer = nullptr;
                delete t;
            }
            continue;
        }
        if (archive_) {
            Reader start{data.data(), data.size()};
            start.at = kJournalHeaderBytes + 20;
            // The entry is filled before ArchiveTable can run, so that the start time and names
            // are the original ones and not those of the restart.
            ArchiveLink::Started& g = archive_->games[id];
            g.startUnixMs = start.I64();
            for (unsigned side : {GO_SIDE_WHITE, GO_SIDE_BLACK}) {
                if (players[side] != nullptr)
                    (side == GO_SIDE_BLACK ? g.blackName : g.whiteName) =
                        std::string(players[side]->name);
            }
        }
        if (over) {
            // Over before it was archived: archived now, and the table is not set up.
            if (archive_ && (t->GetPhase() == kPhaseEnded || t->GetMoveCount() > 0)) {
                // Reached by a game that ended or had moves when it vanished; one that went
                // without a move is not archived.
                restoring_ = true;
                ArchiveTable(t);
                restoring_ = false;
            }
            if (!archive_ || archive_->sink == nullptr)
                JournalAppend(ClosedRecord(id, JournalStartMs(data.data(), data.size())));
            if (archive_)
                archive_->games.erase(id);
            t->whitePlayer = t->blackPlayer = nullptr;
            delete t;
            delete players[1];
            delete players[2];
            continue;
        }
        // Linked only now, after the replay and the id checks, so a table left out never shows in
        // the list.
        AddGoInstance(t);
        const bool both = players[1] != nullptr && players[2] != nullptr;
        for (CGoPlayer* p : {players[1], players[2]}) {
            if (p == nullptr)
                continue;
            // A seat nobody can reclaim (no token) goes at the first tick, as a broken
            // connection does.
            p->awayUntilMs = p->hasTokenHash && graceMs_ > 0 ? now + graceMs_ : now;
            AddPlayer(p);
            // An account's seat is its account's still (only its token takes it back), so
            // that a game restored or taken over is rated when it ends.
            VouchIfAccount(p);
        }
        // With one seat empty the table waits for an opponent, and its clock stays stopped until
        // OnJoinGameRsp starts it.
        t->SetStatus(both ? kGamePlaying : kGameWaiting);
        if (both)
            t->StartClock(now + restartGraceMs);  // the side to move's clock stands a while
        ++restored;
    }
    // Only ever raised: if the journal knows game 41 and the counter stands at 12, it becomes 41.
    nextGameId = std::max(nextGameId, lastGame);
    nextPlayerId = std::max(nextPlayerId, lastPlayer);
    Log("restore: " + std::to_string(restored) + " tables in play set up again");
    return restored;
}

// Replaces a table by a fresh one replayed from its journal, which undoes an event that could not
// be written. It returns the table now in the list; if the replay fails that is t itself,
// unchanged. On success t is deleted.
CGoInstance* CWeiQiServer::Rebuild(CGoInstance* t) {
    const std::vector<uint8_t> data = journal_->RecordsOf(t->GetInstanceId());
    // The same player objects are seated at the new table, so connections and ids are untouched.
    // Slot 0 is unused, as elsewhere.
    CGoPlayer* seats[3] = {nullptr, t->whitePlayer, t->blackPlayer};
    std::string why;
    bool gone = false;
    const int64_t now = NowMs();
    CGoInstance* fresh = ReplayTable(data.data(), data.size(), seats, why, now, gone);
    if (fresh == nullptr) {
        Log("store: table " + std::to_string(t->GetInstanceId()) +
            " cannot be set back to its journal (" + why + ")");
        return t;
    }
    // The replay leaves the status at playing, and the journal knows nothing of observers, so both
    // are carried over from the old table.
    fresh->SetStatus(t->GetStatus());
    for (CGoPlayer* o : t->GetObservers())
        fresh->AddObserver(o);
    // The old table leaves the list before the new one enters, so two tables with the same id are
    // never linked at once.
    RemoveGoInstance(t);
    DetachDispatcher(t);
    t->DetachDispatcher(this);
    // Both tables point to the same players here; emptying the old seats keeps the delete from
    // affecting those who now sit at the new one.
    t->whitePlayer = t->blackPlayer = nullptr;
    delete t;
    AddGoInstance(fresh);
    return fresh;
}
