// The account book on a real SQLite file: register, log in, change the password, look-alike
// names, ratings written after a game and the top list, what survives reopening, an older
// file migrated, and no password anywhere in the file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "archive/account_service.h"
#include "archive/game_archive.h"

namespace {

using vexo::app::AccountService;
using vexo::app::GameArchive;
using namespace vexo::game;

struct TempDir {
    TempDir() {
        char pattern[] = "/tmp/vexo-accounts-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        path = made != nullptr ? made : "/tmp";
    }
    ~TempDir() {
        const std::string cmd = "rm -rf '" + path + "'";
        (void)std::system(cmd.c_str());
    }
    std::string path;
};

struct Inbox {
    std::mutex m;
    std::vector<AccountAnswer> answers;
    static void Post(void* self, AccountAnswer&& a) {
        auto* in = static_cast<Inbox*>(self);
        std::lock_guard<std::mutex> lock(in->m);
        in->answers.push_back(std::move(a));
    }
};

class AccountServiceTest : public ::testing::Test {
  protected:
    void SetUp() override { Open(); }
    void Open() {
        std::string error;
        archive = GameArchive::Open(file, error);
        ASSERT_TRUE(archive) << error;
        book = AccountService::Open(*archive, 2, error);
        ASSERT_TRUE(book) << error;
    }
    void Close() {
        book.reset();
        archive.reset();
    }
    // Sends one request and waits for its answer.
    AccountAnswer Ask(uint32_t type, const std::string& name, const std::string& password = "",
                      const std::string& newPassword = "", uint32_t count = 0) {
        AccountJob job;
        job.ticket = ++ticket;
        job.type = type;
        job.name = name;
        job.password.Assign(password.data(), password.size());
        job.newPassword.Assign(newPassword.data(), newPassword.size());
        job.count = count;
        EXPECT_TRUE(book->Ask(std::move(job), &Inbox::Post, &inbox));
        book->Flush();
        std::lock_guard<std::mutex> lock(inbox.m);
        EXPECT_EQ(inbox.answers.size(), 1u);
        AccountAnswer a = inbox.answers.empty() ? AccountAnswer{} : std::move(inbox.answers[0]);
        inbox.answers.clear();
        EXPECT_EQ(a.ticket, ticket);
        return a;
    }

