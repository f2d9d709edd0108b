// vexo-server's table journal file: the records, their flushing thread, and writing the
// file again when it grew or could not be written.
#include "archive/table_journal_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "archive/journal_tables.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/game/protocol.h"

namespace vexo::app {

namespace {

// The file starts with these eight bytes. After them come frames: a CRC of 4 bytes, little-endian,
// then the record it covers, whose own first 4 bytes give its length with the header included.
constexpr char kMagic[8] = {'V', 'E', 'X', 'O', 'T', 'J', '1', '\n'};
// A journal larger than this is not read (it would hold far more than any server plays).
constexpr off_t kMaxJournalBytes = off_t(1) << 30;

// The steady clock does not jump when the wall clock is set, so differences between two readings
// are true durations.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint32_t Crc(const uint8_t* data, size_t n) {
    return uint32_t(crc32(0L, data, uInt(n)));
}

// Writes all n bytes; false with errno set on a failure (a short write counts as one).
bool WriteAll(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write that returns 0 sets no errno, so one is chosen here for the message that
            // Errno builds.
            if (put == 0)
                errno = EIO;
            return false;
        }
        // A partial write goes on from where it stopped: 60 of 100 bytes put leaves 40 for the
        // next turn. After a failure the bytes already put remain in the file.
        data += put;
        n -= size_t(put);
    }
    return true;
}

// Reads errno, so it must run before any other call that could change it.
std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

// Shared by the callers and the flushing thread. `kept` is the authority and the file can be
// rebuilt from it, which is how a failed write or flush is recovered.
struct FileJournal::State {
    std::string path;
    unsigned intervalMs = kDefaultCommitIntervalMs;
    ArchiveLog log = nullptr;
    void* logContext = nullptr;

    mutable CMutex lock;  // a leaf; never held while the disk flushes
    std::condition_variable wake;
    int fd VEXO_GUARDED_BY(lock) = -1;  // replaced only by the flushing thread
    JournalTables kept VEXO_GUARDED_BY(lock);
    // Counts superseded records as well, so the gap between it and kept.Bytes() shows how much a
    // rewrite would save.
    size_t fileBytes VEXO_GUARDED_BY(lock) = 0;
    // While set, Append refuses records and the flushing thread tries to write the file anew. A
    // successful Rewrite in Run clears it.
    bool broken VEXO_GUARDED_BY(lock) = false;
    bool dirty VEXO_GUARDED_BY(lock) = false;
    // When the first record since the last flush was appended; later appends leave it alone, so it
    // dates the oldest unflushed one.
    int64_t dirtySinceMs VEXO_GUARDED_BY(lock) = 0;
    int64_t longestMs VEXO_GUARDED_BY(lock) = 0;
    bool stopping VEXO_GUARDED_BY(lock) = false;
    std::thread flusher;
    int lockFd = -1;      // PATH.lock, held while open: one server per journal
    bool closed = false;  // the thread that calls Close

    void Log(const std::string& line) const {
        if (log != nullptr)
            log(logContext, line.c_str());
    }
    bool Rewrite(std::string& error) VEXO_REQUIRES(lock);
    void Run();
};

