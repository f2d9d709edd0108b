// The accounts table of the server's SQLite file: names, password hashes (Argon2id
// strings, never a password) and ratings, through prepared statements only. Used by the
// archive's worker thread alone.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_store.h"
#include "vexo/game/account_book.h"

namespace vexo::app {

// The accounts of an SQLite store (store.h).
class SqliteAccountTables final : public AccountTables {
  public:
    // Prepares the statements on an open, migrated file; false with the reason.
    bool Prepare(sqlite3* db, std::string& error);
    bool FoldedNames(std::vector<std::string>& out, std::string& error) override;
    int Insert(const std::string& name, const std::string& folded, const std::string& hash,
               int64_t nowMs, std::string& error) override;
    bool Get(const std::string& folded, AccountRow& out, bool& found, std::string& error) override;
    bool SetHash(const std::string& folded, const std::string& hash, std::string& error) override;
    bool SetRatings(const std::string& blackFolded, uint32_t blackGames, const game::Rating& black,
                    const std::string& whiteFolded, uint32_t whiteGames, const game::Rating& white,
                    std::string& error) override;
    bool Top(unsigned count, std::vector<game::AccountEntry>& out, std::string& error) override;

  private:
    bool SetRating(const std::string& folded, uint32_t games, const game::Rating& r,
                   std::string& error);
    std::string Error(const char* what) const;
    sqlite3* db_ = nullptr;
    Statement insert_, get_, setHash_, setRating_, top_, names_, begin_, commit_, rollback_;
};

}  // namespace vexo::app
