// Proxy addresses given by host programs, and connecting a socket through one.
#include "vexo/net/proxy_address.h"

#include <arpa/inet.h>

#include <cstring>
#include <string_view>

#include "resolve.h"

namespace {

constexpr std::string_view kSocks5Scheme = "socks5://";
constexpr std::string_view kSocks4Scheme = "socks4://";

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes %XX escapes of a user name or password into out (PROXY_FIELD_MAX + 1 bytes);
// the decoded length, or -1 for a bad escape or a field that is too long.
int Unescape(std::string_view in, char* out) {
    int n = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // Both digits must be there: "%4" at the end of the field is refused.
            if (i + 2 >= in.size()) {
                return -1;
            }
            int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
            if (hi < 0 || lo < 0) {
                return -1;
            }
            // "%3A" gives 3 * 16 + 10 = 58, a colon. "%00" gives a zero byte, so the returned
            // length, not the terminator, tells where the field ends.
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // The limit counts decoded bytes, and testing before the store keeps the last place free
        // for the terminator.
        if (n == PROXY_FIELD_MAX) {
            return -1;
        }
        out[n++] = c;
    }
    out[n] = '\0';
    return n;
}

// Colons and brackets are not in the set, so an IPv6 literal is refused as a host.
bool HostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// A decimal port of 1 to 65535, digits only.
bool ParsePort(std::string_view text, unsigned* port) {
    // Five digits at most keep value below 100000, so it cannot overflow. Leading zeros count:
    // "00080" is port 80, "000080" is refused.
    if (text.empty() || text.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) {
        return false;
    }
    *port = value;
    return true;
}

bool ParseInto(std::string_view text, PROXY_ADDRESS_T* out) {
    if (text.substr(0, kSocks5Scheme.size()) == kSocks5Scheme) {
        out->proxyType = PROXY_TYPE_SOCKS5;
        text.remove_prefix(kSocks5Scheme.size());
    } else if (text.substr(0, kSocks4Scheme.size()) == kSocks4Scheme) {
        out->proxyType = PROXY_TYPE_SOCKS4;
        text.remove_prefix(kSocks4Scheme.size());
    } else {
        return false;
    }
    // Just one slash is dropped; a second would stay in the port text and fail there.
    if (!text.empty() && text.back() == '/') {
        text.remove_suffix(1);
    }
    // The user part ends at the last '@': escapes keep '@' out of the host part.
    size_t at = text.rfind('@');
    if (at != std::string_view::npos) {
        if (out->proxyType != PROXY_TYPE_SOCKS5) {
            return false;  // SOCKS 4 carries no password: never drop one silently
        }
        std::string_view user = text.substr(0, at);
        std::string_view password;
        // Split at the first colon: a password may hold plain colons, a user name has to write
        // them as %3A.
        size_t colon = user.find(':');
        if (colon != std::string_view::npos) {
            password = user.substr(colon + 1);
            user = user.substr(0, colon);
        }
        // An empty user name or a missing password is not an error here; its length is 0.
        out->userNameLength = Unescape(user, out->userName);
        out->passwordLength = Unescape(password, out->password);
        if (out->userNameLength < 0 || out->passwordLength < 0) {
            return false;
        }
        out->hasCredentials = 1;
        text.remove_prefix(at + 1);
    }
    // The port is required; there is no default.
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || !ParsePort(text.substr(colon + 1), &out->port)) {
        return false;
    }
    std::string_view host = text.substr(0, colon);
    if (host.empty() || host.size() > static_cast<size_t>(PROXY_FIELD_MAX)) {
        return false;
    }
    for (char c : host) {
        if (!HostChar(c)) {
            return false;
        }
    }
    std::memcpy(out->host, host.data(), host.size());
    out->host[host.size()] = '\0';
    return true;
}

}  // namespace

int ParseProxyAddress(const char* text, PROXY_ADDRESS_T* out) {
    if (out == nullptr) {
        return 0;
    }
    // Cleared first so that no credentials of an earlier parse survive, and again on failure so
    // that no decoded password is left behind. text must therefore not point into out.
    ClearProxyAddress(out);
    if (text == nullptr || !ParseInto(text, out)) {
        ClearProxyAddress(out);
        return 0;
    }
    return 1;
}

void ClearProxyAddress(PROXY_ADDRESS_T* address) {
    if (address != nullptr) {
        // Unlike a plain memset, this is not optimized away when the record is not read again.
        explicit_bzero(address, sizeof *address);
    }
}

int ProxyConnectTo(winSocketEx* socket, const PROXY_ADDRESS_T* proxy, const char* host,
                   unsigned port, char* replyText) {
    if (socket == nullptr || proxy == nullptr || host == nullptr || host[0] == '\0' || port == 0 ||
        port > 65535) {
        return PROXY_BAD_REQUEST;
    }
    in_addr destination{};
    // The name is resolved on this machine, before the proxy is contacted, since the request
    // carries an IPv4 address. A name that only the proxy could resolve fails here.
    if (!vexo::ResolveIPv4(host, &destination)) {
        return PROXY_HOST_UNREACHABLE;
    }
    tagPROXYCONNECTSTRUCT request;
    std::memset(&request, 0, sizeof request);
    request.proxyType = proxy->proxyType;
    request.proxyPort = proxy->port;
    // The request borrows the host and credential pointers, so proxy must stay unchanged until
    // ProxyConnect returns.
    request.proxyHost = proxy->host;
    request.destAddress = destination.s_addr;
    // Destination address and port go onto the wire byte for byte, so they are in network order;
    // s_addr already is. proxyPort stays in host order for Connect.
    request.destPort = htons(static_cast<uint16_t>(port));
    request.hasCredentials = proxy->hasCredentials;
    request.credentials = {proxy->userName, proxy->password, proxy->userNameLength,
                           proxy->passwordLength};
    int result = socket->ProxyConnect(&request);
    // replyText needs room for the whole field. It is all zeros if no reply was read, and the
    // early returns above do not write it.
    if (replyText != nullptr) {
        std::memcpy(replyText, request.replyText, sizeof request.replyText);
    }
    return result;
}
