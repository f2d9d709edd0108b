// A SOCKS proxy named by a host program, and a one-call connection through it.
//
// A client that should reach its server through a proxy parses the proxy's address once
// (ParseProxyAddress), then, for a socket it has created, calls ProxyConnectTo with the
// server's host and port instead of winSocket::Connect. On PROXY_CONNECTED the socket is
// connected to the server through the proxy and is used as a plain connection.
#pragma once

#include <cstdint>

#include "vexo/core/export.h"
#include "vexo/net/winsocket.h"

// Longest host, user name and password, without terminator (SOCKS carries each length
// in one byte).
constexpr int PROXY_FIELD_MAX = 255;

// A parsed proxy address. Holds the password in the clear for as long as the caller
// keeps it: ClearProxyAddress wipes it.
struct PROXY_ADDRESS_T {
    int proxyType;           // PROXY_TYPE_SOCKS5 or PROXY_TYPE_SOCKS4
    unsigned port;           // host order, 1 to 65535
    uint8_t hasCredentials;  // the address carried a user part ("user:password@")
    int userNameLength;
    int passwordLength;
    char host[PROXY_FIELD_MAX + 1];  // terminated
    char userName[PROXY_FIELD_MAX + 1];
    char password[PROXY_FIELD_MAX + 1];
};

// Parses "socks5://[user[:password]@]host:port[/]" or "socks4://host:port[/]" into out.
// User name and password may carry %XX escapes (for ':', '@', '/' and '%' in them);
// host is a name or a dotted IPv4 address. 1 on success; 0 for anything else (out is
// then cleared): an unknown scheme, a missing or bad port, an IPv6 literal, a user part
// for SOCKS 4, or a field longer than PROXY_FIELD_MAX bytes. Precondition: out not null.
VEXO_API int ParseProxyAddress(const char* text, PROXY_ADDRESS_T* out);

// Wipes every field of the record, the password included.
VEXO_API void ClearProxyAddress(PROXY_ADDRESS_T* address);

// Connects the created socket to host:port through the proxy: resolves host to its first
// IPv4 address here (the proxy is given an address, never a name), then runs
// winSocketEx::ProxyConnect. Returns its PROXY_* result; PROXY_BAD_REQUEST for a null
// argument, an empty host or port 0, and PROXY_HOST_UNREACHABLE when host does not
// resolve. replyText (512 characters, may be null) receives the proxy's reply text.
VEXO_API int ProxyConnectTo(winSocketEx* socket, const PROXY_ADDRESS_T* proxy, const char* host,
                            unsigned port, char* replyText);
