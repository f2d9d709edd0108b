// vexo-server's table journal in PostgreSQL: the writes, the read back at start, and the
// thread that connects again when the database went away.
#include "archive/table_journal_pg.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <random>
#include <thread>

#include "archive/journal_tables.h"
#include "archive/pg_schema.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/game/protocol.h"

namespace vexo::app {

namespace {

// The identity column seq gives the rows the order in which they are read back. The (table_id,
// start_ms) index serves the closing of one game and the reading of one table, the batch index the
// undoing of one Append. CHECK (id = 0) allows a single row of last ids, which is what the ON
// CONFLICT (id) of kIds relies on.
const SchemaComponent kSchema{
    "journal",
    {
        // 0 -> 1: the records of the games in play, and the last ids handed out.
        "CREATE TABLE vexo_journal ("
        " seq bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
        " table_id bigint NOT NULL,"
        " start_ms bigint NOT NULL,"  // the game's start (unix ms): a table's games apart
        " batch bigint NOT NULL,"     // the Append that wrote it (a doubtful commit undone)
        " records bytea NOT NULL);"   // whole records, back to back
        "CREATE INDEX vexo_journal_game ON vexo_journal (table_id, start_ms);"
        "CREATE INDEX vexo_journal_batch ON vexo_journal (batch);"
        "CREATE TABLE vexo_journal_ids ("
        " id integer PRIMARY KEY CHECK (id = 0),"
        " last_table bigint NOT NULL,"
        " last_player bigint NOT NULL);",
        // 1 -> 2: what a fence's statement calls to refuse a write (kFenceRefusedState).
        "CREATE OR REPLACE FUNCTION vexo_fence_refused() RETURNS bigint LANGUAGE plpgsql"
        " VOLATILE AS $$BEGIN RAISE EXCEPTION 'this server may not write these tables'"
        " USING ERRCODE = 'VX001'; END$$;",
    }};
// pg_settings gives this setting in milliseconds as text; the cast lets Configure read it as an
// integer and compare it with commitIntervalMs.
const PgStatement kWalWriterDelay{
    "journal_wal_writer_delay",
    "SELECT setting::bigint FROM pg_settings WHERE name = 'wal_writer_delay'"};

const PgStatement kInsert{
    "journal_insert",
    "INSERT INTO vexo_journal (table_id, start_ms, batch, records) VALUES ($1, $2, $3, $4)"};
// Matching the start as well as the table leaves a later game at the same table alone. Deleting
// rows that are already gone is no error, so a closing may be sent twice.
const PgStatement kClose{"journal_close",
                         "DELETE FROM vexo_journal WHERE table_id = $1 AND start_ms = $2"};
// GREATEST keeps the stored ids from going back when a smaller value arrives late: with 50 and 900
// stored, a write of 48 and 910 leaves 50 and 910.
const PgStatement kIds{"journal_ids",
                       "INSERT INTO vexo_journal_ids (id, last_table, last_player) "
                       "VALUES (0, $1, $2) ON CONFLICT (id) DO UPDATE SET "
                       "last_table = GREATEST(vexo_journal_ids.last_table, EXCLUDED.last_table), "
                       "last_player = GREATEST(vexo_journal_ids.last_player, "
                       "EXCLUDED.last_player)"};
// Takes back one Append as a whole, since its rows share one batch number. It deletes nothing when
// the commit in doubt did not happen.
const PgStatement kUndo{"journal_undo", "DELETE FROM vexo_journal WHERE batch = $1"};
const PgStatement kReadAll{"journal_read_all",
                           "SELECT table_id, records FROM vexo_journal ORDER BY seq", true};
const PgStatement kReadTable{
    "journal_read_table",
    "SELECT table_id, records FROM vexo_journal WHERE table_id = $1 ORDER BY seq", true};
const PgStatement kReadIds{"journal_read_ids",
                           "SELECT last_table, last_player FROM vexo_journal_ids WHERE id = 0"};

// One statement of a write: a row of records, a closing, or the last ids.
struct Step {
    // Decides which of the other fields count: kRow uses table, start and bytes, kClosed uses
    // table and start, kIds uses only lastTable and lastPlayer.
    enum Kind { kRow, kClosed, kIds } kind = kRow;
    uint32_t table = 0;
    int64_t start = 0;
    std::vector<uint8_t> bytes;  // kRow: the records; kIds: unused
    uint32_t lastTable = 0, lastPlayer = 0;
};

// The length of the leading run of whole records (each length within bounds, none cut).
size_t WholeRecords(const uint8_t* records, size_t length) {
    size_t at = 0;
    while (at < length) {
        // With too few bytes left for a header, n becomes 0 and the check below ends the loop.
        // That check also turns away a length of 0, which would never move on. With records of 40
        // and 24 bytes in a buffer of 70, the last 6 cannot hold a header and the result is 64.
        const uint32_t n =
            at + game::kJournalHeaderBytes <= length ? game::GetU32LE(records + at) : 0;
        if (n < game::kJournalHeaderBytes || n > game::kJournalMaxRecordBytes || at + n > length)
            break;
        at += n;
    }
    return at;
}

// A monotonic clock, so that setting the system time neither stretches nor cuts the wait between
// attempts to connect.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

const SchemaComponent& PgJournalSchema() {
    return kSchema;
}

struct PgJournal::State {
    std::string conninfo;
    PgJournalOptions options;
    ArchiveLog log = nullptr;
    void* logContext = nullptr;

