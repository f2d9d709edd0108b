// Each request is a short chain of steps on two kinds of thread: reading or writing the
// account on the archive's worker, checking or making a hash on a hashing thread. The
// request (and the passwords in it) is shared by the steps and wiped when the last one
// lets go of it.
#include "archive/account_service.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <new>
#include <thread>
#include <unordered_set>
#include <vector>

#include "archive/store.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/game/player_names.h"

namespace vexo::app {

namespace {

// The longest pause between tries of a rating the store could not write.
constexpr unsigned kRatingRetryMs = 3200;

int64_t UnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One request in flight: the job, and where its answer goes.
struct Request {
    game::AccountJob job;
    game::ACCOUNT_ANSWER answer = nullptr;
    void* context = nullptr;
    // The folded name is the key in the store and in names; the spelling that was asked with stays
    // in job.name.
    std::string folded;
};
using RequestPtr = std::shared_ptr<Request>;

// The hash string carries its own salt and cost, so hashes made with other limits still verify.
// The check is slow on purpose and belongs in a hashing step.
bool Verify(const std::string& hash, const game::SecretBytes& password) {
    return crypto_pwhash_str_verify(hash.c_str(), reinterpret_cast<const char*>(password.data()),
                                    password.size()) == 0;
}

// An Argon2id hash of the password, or empty (out of memory).
std::string Hash(const game::SecretBytes& password) {
    // A fresh random salt goes into each call, so equal passwords give different strings; compare
    // through Verify, not with ==.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, reinterpret_cast<const char*>(password.data()), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::string();
    return std::string(out);
}

}  // namespace

// Shared by the service and the steps of its requests. One accepted request is one count in
// inFlight, and the step that ends its chain must take it off once, by Answer or by Done; a path
// that forgets this makes Flush wait for ever.
struct AccountService::State : std::enable_shared_from_this<State> {
    GameArchive* archive = nullptr;  // outlives the service

    CMutex namesLock;  // a leaf
    std::unordered_set<std::string> names VEXO_GUARDED_BY(namesLock);
    std::atomic<bool> namesUnread{false};  // the last ReadNames failed (the archive's thread)

    // The hashing threads' work. A leaf lock.
    CMutex workLock;
    std::condition_variable workChanged;  // work to do, or stopping
    std::condition_variable doneChanged;  // inFlight went down
    std::deque<std::function<void()>> work VEXO_GUARDED_BY(workLock);
    bool stopping VEXO_GUARDED_BY(workLock) = false;
    unsigned inFlight VEXO_GUARDED_BY(workLock) = 0;
    std::vector<std::thread> threads;

    // Held while an answer goes out; taken before the answer function's own locks.
    CMutex answerLock;
    std::vector<void*> forgotten VEXO_GUARDED_BY(answerLock);

    void HashThread() {
        for (;;) {
            // Declared inside the loop so that the finished step, and its share of the request, is
            // gone before the thread waits again.
            std::function<void()> next;
            {
                CLockGuard guard(workLock);
                CCondWait(workChanged, workLock,
                          [this]() VEXO_REQUIRES(workLock) { return stopping || !work.empty(); });
                // Stopping wins over waiting work: steps left in the queue do not run, and their
                // requests get no answer.
                if (stopping)
                    return;
                next = std::move(work.front());
                work.pop_front();
            }
            try {
                next();
            } catch (const std::bad_alloc&) {
                // That request goes unanswered (Done was not reached): count it off.
                Done();
            }
        }
    }

    // False once the service stops, and then the step is gone: the caller has to finish the
    // request itself.
    bool Hashing(std::function<void()> step) VEXO_EXCLUDES(workLock) {
        CLockGuard guard(workLock);
        if (stopping)
            return false;
        work.push_back(std::move(step));
        workChanged.notify_one();
        return true;
    }

    // Runs `step` with the file on the archive's thread.
    bool Filing(std::function<void(AccountTables&)> step) {
        // Captured by the step so that the State lives until the archive's thread has run it, even
        // if the service has gone.
        auto self = shared_from_this();
        return archive->Run([self, step](ArchiveStore& store) {
            try {
                step(store.Accounts());
            } catch (const std::bad_alloc&) {
                // The exception stops at this thread's edge; the request gets no answer but is
                // counted off, or Flush would wait for ever.
                self->Done();
            }
        });
    }

    void Done() VEXO_EXCLUDES(workLock) {
        CLockGuard guard(workLock);
        // Without the test a count too many would wrap the unsigned number round, and Ask would
        // refuse everything from then on.
        if (inFlight > 0)
            --inFlight;
        doneChanged.notify_all();
    }

