/*
 * Sends a session request out through the game client, and puts failed connections into words. A
 * request whose event is hello goes through HelloServer and the rest become events of the model.
 * The two word functions keep no state: one maps a proxy's result code to a phrase, the other
 * combines a fresh name lookup with the connect error its caller recorded.
 */
#include "common/client_link.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <variant>

namespace vexo::app {

void SendRequest(CWeiQiClient& client, CModel& model, const Request& r) {
    if (r.event == game::kMsgHello) {
        // The record is a variant: std::get throws if a hello request carries another type, so
        // event and record must be set together.
        game::EVENT_NAME_T hello = std::get<game::EVENT_NAME_T>(r.record);
        client.HelloServer(hello.name);
    } else if (r.Length() > 0) {
        model.NotifyEvent(int(r.event), reinterpret_cast<intptr_t>(r.Data()), r.Length());
    } else {
        model.NotifyEvent(int(r.event), reinterpret_cast<intptr_t>(r.Data()));
    }
}

std::string ProxyWords(int result) {
    switch (result) {
        case PROXY_CONNECT_FAILED:
            return "the proxy cannot be reached, or it could not reach the server";
        case PROXY_IO_FAILED:
            return "the proxy broke off the exchange";
        case PROXY_NEED_CREDENTIALS:
            return "the proxy wants a user name and password";
        case PROXY_AUTH_FAILED:
            return "the proxy refused the user name or password";
        case PROXY_BAD_REQUEST:
            return "the proxy address is incomplete";
        case PROXY_GENERAL_FAILURE:
            return "the proxy failed";
        case PROXY_NOT_ALLOWED:
            return "the proxy does not allow this connection";
        case PROXY_HOST_UNREACHABLE:
            return "the server's host is unreachable (or unknown)";
        case PROXY_CONN_REFUSED:
            return "the server refused the proxy's connection";
        case PROXY_TTL_EXPIRED:
            return "the connection expired on the way";
        case PROXY_CMD_NOT_SUPPORTED:
        case PROXY_ATYPE_NOT_SUPPORTED:
        case PROXY_BAD_METHOD:
            return "the proxy does not speak what this client asks for";
        case PROXY_NO_IDENTD:
        case PROXY_IDENTD_MISMATCH:
            return "the SOCKS 4 proxy could not check who is asking (identd)";
        case PROXY_TIMED_OUT:
            return "the proxy did not answer in time";
        default:
            return "the proxy gave an unknown answer";
    }
}

std::string ConnectFailureWords(const std::string& host, unsigned port, int code) {
    const std::string where = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The name is looked up again because the connect error alone cannot tell a bad name from a
    // dead host. The call can block while the resolver works, and the hints ask for IPv4
    // addresses.
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found != nullptr)
        ::freeaddrinfo(found);
    // A failed lookup wins over code: with ECONNREFUSED and a name that does not resolve, the
    // words are "no such host".
    if (rc != 0)
        return "cannot connect to " + where + ": no such host (" + ::gai_strerror(rc) + ")";
    switch (code) {
        case ECONNREFUSED:
            return "cannot connect to " + where +
                   ": the connection was refused (is vexo-server running there?)";
        case ETIMEDOUT:
            return "cannot connect to " + where + ": timed out (no answer from the host)";
        // Zero is kept away from strerror, which would describe it as success.
        case 0:
            return "cannot connect to " + where;
        default:
            return "cannot connect to " + where + ": " + std::strerror(code);
    }
}

}  // namespace vexo::app
