// The SQLite backend of the store (store.h): the file's checks and schema, and the
// prepared statements the worker thread runs. One thread uses a SqliteStore at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/schema_steps.h"
#include "archive/store.h"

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

class SqliteAccountTables;

// A component's migrations on an SQLite file (schema_steps.h), in one transaction: false
// with the reason (nothing changed) when a step fails or the file is newer than this build.
bool MigrateSqlite(sqlite3* db, const SchemaComponent& component, std::string& error);

// The store in an SQLite file (the default backend).
class SqliteStore final : public ArchiveStore {
  public:
    SqliteStore();  // may throw std::bad_alloc
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    // Opens, checks and migrates the file for writing, and holds it against a second
    // writer (one server per file) until destroyed; false with the reason in `error`.
    bool Open(const std::string& path, std::string& error);
    // Opens the file to read only, beside a writer that may be running (ForEachSgf and the
    // questions work; Insert does not); false with the reason in `error`.
    bool OpenToRead(const std::string& path, std::string& error);
    bool Insert(const std::vector<game::ArchivedGame>& games, const std::vector<std::string>& sgfs,
                std::string& error) override;
    bool History(uint32_t beforeId, uint32_t count, const std::string& player,
                 std::vector<game::EXT_HISTORY_ENTRY_T>& out, bool& more,
                 std::string& error) override;
    bool Fetch(uint32_t id, std::string& sgf, std::string& error) override;
    bool ForEachSgf(const std::function<bool(int64_t, const std::string&)>& each,
                    std::string& error) override;
    AccountTables& Accounts() override;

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
    Statement insert_, already_, recent_, byPlayer_, fetch_, begin_, commit_, rollback_;
    // After conn_: its statements are finalized before the file closes.
    std::unique_ptr<SqliteAccountTables> accounts_;
};

}  // namespace vexo::app
