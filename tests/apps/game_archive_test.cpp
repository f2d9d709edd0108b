// The game archive: a real SQLite file in a temporary folder. Files it must refuse, games
// that survive closing and opening again, the history pages and a fetched SGF, and the
// server handing its finished and abandoned games over and answering players from it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "archive/game_archive.h"
#include "game/game_net_util.h"
#include "vexo/game/protocol_ext.h"

using namespace gametest;
using vexo::app::GameArchive;

namespace {

// A fresh folder for one test's files, removed afterwards.
class TempDir {
  public:
    TempDir() {
        // mkdtemp fills in the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal. The result is copied into path because the array
        // ends with the constructor.
        char pattern[] = "/tmp/vexo-archive-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        path = made != nullptr ? made : "/tmp";
    }
    // Objects die in reverse order of declaration, so a TempDir declared first in a test removes
    // the folder after the archives opened in it have closed their files.
    ~TempDir() {
        const std::string cmd = "rm -rf '" + path + "'";
        (void)std::system(cmd.c_str());
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// Builds a finished game whose fixed values reappear in the checks below. Komi and margin are in
// tenths of a point: 65 is written as KM[6.5] and a margin of 35 as B+3.5.
ArchivedGame Game(const std::string& black, const std::string& white, uint32_t winner,
                  uint32_t reason, int32_t margin = 0) {
    ArchivedGame g;
    g.tableId = 2;
    g.size = 9;
    g.komi = 65;
    g.blackName = black;
    g.whiteName = white;
    // Milliseconds since 1970. The history entry gives the start in seconds, 1700000000, and the
    // SGF gives the day, 2023-11-14.
    g.startUnixMs = 1700000000000;
    g.endUnixMs = 1700000600000;
    g.result = EXT_RESULT_T{kMsgGameResult, 2, winner, reason, margin, 0, 0, 65};
    // Points count from 0, so (2, 2) becomes "cc" in SGF and (6, 6) becomes "gg". The 1 at the end
    // of the third move makes it a pass, written B[], and its point is then not used.
    g.moves = {{GO_SIDE_BLACK, 2, 2, 0}, {GO_SIDE_WHITE, 6, 6, 0}, {GO_SIDE_BLACK, 0, 0, 1}};
    return g;
}

// Receives the archive's replies. The archive knows only a function and a context pointer, so Post
// is static and finds its object through self.
struct Answers {
    static void Post(void* self, uint32_t playerId, uint32_t type, std::vector<uint8_t> payload) {
        Ev e;
        e.type = type;
        e.bytes = std::move(payload);
        (void)playerId;
        // This cast holds because the tests pass the address of an Answers object as the context
        // with this function. That object must stay alive until the archive is closed or has been
        // told to forget it.
        static_cast<Answers*>(self)->inbox.Put(std::move(e));
    }
    Inbox inbox;
};

// ASSERT macros need a function that returns void, so a failure is only recorded here and the
// caller must still check the pointer before using it.
std::unique_ptr<GameArchive> OpenOrFail(const std::string& path) {
    std::string error;
    auto a = GameArchive::Open(path, error);
    EXPECT_TRUE(a) << error;
    return a;
}

// A `before` of 0 starts at the newest game; another value asks for games with smaller ids. An
// empty player name matches games of all players.
ArchiveQuestion HistoryQuestion(uint32_t before, uint32_t count, const char* player = "") {
    ArchiveQuestion q;
    q.playerId = 7;
    q.type = kMsgHistory;
    q.history = EXT_HISTORY_REQ_T{kMsgHistory, before, count, {}};
    SetName(q.history.player, player);
    return q;
}

// Turns the asynchronous question into a plain call: ask, take the reply out of the inbox, decode
// it. With one question open at a time, the next history reply belongs to this one. `more` tells
// whether older games remain.
std::vector<EXT_HISTORY_ENTRY_T> History(GameArchive& a, Answers& answers, uint32_t before,
                                         uint32_t count, const char* player, bool& more) {
    EXPECT_TRUE(a.Ask(HistoryQuestion(before, count, player), &Answers::Post, &answers));
    Ev e;
    answers.inbox.Until(kMsgHistoryRsp, &e);
    std::vector<EXT_HISTORY_ENTRY_T> entries;
    EXPECT_TRUE(DecodeHistory(e.bytes.data(), e.bytes.size(), entries, more));
    return entries;
}

// The reply repeats the id it was asked for, which is compared to make sure the answer fits the
// question. For an unknown id, found is false and the text is empty.
std::string Fetch(GameArchive& a, Answers& answers, uint32_t id, bool& found) {
    ArchiveQuestion q;
    q.type = kMsgFetchGame;
    q.fetch = EXT_FETCH_REQ_T{kMsgFetchGame, id};
    EXPECT_TRUE(a.Ask(q, &Answers::Post, &answers));
    Ev e;
    answers.inbox.Until(kMsgFetchGameRsp, &e);
    uint32_t got = 0;
    std::string sgf;
    EXPECT_TRUE(DecodeFetched(e.bytes.data(), e.bytes.size(), got, found, sgf));
    EXPECT_EQ(got, id);
    return sgf;
}

// Changes a file behind the archive's back, through a connection of its own. sqlite3_open creates
// the file when it is missing. A failed ASSERT leaves just this function, not the calling test.
void Sql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

}  // namespace

TEST(GameArchive, GamesSurviveReopeningAndAreListedByPageAndPlayerAndFetched) {
    TempDir dir;
    const std::string path = dir.File("games.sqlite");
    {
        // This archive lives in its own block because an open archive keeps its file locked: a
        // second Open before the block ends would be refused.
        auto a = OpenOrFail(path);
        ASSERT_TRUE(a);
        // The ids follow the order of storing, so these four games become 1 to 4. The pages and
        // the fetches below rely on that, and on ann sitting at games 1 and 2.
        EXPECT_TRUE(a->Store(Game("ann", "bob", GO_SIDE_WHITE, kEndResign)));
        EXPECT_TRUE(a->Store(Game("cat", "ann", GO_SIDE_BLACK, kEndScore, 35)));
        EXPECT_TRUE(a->Store(Game("bob", "cat", GO_SIDE_NONE, kEndNone)));
        EXPECT_TRUE(a->Store(Game("dan", "eve", GO_SIDE_BLACK, kEndTime)));
        // Closed without a flush: what is queued is written all the same.
    }
    Answers answers;  // outlives the archive, whose thread posts to it
    auto a = OpenOrFail(path);
    ASSERT_TRUE(a);
    bool more = false;
    auto page = History(*a, answers, 0, 2, "", more);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_TRUE(more);
    EXPECT_EQ(page[0].archiveId, 4u);  // newest first
    EXPECT_STREQ(page[0].blackName, "dan");
    EXPECT_EQ(page[0].reason, uint32_t(kEndTime));
    EXPECT_EQ(page[0].moves, 3u);
    EXPECT_EQ(page[0].startS, 1700000000u);
    EXPECT_EQ(page[1].archiveId, 3u);
    // The last id of a page is the start of the next one and is itself left out: before = 3 gives
    // games 2 and 1. Nothing older is left, so `more` turns false.
    page = History(*a, answers, page[1].archiveId, 2, "", more);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_FALSE(more);
    EXPECT_EQ(page[1].archiveId, 1u);

    page = History(*a, answers, 0, 10, "ann", more);
    ASSERT_EQ(page.size(), 2u);  // as black and as white
    EXPECT_EQ(page[0].archiveId, 2u);
    EXPECT_EQ(page[0].margin, 35);
    EXPECT_EQ(page[1].archiveId, 1u);
    EXPECT_TRUE(History(*a, answers, 0, 10, "nobody", more).empty());

    bool found = false;
    const std::string sgf = Fetch(*a, answers, 2, found);
    EXPECT_TRUE(found);
    for (const char* part : {"SZ[9]", "PB[cat]", "PW[ann]", "KM[6.5]", "RE[B+3.5]",
                             "DT[2023-11-14]", ";B[cc];W[gg];B[]"}) {
        EXPECT_NE(sgf.find(part), std::string::npos) << part << " in " << sgf;
    }
    // Game 3 ended without a winner or a reason, which SGF writes as Void.
    EXPECT_NE(Fetch(*a, answers, 3, found).find("RE[Void]"), std::string::npos);
    EXPECT_TRUE(Fetch(*a, answers, 99, found).empty());
    EXPECT_FALSE(found);
}

// A server that goes hears nothing more: answers queued for it are dropped, and one under
// way has returned when Forget returns.
// A game that ends before its first move (a resignation, a loss on time) is kept with an
// empty move list, beside the games that have moves in the same batch.
TEST(GameArchive, GamesWithoutMovesAreKept) {
    TempDir dir;
    auto a = OpenOrFail(dir.File("games.sqlite"));
    ASSERT_TRUE(a);
    ArchivedGame resigned = Game("dave", "gina", GO_SIDE_WHITE, kEndResign);
    resigned.moves.clear();
    ArchivedGame timed = Game("gina", "dave", GO_SIDE_BLACK, kEndTime);
    timed.moves.clear();
    EXPECT_TRUE(a->Store(std::move(resigned)));
    EXPECT_TRUE(a->Store(Game("ann", "bob", GO_SIDE_BLACK, kEndResign)));
    EXPECT_TRUE(a->Store(std::move(timed)));
    a->Flush();
    EXPECT_EQ(a->StoredCount(), 3u);
    EXPECT_EQ(a->LostCount(), 0u);
    Answers answers;
    bool more = true;
    auto games = History(*a, answers, 0, 10, "dave", more);
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].moves, 0u);
    EXPECT_EQ(games[0].reason, uint32_t(kEndTime));
    bool found = false;
    const std::string sgf = Fetch(*a, answers, games[1].archiveId, found);
    EXPECT_TRUE(found);
    EXPECT_NE(sgf.find("RE[W+R]"), std::string::npos) << sgf;
    a->Close();
}

