// vexo-server's archive of finished games in its store (store.h: an SQLite file, or a
// PostgreSQL database for a postgresql:// URI): every game the server hands over
// (players, size, komi, start and end, result, moves, SGF) is written on the archive's own
// thread, and the players' history and fetch questions are answered there too, so that no
// game waits on the disk.
//
// The file: WAL journal, synchronous writes, held against a second writer while open
// (one server per file); its schema versions are in vexo_schema (and user_version), and an
// older file is migrated step by step when opened. A file that is not a database, is
// damaged, is locked by another program or comes from a newer version is refused at Open
// with a message that says so; so is a database that cannot be reached or migrated.
//
// Threads: Store, Ask and the counters may be called from any thread; the worker thread
// owns the connection. Close (or the destructor) writes everything queued, then stops.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vexo/game/game_archive.h"

namespace vexo::app {

class ArchiveStore;

// The file name used when vexo-server is given no --db.
constexpr const char* kDefaultArchiveFile = "vexo-games.sqlite";
// The schema version this build writes.
constexpr int kArchiveSchemaVersion = 2;

// A log line from the archive (no time stamp, no line end); called on the worker thread.
using ArchiveLog = void (*)(void* context, const char* line);

class GameArchive final : public game::ArchiveSink {
  public:
    // Opens (creating when missing) and checks the file, migrates it, starts the worker.
    // Null with a message in `error` when the file cannot be used.
    static std::unique_ptr<GameArchive> Open(const std::string& path, std::string& error,
                                             ArchiveLog log = nullptr, void* logContext = nullptr);
    // Close().
    ~GameArchive() override;
    GameArchive(const GameArchive&) = delete;
    GameArchive& operator=(const GameArchive&) = delete;

    // Queues a game (false when the queue is full or the archive closed).
    bool Store(game::ArchivedGame&& game) override;
    // Queues a question (false when the queue is full or the archive closed).
    bool Ask(const game::ArchiveQuestion& question, game::ARCHIVE_ANSWER answer,
             void* context) override;
    void Forget(void* context) override;
    // Runs `task` on the worker thread with the open file, after what was queued before it
    // (the account book keeps its tables in the same file); false when the queue is full
    // or the archive closed. The task must not throw anything but std::bad_alloc.
    bool Run(std::function<void(ArchiveStore&)> task);
    // Called on the worker thread with a game's table id and start time once the game is
    // written (the host's table journal forgets it then). Before the first Store.
    using StoredHook = void (*)(void* context, uint32_t tableId, int64_t startUnixMs);
    void SetStoredHook(StoredHook hook, void* context);
    // Waits until everything queued before the call has been written and answered.
    void Flush();
    // Writes what is queued, stops the worker and closes the file. Idempotent.
    void Close();

    // Writes a line to the archive's log (any thread).
    void Log(const std::string& line) const;

    // Games written, and games that could not be written (logged).
    uint64_t StoredCount() const;
    uint64_t LostCount() const;
    // Entries the queue holds at most (games and questions together).
    static constexpr size_t kQueueLimit = 4096;

    // Writes every stored game as DIR/game-ID.sgf (DIR is created when missing): the
    // number written, or -1 with a message in `error`.
    static long ExportSgf(const std::string& path, const std::string& dir, std::string& error);

  private:
    struct State;
    explicit GameArchive(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The SGF text of an archived game (what the archive stores and a fetch returns).
std::string ArchivedSgf(const game::ArchivedGame& game);

}  // namespace vexo::app
