// The endpoint's private records of a connection and of a read worker, shared by
// event_socket.cpp (queue, handling, output) and event_socket_workers.cpp (read workers).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

#include "vexo/core/memory.h"
#include "vexo/net/event_socket.h"

namespace vexo::net::detail {

inline void DeleteMessage(CMsg* msg) {
    VEXO_FREE(msg->data);
    delete msg;
}

// Bookkeeping of one queued message, counted against its connection's byte bound.
constexpr size_t kEntryOverhead = 64;

inline size_t EntryBytes(const CMsg* msg) {
    return msg->length + kEntryOverhead;
}

// An output buffer larger than this is given back once it is empty.
constexpr size_t kKeptOutputCapacity = 64u << 10;

inline long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace vexo::net::detail

// Per connection the endpoint reads. A server connection's is created by the listening
// thread before its worker watches it and deleted by the clean-up its worker queued (or
// by Stop); the client's lives with the endpoint.
struct CEventSocket::Connection {
    explicit Connection(winSocketEx* s) : socket(s) {}
    winSocketEx* const socket;
    uint32_t peer = 0;  // peer IPv4 address, network order (server connections)
    long long acceptedMs = 0;
    std::atomic<bool> registered{false};
    bool registerExpired = false;  // handling thread only
    // Server connections: the read worker that reads it (index in `workers`); -1 for the
    // client's connection. Set before the worker sees the connection.
    int worker = -1;
    // Touched only by that worker (and by Stop once the workers have ended): the
    // reassembly, a chunk begun, bytes read but not yet fed because the connection was
    // full, the complete message that found no room.
    CMsgAssembler assembler;
    unsigned char partial[MSG_CHUNK_SIZE] = {};
    size_t partialLen = 0;
    std::vector<unsigned char> unfed;
    CMsg* held = nullptr;
    // Guarded by the endpoint's queueLock: received entries in arrival order (the
    // clean-up, when queued, is the last), their byte count, whether the connection is
    // listed in `ready`, whether its reader waits for room, the next connection in its
    // worker's resume list.
    std::deque<QueueEntry> in;
    size_t inBytes = 0;
    bool listed = false;
    bool readerWaits = false;
    Connection* nextResume = nullptr;
    // Taken after the endpoint's sendLock when both are held. Guards the output: frames
    // not yet taken by the peer (from outAt on), the time output last went out, whether
    // the connection is given up, whether its worker is sending it (then `flight` from
    // flightAt, inFlight bytes, is that worker's until it takes the lock again, and
    // nobody else sends on the connection), whether someone waits for that to end.
    CMutex outLock;
    std::vector<unsigned char> out VEXO_GUARDED_BY(outLock);
    size_t outAt VEXO_GUARDED_BY(outLock) = 0;
    long long lastProgressMs VEXO_GUARDED_BY(outLock) = 0;
    bool dead VEXO_GUARDED_BY(outLock) = false;
    bool sending VEXO_GUARDED_BY(outLock) = false;
    bool sendWaited VEXO_GUARDED_BY(outLock) = false;
    std::vector<unsigned char> flight;
    size_t flightAt = 0;
    size_t inFlight VEXO_GUARDED_BY(outLock) = 0;
    // Guarded by the endpoint's sendLock: the lists the connection is on (inTurn: the
    // handling thread's, like turnOutput).
    bool inTurn = false;
    bool coalesced = false;
    bool stalled = false;
    bool sendListed = false;

    // Output waiting for the peer, not counting what its worker is sending.
    bool Waits() const VEXO_REQUIRES(outLock) { return !dead && outAt < out.size(); }
    // Sends what waits without blocking (nothing while its worker sends); gives the
    // connection up on a failure. True when output is left waiting for the peer.
    bool SendWaiting() VEXO_REQUIRES(outLock);
    // Gives the output up and shuts the connection down (its clean-up follows).
    void Drop() VEXO_REQUIRES(outLock);
    // Gives back the sent head of a large buffer.
    void Compact() VEXO_REQUIRES(outLock);
    // Its worker, while `sending`: the system calls of one flight of `total` bytes
    // (without the output lock); the bytes sent, SIZE_MAX when the connection broke.
    size_t SendFlight(size_t total);
    // Then, with the lock again: gives the connection up when it broke, or puts an unsent
    // rest back before what was added meanwhile; true when that rest waits for the peer.
    bool KeepRest(size_t sent, size_t total) VEXO_REQUIRES(outLock);
};

// One read worker. Its descriptors and thread are set up by StartWorkers and released by
// StopWorkers; the buffer is its thread's.
struct CEventSocket::Worker {
    size_t index = 0;
    int epollFd = -1;
    int wakeFd = -1;  // eventfd: a resume list or the end
    std::atomic<bool> quit{false};
    std::atomic<bool> asleep{false};  // about to wait in epoll, or waiting
    std::atomic<bool> listed{false};  // its resume or send list may hold work
    std::thread thread;
    std::vector<unsigned char> buffer;
    std::vector<Connection*> sending;  // the send list taken, being sent
};
