// The libpq layer and the PostgreSQL migration runner against a real server.
#include "archive/pg_session.h"

#include <gtest/gtest.h>

#include "archive/pg_schema.h"
#include "pg_test_db.h"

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
