// vexo-server: the vexo game server on a TCP port.
#include <csignal>
#include <cstdio>
#include <string>

#include "common/program_flags.h"
#include "vexo/game/weiqi_server.h"

int main(int argc, char** argv) {
    unsigned port = 7777, interval = 0, maxConnections = 4096, maxPayload = 1u << 20;
    unsigned sendTimeout = EVENT_SOCKET_DEFAULT_SEND_TIMEOUT_MS;
    vexo::app::FlagTable flags("vexo-server", "usage: vexo-server [flags]",
                               "Runs the vexo Go server: players register, open tables, join "
                               "and play.\nStops cleanly on SIGINT (Ctrl-C) or SIGTERM.");
    flags.Number("port", "PORT", &port, 1, 65535, "TCP port to listen on")
        .Number("handle-interval-ms", "MS", &interval, 0, 1000,
                "pause after each handled message (0: handle messages as fast as they come)")
        .Number("max-connections", "N", &maxConnections, 1, 1000000, "simultaneous connections")
        .Number("max-payload", "BYTES", &maxPayload, 1024, 16u << 20,
                "largest payload a message may announce")
        .Number("send-timeout-ms", "MS", &sendTimeout, 0, 600000,
                "how long a send to a player that stopped reading may block before that "
                "connection is dropped (0: no limit)");
    if (int status = flags.Read(argc, argv); status >= 0)
        return status;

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
