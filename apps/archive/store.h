// What vexo-server keeps of its finished games and its accounts, behind one interface with
// two backends: an SQLite file (archive_store.h, the default) and a PostgreSQL database
// (pg_store.h, --db postgresql://...). The SQL of each is its own; every value goes as a
// bound parameter of a prepared statement, never into SQL text.
//
// Threads: one thread uses a store at a time (the archive's worker).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vexo/game/account_book.h"
#include "vexo/game/game_archive.h"

namespace vexo::app {

// One account row.
struct AccountRow {
    game::AccountEntry entry;
    std::string hash;  // crypto_pwhash_str output
};

// The accounts and their ratings.
class AccountTables {
  public:
    virtual ~AccountTables() = default;
    // Every account's folded name.
    virtual bool FoldedNames(std::vector<std::string>& out, std::string& error) = 0;
    // 1 written, 0 when an account of that folded name exists, -1 on an error.
    virtual int Insert(const std::string& name, const std::string& folded, const std::string& hash,
                       int64_t nowMs, std::string& error) = 0;
    // The account of that folded name: true with `found` said; false on an error.
    virtual bool Get(const std::string& folded, AccountRow& out, bool& found,
                     std::string& error) = 0;
    // Replaces the hash of an existing account; false on an error or when there is none.
    virtual bool SetHash(const std::string& folded, const std::string& hash,
                         std::string& error) = 0;
    // Both ratings of a rated game in one transaction, each written only if the account
    // still has the games count it was read with (`blackGames`, `whiteGames`): false, with
    // nothing written, when another writer (another node) rated one of them meanwhile, so
    // that the caller reads again instead of overwriting that game's rating.
    virtual bool SetRatings(const std::string& blackFolded, uint32_t blackGames,
                            const game::Rating& black, const std::string& whiteFolded,
                            uint32_t whiteGames, const game::Rating& white, std::string& error) = 0;
    // The best `count` accounts by rating, best first.
    virtual bool Top(unsigned count, std::vector<game::AccountEntry>& out, std::string& error) = 0;
};

// The archive of finished games, and the accounts of the same store.
class ArchiveStore {
  public:
    virtual ~ArchiveStore() = default;
    // Writes the games in one transaction; false (nothing written) with the reason.
    virtual bool Insert(const std::vector<game::ArchivedGame>& games,
                        const std::vector<std::string>& sgfs, std::string& error) = 0;
    // Games before `beforeId` (0: from the newest), newest first, at most `count`, of
    // `player` (empty: all); `more` when older ones follow.
    virtual bool History(uint32_t beforeId, uint32_t count, const std::string& player,
                         std::vector<game::EXT_HISTORY_ENTRY_T>& out, bool& more,
                         std::string& error) = 0;
    // The SGF of game `id`; false with an empty error when there is none.
    virtual bool Fetch(uint32_t id, std::string& sgf, std::string& error) = 0;
    // Calls `each` with every game's id and SGF, oldest first; false on a read error.
    virtual bool ForEachSgf(const std::function<bool(int64_t, const std::string&)>& each,
                            std::string& error) = 0;
    // The accounts of the same store.
    virtual AccountTables& Accounts() = 0;
};

// Opens, checks and migrates the store `db` names for writing: a PostgreSQL database
// (postgresql://... or postgres://..., any libpq URI) or else an SQLite file. Null with
// the reason in `error`.
std::unique_ptr<ArchiveStore> OpenStore(const std::string& db, std::string& error);
// Opens it to read only, beside a writer that may be running (ForEachSgf, History, Fetch).
std::unique_ptr<ArchiveStore> OpenStoreToRead(const std::string& db, std::string& error);

// A history row as the wire carries it: false for a row no record can carry (a damaged or
// hand-edited store), which is skipped.
bool CleanHistoryEntry(const game::EXT_HISTORY_ENTRY_T& e);
// A stored name as the wire carries it; a name that is not clean is left out.
void PutStoredName(char* field, const std::string& name);
// The moves of a game as stored: 4 bytes a move (side, x, y, 1 for a pass).
std::vector<uint8_t> StoredMoves(const game::ArchivedGame& g);

}  // namespace vexo::app
