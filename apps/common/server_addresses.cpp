// The client programs' list of server addresses: --host values and their DNS answers.
#include "common/server_addresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

#include "common/program_flags.h"

namespace vexo::app {

// Turns the user's host values into a list of places to connect to, without duplicates. Add checks
// and stores each value, with port 0 standing for "none given"; Expand later fills in the default
// port and, when asked, looks the names up. ReconnectOrder rearranges such a list after a break.
std::string ServerAddress::Text() const {
    const std::string where = name == address ? name : name + " (" + address + ")";
    return where + ":" + std::to_string(port);
}

std::vector<std::string> ResolveAll(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<std::string> out;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0) {
        for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
            char text[INET_ADDRSTRLEN] = "";
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr &&
                std::find(out.begin(), out.end(), text) == out.end())
                out.emplace_back(text);
        }
    }
    if (found != nullptr)
        ::freeaddrinfo(found);
    if (out.empty())
        out.push_back(name);
    return out;
}

std::string ServerAddresses::Add(const std::string& value) {
    ServerAddress a;
    a.name = value;
    // Splitting at the last colon leaves any other in the name, where the check below refuses it:
    // "a:b:80" gives the name "a:b".
    const size_t colon = value.rfind(':');
    if (colon != std::string::npos) {
        a.name = value.substr(0, colon);
        if (!ParseUnsigned(value.substr(colon + 1), 1, 65535, a.port))
            return "bad port in --host " + value + " (want HOST or HOST:PORT, port 1-65535)";
    }
    if (a.name.empty() || a.name.find(':') != std::string::npos)
        return "bad --host " + value + " (want HOST or HOST:PORT)";
    a.address = a.name;
    hosts_.push_back(std::move(a));
    return "";
}

std::vector<ServerAddress> ServerAddresses::Expand(unsigned defaultPort, bool resolve) const {
    std::vector<ServerAddress> out;
    for (const ServerAddress& h : hosts_) {
        const unsigned port = h.port != 0 ? h.port : defaultPort;
        const std::vector<std::string> found =
            resolve ? ResolveAll(h.name) : std::vector<std::string>{h.name};
        for (const std::string& address : found) {
            ServerAddress a{h.name, address, port};
            // Equality covers the name too, so two names with one address both stay.
            if (std::find(out.begin(), out.end(), a) == out.end())
                out.push_back(std::move(a));
        }
    }
    return out;
}

std::vector<ServerAddress> ReconnectOrder(const ServerAddress& current,
                                          const std::vector<ServerAddress>& known) {
    // current goes in even when known lacks it. With B current and A, B, C known, the order is B,
    // A, C.
    std::vector<ServerAddress> out{current};
    for (const ServerAddress& a : known) {
        if (!(a == current))
            out.push_back(a);
    }
    return out;
}

}  // namespace vexo::app
