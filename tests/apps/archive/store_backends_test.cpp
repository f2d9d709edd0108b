// The store behind the archive and the account book, on both backends through the same
// cases: an SQLite file and a PostgreSQL database. Games stored, listed and fetched across
// a reopen, values with quotes and odd UTF-8 back exactly, accounts registered, logged in,
// their passwords changed and their games rated, the schema versions recorded; then the
// migration of an older file, and the database going away under the archive and the book.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "archive/account_service.h"
#include "archive/game_archive.h"
#include "archive/pg_schema.h"
#include "archive/pg_store.h"
#include "archive/store.h"
#include "pg_test_db.h"
#include "support/wait.h"
#include "vexo/game/player_names.h"
#include "vexo/game/protocol_ext.h"

namespace vexo::app {
namespace {

using namespace vexo::game;

// Names a peer may register: quotes, a backslash, SQL, and UTF-8 of two, three and four
// bytes (no NUL: names never hold one).
const std::string kQuoted = "O'Brien \"Q\" \\ ;--";
const std::string kWide = "Zo\xC3\xAB \xE5\x9B\xB2\xE7\xA2\x81 \xF0\x9F\x98\x80";
const std::string kSql = "x'); DELETE FROM games; --";

ArchivedGame Game(const std::string& black, const std::string& white, int64_t startMs) {
    ArchivedGame g;
    g.tableId = 3;
    g.size = 9;
    g.komi = 65;
    g.blackName = black;
    g.whiteName = white;
    g.startUnixMs = startMs;
    g.endUnixMs = startMs + 600000;
    g.result = EXT_RESULT_T{kMsgGameResult, 3, GO_SIDE_BLACK, kEndScore, 35, 0, 0, 65};
    g.moves = {{GO_SIDE_BLACK, 2, 2, 0}, {GO_SIDE_WHITE, 6, 6, 0}, {GO_SIDE_BLACK, 0, 0, 1}};
    return g;
}

// Answers of the archive and the book, waited for one at a time.
struct Inbox {
    std::mutex m;
    std::condition_variable changed;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> archive;
    std::vector<AccountAnswer> accounts;
    static void Archive(void* self, uint32_t, uint32_t type, std::vector<uint8_t> payload) {
        auto* in = static_cast<Inbox*>(self);
        std::lock_guard<std::mutex> lock(in->m);
        in->archive.emplace_back(type, std::move(payload));
        in->changed.notify_all();
    }
    static void Account(void* self, AccountAnswer&& a) {
        auto* in = static_cast<Inbox*>(self);
        std::lock_guard<std::mutex> lock(in->m);
        in->accounts.push_back(std::move(a));
        in->changed.notify_all();
    }
    template <class T>
    T Take(std::vector<T>& from) {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return !from.empty(); }));
        if (from.empty())
            return T{};
        T first = std::move(from.front());
        from.erase(from.begin());
        return first;
    }
};