    // An answer that belongs to no request (a rated game's new ratings).
    void Tell(game::ACCOUNT_ANSWER answer, void* context, game::AccountAnswer&& a)
        VEXO_EXCLUDES(answerLock) {
        // Held through the call, so Forget cannot return while an answer is going to its context.
        // There is no Done here: RateGame counts its game off once, after both players are told.
        CLockGuard guard(answerLock);
        if (std::find(forgotten.begin(), forgotten.end(), context) == forgotten.end())
            answer(context, std::move(a));
    }

    void Answer(const RequestPtr& r, game::AccountAnswer&& a) VEXO_EXCLUDES(answerLock) {
        a.ticket = r->job.ticket;
        a.type = r->job.type;
        {
            CLockGuard guard(answerLock);
            const bool gone =
                std::find(forgotten.begin(), forgotten.end(), r->context) != forgotten.end();
            if (!gone && r->answer != nullptr)
                r->answer(r->context, std::move(a));
        }
        // Last, so Flush returns only when the answers are out, and with answerLock already
        // released.
        Done();
    }
    void Answer(const RequestPtr& r, uint32_t status) {
        game::AccountAnswer a;
        a.status = status;
        Answer(r, std::move(a));
    }
    void AnswerEntry(const RequestPtr& r, const game::AccountEntry& e) {
        game::AccountAnswer a;
        a.found = true;
        a.entry = e;
        Answer(r, std::move(a));
    }

