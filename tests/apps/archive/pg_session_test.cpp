// The libpq layer and the PostgreSQL migration runner against a real server.
#include "archive/pg_session.h"

#include <gtest/gtest.h>

#include "archive/pg_schema.h"
#include "pg_test_db.h"
#include "support/wait.h"

namespace vexo::app {
namespace {

const PgStatement kEcho{"t_echo", "SELECT $1::text, $2::bigint, $3::float8, $4::bytea, $5::text"};
const PgStatement kEchoBinary{"t_echo_bin", "SELECT $1::bytea, $2::bigint, $3::float8", true};

TEST(PgSession, ValuesGoThroughAsParametersExactly) {
    VEXO_NEED_PG();
    PgSession s;
    std::string error;
    ASSERT_TRUE(s.Connect(testing::PgServerConninfo(), error)) << error;
    const std::string hostile = "Robert'); DROP TABLE games;-- \"\\ \xE6\x9C\xAC\xF0\x9F\x98\x80";
    const uint8_t bytes[] = {0, 1, 0xFF, '\'', '\\', 0};
    for (int round = 0; round < 2; ++round) {  // the second use runs the prepared statement
        const PgResult r = s.Run(kEcho, PgParams()
                                            .Text(hostile)
                                            .Int(-9007199254740993)
                                            .Real(0.1)
                                            .Bytes(bytes, sizeof bytes)
                                            .Null());
        ASSERT_TRUE(r.Ok()) << r.Message();
        EXPECT_EQ(r.Text(0, 0), hostile);
        EXPECT_EQ(r.Int(0, 1), -9007199254740993);
        EXPECT_EQ(r.Real(0, 2), 0.1);
        EXPECT_EQ(r.Bytes(0, 3), std::vector<uint8_t>(bytes, bytes + sizeof bytes));
        EXPECT_TRUE(r.IsNull(0, 4));
    }
    const PgResult b =
        s.Run(kEchoBinary, PgParams().Bytes(bytes, sizeof bytes).Int(-5).Real(2.5e300));
    ASSERT_TRUE(b.Ok()) << b.Message();
    EXPECT_EQ(b.Bytes(0, 0), std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    EXPECT_EQ(b.Int(0, 1), -5);
    EXPECT_EQ(b.Real(0, 2), 2.5e300);
}

TEST(PgSession, RefusalsSaySoAndKeepNoPassword) {
    VEXO_NEED_PG();
    PgSession s;
    std::string error;
    EXPECT_FALSE(s.Connect("postgresql://who:secret-word@127.0.0.1:1/none", error));
    EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
    EXPECT_EQ(error.find("secret-word"), std::string::npos) << error;
    EXPECT_FALSE(s.Ok());
    EXPECT_FALSE(s.Run(kEcho).Ok());  // no connection: a failed result, no crash
    ASSERT_TRUE(s.Connect(testing::PgServerConninfo(), error)) << error;
    const PgResult bad = s.Exec("SELECT * FROM no_such_table");
    EXPECT_FALSE(bad.Ok());
    EXPECT_EQ(bad.SqlState(), "42P01");
    EXPECT_TRUE(s.Ok());
}

// The session's defaults (timeouts, keepalives) give way to what the string says.
// A pipeline is one transaction: a failure anywhere in it keeps none of its rows, and
// the connection goes on; a broken connection says so.
TEST(PgSession, APipelineCommitsWholeOrNotAtAll) {
    VEXO_NEED_PG();
    PgSession s;
    std::string error;
    ASSERT_TRUE(s.Connect(testing::FreshPgDatabase("vexo_t_pipeline"), error)) << error;
    ASSERT_TRUE(s.Command("CREATE TABLE t (v bigint PRIMARY KEY)", error)) << error;
    static const PgStatement insert{"t_pipe_insert", "INSERT INTO t (v) VALUES ($1)"};
    static const PgStatement count{"t_pipe_count", "SELECT count(*), coalesce(sum(v), 0) FROM t"};
    const auto rows = [&] {
        const PgResult r = s.Run(count);
        return std::make_pair(r.Int(0, 0), r.Int(0, 1));
    };
    std::vector<PgResult> results;
    // The second insert fails (a repeated key): the first is rolled back, the third skipped.
    std::vector<PgCall> calls;
    for (int64_t v : {1, 1, 2})
        calls.push_back({&insert, PgParams().Int(v)});
    ASSERT_TRUE(s.RunPipeline(calls, results, error)) << error;
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].Ok());
    EXPECT_EQ(results[1].SqlState(), "23505");
    EXPECT_EQ(results[2].Status(), PGRES_PIPELINE_ABORTED);
    EXPECT_EQ(rows(), std::make_pair(int64_t(0), int64_t(0)));
    calls.pop_back();
    calls[1] = {&insert, PgParams().Int(5)};
    ASSERT_TRUE(s.RunPipeline(calls, results, error)) << error;
    EXPECT_TRUE(results[0].Ok() && results[1].Ok());
    EXPECT_EQ(rows(), std::make_pair(int64_t(2), int64_t(6)));
    // Killed under it: false, and the session says it is broken.
    const PgResult pid = s.Exec("SELECT pg_backend_pid()");
    PgSession killer;
    ASSERT_TRUE(killer.Connect(testing::PgServerConninfo(), error)) << error;
    static const PgStatement kill{"t_pipe_kill", "SELECT pg_terminate_backend($1::int)"};
    ASSERT_TRUE(killer.Run(kill, PgParams().Int(pid.Int(0, 0))).Ok());
    ASSERT_TRUE(testing::WaitUntil(
        [&] {
            calls = {{&insert, PgParams().Int(9)}};
            return !s.RunPipeline(calls, results, error);
        },
        5000));
    EXPECT_FALSE(s.Ok());
    EXPECT_FALSE(error.empty());
}

TEST(PgSession, TheStringsOwnSettingsWinOverTheDefaults) {
    VEXO_NEED_PG();
    auto setting = [](PgSession& s, const std::string& key) {
        std::string value;
        PQconninfoOption* options = PQconninfo(s.get());
        for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
            if (key == o->keyword && o->val != nullptr)
                value = o->val;
        }
        PQconninfoFree(options);
        return value;
    };
    PgSession s;
    std::string error;
    ASSERT_TRUE(s.Connect(testing::PgSocketUri("postgres"), error)) << error;
    EXPECT_EQ(setting(s, "connect_timeout"), "10");
    EXPECT_EQ(setting(s, "dbname"), "postgres");
    ASSERT_TRUE(s.Connect(testing::PgSocketUri("postgres") + "&connect_timeout=3", error)) << error;
    EXPECT_EQ(setting(s, "connect_timeout"), "3");
}

