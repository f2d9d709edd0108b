// The output scheduler of an event socket. Sends to a server connection append whole
// frames to its buffer (through its filter, when it has one) and never block the
// handling thread: the turn's output goes out at the turn's end, one send per connection
// (on its read worker with a handling interval of 0, else here), coalesced frames ride
// with the next other output, and output the peer has not taken is retried until the
// send time-out. While a worker sends a connection (`sending`, under its output lock)
// nobody else sends on it, and its clean-up waits until the worker lets go; what the
// handler appends meanwhile goes out behind it, so each connection's bytes keep their
// order.
#include <algorithm>
#include <climits>
#include <new>
#include <string>

#include "net/event_socket_state.h"

namespace vexo::net::detail {

namespace {

// A send buffer larger than this is given back once it is empty.
constexpr size_t kKeptFlightCapacity = 64u << 10;

}  // namespace

bool OutputScheduler::SetWorkers(ReadWorkers* workers, size_t count) {
    CLockGuard guard(lock_);
    try {
        sendOf_.assign(count, ConnectionList<SendLinks>{});
        wakeDue_.reset(new std::atomic<bool>[count]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        wakeDue_[i].store(false);
    }
    workerCount_ = count;
    workers_ = workers;
    return true;
}

int OutputScheduler::Append(Connection* c, CMsg* msg, bool coalesced, bool inTurn) {
    const int total = CMsg::FrameSize(msg->header.length);
    if (total < 0) {
        return WSOCK_BADARG;
    }
    {
        CLockGuard out(c->outLock);
        if (c->dead) {
            return WSOCK_FAILED;
        }
        const size_t pending = c->out.size() - c->outAt + c->inFlight;
        const unsigned limit = settings_.maxPendingOutput.load();
        if (limit != 0 && pending > 0 && pending + static_cast<size_t>(total) > limit) {
            c->Drop();  // the peer does not keep up: it goes like a broken connection
            return WSOCK_FAILED;
        }
        const int rc = c->AppendFrame(msg, static_cast<size_t>(total));
        if (rc != WSOCK_SUCCESS) {
            return rc;
        }
        if (pending == 0) {
            c->lastProgressMs = NowMs();  // the no-progress time counts from here
        }
    }
    if (coalesced) {
        // Goes with the connection's next other output, or with the next coalesced flush.
        if (inTurn && turn_.Holds(c)) {
            return WSOCK_SUCCESS;
        }
        CLockGuard guard(lock_);
        c->SendLockHeld(lock_);
        if (!coalesced_.Holds(c)) {
            coalesced_.View().PushBack(c);
            if (coalesced_.count == 1) {
                coalescedSinceMs_ = NowMs();
            }
            coalescedCount_.store(coalesced_.count);
        }
        return WSOCK_SUCCESS;
    }
    if (inTurn) {
        turn_.Add(c);  // sent at the turn's end
        return WSOCK_SUCCESS;
    }
    CLockGuard guard(lock_);
    return SendHere(c) ? WSOCK_SUCCESS : WSOCK_FAILED;
}

int OutputScheduler::SendDirect(winSocketEx* socket, Connection* c, CMsg* msg,
                                bool serverConnection) {
    CLockGuard guard(lock_);
    if (c != nullptr && c->filter != nullptr) {
        const int total = CMsg::FrameSize(msg->header.length);
        if (total < 0) {
            return WSOCK_BADARG;
        }
        int rc;
        {
            CLockGuard out(c->outLock);
            if (c->dead) {
                return WSOCK_FAILED;
            }
            rc = c->AppendFrame(msg, static_cast<size_t>(total));
        }
        // Behind whatever the filter had for the peer before, in the order it was made.
        return rc == WSOCK_SUCCESS && !SendBlocking(c) ? WSOCK_FAILED : rc;
    }
    const int rc = msg->Send(socket);
    if (rc == WSOCK_FAILED && serverConnection) {
        // A server connection whose send failed may hold part of a frame: nothing more
        // can go on it. Shutting it down ends its reader, whose clean-up follows on the
        // handling thread.
        socket->Shutdown();
    }
    return rc;
}

void OutputScheduler::ScheduleTurn(bool toWorkers) {
    if (turn_.first != nullptr) {
        CLockGuard guard(lock_);
        while (Connection* c = turn_.first) {
            turn_.View().Unlink(c);
            Schedule(c, toWorkers);
        }
    }
    WakeDue();
}

void OutputScheduler::Schedule(Connection* c, bool toWorkers) {
    if (!toWorkers || c->worker < 0 || workers_ == nullptr) {
        SendHere(c);
        return;
    }
    c->SendLockHeld(lock_);
    const auto w = static_cast<size_t>(c->worker);
    sendOf_[w].Add(c);
    if (!wakeDue_[w].exchange(true)) {
        anyWakeDue_.store(true);
    }
}

void OutputScheduler::WakeDue() {
    if (!anyWakeDue_.exchange(false)) {
        return;
    }
    for (size_t w = 0; w < workerCount_; ++w) {
        if (wakeDue_[w].exchange(false)) {
            workers_->Wake(w);
        }
    }
}

bool OutputScheduler::SendHere(Connection* c) {
    bool waits;
    {
        CLockGuard out(c->outLock);
        waits = c->SendWaiting();
        if (c->dead) {
            return false;
        }
    }
    if (waits) {
        AddStalled(c);
    }
    return true;
}

void OutputScheduler::AddStalled(Connection* c) {
    c->SendLockHeld(lock_);
    if (!stalled_.Holds(c)) {
        stalled_.View().PushBack(c);
        stalledCount_.store(stalled_.count);
    }
}

void OutputScheduler::Housekeep(long long now, bool toWorkers) {
    if (coalescedCount_.load() > 0) {
        CLockGuard guard(lock_);
        if (now - coalescedSinceMs_ >= static_cast<long long>(EVENT_SOCKET_COALESCE_MS)) {
            while (Connection* c = coalesced_.first) {
                coalesced_.View().Unlink(c);
                Schedule(c, toWorkers);
            }
            coalescedCount_.store(0);
        }
    }
    WakeDue();
    if (stalledCount_.load() == 0) {
        return;
    }
    CLockGuard guard(lock_);
    const unsigned limit = settings_.sendTimeout.load();
    for (Connection* c = stalled_.first; c != nullptr;) {
        Connection* next = StalledLinks::Next(c);
        bool keep;
        {
            CLockGuard out(c->outLock);
            c->SendWaiting();
            if (c->Waits() && limit != 0 &&
                now - c->lastProgressMs >= static_cast<long long>(limit)) {
                c->Drop();  // no progress for too long: a slow reader goes like a broken one
            }
            // A connection its worker is sending stays listed: the worker may leave a rest.
            keep = !c->dead && (c->Waits() || c->sending);
        }
        if (!keep) {
            stalled_.View().Unlink(c);
        }
        c = next;
    }
    stalledCount_.store(stalled_.count);
}

void OutputScheduler::SendListed(size_t worker) {
    Connection* batch = nullptr;
    Connection** tail = &batch;
    {
        CLockGuard guard(lock_);
        ConnectionList<SendLinks>& listed = sendOf_[worker];
        while (Connection* c = listed.first) {
            listed.View().Unlink(c);
            CLockGuard out(c->outLock);
            if (!c->dead && !c->sending) {
                c->sending = true;  // from here on the clean-up waits for this worker
                c->batchNext = nullptr;
                *tail = c;
                tail = &c->batchNext;
            }
        }
    }
    while (batch != nullptr) {
        Connection* next = batch->batchNext;  // read first: once let go, c may be freed
        batch->batchNext = nullptr;
        SendOutside(batch);
        batch = next;
    }
}

void OutputScheduler::SendNow(Connection* c) {
    CLockGuard guard(lock_);
    if (c->worker < 0) {
        SendBlocking(c);
    } else {
        SendHere(c);
    }
}

bool OutputScheduler::SendBlocking(Connection* c) {
    std::vector<unsigned char> wire;
    {
        CLockGuard out(c->outLock);
        if (c->dead) {
            return false;
        }
        wire.swap(c->out);
        wire.erase(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(c->outAt));
        c->outAt = 0;
    }
    // The send lock keeps the order: nobody else sends on the connection meanwhile.
    bool sent = true;
    for (size_t at = 0; sent && at < wire.size();) {
        const int n = static_cast<int>(std::min<size_t>(wire.size() - at, INT_MAX));
        sent = c->socket->Send(reinterpret_cast<const char*>(wire.data() + at), n) == WSOCK_SUCCESS;
        at += static_cast<size_t>(n);
    }
    CLockGuard out(c->outLock);
    if (!sent) {
        c->Drop();
        return false;
    }
    c->CloseWhenSent();
    return true;
}

void OutputScheduler::SendOutside(Connection* c) {
    // This worker lets go of c under the hold that finds nothing more waiting (so what
    // is appended afterwards is sent by whoever appends it), or once a rest left for the
    // peer is on the retry list (so the clean-up, which waits for it, finds it there).
    auto letGo = [this, c]() VEXO_REQUIRES(c->outLock) {
        c->sending = false;
        if (c->flight.capacity() > kKeptFlightCapacity || c->dead) {
            std::vector<unsigned char>().swap(c->flight);
        }
        c->CloseWhenSent();
        if (c->sendWaited) {
            sendDone_.notify_all();
        }
    };
    for (;;) {
        size_t total;
        {
            CLockGuard out(c->outLock);
            if (!c->Waits()) {
                letGo();
                return;
            }
            // What waits becomes the flight; the handler appends to the emptied buffer.
            c->flight.swap(c->out);
            c->flightAt = c->outAt;
            c->inFlight = total = c->flight.size() - c->flightAt;
            c->out.clear();
            c->outAt = 0;
        }
        const size_t sent = c->SendFlight(total);
        CLockGuard out(c->outLock);
        if (c->KeepRest(sent, total)) {
            break;  // a rest waits for the peer
        }
        // All out (or given up): what was added meanwhile goes next.
    }
    {
        CLockGuard guard(lock_);
        AddStalled(c);
    }
    CLockGuard out(c->outLock);
    letGo();
}

void OutputScheduler::Forget(Connection* c) {
    turn_.Drop(c);  // handling thread, like the clean-up
    {
        // No worker can take the connection up any more: only this thread lists it.
        CLockGuard guard(lock_);
        c->SendLockHeld(lock_);
        if (c->worker >= 0 && static_cast<size_t>(c->worker) < sendOf_.size()) {
            sendOf_[static_cast<size_t>(c->worker)].Drop(c);
        }
    }
    {
        // A worker sending its output outside the send lock is let finish first.
        CLockGuard out(c->outLock);
        c->sendWaited = true;
        CCondWait(sendDone_, c->outLock, [c]() VEXO_REQUIRES(c->outLock) { return !c->sending; });
    }
    // Only now: that worker may have listed it for the retries.
    CLockGuard guard(lock_);
    c->SendLockHeld(lock_);
    stalled_.Drop(c);
    coalesced_.Drop(c);
    coalescedCount_.store(coalesced_.count);
    stalledCount_.store(stalled_.count);
}

void OutputScheduler::Drain() {
    while (Connection* c = turn_.first) {
        turn_.View().Unlink(c);
    }
    CLockGuard guard(lock_);
    while (Connection* c = stalled_.first) {
        stalled_.View().Unlink(c);
    }
    while (Connection* c = coalesced_.first) {
        coalesced_.View().Unlink(c);
    }
    for (ConnectionList<SendLinks>& list : sendOf_) {
        while (Connection* c = list.first) {
            list.View().Unlink(c);
        }
    }
    coalescedCount_.store(0);
    stalledCount_.store(0);
}

bool OutputScheduler::Agrees(Connection* c) {
    CLockGuard guard(lock_);
    c->SendLockHeld(lock_);
    if (!stalled_.Agrees(c) || !coalesced_.Agrees(c)) {
        return false;
    }
    for (size_t w = 0; w < sendOf_.size(); ++w) {
        const bool mine = c->worker >= 0 && static_cast<size_t>(c->worker) == w;
        if (mine ? !sendOf_[w].Agrees(c) : sendOf_[w].View().Contains(c)) {
            return false;
        }
    }
    return true;
}

// ---- one connection's output ------------------------------------------------------

int Connection::AppendFrame(CMsg* msg, size_t total) {
    if (filter == nullptr) {
        const size_t at = out.size();
        try {
            out.resize(at + total);
        } catch (const std::bad_alloc&) {
            Drop();
            return WSOCK_FAILED;
        }
        if (msg->WriteFrame(socket, out.data() + at) < 0) {
            out.resize(at);
            return WSOCK_BADARG;
        }
        return WSOCK_SUCCESS;
    }
    // The frame passes through the filter: what it gives is the wire's.
    std::string frame, wire;
    FilterResult r = FilterResult::kError;
    try {
        frame.resize(total);
        if (msg->WriteFrame(socket, reinterpret_cast<unsigned char*>(frame.data())) < 0) {
            return WSOCK_BADARG;
        }
        r = filter->ToPeer(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), wire);
    } catch (...) {
        r = FilterResult::kError;  // out of memory, or a filter that threw
    }
    if (r == FilterResult::kError ||
        !AppendWire(reinterpret_cast<const unsigned char*>(wire.data()), wire.size())) {
        Drop();
        return WSOCK_FAILED;
    }
    if (r == FilterResult::kClose) {
        closeAfterOutput = true;
    }
    return WSOCK_SUCCESS;
}

bool Connection::AppendWire(const unsigned char* data, size_t size) {
    try {
        out.insert(out.end(), data, data + size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool Connection::SendWaiting() {
    if (sending) {
        return false;  // its worker sends what waits, this too, before it lets go
    }
    while (!dead && outAt < out.size()) {
        const size_t left = std::min<size_t>(out.size() - outAt, INT_MAX);
        const int n = socket->SendSome(reinterpret_cast<const char*>(out.data() + outAt),
                                       static_cast<int>(left));
        if (n < 0) {
            Drop();
            return false;
        }
        if (n == 0) {
            break;  // the peer's window is full: retried by Housekeep
        }
        outAt += static_cast<size_t>(n);
        lastProgressMs = NowMs();
    }
    if (dead) {
        return false;
    }
    if (outAt == out.size()) {
        out.clear();
        outAt = 0;
        if (out.capacity() > kKeptOutputCapacity) {
            out.shrink_to_fit();
        }
        CloseWhenSent();
        return false;
    }
    Compact();
    return true;
}

void Connection::CloseWhenSent() {
    if (closeAfterOutput && !dead && !sending && outAt == out.size()) {
        Drop();  // the filter ended the stream: its last bytes are out
    }
}

void Connection::Compact() {
    if (outAt > kKeptOutputCapacity && outAt * 2 > out.size()) {
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(outAt));
        outAt = 0;
    }
}

void Connection::Drop() {
    if (dead) {
        return;
    }
    dead = true;
    std::vector<unsigned char>().swap(out);
    outAt = 0;
    if (!sending) {
        std::vector<unsigned char>().swap(flight);  // else its worker's until it is back
    }
    socket->Shutdown();
}

size_t Connection::SendFlight(size_t total) {
    size_t sent = 0;
    while (sent < total) {
        const int n =
            socket->SendSome(reinterpret_cast<const char*>(flight.data() + flightAt + sent),
                             static_cast<int>(std::min<size_t>(total - sent, INT_MAX)));
        if (n < 0) {
            return SIZE_MAX;  // broken
        }
        if (n == 0) {
            break;  // the peer's window is full
        }
        sent += static_cast<size_t>(n);
    }
    return sent;
}

bool Connection::KeepRest(size_t sent, size_t total) {
    inFlight = 0;
    bool left = false;
    if (sent == SIZE_MAX) {
        Drop();
    } else {
        if (sent > 0) {
            lastProgressMs = NowMs();
        }
        if (sent < total && !dead) {
            // The rest goes before what was added meanwhile, and waits for the retries.
            const auto from = flight.begin() + static_cast<std::ptrdiff_t>(flightAt + sent);
            try {
                out.insert(out.begin(), from, flight.end());
                left = true;
            } catch (const std::bad_alloc&) {
                Drop();
            }
        }
    }
    flight.clear();
    return left;
}

}  // namespace vexo::net::detail