    void Login(const RequestPtr& r);
    void Register(const RequestPtr& r);
    void Passwd(const RequestPtr& r);
    void Rank(const RequestPtr& r);
    void Top(const RequestPtr& r);
};

// The row is read on the archive's thread and the password checked on a hashing thread, so a slow
// hash does not hold up the store. An unknown name is answered with the same status as a wrong
// password.
void AccountService::State::Login(const RequestPtr& r) {
    auto self = shared_from_this();
    const bool queued = Filing([self, r](AccountTables& t) {
        auto row = std::make_shared<AccountRow>();
        bool found = false;
        std::string error;
        // A store that cannot read now is not a wrong password.
        if (!t.Get(r->folded, *row, found, error))
            return self->Answer(r, game::kAccountBusy);
        if (!found)
            return self->Answer(r, game::kAccountWrongPassword);
        const bool hashing = self->Hashing([self, r, row] {
            if (Verify(row->hash, r->job.password))
                self->AnswerEntry(r, row->entry);
            else
                self->Answer(r, game::kAccountWrongPassword);
        });
        if (!hashing)
            self->Done();
    });
    if (!queued)
        Answer(r, game::kAccountBusy);
}

// Hashes before it looks at the store, so the store is visited once: Insert itself settles whether
// the name is free. When two requests want one name, both pay for a hash, then one gets 1 from
// Insert and the other 0, which becomes kAccountNameTaken.
void AccountService::State::Register(const RequestPtr& r) {
    auto self = shared_from_this();
    const bool hashing = Hashing([self, r] {
        auto hash = std::make_shared<std::string>(Hash(r->job.password));
        // Cleared now, not at the end of the chain: the hash is all the later step needs.
        r->job.password.Clear();
        if (hash->empty())
            return self->Answer(r, game::kAccountBusy);
        const bool queued = self->Filing([self, r, hash](AccountTables& t) {
            std::string error;
            const int written = t.Insert(r->job.name, r->folded, *hash, UnixMs(), error);
            if (written != 1)
                return self->Answer(r, written == 0 ? game::kAccountNameTaken : game::kAccountBusy);
            {
                // Added only once the row is stored and before the answer goes, so a player told
                // of success is already known to IsAccount.
                CLockGuard guard(self->namesLock);
                self->names.insert(r->folded);
            }
            game::AccountEntry fresh;
            fresh.name = r->job.name;
            self->AnswerEntry(r, fresh);
        });
        if (!queued)
            self->Answer(r, game::kAccountBusy);
    });
    if (!hashing)
        Done();
}

// Three hops: read the row on the archive's thread, check the old password and hash the new one in
// a single hashing step, then write on the archive's thread again. The old hash stays in force
// until SetHash succeeds.
void AccountService::State::Passwd(const RequestPtr& r) {
    auto self = shared_from_this();
    const bool queued = Filing([self, r](AccountTables& t) {
        auto row = std::make_shared<AccountRow>();
        bool found = false;
        std::string error;
        if (!t.Get(r->folded, *row, found, error))
            return self->Answer(r, game::kAccountBusy);
        if (!found)
            return self->Answer(r, game::kAccountWrongPassword);
        const bool hashing = self->Hashing([self, r, row] {
            if (!Verify(row->hash, r->job.password))
                return self->Answer(r, game::kAccountWrongPassword);
            auto hash = std::make_shared<std::string>(Hash(r->job.newPassword));
            r->job.password.Clear();
            r->job.newPassword.Clear();
            if (hash->empty())
                return self->Answer(r, game::kAccountBusy);
            // A new visit to the archive's thread gets its own tables, t2; t belonged to the first
            // visit. The answer carries the entry from the first read.
            const bool filed = self->Filing([self, r, hash, row](AccountTables& t2) {
                std::string error2;
                if (!t2.SetHash(r->folded, *hash, error2))
                    return self->Answer(r, game::kAccountBusy);
                self->AnswerEntry(r, row->entry);
            });
            if (!filed)
                self->Answer(r, game::kAccountBusy);
        });
        if (!hashing)
            self->Done();
    });
    if (!queued)
        Answer(r, game::kAccountBusy);
}

// Unlike Login, a failed read is answered like an unknown name: status kAccountOk and nothing
// found.
void AccountService::State::Rank(const RequestPtr& r) {
    auto self = shared_from_this();
    const bool queued = Filing([self, r](AccountTables& t) {
        AccountRow row;
        bool found = false;
        std::string error;
        if (t.Get(r->folded, row, found, error) && found)
            return self->AnswerEntry(r, row.entry);
        self->Answer(r, game::kAccountOk);  // found false
    });
    if (!queued)
        Answer(r, game::kAccountBusy);
}

void AccountService::State::Top(const RequestPtr& r) {
    auto self = shared_from_this();
    const bool queued = Filing([self, r](AccountTables& t) {
        game::AccountAnswer a;
        std::string error;
        // The count asked for is cut to kMaxTopEntries. After a failed read the list is emptied,
        // so a half-filled one is not sent.
        if (!t.Top(std::min(r->job.count, game::kMaxTopEntries), a.top, error))
            a.top.clear();
        self->Answer(r, std::move(a));
    });
    if (!queued)
        Answer(r, game::kAccountBusy);
}

// ---- the service ------------------------------------------------------------------------

AccountService::AccountService(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Setting the flag under the lock keeps a thread from missing it between its test and its wait.
// The joins wait for the step each thread is in; only then may state_ go, as the threads hold a
// plain pointer to it.
AccountService::~AccountService() {
    {
        CLockGuard guard(state_->workLock);
        state_->stopping = true;
        state_->workChanged.notify_all();
    }
    for (std::thread& t : state_->threads)
        t.join();
}

std::unique_ptr<AccountService> AccountService::Open(GameArchive& archive, unsigned hashThreads,
                                                     std::string& error) {
    if (sodium_init() < 0) {
        error = "libsodium cannot start";
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->archive = &archive;
    // The names, read on the archive's thread before anything else can ask.
    std::vector<std::string> names;
    std::string readError;
    bool read = false;
    // The lambda writes to this function's locals, so the Flush that follows must come before they
    // are read or go out of scope.
    const bool queued = archive.Run(
        [&](ArchiveStore& store) { read = store.Accounts().FoldedNames(names, readError); });
    archive.Flush();
    if (!queued || !read) {
        error = queued ? readError : "the archive is closed";
        return nullptr;
    }
    {
        CLockGuard guard(state->namesLock);
        state->names.insert(names.begin(), names.end());
    }
    {
        CLockGuard guard(state->answerLock);
        state->forgotten.reserve(16);  // Forget must not fail to note its server
    }
    State* s = state.get();
    // Started last, so the early returns above leave no thread to join. A hashThreads of 0 still
    // gives one thread.
    for (unsigned i = 0; i < std::max(1u, hashThreads); ++i)
        state->threads.emplace_back([s] { s->HashThread(); });
    return std::unique_ptr<AccountService>(new AccountService(std::move(state)));
}

// True says only that the archive took the job; the reading happens on its thread. Names are added
// to the set, not replaced, so one that Register has put in meanwhile stays.
bool AccountService::ReadNames() {
    std::shared_ptr<State> state = state_;
    return state_->archive->Run([state](ArchiveStore& store) {
        std::vector<std::string> names;
        std::string error;
        if (!store.Accounts().FoldedNames(names, error)) {
            // exchange gives the old value, so only a change is logged: two failures and then a
            // success make one error line and one recovery line.
            if (!state->namesUnread.exchange(true))  // once, not every second
                state->archive->Log("accounts: the names cannot be read again: " + error);
            return;
        }
        if (state->namesUnread.exchange(false))
            state->archive->Log("accounts: the names are read again");
        CLockGuard guard(state->namesLock);
        state->names.insert(names.begin(), names.end());
    });
}

bool AccountService::IsAccount(const std::string& folded) {
    CLockGuard guard(state_->namesLock);
    return state_->names.count(folded) != 0;
}

// False means no answer will come. After true the answer may come on the archive's thread, on a
// hashing thread or, when the archive refuses the first step, on this one before Ask has returned.
bool AccountService::Ask(game::AccountJob&& job, game::ACCOUNT_ANSWER answer, void* context) {
    try {
        {
            // Test and count under one hold of the lock, so two callers cannot both take the last
            // place.
            CLockGuard guard(state_->workLock);
            if (state_->stopping || state_->inFlight >= kQueueLimit)
                return false;
            ++state_->inFlight;
        }
        auto r = std::make_shared<Request>();
        // Folded before the move below, which takes job.name away.
        r->folded = game::FoldName(job.name);
        r->job = std::move(job);
        r->answer = answer;
        r->context = context;
        switch (r->job.type) {
            case game::kMsgLogin:
                state_->Login(r);
                break;
            case game::kMsgRegister:
                state_->Register(r);
                break;
            case game::kMsgPasswd:
                state_->Passwd(r);
                break;
            case game::kMsgRank:
                state_->Rank(r);
                break;
            case game::kMsgTop:
                state_->Top(r);
                break;
            default:
                state_->Done();
                return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        state_->Done();
        return false;
    }
}

bool AccountService::RateGame(const std::string& black, const std::string& white, double blackScore,
                              unsigned handicap, game::ACCOUNT_ANSWER answer, void* context) {
    try {
        {
            CLockGuard guard(state_->workLock);
            if (state_->stopping || state_->inFlight >= kQueueLimit)
                return false;
            ++state_->inFlight;
        }
        auto self = state_;
        const std::string b = game::FoldName(black), w = game::FoldName(white);
        const bool queued =
            state_->Filing([self, b, w, blackScore, handicap, answer, context](AccountTables& t) {
                AccountRow rb, rw;
                bool fb = false, fw = false;
                std::string error;
                // A store that cannot write now (its database restarting) is tried again
                // for a few seconds; a game still not rated then is logged, never dropped
                // without a word.
                bool rated = false, unrated = false;
                // The pauses are 0, 100, 200, 400, 800, 1600 and 3200 ms: at most seven tries and
                // 6.3 s of waiting. The sleep is on the archive's thread, so other filed steps
                // wait behind it.
                for (unsigned pause = 0; !rated && !unrated && pause <= kRatingRetryMs;
                     pause = pause == 0 ? 100 : pause * 2) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                    if (!t.Get(b, rb, fb, error) || !t.Get(w, rw, fw, error))
                        continue;
                    // b == w is one account on both sides, where the second rating would overwrite
                    // the first.
                    unrated = !fb || !fw || b == w;  // not a game between two accounts
                    if (!unrated) {
                        // Written only over the counts read: a node that rated one of them
                        // meanwhile makes this read again, never lose that game's rating.
                        const uint32_t gamesB = rb.entry.games, gamesW = rw.entry.games;
                        // Changes both ratings in place. A try that fails to write starts again
                        // from a fresh Get, so the game's change is not added twice.
                        game::RateGame(rb.entry.rating, rw.entry.rating, blackScore, handicap);
                        rated = t.SetRatings(b, gamesB, rb.entry.rating, w, gamesW, rw.entry.rating,
                                             error);
                    }
                }
                if (!rated && !unrated)
                    self->archive->Log("accounts: ERROR: the game " + b + " - " + w +
                                       " is not rated: " + error);
                // Both players are told only when the ratings were written. The rows hold the
                // counts from before this game, so 41 games read are told as 42.
                for (const AccountRow* row : {&rb, &rw}) {
                    if (!rated || answer == nullptr)
                        break;
                    game::AccountAnswer a;
                    a.type = game::kMsgRank;
                    a.found = true;
                    a.entry = row->entry;
                    ++a.entry.games;
                    self->Tell(answer, context, std::move(a));
                }
                // Reached for rated, unrated and given-up games alike, after both Tells, so Flush
                // covers them.
                self->Done();
            });
        if (!queued)
            state_->Done();
        return queued;
    } catch (const std::bad_alloc&) {
        state_->Done();
        return false;
    }
}

// When this returns, the context gets no more answers: one under way has finished, and later ones
// find it in forgotten.
void AccountService::Forget(void* context) {
    CLockGuard guard(state_->answerLock);  // waits for an answer under way
    try {
        state_->forgotten.push_back(context);
    } catch (const std::bad_alloc&) {
        // Room for 16 was reserved at Open.
    }
}

// Waits for the requests of all askers, including those that are let in while it waits.
void AccountService::Flush() {
    CLockGuard guard(state_->workLock);
    CCondWait(state_->doneChanged, state_->workLock,
              [this]() VEXO_REQUIRES(state_->workLock) { return state_->inFlight == 0; });
}

}  // namespace vexo::app
