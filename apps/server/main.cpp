// vexo-server: the vexo game server on a TCP port.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "archive/account_service.h"
#include "archive/game_archive.h"
#include "archive/pg_session.h"
#include "archive/table_journal_file.h"
#include "archive/table_journal_pg.h"
#include "common/program_flags.h"
#include "server/cluster_node.h"
#include "server/server_tls.h"
#include "server/web_door_start.h"
#include "vexo/game/server_limits.h"
#include "vexo/game/weiqi_server.h"

namespace {

// One log line on standard output, after the time in UTC (ISO 8601).
void PrintLogLine(void*, const char* line) {
    // The stamp takes 20 characters and its terminator, so 32 bytes are enough. gmtime_r fills the
    // caller's own struct, which keeps threads that log at the same time from sharing one static
    // buffer.
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    // Stamp and line go out in one call, so lines from different threads do not mix; the flush
    // shows them at once even when the output is a pipe or a file.
    std::printf("%s %s\n", stamp, line);
    std::fflush(stdout);
}

// The addresses the server can be reached at: every IPv4 address of the machine's
// interfaces with the port (the socket listens on all of them).
std::string ListeningAddresses(unsigned port) {
    // Builds a list parted by spaces, with the same port after each address; the separator is left
    // out while the text is still empty.
    std::string text;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
            // An interface may have no address at all, so the null test comes before the family
            // test, and the family test before the cast to sockaddr_in.
            if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
                continue;
            char ip[INET_ADDRSTRLEN] = "";
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, ip, sizeof ip) != nullptr)
                text += (text.empty() ? "" : " ") + std::string(ip) + ":" + std::to_string(port);
        }
        // The list belongs to the caller once getifaddrs succeeds; after a failure there is
        // nothing to free.
        freeifaddrs(list);
    }
    // When the interfaces cannot be read or none has an IPv4 address, the wildcard address is
    // shown instead of an empty text.
    return text.empty() ? "0.0.0.0:" + std::to_string(port) : text;
}

// The next of `signals` taken. Meanwhile, on a node of a cluster, the account names are
// read again every second: those registered on the other nodes become accounts here too.
int WaitForSignal(const sigset_t& signals, vexo::app::AccountService* sharedAccounts) {
    // With no shared accounts there is nothing to do between signals, so the thread sleeps in
    // sigwait. A failed wait counts as SIGTERM: the caller's loop then ends in an orderly stop
    // instead of spinning.
    if (sharedAccounts == nullptr) {
        int sig = 0;
        return sigwait(&signals, &sig) == 0 ? sig : SIGTERM;
    }
    const timespec second{1, 0};
    for (;;) {
        // Returns the signal number, or -1 with EAGAIN once the second is over. The signals must
        // be blocked already; one that arrives while the names are being read stays pending and is
        // taken by the next call.
        const int sig = sigtimedwait(&signals, nullptr, &second);
        if (sig > 0)
            return sig;
        // A timeout or an interrupted wait goes on to read the names; another error would come
        // back at once each time, so it ends the wait as SIGTERM does.
        if (errno != EAGAIN && errno != EINTR)
            return SIGTERM;
        sharedAccounts->ReadNames();
    }
}

}  // namespace