    mutable CMutex lock;  // guards the session and the records; the fence runs under it
    std::condition_variable wake;
    PgSession session VEXO_GUARDED_BY(lock);
    // Append changes this only after the database took the write, so while a run is being planned
    // it does not yet show the games that run starts.
    JournalTables kept VEXO_GUARDED_BY(lock);
    // Set by Broke and cleared by Run once a mended session is in place. While it is set, Append
    // refuses and Adopt reports an error without touching the session.
    bool broken VEXO_GUARDED_BY(lock) = false;
    bool stopping VEXO_GUARDED_BY(lock) = false;
    // Appends whose commit a broken connection left in doubt: undone before writing again.
    std::vector<int64_t> doubtful VEXO_GUARDED_BY(lock);
    // Closings not written yet: written before writing again.
    std::vector<std::pair<uint32_t, int64_t>> closings VEXO_GUARDED_BY(lock);
    // Open starts it at 1 or more, so Broke can take batch 0 to mean that no write is in doubt.
    int64_t nextBatch VEXO_GUARDED_BY(lock) = 0;
    uint64_t fenced VEXO_GUARDED_BY(lock) = 0;
    uint64_t reconnects VEXO_GUARDED_BY(lock) = 0;
    bool async VEXO_GUARDED_BY(lock) = false;  // the session commits with synchronous_commit off
    std::thread reconnector;
    bool closed = false;  // the thread that calls Close

