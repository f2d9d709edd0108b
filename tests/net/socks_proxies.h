// Real SOCKS proxies for the tests: Debian's microsocks and Dante (danted), each started
// on a free loopback port with its files in a folder of its own under the build tree,
// and stopped (with everything it forked) when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sockstest {

// A proxy process in its own process group. Start tries a few free ports, since another
// test may take a port between the probe and the proxy's bind.
class ProxyProcess {
  public:
    ProxyProcess() = default;
    ~ProxyProcess();
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;

    // microsocks on 127.0.0.1; user and password empty for a proxy without
    // authentication.
    bool StartMicrosocks(const std::string& user, const std::string& password);
    // danted on 127.0.0.1 for SOCKS 4 and 5 without authentication, connect and bind.
    bool StartDante();
    void Stop();
    // Removes the proxy's folder (configuration and logs). Precondition: stopped.
    void RemoveFiles();

    unsigned port() const { return port_; }
    // Why the last start failed, with the proxy's own log when it wrote one.
    const std::string& error() const { return error_; }

  private:
    bool Launch(const std::vector<std::string>& argv, const std::string& log);
    bool WaitListening(int wait_ms);

    pid_t pid_ = -1;
    unsigned port_ = 0;
    std::string dir_;
    std::string error_;
};

// A fresh folder for one proxy under the test's build folder.
std::string MakeWorkDir(const std::string& name);
// The full path of a program, looked for in the usual system folders and then PATH
// (danted lives in /usr/sbin, which a normal user's PATH may lack); empty if missing.
std::string FindProgram(const std::string& name);

}  // namespace sockstest
