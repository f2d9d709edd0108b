// The game server's side of its archive: games handed over when they end or are abandoned,
// and the players' questions (history, fetch) passed on and answered off the handling
// thread. The storage itself is the host's (vexo-server keeps it in SQLite).
#include <chrono>
#include <new>
#include <utility>

#include "game/game_payload.h"
#include "game/server_archive.h"
#include "game/server_typed.h"

using namespace vexo::game;

namespace {

// Wall-clock time in milliseconds since the epoch, so that start and end times still mean
// something once the process is gone.
int64_t UnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Reads at most kNameBytes - 1 bytes, so a name field that is full and lacks its terminator is not
// read past its end. A null player gives an empty string.
std::string NameOf(const CGoPlayer* p) {
    return p != nullptr ? std::string(p->name, strnlen(p->name, kNameBytes - 1)) : std::string();
}

}  // namespace

void CWeiQiServer::SetArchive(ArchiveSink* archive) {
    // The old sink is told to forget this server before the link changes, as it was given this
    // object's address along with each question.
    if (archive_ && archive_->sink != nullptr && archive_->sink != archive)
        archive_->sink->Forget(this);
    if (archive == nullptr) {
        // Dropping the link also drops the noted game starts, the pending counts and the unsent
        // answers. Changing from one sink to another keeps them all.
        archive_.reset();
        return;
    }
    if (!archive_)
        archive_ = std::make_unique<ArchiveLink>();
    archive_->sink = archive;
}

uint32_t CWeiQiServer::ArchiveFeatures() const {
    return archive_ && archive_->sink != nullptr ? uint32_t(kExtArchive) : 0u;
}

void CWeiQiServer::NoteGameStart(CGoInstance* t) {
    if (!archive_ || t == nullptr)
        return;
    try {
        // Creates the entry on the first call and finds it again on later ones, so noting the same
        // game twice is harmless: the first start time stays, and names are refreshed only from
        // seats that are taken.
        ArchiveLink::Started& g = archive_->games[t->GetInstanceId()];
        if (g.startUnixMs == 0)
            g.startUnixMs = UnixMs();
        if (CGoPlayer* b = t->GetPlayer(GO_SIDE_BLACK))
            g.blackName = NameOf(b);
        if (CGoPlayer* w = t->GetPlayer(GO_SIDE_WHITE))
            g.whiteName = NameOf(w);
    } catch (const std::bad_alloc&) {
        Log("archive: no memory to note the start of game " + std::to_string(t->GetInstanceId()));
    }
}

// Hands a game to the sink at most once. A game that NoteGameStart never noted has no entry here
// and is passed over.
void CWeiQiServer::ArchiveTable(CGoInstance* t) {
    if (!archive_ || archive_->sink == nullptr || t == nullptr)
        return;
    auto at = archive_->games.find(t->GetInstanceId());
    if (at == archive_->games.end() || at->second.archived)
        return;
    // An ended game is kept even with no moves, since it has a result. One abandoned after a
    // single move is kept too, but one abandoned at move 0 is not.
    const bool ended = t->GetPhase() == kPhaseEnded;
    if (!ended && t->GetMoveCount() == 0)
        return;  // a game without a move or a result is not worth keeping
    // Set before the work, so there is one attempt per game: a full archive or a lack of memory is
    // logged and not tried again.
    at->second.archived = true;
    try {
        ArchivedGame g;
        g.tableId = t->GetInstanceId();
        g.size = t->GetGameSize();
        g.komi = t->GetKomi();
        CGoPlayer* b = t->GetPlayer(GO_SIDE_BLACK);
        CGoPlayer* w = t->GetPlayer(GO_SIDE_WHITE);
        // A player may have left the seat by now; the name noted at the start then stands in.
        g.blackName = b != nullptr ? NameOf(b) : at->second.blackName;
        g.whiteName = w != nullptr ? NameOf(w) : at->second.whiteName;
        g.startUnixMs = at->second.startUnixMs;
        g.endUnixMs = UnixMs();
        if (ended)
            g.result = t->GetResult();
        // Filled in for abandoned games as well, whose result otherwise keeps its default values.
        g.result.gameId = g.tableId;
        g.result.komi = g.komi;
        g.moves = t->BuildSnapshot(NowMs()).moves;
        g.recovered = restoring_;
        g.handicap = t->GetHandicap();
        // Kept aside for the log line, because g is moved from in the call to Store.
        const unsigned id = g.tableId;
        if (!archive_->sink->Store(std::move(g)))
            Log("archive: game " + std::to_string(id) + " not stored (the archive is full)");
    } catch (const std::bad_alloc&) {
        Log("archive: no memory to store game " + std::to_string(t->GetInstanceId()));
    }
}