// The lock is held from the copy of `kept` to the change of `fd`, so no Append can put a record
// into the old file after the copy was taken and lose it with that file.
bool FileJournal::State::Rewrite(std::string& error) {
    // A new file beside the old one, flushed, then put in its place: a crash at any
    // moment leaves one whole journal or the other.
    const std::string fresh = path + ".new";
    const int out = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        error = Errno("cannot create " + fresh);
        return false;
    }
    const std::vector<uint8_t> records = kept.All();
    std::vector<uint8_t> file(kMagic, kMagic + sizeof kMagic);
    file.reserve(records.size() * 2);
    // The records lie back to back and each tells its own length. One of 100 bytes becomes a frame
    // of 104.
    for (size_t at = 0; at + game::kJournalHeaderBytes <= records.size();) {
        const uint32_t n = game::GetU32LE(records.data() + at);
        uint8_t crc[4];
        game::PutU32LE(crc, Crc(records.data() + at, n));
        file.insert(file.end(), crc, crc + 4);
        file.insert(file.end(), records.begin() + ptrdiff_t(at),
                    records.begin() + ptrdiff_t(at + n));
        at += n;
    }
    bool ok = WriteAll(out, file.data(), file.size());
    if (!ok)
        error = Errno("cannot write " + fresh);
    // Flushed before the rename: otherwise a power loss could leave the journal's name on a file
    // whose contents never reached the disk.
    if (ok && ::fdatasync(out) != 0) {
        error = Errno("cannot flush " + fresh);
        ok = false;
    }
    if (ok && ::rename(fresh.c_str(), path.c_str()) != 0) {
        error = Errno("cannot rename " + fresh + " to " + path);
        ok = false;
    }
    // On failure `fd`, `fileBytes` and the old file are untouched, so the caller can go on with
    // them or try again later.
    if (!ok) {
        ::close(out);
        ::unlink(fresh.c_str());
        return false;
    }
    // The directory entry too, so that the new file is the one found after a power loss.
    const size_t slash = path.find_last_of('/');
    // "/var/lib/t.journal" gives "/var/lib/", and a bare file name gives the current directory.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    // The old descriptor is closed only once the new file is in place. In the call from Open there
    // is none yet.
    if (fd >= 0)
        ::close(fd);
    fd = out;
    fileBytes = file.size();
    // The new file holds everything kept and is already flushed, so appends that were still
    // waiting for a flush are covered too.
    dirty = false;
    return true;
}

void FileJournal::State::Run() {
    for (;;) {
        bool wasBroken = false;
        int flushFd = -1;
        int64_t since = 0;
        {
            CLockGuard guard(lock);
            // Waiting out the interval gathers the appends made meanwhile into a single flush.
            CCondWait(wake, lock, std::chrono::milliseconds(intervalMs),
                      [this]() VEXO_REQUIRES(lock) { return stopping; });
            // A file removed under the server is written again at once.
            struct stat st {};
            // The link count of the open descriptor falls to 0 when its name is removed. Writes
            // would still succeed, but the data would vanish once the descriptor is closed.
            if (!broken && fd >= 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 0) {
                Log("journal: " + path + " was removed; writing it again");
                broken = true;
            }
            // Both limits must be passed. A file of 20 MiB with 4 MiB kept is rewritten, as 20 is
            // over 16; with 6 MiB kept it is not, as 24 is more than 20. The second limit stops a
            // large live set from being rewritten every turn.
            const bool grown = fileBytes > (size_t(16) << 20) && fileBytes > 4 * kept.Bytes();
            if (broken || grown) {
                wasBroken = broken;
                std::string error;
                if (Rewrite(error)) {
                    if (wasBroken)
                        Log("journal: " + path + " writes again");
                    broken = false;
                } else if (wasBroken) {
                    // Logged once when it broke; the retry goes on quietly.
                } else {
                    // Only a rewrite to save space failed here: the old file still takes records,
                    // so the journal is not marked broken.
                    Log("journal: " + error);
                }
            }
            if (stopping && !dirty)
                return;
            if (dirty && !broken) {
                // The descriptor can be used after the lock is released, because only this thread
                // replaces it and Close joins this thread before closing it.
                flushFd = fd;
                since = dirtySinceMs;
                // Cleared before the flush, not after it: an Append that comes during the flush
                // sets it again and gets the next one. Clearing it afterwards would count that
                // record as flushed.
                dirty = false;
            }
        }
        if (flushFd >= 0) {
            const int status = ::fdatasync(flushFd);
            // Saved at once, since taking the lock may change errno.
            const int error = errno;
            CLockGuard guard(lock);
            if (status != 0) {
                errno = error;
                Log("journal: " + Errno("cannot flush " + path) + "; games wait until it can");
                // The flush is not simply repeated: after a failed one the kernel may have dropped
                // the unwritten pages, and a second could succeed without them. A new file is
                // written from `kept` instead.
                broken = true;
            } else {
                // Measured from the oldest unflushed append to the end of its flush, so the
                // interval's wait counts: appended at 1000 ms and flushed by 1012 ms gives 12.
                longestMs = std::max(longestMs, SteadyMs() - since);
            }
            // Once `stopping` is set Append refuses records, so `dirty` cannot turn true again and
            // the thread can end.
            if (stopping && !dirty)
                return;
        }
    }
}

// ---- the journal ------------------------------------------------------------------------

