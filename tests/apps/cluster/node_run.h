// A vexo-server process as one node of a cluster on the tests' PostgreSQL, on a free
// port, its output in DIR/NAME.log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "apps/program_runner.h"
#include "support/ports.h"
#include "support/wait.h"

namespace apptest {

// One node: a vexo-server process.
struct NodeRun {
    // The constructor returns even when no attempt succeeded, so a caller must look at `up` before
    // it uses the port. With five attempts of up to 15 s each, a server that prints neither
    // awaited text can hold it for about 75 s.
    NodeRun(const std::string& dir, const std::string& db, const std::string& name, unsigned lease)
        : leaseMs(lease) {
        // Set before the first Start, which hands this path to the process and then polls the same
        // file.
        log = dir + "/" + name + ".log";
        // A free port may be taken before the node listens on it: another one then.
        for (int attempt = 0; attempt < 5 && !up; ++attempt)
            Start(db, name);
    }
    void Start(const std::string& db, const std::string& name) {
        // Each call picks a new port, so one read before a restart no longer holds. The same
        // number goes into --port and --advertise, which keeps the announced address the one
        // listened on.
        port = int(vexo::testing::FreePort());
        const std::vector<std::string> args{VEXO_SERVER_PATH,
                                            "--port",
                                            std::to_string(port),
                                            "--handle-interval-ms",
                                            "0",
                                            "--web-port",
                                            "0",
                                            "--db",
                                            db,
                                            "--node-name",
                                            name,
                                            "--advertise",
                                            "127.0.0.1:" + std::to_string(port),
                                            "--lease-ms",
                                            std::to_string(leaseMs),
                                            "--grace-s",
                                            "60",
                                            "--restart-grace-ms",
                                            "3000"};
        process = std::make_unique<apptest::Process>(args, log);
        // Either text ends the wait, so a server that gives up with a "vexo-server:" line does not
        // cost the full 15 s. The log is then read again because only "listening on" counts as up.
        up = vexo::testing::WaitUntil(
                 [&] {
                     const std::string text = ReadFile(log);
                     return text.find("listening on") != std::string::npos ||
                            text.find("vexo-server:") != std::string::npos;
                 },
                 15000) &&
             ReadFile(log).find("listening on") != std::string::npos;
    }
    unsigned leaseMs;
    int port = 0;
    std::string log;
    std::unique_ptr<apptest::Process> process;
    bool up = false;
};

}  // namespace apptest