// The callback given to the sink along with each question. It only queues the answer under the
// lock; players and sockets are left to SendArchiveAnswers, so it may run on another thread.
void CWeiQiServer::PostArchiveAnswer(void* server, uint32_t playerId, uint32_t type,
                                     std::vector<uint8_t> payload) {
    auto* self = static_cast<CWeiQiServer*>(server);
    if (self == nullptr || !self->archive_)
        return;
    ArchiveLink& link = *self->archive_;
    CLockGuard guard(link.outboxLock);
    try {
        link.outbox.push_back({playerId, type, std::move(payload)});
    } catch (const std::bad_alloc&) {
        // The answer is lost; the asker may ask again.
    }
}

void CWeiQiServer::SendArchiveAnswers() {
    if (!archive_)
        return;
    std::vector<ArchiveLink::Answer> answers;
    {
        CLockGuard guard(archive_->outboxLock);
        // Swapping keeps the lock short: the sends below run without it, and a sink posting
        // further answers need not wait for them.
        answers.swap(archive_->outbox);
    }
    for (ArchiveLink::Answer& a : answers) {
        // The count goes down even if the asker has left. With two questions open, the first
        // answer takes it from 2 to 1 and the second to 0, which removes the entry.
        auto at = archive_->pending.find(a.playerId);
        if (at != archive_->pending.end() && --at->second == 0)
            archive_->pending.erase(at);
        // Looked up by id, because the player may have gone while the question was out; the answer
        // is then dropped.
        CGoPlayer* p = GetPlayer(a.playerId);
        if (p == nullptr || !p->Speaks(kExtArchive))
            continue;
        EXT_REFUSED_T refused{};
        if (a.type == kMsgExtRefused && !p->Speaks(kExtReasons) &&
            Decode(a.payload.data(), a.payload.size(), refused)) {
            // Without refusal reasons a game that cannot be sent reads as not found.
            const std::vector<uint8_t> none = EncodeFetched(refused.gameId, false, std::string());
            SendTo(p, kMsgFetchGameRsp, none.data(), int(none.size()));
            continue;
        }
        SendTo(p, a.type, a.payload.data(), int(a.payload.size()));
    }
}

int CWeiQiServer::HandleHistory(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_HISTORY_REQ_T, &CWeiQiServer::OnHistory>(m, s, msg);
}

int CWeiQiServer::OnHistory(CWeiQiServer* self, winSocketEx* s, EXT_HISTORY_REQ_T& request) {
    CGoPlayer* p = self->GetPlayer(s);
    // Without the extension or an archive the message gets no reply at all; only a malformed
    // question is refused.
    if (p == nullptr || !p->Speaks(kExtArchive) || !self->archive_)
        return 0;
    if (request.count == 0 || request.count > kMaxHistoryEntries || !IsValidName(request.player))
        return self->Refuse(p, s, kMsgHistory, 0, kWhyBadRequest);
    ArchiveQuestion q;
    // The question carries the player's id and not a pointer, as the player may be deleted before
    // the answer comes.
    q.playerId = p->GetPlayerId();
    q.type = kMsgHistory;
    q.history = request;
    return self->AskArchive(p, s, q);
}

int CWeiQiServer::HandleFetchGame(CSocketStateMachine* m, winSocketEx* s, CMsg* msg) {
    return Typed<EXT_FETCH_REQ_T, &CWeiQiServer::OnFetchGame>(m, s, msg);
}

int CWeiQiServer::OnFetchGame(CWeiQiServer* self, winSocketEx* s, EXT_FETCH_REQ_T& request) {
    CGoPlayer* p = self->GetPlayer(s);
    if (p == nullptr || !p->Speaks(kExtArchive) || !self->archive_)
        return 0;
    if (request.archiveId == 0)
        return self->Refuse(p, s, kMsgFetchGame, 0, kWhyBadRequest);
    ArchiveQuestion q;
    q.playerId = p->GetPlayerId();
    q.type = kMsgFetchGame;
    q.fetch = request;
    return self->AskArchive(p, s, q);
}

// Passes a question on if the player has fewer than kMaxPendingPerPlayer open and the sink accepts
// it; both failures read as busy to the asker.
int CWeiQiServer::AskArchive(CGoPlayer* p, winSocketEx* s, const ArchiveQuestion& q) {
    unsigned& pending = archive_->pending[q.playerId];
    if (pending >= ArchiveLink::kMaxPendingPerPlayer ||
        !archive_->sink->Ask(q, &CWeiQiServer::PostArchiveAnswer, this)) {
        // The lookup above created an entry at 0 for a player with nothing open. It is removed so
        // that the map holds only players with open questions.
        if (pending == 0)
            archive_->pending.erase(q.playerId);
        return Refuse(p, s, q.type, 0, kWhyBusy);
    }
    // Counted only once the sink has accepted the question, since a refused one brings no answer
    // to lower the count again.
    ++pending;
    return 1;
}
