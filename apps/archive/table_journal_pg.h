// vexo-server's table journal in PostgreSQL (with --db postgresql://...): the same records
// as the file journal (vexo/game/table_journal.h), kept in the table vexo_journal, so that
// a restarted server (or, in a cluster, another one) sets the tables up again.
//
// Append writes its records in one transaction, committed before it returns true: what
// the server announces is in the database (how durably: PgJournalOptions::commitIntervalMs).
// The transaction goes in one round trip (the fence's check, the rows, the commit: libpq's
// pipeline mode) unless the fence has no statement of its own. A write the fence refuses, or one
// the database does not take, writes nothing and returns false. When the connection breaks,
// Writable() turns false and a thread of the journal connects again by itself (after 100 ms, then
// doubling up to 2 s); a write whose commit the broken connection left in doubt is taken
// out again before the journal says it writes again, so that nothing the server did not
// announce is restored. Closings that could not be written are written then too.
//
// The tables (component "journal" of vexo_schema): vexo_journal(seq, table_id, start_ms,
// batch, records): one row for the records of one game that one Append wrote, back to
// back; vexo_journal_ids(id = 0, last_table, last_player).
//
// Threads: every member may be called from any thread. One lock (a leaf, but for the
// fence that runs under it) guards the connection and the records kept; the reconnecting
// thread connects without it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/game_archive.h"
#include "archive/pg_session.h"
#include "archive/schema_steps.h"
#include "vexo/game/table_journal.h"

namespace vexo::app {

// The check a cluster puts on every journal write: does this server still own the
// tables it writes? Called by PgJournal::Append (and MarkClosed) on the journal's
// connection inside the write's transaction, after BEGIN and before any row is written,
// with the ids of the tables the write touches (sorted, without repeats; 0 stands for
// the record of the last ids handed out). Holds may run its own statements on the
// session (PgSession::Run; they belong to the transaction: a SELECT ... FOR SHARE of the
// table's lease row holds the lease until the commit), must not COMMIT or ROLLBACK, and
// must not call the journal (its lock is held). True lets the write go on; false refuses
// it: the transaction is rolled back, Append returns false, nothing is written, and
// Writable() stays as it was (a refused write is the fence's news, not a broken store).
// Two writes go without it, after a reconnect: deleting the rows of a write whose commit
// the break left in doubt (by its batch number: rows nobody was told of), and the closings
// of games this server archived while the database was away.
//
// A fence may also give its check as one statement (Statement), which the journal sends
// in the same round trip as the write's rows (PgSession::RunPipeline): it runs first in
// the write's transaction and, when the write may not go, fails with SQLSTATE
// kFenceRefusedState (the function vexo_fence_refused() of the journal's tables raises
// it), which rolls the whole write back; the journal then counts it as refused, as when
// Holds says false.
class JournalFence {
  public:
    virtual ~JournalFence() = default;
    // True when this server may write these tables now (see above).
    virtual bool Holds(PgSession& session, const std::vector<uint32_t>& tableIds) = 0;
    // The check of Holds as one statement that fails with kFenceRefusedState when the
    // write may not go; false when this fence has none (Holds is used then).
    virtual bool Statement(const std::vector<uint32_t>& tableIds, PgCall& call) {
        (void)tableIds;
        (void)call;
        return false;
    }
};

// The SQLSTATE of a write a fence's statement refused (raised by vexo_fence_refused()).
constexpr const char* kFenceRefusedState = "VX001";

// The journal's tables, for MigratePg (pg_schema.h).
const SchemaComponent& PgJournalSchema();

struct PgJournalOptions {
    JournalFence* fence = nullptr;  // outlives the journal; null: no fence
    // The tables Open reads back for Records() (null: all of them): a server of a cluster
    // sets up its own tables only; others come with Adopt.
    std::function<bool(uint32_t tableId)> restoreTable;
    // The server's commit interval (--commit-interval-ms): how much play a crash of a
    // machine may take. 0: every commit waits until the database has it on its disk.
    // Otherwise the journal's connection commits with synchronous_commit off when the
    // database writes its WAL out within the interval (3 x wal_writer_delay <= it): a
    // commit is then acknowledged once it is in the database's memory (a crash of this
    // server loses nothing acknowledged; a crash of the database or its machine loses at
    // most 3 x wal_writer_delay of play), and other sessions see it at once.
    unsigned commitIntervalMs = 0;
    unsigned reconnectMinMs = 100;
    unsigned reconnectMaxMs = 2000;
};

class PgJournal final : public game::TableJournal {
  public:
    // Connects, migrates the journal's tables and reads back what they keep. Null with a
    // message in `error` when the database cannot be used.
    static std::unique_ptr<PgJournal> Open(const std::string& conninfo,
                                           const PgJournalOptions& options, std::string& error,
                                           ArchiveLog log = nullptr, void* logContext = nullptr);
    // Close().
    ~PgJournal() override;
    PgJournal(const PgJournal&) = delete;
    PgJournal& operator=(const PgJournal&) = delete;

    // The records of every table not closed (after a record of the last ids handed out),
    // for CWeiQiServer::RestoreTables.
    std::vector<uint8_t> Records() const;
    bool Append(const uint8_t* records, size_t length) override;
    bool Writable() const override;
    std::vector<uint8_t> RecordsOf(uint32_t tableId) const override;
    // The game of that table which started then is archived: its rows are deleted (now,
    // or once the database is back).
    void MarkClosed(uint32_t tableId, int64_t startUnixMs);
    // Reads a table's records from the database into what this journal keeps (a table
    // taken over from another server): false with the reason.
    bool Adopt(uint32_t tableId, std::vector<uint8_t>& records, std::string& error);
    // Forgets a table kept in memory (its rows stay: another server owns it now).
    void Drop(uint32_t tableId);
    // Stops the reconnecting thread and closes the connection. Idempotent.
    void Close();

    // Appends the fence refused, and connections made again, since Open.
    uint64_t FencedCount() const;
    uint64_t ReconnectCount() const;
    // True when the connection commits without waiting for the disk (see commitIntervalMs).
    bool CommitsAsync() const;
    size_t TableCount() const;

  private:
    struct State;
    explicit PgJournal(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vexo::app