// A write that fails (here another program holds the file's write lock) is an error in
// the log, and the game stays queued until it can be written.
TEST(GameArchive, AFailedWriteKeepsTheGameQueued) {
    TempDir dir;
    const std::string path = dir.File("games.sqlite");
    struct Log {
        static void Line(void* self, const char* line) {
            auto* l = static_cast<Log*>(self);
            std::lock_guard<std::mutex> g(l->mu);
            l->text += line;
            l->text += '\n';
        }
        std::string Text() {
            std::lock_guard<std::mutex> g(mu);
            return text;
        }
        std::mutex mu;
        std::string text;
    } log;
    std::string error;
    auto a = GameArchive::Open(path, error, &Log::Line, &log);
    ASSERT_TRUE(a) << error;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_TRUE(a->Store(Game("ann", "bob", GO_SIDE_WHITE, kEndResign)));
    EXPECT_TRUE(vexo::testing::WaitUntil(
        [&] { return log.Text().find("kept in the queue") != std::string::npos; }, 20000))
        << log.Text();
    EXPECT_EQ(a->StoredCount(), 0u);
    EXPECT_EQ(a->LostCount(), 0u);
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_TRUE(vexo::testing::WaitUntil([&] { return a->StoredCount() == 1; }, 20000))
        << log.Text();
    EXPECT_EQ(a->LostCount(), 0u);
    EXPECT_EQ(log.Text().find("lost"), std::string::npos) << log.Text();
}