class StoreBackends : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (Pg()) {
            VEXO_NEED_PG();
            conninfo = testing::FreshPgDatabase("vexo_t_store");
            db = testing::PgSocketUri("vexo_t_store");
        } else {
            char pattern[] = "/tmp/vexo-store-XXXXXX";
            const char* made = ::mkdtemp(pattern);
            dir = made != nullptr ? made : "/tmp";
            db = dir + "/server.sqlite";
        }
        Open();
    }
    void TearDown() override {
        Close();
        if (!dir.empty()) {
            const std::string cmd = "rm -rf '" + dir + "'";
            (void)std::system(cmd.c_str());
        }
    }
    bool Pg() const { return std::string(GetParam()) == "postgresql"; }
    void Open() {
        std::string error;
        archive = GameArchive::Open(db, error);
        ASSERT_TRUE(archive) << error;
        book = AccountService::Open(*archive, 2, error);
        ASSERT_TRUE(book) << error;
    }
    void Close() {
        book.reset();
        archive.reset();
    }
    std::vector<EXT_HISTORY_ENTRY_T> History(uint32_t before, uint32_t count,
                                             const std::string& player, bool& more) {
        ArchiveQuestion q;
        q.type = kMsgHistory;
        q.history = EXT_HISTORY_REQ_T{kMsgHistory, before, count, {}};
        SetName(q.history.player, player.c_str());
        EXPECT_TRUE(archive->Ask(q, &Inbox::Archive, &inbox));
        const auto answer = inbox.Take(inbox.archive);
        std::vector<EXT_HISTORY_ENTRY_T> entries;
        EXPECT_EQ(answer.first, uint32_t(kMsgHistoryRsp));
        EXPECT_TRUE(DecodeHistory(answer.second.data(), answer.second.size(), entries, more));
        return entries;
    }
    std::string Fetch(uint32_t id, bool& found) {
        ArchiveQuestion q;
        q.type = kMsgFetchGame;
        q.fetch = EXT_FETCH_REQ_T{kMsgFetchGame, id};
        EXPECT_TRUE(archive->Ask(q, &Inbox::Archive, &inbox));
        const auto answer = inbox.Take(inbox.archive);
        uint32_t got = 0;
        std::string sgf;
        found = false;
        EXPECT_TRUE(DecodeFetched(answer.second.data(), answer.second.size(), got, found, sgf));
        return sgf;
    }
    AccountAnswer Ask(uint32_t type, const std::string& name, const std::string& password = "",
                      const std::string& newPassword = "", uint32_t count = 0) {
        AccountJob job;
        job.type = type;
        job.name = name;
        job.password.Assign(password.data(), password.size());
        job.newPassword.Assign(newPassword.data(), newPassword.size());
        job.count = count;
        EXPECT_TRUE(book->Ask(std::move(job), &Inbox::Account, &inbox));
        return inbox.Take(inbox.accounts);
    }

    std::string dir, db, conninfo;
    Inbox inbox;  // outlives the archive and the book, whose threads post to it
    std::unique_ptr<GameArchive> archive;
    std::unique_ptr<AccountService> book;
};

TEST_P(StoreBackends, GamesAreStoredListedAndFetchedExactlyAcrossAReopen) {
    const ArchivedGame games[] = {Game("ann", kQuoted, 1700000000000),
                                  Game(kWide, "ann", 1700000100000),
                                  Game(kSql, kWide, 1700000200000)};
    for (ArchivedGame g : games)
        EXPECT_TRUE(archive->Store(std::move(g)));
    archive->Flush();
    EXPECT_EQ(archive->StoredCount(), 3u);
    Close();
    Open();
    // A game recovered from the journal and stored before the crash is not stored twice.
    ArchivedGame again = games[2];
    again.recovered = true;
    EXPECT_TRUE(archive->Store(std::move(again)));
    archive->Flush();

    bool more = false;
    auto page = History(0, 2, "", more);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_TRUE(more);
    EXPECT_EQ(page[0].archiveId, 3u);
    EXPECT_EQ(page[0].blackName, kSql);
    EXPECT_EQ(page[0].whiteName, kWide);
    EXPECT_EQ(page[0].margin, 35);
    EXPECT_EQ(page[0].moves, 3u);
    EXPECT_EQ(page[0].startS, 1700000200u);
    page = History(page[1].archiveId, 5, "", more);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_FALSE(more);
    EXPECT_EQ(page[0].whiteName, kQuoted);

    page = History(0, 10, kWide, more);  // as black and as white
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].archiveId, 3u);
    EXPECT_EQ(page[1].archiveId, 2u);
    EXPECT_TRUE(History(0, 10, "Zo", more).empty());  // a name, not a pattern
    EXPECT_TRUE(History(0, 10, "%", more).empty());

    bool found = false;
    for (uint32_t id = 1; id <= 3; ++id) {
        EXPECT_EQ(Fetch(id, found), ArchivedSgf(games[id - 1])) << id;
        EXPECT_TRUE(found);
    }
    EXPECT_TRUE(Fetch(4, found).empty());
    EXPECT_FALSE(found);
}

