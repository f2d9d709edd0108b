// The PostgreSQL backend of the store (store.h): the games and the accounts in tables of
// a database that several servers may share, through statements prepared by name.
//
// When the connection breaks, a call fails with the reason and the next one connects
// again (after 100 ms, then doubling up to 2 s between tries): the archive keeps its games
// queued and tries again, and an account request is refused with the reason, so nothing
// is dropped without a word.
//
// Threads: one thread uses a PgStore at a time (the archive's worker).
#pragma once

#include <cstdint>
#include <string>

#include "archive/pg_session.h"
#include "archive/schema_steps.h"
#include "archive/store.h"

namespace vexo::app {

// The games' and the accounts' tables, for MigratePg (pg_schema.h).
const SchemaComponent& PgArchiveSchema();
const SchemaComponent& PgAccountsSchema();

class PgStore final : public ArchiveStore, public AccountTables {
  public:
    // Connects and migrates the tables (or, `toRead`, checks that they are there); false
    // with the reason.
    bool Open(const std::string& conninfo, bool toRead, std::string& error);

    bool Insert(const std::vector<game::ArchivedGame>& games, const std::vector<std::string>& sgfs,
                std::string& error) override;
    bool History(uint32_t beforeId, uint32_t count, const std::string& player,
                 std::vector<game::EXT_HISTORY_ENTRY_T>& out, bool& more,
                 std::string& error) override;
    bool Fetch(uint32_t id, std::string& sgf, std::string& error) override;
    bool ForEachSgf(const std::function<bool(int64_t, const std::string&)>& each,
                    std::string& error) override;
    AccountTables& Accounts() override { return *this; }

    bool FoldedNames(std::vector<std::string>& out, std::string& error) override;
    int Insert(const std::string& name, const std::string& folded, const std::string& hash,
               int64_t nowMs, std::string& error) override;
    bool Get(const std::string& folded, AccountRow& out, bool& found, std::string& error) override;
    bool SetHash(const std::string& folded, const std::string& hash, std::string& error) override;
    bool SetRatings(const std::string& blackFolded, uint32_t blackGames, const game::Rating& black,
                    const std::string& whiteFolded, uint32_t whiteGames, const game::Rating& white,
                    std::string& error) override;
    bool Top(unsigned count, std::vector<game::AccountEntry>& out, std::string& error) override;

    // Connections made again since Open.
    uint64_t ReconnectCount() const { return reconnects_; }

  private:
    // Connected, or connected again now if the back-off allows: false with the reason.
    bool Ready(std::string& error);
    // The result of a statement, or false with `what` and the reason in `error`.
    bool Check(const PgResult& r, const char* what, std::string& error);
    bool InsertGames(const std::vector<game::ArchivedGame>& games,
                     const std::vector<std::string>& sgfs, std::string& error);

    PgSession session_;
    std::string conninfo_;
    int64_t nextTryMs_ = 0;
    unsigned delayMs_ = 100;
    uint64_t reconnects_ = 0;
};

}  // namespace vexo::app
