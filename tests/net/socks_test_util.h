// Small builders shared by the proxy tests.
#pragma once

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "socks_peers.h"
#include "vexo/net/winsocket.h"

namespace sockstest {

constexpr const char* kLoopback = "127.0.0.1";

inline uint32_t LoopbackAddress() {
    return htonl(INADDR_LOOPBACK);
}

// Credentials held as strings for the life of a test.
struct Credentials {
    std::string user, password;
};

inline tagPROXYCONNECTSTRUCT ConnectRequest(int type, unsigned proxyPort, unsigned destPort,
                                            const Credentials* creds = nullptr) {
    tagPROXYCONNECTSTRUCT r;
    std::memset(&r, 0, sizeof r);
    r.proxyType = type;
    r.proxyPort = proxyPort;
    r.proxyHost = kLoopback;
    r.destAddress = LoopbackAddress();
    r.destPort = htons(static_cast<uint16_t>(destPort));
    if (creds != nullptr) {
        r.hasCredentials = 1;
        r.credentials.userName = creds->user.c_str();
        r.credentials.userNameLength = static_cast<int>(creds->user.size());
        r.credentials.password = creds->password.c_str();
        r.credentials.passwordLength = static_cast<int>(creds->password.size());
    }
    return r;
}

inline tagPROXYBINDSTRUCT BindRequest(int type, unsigned proxyPort, unsigned expectedPort) {
    tagPROXYBINDSTRUCT r;
    std::memset(&r, 0, sizeof r);
    r.proxyType = type;
    r.proxyPort = static_cast<int>(proxyPort);
    r.proxyHost = kLoopback;
    r.destAddress = LoopbackAddress();
    r.destPort = htons(static_cast<uint16_t>(expectedPort));
    return r;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A SOCKS 5 reply with an IPv4 address: version, code, 0, 1, address, port.
inline Bytes Socks5Reply(uint8_t code, uint16_t port = 0) {
    return {5,
            code,
            0,
            1,
            127,
            0,
            0,
            1,
            static_cast<uint8_t>(port >> 8),
            static_cast<uint8_t>(port & 0xFF)};
}

// A SOCKS 4 reply: 0, code, port, address.
inline Bytes Socks4Reply(uint8_t code, uint16_t port = 0) {
    return {0, code, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port & 0xFF), 127, 0,
            0, 1};
}

// Sends text on a connected winSocketEx and reads the same number of bytes back.
inline std::string RoundTrip(winSocketEx& s, const std::string& text) {
    if (s.Send(text.data(), static_cast<int>(text.size())) != WSOCK_SUCCESS) {
        return "<send failed>";
    }
    std::string back(text.size(), '\0');
    int r = s.Receive(back.data(), static_cast<int>(back.size()));
    return r == WSOCK_FAILED || r == WSOCK_BADARG ? "<receive failed>" : back;
}

}  // namespace sockstest