TEST_P(StoreBackends, AccountsRegisterLogInChangeThePasswordAndAreRated) {
    EXPECT_EQ(Ask(kMsgRegister, kQuoted, "pw'1;--").status, kAccountOk);
    EXPECT_EQ(Ask(kMsgRegister, kWide, "\xC3\xA9t\xC3\xA9").status, kAccountOk);
    EXPECT_EQ(Ask(kMsgRegister, "o'brien \"q\" \\ ;--", "x").status, kAccountNameTaken);
    const AccountAnswer in = Ask(kMsgLogin, kQuoted, "pw'1;--");
    EXPECT_EQ(in.status, kAccountOk);
    EXPECT_EQ(in.entry.name, kQuoted);
    EXPECT_EQ(Ask(kMsgLogin, kQuoted, "pw'1").status, kAccountWrongPassword);
    EXPECT_EQ(Ask(kMsgLogin, "nobody", "x").status, kAccountWrongPassword);
    EXPECT_EQ(Ask(kMsgPasswd, kQuoted, "pw'1;--", "new'pw").status, kAccountOk);
    EXPECT_EQ(Ask(kMsgLogin, kQuoted, "pw'1;--").status, kAccountWrongPassword);

    ASSERT_TRUE(book->RateGame(kQuoted, kWide, 1.0, 0));
    book->Flush();
    Close();
    Open();
    EXPECT_TRUE(book->IsAccount(FoldName(kWide)));
    EXPECT_EQ(Ask(kMsgLogin, kQuoted, "new'pw").status, kAccountOk);
    const AccountAnswer top = Ask(kMsgTop, "", "", "", 5);
    ASSERT_EQ(top.top.size(), 2u);
    EXPECT_EQ(top.top[0].name, kQuoted);  // the winner first
    EXPECT_GT(top.top[0].rating.rating, 1500);
    EXPECT_LT(top.top[1].rating.rating, 1500);
    EXPECT_EQ(top.top[1].name, kWide);
    EXPECT_EQ(top.top[1].games, 1u);
    const AccountAnswer rank = Ask(kMsgRank, kWide);
    EXPECT_TRUE(rank.found);
    EXPECT_DOUBLE_EQ(rank.entry.rating.rating, top.top[1].rating.rating);
}

// Two writers (two nodes) rate games of the same account: a write computed from a rating
// read before the other's write is refused and writes nothing, so the caller reads again
// instead of overwriting the other game's rating.
TEST_P(StoreBackends, ARatingComputedFromAStaleReadIsRefused) {
    EXPECT_EQ(Ask(kMsgRegister, "ann", "password1").status, kAccountOk);
    EXPECT_EQ(Ask(kMsgRegister, "ben", "password2").status, kAccountOk);
    Close();
    std::string error;
    // An SQLite file takes one server at a time: there the other writer is the same store.
    const std::unique_ptr<ArchiveStore> one = OpenStore(db, error);
    ASSERT_TRUE(one) << error;
    const std::unique_ptr<ArchiveStore> second = Pg() ? OpenStore(db, error) : nullptr;
    ArchiveStore* two = Pg() ? second.get() : one.get();
    ASSERT_TRUE(two != nullptr) << error;
    AccountRow ann, ben;
    bool found = false;
    ASSERT_TRUE(one->Accounts().Get("ann", ann, found, error) && found) << error;
    ASSERT_TRUE(one->Accounts().Get("ben", ben, found, error) && found) << error;
    Rating won = ann.entry.rating, lost = ben.entry.rating;
    won.rating += 100;
    lost.rating -= 100;
    ASSERT_TRUE(two->Accounts().SetRatings("ann", 0, won, "ben", 0, lost, error)) << error;
    Rating stale = ann.entry.rating;
    stale.rating -= 50;
    EXPECT_FALSE(one->Accounts().SetRatings("ann", 0, stale, "ben", 0, ben.entry.rating, error));
    AccountRow now;
    ASSERT_TRUE(one->Accounts().Get("ann", now, found, error) && found) << error;
    EXPECT_DOUBLE_EQ(now.entry.rating.rating, won.rating);
    EXPECT_EQ(now.entry.games, 1u);
    ASSERT_TRUE(one->Accounts().Get("ben", now, found, error) && found) << error;
    EXPECT_DOUBLE_EQ(now.entry.rating.rating, lost.rating) << "nothing of the refused write";
    EXPECT_EQ(now.entry.games, 1u);
    // Read again, the write goes through.
    EXPECT_TRUE(one->Accounts().SetRatings("ann", 1, stale, "ben", 1, lost, error)) << error;
}

