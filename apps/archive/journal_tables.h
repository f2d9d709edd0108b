// What a table journal keeps of its records (vexo/game/table_journal.h): the records of
// every table whose game is not closed yet, the earlier games of tables that started a
// new one until the archive has them, and the last table and player ids handed out. The
// file journal and the PostgreSQL journal both keep one.
//
// Threads: none of its own; the journal's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace vexo::app {

class JournalTables {
  public:
    // Takes one well-formed record (its length checked) into what is kept.
    void Keep(const uint8_t* r, size_t n);
    // A record of the last ids, then the earlier games, then the tables: what
    // CWeiQiServer::RestoreTables reads.
    std::vector<uint8_t> All() const;
    // The records of the current game of a table, back to back.
    std::vector<uint8_t> RecordsOf(uint32_t tableId) const;
    // The start time of the current game of a table; 0 when it has none.
    int64_t StartOf(uint32_t tableId) const;
    // Forgets a table and its earlier games (another server owns it now).
    void Drop(uint32_t tableId);
    size_t TableCount() const { return tables_.size(); }
    size_t Bytes() const { return keptBytes_; }

  private:
    std::map<uint32_t, std::vector<uint8_t>> tables_;
    // Earlier games of tables that started a new one, by table and start time.
    std::map<std::pair<uint32_t, int64_t>, std::vector<uint8_t>> earlier_;
    size_t keptBytes_ = 0;
    uint32_t lastTable_ = 0, lastPlayer_ = 0;
};

// The start time a closing record names (0 when it is too short to name one).
int64_t ClosedStartMs(const uint8_t* r, size_t n);

}  // namespace vexo::app
