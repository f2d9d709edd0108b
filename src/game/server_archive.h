// The game server's link to its archive: the sink, what is known of each started game,
// and the archive's answers on their way to the handling thread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "vexo/core/thread_annotations.h"
#include "vexo/game/game_archive.h"
#include "vexo/game/weiqi_server.h"

struct CWeiQiServer::ArchiveLink {
    // Handling thread only (and the destructor, after the threads stopped).
    vexo::game::ArchiveSink* sink = nullptr;  // not owned
    struct Started {
        int64_t startUnixMs = 0;
        std::string blackName, whiteName;  // the last players of each colour
        bool archived = false;
    };
    std::unordered_map<unsigned, Started> games;  // by table id
    // Questions asked and not answered yet, by player: a bound on what one connection
    // may have queued.
    std::unordered_map<uint32_t, unsigned> pending;
    static constexpr unsigned kMaxPendingPerPlayer = 4;

    struct Answer {
        uint32_t playerId, type;
        std::vector<uint8_t> payload;
    };
    // Written by the archive's threads, taken by the handling thread; a leaf lock.
    CMutex outboxLock;
    std::vector<Answer> outbox VEXO_GUARDED_BY(outboxLock);
};
