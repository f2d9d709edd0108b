// Where the game server keeps the events of its tables in play before it announces them,
// so that a restarted server can set every table up again (CWeiQiServer::SetJournal,
// RestoreTables). The server knows only this interface; vexo-server keeps the records in an
// append-only file beside its archive.
//
// A record is little-endian: u32 length of the whole record (at least 12), u8 kind, three
// zero bytes, u32 table id, then the body of that kind. The server writes records of the
// kinds below; a host adds kJournalClosed once the table's game is safe elsewhere (archived),
// after which nothing of that table is restored.
//
// Threads: the server calls Append and Writable on its message-handling thread; a journal
// may be shared with other threads (the host's archive) and then locks inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vexo/core/export.h"

namespace vexo::game {

enum : uint8_t {
    kJournalStart = 1,      // size, komi, time controls, start time (unix ms)
    kJournalSeat = 2,       // side, player id, extensions, hash of the seat token, name
    kJournalMove = 3,       // side, x, y, pass, the mover's clock after the move
    kJournalMark = 4,       // x, y, dead (scoring)
    kJournalAccept = 5,     // side, serial (scoring)
    kJournalResume = 6,     // back to play from scoring
    kJournalEnd = 7,        // winner, reason (resignation, time)
    kJournalSeatFreed = 8,  // side
    kJournalGone = 9,       // the table went without a result
    kJournalClosed = 10,    // start time: that game is archived, forget it
    kJournalIds = 11,       // table id 0: the last table id and player id handed out
};
constexpr size_t kJournalHeaderBytes = 12;
// The longest record the server writes (a seat); a reader refuses longer ones.
constexpr size_t kJournalMaxRecordBytes = 256;
// Bytes of a seat token's hash.
constexpr unsigned kTokenHashBytes = 32;

// Where a server writes what it announces before it announces it (a host's file: see
// vexo-server's table journal); restored from at the next start.
class TableJournal {
  public:
    virtual ~TableJournal() = default;
    // Writes whole records (one or more, back to back) before the caller announces what
    // they say: true when they are written (a crash of the process loses none of them);
    // false when the store cannot write now, and then none of them counts.
    virtual bool Append(const uint8_t* records, size_t length) = 0;
    // False from a failed Append until the store writes again (it retries by itself).
    virtual bool Writable() const = 0;
    // The records of one table kept so far, back to back, in order.
    virtual std::vector<uint8_t> RecordsOf(uint32_t tableId) const = 0;
};

// The hash a journal keeps of a seat token (never the token itself).
VEXO_API void HashSeatToken(const uint8_t* token, size_t length, uint8_t out[kTokenHashBytes]);

// Appends a header (length, kind, table id) to out; the caller appends the body and then
// calls FinishJournalRecord with the offset the header started at.
VEXO_API void BeginJournalRecord(std::vector<uint8_t>& out, uint8_t kind, uint32_t tableId);
VEXO_API void FinishJournalRecord(std::vector<uint8_t>& out, size_t start);
// The start time (unix ms) a table's start record names (records begin with it); 0 when
// they do not begin with one. A table's games are told apart by it.
VEXO_API int64_t JournalStartMs(const uint8_t* records, size_t length);
// The record that closes the game of that table which started at startUnixMs.
VEXO_API std::vector<uint8_t> ClosedRecord(uint32_t tableId, int64_t startUnixMs);

}  // namespace vexo::game
