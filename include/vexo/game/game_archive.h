// What the game server hands to an archive of its games, and how the archive answers the
// players' questions about it. The server knows nothing of the storage behind it: a host
// program (vexo-server) attaches one with CWeiQiServer::SetArchive.
//
// Threads: the server calls Store and Ask on its message-handling thread; an archive must
// return at once (queue the work) so that no game ever waits on a disk. It answers on any
// thread through the ARCHIVE_ANSWER function it was given, which is thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vexo/game/protocol_ext.h"

namespace vexo::game {

// One game that ended (result.reason kEndResign, kEndTime or kEndScore) or was abandoned
// (kEndNone: both players left, or the server stopped, before a result).
struct ArchivedGame {
    uint32_t tableId = 0;  // the server's table id (reused after a restart)
    uint32_t size = 0;
    int32_t komi = 0;                  // tenths of a point
    std::string blackName, whiteName;  // clean UTF-8, the last players of each colour
    int64_t startUnixMs = 0, endUnixMs = 0;
    EXT_RESULT_T result{};
    std::vector<EXT_MOVE_T> moves;  // the whole game, at most kMaxSnapshotMoves
    // Set up again from a table journal after a crash: the archive may hold it already
    // (the crash came after its write, before the journal heard of it), and then keeps
    // the copy it has.
    bool recovered = false;
    uint32_t handicap = 0;          // black's stones on the fixed points before the moves
};

// A player's question: the request record it sent (kMsgHistory or kMsgFetchGame).
struct ArchiveQuestion {
    uint32_t playerId = 0;
    uint32_t type = 0;
    EXT_HISTORY_REQ_T history{};
    EXT_FETCH_REQ_T fetch{};
};

// Sends `length` bytes as message `type` to the player; any thread. The player may be
// gone by then: the answer is dropped.
typedef void (*ARCHIVE_ANSWER)(void* context, uint32_t playerId, uint32_t type,
                               std::vector<uint8_t> payload);

class ArchiveSink {
  public:
    virtual ~ArchiveSink() = default;
    // Takes the game for storing; false when it could not be queued (the server logs it).
    virtual bool Store(ArchivedGame&& game) = 0;
    // Takes a question; false when too many are queued (the asker is told it is busy).
    // The answer goes out through `answer` later.
    virtual bool Ask(const ArchiveQuestion& question, ARCHIVE_ANSWER answer, void* context) = 0;
    // No answer goes to `context` any more: questions of it still queued are dropped, and
    // an answer under way has returned when this returns. The server calls it before it
    // goes.
    virtual void Forget(void* context) = 0;
};

}  // namespace vexo::game
