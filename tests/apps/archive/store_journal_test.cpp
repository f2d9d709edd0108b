// The table journals of vexo-server, the file one and the PostgreSQL one, through the same
// cases: records written and read back after a reopen, a closed game forgotten, the last
// ids kept; then what only the PostgreSQL one has: the fence, a table adopted from
// another server, and the database restarted under writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "archive/pg_schema.h"
#include "archive/table_journal_file.h"
#include "archive/table_journal_pg.h"
#include "pg_test_db.h"
#include "support/wait.h"
#include "vexo/game/protocol.h"

namespace vexo::app {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes StartRecord(uint32_t table, int64_t startMs) {
    Bytes r;
    game::BeginJournalRecord(r, game::kJournalStart, table);
    r.resize(r.size() + 20, 0);
    for (int i = 0; i < 8; ++i)
        r.push_back(uint8_t(uint64_t(startMs) >> (8 * i)));
    game::FinishJournalRecord(r, 0);
    return r;
}

Bytes MoveRecord(uint32_t table, uint32_t serial) {
    Bytes r;
    game::BeginJournalRecord(r, game::kJournalMove, table);
    uint8_t body[8];
    game::PutU32LE(body, serial);
    game::PutU32LE(body + 4, ~serial);
    r.insert(r.end(), body, body + 8);
    game::FinishJournalRecord(r, 0);
    return r;
}

Bytes IdsRecord(uint32_t lastTable, uint32_t lastPlayer) {
    Bytes r;
    game::BeginJournalRecord(r, game::kJournalIds, 0);
    uint8_t body[8];
    game::PutU32LE(body, lastTable);
    game::PutU32LE(body + 4, lastPlayer);
    r.insert(r.end(), body, body + 8);
    game::FinishJournalRecord(r, 0);
    return r;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One open journal of either kind, with the members the two share beyond TableJournal.
struct Opened {
    std::unique_ptr<game::TableJournal> journal;
    std::function<Bytes()> records;
    std::function<void(uint32_t, int64_t)> markClosed;
    bool Append(const Bytes& b) const { return journal->Append(b.data(), b.size()); }
};

class Backend {
  public:
    virtual ~Backend() = default;
    virtual Opened Open() = 0;
};

class FileBackend final : public Backend {
  public:
    FileBackend() {
        char pattern[] = "/tmp/vexo-journal-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        dir_ = made != nullptr ? made : "/tmp";
    }
    ~FileBackend() override {
        const std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
    }
    Opened Open() override {
        std::string error;
        std::shared_ptr<FileJournal> j = FileJournal::Open(dir_ + "/tables", 5, error);
        EXPECT_TRUE(j) << error;
        if (!j)
            return {};
        FileJournal* raw = j.get();
        return {std::unique_ptr<game::TableJournal>(new Shared(j)),
                [raw] { return raw->Records(); },
                [raw](uint32_t t, int64_t s) { raw->MarkClosed(t, s); }};
    }

  private:
    // Keeps the journal alive in the Opened while its members are bound to it.
    struct Shared final : game::TableJournal {
        explicit Shared(std::shared_ptr<FileJournal> j) : j(std::move(j)) {}
        bool Append(const uint8_t* r, size_t n) override { return j->Append(r, n); }
        bool Writable() const override { return j->Writable(); }
        Bytes RecordsOf(uint32_t t) const override { return j->RecordsOf(t); }
        std::shared_ptr<FileJournal> j;
    };
    std::string dir_;
};

class PgBackend final : public Backend {
  public:
    PgBackend() : conninfo_(testing::FreshPgDatabase("vexo_t_journal")) {}
    Opened Open() override {
        std::string error;
        std::unique_ptr<PgJournal> j = PgJournal::Open(conninfo_, options, error);
        EXPECT_TRUE(j) << error;
        if (!j)
            return {};
        PgJournal* raw = j.get();
        return {std::move(j), [raw] { return raw->Records(); },
                [raw](uint32_t t, int64_t s) { raw->MarkClosed(t, s); }};
    }
    PgJournalOptions options;

  private:
    std::string conninfo_;
};

class StoreJournal : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (std::string(GetParam()) == "postgresql") {
            VEXO_NEED_PG();
            backend_ = std::make_unique<PgBackend>();
        } else {
            backend_ = std::make_unique<FileBackend>();
        }
    }
    std::unique_ptr<Backend> backend_;
};

