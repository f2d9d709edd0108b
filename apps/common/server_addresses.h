// Where a client program may find its server: every --host given (HOST or HOST:PORT, in
// order), each name standing for every IPv4 address its DNS answer holds. A cluster's
// client tries them in turn when it connects, and again when its connection breaks.
//
// Threads: one (the program's main or UI thread).
#pragma once

#include <string>
#include <vector>

namespace vexo::app {

// One place to connect to.
struct ServerAddress {
    std::string name;     // as the user (or a redirect) gave it: what TLS checks
    std::string address;  // what to connect to: a numeric address, else the name itself
    unsigned port = 0;
    bool operator==(const ServerAddress&) const = default;
    // "name:port", or "name (address):port" when they differ.
    std::string Text() const;
};

// The IPv4 addresses of `name` in its DNS answer's order (each once); just the name when
// it does not resolve (connecting to it then says why).
std::vector<std::string> ResolveAll(const std::string& name);

class ServerAddresses {
  public:
    // Just host:port, as the user typed it somewhere (each address of it, unless
    // resolve is false).
    static std::vector<ServerAddress> One(const std::string& host, unsigned port,
                                          bool resolve = true) {
        ServerAddresses a;
        a.hosts_.push_back({host, host, port});
        return a.Expand(port, resolve);
    }
    // Takes one --host value; "" when it is good, else the mistake.
    std::string Add(const std::string& value);
    bool Empty() const { return hosts_.empty(); }
    // The first host as given (for messages and file names); "" when none.
    std::string FirstName() const { return hosts_.empty() ? "" : hosts_[0].name; }
    unsigned FirstPort(unsigned defaultPort) const {
        return hosts_.empty() || hosts_[0].port == 0 ? defaultPort : hosts_[0].port;
    }
    // Every address to try, in order; a host without its own port gets defaultPort.
    // With resolve false (through a proxy, which resolves names itself) one per host.
    std::vector<ServerAddress> Expand(unsigned defaultPort, bool resolve = true) const;

  private:
    std::vector<ServerAddress> hosts_;  // port 0: the default
};

// The order to try after a connection to `current` broke: current first (it may be back
// at once), then the others of `known` in their order.
std::vector<ServerAddress> ReconnectOrder(const ServerAddress& current,
                                          const std::vector<ServerAddress>& known);

}  // namespace vexo::app
