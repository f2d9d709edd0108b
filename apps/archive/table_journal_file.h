// vexo-server's table journal: an append-only file beside the archive that holds every
// event of the tables in play (vexo/game/table_journal.h), so that a restarted server sets
// them up again.
//
// Each record is written with write() before the server announces it, so a crash of the
// process loses nothing the players were told; a thread of its own flushes the file to
// the disk (fdatasync) once per commit interval, which bounds what a power loss can take.
// The journal keeps in memory the records of every table not yet closed (its game
// archived); the file is written again from them at open, when it grows to four times
// their size, and whenever it could not be written (full disk, I/O error, the file
// removed), until it can: then Writable() says so again.
//
// The file: 8 bytes "VEXOTJ1\n", then records, each after the CRC-32 of its bytes. A
// file that does not start so is refused at Open; a damaged or cut record ends the
// reading there (what came before is kept, the log says where).
//
// Threads: every member may be called from any thread; one lock (a leaf) guards the file
// descriptor and the records, and is never held while the disk flushes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/game_archive.h"
#include "vexo/game/table_journal.h"

namespace vexo::app {

constexpr unsigned kDefaultCommitIntervalMs = 1000;

class FileJournal final : public game::TableJournal {
  public:
    // Opens (creating when missing) and reads the journal, writes it again with what it
    // keeps and starts the flushing thread. Null with a message in `error` when the file
    // is not a journal or cannot be read or written.
    static std::unique_ptr<FileJournal> Open(const std::string& path, unsigned commitIntervalMs,
                                             std::string& error, ArchiveLog log = nullptr,
                                             void* logContext = nullptr);
    // Close().
    ~FileJournal() override;
    FileJournal(const FileJournal&) = delete;
    FileJournal& operator=(const FileJournal&) = delete;

    // The records of every table not closed (after a record of the last ids handed out),
    // for CWeiQiServer::RestoreTables.
    std::vector<uint8_t> Records() const;
    bool Append(const uint8_t* records, size_t length) override;
    bool Writable() const override;
    std::vector<uint8_t> RecordsOf(uint32_t tableId) const override;
    // The game of that table which started then is archived: its records are dropped (a
    // closing record is written).
    void MarkClosed(uint32_t tableId, int64_t startUnixMs);
    // Flushes to the disk and stops the flushing thread. Idempotent.
    void Close();
    // The longest time a record waited between its write and the end of its flush to
    // the disk, in ms: what a power loss could have taken at worst.
    int64_t LongestUnflushedMs() const;
    // Tables whose records are kept.
    size_t TableCount() const;

  private:
    struct State;
    explicit FileJournal(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vexo::app