// A server that goes hears nothing more: answers queued for it are dropped, and one under
// way has returned when Forget returns.
TEST(GameArchive, ForgetStopsEveryAnswerToThatContext) {
    TempDir dir;
    Answers gone, staying;  // outlive the archive, whose thread posts to them
    auto a = OpenOrFail(dir.File("forget.sqlite"));
    ASSERT_TRUE(a);
    // Twenty stored games give the questions for 50 entries some work to do, which makes it
    // likelier that a queue is left when Forget is called.
    for (int i = 0; i < 20; ++i)
        a->Store(Game("ann", "bob", GO_SIDE_WHITE, kEndResign));
    // The two contexts take turns in the queue, so dropping the answers for one has to pick them
    // out from between those of the other.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(a->Ask(HistoryQuestion(0, 50), &Answers::Post, &gone));
        ASSERT_TRUE(a->Ask(HistoryQuestion(0, 1), &Answers::Post, &staying));
    }
    a->Forget(&gone);
    // How many answers got through before Forget depends on timing and may be anything from 0 to
    // 200. The test therefore fixes the number here and checks that it stays the same.
    const size_t heard = gone.inbox.Size();
    // Working off the rest of the queue gives a wrongly kept question its chance to answer, and
    // brings the other context to its full 200.
    a->Flush();
    EXPECT_EQ(gone.inbox.Size(), heard);
    EXPECT_EQ(staying.inbox.Size(), 200u);
}

