// Parses arbitrary text as a proxy address and checks what a success promises.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vexo/net/proxy_address.h"

// Aborts, which the fuzzer records as a crash, unless a refused address leaves host empty and
// hasCredentials zero, and an accepted one has a known type, a port in range and terminated
// fields.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) {
        return 0;
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    PROXY_ADDRESS_T a;
    if (ParseProxyAddress(text.c_str(), &a) != 1) {
        if (a.host[0] != '\0' || a.hasCredentials != 0) {
            std::abort();
        }
        return 0;
    }
    // The order matters: each length is range-checked before it indexes its buffer, so a bad
    // length aborts instead of reading outside the record.
    bool ok = (a.proxyType == PROXY_TYPE_SOCKS5 || a.proxyType == PROXY_TYPE_SOCKS4) &&
              a.port >= 1 && a.port <= 65535 && a.host[0] != '\0' &&
              strnlen(a.host, sizeof a.host) < sizeof a.host && a.userNameLength >= 0 &&
              a.userNameLength <= PROXY_FIELD_MAX && a.passwordLength >= 0 &&
              a.passwordLength <= PROXY_FIELD_MAX && a.userName[a.userNameLength] == '\0' &&
              a.password[a.passwordLength] == '\0' &&
              (a.hasCredentials != 0 || (a.userNameLength == 0 && a.passwordLength == 0));
    if (!ok) {
        std::abort();
    }
    ClearProxyAddress(&a);
    return 0;
}
