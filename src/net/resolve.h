// Name resolution shared by the socket wrapper and the proxy helpers.
#pragma once

#include <netinet/in.h>

namespace vexo {

// First IPv4 address of host (a name or a dotted address), or false. getaddrinfo is
// reentrant: the server resolves on several threads.
bool ResolveIPv4(const char* host, in_addr* out);

}  // namespace vexo
