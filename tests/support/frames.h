// Frames for the network tests, built by hand from the documented layout, sent on a
// socket and read from one. The peers that speak them are in raw_peers.h.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vexo/core/memory.h"
#include "vexo/net/msg.h"
#include "vexo/net/winsocket.h"

namespace vexo::testing {

// A frame laid out independently of CMsg: header, payload, zero fill, terminator.
inline std::vector<unsigned char> Frame(unsigned type, const std::vector<unsigned char>& payload,
                                        unsigned sequence = 7, const char* sender = "1.2.3.4:5") {
    std::vector<unsigned char> f(36 + payload.size());
    std::strncpy(reinterpret_cast<char*>(f.data()), sender, 21);
    const uint32_t fields[3] = {type, static_cast<uint32_t>(payload.size()), sequence};
    for (int i = 0; i < 3; ++i) {
        for (int b = 0; b < 4; ++b)
            f[24 + 4 * i + b] = static_cast<unsigned char>(fields[i] >> (8 * b));
    }
    std::copy(payload.begin(), payload.end(), f.begin() + 36);
    f.resize((f.size() + 55) / 56 * 56, 0);
    f.insert(f.end(), MSG_TOKEN, MSG_TOKEN + 56);
    return f;
}

// n bytes of a pattern that differs with `seed`.
inline std::vector<unsigned char> Bytes(size_t n, unsigned seed = 1) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<unsigned char>((i * 131 + seed * 17 + 3) & 0xFF);
    return v;
}

// A plain client connection to a loopback port, for bytes.
struct RawClient {
    winSocket s;
    bool Open(unsigned port) {
        return s.Create() == WSOCK_SUCCESS && s.Connect("127.0.0.1", port) == WSOCK_SUCCESS;
    }
    // Connects from another loopback source address (127.0.0.0/8), as a second machine.
    bool OpenFrom(const char* source, unsigned port) {
        if (s.Create() != WSOCK_SUCCESS)
            return false;
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
            ::bind(int(s.socketHandle), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
            return false;
        return s.Connect("127.0.0.1", port) == WSOCK_SUCCESS;
    }
    // True when the server closes the connection within `limitMs`: what it sent before
    // is read and thrown away until the end (or a reset) comes.
    bool ClosedByPeer(int limitMs = 10000) {
        s.set_RecvTimeout(limitMs);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(int(s.socketHandle), buffer, sizeof buffer, 0);
            if (n == 0)
                return true;
            if (n < 0)
                return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        }
    }
    bool Put(const std::vector<unsigned char>& bytes) {
        return s.Send(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<int>(bytes.size())) == WSOCK_SUCCESS;
    }
    ~RawClient() { s.Close(); }
};

// One message as received: its type and its payload.
struct Message {
    unsigned type = 0;
    std::vector<uint8_t> bytes;
    // The payload as record T (zero-filled where the payload is shorter).
    template <class T>
    T As() const {
        T r{};
        std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
        return r;
    }
};

// Reads the next whole frame from `s`; false when the connection ends first.
inline bool ReadMessage(winSocketEx& s, Message& out) {
    CMsgAssembler assembler;
    unsigned char chunk[MSG_CHUNK_SIZE];
    while (s.Receive(reinterpret_cast<char*>(chunk), MSG_CHUNK_SIZE) != WSOCK_FAILED) {
        if (assembler.PutChunk(chunk) != CMsgAssembler::kComplete)
            continue;
        CMsg* m = assembler.TakeMessage();
        unsigned char* d = nullptr;
        const int n = m->GetMessageData(d);
        out.type = m->GetMessageType();
        out.bytes.assign(d, d + std::max(n, 0));
        VEXO_FREE(d);
        delete m;
        return true;
    }
    return false;
}

// Sending frames on a connected socket: a record (encoded by its own Encode), a payload,
// or raw bytes.
template <class Socket>
class FrameSender {
  public:
    explicit FrameSender(Socket& s) : s_(s) {}
    void Send(unsigned type, const void* data, unsigned length) {
        CMsg msg(type, length, data);
        msg.Send(&s_);
    }
    template <class T>
    void SendRecord(unsigned type, const T& r) {
        uint8_t wire[T::kWireSize];
        Encode(r, wire);
        Send(type, wire, sizeof wire);
    }
    void SendBytes(const void* data, int length) {
        s_.Send(static_cast<const char*>(data), length);
    }

  private:
    Socket& s_;
};

}  // namespace vexo::testing
