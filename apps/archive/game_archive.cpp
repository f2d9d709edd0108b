// The archive's queue and worker thread, and the SGF of an archived game.
#include "archive/game_archive.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <new>
#include <thread>
#include <utility>

#include "archive/store.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/game/sgf.h"

namespace vexo::app {

namespace {

// The sign is dropped: -35 and 35 both give 3.5, and 70 gives 7 without a decimal. Who won must
// come from elsewhere, here from the prefix ResultText sets.
std::string Points(int32_t tenths) {
    const int32_t a = tenths < 0 ? -tenths : tenths;
    std::string s = std::to_string(a / 10);
    if (a % 10 != 0) {
        s.push_back('.');
        s.append(std::to_string(a % 10));
    }
    return s;
}

// The result as SGF writes it: "B+R", "W+T", "B+3.5", "0" (a draw), "Void" (abandoned).
std::string ResultText(const game::EXT_RESULT_T& r) {
    // The reason is tested before the winner, so a game with no end reason and no winner is Void
    // and not a draw.
    if (r.reason == game::kEndNone)
        return "Void";
    if (r.winner == GO_SIDE_NONE)
        return "0";
    std::string s = r.winner == GO_SIDE_BLACK ? "B+" : "W+";
    // Appended in place: GCC 12 reports a false overlap for string + string here.
    if (r.reason == game::kEndResign)
        s.push_back('R');
    else if (r.reason == game::kEndTime)
        s.push_back('T');
    else
        s.append(Points(r.margin));
    return s;
}

std::string Date(int64_t unixMs) {
    const std::time_t t = std::time_t(unixMs / 1000);
    std::tm utc{};
    char text[16] = "";
    if (gmtime_r(&t, &utc) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

}  // namespace

std::string ArchivedSgf(const game::ArchivedGame& g) {
    game::CSgfRecord sgf(g.size);
    sgf.SetPlayers(g.blackName, g.whiteName);
    sgf.SetKomi(g.komi);
    sgf.SetHandicap(g.handicap);
    sgf.SetResult(ResultText(g.result));
    if (g.startUnixMs > 0)
        sgf.SetDate(Date(g.startUnixMs));
    for (const game::EXT_MOVE_T& m : g.moves) {
        if (m.pass != 0)
            sgf.AddPass(m.side);
        else
            sgf.AddMove(m.side, m.x, m.y);
    }
    return sgf.ToString();
}

// ---- the worker -------------------------------------------------------------------------

struct GameArchive::State {
    struct Job {
        bool isGame = false;
        game::ArchivedGame game;
        game::ArchiveQuestion question;
        game::ARCHIVE_ANSWER answer = nullptr;
        void* context = nullptr;
        std::function<void(ArchiveStore&)> task;  // a job of the account book
    };

    std::unique_ptr<ArchiveStore> owned;  // the worker's, once it runs
    ArchiveStore* store = nullptr;        // owned, once open
    ArchiveLog log = nullptr;
    void* logContext = nullptr;

    CMutex lock;  // a leaf: held only around the queue and the counters
    std::condition_variable changed;
    std::deque<Job> queue VEXO_GUARDED_BY(lock);
    uint64_t queued VEXO_GUARDED_BY(lock) = 0;  // jobs ever queued
    uint64_t done VEXO_GUARDED_BY(lock) = 0;    // jobs ever finished
    uint64_t stored VEXO_GUARDED_BY(lock) = 0;
    uint64_t lost VEXO_GUARDED_BY(lock) = 0;
    bool closing VEXO_GUARDED_BY(lock) = false;
    // Contexts that must hear nothing more, and the one an answer is going to now.
    std::vector<void*> forgotten VEXO_GUARDED_BY(lock);
    void* answering VEXO_GUARDED_BY(lock) = nullptr;
    bool closed = false;              // the thread that calls Close
    StoredHook storedHook = nullptr;  // set before the first Store, read by the worker
    void* storedContext = nullptr;
    std::thread worker;

    void Log(const std::string& line) {
        if (log != nullptr)
            log(logContext, line.c_str());
    }
    bool Push(Job&& job) VEXO_EXCLUDES(lock) {
        CLockGuard guard(lock);
        // The limit covers waiting entries only. Run empties the queue into its own batch, so
        // while it works on one, another 4096 can queue up. A full queue refuses at once instead
        // of waiting for room.
        if (closing || queue.size() >= kQueueLimit)
            return false;
        try {
            queue.push_back(std::move(job));
        } catch (const std::bad_alloc&) {
            return false;
        }
        ++queued;
        changed.notify_all();
        return true;
    }
    void Run();
    void WriteGames(std::vector<Job>& jobs);
    void Answer(const Job& job);
};

void GameArchive::State::Run() {
    for (;;) {
        std::vector<Job> jobs;
        {
            CLockGuard guard(lock);
            CCondWait(changed, lock,
                      [this]() VEXO_REQUIRES(lock) { return closing || !queue.empty(); });
            if (queue.empty())
                return;  // closing, and everything is written
            while (!queue.empty()) {
                jobs.push_back(std::move(queue.front()));
                queue.pop_front();
            }
        }
        // The games first, in one transaction; then the questions, which see them.
        try {
            WriteGames(jobs);
        } catch (const std::bad_alloc&) {
            Log("archive: no memory to write " + std::to_string(jobs.size()) + " entries");
            CLockGuard guard(lock);
            for (const Job& j : jobs)
                lost += j.isGame ? 1 : 0;
        }
        for (const Job& j : jobs) {
            try {
                if (j.task)
                    j.task(*store);
                else if (!j.isGame)
                    Answer(j);
            } catch (const std::bad_alloc&) {
                // The question goes unanswered; the asker may ask again.
            }
        }
        CLockGuard guard(lock);
        done += jobs.size();
        changed.notify_all();
    }
}

void GameArchive::State::WriteGames(std::vector<Job>& jobs) {
    std::vector<game::ArchivedGame> games;
    std::vector<std::string> sgfs;
    for (Job& j : jobs) {
        if (j.isGame) {
            sgfs.push_back(ArchivedSgf(j.game));
            games.push_back(std::move(j.game));
        }
    }
    if (games.empty())
        return;
    std::string error;
    bool ok = store->Insert(games, sgfs, error);
    // A busy or full disk may recover: one more try after a pause.
    for (int attempt = 0; !ok && attempt < 3; ++attempt) {
        Log("archive: " + error + "; trying again");
        std::this_thread::sleep_for(std::chrono::milliseconds(200 << attempt));
        ok = store->Insert(games, sgfs, error);
    }
    if (ok && storedHook != nullptr) {
        for (const game::ArchivedGame& g : games)
            storedHook(storedContext, g.tableId, g.startUnixMs);
    }
    CLockGuard guard(lock);
    if (ok) {
        stored += games.size();
        return;
    }
    if (!closing) {
        // Never a silent loss: the games go back to the head of the queue (counted as
        // queued again, so a Flush waits only for what was queued before it) and are
        // tried again after a pause; the log says so loudly each time.
        Log("archive: ERROR: " + std::to_string(games.size()) + " games not stored (" + error +
            "); kept in the queue, tried again in 2 s");
        for (auto g = games.rbegin(); g != games.rend(); ++g) {
            Job job;
            job.isGame = true;
            job.game = std::move(*g);
            queue.push_front(std::move(job));
            ++queued;
        }
        CCondWait(changed, lock, std::chrono::seconds(2),
                  [this]() VEXO_REQUIRES(lock) { return closing; });
        return;
    }
    // Closing, and the store still refuses: nothing is left to keep them in.
    lost += games.size();
    for (const game::ArchivedGame& g : games) {
        Log("archive: ERROR: game " + std::to_string(g.tableId) + " (" + g.blackName + " - " +
            g.whiteName + ") lost: " + error);
    }
}

void GameArchive::State::Answer(const Job& j) {
    std::string error;
    std::vector<uint8_t> payload;
    const game::ArchiveQuestion& q = j.question;
    uint32_t type = q.type + 1;
    if (q.type == game::kMsgHistory) {
        std::vector<game::EXT_HISTORY_ENTRY_T> entries;
        bool more = false;
        const std::string player(q.history.player, strnlen(q.history.player, game::kNameBytes));
        if (!store->History(q.history.beforeId, q.history.count, player, entries, more, error)) {
            Log("archive: " + error);
            entries.clear();
        }
        payload = game::EncodeHistory(entries, more);
    } else {
        std::string sgf;
        bool found = store->Fetch(q.fetch.archiveId, sgf, error);
        if (!error.empty())
            Log("archive: " + error);
        payload = game::EncodeFetched(q.fetch.archiveId, found, found ? sgf : std::string());
        // What a wire record cannot carry is not sent (a damaged or edited file): the
        // asker is told why instead of hearing that there is no such game.
        std::string wrong;
        if (found && sgf.size() > game::kMaxFetchedSgfBytes) {
            wrong = "its record is " + std::to_string(sgf.size()) + " bytes, above the " +
                    std::to_string(game::kMaxFetchedSgfBytes) + " a reply carries";
        } else if (found && sgf.find('\0') != std::string::npos) {
            wrong = "its record holds a NUL byte";
        } else if (found) {
            std::vector<uint8_t> copy = payload;
            uint32_t id = 0;
            std::string check;
            if (!game::DecodeFetched(copy.data(), copy.size(), id, found, check))
                wrong = "its record is not clean UTF-8 text";
        }
        if (!wrong.empty()) {
            Log("archive: game " + std::to_string(q.fetch.archiveId) + " cannot be sent: " + wrong);
            payload.assign(game::EXT_REFUSED_T::kWireSize, 0);
            game::Encode(game::EXT_REFUSED_T{game::kMsgExtRefused, game::kMsgFetchGame,
                                             q.fetch.archiveId, game::kWhyUnsendable},
                         payload.data());
            type = game::kMsgExtRefused;
        }
    }
    if (j.answer == nullptr)
        return;
    {
        CLockGuard guard(lock);
        if (std::find(forgotten.begin(), forgotten.end(), j.context) != forgotten.end())
            return;
        answering = j.context;
    }
    j.answer(j.context, q.playerId, type, std::move(payload));
    CLockGuard guard(lock);
    answering = nullptr;
    changed.notify_all();
}

// ---- the archive ------------------------------------------------------------------------

GameArchive::GameArchive(std::unique_ptr<State> state) : state_(std::move(state)) {}

GameArchive::~GameArchive() {
    Close();
}

std::unique_ptr<GameArchive> GameArchive::Open(const std::string& path, std::string& error,
                                               ArchiveLog log, void* logContext) {
    auto state = std::make_unique<State>();
    {
        CLockGuard guard(state->lock);
        state->forgotten.reserve(16);  // Forget must not fail to note its server
    }
    state->log = log;
    state->logContext = logContext;
    state->owned = OpenStore(path, error);
    if (!state->owned)
        return nullptr;
    state->store = state->owned.get();
    State* s = state.get();
    std::unique_ptr<GameArchive> archive(new GameArchive(std::move(state)));
    s->worker = std::thread([s] { s->Run(); });
    return archive;
}

bool GameArchive::Store(game::ArchivedGame&& game) {
    State::Job job;
    job.isGame = true;
    job.game = std::move(game);
    return state_->Push(std::move(job));
}

bool GameArchive::Ask(const game::ArchiveQuestion& question, game::ARCHIVE_ANSWER answer,
                      void* context) {
    State::Job job;
    job.question = question;
    job.answer = answer;
    job.context = context;
    return state_->Push(std::move(job));
}

bool GameArchive::Run(std::function<void(ArchiveStore&)> task) {
    State::Job job;
    job.task = std::move(task);
    return job.task && state_->Push(std::move(job));
}

void GameArchive::SetStoredHook(StoredHook hook, void* context) {
    state_->storedHook = hook;
    state_->storedContext = context;
}

void GameArchive::Forget(void* context) {
    State& s = *state_;
    CLockGuard guard(s.lock);
    try {
        s.forgotten.push_back(context);
    } catch (const std::bad_alloc&) {
        // Then its questions still queued are dropped below; none can be queued after
        // its server is gone.
    }
    for (State::Job& j : s.queue) {
        if (!j.isGame && !j.task && j.context == context)
            j.answer = nullptr;
    }
    CCondWait(s.changed, s.lock,
              [&s, context]() VEXO_REQUIRES(s.lock) { return s.answering != context; });
}

void GameArchive::Flush() {
    State& s = *state_;
    CLockGuard guard(s.lock);
    // Only what is queued by now counts: with queued at 7 and done at 5 this waits for 7, even as
    // new entries arrive. Whole batches are added to done, so it may jump past the target; hence
    // the test for at least, not equal.
    const uint64_t target = s.queued;
    CCondWait(s.changed, s.lock, [&s, target]() VEXO_REQUIRES(s.lock) { return s.done >= target; });
}

void GameArchive::Close() {
    State& s = *state_;
    if (s.closed)
        return;
    s.closed = true;
    {
        CLockGuard guard(s.lock);
        s.closing = true;
        s.changed.notify_all();
    }
    if (s.worker.joinable())
        s.worker.join();
}

uint64_t GameArchive::StoredCount() const {
    CLockGuard guard(state_->lock);
    return state_->stored;
}

void GameArchive::Log(const std::string& line) const {
    state_->Log(line);
}

uint64_t GameArchive::LostCount() const {
    CLockGuard guard(state_->lock);
    return state_->lost;
}

long GameArchive::ExportSgf(const std::string& path, const std::string& dir, std::string& error) {
    // A reader: a server may be writing the file meanwhile.
    const std::unique_ptr<ArchiveStore> store = OpenStoreToRead(path, error);
    if (!store)
        return -1;
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        error = "cannot create " + dir + ": " + std::strerror(errno);
        return -1;
    }
    long written = 0;
    // File names come from the archive's ids alone, never from names in the games.
    const bool ok = store->ForEachSgf(
        [&](int64_t id, const std::string& sgf) {
            const std::string file = dir + "/game-" + std::to_string(id) + ".sgf";
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << sgf;
            out.close();
            if (!out) {
                error = "cannot write " + file;
                return false;
            }
            ++written;
            return true;
        },
        error);
    return ok ? written : -1;
}

}  // namespace vexo::app