// TLS to the database as the URI's sslmode asks: encrypted and checked, and a server whose
// certificate the given CA did not sign is refused.
TEST(PgSession, TlsIsLibpqsOwnAsTheStringAsks) {
    VEXO_NEED_PG();
    const PgStatement kSsl{"t_ssl", "SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"};
    PgSession s;
    std::string error;
    ASSERT_TRUE(s.Connect(testing::PgTlsUri("postgres"), error)) << error;
    EXPECT_EQ(s.Run(kSsl).Text(0, 0), "t");
    ASSERT_TRUE(s.Connect(testing::PgUri("postgres"), error)) << error;  // sslmode=disable
    EXPECT_EQ(s.Run(kSsl).Text(0, 0), "f");
    EXPECT_FALSE(s.Connect(testing::PgTlsUri("postgres", "other-ca.crt"), error));
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
}

TEST(PgSession, NotificationsArriveAfterListen) {
    VEXO_NEED_PG();
    PgSession listener, sender;
    std::string error;
    ASSERT_TRUE(listener.Connect(testing::PgServerConninfo(), error)) << error;
    ASSERT_TRUE(sender.Connect(testing::PgServerConninfo(), error)) << error;
    ASSERT_TRUE(listener.Command("LISTEN vexo_test", error)) << error;
    const PgStatement kNotify{"t_notify", "SELECT pg_notify('vexo_test', $1)"};
    const std::string payload = "table 7 'moved' \xC3\xA9";
    ASSERT_TRUE(sender.Run(kNotify, PgParams().Text(payload)).Ok());
    std::vector<std::pair<std::string, std::string>> got;
    EXPECT_TRUE(
        testing::WaitUntil([&] { return listener.TakeNotifications(got) && !got.empty(); }));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, "vexo_test");
    EXPECT_EQ(got[0].second, payload);
    EXPECT_GE(listener.Socket(), 0);
}

TEST(PgSession, PostgresUrisAreToldFromFiles) {
    EXPECT_TRUE(IsPostgresUri("postgresql://u@h:5432/db?sslmode=require"));
    EXPECT_TRUE(IsPostgresUri("postgres://h/db"));
    EXPECT_FALSE(IsPostgresUri("vexo-games.sqlite"));
    EXPECT_FALSE(IsPostgresUri("./postgresql://x"));
    EXPECT_EQ(RedactedConninfo("postgresql://u:pw@h:5432/db?sslmode=require"),
              "user=u dbname=db host=h port=5432 sslmode=require");
}

TEST(PgSchema, MigratesStepByStepAndRefusesNewer) {
    VEXO_NEED_PG();
    const std::string db = testing::FreshPgDatabase("vexo_t_schema");
    PgSession s;
    std::string error;
    ASSERT_TRUE(s.Connect(db, error)) << error;
    EXPECT_EQ(PgSchemaVersion(s, "demo", error), 0);
    SchemaComponent one{"demo", {"CREATE TABLE demo_a (x integer)"}};
    ASSERT_TRUE(MigratePg(s, one, error)) << error;
    ASSERT_TRUE(MigratePg(s, one, error)) << error;  // again: nothing to do
    EXPECT_EQ(PgSchemaVersion(s, "demo", error), 1);
    SchemaComponent two{"demo", {one.steps[0], "CREATE TABLE demo_b (y integer)"}};
    ASSERT_TRUE(MigratePg(s, two, error)) << error;
    EXPECT_EQ(PgSchemaVersion(s, "demo", error), 2);
    EXPECT_EQ(PgSchemaVersion(s, "other", error), 0);  // components are counted apart

    // A build that knows less refuses; a failing step leaves everything as it was.
    EXPECT_FALSE(MigratePg(s, one, error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
    SchemaComponent broken{"demo",
                           {two.steps[0], two.steps[1], "CREATE TABLE demo_c (z int)",
                            "CREATE TABLE demo_a (again integer)"}};
    EXPECT_FALSE(MigratePg(s, broken, error));
    EXPECT_EQ(PgSchemaVersion(s, "demo", error), 2);
    EXPECT_FALSE(s.Exec("SELECT * FROM demo_c").Ok());
}

}  // namespace
}  // namespace vexo::app