FileJournal::FileJournal(std::unique_ptr<State> state) : state_(std::move(state)) {}

FileJournal::~FileJournal() {
    Close();
}

std::unique_ptr<FileJournal> FileJournal::Open(const std::string& path, unsigned commitIntervalMs,
                                               std::string& error, ArchiveLog log,
                                               void* logContext) {
    auto state = std::make_unique<State>();
    state->path = path;
    // An interval of 0 would make the flushing thread spin, so it becomes 1 ms.
    state->intervalMs = commitIntervalMs == 0 ? 1 : commitIntervalMs;
    state->log = log;
    state->logContext = logContext;
    // The file is replaced when it is written again, so the lock is on a file of its own.
    const std::string lockPath = path + ".lock";
    state->lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (state->lockFd < 0) {
        error = Errno("cannot create " + lockPath);
        return nullptr;
    }
    // Does not wait for the other holder. The kernel drops the lock when its descriptor is closed
    // or the process ends, so a .lock file left behind blocks nobody.
    if (::flock(state->lockFd, LOCK_EX | LOCK_NB) != 0) {
        error = path + " is locked: another server uses it";
        ::close(state->lockFd);
        return nullptr;
    }
    // From here on every early return releases the lock through this guard. It is declared after
    // `state`, so it is destroyed first and its pointer is still valid.
    struct LockGoesOnFailure {
        State* s;
        ~LockGoesOnFailure() {
            if (s != nullptr)
                ::close(s->lockFd);
        }
    } unlockOnFailure{state.get()};
    std::vector<uint8_t> file;
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that does not exist is a new journal: nothing is read, and the Rewrite below creates
    // it.
    if (in < 0 && errno != ENOENT) {
        error = Errno("cannot read " + path);
        return nullptr;
    }
    if (in >= 0) {
        struct stat st {};
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxJournalBytes) {
            error = path + " is not a table journal that can be read";
            ::close(in);
            return nullptr;
        }
        file.resize(size_t(st.st_size));
        size_t got = 0;
        while (got < file.size()) {
            const ssize_t n = ::read(in, file.data() + got, file.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        ::close(in);
        file.resize(got);
    }
    State& s = *state;
    CLockGuard guard(s.lock);
    if (!file.empty()) {
        if (file.size() < sizeof kMagic || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0) {
            error = path + " is not a vexo table journal (it does not start as one)";
            return nullptr;
        }
        size_t at = sizeof kMagic;
        while (at < file.size()) {
            // The length is read only when the CRC and a full header lie inside the file. It is
            // then checked against the record limits and the file's end before Crc touches the
            // record.
            const bool whole = at + 4 + game::kJournalHeaderBytes <= file.size();
            const uint32_t n = whole ? game::GetU32LE(file.data() + at + 4) : 0;
            const bool fits = whole && n >= game::kJournalHeaderBytes &&
                              n <= game::kJournalMaxRecordBytes && at + 4 + n <= file.size();
            // Reading ends at the first bad frame, because the next one can be found only through
            // this one's length. A crash in the middle of an append leaves such a torn tail.
            if (!fits || Crc(file.data() + at + 4, n) != game::GetU32LE(file.data() + at)) {
                s.Log("journal: " + path + " is damaged at byte " + std::to_string(at) + " of " +
                      std::to_string(file.size()) +
                      "; the tables are set up to the last good record before it");
                break;
            }
            s.kept.Keep(file.data() + at + 4, n);
            at += 4 + n;
        }
    }
    // Writing the file anew at each start drops a damaged tail, so new frames follow a good one,
    // and shows that the journal can be written before the server relies on it.
    if (!s.Rewrite(error))
        return nullptr;
    unlockOnFailure.s = nullptr;
    // The State stays at the same heap address when its unique_ptr moves, so the thread can hold
    // this pointer. Close joins the thread before the State is freed.
    State* raw = state.get();
    std::unique_ptr<FileJournal> journal(new FileJournal(std::move(state)));
    raw->flusher = std::thread([raw] { raw->Run(); });
    return journal;
}

std::vector<uint8_t> FileJournal::Records() const {
    CLockGuard guard(state_->lock);
    return state_->kept.All();
}

bool FileJournal::Append(const uint8_t* records, size_t length) {
    State& s = *state_;
    // Checked before anything is written: whole records only. The frames of a move's
    // record are made on the stack (the path of every move).
    size_t frameBytes = 0;
    for (size_t at = 0; at < length;) {
        const uint32_t n =
            at + game::kJournalHeaderBytes <= length ? game::GetU32LE(records + at) : 0;
        if (n < game::kJournalHeaderBytes || n > game::kJournalMaxRecordBytes || at + n > length)
            return false;
        // Each record needs 4 more bytes for its CRC: records of 50 and 70 bytes take 128. One bad
        // length refuses the whole call before a byte is written.
        frameBytes += 4 + n;
        at += n;
    }
    uint8_t small[1024];
    std::vector<uint8_t> large;
    uint8_t* frames = small;
    if (frameBytes > sizeof small) {
        large.resize(frameBytes);
        frames = large.data();
    }
    // The frames are built before the lock is taken, so other callers do not wait for the
    // checksums.
    for (size_t at = 0, out = 0; at < length;) {
        const uint32_t n = game::GetU32LE(records + at);
        game::PutU32LE(frames + out, Crc(records + at, n));
        std::memcpy(frames + out + 4, records + at, n);
        out += 4 + n;
        at += n;
    }
    CLockGuard guard(s.lock);
    if (s.broken || s.fd < 0 || s.stopping)
        return false;
    // A failed write may leave part of a frame at the end of the file. Marking the journal broken
    // keeps later frames from landing behind it, where Open would not reach them.
    if (!WriteAll(s.fd, frames, frameBytes)) {
        s.Log("journal: " + Errno("cannot write " + s.path) + "; games wait until it can");
        s.broken = true;
        s.wake.notify_all();
        return false;
    }
    s.fileBytes += frameBytes;
    for (size_t at = 0; at < length;) {
        const uint32_t n = game::GetU32LE(records + at);
        // Kept only after the write succeeded, so false means that neither the file's good frames
        // nor the memory gained these records. MarkClosed relies on this when it keeps its record
        // itself.
        s.kept.Keep(records + at, n);
        at += n;
    }
    if (!s.dirty) {
        s.dirty = true;
        s.dirtySinceMs = SteadyMs();
    }
    // True means written, not yet flushed: a power loss before the next flush can still lose these
    // records.
    return true;
}

bool FileJournal::Writable() const {
    CLockGuard guard(state_->lock);
    return !state_->broken && state_->fd >= 0;
}

std::vector<uint8_t> FileJournal::RecordsOf(uint32_t tableId) const {
    CLockGuard guard(state_->lock);
    return state_->kept.RecordsOf(tableId);
}

void FileJournal::MarkClosed(uint32_t tableId, int64_t startUnixMs) {
    const std::vector<uint8_t> r = game::ClosedRecord(tableId, startUnixMs);
    if (!Append(r.data(), r.size())) {
        // Kept in memory all the same: the file is written again from what is kept.
        CLockGuard guard(state_->lock);
        state_->kept.Keep(r.data(), r.size());
    }
}

void FileJournal::Close() {
    State& s = *state_;
    // The destructor calls this again after an explicit Close, and the second call does nothing.
    if (s.closed)
        return;
    s.closed = true;
    {
        CLockGuard guard(s.lock);
        s.stopping = true;
        s.wake.notify_all();
    }
    // Joined without the lock, which the flushing thread needs to see `stopping`; holding it here
    // would deadlock.
    if (s.flusher.joinable())
        s.flusher.join();
    CLockGuard guard(s.lock);
    if (s.fd >= 0) {
        ::fdatasync(s.fd);
        ::close(s.fd);
        // With no descriptor, Append refuses and Writable reports false from now on.
        s.fd = -1;
    }
    // The lock goes last, so another server cannot open the journal while this one still has the
    // file open.
    if (s.lockFd >= 0) {
        ::close(s.lockFd);
        s.lockFd = -1;
    }
}

int64_t FileJournal::LongestUnflushedMs() const {
    CLockGuard guard(state_->lock);
    // Covers finished flushes only: records waiting now count once theirs has ended.
    return state_->longestMs;
}

size_t FileJournal::TableCount() const {
    CLockGuard guard(state_->lock);
    return state_->kept.TableCount();
}

}  // namespace vexo::app
