// The SQLite side of the game archive: the file's checks and schema, and the prepared
// statements the worker thread runs. One thread uses an ArchiveStore at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vexo/game/game_archive.h"

namespace vexo::app {

// Owns one prepared statement.
class Statement {
  public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Prepare(sqlite3* db, const char* sql) {
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) ==
               SQLITE_OK;
    }
    sqlite3_stmt* get() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// One stored game as the history lists it.
struct StoredSummary {
    int64_t id = 0;
    game::EXT_HISTORY_ENTRY_T entry;
};

class ArchiveStore {
  public:
    ArchiveStore() = default;
    ArchiveStore(const ArchiveStore&) = delete;
    ArchiveStore& operator=(const ArchiveStore&) = delete;

    // Opens, checks and migrates the file for writing, and holds it against a second
    // writer (one server per file) until destroyed; false with the reason in `error`.
    bool Open(const std::string& path, std::string& error);
    // Opens the file to read only, beside a writer that may be running (ForEachSgf and the
    // questions work; Insert does not); false with the reason in `error`.
    bool OpenToRead(const std::string& path, std::string& error);
    // Writes the games in one transaction; false (nothing written) with the reason.
    bool Insert(const std::vector<game::ArchivedGame>& games, const std::vector<std::string>& sgfs,
                std::string& error);
    // Games before `beforeId` (0: from the newest), newest first, at most `count`, of
    // `player` (empty: all); `more` when older ones follow.
    bool History(uint32_t beforeId, uint32_t count, const std::string& player,
                 std::vector<game::EXT_HISTORY_ENTRY_T>& out, bool& more, std::string& error);
    // The SGF of game `id`; false with an empty error when there is none.
    bool Fetch(uint32_t id, std::string& sgf, std::string& error);
    // Calls `each` with every game's id and SGF, oldest first; false on a read error.
    bool ForEachSgf(const std::function<bool(int64_t, const std::string&)>& each,
                    std::string& error);

  private:
    bool Exec(const char* sql, std::string& error);
    // The rows of Insert inside its transaction; may throw std::bad_alloc.
    void InsertAll(const std::vector<game::ArchivedGame>& games,
                   const std::vector<std::string>& sgfs, bool& ok, std::string& error);
    bool Migrate(std::string& error);
    std::string Error(const char* what) const;

    // An advisory lock (flock) on the file, held while this store writes it: SQLite's
    // own locks are fcntl locks, which flock does not touch, so readers still read.
    struct WriterLock {
        int fd = -1;
        ~WriterLock();
    } writer_;
    // Declared first, so that it closes after the statements are finalized.
    struct Connection {
        sqlite3* db = nullptr;
        ~Connection() { sqlite3_close_v2(db); }
    } conn_;
    sqlite3* db_ = nullptr;  // conn_.db once open
    Statement insert_, recent_, byPlayer_, fetch_, begin_, commit_, rollback_;
};

}  // namespace vexo::app