// Every file the archive cannot use stops it at Open with a message that says why.
TEST(GameArchive, RefusesFilesItCannotUse) {
    TempDir dir;
    // One unusable file: `make` prepares it at the given path, and `says` is a piece of the
    // message that Open must give for it.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* says;
    };
    sqlite3* holder = nullptr;  // keeps one file locked during its case
    // Declared outside the cases so that the archive opened by the last one is still open, and its
    // file still locked, when the loop tries to open the same path.
    std::unique_ptr<GameArchive> first;
    const Case cases[] = {
        {"garbage", [](const std::string& p) { std::ofstream(p) << std::string(8192, 'x'); },
         "not an SQLite database"},
        {"newer", [](const std::string& p) { Sql(p, "PRAGMA user_version=99"); },
         "newer vexo-server"},
        {"damaged",
         [](const std::string& p) {
             {
                 // The inner block closes the archive before the file is overwritten, so that the
                 // queued games are on disk and no later write repairs the damage.
                 std::string error;
                 auto a = GameArchive::Open(p, error);
                 ASSERT_TRUE(a) << error;
                 // Long names make the file large enough: 200 names of 100 bytes are 20000 bytes
                 // by themselves, so the overwritten range holds real content.
                 for (int i = 0; i < 200; ++i)
                     a->Store(Game("ann", std::string(100, 'b'), GO_SIDE_WHITE, kEndResign));
             }
             // Pages past the first overwritten: the tables' contents are gone.
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             // Bytes 8192 to 24575 are replaced. The start of the file stays, so it still looks
             // like an SQLite database and gets past the check that stops the garbage file.
             // Opening for reading as well as writing keeps the old content, where writing alone
             // would empty the file.
             f.seekp(4096 * 2);
             const std::string junk(4096 * 4, '\x5a');
             f.write(junk.data(), std::streamsize(junk.size()));
         },
         "damaged"},
        {"locked",
         [&holder](const std::string& p) {
             Sql(p, "CREATE TABLE t(x)");
             // The connection stays open with its exclusive transaction after this function
             // returns, which is what keeps the file locked. The loop below closes it.
             ASSERT_EQ(sqlite3_open(p.c_str(), &holder), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                       SQLITE_OK);
         },
         "locked by another program"},
        {"in use by another archive",
         [&first](const std::string& p) {
             std::string error;
             first = GameArchive::Open(p, error);
             ASSERT_TRUE(first) << error;
         },
         "locked by another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".sqlite");
        c.make(path);
        std::string error;
        EXPECT_FALSE(GameArchive::Open(path, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // Set by the locked case alone. Closing ends the open transaction, and the reset to null
        // keeps the following case from closing the same connection again.
        if (holder != nullptr) {
            sqlite3_close(holder);
            holder = nullptr;
        }
    }
}

namespace {

// GameArchive::Open's error for `path`, as a user who may not write there sees it: run as
// nobody in a child process when the test runs as root (who may write anywhere).
std::string OpenErrorWithoutWriteRights(const std::string& path) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        std::string error;
        const bool opened = GameArchive::Open(path, error) != nullptr;
        if (opened)
            error = "opened";
        (void)!::write(pipeFds[1], error.data(), error.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return said;
}

}  // namespace

// A folder the archive cannot write to is named as read-only, not as a disk I/O error.
TEST(GameArchive, SaysWhenItsFolderIsReadOnly) {
    TempDir dir;
    const std::string folder = dir.File("ro");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/games.sqlite";
    {
        std::string error;
        auto a = GameArchive::Open(path, error);
        ASSERT_TRUE(a) << error;
    }
    ::chmod(dir.path.c_str(), 0755);
    ::chmod(folder.c_str(), 0555);
    const std::string error = OpenErrorWithoutWriteRights(path);
    ::chmod(folder.c_str(), 0755);
    EXPECT_NE(error.find("read-only"), std::string::npos) << error;
    EXPECT_EQ(error.find("disk I/O error"), std::string::npos) << error;
}

namespace {

// The archive bit is not part of kExtAll, so a client has to ask for it by itself.
constexpr uint32_t kWithArchive = kExtAll | kExtArchive;

class ExtPeer : public RawPeer {
  public:
    // Returns once the server has welcomed the extensions, so `welcome` holds the features
    // granted, which can be fewer than those asked for.
    ExtPeer(int port, const char* name, uint32_t features = kWithArchive) : RawPeer(port) {
        Hello(name);
        SendRecord(kMsgExtHello, EXT_HELLO_T{kMsgExtHello, kExtVersion, features});
        Ev w;
        inbox.Until(kMsgExtWelcome, &w);
        welcome = w.As<EXT_WELCOME_T>();
    }
    EXT_WELCOME_T welcome{};
};

// The creator plays black with a komi of 5.5. The server picks the table's id, so its reply has to
// be read before the second player can join.
unsigned StartGame(RawPeer& black, RawPeer& white, unsigned size) {
    black.SendRecord(kMsgCreateGameExt,
                     EXT_CREATE_GAME_T{kMsgCreateGameExt, size, GO_SIDE_BLACK, 55, 0, 0, 0});
    Ev r;
    black.inbox.Until(kMsgCreateGameRsp, &r);
    const unsigned id = r.As<EVENT_CREATE_GAME_RSP_T>().gameId;
    JoinAndAccept(black, white, id, "w");
    return id;
}

// The two players use separate connections. Syncing after the move keeps the next player's record
// from overtaking it.
void Play(RawPeer& p, unsigned game, unsigned side, unsigned x, unsigned y) {
    p.SendRecord(kMsgMoveChess, EVENT_MOVE_CHESS_T{kMsgMoveChess, side, x, y, 0, game, 0});
    p.Sync();
}

std::vector<EXT_HISTORY_ENTRY_T> AskHistory(ExtPeer& p, uint32_t count, const char* player,
                                            bool& more) {
    EXT_HISTORY_REQ_T q{kMsgHistory, 0, count, {}};
    SetName(q.player, player);
    p.SendRecord(kMsgHistory, q);
    Ev e;
    p.inbox.Until(kMsgHistoryRsp, &e);
    std::vector<EXT_HISTORY_ENTRY_T> entries;
    EXPECT_TRUE(DecodeHistory(e.bytes.data(), e.bytes.size(), entries, more));
    return entries;
}

}  // namespace

TEST(GameArchive, ServerStoresFinishedAndAbandonedGamesAndAnswersPlayers) {
    TempDir dir;
    std::string error;
    auto archive = GameArchive::Open(dir.File("server.sqlite"), error);
    ASSERT_TRUE(archive) << error;
    {
        TestServer ts(true, [&](CWeiQiServer& s) { s.SetArchive(archive.get()); });
        ExtPeer ann(ts.port, "ann"), bob(ts.port, "bob");
        EXPECT_EQ(ann.welcome.features, kWithArchive);
        // A resigned game.
        unsigned t = StartGame(ann, bob, 9);
        Play(ann, t, GO_SIDE_BLACK, 2, 2);
        Play(bob, t, GO_SIDE_WHITE, 6, 6);
        bob.SendRecord(kMsgResign, EXT_GAME_REQ_T{kMsgResign, t});
        bob.Sync();
        for (ExtPeer* p : {&ann, &bob})
            p->SendRecord(kMsgExitGame, EVENT_EXIT_GAME_T{0, t, 0});
        ann.Sync();
        bob.Sync();
        // A game left before a result by a player of the base protocol: abandoned (one
        // who speaks the extensions would resign by leaving). One without a move: not kept.
        RawPeer cy(ts.port);
        cy.Hello("cy");
        t = StartGame(bob, cy, 5);
        Play(bob, t, GO_SIDE_BLACK, 1, 1);
        cy.SendRecord(kMsgExitGame, EVENT_EXIT_GAME_T{0, t, 0});
        cy.Sync();
        bob.Sync();
        bob.SendRecord(kMsgExitGame, EVENT_EXIT_GAME_T{0, t, 0});
        bob.Sync();
        t = StartGame(ann, bob, 5);
        for (ExtPeer* p : {&ann, &bob})
            p->SendRecord(kMsgExitGame, EVENT_EXIT_GAME_T{0, t, 0});
        ann.Sync();
        bob.Sync();
        archive->Flush();

        bool more = true;
        auto games = AskHistory(ann, 10, "", more);
        ASSERT_EQ(games.size(), 2u);
        EXPECT_FALSE(more);
        EXPECT_STREQ(games[0].blackName, "bob");
        EXPECT_EQ(games[0].reason, uint32_t(kEndNone));
        EXPECT_EQ(games[0].size, 5u);
        EXPECT_EQ(games[1].winner, uint32_t(GO_SIDE_BLACK));
        EXPECT_EQ(games[1].reason, uint32_t(kEndResign));
        EXPECT_EQ(games[1].komi, 55);
        EXPECT_EQ(games[1].moves, 2u);

        ann.SendRecord(kMsgFetchGame, EXT_FETCH_REQ_T{kMsgFetchGame, games[1].archiveId});
        Ev e;
        ann.inbox.Until(kMsgFetchGameRsp, &e);
        uint32_t id = 0;
        bool found = false;
        std::string sgf;
        ASSERT_TRUE(DecodeFetched(e.bytes.data(), e.bytes.size(), id, found, sgf));
        EXPECT_TRUE(found);
        EXPECT_NE(sgf.find("PB[ann]PW[bob]"), std::string::npos) << sgf;
        EXPECT_NE(sgf.find("RE[B+R]"), std::string::npos) << sgf;

        // Out of range: refused with a reason. A peer that did not ask for the archive
        // hears nothing of it.
        for (uint32_t count : {0u, kMaxHistoryEntries + 1}) {
            ann.SendRecord(kMsgHistory, EXT_HISTORY_REQ_T{kMsgHistory, 0, count, {}});
            bool refused = false;
            for (const Ev& r : ann.Sync())
                refused |= r.type == kMsgExtRefused &&
                           r.As<EXT_REFUSED_T>().reason == uint32_t(kWhyBadRequest);
            EXPECT_TRUE(refused) << count;
        }
        ExtPeer plain(ts.port, "plain", kExtAll);
        EXPECT_EQ(plain.welcome.features, uint32_t(kExtAll));
        plain.SendRecord(kMsgHistory, EXT_HISTORY_REQ_T{kMsgHistory, 0, 5, {}});
        plain.SendRecord(kMsgFetchGame, EXT_FETCH_REQ_T{kMsgFetchGame, 1});
        EXPECT_TRUE(plain.Sync().empty());

        // A game still in play when the server goes is handed over as abandoned.
        t = StartGame(ann, bob, 9);
        Play(ann, t, GO_SIDE_BLACK, 4, 4);
    }
    archive->Flush();
    EXPECT_EQ(archive->StoredCount(), 3u);
}

TEST(GameArchive, ServerWithoutArchiveOffersNoArchive) {
    TestServer ts;
    // Asks for the archive by default, yet the bit is missing from the welcome because this server
    // was given no archive.
    ExtPeer p(ts.port, "ann");
    EXPECT_EQ(p.welcome.features, uint32_t(kExtAll));
}

// A stored game whose record a reply cannot carry (above the size limit, or holding a NUL
// byte after an edit of the file) is refused with that reason, not reported as missing;
// a peer without refusal reasons hears "not found" as before.
TEST(GameArchive, AStoredGameThatCannotBeSentIsSaidSo) {
    TempDir dir;
    const std::string path = dir.File("edited.sqlite");
    std::string error;
    {
        auto a = GameArchive::Open(path, error);
        ASSERT_TRUE(a) << error;
        a->Store(Game("ann", "bob", GO_SIDE_WHITE, kEndResign));
        a->Store(Game("cid", "dan", GO_SIDE_BLACK, kEndResign));
    }
    Sql(path, "UPDATE games SET sgf = replace(hex(zeroblob(500001)), '0', 'x') WHERE id = 1");
    Sql(path, "UPDATE games SET sgf = CAST(X'283B4100422900' AS TEXT) || '' WHERE id = 2");
    auto archive = GameArchive::Open(path, error);
    ASSERT_TRUE(archive) << error;
    TestServer ts(true, [&](CWeiQiServer& s) { s.SetArchive(archive.get()); });
    ExtPeer ann(ts.port, "ann");
    ExtPeer quiet(ts.port, "quiet", kWithArchive & ~uint32_t(kExtReasons));
    for (uint32_t id : {1u, 2u}) {
        SCOPED_TRACE(id);
        ann.SendRecord(kMsgFetchGame, EXT_FETCH_REQ_T{kMsgFetchGame, id});
        Ev e;
        ann.inbox.Until(kMsgExtRefused, &e);
        EXPECT_EQ(e.As<EXT_REFUSED_T>().request, uint32_t(kMsgFetchGame));
        EXPECT_EQ(e.As<EXT_REFUSED_T>().gameId, id);
        EXPECT_EQ(e.As<EXT_REFUSED_T>().reason, uint32_t(kWhyUnsendable));
        quiet.SendRecord(kMsgFetchGame, EXT_FETCH_REQ_T{kMsgFetchGame, id});
        quiet.inbox.Until(kMsgFetchGameRsp, &e);
        uint32_t got = 0;
        bool found = true;
        std::string sgf;
        ASSERT_TRUE(DecodeFetched(e.bytes.data(), e.bytes.size(), got, found, sgf));
        EXPECT_EQ(got, id);
        EXPECT_FALSE(found);
    }
}
