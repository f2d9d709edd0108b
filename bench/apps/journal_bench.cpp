// The table journal's cost per announced event, side by side in one run: the file journal
// (a write() per append, flushed to the disk by its thread once per commit interval), the
// same records as SQLite rows (one synchronous WAL transaction per append), and the
// PostgreSQL journal (one committed transaction per append, in one round trip; with the
// commit waiting for the database's disk or not, with a fence in its own statements or in
// the same round trip).
//
// usage: vexo_journal_bench [COUNT] [CONNINFO]  (CONNINFO: a libpq string or URI; without
// one the PostgreSQL line is left out). Prints appends/s and the p50/p99/max latency of
// one append.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "archive/pg_session.h"
#include "archive/table_journal_file.h"
#include "archive/table_journal_pg.h"
#include "vexo/game/protocol.h"
#include "vexo/game/table_journal.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Start(uint32_t table) {
    std::vector<uint8_t> r;
    vexo::game::BeginJournalRecord(r, vexo::game::kJournalStart, table);
    r.resize(r.size() + 20, 0);
    const int64_t ms = 1700000000000;
    for (int i = 0; i < 8; ++i)
        r.push_back(uint8_t(uint64_t(ms) >> (8 * i)));
    vexo::game::FinishJournalRecord(r, 0);
    return r;
}

std::vector<uint8_t> Move(uint32_t table, uint32_t n) {
    std::vector<uint8_t> r;
    vexo::game::BeginJournalRecord(r, vexo::game::kJournalMove, table);
    uint8_t body[12] = {uint8_t(1 + n % 2), uint8_t(n % 19), uint8_t(n / 19 % 19), 0};
    vexo::game::PutU32LE(body + 4, 60000 - n);
    r.insert(r.end(), body, body + 12);
    vexo::game::FinishJournalRecord(r, 0);
    return r;
}

