// The archive's SQLite file: opening and checking it, the schema and its migrations, and
// the prepared statements (no SQL text is ever built from what a peer sent).
#include "archive/archive_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/account_tables.h"
#include "archive/game_archive.h"
#include "vexo/game/protocol.h"

namespace vexo::app {

namespace {

// The components of the file. Before vexo_schema, the file's user_version counted the
// steps of both together (1: games, 2: and accounts); it is still written so.
const SchemaComponent kArchiveSchema{
    "archive",
    {
        // 0 -> 1: the games and the indexes the history uses.
        "CREATE TABLE games ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " table_id INTEGER NOT NULL,"
        " size INTEGER NOT NULL,"
        " komi INTEGER NOT NULL,"  // tenths of a point
        " black TEXT NOT NULL,"
        " white TEXT NOT NULL,"
        " start_ms INTEGER NOT NULL,"  // Unix time
        " end_ms INTEGER NOT NULL,"
        " winner INTEGER NOT NULL,"  // 0 none, 1 white, 2 black
        " reason INTEGER NOT NULL,"  // 0 abandoned, 1 resignation, 2 time, 3 score
        " margin INTEGER NOT NULL,"  // tenths, black minus white with komi (score)
        " black_area INTEGER NOT NULL,"
        " white_area INTEGER NOT NULL,"
        " move_count INTEGER NOT NULL,"
        " moves BLOB NOT NULL,"  // 4 bytes a move: side, x, y, 1 for a pass
        " sgf TEXT NOT NULL);"
        "CREATE INDEX games_black ON games(black, id);"
        "CREATE INDEX games_white ON games(white, id);",
    }};
// A new account's rating comes from these defaults, as the insert names only the name, folded
// name, hash and time. A step that a file has already run is not run again, so a later change to
// the table belongs in a further step; editing this text would reach new files only.
const SchemaComponent kAccountsSchema{
    "accounts",
    {
        // 0 -> 1: player accounts (an Argon2id hash, never a password) and their ratings.
        "CREATE TABLE accounts ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " name TEXT NOT NULL,"           // as registered
        " folded TEXT NOT NULL UNIQUE,"  // ASCII case folded: one account per look-alike
        " hash TEXT NOT NULL,"           // crypto_pwhash_str (Argon2id)
        " created_ms INTEGER NOT NULL,"  // Unix time
        " rating REAL NOT NULL DEFAULT 1500,"
        " deviation REAL NOT NULL DEFAULT 350,"
        " volatility REAL NOT NULL DEFAULT 0.06,"
        " games INTEGER NOT NULL DEFAULT 0);"  // rated games
        "CREATE INDEX accounts_rating ON accounts(rating);",
    }};
constexpr int kKnownVersion = kArchiveSchemaVersion;  // the user_version written
// One step for the games and one for the accounts make 2. Migrate's seeding and the range
// OpenToRead accepts rest on this count.
static_assert(kKnownVersion == 2, "user_version counts the archive's and the accounts' steps");

// History reads these columns by position, 0 to 10, so the order here and the indexes there must
// change together.
#define VEXO_ARCHIVE_COLUMNS                                                               \
    "SELECT id, size, komi, winner, reason, margin, move_count, start_ms, end_ms, black, " \
    "white FROM games "

// The length comes from SQLite, so text with a zero byte inside is not cut short; NULL becomes an
// empty string.
std::string Text(sqlite3_stmt* s, int column) {
    const unsigned char* t = sqlite3_column_text(s, column);
    return t != nullptr ? std::string(reinterpret_cast<const char*>(t),
                                      size_t(sqlite3_column_bytes(s, column)))
                        : std::string();
}

// Resets a statement for its next use when it goes out of scope.
struct Use {
    // Clearing matters here because InsertAll binds pointers to strings it does not copy, which
    // may be gone by the statement's next use.
    sqlite3_stmt* s;
    explicit Use(const Statement& st) : s(st.get()) {}
    ~Use() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

// Why the archive file or its folder cannot be written (the journal and lock files go
// beside the file), or "" when both can: SQLite itself reports that as a disk I/O error.
std::string ReadOnlyWhy(const std::string& path) {
    // "games.db" gives ".", "/games.db" gives "/" and "data/games.db" gives "data".
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    struct statvfs fs {};
    if (::statvfs(dir.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0)
        return "the file system of " + dir + " is mounted read-only";
    if (::access(dir.c_str(), W_OK) != 0)
        return "the folder " + dir +
               " is read-only (the archive writes its journal beside the file)";
    // A file that does not exist yet is no obstacle, so its write permission is asked only once it
    // is known to be there.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
        return "the file is read-only";
    return "";
}

}  // namespace

// Brings one component's tables from the version recorded in vexo_schema up to the one known here.
// The steps and the new version number share a transaction, so a failure leaves both as they were
// and the next start can try again.
bool MigrateSqlite(sqlite3* db, const SchemaComponent& c, std::string& error) {
    auto fail = [&](const std::string& what) {
        // The message is built before the ROLLBACK, which would replace SQLite's error text with
        // its own outcome.
        error = std::string(c.name) + " schema: " + what + ": " + sqlite3_errmsg(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    };
    // Taking the write lock before reading the version keeps two processes from both finding the
    // old number and running the same step.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("starting");
    if (sqlite3_exec(db,
                     "CREATE TABLE IF NOT EXISTS vexo_schema (component TEXT PRIMARY KEY, "
                     "version INTEGER NOT NULL)",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("making vexo_schema");
    // Stays 0 when the component has no row yet, so that all its steps run.
    int version = 0;
    {
        Statement read;
        if (!read.Prepare(db, "SELECT version FROM vexo_schema WHERE component = ?1") ||
            sqlite3_bind_text(read.get(), 1, c.name, -1, SQLITE_STATIC) != SQLITE_OK)
            return fail("reading the version");
        const int rc = sqlite3_step(read.get());
        if (rc == SQLITE_ROW)
            version = sqlite3_column_int(read.get(), 0);
        else if (rc != SQLITE_DONE)
            return fail("reading the version");
    }
    // Tables from a newer program may have a shape this one does not know, so they are refused
    // rather than written to. SQLite has no error to report here, hence a message without its
    // text.
    if (version > c.Version() || version < 0) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        error = "the archive's " + std::string(c.name) +
                " tables were written by a newer vexo-server (schema " + std::to_string(version) +
                "; this one knows up to " + std::to_string(c.Version()) + ")";
        return false;
    }
    // steps[v] leads from version v to v + 1: a component at 0 with one step runs steps[0] and is
    // then recorded as 1. At the current version the loop does nothing.
    for (int v = version; v < c.Version(); ++v) {
        if (sqlite3_exec(db, c.steps[size_t(v)], nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail("step " + std::to_string(v + 1));
    }
    Statement write;
    if (!write.Prepare(db, "INSERT OR REPLACE INTO vexo_schema VALUES (?1, ?2)") ||
        sqlite3_bind_text(write.get(), 1, c.name, -1, SQLITE_STATIC) != SQLITE_OK ||
        sqlite3_bind_int(write.get(), 2, c.Version()) != SQLITE_OK ||
        sqlite3_step(write.get()) != SQLITE_DONE)
        return fail("writing the version");
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("committing");
    return true;
}

// The accounts object exists from the start, but its statements are prepared only at the end of
// Open.
SqliteStore::SqliteStore() : accounts_(std::make_unique<SqliteAccountTables>()) {}
SqliteStore::~SqliteStore() = default;

AccountTables& SqliteStore::Accounts() {
    return *accounts_;
}

std::string SqliteStore::Error(const char* what) const {
    const int code = db_ != nullptr ? sqlite3_errcode(db_) : SQLITE_ERROR;
    std::string why;
    // Extended result codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xFF is 5, SQLITE_BUSY.
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            why = "the file is locked by another program (is another vexo-server using it?)";
            break;
        case SQLITE_NOTADB:
            why = "the file is not an SQLite database";
            break;
        case SQLITE_CORRUPT:
            why = "the file is damaged";
            break;
        case SQLITE_READONLY:
            why = "the file cannot be written";
            break;
        case SQLITE_FULL:
            why = "the disk is full";
            break;
        default:
            // SQLite leaves the handle null only when it could not allocate one.
            why = db_ != nullptr ? sqlite3_errmsg(db_) : "no memory";
    }
    return std::string(what) + ": " + why;
}

bool SqliteStore::Exec(const char* sql, std::string& error) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    // The SQL text itself names the failed action in the message.
    error = Error(sql);
    return false;
}

// The order matters. The lock is held before the check and the migration, so no second server
// works on the file at the same time, and the statements are prepared after the migration because
// they name tables that it creates.
bool SqliteStore::Open(const std::string& path, std::string& error) {
    const int rc = sqlite3_open_v2(path.c_str(), &conn_.db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Taken before the result is looked at, since SQLite usually hands out a handle even on
    // failure and the message is read from it.
    db_ = conn_.db;
    if (rc != SQLITE_OK) {
        const std::string readOnly = ReadOnlyWhy(path);
        error = "cannot open " + path + ": " +
                (!readOnly.empty() ? readOnly
                 : db_ != nullptr  ? std::string(sqlite3_errmsg(db_))
                                   : std::string("no memory"));
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    // Waits up to 500 ms for another connection's lock before a call gives up with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 500);
    auto fail = [&](const char* what) {
        // A read-only file or folder is the more useful reason, so it takes the place of SQLite's
        // text when it applies.
        const std::string readOnly = ReadOnlyWhy(path);
        error =
            path + ": " + (readOnly.empty() ? Error(what) : std::string(what) + ": " + readOnly);
        return false;
    };
    {
        Statement wal;
        if (!wal.Prepare(db_, "PRAGMA journal_mode=WAL") || sqlite3_step(wal.get()) != SQLITE_ROW) {
            return fail("opening");
        }
        if (Text(wal.get(), 0) != "wal") {
            error = path + ": the file cannot be switched to WAL mode";
            return false;
        }
    }
    // One server per file (the WAL switch above has made the file if it was new).
    writer_.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. The descriptor
    // stays in writer_ because closing it gives up the lock. A negative descriptor means that open
    // failed, and errno then tells why.
    if (writer_.fd < 0 || ::flock(writer_.fd, LOCK_EX | LOCK_NB) != 0) {
        error = path + ": " +
                (writer_.fd >= 0 && errno == EWOULDBLOCK
                     ? std::string("the file is locked by another program (is another "
                                   "vexo-server using it?)")
                     : std::string("cannot lock the file: ") + std::strerror(errno));
        return false;
    }
    {
        Statement check;
        // The argument 1 stops the check at the first problem, whose description then comes back
        // in place of "ok".
        if (!check.Prepare(db_, "PRAGMA quick_check(1)") ||
            sqlite3_step(check.get()) != SQLITE_ROW) {
            return fail("checking");
        }
        const std::string verdict = Text(check.get(), 0);
        if (verdict != "ok") {
            error = path + ": the file is damaged (" + verdict + ")";
            return false;
        }
    }
    if (!Migrate(error)) {
        error = path + ": " + error;
        return false;
    }
    // In WAL mode FULL syncs the log at each commit, so that a committed game outlasts a power
    // cut. The setting belongs to the connection, not the file, so it is made at every opening.
    if (sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("setting synchronous writes");
    // Both history queries page by id: the caller passes the lowest id it has, and `id < ?1`
    // continues below it, so games added meanwhile do not shift the pages.
    const bool prepared =
        insert_.Prepare(
            db_,
            "INSERT INTO games (table_id, size, komi, black, white, start_ms, end_ms, "
            "winner, reason, margin, black_area, white_area, move_count, moves, sgf) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)") &&
        already_.Prepare(db_, "SELECT 1 FROM games WHERE table_id = ?1 AND start_ms = ?2") &&
        recent_.Prepare(db_, VEXO_ARCHIVE_COLUMNS "WHERE id < ?1 ORDER BY id DESC LIMIT ?2") &&
        byPlayer_.Prepare(
            db_, VEXO_ARCHIVE_COLUMNS
            "WHERE id < ?1 AND (black = ?2 OR white = ?2) ORDER BY id DESC LIMIT ?3") &&
        fetch_.Prepare(db_, "SELECT sgf FROM games WHERE id = ?1") &&
        begin_.Prepare(db_, "BEGIN IMMEDIATE") && commit_.Prepare(db_, "COMMIT") &&
        rollback_.Prepare(db_, "ROLLBACK");
    if (!prepared)
        return fail("preparing the statements");
    if (!accounts_->Prepare(db_, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

SqliteStore::WriterLock::~WriterLock() {
    if (fd >= 0)
        ::close(fd);  // the flock goes with the last descriptor of its open file
}

// Takes no writer lock, migrates nothing and prepares none of the member statements. ForEachSgf,
// which prepares its own, is therefore the reading method that works after it.
bool SqliteStore::OpenToRead(const std::string& path, std::string& error) {
    const int rc = sqlite3_open_v2(path.c_str(), &conn_.db, SQLITE_OPEN_READONLY, nullptr);
    db_ = conn_.db;
    if (rc != SQLITE_OK) {
        error = "cannot open " + path + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "no memory");
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 500);
    Statement v;
    if (!v.Prepare(db_, "PRAGMA user_version") || sqlite3_step(v.get()) != SQLITE_ROW) {
        error = path + ": " + Error("opening");
        return false;
    }
    const int version = sqlite3_column_int(v.get(), 0);
    // SQLite gives a file 0 until someone sets the number, so an empty or foreign database is
    // usually turned away here. Version 1 is accepted because it already has the games table.
    if (version < 1 || version > kKnownVersion) {
        error = path + ": the file is not a game archive this vexo-server can read (schema " +
                std::to_string(version) + ")";
        return false;
    }
    return true;
}

// Settles the file's version in three stages: vexo_schema is seeded from user_version, each
// component is migrated in a transaction of its own, and user_version is raised last. A stop in
// between does no harm, as the next opening finds the rows in vexo_schema and goes on from there.
bool SqliteStore::Migrate(std::string& error) {
    int version = 0;
    {
        Statement v;
        if (!v.Prepare(db_, "PRAGMA user_version") || sqlite3_step(v.get()) != SQLITE_ROW) {
            error = Error("reading the schema version");
            return false;
        }
        version = sqlite3_column_int(v.get(), 0);
    }
    if (version > kKnownVersion) {
        error = "the archive was written by a newer vexo-server (schema " +
                std::to_string(version) + "; this one knows up to " +
                std::to_string(kKnownVersion) + ")";
        return false;
    }
    if (version < 0) {
        error = "the file is not a vexo game archive (schema " + std::to_string(version) + ")";
        return false;
    }
    // A file from before vexo_schema: its components' versions from its user_version.
    if (!Exec("BEGIN IMMEDIATE", error))
        return false;
    // With user_version 0 nothing is seeded and both components are built; with 1 the games count
    // as present and only the accounts are built; with 2 both are present. OR IGNORE leaves a row
    // that is already there, so a recorded version is not set back.
    const bool seeded =
        Exec(
            "CREATE TABLE IF NOT EXISTS vexo_schema (component TEXT PRIMARY KEY, version "
            "INTEGER NOT NULL)",
            error) &&
        (version < 1 || Exec("INSERT OR IGNORE INTO vexo_schema VALUES ('archive', 1)", error)) &&
        (version < 2 || Exec("INSERT OR IGNORE INTO vexo_schema VALUES ('accounts', 1)", error)) &&
        Exec("COMMIT", error);
    if (!seeded) {
        // Exec has already filled in the error; this closes the transaction so that the connection
        // is not left inside it.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    if (!MigrateSqlite(db_, kArchiveSchema, error) || !MigrateSqlite(db_, kAccountsSchema, error))
        return false;
    // Still written for the vexo-servers that read only it (PRAGMA takes no bound value;
    // the number is ours).
    const std::string bump = "PRAGMA user_version=" + std::to_string(kKnownVersion);
    // A file already at this number is not written again.
    return version == kKnownVersion || Exec(bump.c_str(), error);
}

// Runs inside the transaction that Insert opened. `ok` must come in true, and the first failure
// ends the loop; sgfs[i] belongs to games[i], so both lists need the same length.
void SqliteStore::InsertAll(const std::vector<game::ArchivedGame>& games,
                            const std::vector<std::string>& sgfs, bool& ok, std::string& error) {
    for (size_t i = 0; i < games.size() && ok; ++i) {
        const game::ArchivedGame& g = games[i];
        // Only a recovered game can have been stored before, so only these pay for the lookup.
        // Table id and start time together identify the game.
        if (g.recovered) {
            Use a(already_);
            sqlite3_bind_int64(a.s, 1, g.tableId);
            sqlite3_bind_int64(a.s, 2, g.startUnixMs);
            if (sqlite3_step(a.s) == SQLITE_ROW)
                continue;  // written before the crash: one copy is enough
        }
        Use u(insert_);
        const std::vector<uint8_t> moves = StoredMoves(g);
        sqlite3_bind_int64(u.s, 1, g.tableId);
        sqlite3_bind_int64(u.s, 2, g.size);
        sqlite3_bind_int64(u.s, 3, g.komi);
        // SQLITE_STATIC saves a copy: the names, the moves and the SGF text all stay alive until
        // the statement has been stepped.
        sqlite3_bind_text(u.s, 4, g.blackName.data(), int(g.blackName.size()), SQLITE_STATIC);
        sqlite3_bind_text(u.s, 5, g.whiteName.data(), int(g.whiteName.size()), SQLITE_STATIC);
        sqlite3_bind_int64(u.s, 6, g.startUnixMs);
        sqlite3_bind_int64(u.s, 7, g.endUnixMs);
        sqlite3_bind_int64(u.s, 8, g.result.winner);
        sqlite3_bind_int64(u.s, 9, g.result.reason);
        sqlite3_bind_int64(u.s, 10, g.result.margin);
        sqlite3_bind_int64(u.s, 11, g.result.blackArea);
        sqlite3_bind_int64(u.s, 12, g.result.whiteArea);
        sqlite3_bind_int64(u.s, 13, int64_t(g.moves.size()));
        // An empty vector's data() may be null, which SQLite binds as NULL: a game without
        // a move (resigned or lost on time at once) is an empty blob.
        if (moves.empty())
            sqlite3_bind_zeroblob(u.s, 14, 0);
        else
            sqlite3_bind_blob(u.s, 14, moves.data(), int(moves.size()), SQLITE_STATIC);
        sqlite3_bind_text(u.s, 15, sgfs[i].data(), int(sgfs[i].size()), SQLITE_STATIC);
        ok = sqlite3_step(u.s) == SQLITE_DONE;
        if (!ok)
            error = Error("storing a game");
    }
}

// Stores the whole batch or none of it, with one commit and so one sync for all its games.
bool SqliteStore::Insert(const std::vector<game::ArchivedGame>& games,
                         const std::vector<std::string>& sgfs, std::string& error) {
    if (games.empty())
        return true;
    {
        Use b(begin_);
        if (sqlite3_step(b.s) != SQLITE_DONE) {
            error = Error("starting a write");
            return false;
        }
    }
    bool ok = true;
    // Running out of memory must not leave through here, or the transaction would stay open and
    // the next BEGIN would fail.
    try {
        InsertAll(games, sgfs, ok, error);
    } catch (const std::bad_alloc&) {
        ok = false;
        error = "storing a game: no memory";
    }
    if (ok) {
        Use c(commit_);
        ok = sqlite3_step(c.s) == SQLITE_DONE;
        if (!ok)
            error = Error("committing");
    }
    // Reached after a failed commit too, since a commit refused as busy leaves the transaction
    // open. The result is ignored because SQLite may have rolled back by itself, for instance on a
    // full disk.
    if (!ok) {
        Use r(rollback_);
        sqlite3_step(r.s);
    }
    return ok;
}

// Gives a page of games, newest first, with ids below `beforeId`, or from the newest when it is 0.
// An empty player name means everybody's games.
bool SqliteStore::History(uint32_t beforeId, uint32_t count, const std::string& player,
                          std::vector<game::EXT_HISTORY_ENTRY_T>& out, bool& more,
                          std::string& error) {
    const Statement& st = player.empty() ? recent_ : byPlayer_;
    Use u(st);
    sqlite3_bind_int64(u.s, 1, beforeId == 0 ? INT64_MAX : int64_t(beforeId));
    if (player.empty()) {
        // Asks for one row more than wanted, to learn whether older games remain: for a count of
        // 20 it asks for 21, and a 21st row sets `more` without being returned. Widening first
        // keeps the largest count from wrapping to 0.
        sqlite3_bind_int64(u.s, 2, int64_t(count) + 1);
    } else {
        sqlite3_bind_text(u.s, 2, player.data(), int(player.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(u.s, 3, int64_t(count) + 1);
    }
    out.clear();
    more = false;
    int rc;
    while ((rc = sqlite3_step(u.s)) == SQLITE_ROW) {
        if (out.size() == count) {
            more = true;
            break;
        }
        const int64_t id = sqlite3_column_int64(u.s, 0);
        // The entry carries the id in 32 bits, and a larger one would be cut down to the id of
        // another game.
        if (id <= 0 || id > int64_t(UINT32_MAX))
            continue;
        game::EXT_HISTORY_ENTRY_T e;
        e.archiveId = uint32_t(id);
        e.size = uint32_t(sqlite3_column_int64(u.s, 1));
        e.komi = int32_t(sqlite3_column_int64(u.s, 2));
        e.winner = uint32_t(sqlite3_column_int64(u.s, 3));
        e.reason = uint32_t(sqlite3_column_int64(u.s, 4));
        e.margin = int32_t(sqlite3_column_int64(u.s, 5));
        e.moves = uint32_t(sqlite3_column_int64(u.s, 6));
        // Stored milliseconds become whole seconds, rounded down: 5999 gives 5.
        e.startS = uint32_t(sqlite3_column_int64(u.s, 7) / 1000);
        e.endS = uint32_t(sqlite3_column_int64(u.s, 8) / 1000);
        PutStoredName(e.blackName, Text(u.s, 9));
        PutStoredName(e.whiteName, Text(u.s, 10));
        if (!CleanHistoryEntry(e))
            continue;
        out.push_back(e);
    }
    // SQLITE_ROW is a good ending here: it is what remains in `rc` when the loop stopped at the
    // extra row.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = Error("reading the history");
        return false;
    }
    return true;
}

// False has two meanings: with `error` untouched there is no such game, with a text the read
// failed. The caller should therefore pass an empty string.
bool SqliteStore::Fetch(uint32_t id, std::string& sgf, std::string& error) {
    Use u(fetch_);
    sqlite3_bind_int64(u.s, 1, id);
    const int rc = sqlite3_step(u.s);
    if (rc == SQLITE_ROW) {
        sgf = Text(u.s, 0);
        return true;
    }
    if (rc != SQLITE_DONE)
        error = Error("reading a game");
    return false;
}

// Walks the games in id order until `each` returns false; that also gives false, but leaves
// `error` as it was. The single SELECT sees the file as it stood at the first row, so games that
// another connection commits meanwhile are not included.
bool SqliteStore::ForEachSgf(const std::function<bool(int64_t, const std::string&)>& each,
                             std::string& error) {
    Statement all;
    if (!all.Prepare(db_, "SELECT id, sgf FROM games ORDER BY id")) {
        error = Error("reading the games");
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(all.get())) == SQLITE_ROW) {
        if (!each(sqlite3_column_int64(all.get(), 0), Text(all.get(), 1)))
            return false;
    }
    if (rc != SQLITE_DONE) {
        error = Error("reading the games");
        return false;
    }
    return true;
}

}  // namespace vexo::app