TEST_P(StoreJournal, RecordsComeBackAfterAReopenAndAClosedGameIsForgotten) {
    const int64_t t1 = 1700000000000, t2 = 1700000001000, t3 = 1700000002000;
    const Bytes game1 = Cat({StartRecord(1, t1), MoveRecord(1, 1), MoveRecord(1, 2)});
    const Bytes game2 = Cat({StartRecord(2, t2), MoveRecord(2, 7)});
    {
        Opened o = backend_->Open();
        ASSERT_TRUE(o.journal);
        EXPECT_TRUE(o.journal->Writable());
        ASSERT_TRUE(o.Append(game1));
        ASSERT_TRUE(o.Append(Cat({game2, IdsRecord(9, 40)})));  // two tables in one write
        ASSERT_TRUE(o.Append(MoveRecord(5, 1)));  // a table never started: kept nowhere
        EXPECT_EQ(o.journal->RecordsOf(1), game1);
        EXPECT_TRUE(o.journal->RecordsOf(5).empty());
        // Table 2 starts a new game before the first is archived: both are kept.
        ASSERT_TRUE(o.Append(StartRecord(2, t3)));
        EXPECT_EQ(o.journal->RecordsOf(2), StartRecord(2, t3));
        // A run that is not whole records is refused and changes nothing.
        Bytes cut = MoveRecord(1, 3);
        cut.pop_back();
        EXPECT_FALSE(o.Append(cut));
    }
    {
        Opened o = backend_->Open();
        ASSERT_TRUE(o.journal);
        EXPECT_EQ(o.journal->RecordsOf(1), game1);
        EXPECT_EQ(o.records(), Cat({IdsRecord(9, 40), game2, game1, StartRecord(2, t3)}));
        o.markClosed(1, t1);
        o.markClosed(2, t2);  // the earlier game of table 2
        EXPECT_TRUE(o.journal->RecordsOf(1).empty());
        ASSERT_TRUE(o.Append(MoveRecord(2, 8)));
    }
    Opened o = backend_->Open();
    ASSERT_TRUE(o.journal);
    EXPECT_EQ(o.records(), Cat({IdsRecord(9, 40), StartRecord(2, t3), MoveRecord(2, 8)}));
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreJournal, ::testing::Values("file", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

// ---- what only the PostgreSQL journal has ------------------------------------------------

// A fence that refuses the tables it is told to, after a statement of its own in the
// write's transaction; or, `pipelined`, by a statement that goes with the write's rows.
struct TestFence final : JournalFence {
    std::atomic<uint32_t> refused{0};
    std::atomic<int> calls{0};
    std::vector<uint32_t> lastIds;
    bool pipelined = false;
    bool Holds(PgSession& s, const std::vector<uint32_t>& ids) override {
        ++calls;
        lastIds = ids;
        static const PgStatement inTransaction{"test_fence",
                                               "SELECT now() = statement_timestamp()"};
        const PgResult r = s.Run(inTransaction);
        if (!r.Ok() || r.Text(0, 0) != "f")  // inside BEGIN: now() is the transaction's
            return false;
        for (uint32_t id : ids) {
            if (id == refused)
                return false;
        }
        return true;
    }
    bool Statement(const std::vector<uint32_t>& ids, PgCall& call) override {
        if (!pipelined)
            return false;
        lastIds = ids;
        static const PgStatement check{"test_fence_refuses",
                                       "SELECT CASE WHEN $1::bigint = ANY($2::bigint[]) THEN"
                                       " vexo_fence_refused() ELSE 1 END"};
        std::string array = "{";
        for (uint32_t id : ids)
            array += (array.size() > 1 ? "," : "") + std::to_string(id);
        call = {&check, PgParams().Int(refused).Text(array + "}")};
        return true;
    }
};

void ExpectARefusedWriteWritesNothing(bool pipelined) {
    PgBackend backend;
    TestFence fence;
    fence.pipelined = pipelined;
    backend.options.fence = &fence;
    {
        Opened o = backend.Open();
        ASSERT_TRUE(o.journal);
        ASSERT_TRUE(o.Append(StartRecord(3, 1000)));
        EXPECT_EQ(fence.lastIds, (std::vector<uint32_t>{3}));
        ASSERT_TRUE(o.Append(StartRecord(7, 2000)));
        fence.refused = 3;
        // A write of two tables: refused as a whole.
        EXPECT_FALSE(o.Append(Cat({MoveRecord(7, 1), MoveRecord(3, 1)})));
        EXPECT_EQ(fence.lastIds, (std::vector<uint32_t>{3, 7}));
        EXPECT_TRUE(o.journal->Writable());  // the fence's news, not a broken store
        EXPECT_EQ(o.journal->RecordsOf(7), StartRecord(7, 2000));
        ASSERT_TRUE(o.Append(MoveRecord(7, 2)));
        EXPECT_EQ(static_cast<PgJournal*>(o.journal.get())->FencedCount(), 1u);
    }
    fence.refused = 0;
    Opened o = backend.Open();
    ASSERT_TRUE(o.journal);
    EXPECT_EQ(o.journal->RecordsOf(3), StartRecord(3, 1000));
    EXPECT_EQ(o.journal->RecordsOf(7), Cat({StartRecord(7, 2000), MoveRecord(7, 2)}));
    EXPECT_EQ(fence.calls == 0, pipelined);  // its statement went instead of Holds
}

TEST(PgJournal, AWriteTheFenceRefusesWritesNothing) {
    VEXO_NEED_PG();
    ExpectARefusedWriteWritesNothing(false);
}

// The fence's statement in the same round trip as the rows: its refusal rolls back the
// rows sent after it, and the connection writes on.
TEST(PgJournal, AWriteTheFenceRefusesInOneRoundTripWritesNothing) {
    VEXO_NEED_PG();
    ExpectARefusedWriteWritesNothing(true);
}

// The commit waits for the database's disk unless the commit interval allows the
// database's own delay of writing its WAL (3 x wal_writer_delay, 200 ms here).
TEST(PgJournal, CommitsWaitForTheDiskUnlessTheCommitIntervalAllowsTheWalWriter) {
    VEXO_NEED_PG();
    const struct {
        unsigned intervalMs;
        bool async;
    } cases[] = {{0, false}, {599, false}, {600, true}, {1000, true}};
    PgBackend backend;
    for (const auto& c : cases) {
        backend.options.commitIntervalMs = c.intervalMs;
        Opened o = backend.Open();
        ASSERT_TRUE(o.journal);
        auto* j = static_cast<PgJournal*>(o.journal.get());
        EXPECT_EQ(j->CommitsAsync(), c.async) << c.intervalMs;
        ASSERT_TRUE(o.Append(StartRecord(c.intervalMs + 1, 1000)));
    }
    Opened o = backend.Open();
    EXPECT_EQ(o.journal->RecordsOf(1001), StartRecord(1001, 1000));
}

TEST(PgJournal, AServerAdoptsTheTablesOfAnother) {
    VEXO_NEED_PG();
    PgBackend backend;
    Opened a = backend.Open();
    ASSERT_TRUE(a.journal);
    ASSERT_TRUE(a.Append(Cat({StartRecord(4, 1000), MoveRecord(4, 1)})));
    ASSERT_TRUE(a.Append(StartRecord(5, 1000)));
    // Another server sets up none of them at start, then takes table 4 over.
    backend.options.restoreTable = [](uint32_t) { return false; };
    Opened b = backend.Open();
    ASSERT_TRUE(b.journal);
    EXPECT_EQ(b.records(), IdsRecord(0, 0));
    auto* pb = static_cast<PgJournal*>(b.journal.get());
    Bytes got;
    std::string error;
    ASSERT_TRUE(pb->Adopt(4, got, error)) << error;
    EXPECT_EQ(got, Cat({StartRecord(4, 1000), MoveRecord(4, 1)}));
    ASSERT_TRUE(b.Append(MoveRecord(4, 2)));
    static_cast<PgJournal*>(a.journal.get())->Drop(4);
    EXPECT_TRUE(a.journal->RecordsOf(4).empty());
    EXPECT_EQ(pb->TableCount(), 1u);
}

TEST(PgJournal, ADatabaseRestartedUnderWritesLosesNothingAcknowledged) {
    VEXO_NEED_PG();
    PgBackend backend;
    backend.options.reconnectMinMs = 20;
    backend.options.reconnectMaxMs = 200;
    Opened o = backend.Open();
    ASSERT_TRUE(o.journal);
    ASSERT_TRUE(o.Append(StartRecord(1, 1000)));
    // A writer like the server's: a move the journal refuses is tried again later.
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> acknowledged{0};
    std::atomic<int> refusals{0};
    std::thread writer([&] {
        uint32_t serial = 1;
        while (!stop) {
            if (o.Append(MoveRecord(1, serial))) {
                acknowledged = serial++;
            } else {
                ++refusals;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    });
    auto writesFor = [&](int ms) {
        const uint32_t before = acknowledged;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return acknowledged > before;
    };
    EXPECT_TRUE(writesFor(100));
    ASSERT_TRUE(testing::RestartPgServer());
    EXPECT_TRUE(testing::WaitUntil([&] { return refusals > 0; }, 5000));
    EXPECT_TRUE(testing::WaitUntil([&] { return o.journal->Writable(); }, 10000));
    EXPECT_TRUE(writesFor(100));
    // Down for a while: refused, not writable, and back by itself once the server is.
    ASSERT_TRUE(testing::KillPgServer());
    EXPECT_TRUE(testing::WaitUntil([&] { return !o.journal->Writable(); }, 5000));
    const uint32_t whileDown = acknowledged;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(o.journal->Writable());
    EXPECT_EQ(acknowledged, whileDown);
    ASSERT_TRUE(testing::RestartPgServer());
    EXPECT_TRUE(testing::WaitUntil([&] { return o.journal->Writable(); }, 10000));
    EXPECT_TRUE(writesFor(100));
    stop = true;
    writer.join();
    EXPECT_GE(static_cast<PgJournal*>(o.journal.get())->ReconnectCount(), 2u);
    o.journal.reset();

    // Exactly the acknowledged moves, in order: none lost, none that was refused.
    Opened again = backend.Open();
    ASSERT_TRUE(again.journal);
    Bytes expected = StartRecord(1, 1000);
    for (uint32_t serial = 1; serial <= acknowledged; ++serial) {
        const Bytes m = MoveRecord(1, serial);
        expected.insert(expected.end(), m.begin(), m.end());
    }
    const Bytes got = again.journal->RecordsOf(1);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << acknowledged << " moves acknowledged";
}

}  // namespace
}  // namespace vexo::app