// Runs `append` count times over 16 tables; prints the rate and the latencies.
void Measure(const char* name, unsigned count,
             const std::function<bool(const std::vector<uint8_t>&)>& append) {
    for (uint32_t t = 1; t <= 16; ++t) {
        if (!append(Start(t))) {
            std::printf("%-34s cannot write\n", name);
            return;
        }
    }
    std::vector<double> us;
    us.reserve(count);
    const auto began = Clock::now();
    for (unsigned i = 0; i < count; ++i) {
        const std::vector<uint8_t> r = Move(1 + i % 16, i);
        const auto t0 = Clock::now();
        if (!append(r)) {
            std::printf("%-34s append %u failed\n", name, i);
            return;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    std::sort(us.begin(), us.end());
    std::printf("%-34s %9.0f appends/s   p50 %7.1f us   p99 %7.1f us   max %8.1f us\n", name,
                count / seconds, us[us.size() / 2], us[us.size() * 99 / 100], us.back());
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned count = argc > 1 ? unsigned(std::strtoul(argv[1], nullptr, 10)) : 5000;
    const std::string conninfo = argc > 2 ? argv[2] : "";
    char pattern[] = "/tmp/vexo-journal-bench-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    std::printf("%u appends of one move record (%zu bytes), 16 tables, one thread\n", count,
                Move(1, 1).size());
    {
        std::string error;
        auto file = vexo::app::FileJournal::Open(dir + "/tables", 1000, error);
        if (!file)
            std::printf("file journal: %s\n", error.c_str());
        else
            Measure("file journal (fdatasync each 1 s)", count, [&](const std::vector<uint8_t>& r) {
                return file->Append(r.data(), r.size());
            });
    }
    {
        sqlite3* db = nullptr;
        sqlite3_open((dir + "/journal.sqlite").c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE journal "
                     "(seq INTEGER PRIMARY KEY, table_id INTEGER, records BLOB)",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO journal (table_id, records) VALUES (?1, ?2)", -1,
                           &insert, nullptr);
        Measure("SQLite (a synchronous commit each)", count, [&](const std::vector<uint8_t>& r) {
            sqlite3_bind_int64(insert, 1, vexo::game::GetU32LE(r.data() + 8));
            sqlite3_bind_blob(insert, 2, r.data(), int(r.size()), SQLITE_STATIC);
            const bool ok = sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
            return ok;
        });
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    if (!conninfo.empty()) {
        std::string error;
        auto pg = vexo::app::PgJournal::Open(conninfo, vexo::app::PgJournalOptions(), error);
        if (!pg)
            std::printf("PostgreSQL journal: %s\n", error.c_str());
        else
            Measure("PostgreSQL journal (a commit each)", count,
                    [&](const std::vector<uint8_t>& r) { return pg->Append(r.data(), r.size()); });
        // The commit acknowledged from the database's memory (--commit-interval-ms 1000).
        vexo::app::PgJournalOptions async;
        async.commitIntervalMs = 1000;
        pg = vexo::app::PgJournal::Open(conninfo, async, error);
        if (pg && pg->CommitsAsync())
            Measure("PostgreSQL journal, synchronous_commit off", count,
                    [&](const std::vector<uint8_t>& r) { return pg->Append(r.data(), r.size()); });
    }
    if (!conninfo.empty()) {
        // The cost of a cluster's fence: a lease row read FOR SHARE in every write, in a
        // transaction of its own (BEGIN, the check, the rows, COMMIT) or, `pipelined`, in
        // the write's one round trip.
        struct LeaseFence final : vexo::app::JournalFence {
            bool pipelined = false;
            bool Holds(vexo::app::PgSession& s, const std::vector<uint32_t>& ids) override {
                static const vexo::app::PgStatement kLease{
                    "bench_lease",
                    "SELECT 1 FROM bench_leases WHERE table_id = $1 AND generation = 1 FOR SHARE"};
                return s.Run(kLease, vexo::app::PgParams().Int(ids.empty() ? 0 : ids[0])).Rows() ==
                       1;
            }
            bool Statement(const std::vector<uint32_t>& ids, vexo::app::PgCall& call) override {
                static const vexo::app::PgStatement kLeaseOrRefuse{
                    "bench_lease_or_refuse",
                    "SELECT CASE WHEN EXISTS (SELECT 1 FROM bench_leases WHERE table_id = $1 AND"
                    " generation = 1 FOR SHARE) THEN 1 ELSE vexo_fence_refused() END"};
                call = {&kLeaseOrRefuse, vexo::app::PgParams().Int(ids.empty() ? 0 : ids[0])};
                return pipelined;
            }
        } fence;
        vexo::app::PgSession setup;
        std::string error;
        if (setup.Connect(conninfo, error) &&
            setup.Command("DROP TABLE IF EXISTS bench_leases", error) &&
            setup.Command("CREATE TABLE bench_leases (table_id bigint PRIMARY KEY, generation "
                          "bigint NOT NULL)",
                          error) &&
            setup.Command("INSERT INTO bench_leases SELECT g, 1 FROM generate_series(0, 16) g",
                          error)) {
            vexo::app::PgJournalOptions options;
            options.fence = &fence;
            auto pg = vexo::app::PgJournal::Open(conninfo, options, error);
            if (pg)
                Measure("PostgreSQL journal, fenced", count, [&](const std::vector<uint8_t>& r) {
                    return pg->Append(r.data(), r.size());
                });
            fence.pipelined = true;
            if (pg)
                Measure(
                    "PostgreSQL journal, fenced in one round trip", count,
                    [&](const std::vector<uint8_t>& r) { return pg->Append(r.data(), r.size()); });
            options.commitIntervalMs = 1000;
            pg = vexo::app::PgJournal::Open(conninfo, options, error);
            if (pg && pg->CommitsAsync())
                Measure(
                    "PostgreSQL journal, fenced in one round trip, synchronous_commit off", count,
                    [&](const std::vector<uint8_t>& r) { return pg->Append(r.data(), r.size()); });
        }
        if (!error.empty())
            std::printf("PostgreSQL journal, fenced: %s\n", error.c_str());
    }
    (void)std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
