// A certificate authority made at test time: its certificate and the server certificates
// it issues are written as PEM files into a fresh temporary folder (EC P-256 keys, so a
// test makes them in milliseconds).
#pragma once

#include <string>
#include <vector>

namespace vexo::testing {

// A certificate and key written to disk.
struct IssuedCert {
    std::string certFile, keyFile;
};

class TestCa {
  public:
    // Makes the folder and the authority ("<name>" as its common name); ok() says whether
    // everything was written.
    explicit TestCa(const std::string& name = "vexo test CA");
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    bool ok() const { return ok_; }
    // The authority's certificate (what a client trusts with --ca).
    const std::string& caFile() const { return caFile_; }
    const std::string& dir() const { return dir_; }

    // A server certificate for the DNS names and IPv4 addresses, valid from `fromS` to
    // `toS` seconds from now; files `<stem>.crt` and `<stem>.key`. Empty names on failure.
    IssuedCert Issue(const std::string& stem, const std::vector<std::string>& dnsNames,
                     const std::vector<std::string>& ips, long fromS = -60, long toS = 86400) const;

  private:
    struct Keys;
    Keys* keys_ = nullptr;
    std::string dir_, caFile_;
    bool ok_ = false;
};

}  // namespace vexo::testing
