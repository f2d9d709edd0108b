// The game server's side of a cluster: the directory, the ids it handed out in blocks,
// what this node last told it of its tables and players, and the changes it pushed, on
// their way to the handling thread.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vexo/core/thread_annotations.h"
#include "vexo/game/cluster_directory.h"
#include "vexo/game/weiqi_server.h"

struct CWeiQiServer::ClusterLink {
    // Handling thread only (and the destructor, after the threads stopped).
    vexo::game::ClusterDirectory* directory = nullptr;  // not owned
    // Ids taken from the directory and not handed out yet, by kind.
    struct Block {
        uint32_t next = 0, left = 0;
    };
    Block tables, players;
    static constexpr uint32_t kIdBlock = 64;
    // The next id of that kind, a new block taken when one is used up; 0 when the
    // directory has none.
    uint32_t TakeId(vexo::game::ClusterIdKind kind) {
        Block& block = kind == vexo::game::ClusterIdKind::kTable ? tables : players;
        if (block.left == 0) {
            block.next = directory->TakeIds(kind, kIdBlock);
            block.left = block.next != 0 ? kIdBlock : 0;
        }
        if (block.left == 0)
            return 0;
        --block.left;
        return block.next++;
    }
    // What was published last, as its bytes: only what changed is published again.
    std::unordered_map<uint32_t, std::vector<uint8_t>> publishedTables, publishedPlayers;
    int64_t nextPublishMs = 0;
    // Tables this node let go before their new owner was known: the ids of their seated
    // players and watchers, sent there once the directory names it (until untilMs).
    struct Orphan {
        std::vector<unsigned> seated, watching;
        int64_t untilMs = 0;
    };
    std::unordered_map<uint32_t, Orphan> orphans;
    static constexpr int64_t kOrphanMs = 30000;
    static constexpr int64_t kPublishMs = 250;

    // Written by the directory's thread, taken by the handling thread; a leaf lock.
    CMutex changesLock;
    std::vector<vexo::game::ClusterChange> changes VEXO_GUARDED_BY(changesLock);
};
