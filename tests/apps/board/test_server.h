// A vexo-server started for a test on a free port of the loopback.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "support/ports.h"
#include "support/wait.h"

namespace vexo::testing {

// A server with `flags` (no archive unless they give one), its output in log; its port,
// 0 when none started.
inline int StartTestServer(std::unique_ptr<ChildProcess>& server, const std::string& log,
                           const std::vector<std::string>& flags = {"--db", "none"}) {
    auto listening = [&log] {
        std::ifstream in(log, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        return text.find("listening on") != std::string::npos;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        const unsigned port = FreePort();
        std::vector<std::string> args{"--port", std::to_string(port), "--handle-interval-ms", "0"};
        args.insert(args.end(), flags.begin(), flags.end());
        server = std::make_unique<ChildProcess>(VEXO_SERVER_PATH, args, log);
        if (WaitUntil(listening)) {
            return int(port);
        }
        server.reset();
    }
    return 0;
}

}  // namespace vexo::testing
