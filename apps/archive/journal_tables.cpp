// What a table journal keeps: the tables' records, their earlier games and the last ids.
#include "archive/journal_tables.h"

#include <algorithm>

#include "vexo/game/protocol.h"
#include "vexo/game/table_journal.h"

namespace vexo::app {

// The start time is a 64-bit value in two little-endian words, low word first: words 5 and 1 give
// (1 << 32) + 5 = 4294967301.
int64_t ClosedStartMs(const uint8_t* r, size_t n) {
    if (n < game::kJournalHeaderBytes + 8)
        return 0;
    return int64_t(uint64_t(game::GetU32LE(r + 12)) | uint64_t(game::GetU32LE(r + 16)) << 32);
}

// Whatever the branch, keptBytes_ must stay the sum of the sizes of the vectors in tables_ and
// earlier_; All reserves by it.
void JournalTables::Keep(const uint8_t* r, size_t n) {
    const uint8_t kind = r[4];
    const uint32_t table = game::GetU32LE(r + 8);
    if (kind == game::kJournalIds) {
        if (n >= 20) {
            lastTable_ = std::max(lastTable_, game::GetU32LE(r + 12));
            lastPlayer_ = std::max(lastPlayer_, game::GetU32LE(r + 16));
        }
        return;
    }
    // The ids only rise, and do so before the record's table is looked up, so even a record that
    // is then ignored counts towards them.
    lastTable_ = std::max(lastTable_, table);
    if (kind == game::kJournalSeat && n >= 20)
        lastPlayer_ = std::max(lastPlayer_, game::GetU32LE(r + 16));
    auto at = tables_.find(table);
    if (kind == game::kJournalClosed) {
        const int64_t start = ClosedStartMs(r, n);
        // The start time tells a table's games apart: a late close of the previous game must not
        // erase the one now being played, so it falls through to earlier_.
        if (at != tables_.end() &&
            game::JournalStartMs(at->second.data(), at->second.size()) == start) {
            keptBytes_ -= at->second.size();
            tables_.erase(at);
        } else if (auto e = earlier_.find({table, start}); e != earlier_.end()) {
            keptBytes_ -= e->second.size();
            earlier_.erase(e);
        }
        return;
    }
    if (kind == game::kJournalStart) {
        if (at != tables_.end()) {
            // The table starts a new game: the one before waits for its archiving.
            const int64_t start = game::JournalStartMs(at->second.data(), at->second.size());
            auto& kept = earlier_[{table, start}];
            if (!kept.empty())
                keptBytes_ -= kept.size();
            // The bytes move from one map to the other, so keptBytes_ changes only by the new
            // record added below.
            kept = std::move(at->second);
        }
        tables_[table].assign(r, r + n);
        keptBytes_ += n;
        return;
    }
    if (at == tables_.end())
        return;  // a table that is closed or never started
    at->second.insert(at->second.end(), r, r + n);
    keptBytes_ += n;
}

std::vector<uint8_t> JournalTables::All() const {
    std::vector<uint8_t> out;
    out.reserve(keptBytes_ + 20);
    game::BeginJournalRecord(out, game::kJournalIds, 0);
    uint8_t words[8];
    game::PutU32LE(words, lastTable_);
    game::PutU32LE(words + 4, lastPlayer_);
    out.insert(out.end(), words, words + 8);
    game::FinishJournalRecord(out, 0);
    // Earlier games go before current ones because Keep, fed these bytes in order, moves a table's
    // game to earlier_ when its next start record comes; the other way round, an old game would
    // end up as the current one.
    for (const auto& [key, records] : earlier_)
        out.insert(out.end(), records.begin(), records.end());
    for (const auto& [id, records] : tables_)
        out.insert(out.end(), records.begin(), records.end());
    return out;
}

std::vector<uint8_t> JournalTables::RecordsOf(uint32_t tableId) const {
    auto at = tables_.find(tableId);
    return at != tables_.end() ? at->second : std::vector<uint8_t>();
}

int64_t JournalTables::StartOf(uint32_t tableId) const {
    auto at = tables_.find(tableId);
    return at != tables_.end() ? game::JournalStartMs(at->second.data(), at->second.size()) : 0;
}

void JournalTables::Drop(uint32_t tableId) {
    if (auto at = tables_.find(tableId); at != tables_.end()) {
        keptBytes_ -= at->second.size();
        tables_.erase(at);
    }
    // Keys sort by table and then start time, so INT64_MIN finds the table's first earlier game
    // and the loop ends at the next table. lastTable_ stays as it is, so All still reports the
    // dropped id as used.
    for (auto e = earlier_.lower_bound({tableId, INT64_MIN});
         e != earlier_.end() && e->first.first == tableId;) {
        keptBytes_ -= e->second.size();
        e = earlier_.erase(e);
    }
}

}  // namespace vexo::app
