// vexo_free_port: prints a loopback port the kernel has just handed out as free, for the
// shell tests (the same policy as the C++ tests, support/ports.h).
#include <cstdio>

#include "support/ports.h"

int main() {
    const unsigned port = vexo::testing::FreePort();
    if (port == 0)
        return 1;
    std::printf("%u\n", port);
    return 0;
}