TEST_P(StoreBackends, TheSchemaVersionsAreRecordedPerComponent) {
    Close();
    std::map<std::string, int> versions;
    if (Pg()) {
        PgSession s;
        std::string error;
        ASSERT_TRUE(s.Connect(conninfo, error)) << error;
        const PgResult r = s.Exec("SELECT component, version FROM vexo_schema");
        ASSERT_TRUE(r.Ok()) << r.Message();
        for (int i = 0; i < r.Rows(); ++i)
            versions[r.Text(i, 0)] = int(r.Int(i, 1));
    } else {
        sqlite3* file = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &file), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(file, "SELECT component, version FROM vexo_schema", -1, &s, nullptr),
            SQLITE_OK);
        while (sqlite3_step(s) == SQLITE_ROW) {
            versions[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] =
                sqlite3_column_int(s, 1);
        }
        sqlite3_finalize(s);
        sqlite3_close(file);
    }
    EXPECT_EQ(versions, (std::map<std::string, int>{{"accounts", 1}, {"archive", 1}}));
    Open();  // and once more: nothing to migrate
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreBackends, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

// A file of the schema before vexo_schema (user_version 2: games and accounts) gains it
// with both components at their first version, and keeps its rows.
TEST(StoreMigration, AFileFromBeforeTheComponentsIsCountedFromItsUserVersion) {
    char pattern[] = "/tmp/vexo-store-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string file = dir + "/old.sqlite";
    {
        std::string error;
        auto archive = GameArchive::Open(file, error);
        ASSERT_TRUE(archive) << error;
        EXPECT_TRUE(archive->Store(Game("ann", "bob", 1700000000000)));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE vexo_schema", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    {
        std::string error;
        auto archive = GameArchive::Open(file, error);
        ASSERT_TRUE(archive) << error;
        auto book = AccountService::Open(*archive, 1, error);
        ASSERT_TRUE(book) << error;
    }
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT (SELECT count(*) FROM games), (SELECT group_concat("
                                 "component || version, ',') FROM (SELECT * FROM vexo_schema "
                                 "ORDER BY component)), (SELECT user_version FROM "
                                 "pragma_user_version)",
                                 -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)), "accounts1,archive1");
    EXPECT_EQ(sqlite3_column_int(s, 2), 2);
    sqlite3_finalize(s);
    sqlite3_close(db);
    (void)std::system(("rm -rf '" + dir + "'").c_str());
}

// The database gone under the archive and the book: a login is refused as busy (not as a
// wrong password), games wait in the queue and are stored once it is back, and a rated
// game is written then too.
class StoreOutage : public StoreBackends {};

TEST_P(StoreOutage, WorkQueuedWhileTheDatabaseIsDownIsKeptOrRefusedNeverLost) {
    EXPECT_EQ(Ask(kMsgRegister, "ann", "pw").status, kAccountOk);
    EXPECT_EQ(Ask(kMsgRegister, "bob", "pw").status, kAccountOk);
    ASSERT_TRUE(testing::KillPgServer());
    EXPECT_EQ(Ask(kMsgLogin, "ann", "pw").status, kAccountBusy);
    EXPECT_TRUE(archive->Store(Game("ann", "bob", 1700000000000)));
    ASSERT_TRUE(book->RateGame("ann", "bob", 0.0, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(archive->StoredCount(), 0u);
    EXPECT_EQ(archive->LostCount(), 0u);
    ASSERT_TRUE(testing::RestartPgServer());
    archive->Flush();
    book->Flush();
    EXPECT_EQ(archive->StoredCount(), 1u);
    EXPECT_EQ(archive->LostCount(), 0u);
    EXPECT_EQ(Ask(kMsgLogin, "ann", "pw").status, kAccountOk);
    const AccountAnswer top = Ask(kMsgTop, "", "", "", 5);
    ASSERT_EQ(top.top.size(), 2u);
    EXPECT_EQ(top.top[0].name, "bob");
    bool more = false;
    EXPECT_EQ(History(0, 10, "ann", more).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreOutage, ::testing::Values("postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace vexo::app
