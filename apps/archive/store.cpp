// Choosing the store's backend, and what both backends share.
#include "archive/store.h"

#include "archive/archive_store.h"
#include "archive/pg_store.h"
#include "vexo/game/protocol.h"

namespace vexo::app {

std::unique_ptr<ArchiveStore> OpenStore(const std::string& db, std::string& error) {
    // The text of `db` alone picks the backend. When opening fails, the half-opened store is
    // destroyed on return and only `error` is left.
    if (IsPostgresUri(db)) {
        auto pg = std::make_unique<PgStore>();
        if (!pg->Open(db, false, error))
            return nullptr;
        return pg;
    }
    auto file = std::make_unique<SqliteStore>();
    if (!file->Open(db, error))
        return nullptr;
    return file;
}

std::unique_ptr<ArchiveStore> OpenStoreToRead(const std::string& db, std::string& error) {
    if (IsPostgresUri(db)) {
        auto pg = std::make_unique<PgStore>();
        // Here `true` makes PgStore check its tables instead of migrating them.
        if (!pg->Open(db, true, error))
            return nullptr;
        return pg;
    }
    auto file = std::make_unique<SqliteStore>();
    if (!file->OpenToRead(db, error))
        return nullptr;
    return file;
}

// Both komi bounds are in tenths and inclusive, so a komi of 6.5 is tested as 65.
bool CleanHistoryEntry(const game::EXT_HISTORY_ENTRY_T& e) {
    return game::IsValidBoardSize(e.size) && e.winner <= 2 && e.reason <= game::kEndScore &&
           e.komi >= -game::kMaxKomiTenths && e.komi <= game::kMaxKomiTenths;
}

void PutStoredName(char* field, const std::string& name) {
    // The size must stay below kNameBytes to leave room for the ending zero. A name that is too
    // long becomes empty, not cut, and an inner zero is refused because c_str() would end there.
    const bool clean = name.size() < game::kNameBytes && name.find('\0') == std::string::npos &&
                       game::IsCleanUtf8(name.data(), name.size());
    game::SetName(field, clean ? name.c_str() : "");
}

std::vector<uint8_t> StoredMoves(const game::ArchivedGame& g) {
    std::vector<uint8_t> moves;
    // Four bytes a move, in the order of g.moves: 200 moves make 800 bytes.
    moves.reserve(g.moves.size() * 4);
    for (const game::EXT_MOVE_T& m : g.moves) {
        for (uint8_t b : {m.side, m.x, m.y, m.pass})
            moves.push_back(b);
    }
    return moves;
}

}  // namespace vexo::app
