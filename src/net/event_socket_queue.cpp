// The handler queue of an event socket: each connection's received entries in arrival
// order, and the ring of connections that have some, from which the handling thread
// takes one entry per connection and round (a flooding connection gets no more than its
// share). A connection at its bound is not read on until the handler has taken one of
// its entries; then its reader goes on (the client's reader wakes, a worker finds the
// connection on its resume list).
#include <algorithm>
#include <chrono>
#include <new>

#include "net/event_socket_state.h"

namespace vexo::net::detail {

bool HandlerQueue::SetWorkers(ReadWorkers* workers, size_t count) {
    CLockGuard guard(lock_);
    try {
        resume_.assign(count, ConnectionList<ResumeLinks>{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    workers_ = workers;
    return true;
}

bool HandlerQueue::HasRoom(Connection* c, size_t bytes) {
    c->QueueLockHeld(lock_);
    return c->in.empty() || (c->in.size() < settings_.maxQueued.load() &&
                             c->inBytes + bytes <= settings_.maxQueuedBytes.load());
}

bool HandlerQueue::AddLocked(Connection* c, QueueEntry entry, size_t bytes) {
    c->QueueLockHeld(lock_);
    try {
        c->in.push_back(entry);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ready_.Add(c);
    c->inBytes += bytes;
    return true;
}

bool HandlerQueue::AddWhenRoom(Connection* c, CMsg* msg) {
    const size_t bytes = EntryBytes(msg);
    {
        CLockGuard guard(lock_);
        c->QueueLockHeld(lock_);
        // A full connection is not read on until the handler has caught up: its peer's
        // sends block in the kernel, the endpoint's memory does not grow.
        auto room = [&]() VEXO_REQUIRES(lock_) { return stopping_.load() || HasRoom(c, bytes); };
        while (!room()) {
            c->readerWaits = true;
            CCondWait(roomSignal_, lock_, std::chrono::milliseconds(5000), room);
        }
        c->readerWaits = false;
        if (stopping_.load() || !AddLocked(c, QueueEntry{msg, nullptr}, bytes)) {
            return false;
        }
    }
    entrySignal_.notify_one();
    return true;
}

HandlerQueue::Added HandlerQueue::TryAdd(Connection* c, CMsg* msg) {
    const size_t bytes = EntryBytes(msg);
    {
        CLockGuard guard(lock_);
        c->QueueLockHeld(lock_);
        if (stopping_.load()) {
            return Added::kFailed;
        }
        // The same bound as the client's reader: a full connection is not read on.
        if (!HasRoom(c, bytes)) {
            c->readerWaits = true;
            return Added::kNoRoom;
        }
        if (!AddLocked(c, QueueEntry{msg, nullptr}, bytes)) {
            return Added::kFailed;
        }
    }
    entrySignal_.notify_one();
    return Added::kQueued;
}

bool HandlerQueue::AddDown(Connection* c) {
    {
        CLockGuard guard(lock_);
        if (stopping_.load() || !AddLocked(c, QueueEntry{nullptr, c->socket}, 0)) {
            return false;
        }
    }
    entrySignal_.notify_one();
    return true;
}

bool HandlerQueue::Take(QueueEntry& entry) {
    Connection* c = ready_.first;
    if (c == nullptr) {
        return false;
    }
    c->QueueLockHeld(lock_);
    entry = c->in.front();
    c->in.pop_front();
    // One entry per connection and round: one with more goes to the back of the ring.
    ready_.View().Unlink(c);
    if (!c->in.empty()) {
        ready_.View().PushBack(c);
    }
    if (entry.msg != nullptr) {
        c->inBytes -= EntryBytes(entry.msg);
    }
    if (c->readerWaits) {
        if (c->worker < 0) {
            roomSignal_.notify_all();
        } else {
            // Its worker goes on reading it (the held message may still not fit: then it
            // waits again).
            c->readerWaits = false;
            resume_[static_cast<size_t>(c->worker)].Add(c);
            workers_->Wake(static_cast<size_t>(c->worker));
        }
    }
    return true;
}

bool HandlerQueue::TakeMessage(CMsg*& msg) {
    Connection* c = ready_.first;
    if (c == nullptr) {
        return false;
    }
    c->QueueLockHeld(lock_);
    if (c->in.front().msg == nullptr) {
        return false;
    }
    QueueEntry entry{};
    Take(entry);
    msg = entry.msg;
    return true;
}

bool HandlerQueue::Wait(QueueEntry& entry, long long sliceMs) {
    CLockGuard guard(lock_);
    CCondWait(entrySignal_, lock_, std::chrono::milliseconds(sliceMs),
              [this]()
                  VEXO_REQUIRES(lock_) { return stopping_.load() || ready_.first != nullptr; });
    if (stopping_.load()) {
        return false;
    }
    if (!Take(entry)) {
        entry = QueueEntry{nullptr, nullptr};  // the wait ran out
    }
    return true;
}

int HandlerQueue::TakeSome(QueueEntry* out, int max) {
    CLockGuard guard(lock_);
    int n = 0;
    while (!stopping_.load() && n < max && Take(out[n])) {
        ++n;
    }
    return n;
}

Connection* HandlerQueue::TakeResumed(size_t worker) {
    CLockGuard guard(lock_);
    ConnectionList<ResumeLinks>& list = resume_[worker];
    Connection* c = list.first;
    if (c != nullptr) {
        list.View().Unlink(c);
    }
    return c;
}

void HandlerQueue::Pause(unsigned ms) {
    if (ms == 0) {
        return;
    }
    CLockGuard guard(lock_);
    CCondWait(entrySignal_, lock_, std::chrono::milliseconds(ms),
              [this] { return stopping_.load(); });
}

void HandlerQueue::Stop(std::atomic<bool>& stopping) {
    {
        CLockGuard guard(lock_);
        stopping.store(true);
    }
    entrySignal_.notify_all();
    roomSignal_.notify_all();
}

void HandlerQueue::Drain() {
    CLockGuard guard(lock_);
    for (ConnectionList<ResumeLinks>& list : resume_) {
        while (list.first != nullptr) {
            list.View().Unlink(list.first);
        }
    }
    while (Connection* c = ready_.first) {
        c->QueueLockHeld(lock_);
        for (const QueueEntry& e : c->in) {
            if (e.msg != nullptr) {
                DeleteMessage(e.msg);
            }
        }
        c->in.clear();
        c->inBytes = 0;
        ready_.View().Unlink(c);
    }
}

size_t HandlerQueue::QueuedMessages() {
    CLockGuard guard(lock_);
    size_t n = 0;
    for (Connection* c = ready_.first; c != nullptr; c = ReadyLinks::Next(c)) {
        c->QueueLockHeld(lock_);
        n += static_cast<size_t>(std::count_if(
            c->in.begin(), c->in.end(), [](const QueueEntry& e) { return e.msg != nullptr; }));
    }
    return n;
}

void HandlerQueue::Forget(Connection* c) {
    CLockGuard guard(lock_);
    if (c->worker >= 0 && static_cast<size_t>(c->worker) < resume_.size()) {
        resume_[static_cast<size_t>(c->worker)].Drop(c);
    }
}

bool HandlerQueue::Agrees(Connection* c) {
    CLockGuard guard(lock_);
    c->QueueLockHeld(lock_);
    // On the ring exactly while it has entries.
    if (!ready_.Agrees(c) || ready_.Holds(c) != !c->in.empty()) {
        return false;
    }
    for (size_t w = 0; w < resume_.size(); ++w) {
        const bool mine = c->worker >= 0 && static_cast<size_t>(c->worker) == w;
        if (mine ? !resume_[w].Agrees(c) : resume_[w].View().Contains(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace vexo::net::detail