// Sets up from the inside out: flags, certificate, cluster node, journal, archive, accounts,
// server, listeners, web door. Each later object may hold raw pointers to earlier ones, and locals
// are destroyed in reverse, so moving a declaration can leave such a pointer dangling. A failed
// start returns 1, a finished export or an orderly stop returns 0.
int main(int argc, char** argv) {
    vexo::game::ServerLimits limits;  // the server's numbers, each bound to its flag below
    unsigned port = 7777;
    unsigned loginThreads = 2;
    // The server is later given the address of tlsPort, not its value, so the variable must live
    // as long as the server and keep its value once the flags are read.
    unsigned tlsPort = 7778, handshakeMs = EVENT_SOCKET_DEFAULT_FILTER_DEADLINE_MS;
    std::string certFile, keyFile;
    std::string dbPath = vexo::app::kDefaultArchiveFile, exportDir, journalPath;
    unsigned commitMs = vexo::app::kDefaultCommitIntervalMs, restartGraceMs = 5000;
    unsigned webPort = 8080;
    std::string webRoot = vexo::server::DefaultWebRoot(argv[0]), webOrigins;
    std::string nodeName, advertise;
    unsigned leaseMs = vexo::app::kDefaultLeaseMs;
    vexo::app::FlagTable flags("vexo-server", "usage: vexo-server [flags]",
                               "Runs the vexo Go server: players register, open tables, join "
                               "and play.\nStops cleanly on SIGINT (Ctrl-C) or SIGTERM.");
    // The table writes through these pointers, so the values set above are the defaults. --port
    // and --plain-port share one variable, and only the second accepts 0. --grace-s is given in
    // seconds but is bound to a field in milliseconds, hence the 1000 after its help text.
    flags.Number("port", "PORT", &port, 1, 65535, "TCP port to listen on (plain)")
        .Number("plain-port", "PORT", &port, 0, 65535,
                "the same as --port; 0 turns the plain port off (then --tls-cert is needed)")
        .Text("tls-cert", "FILE", &certFile,
              "PEM certificate chain: also serve TLS 1.2+ on --tls-port (read again on SIGHUP)")
        .Text("tls-key", "FILE", &keyFile, "the PEM private key of --tls-cert")
        .Number("tls-port", "PORT", &tlsPort, 1, 65535, "TCP port of TLS (default 7778)")
        .Number("tls-handshake-ms", "MS", &handshakeMs, 0, 600000,
                "time a TLS connection has for its handshake before it is dropped (0: no "
                "limit)")
        .Number("handle-interval-ms", "MS", &limits.handleIntervalMs, 0, 1000,
                "pause after each handled message (0: handle messages as fast as they come)")
        .Number("read-workers", "N", &limits.readWorkers, 0, EVENT_SOCKET_MAX_READ_WORKERS,
                "threads that read the connections with epoll (0: one per core)")
        .Number("max-connections", "N", &limits.maxConnections, 1, 1000000,
                "simultaneous connections (kept below the descriptor limit, which is raised "
                "to its hard maximum at start)")
        .Number("max-per-address", "N", &limits.maxPerAddress, 0, 1000000,
                "simultaneous connections from one IPv4 address (0: no limit)")
        .Number("register-deadline-ms", "MS", &limits.registerDeadlineMs, 0, 3600000,
                "time a new connection has to say hello before it is closed (0: no limit)")
        .Number("max-players-per-connection", "N", &limits.maxPlayersPerConnection, 0, 1000000,
                "players one connection may register (0: no limit)")
        .Number("max-pending-joins", "N", &limits.maxPendingJoins, 0, 1000000,
                "join requests that may wait for an answer at one table (0: no limit)")
        .Number("max-queued", "N", &limits.maxQueued, 1, 1000000,
                "received messages of one connection that may wait to be handled; a full "
                "connection is not read until they are")
        .Number("max-queued-bytes", "BYTES", &limits.maxQueuedBytes, 1024, 1u << 30,
                "payload bytes of one connection that may wait to be handled")
        .Number("max-pending-output", "BYTES", &limits.maxPendingOutput, 0, 1u << 30,
                "output to one connection that may wait for the peer to read; beyond it "
                "that connection is dropped (0: no limit)")
        .Number("max-payload", "BYTES", &limits.maxPayload, 1024, 16u << 20,
                "largest payload a message may announce")
        .Number("send-timeout-ms", "MS", &limits.sendTimeoutMs, 0, 600000,
                "how long output to a player may make no progress (it stopped reading) "
                "before that connection is dropped (0: no limit)")
        .Number("grace-s", "SECONDS", &limits.graceMs, 0, 86400,
                "how long a player whose connection broke keeps its seat for a reconnect "
                "(0: at once the rules for a broken connection)",
                1000)
        .Number("chat-rate", "LINES", &limits.chatPerMinute, 0, 100000,
                "chat lines a connection may send per minute (0: no limit)")
        .Text("db", "PATH|URI", &dbPath,
              "where the archive of finished and abandoned games and the players' accounts "
              "are kept: an SQLite file (default: vexo-games.sqlite in the working "
              "directory), or a PostgreSQL database, postgresql://USER@HOST:PORT/DB?sslmode=..."
              " (any libpq URI; TLS as its sslmode asks); none: keep no archive")
        .Text("journal", "PATH", &journalPath,
              "the table journal that keeps the games in play across a restart or a crash "
              "(default: the archive's path with .tables added, or the database itself with "
              "--db postgresql://..., none with --db none; none: games in play do not "
              "survive the server)")
        .Number("commit-interval-ms", "MS", &commitMs, 0, 60000,
                "how often the table journal is flushed to the disk: at most this much play "
                "is lost on a power loss (a crash of the server loses none); with the "
                "journal in PostgreSQL, a commit waits for the database's disk only when "
                "this is 0 or shorter than 3 x its wal_writer_delay (otherwise a crash of "
                "the database loses at most that: 600 ms by default)")
        .Number("restart-grace-ms", "MS", &restartGraceMs, 0, 600000,
                "how long the clock of the side to move stands after a restart")
        .Number("web-port", "PORT", &webPort, 0, 65535,
                "port of the web door: the browser client and its WebSocket (0: no web door)")
        .Text("web-root", "DIR", &webRoot, "folder of the browser client's files")
        .Text("web-origin", "LIST", &webOrigins,
              "comma-separated origins allowed to open the WebSocket, as a browser names them "
              "(default: the server's own address)")
        .Number("login-threads", "N", &loginThreads, 1, 64,
                "threads that check and make password hashes (Argon2id, 64 MiB each)")
        .Text("node-name", "NAME", &nodeName,
              "run as this node of a cluster sharing --db postgresql://... with the others "
              "(one lobby, their accounts and archive, redirects, failover)")
        .Text("advertise", "HOST:PORT", &advertise,
              "with --node-name: the address players are sent to for this node's tables (the "
              "TLS port advertised is --tls-port when TLS is on)")
        .Number("lease-ms", "MS", &leaseMs, 300, 600000,
                "with --node-name: the node's lease; renewed every third of it, and when it "
                "lapses another node takes the tables over")
        .Text("export-sgf", "DIR", &exportDir,
              "write every game of the archive as DIR/game-ID.sgf and exit");
    // A status of 0 or more ends the program with that exit code; a negative one means that the
    // flags were read and the start goes on.
    if (int status = flags.Read(argc, argv); status >= 0)
        return status;
    // The export needs only the archive, so it runs before the TLS and cluster checks and opens no
    // port.
    if (!exportDir.empty()) {
        if (dbPath == "none")
            return flags.Mistake("--export-sgf needs an archive (--db PATH)");
        std::string error;
        const long n = vexo::app::GameArchive::ExportSgf(dbPath, exportDir, error);
        // Only a negative count is a failure; an archive with no games reports 0 written and exits
        // with 0.
        if (n < 0) {
            std::fprintf(stderr, "vexo-server: %s\n", error.c_str());
            return 1;
        }
        std::printf("%ld games written to %s\n", n, exportDir.c_str());
        return 0;
    }

    // The two differ in emptiness exactly when one of them was given without the other.
    if (certFile.empty() != keyFile.empty())
        return flags.Mistake("--tls-cert and --tls-key go together");
    // With no plain port and no certificate there would be nothing to listen on.
    if (port == 0 && certFile.empty())
        return flags.Mistake("--plain-port 0 needs --tls-cert and --tls-key");
    // Both listeners would need the same port, and OnTlsPort tells TLS connections by their local
    // port alone. A plain port of 0 passes here, because --tls-port starts at 1.
    if (!certFile.empty() && port == tlsPort)
        return flags.Mistake("--tls-port must differ from the plain port");
    std::unique_ptr<vexo::app::ServerTls> tls;
    if (!certFile.empty()) {
        std::string error;
        // Loaded before a database or a port is touched, so an unusable certificate ends the start
        // early.
        tls = vexo::app::ServerTls::Create(certFile, keyFile, &PrintLogLine, error);
        if (!tls) {
            std::fprintf(stderr, "vexo-server: %s\n", error.c_str());
            return 1;
        }
    }

    // A node of a cluster keeps its tables in the shared database, fenced by its lease.
    vexo::server::ClusterNode node;
    if (!nodeName.empty()) {
        vexo::app::PgClusterOptions o;
        // This also turns away --db none and the default SQLite file, which other nodes could not
        // share.
        if (!vexo::app::IsPostgresUri(dbPath))
            return flags.Mistake("--node-name needs --db postgresql://...");
        // An --advertise that was not given is an empty text, has no colon and so ends here as
        // well.
        if (!vexo::server::ClusterNode::ParseAdvertise(advertise, o.host, o.port))
            return flags.Mistake("--node-name needs --advertise HOST:PORT");
        o.conninfo = dbPath;
        o.node = nodeName;
        // The directory is given 0 when TLS is off, although tlsPort itself still holds its
        // default.
        o.tlsPort = certFile.empty() ? 0 : tlsPort;
        o.leaseMs = leaseMs;
        std::string error;
        if (!node.Open(o, error, commitMs)) {
            std::fprintf(stderr, "vexo-server: the cluster cannot be joined: %s\n", error.c_str());
            return 1;
        }
        std::printf("cluster: node %s of %s, lease %u ms\n", nodeName.c_str(),
                    vexo::app::RedactedConninfo(dbPath).c_str(), leaseMs);
        // The archive and the accounts are the cluster's, in the same database; the
        // tables are in the node's own fenced journal.
        journalPath = "none";
    }

    // SIGINT and SIGTERM (stop) and SIGHUP (read the certificate again) are taken by this
    // thread alone: block them before any thread starts (threads inherit the mask), then
    // wait for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The journal outlives the archive (which tells it of every game it wrote), and both
    // outlive the server.
    // Without an archive nothing is kept, games in play included, unless asked for.
    const bool postgres = vexo::app::IsPostgresUri(dbPath);
    // Never the password of the URI in the log.
    const std::string dbShown = postgres ? vexo::app::RedactedConninfo(dbPath) : dbPath;
    // The default follows the archive: "none" stays "none", a PostgreSQL URI is used as it is, and
    // vexo-games.sqlite gives vexo-games.sqlite.tables. A --journal given by hand is kept, even
    // with --db none.
    if (journalPath.empty())
        journalPath = dbPath == "none" ? std::string("none")
                      : postgres       ? dbPath
                                       : dbPath + ".tables";
    // At most one of the two is opened. They are declared before the archive so that they are
    // destroyed after it, since its stored hook keeps a raw pointer to one of them.
    std::unique_ptr<vexo::app::FileJournal> fileJournal;
    std::unique_ptr<vexo::app::PgJournal> pgJournal;
    if (journalPath != "none") {
        std::string error;
        // The kind of journal depends on its own path, not on the archive's: an SQLite archive may
        // go with a journal in PostgreSQL, or the other way round.
        if (vexo::app::IsPostgresUri(journalPath)) {
            vexo::app::PgJournalOptions options;
            options.commitIntervalMs = commitMs;
            pgJournal =
                vexo::app::PgJournal::Open(journalPath, options, error, &PrintLogLine, nullptr);
        } else {
            fileJournal =
                vexo::app::FileJournal::Open(journalPath, commitMs, error, &PrintLogLine, nullptr);
        }
        // Both are still null only when the chosen Open failed. The start ends here rather than
        // running on with games that would not survive a restart.
        if (!fileJournal && !pgJournal) {
            std::fprintf(stderr, "vexo-server: the table journal cannot be used: %s\n",
                         error.c_str());
            return 1;
        }
        if (pgJournal)
            std::printf("journal: in the database (%s), commits %s\n", dbShown.c_str(),
                        pgJournal->CommitsAsync() ? "in its memory" : "on its disk");
        else
            std::printf("journal: %s (flushed every %u ms)\n", journalPath.c_str(), commitMs);
    }
    // Null when no journal was opened here, which includes a cluster node, whose journal belongs
    // to `node`. The tests of this pointer below therefore skip the steps that Attach and
    // node.Close do for a node.
    vexo::game::TableJournal* journal =
        fileJournal ? static_cast<vexo::game::TableJournal*>(fileJournal.get()) : pgJournal.get();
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
        std::printf("archive: %s\n", dbShown.c_str());
        // A node's tables are in its own journal.
        vexo::app::PgJournal* pgTables = node.Journal() ? node.Journal() : pgJournal.get();
        // The hook is a plain function with a void pointer, so each lambda must cast back to the
        // very type that was passed in. That is why there are two hooks, each given the concrete
        // journal and not the base pointer above.
        if (fileJournal) {
            archive->SetStoredHook(
                [](void* j, uint32_t tableId, int64_t startUnixMs) {
                    static_cast<vexo::app::FileJournal*>(j)->MarkClosed(tableId, startUnixMs);
                },
                fileJournal.get());
        } else if (pgTables) {
            archive->SetStoredHook(
                [](void* j, uint32_t tableId, int64_t startUnixMs) {
                    static_cast<vexo::app::PgJournal*>(j)->MarkClosed(tableId, startUnixMs);
                },
                pgTables);
        }
    }
    // Accounts live in the archive's file: none without one.
    std::unique_ptr<vexo::app::AccountService> accounts;
    // The accounts refer to the archive, so they are declared after it and go before it. Without
    // an archive the pointer stays null, and that null is what the server is given.
    if (archive) {
        std::string error;
        accounts = vexo::app::AccountService::Open(*archive, loginThreads, error);
        if (!accounts) {
            std::fprintf(stderr, "vexo-server: the accounts cannot be read: %s\n", error.c_str());
            return 1;
        }
    }
    // Declared after the filter factory, the journals, the archive and the accounts, because it
    // keeps raw pointers to them and must be destroyed first.
    CWeiQiServer server;
    server.init();
    server.SetArchive(archive.get());
    server.SetAccountBook(accounts.get());
    vexo::game::ApplyServerLimits(server, limits);
    server.SetLogSink(&PrintLogLine, nullptr);
    if (tls) {
        // Handshakes run in the read workers; one that does not finish in time is dropped.
        server.SetFilterDeadline(handshakeMs);
        // The server passes &tlsPort back to OnTlsPort with a socket, which compares it with the
        // port that socket was accepted on.
        server.SetPrivateConnection(&vexo::app::ServerTls::OnTlsPort, &tlsPort);
        // With the plain port off, the server's first listener is the TLS one, so the factory is
        // set on the server itself. Otherwise the first listener stays plain and the factory goes
        // to AddListener below.
        if (port == 0)
            server.SetStreamFilterFactory(tls.get());
    }
    // Gives the server the directory and the node's journal and restores its tables, all before
    // StartServer lets players in.
    if (!nodeName.empty())
        node.Attach(server, restartGraceMs);
    // The journal is set before the tables are restored, and both come before StartServer, so a
    // player who reconnects finds the table already there.
    if (journal) {
        server.SetJournal(journal);
        // The steady clock is not moved by changes to the system time. The result is printed in
        // seconds: 1234000 microseconds give 1.234.
        const auto began = std::chrono::steady_clock::now();
        server.RestoreTables(fileJournal ? fileJournal->Records() : pgJournal->Records(),
                             restartGraceMs);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - began);
        std::printf("restored in %.3f s\n", double(took.count()) / 1e6);
    }
    // The port of the first listener: 7777 by default, or 7778 with --plain-port 0 and a
    // certificate.
    const unsigned first = port != 0 ? port : tlsPort;
    if (server.StartServer(int(first)) != 1) {
        char text[WSOCK_ERROR_SIZE] = "";
        int code = 0;
        // The start may fail before there is a socket; code then stays 0 and the message says
        // "unknown failure" instead of naming an error number.
        if (server.GetSocket() != nullptr)
            server.GetSocket()->get_LastError(text, &code);
        std::fprintf(stderr, "vexo-server: cannot listen on port %u: %s (%s, errno %d)\n", first,
                     code != 0 ? std::strerror(code) : "unknown failure", text, code);
        return 1;
    }
    // Needed only when both ports are on, as a TLS port alone was opened by StartServer. The plain
    // port is already being served here, so a failure has to stop the server before leaving.
    if (tls && port != 0 && server.AddListener(int(tlsPort), tls.get()) != 1) {
        std::fprintf(stderr, "vexo-server: cannot listen on the TLS port %u\n", tlsPort);
        server.Stop();
        return 1;
    }
    if (port != 0)
        std::printf("listening on %s\n", ListeningAddresses(port).c_str());
    if (tls)
        std::printf("%s %s (TLS)\n", port != 0 ? "and on" : "listening on",
                    ListeningAddresses(tlsPort).c_str());
    // One plain line for a newcomer: where to connect and how.
    const unsigned shown = port != 0 ? port : tlsPort;
    // When only TLS is served, the hint adds --tls, because a plain client could not talk to that
    // port.
    std::printf(
        "connect to localhost:%u (or this machine's address); play with: vexo-board "
        "--host localhost --port %u --name NAME, or vexo-cli --host localhost --port %u%s\n",
        shown, shown, shown, port != 0 ? "" : " (add --tls)");
    vexo::net::WebDoor webDoor;  // outlives the server's connections: Stop comes first
    if (webPort != 0) {
        // What a failure means depends on whether the port was asked for, and the value cannot
        // tell: 8080 may be the default or typed in. FlagGiven decides: with --web-port 8080 the
        // program stops, with the default it runs on without the web door.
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
    // Sends the start messages out before the long wait; in a pipe or a file they would otherwise
    // stay in the buffer.
    std::fflush(stdout);
    int sig = 0;
    // SIGHUP keeps the loop going and any other result ends it. Since the signal is taken by an
    // ordinary call and not in a handler, reloading and logging are allowed here. Only a cluster
    // node passes its accounts, which selects the wait that reads the names every second.
    while ((sig = WaitForSignal(stopSignals, nodeName.empty() ? nullptr : accounts.get())) ==
           SIGHUP) {
        std::string error;
        if (!tls)
            PrintLogLine(nullptr, "SIGHUP: no certificate to read again");
        else if (tls->Reload(error))
            PrintLogLine(nullptr, "tls: certificate read again; new connections get it");
        else
            PrintLogLine(nullptr, ("tls: the certificate stays as it was: " + error).c_str());
    }
    // The loop lets through only SIGINT, SIGTERM or a failed wait, which is reported as SIGTERM.
    std::fprintf(stderr, "vexo-server: %s received, stopping\n",
                 sig == SIGINT ? "SIGINT" : "SIGTERM");
    // Games are adjourned only when a journal, this program's or the node's, can bring them back.
    // Without one the server hands the open games to the archive as it stops.
    if (journal || !nodeName.empty()) {
        // Every player hears it first; the tables stay in the journal as they stand.
        server.Adjourn(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Must come before the flush below, so that the games handed over on stopping are among those
    // written.
    server.Stop();
    // The archive first tells the journal of every game it wrote; then the last flush.
    if (archive)
        archive->Flush();
    // Follows the archive's flush, whose hook still marks games closed in the node's journal.
    // Outside a cluster both of its pointers are null and this does nothing.
    node.Close();
    // Closed after the archive for the same reason: a journal closed earlier would miss the last
    // games stored. The wait is read after Close so that it can include the final flush.
    if (journal) {
        if (fileJournal) {
            fileJournal->Close();
            std::printf("journal: the longest wait of a record for the disk was %lld ms\n",
                        static_cast<long long>(fileJournal->LongestUnflushedMs()));
        } else {
            pgJournal->Close();
        }
    }
    return 0;  // the server goes first, then the web door and the archive
}
