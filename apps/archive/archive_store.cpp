// The archive's SQLite file: opening and checking it, the schema and its migrations, and
// the prepared statements (no SQL text is ever built from what a peer sent).
#include "archive/archive_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/game_archive.h"
#include "vexo/game/protocol.h"

namespace vexo::app {

namespace {

// Each step takes the file from version i to i + 1, in one transaction with the new
// version number.
const char* const kMigrations[] = {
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
};
constexpr int kKnownVersion = int(sizeof kMigrations / sizeof kMigrations[0]);
static_assert(kKnownVersion == kArchiveSchemaVersion, "one migration per schema version");

#define VEXO_ARCHIVE_COLUMNS                                                               \
    "SELECT id, size, komi, winner, reason, margin, move_count, start_ms, end_ms, black, " \
    "white FROM games "

std::string Text(sqlite3_stmt* s, int column) {
    const unsigned char* t = sqlite3_column_text(s, column);
    return t != nullptr ? std::string(reinterpret_cast<const char*>(t),
                                      size_t(sqlite3_column_bytes(s, column)))
                        : std::string();
}

// A name as the wire carries it; a stored name that is not clean is left out.
void PutName(char* field, const std::string& name) {
    const bool clean = name.size() < game::kNameBytes && name.find('\0') == std::string::npos &&
                       game::IsCleanUtf8(name.data(), name.size());
    game::SetName(field, clean ? name.c_str() : "");
}

// Resets a statement for its next use when it goes out of scope.
struct Use {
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
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
        return "the file is read-only";
    return "";
}

}  // namespace

std::string ArchiveStore::Error(const char* what) const {
    const int code = db_ != nullptr ? sqlite3_errcode(db_) : SQLITE_ERROR;
    std::string why;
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
            why = db_ != nullptr ? sqlite3_errmsg(db_) : "no memory";
    }
    return std::string(what) + ": " + why;
}

bool ArchiveStore::Exec(const char* sql, std::string& error) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    error = Error(sql);
    return false;
}

bool ArchiveStore::Open(const std::string& path, std::string& error) {
    const int rc = sqlite3_open_v2(path.c_str(), &conn_.db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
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
    sqlite3_busy_timeout(db_, 500);
    auto fail = [&](const char* what) {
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
    if (sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("setting synchronous writes");
    const bool prepared =
        insert_.Prepare(
            db_,
            "INSERT INTO games (table_id, size, komi, black, white, start_ms, end_ms, "
            "winner, reason, margin, black_area, white_area, move_count, moves, sgf) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)") &&
        recent_.Prepare(db_, VEXO_ARCHIVE_COLUMNS "WHERE id < ?1 ORDER BY id DESC LIMIT ?2") &&
        byPlayer_.Prepare(
            db_, VEXO_ARCHIVE_COLUMNS
            "WHERE id < ?1 AND (black = ?2 OR white = ?2) ORDER BY id DESC LIMIT ?3") &&
        fetch_.Prepare(db_, "SELECT sgf FROM games WHERE id = ?1") &&
        begin_.Prepare(db_, "BEGIN IMMEDIATE") && commit_.Prepare(db_, "COMMIT") &&
        rollback_.Prepare(db_, "ROLLBACK");
    if (!prepared)
        return fail("preparing the statements");
    return true;
}

ArchiveStore::WriterLock::~WriterLock() {
    if (fd >= 0)
        ::close(fd);  // the flock goes with the last descriptor of its open file
}

bool ArchiveStore::OpenToRead(const std::string& path, std::string& error) {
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
    if (version < 1 || version > kKnownVersion) {
        error = path + ": the file is not a game archive this vexo-server can read (schema " +
                std::to_string(version) + ")";
        return false;
    }
    return true;
}

bool ArchiveStore::Migrate(std::string& error) {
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
    for (int v = version; v < kKnownVersion; ++v) {
        // PRAGMA takes no bound value; the number is ours, not a peer's.
        const std::string bump = "PRAGMA user_version=" + std::to_string(v + 1);
        if (!Exec("BEGIN IMMEDIATE", error))
            return false;
        if (!Exec(kMigrations[v], error) || !Exec(bump.c_str(), error) || !Exec("COMMIT", error)) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
    }
    return true;
}

void ArchiveStore::InsertAll(const std::vector<game::ArchivedGame>& games,
                             const std::vector<std::string>& sgfs, bool& ok, std::string& error) {
    for (size_t i = 0; i < games.size() && ok; ++i) {
        const game::ArchivedGame& g = games[i];
        Use u(insert_);
        std::vector<uint8_t> moves;
        moves.reserve(g.moves.size() * 4);
        for (const game::EXT_MOVE_T& m : g.moves) {
            for (uint8_t b : {m.side, m.x, m.y, m.pass})
                moves.push_back(b);
        }
        sqlite3_bind_int64(u.s, 1, g.tableId);
        sqlite3_bind_int64(u.s, 2, g.size);
        sqlite3_bind_int64(u.s, 3, g.komi);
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

bool ArchiveStore::Insert(const std::vector<game::ArchivedGame>& games,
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
    if (!ok) {
        Use r(rollback_);
        sqlite3_step(r.s);
    }
    return ok;
}

bool ArchiveStore::History(uint32_t beforeId, uint32_t count, const std::string& player,
                           std::vector<game::EXT_HISTORY_ENTRY_T>& out, bool& more,
                           std::string& error) {
    const Statement& st = player.empty() ? recent_ : byPlayer_;
    Use u(st);
    sqlite3_bind_int64(u.s, 1, beforeId == 0 ? INT64_MAX : int64_t(beforeId));
    if (player.empty()) {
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
        e.startS = uint32_t(sqlite3_column_int64(u.s, 7) / 1000);
        e.endS = uint32_t(sqlite3_column_int64(u.s, 8) / 1000);
        PutName(e.blackName, Text(u.s, 9));
        PutName(e.whiteName, Text(u.s, 10));
        // A row that a wire record cannot carry (a damaged or hand-edited file) is skipped.
        if (!game::IsValidBoardSize(e.size) || e.winner > 2 || e.reason > game::kEndScore ||
            e.komi < -game::kMaxKomiTenths || e.komi > game::kMaxKomiTenths)
            continue;
        out.push_back(e);
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = Error("reading the history");
        return false;
    }
    return true;
}

bool ArchiveStore::Fetch(uint32_t id, std::string& sgf, std::string& error) {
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

bool ArchiveStore::ForEachSgf(const std::function<bool(int64_t, const std::string&)>& each,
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