    void Log(const std::string& line) const {
        if (log != nullptr)
            log(logContext, line.c_str());
    }
    // Keeps a run of whole records.
    void KeepAll(const uint8_t* records, size_t length) VEXO_REQUIRES(lock);
    // The statements of a run of whole records in the order they go.
    std::vector<Step> Plan(const uint8_t* records, size_t length) const VEXO_REQUIRES(lock);
    // Runs the steps in one transaction behind the fence, in one round trip: 1 written, 0
    // refused by the fence, -1 failed (the connection or the database).
    int Write(const std::vector<Step>& steps, int64_t batch, std::string& error)
        VEXO_REQUIRES(lock);
    // The same with a fence that has only Holds: BEGIN, Holds, the rows, COMMIT.
    int WriteInBlock(const std::vector<Step>& steps, const std::vector<uint32_t>& ids,
                     int64_t batch, std::string& error) VEXO_REQUIRES(lock);
    static PgCall Call(const Step& step, int64_t batch);
    // Sets the connection's commit durability from commitIntervalMs (`async`: off).
    bool Configure(PgSession& s, bool& async, std::string& error) const;
    void Broke(const std::string& error, int64_t batch) VEXO_REQUIRES(lock);
    // Keeps the records of the rows read (of the tables restoreTable names when `chosen`).
    bool Load(const PgResult& rows, bool chosen, std::string& error) VEXO_REQUIRES(lock);
    // Undoes the doubtful writes and writes the closings on a fresh connection.
    bool Mend(PgSession& s, const std::vector<int64_t>& undo,
              const std::vector<std::pair<uint32_t, int64_t>>& closes, std::string& error);
    void Run();
};

// Needs a run that WholeRecords has accepted, because it steps by the stored lengths without
// checking them. It reads only the kept records and changes nothing, so a write that fails leaves
// the memory as it was.
std::vector<Step> PgJournal::State::Plan(const uint8_t* records, size_t length) const {
    std::vector<Step> steps;
    std::vector<std::pair<uint32_t, int64_t>> starts;  // tables started in this run
    for (size_t at = 0; at < length; at += game::GetU32LE(records + at)) {
        const uint8_t* r = records + at;
        const size_t n = game::GetU32LE(r);
        const uint8_t kind = r[4];
        const uint32_t table = game::GetU32LE(r + 8);
        Step step;
        step.table = table;
        if (kind == game::kJournalIds) {
            // The two ids lie at offsets 12 and 16, four bytes each, so a shorter record does not
            // hold both and is passed over.
            if (n < 20)
                continue;
            step.kind = Step::kIds;
            step.lastTable = game::GetU32LE(r + 12);
            step.lastPlayer = game::GetU32LE(r + 16);
        } else if (kind == game::kJournalClosed) {
            step.kind = Step::kClosed;
            step.start = ClosedStartMs(r, n);
        } else {
            if (kind == game::kJournalStart)
                starts.emplace_back(table, game::JournalStartMs(r, n));
            // The start comes from the kept records unless this run itself starts a game at the
            // table. The search goes backwards so that the latest start wins: after starts at 1000
            // and 2000 for one table in the same run, its next record belongs to 2000.
            step.start = kept.StartOf(table);
            for (auto s = starts.rbegin(); s != starts.rend(); ++s) {
                if (s->first == table) {
                    step.start = s->second;
                    break;
                }
            }
            if (step.start == 0)
                continue;  // a table that is closed or never started: kept nowhere
            // Neighbouring records of one game share a row, which saves statements. Only the last
            // step is looked at, so the order across tables stays: records of tables 5, 5, 9, 5
            // become three rows, for 5, 9 and 5.
            if (!steps.empty() && steps.back().kind == Step::kRow && steps.back().table == table &&
                steps.back().start == step.start) {
                steps.back().bytes.insert(steps.back().bytes.end(), r, r + n);
                continue;
            }
            step.bytes.assign(r, r + n);
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

// Like Plan, it trusts the stored lengths, so callers pass only bytes that WholeRecords has
// counted as whole.
void PgJournal::State::KeepAll(const uint8_t* records, size_t length) {
    for (size_t at = 0; at < length; at += game::GetU32LE(records + at))
        kept.Keep(records + at, game::GetU32LE(records + at));
}

// The parameters follow the $1, $2 order of each statement. The call points to a statement at file
// level, which outlives it; a row without a case of its own falls out of the switch to the insert.
PgCall PgJournal::State::Call(const Step& step, int64_t batch) {
    switch (step.kind) {
        case Step::kClosed:
            return {&kClose, PgParams().Int(step.table).Int(step.start)};
        case Step::kIds:
            return {&kIds, PgParams().Int(step.lastTable).Int(step.lastPlayer)};
        case Step::kRow:
            break;
    }
    return {&kInsert, PgParams()
                          .Int(step.table)
                          .Int(step.start)
                          .Int(batch)
                          .Bytes(step.bytes.data(), step.bytes.size())};
}

int PgJournal::State::Write(const std::vector<Step>& steps, int64_t batch, std::string& error) {
    JournalFence* fence = options.fence;
    std::vector<uint32_t> ids;
    // The fence is asked once for each table, in ascending order, with 0 standing for the last
    // ids. Steps for table 7, the ids, 7 and 3 give 0, 3, 7.
    for (const Step& s : steps)
        ids.push_back(s.kind == Step::kIds ? 0 : s.table);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // The first slot is kept for the fence's statement, so that it runs ahead of every write.
    // Without a fence the slot is removed and the calls begin with the first step.
    std::vector<PgCall> calls(1);
    const bool fenced = fence != nullptr;
    if (fenced && !fence->Statement(ids, calls[0]))
        return WriteInBlock(steps, ids, batch, error);
    if (!fenced)
        calls.clear();
    for (const Step& s : steps)
        calls.push_back(Call(s, batch));
    std::vector<PgResult> results;
    // A failure here may come after the database has committed, so the caller must treat the batch
    // as in doubt when the session is broken.
    if (!session.RunPipeline(calls, results, error))
        return -1;
    // Looked at before the general check, because a refusal is a failed result too. Taken for an
    // ordinary failure, it would mark the journal broken and start a reconnect although the
    // database works.
    if (fenced && results[0].SqlState() == kFenceRefusedState) {
        ++this->fenced;
        return 0;
    }
    for (const PgResult& r : results) {
        if (!r.Ok()) {
            error = "writing the journal: " + r.Message();
            return -1;
        }
    }
    return 1;
}

// Used when the fence gives no statement to send along. Holds runs inside the open transaction, on
// the same session as the rows, and each step then waits for its own answer.
int PgJournal::State::WriteInBlock(const std::vector<Step>& steps, const std::vector<uint32_t>& ids,
                                   int64_t batch, std::string& error) {
    if (!session.Command("BEGIN", error))
        return -1;
    if (!options.fence->Holds(session, ids)) {
        // Holds answers false both for a refusal and for a lost connection. The state of the
        // session after the rollback tells them apart: a live one means refused (0), a dead one
        // means failed (-1), which leads to a reconnect.
        session.Exec("ROLLBACK");
        if (!session.Ok()) {
            error = "checking the fence: " + session.LastError();
            return -1;
        }
        ++fenced;
        return 0;
    }
    for (const Step& s : steps) {
        const PgCall call = Call(s, batch);
        const PgResult r = session.Run(*call.statement, call.params);
        if (!r.Ok()) {
            // The message is taken before the ROLLBACK, which could replace the session's last
            // error.
            error = "writing the journal: " + (session.Ok() ? r.Message() : session.LastError());
            session.Exec("ROLLBACK");
            return -1;
        }
    }
    return session.Command("COMMIT", error) ? 1 : -1;
}

// The setting belongs to one connection, so each new session goes through here before it is used.
// An interval of 0 keeps every commit synchronous and asks the database nothing.
bool PgJournal::State::Configure(PgSession& s, bool& async, std::string& error) const {
    async = false;
    if (options.commitIntervalMs == 0)
        return true;
    const PgResult delay = s.Run(kWalWriterDelay);
    if (!delay.Ok() || delay.Rows() != 1) {
        error = "reading wal_writer_delay: " + (s.Ok() ? delay.Message() : s.LastError());
        return false;
    }
    // PostgreSQL may lose up to about three times wal_writer_delay of asynchronous commits in a
    // crash. With a delay of 200 ms that is 600 ms: an interval of 1000 allows asynchronous
    // commits, one of 500 stays synchronous. Staying synchronous is no error, only slower.
    if (3 * delay.Int(0, 0) > int64_t(options.commitIntervalMs))
        return true;  // the database may keep a commit in memory longer than the interval
    if (!s.Command("SET synchronous_commit = off", error))
        return false;
    async = true;
    return true;
}

void PgJournal::State::Broke(const std::string& error, int64_t batch) {
    // A write that failed on a live connection was rolled back; on a broken one its
    // commit may or may not have happened.
    if (!session.Ok() && batch != 0)
        doubtful.push_back(batch);
    // Only the change from working to broken is logged. The flag is set for a failure on a live
    // connection as well, so the session is replaced in that case too.
    if (!broken)
        Log("journal: " + error + "; games wait until the database writes again");
    broken = true;
    wake.notify_all();
}

bool PgJournal::State::Load(const PgResult& rows, bool chosen, std::string& error) {
    if (!rows.Ok()) {
        error = "reading the journal: " + rows.Message();
        return false;
    }
    for (int i = 0; i < rows.Rows(); ++i) {
        const std::vector<uint8_t> bytes = rows.Bytes(i, 1);
        const uint32_t table = uint32_t(rows.Int(i, 0));
        // restoreTable chooses tables only when the journal is opened. Adopt passes chosen as
        // false, so it can take a table that was passed over then.
        if (chosen && options.restoreTable && !options.restoreTable(table))
            continue;
        // Only the whole records at the front are kept, since KeepAll would follow a damaged
        // length out of the buffer. The rest of that row is left out and reading goes on with the
        // next row.
        const size_t whole = WholeRecords(bytes.data(), bytes.size());
        KeepAll(bytes.data(), whole);
        if (whole != bytes.size())
            Log("journal: a damaged row of table " + std::to_string(table) +
                " is read to its last whole record");
    }
    return true;
}

// Both statements are deletes that may be repeated, so when one fails the lists stay as they are
// and the next attempt runs them all again. It works on the lists handed to it, without the lock.
bool PgJournal::State::Mend(PgSession& s, const std::vector<int64_t>& undo,
                            const std::vector<std::pair<uint32_t, int64_t>>& closes,
                            std::string& error) {
    for (int64_t batch : undo) {
        const PgResult r = s.Run(kUndo, PgParams().Int(batch));
        if (!r.Ok()) {
            error = r.Message();
            return false;
        }
    }
    for (const auto& [table, start] : closes) {
        const PgResult r = s.Run(kClose, PgParams().Int(table).Int(start));
        if (!r.Ok()) {
            error = r.Message();
            return false;
        }
    }
    return true;
}

void PgJournal::State::Run() {
    unsigned delay = options.reconnectMinMs;
    for (;;) {
        std::vector<int64_t> undo;
        std::vector<std::pair<uint32_t, int64_t>> closes;
        {
            // The lists are copied so that connecting and mending run without the lock. Held
            // meanwhile, it would block Append and Writable for as long as the database does not
            // answer.
            CLockGuard guard(lock);
            CCondWait(wake, lock, [this]() VEXO_REQUIRES(lock) { return stopping || broken; });
            if (stopping)
                return;
            undo = doubtful;
            closes = closings;
        }
        PgSession fresh;
        std::string error;
        const int64_t began = SteadyMs();
        bool freshAsync = false;
        if (fresh.Connect(conninfo, error) && Configure(fresh, freshAsync, error) &&
            Mend(fresh, undo, closes, error)) {
            CLockGuard guard(lock);
            // The mended session goes in and broken is cleared under one lock, so an Append sees
            // either the refusal or a session on which the doubtful writes are already undone.
            async = freshAsync;
            // What came in meanwhile (a closing) waits for the next round.
            doubtful.erase(doubtful.begin(), doubtful.begin() + ptrdiff_t(undo.size()));
            // Removing as many entries as were copied is right because new ones are only added at
            // the end and this thread alone removes them. With two copied and a third added
            // meanwhile, the third stays.
            closings.erase(closings.begin(), closings.begin() + ptrdiff_t(closes.size()));
            session = std::move(fresh);
            broken = false;
            ++reconnects;
            delay = options.reconnectMinMs;
            Log("journal: the database writes again");
            continue;
        }
        CLockGuard guard(lock);
        // The time spent on the attempt counts towards the delay: with a delay of 400 ms, an
        // attempt of 150 ms leaves 250 to wait and one of 600 leaves none. Only stopping ends the
        // wait early.
        const int64_t waited = SteadyMs() - began;
        CCondWait(wake, lock, std::chrono::milliseconds(std::max<int64_t>(0, delay - waited)),
                  [this]() VEXO_REQUIRES(lock) { return stopping; });
        // The delay doubles up to the maximum: from 100 with a maximum of 1000 it goes 100, 200,
        // 400, 800, 1000. A successful reconnect sets it back to the minimum.
        delay = std::min(delay * 2, options.reconnectMaxMs);
    }
}

// ---- the journal ------------------------------------------------------------------------

PgJournal::PgJournal(std::unique_ptr<State> state) : state_(std::move(state)) {}

PgJournal::~PgJournal() {
    Close();
}

std::unique_ptr<PgJournal> PgJournal::Open(const std::string& conninfo,
                                           const PgJournalOptions& options, std::string& error,
                                           ArchiveLog log, void* logContext) {
    auto state = std::make_unique<State>();
    State& s = *state;
    s.conninfo = conninfo;
    s.options = options;
    // A minimum of at least 1 ms keeps the doubling from staying at 0, and the maximum is raised
    // to the minimum when it was given lower.
    s.options.reconnectMinMs = std::max(1u, options.reconnectMinMs);
    s.options.reconnectMaxMs = std::max(s.options.reconnectMinMs, options.reconnectMaxMs);
    s.log = log;
    s.logContext = logContext;
    {
        CLockGuard guard(s.lock);
        // The schema must be in place before the first read, and the commit mode is set before any
        // record is written. Each failure up to here returns before the thread exists, so there is
        // nothing to join.
        if (!s.session.Connect(conninfo, error) || !MigratePg(s.session, kSchema, error) ||
            !s.Configure(s.session, s.async, error))
            return nullptr;
        if (!s.Load(s.session.Run(kReadAll), true, error))
            return nullptr;
        const PgResult ids = s.session.Run(kReadIds);
        if (!ids.Ok()) {
            error = "reading the journal: " + ids.Message();
            return nullptr;
        }
        // The ids are stored as plain columns, so a journal record is built from them again, with
        // table 0 and the two ids as its body. Without such a row, as in a new database, nothing
        // is kept.
        if (ids.Rows() == 1) {
            std::vector<uint8_t> r;
            game::BeginJournalRecord(r, game::kJournalIds, 0);
            uint8_t words[8];
            game::PutU32LE(words, uint32_t(ids.Int(0, 0)));
            game::PutU32LE(words + 4, uint32_t(ids.Int(0, 1)));
            r.insert(r.end(), words, words + 8);
            game::FinishJournalRecord(r, 0);
            s.kept.Keep(r.data(), r.size());
        }
        // Batches of this run are told from any other server's by a random start.
        std::random_device random;
        // The mask keeps 52 bits and the 1 is added afterwards, so the first batch lies between 1
        // and 2^52. It is never 0 and leaves ample room to count up within a bigint.
        s.nextBatch =
            int64_t((uint64_t(random()) << 31 ^ random()) & ((uint64_t(1) << 52) - 1)) + 1;
    }
    // Moving the unique_ptr does not move the State, so the pointer stays valid for the thread.
    // The thread starts last, when everything it reads is set, and Close joins it before the State
    // goes away.
    State* raw = state.get();
    std::unique_ptr<PgJournal> journal(new PgJournal(std::move(state)));
    raw->reconnector = std::thread([raw] { raw->Run(); });
    return journal;
}

std::vector<uint8_t> PgJournal::Records() const {
    CLockGuard guard(state_->lock);
    return state_->kept.All();
}

bool PgJournal::Append(const uint8_t* records, size_t length) {
    State& s = *state_;
    // Plan and KeepAll follow the stored lengths unchecked, so a run with a cut or damaged record
    // is refused whole, before anything is written.
    if (WholeRecords(records, length) != length)
        return false;
    CLockGuard guard(s.lock);
    if (s.broken || s.stopping)
        return false;
    const std::vector<Step> steps = s.Plan(records, length);
    const int64_t batch = s.nextBatch++;
    std::string error;
    // A run that needs no statement, such as records of a table with no known start, counts as
    // written. Otherwise the result decides: a failure marks the journal broken, while a refusal
    // by the fence only returns false and leaves it writable.
    const int written = steps.empty() ? 1 : s.Write(steps, batch, error);
    if (written < 0)
        s.Broke(error, batch);
    if (written <= 0)
        return false;
    // Kept only after the commit, under the same lock, so Records does not hand out a record from
    // an Append that returned false.
    s.KeepAll(records, length);
    return true;
}

bool PgJournal::Writable() const {
    CLockGuard guard(state_->lock);
    return !state_->broken && !state_->stopping;
}

std::vector<uint8_t> PgJournal::RecordsOf(uint32_t tableId) const {
    CLockGuard guard(state_->lock);
    return state_->kept.RecordsOf(tableId);
}

void PgJournal::MarkClosed(uint32_t tableId, int64_t startUnixMs) {
    const std::vector<uint8_t> r = game::ClosedRecord(tableId, startUnixMs);
    if (Append(r.data(), r.size()))
        return;
    // Forgotten here all the same, and deleted there once the database is back (a closing
    // the fence refused is not this server's to write).
    State& s = *state_;
    // Append takes this lock itself and has released it by now; calling it with the lock held
    // would block.
    CLockGuard guard(s.lock);
    s.kept.Keep(r.data(), r.size());
    if (s.broken)
        s.closings.emplace_back(tableId, startUnixMs);
}

bool PgJournal::Adopt(uint32_t tableId, std::vector<uint8_t>& records, std::string& error) {
    State& s = *state_;
    CLockGuard guard(s.lock);
    if (s.broken) {
        error = "the database is not reachable now";
        return false;
    }
    // The kept records go first, because the database returns the table's rows from the beginning
    // and they would otherwise be kept on top of the old ones.
    s.kept.Drop(tableId);
    const PgResult rows = s.session.Run(kReadTable, PgParams().Int(tableId));
    // Batch 0, since a read leaves no commit in doubt. The caller's records are replaced only when
    // the load succeeds.
    if (!rows.Ok() && !s.session.Ok())
        s.Broke("reading the journal: " + s.session.LastError(), 0);
    const bool ok = s.Load(rows, false, error);
    if (ok)
        records = s.kept.RecordsOf(tableId);
    return ok;
}

// Forgets the table in memory only. Its rows stay in the database, where a later Adopt can read
// them.
void PgJournal::Drop(uint32_t tableId) {
    CLockGuard guard(state_->lock);
    state_->kept.Drop(tableId);
}

void PgJournal::Close() {
    State& s = *state_;
    if (s.closed)
        return;
    s.closed = true;
    {
        // The lock is released before the join, because the thread needs it to wake and see
        // stopping. An attempt to connect that is already running ends first, so this may take
        // that long.
        CLockGuard guard(s.lock);
        s.stopping = true;
        s.wake.notify_all();
    }
    if (s.reconnector.joinable())
        s.reconnector.join();
    CLockGuard guard(s.lock);
    // Replaced only after the join, since the thread could otherwise still put a fresh session in
    // its place.
    s.session = PgSession();
}

uint64_t PgJournal::FencedCount() const {
    CLockGuard guard(state_->lock);
    return state_->fenced;
}

uint64_t PgJournal::ReconnectCount() const {
    CLockGuard guard(state_->lock);
    return state_->reconnects;
}

// May change after a reconnect, because Configure reads the database's setting again for each new
// session.
bool PgJournal::CommitsAsync() const {
    CLockGuard guard(state_->lock);
    return state_->async;
}

size_t PgJournal::TableCount() const {
    CLockGuard guard(state_->lock);
    return state_->kept.TableCount();
}

}  // namespace vexo::app
