// vexo-server: the vexo game server on a TCP port.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "archive/game_archive.h"
#include "common/program_flags.h"
#include "server/web_door_start.h"
#include "vexo/game/weiqi_server.h"

namespace {

// One log line on standard output, after the time in UTC (ISO 8601).
void PrintLogLine(void*, const char* line) {
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::printf("%s %s\n", stamp, line);
    std::fflush(stdout);
}

// The addresses the server can be reached at: every IPv4 address of the machine's
// interfaces with the port (the socket listens on all of them).
std::string ListeningAddresses(unsigned port) {
    std::string text;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
            if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
                continue;
            char ip[INET_ADDRSTRLEN] = "";
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, ip, sizeof ip) != nullptr)
                text += (text.empty() ? "" : " ") + std::string(ip) + ":" + std::to_string(port);
        }
        freeifaddrs(list);
    }
    return text.empty() ? "0.0.0.0:" + std::to_string(port) : text;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned port = 7777, interval = 0, maxConnections = 4096, maxPayload = 1u << 20;
    unsigned sendTimeout = EVENT_SOCKET_DEFAULT_SEND_TIMEOUT_MS;
    unsigned maxPendingOutput = EVENT_SOCKET_DEFAULT_MAX_PENDING_OUTPUT;
    unsigned maxQueued = EVENT_SOCKET_DEFAULT_MAX_QUEUED;
    unsigned maxQueuedBytes = EVENT_SOCKET_DEFAULT_MAX_QUEUED_BYTES;
    unsigned maxPerAddress = GAME_DEFAULT_MAX_PER_ADDRESS;
    unsigned registerMs = GAME_DEFAULT_REGISTER_MS;
    unsigned playersPerConnection = GAME_DEFAULT_PLAYERS_PER_CONNECTION;
    unsigned pendingJoins = GAME_DEFAULT_PENDING_JOINS;
    unsigned readWorkers = 0;
    unsigned graceS = GAME_DEFAULT_GRACE_MS / 1000, chatRate = GAME_DEFAULT_CHAT_PER_MINUTE;
    std::string dbPath = vexo::app::kDefaultArchiveFile, exportDir;
    unsigned webPort = 8080;
    std::string webRoot = vexo::server::DefaultWebRoot(argv[0]), webOrigins;
    vexo::app::FlagTable flags("vexo-server", "usage: vexo-server [flags]",
                               "Runs the vexo Go server: players register, open tables, join "
                               "and play.\nStops cleanly on SIGINT (Ctrl-C) or SIGTERM.");
    flags.Number("port", "PORT", &port, 1, 65535, "TCP port to listen on")
        .Number("handle-interval-ms", "MS", &interval, 0, 1000,
                "pause after each handled message (0: handle messages as fast as they come)")
        .Number("read-workers", "N", &readWorkers, 0, EVENT_SOCKET_MAX_READ_WORKERS,
                "threads that read the connections with epoll (0: one per core)")
        .Number("max-connections", "N", &maxConnections, 1, 1000000,
                "simultaneous connections (kept below the descriptor limit, which is raised "
                "to its hard maximum at start)")
        .Number("max-per-address", "N", &maxPerAddress, 0, 1000000,
                "simultaneous connections from one IPv4 address (0: no limit)")
        .Number("register-deadline-ms", "MS", &registerMs, 0, 3600000,
                "time a new connection has to say hello before it is closed (0: no limit)")
        .Number("max-players-per-connection", "N", &playersPerConnection, 0, 1000000,
                "players one connection may register (0: no limit)")
        .Number("max-pending-joins", "N", &pendingJoins, 0, 1000000,
                "join requests that may wait for an answer at one table (0: no limit)")
        .Number("max-queued", "N", &maxQueued, 1, 1000000,
                "received messages of one connection that may wait to be handled; a full "
                "connection is not read until they are")
        .Number("max-queued-bytes", "BYTES", &maxQueuedBytes, 1024, 1u << 30,
                "payload bytes of one connection that may wait to be handled")
        .Number("max-pending-output", "BYTES", &maxPendingOutput, 0, 1u << 30,
                "output to one connection that may wait for the peer to read; beyond it "
                "that connection is dropped (0: no limit)")
        .Number("max-payload", "BYTES", &maxPayload, 1024, 16u << 20,
                "largest payload a message may announce")
        .Number("send-timeout-ms", "MS", &sendTimeout, 0, 600000,
                "how long output to a player may make no progress (it stopped reading) "
                "before that connection is dropped (0: no limit)")
        .Number("grace-s", "SECONDS", &graceS, 0, 86400,
                "how long a player whose connection broke keeps its seat for a reconnect "
                "(0: at once the rules for a broken connection)")
        .Number("chat-rate", "LINES", &chatRate, 0, 100000,
                "chat lines a connection may send per minute (0: no limit)")
        .Text("db", "PATH", &dbPath,
              "the SQLite archive of finished and abandoned games (default: vexo-games.sqlite "
              "in the working directory; none: keep no archive)")
        .Number("web-port", "PORT", &webPort, 0, 65535,
                "port of the web door: the browser client and its WebSocket (0: no web door)")
        .Text("web-root", "DIR", &webRoot, "folder of the browser client's files")
        .Text("web-origin", "LIST", &webOrigins,
              "comma-separated origins allowed to open the WebSocket, as a browser names them "
              "(default: the server's own address)")
        .Text("export-sgf", "DIR", &exportDir,
              "write every game of the archive as DIR/game-ID.sgf and exit");
    if (int status = flags.Read(argc, argv); status >= 0)
        return status;
    if (!exportDir.empty()) {
        if (dbPath == "none")
            return flags.Mistake("--export-sgf needs an archive (--db PATH)");
        std::string error;
        const long n = vexo::app::GameArchive::ExportSgf(dbPath, exportDir, error);
        if (n < 0) {
            std::fprintf(stderr, "vexo-server: %s\n", error.c_str());
            return 1;
        }
        std::printf("%ld games written to %s\n", n, exportDir.c_str());
        return 0;
    }

    // SIGINT and SIGTERM are taken by this thread alone: block them before any thread
    // starts (threads inherit the mask), then wait for one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The archive outlives the server: the server hands it the games still open when it
    // goes, and the archive writes them all before the program ends.
    std::unique_ptr<vexo::app::GameArchive> archive;
    if (dbPath != "none") {
        std::string error;
        archive = vexo::app::GameArchive::Open(dbPath, error, &PrintLogLine, nullptr);
        if (!archive) {
            std::fprintf(stderr, "vexo-server: the game archive cannot be used: %s\n",
                         error.c_str());
            return 1;
        }
        std::printf("archive: %s\n", dbPath.c_str());
    }
    CWeiQiServer server;
    server.init();
    server.SetArchive(archive.get());
    server.SetHandleInterval(interval);
    server.SetMaxConnections(int(maxConnections));
    server.SetReadWorkers(readWorkers);
    server.SetMaxPayload(maxPayload);
    server.SetSendTimeout(sendTimeout);
    server.SetMaxPendingOutput(maxPendingOutput);
    server.SetMaxQueued(maxQueued, maxQueuedBytes);
    server.SetMaxPerAddress(maxPerAddress);
    server.SetRegisterDeadline(registerMs);
    server.SetMaxPlayersPerConnection(playersPerConnection);
    server.SetMaxPendingJoins(pendingJoins);
    server.SetGracePeriod(graceS * 1000);
    server.SetChatRate(chatRate);
    server.SetLogSink(&PrintLogLine, nullptr);
    if (server.StartServer(int(port)) != 1) {
        char text[WSOCK_ERROR_SIZE] = "";
        int code = 0;
        if (server.GetSocket() != nullptr)
            server.GetSocket()->get_LastError(text, &code);
        std::fprintf(stderr, "vexo-server: cannot listen on port %u: %s (%s, errno %d)\n", port,
                     code != 0 ? std::strerror(code) : "unknown failure", text, code);
        return 1;
    }
    std::printf("listening on %s\n", ListeningAddresses(port).c_str());
    // One plain line for a newcomer: where to connect and how.
    std::printf("connect to localhost:%u (or this machine's address); play with: vexo-board "
                "--host localhost --port %u --name NAME, or vexo-cli --host localhost --port %u\n",
                port, port, port);
    vexo::net::WebDoor webDoor;  // outlives the server's connections: Stop comes first
    if (webPort != 0) {
        if (vexo::server::StartWebDoor(server, webDoor, webPort, webRoot, webOrigins)) {
            std::printf("web client at http://localhost:%u/ (%zu files from %s)\n", webPort,
                        webDoor.FileCount(), webRoot.c_str());
        } else if (vexo::app::FlagGiven(argc, argv, "web-port")) {
            server.Stop();
            return 1;
        } else {
            // The default port taken (another server on this machine): play goes on without.
            std::printf("web door off: port %u is taken (choose one with --web-port)\n", webPort);
        }
    }
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::fprintf(stderr, "vexo-server: %s received, stopping\n",
                 sig == SIGINT ? "SIGINT" : "SIGTERM");
    server.Stop();
    return 0;  // the server goes first, then the web door and the archive
}