    TempDir dir;
    std::string file = dir.path + "/server.sqlite";
    std::unique_ptr<GameArchive> archive;
    std::unique_ptr<AccountService> book;
    Inbox inbox;
    uint64_t ticket = 0;
};

TEST_F(AccountServiceTest, RegisterLoginAndChangeThePassword) {
    EXPECT_FALSE(book->IsAccount("alice"));
    AccountAnswer made = Ask(kMsgRegister, "Alice", "correct horse");
    EXPECT_EQ(made.status, kAccountOk);
    EXPECT_TRUE(made.found);
    EXPECT_EQ(made.entry.name, "Alice");
    EXPECT_EQ(made.entry.rating.rating, 1500);
    EXPECT_TRUE(book->IsAccount("alice"));

    EXPECT_EQ(Ask(kMsgLogin, "Alice", "correct horse").status, kAccountOk);
    EXPECT_EQ(Ask(kMsgLogin, "ALICE", "correct horse").status, kAccountOk);  // folded
    EXPECT_EQ(Ask(kMsgLogin, "Alice", "correct horsE").status, kAccountWrongPassword);
    EXPECT_EQ(Ask(kMsgLogin, "nobody", "correct horse").status, kAccountWrongPassword);
    // Look-alike names are one account.
    EXPECT_EQ(Ask(kMsgRegister, "aLICE", "other password").status, kAccountNameTaken);

    EXPECT_EQ(Ask(kMsgPasswd, "Alice", "wrong one", "new secret").status, kAccountWrongPassword);
    EXPECT_EQ(Ask(kMsgPasswd, "Alice", "correct horse", "new secret").status, kAccountOk);
    EXPECT_EQ(Ask(kMsgLogin, "Alice", "correct horse").status, kAccountWrongPassword);
    EXPECT_EQ(Ask(kMsgLogin, "Alice", "new secret").status, kAccountOk);

    // It all survives closing and opening the file again.
    Close();
    Open();
    EXPECT_TRUE(book->IsAccount("alice"));
    EXPECT_EQ(Ask(kMsgLogin, "alice", "new secret").status, kAccountOk);
}

TEST_F(AccountServiceTest, TheFileHoldsArgon2idHashesAndNoPassword) {
    ASSERT_EQ(Ask(kMsgRegister, "bob", "sw0rdfish-unique").status, kAccountOk);
    Close();
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::ifstream wal(file + "-wal", std::ios::binary);
    bytes << wal.rdbuf();
    EXPECT_EQ(bytes.str().find("sw0rdfish-unique"), std::string::npos);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT hash FROM accounts", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    const std::string hash = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_F(AccountServiceTest, RatedGamesMoveRatingsAndTheTopList) {
    ASSERT_EQ(Ask(kMsgRegister, "alice", "password1").status, kAccountOk);
    ASSERT_EQ(Ask(kMsgRegister, "bob", "password2").status, kAccountOk);
    EXPECT_TRUE(Ask(kMsgTop, "", "", "", 10).top.empty());  // nobody has played
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(book->RateGame("alice", "Bob", 1.0, 0));
    EXPECT_TRUE(book->RateGame("alice", "ghost", 1.0, 0));  // queued, but rates nobody
    book->Flush();
    AccountAnswer a = Ask(kMsgRank, "ALICE");
    ASSERT_TRUE(a.found);
    EXPECT_EQ(a.entry.games, 3u);
    EXPECT_GT(a.entry.rating.rating, 1500);
    EXPECT_LT(a.entry.rating.deviation, 350);
    AccountAnswer b = Ask(kMsgRank, "bob");
    EXPECT_LT(b.entry.rating.rating, 1500);
    EXPECT_FALSE(Ask(kMsgRank, "ghost").found);
    AccountAnswer top = Ask(kMsgTop, "", "", "", 10);
    ASSERT_EQ(top.top.size(), 2u);
    EXPECT_EQ(top.top[0].name, "alice");
    EXPECT_EQ(top.top[1].name, "bob");
    EXPECT_EQ(Ask(kMsgTop, "", "", "", 1).top.size(), 1u);
}

TEST(AccountMigration, AnOlderArchiveGainsTheAccountsTable) {
    TempDir dir;
    const std::string file = dir.path + "/old.sqlite";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // A file as the first schema left it, with one game.
        const char* sql =
            "CREATE TABLE games (id INTEGER PRIMARY KEY AUTOINCREMENT, table_id INTEGER NOT "
            "NULL, size INTEGER NOT NULL, komi INTEGER NOT NULL, black TEXT NOT NULL, white "
            "TEXT NOT NULL, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, winner INTEGER "
            "NOT NULL, reason INTEGER NOT NULL, margin INTEGER NOT NULL, black_area INTEGER NOT "
            "NULL, white_area INTEGER NOT NULL, move_count INTEGER NOT NULL, moves BLOB NOT "
            "NULL, sgf TEXT NOT NULL);"
            "CREATE INDEX games_black ON games(black, id);"
            "CREATE INDEX games_white ON games(white, id);"
            "INSERT INTO games VALUES (1, 1, 9, 65, 'a', 'b', 0, 0, 1, 1, 0, 0, 0, 0, x'', "
            "'(;GM[1])');"
            "PRAGMA user_version=1;";
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    std::string error;
    auto archive = GameArchive::Open(file, error);
    ASSERT_TRUE(archive) << error;
    auto book = AccountService::Open(*archive, 1, error);
    ASSERT_TRUE(book) << error;
    EXPECT_FALSE(book->IsAccount("a"));
    book.reset();
    archive.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT count(*) FROM games), "
                                 "(SELECT count(*) FROM accounts), "
                                 "(SELECT user_version FROM pragma_user_version)",
                                 -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 1);
    EXPECT_EQ(sqlite3_column_int(s, 1), 0);
    EXPECT_EQ(sqlite3_column_int(s, 2), 2);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

}  // namespace
