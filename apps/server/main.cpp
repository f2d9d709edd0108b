// vexo-server: the vexo game server on a TCP port.
#include <csignal>
#include <cstdio>
#include <string>

#include "cli/cli_core.h"
#include "cli/flags.h"
#include "vexo/game/weiqi_server.h"

namespace {

const std::vector<vexo::cli::FlagSpec> kFlags = {
    {"port", "PORT", "TCP port to listen on, 1-65535 (default 7777)"},
    {"handle-interval-ms", "MS",
     "pause after each handled message, 0-1000\n"
     "                              (default 0: handle messages as fast as they come)"},
    {"max-connections", "N", "simultaneous connections, 1-1000000 (default 4096)"},
    {"max-payload", "BYTES",
     "largest payload a message may announce,\n"
     "                              1024-16777216 (default 1048576)"},
    {"send-timeout-ms", "MS",
     "how long a send to a player that stopped reading may block\n"
     "                              before that connection is dropped, 0-600000\n"
     "                              (default 10000; 0: no limit)"},
};

int Usage(FILE* to) {
    std::fprintf(to,
                 "usage: vexo-server [flags]\n"
                 "Runs the vexo Go server: players register, open tables, join and play.\n"
                 "Stops cleanly on SIGINT (Ctrl-C) or SIGTERM.\n\nflags:\n%s",
                 vexo::cli::FlagUsage(kFlags).c_str());
    return to == stdout ? 0 : 2;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "vexo-server: %s\n", message.c_str());
    std::fprintf(stderr, "try vexo-server --help\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    vexo::cli::ParsedFlags flags;
    std::string error;
    if (!vexo::cli::ParseFlags(argc, argv, kFlags, flags, error))
        return Fail(error);
    if (flags.help)
        return Usage(stdout);

    unsigned port = 7777, interval = 0, maxConnections = 4096, maxPayload = 1u << 20;
    unsigned sendTimeout = EVENT_SOCKET_DEFAULT_SEND_TIMEOUT_MS;
    for (const auto& [name, value] : flags.values) {
        bool ok = true;
        if (name == "port")
            ok = vexo::cli::ParseUnsigned(value, 1, 65535, port);
        if (name == "handle-interval-ms")
            ok = vexo::cli::ParseUnsigned(value, 0, 1000, interval);
        if (name == "max-connections") {
            ok = vexo::cli::ParseUnsigned(value, 1, 1000000, maxConnections);
        }
        if (name == "max-payload") {
            ok = vexo::cli::ParseUnsigned(value, 1024, 16u << 20, maxPayload);
        }
        if (name == "send-timeout-ms") {
            ok = vexo::cli::ParseUnsigned(value, 0, 600000, sendTimeout);
        }
        if (!ok)
            return Fail("bad value for --" + name + ": '" + value + "'");
    }

    // SIGINT and SIGTERM are taken by this thread alone: block them before any thread
    // starts (threads inherit the mask), then wait for one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    CWeiQiServer server;
    server.init();
    server.SetHandleInterval(interval);
    server.SetMaxConnections(int(maxConnections));
    server.SetMaxPayload(maxPayload);
    server.SetSendTimeout(sendTimeout);
    if (server.StartServer(int(port)) != 1) {
        char text[WSOCK_ERROR_SIZE] = "";
        int code = 0;
        if (server.GetSocket() != nullptr)
            server.GetSocket()->get_LastError(text, &code);
        std::fprintf(stderr, "vexo-server: cannot listen on port %u: %s (errno %d)\n", port, text,
                     code);
        return 1;
    }
    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::fprintf(stderr, "vexo-server: %s received, stopping\n",
                 sig == SIGINT ? "SIGINT" : "SIGTERM");
    server.Stop();
    return 0;
}
