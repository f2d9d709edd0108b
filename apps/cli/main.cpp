// vexo-cli: a terminal client of the vexo Go server. It reads commands from standard input
// (so it can be scripted), prints what happens in words and draws the board in text after
// each change. The game itself is a GameSession; this file is its view: it reads commands,
// carries the session's requests to the client and prints the session's notes.
//
// Threads: the main thread owns the session, reads commands, sends every request and
// prints everything. The client's message-handling thread only copies each event into the
// mailbox and wakes the main thread, which hands the copy to the session.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "cli/cli_core.h"
#include "cli/deadline_client.h"
#include "common/client_link.h"
#include "common/client_tls.h"
#include "common/game_session.h"
#include "common/node_links.h"
#include "common/password_input.h"
#include "common/program_flags.h"
#include "common/reconnect_plan.h"
#include "common/seat_token_file.h"
#include "common/server_addresses.h"
#include "common/terminal_text.h"
#include "vexo/core/thread_annotations.h"
#include "vexo/game/protocol.h"
#include "vexo/game/weiqi_client.h"
#include "vexo/net/proxy_address.h"
#include "vexo/net/winsocket.h"

using namespace vexo::game;
using vexo::app::GameSession;
using vexo::app::Note;
using vexo::app::ServerMessage;
using vexo::app::SessionEvent;
using vexo::cli::CliCommand;
using vexo::cli::CmdKind;
using Clock = std::chrono::steady_clock;

namespace {

// What the handling thread hands to the main thread: a message, or the end of the
// connection. A pipe wakes the main thread's poll.
class Mailbox {
  public:
    using Item = vexo::app::LinkMail;

    Mailbox() {
        if (::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0)
            pipe_[0] = pipe_[1] = -1;
    }
    ~Mailbox() {
        for (int fd : pipe_) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    bool Ok() const { return pipe_[0] >= 0; }
    int WakeFd() const { return pipe_[0]; }
    // Any thread.
    void Post(Item item) {
        {
            CLockGuard g(mu_);
            items_.push_back(std::move(item));
        }
        char one = 1;
        // A full pipe already wakes the reader; nothing is lost then.
        [[maybe_unused]] ssize_t n = ::write(pipe_[1], &one, 1);
    }
    // Main thread: everything posted so far.
    std::deque<Item> TakeAll() {
        char buf[256];
        while (::read(pipe_[0], buf, sizeof buf) > 0) {
        }
        CLockGuard g(mu_);
        return std::exchange(items_, {});
    }

  private:
    int pipe_[2] = {-1, -1};
    CMutex mu_;  // guards items_ (handling thread posts, main thread takes)
    std::deque<Item> items_ VEXO_GUARDED_BY(mu_);
};

// Lines of standard input, read only when poll says there are bytes.
class LineReader {
  public:
    // A whole line from what was read so far (or the last, unended line at the end).
    bool TakeLine(std::string& line) {
        size_t nl = buf_.find('\n');
        if (nl == std::string::npos) {
            if (!ended_ || buf_.empty())
                return false;
            nl = buf_.size();
        }
        line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return true;
    }
    // Reads what is there; false at the end of the input.
    bool ReadMore() {
        char chunk[4096];
        ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return true;
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        buf_.append(chunk, size_t(n));
        return true;
    }
    bool Ended() const { return ended_ && buf_.empty(); }

  private:
    std::string buf_;
    bool ended_ = false;
};

class CliView {
  public:
    // How long a message from the server may stop coming in mid-way; before Connect.
    void SetFrameDeadline(unsigned seconds) { frameDeadlineMs_ = seconds * 1000; }
    // Longest wait for each connection to open; before Connect.
    void SetConnectTimeout(unsigned milliseconds) { links_.SetConnectTimeout(milliseconds); }
    CliView() {
        links_.onMainLost = [this] { Lost(); };
    }

    // Connects to the first of `to` that answers; the others are tried again when the
    // connection breaks. Through proxy when not null.
    bool Connect(const std::vector<vexo::app::ServerAddress>& to, const PROXY_ADDRESS_T* proxy);
    // Speak the server's extensions (the default) or only the base protocol.
    void UseExtensions(bool on) {
        extensions_ = on;
        StartSession();
    }
    void Disconnect() { links_.CloseAll(); }
    // Runs one command; false when the program should end.
    bool Run(const CliCommand& cmd);
    // history and fetch: asks the server's archive and waits for its answer.
    bool AskArchive(const CliCommand& cmd);
    // login, register, passwd, rank, top: asks, waits for the answer; false on a refusal.
    bool AskAccount(const CliCommand& cmd);
    // Reads a password: from --password-fd when given, else from the terminal without
    // echo. False (with a note) when there is neither.
    bool ReadSecret(const char* prompt, vexo::game::SecretBytes& out);
    // The next line of input, handling the server's messages while it comes; false at
    // the end of the input.
    bool NextLine(std::string& line);
    // Before leaving: lets the replies to earlier requests arrive and be printed.
    void Drain() {
        if (!session_.Drain())
            return;
        Flush();
        Pump(Clock::now() + std::chrono::seconds(2),
             [&] { return session_.Drained() || session_.IsLost(); });
    }
    unsigned BoardSize() const { return session_.PlayingSize(); }
    // False when the mailbox could not be made (no pipe): nothing could be heard.
    bool Ready() const { return mail_.Ok(); }
    int status = 0;       // exit status: 1 once something failed
    int passwordFd = -1;  // --password-fd

  private:
    // Handles the server's messages until done() or the deadline; true when done().
    bool Pump(Clock::time_point deadline, const std::function<bool()>& done);
    // Waits up to timeoutMs for mail (and, when `input`, for standard input), then hands
    // the mail to the session. True when standard input is readable.
    bool WaitOnce(int timeoutMs, bool input);
    // Sends the session's requests and prints its notes.
    void Flush();
    // Everything printed goes through ShownText: names, chat and the server's words are
    // outside text.
    void Print(const std::string& s) {
        std::fputs((vexo::app::ShownText(s, true) + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    bool Wait(const CliCommand& cmd);

    // A fresh session's settings: extensions and the date for game records.
    void StartSession() {
        session_.EnableExtensions(extensions_);
        char date[16] = "";
        std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
        session_.SetDate(date);
    }
    // The connection broke: reclaims the seat on a new one when the server keeps it,
    // trying again with a growing pause while the server is away.
    void Lost();
    void TryReconnect();
    bool Gone() const { return session_.IsLost() && !reconnect_.Active(); }

    GameSession session_;
    bool leaveAsked_ = false;            // the last command was a leave that would lose the game
    vexo::app::SeatTokenFile seat_{""};  // of the name registered (hello)
    bool extensions_ = true;

  public:
    // --tls: every connection speaks TLS, trusting --ca (empty: the system's store).
    bool useTls = false;
    std::string caFile;

  private:
    vexo::app::ReconnectPlan reconnect_;
    // A reclaim refused while its table moves is asked again then.
    std::optional<Clock::time_point> reclaimAgain_;
    Mailbox mail_;
    LineReader input_;
    unsigned frameDeadlineMs_ = 10000;
    vexo::app::NodeLinks links_{
        session_,
        [this](std::function<void()> onLost) -> std::unique_ptr<vexo::app::LinkClient> {
            return std::make_unique<vexo::cli::DeadlineClient>(std::move(onLost), frameDeadlineMs_);
        },
        [this](vexo::app::LinkMail mail) { mail_.Post(std::move(mail)); }};
};

bool CliView::Connect(const std::vector<vexo::app::ServerAddress>& to,
                      const PROXY_ADDRESS_T* proxy) {
    if (links_.HasMain() && !session_.IsLost()) {
        Print("error: already connected");
        return false;
    }
    if (links_.HasMain()) {
        // The old connection is gone: a new one replaces it, with a fresh session (the
        // server has forgotten the player; register again with hello).
        Disconnect();
        session_ = GameSession();
        StartSession();
    }
    links_.UseTls(useTls, caFile);
    std::vector<std::string> errors;
    const bool ok = links_.Connect(to, proxy, errors);
    // Servers passed over on the way to one that answered are no failure.
    for (const std::string& e : errors)
        Print(ok ? "(" + e + "; tried the next server)" : "error: " + e);
    if (!ok) {
        status = 1;
        return false;
    }
    session_.Connected();
    Print("connected to " + links_.MainAt().Text());
    return true;
}

void CliView::Lost() {
    const auto* client = static_cast<const vexo::cli::DeadlineClient*>(links_.MainClient());
    if (client != nullptr && client->TimedOut()) {
        Print("error: the server began a message and sent nothing more of it for " +
              std::to_string(client->DeadlineMs() / 1000) + " s: the connection is closed");
        status = 1;
    }
    if (vexo::app::ClientTls* tls = links_.MainTls(); tls && !tls->LastFailure().empty()) {
        Print("error: TLS: " + tls->LastFailure());
        tls->NoteFailure("");
        status = 1;
    }
    session_.ConnectionLost();
    if (!session_.CanReclaim())
        return;
    if (links_.NeedsProxyPassword()) {
        Print(
            "(the seat could be reclaimed, but the proxy's password is not kept: connect "
            "again by hand)");
        return;
    }
    // The seat is kept for a while: a new connection takes it back with the token.
    Flush();
    Print(session_.ServerRestarting()
              ? "the server is restarting — reconnecting…"
              : "(connection lost: reconnecting to " + links_.MainAt().Text() +
                    (links_.SeveralPlaces() ? " or another server" : "") + ")");
    links_.CloseMain();
    const unsigned keptS = session_.RestartSeconds() != 0 ? session_.RestartSeconds()
                                                          : vexo::app::ReconnectPlan::kDefaultKeptS;
    reconnect_.Start(Clock::now(), std::chrono::seconds(keptS));
    TryReconnect();
}

void CliView::TryReconnect() {
    if (links_.Reconnect()) {
        reconnect_.Stop();
        session_.Reclaim();
        Flush();
        return;
    }
    if (!reconnect_.Failed(Clock::now())) {
        Print("error: the server did not come back while it kept the seat");
        status = 1;
    }
}

void CliView::Flush() {
    links_.Flush();
    if (session_.TakeReclaimRetry())
        reclaimAgain_ = Clock::now() + std::chrono::seconds(1);
    std::string error;
    if (session_.TakeStoredTokenRefusal())
        seat_.Remove();
    if (!seat_.Update(session_, error))
        Print("error: " + error);
    for (const Note& n : session_.TakeNotes()) {
        if (n.kind == Note::kError)
            Print("error: " + n.text);
        else if (n.kind == Note::kScoring)
            Print(n.text + " (mark D4 / alive D4 to change, done to accept, resume to play on)");
        else
            Print(n.text);
    }
}

bool CliView::WaitOnce(int timeoutMs, bool input) {
    if (reconnect_.Due(Clock::now()))
        TryReconnect();
    if (reclaimAgain_ && Clock::now() >= *reclaimAgain_) {
        reclaimAgain_.reset();
        session_.RetryReclaim();
        Flush();
    }
    long long retryMs = reconnect_.WaitMs(Clock::now());
    if (reclaimAgain_) {
        const long long againMs = std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(*reclaimAgain_ - Clock::now())
                   .count());
        retryMs = retryMs < 0 ? againMs : std::min(retryMs, againMs);
    }
    if (retryMs >= 0 && (timeoutMs < 0 || retryMs < timeoutMs))
        timeoutMs = int(retryMs) + 1;
    pollfd fds[2] = {{mail_.WakeFd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    int r = ::poll(fds, input ? 2 : 1, timeoutMs);
    if (r > 0 && (fds[0].revents & POLLIN) != 0) {
        for (Mailbox::Item& item : mail_.TakeAll()) {
            links_.Deliver(item);
            Flush();
        }
    }
    return r > 0 && input && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool CliView::Pump(Clock::time_point deadline, const std::function<bool()>& done) {
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return done();
        WaitOnce(int(std::min<long long>(left.count() + 1, 1000)), false);
    }
    return true;
}

bool CliView::NextLine(std::string& line) {
    while (!input_.TakeLine(line)) {
        if (input_.Ended())
            return false;
        if (WaitOnce(-1, true))
            input_.ReadMore();
    }
    return true;
}

bool CliView::Wait(const CliCommand& cmd) {
    static const struct {
        const char* word;
        SessionEvent what;
    } kWhat[] = {{"start", SessionEvent::kStart}, {"turn", SessionEvent::kTurn},
                 {"offer", SessionEvent::kOffer}, {"count", SessionEvent::kCount},
                 {"end", SessionEvent::kEnd},     {"accept", SessionEvent::kAccept}};
    SessionEvent what = SessionEvent::kEnd;
    for (const auto& w : kWhat) {
        if (cmd.text == w.word)
            what = w.what;
    }
    Pump(Clock::now() + std::chrono::milliseconds(cmd.a),
         [&] { return session_.Happened(what) || Gone(); });
    bool ok = session_.Happened(what);
    session_.Take(what);
    if (!ok) {
        Print("error: wait " + cmd.text +
              (Gone() ? ": the connection to the server is lost" : " timed out"));
    }
    return ok;
}

bool CliView::AskArchive(const CliCommand& cmd) {
    // The session says why it cannot ask (no connection, no archive at this server).
    const bool canAsk =
        session_.IsConnected() && !session_.IsLost() && session_.Speaks(kExtArchive);
    session_.Take(SessionEvent::kArchive);
    if (cmd.kind == CmdKind::kHistory)
        session_.History(cmd.text, cmd.a);
    else
        session_.FetchGame(cmd.a);
    if (!canAsk)
        return false;
    Flush();
    Pump(Clock::now() + std::chrono::seconds(10),
         [&] { return session_.Happened(SessionEvent::kArchive) || session_.IsLost(); });
    if (!session_.Happened(SessionEvent::kArchive)) {
        Print("error: the server's archive did not answer");
        return false;
    }
    session_.Take(SessionEvent::kArchive);
    if (cmd.kind == CmdKind::kHistory)
        return true;
    if (session_.FetchedSgf().empty())
        return false;
    std::ofstream out(cmd.text, std::ios::binary | std::ios::trunc);
    out << session_.FetchedSgf();
    out.close();
    if (!out) {
        Print("error: cannot write " + cmd.text);
        return false;
    }
    Print("game #" + std::to_string(cmd.a) + " saved to " + cmd.text);
    return true;
}

bool CliView::ReadSecret(const char* prompt, vexo::game::SecretBytes& out) {
    std::string error;
    bool ok = true;
    if (passwordFd >= 0) {
        ok = vexo::app::ReadPasswordLine(passwordFd, out, error);
    } else {
        const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
        if (tty < 0) {
            Print("error: no terminal to read a password from (give --password-fd)");
            return false;
        }
        [[maybe_unused]] ssize_t w = ::write(tty, prompt, std::strlen(prompt));
        termios before{};
        const bool quiet = tcgetattr(tty, &before) == 0;
        if (quiet) {
            termios silent = before;
            silent.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(tty, TCSAFLUSH, &silent);
        }
        ok = vexo::app::ReadPasswordLine(tty, out, error);
        if (quiet)
            tcsetattr(tty, TCSAFLUSH, &before);
        w = ::write(tty, "\n", 1);
        ::close(tty);
    }
    if (!ok)
        Print("error: " + error);
    return ok;
}

bool CliView::AskAccount(const CliCommand& cmd) {
    using vexo::game::SecretBytes;
    const bool canAsk =
        session_.IsConnected() && !session_.IsLost() && session_.Speaks(kExtAccounts);
    session_.Take(SessionEvent::kAccount);
    if (!canAsk) {
        session_.Rank("");  // the session says why it cannot ask
        Flush();
        return false;
    }
    SecretBytes password, fresh, again;
    switch (cmd.kind) {
        case CmdKind::kLogin:
            if (!ReadSecret("password: ", password))
                return false;
            session_.Login(password);
            break;
        case CmdKind::kRegister:
            if (!ReadSecret("new password: ", password) || !ReadSecret("the same again: ", again))
                return false;
            if (password.size() != again.size() ||
                std::memcmp(password.data(), again.data(), password.size()) != 0) {
                Print("error: the two passwords differ");
                return false;
            }
            session_.Register(password);
            break;
        case CmdKind::kPasswd:
            if (!ReadSecret("old password: ", password) || !ReadSecret("new password: ", fresh) ||
                !ReadSecret("the same again: ", again))
                return false;
            if (fresh.size() != again.size() ||
                std::memcmp(fresh.data(), again.data(), fresh.size()) != 0) {
                Print("error: the two new passwords differ");
                return false;
            }
            session_.ChangePassword(password, fresh);
            break;
        case CmdKind::kRank:
            session_.Rank(cmd.text);
            break;
        case CmdKind::kWho:
            session_.Who();
            break;
        default:
            session_.Top(cmd.a);
            break;
    }
    password.Clear();
    fresh.Clear();
    again.Clear();
    Flush();
    Pump(Clock::now() + std::chrono::seconds(10),
         [&] { return session_.Happened(SessionEvent::kAccount) || session_.IsLost(); });
    if (!session_.Happened(SessionEvent::kAccount)) {
        Print("error: the server did not answer");
        return false;
    }
    session_.Take(SessionEvent::kAccount);
    return session_.LastAccountStatus() == kAccountOk;
}

bool CliView::Run(const CliCommand& cmd) {
    // What a command may do depends on the server's extensions: after hello, hear its
    // answer first (it comes with the reply to the next request at the latest).
    const bool local = cmd.kind == CmdKind::kNone || cmd.kind == CmdKind::kHelp ||
                       cmd.kind == CmdKind::kQuit || cmd.kind == CmdKind::kConnect ||
                       cmd.kind == CmdKind::kHello || cmd.kind == CmdKind::kSleep;
    if (!local && links_.HasMain() && session_.IsRegistered() && !session_.ExtensionsKnown()) {
        Pump(Clock::now() + std::chrono::seconds(5),
             [&] { return session_.ExtensionsKnown() || session_.IsLost(); });
    }
    switch (cmd.kind) {
        case CmdKind::kNone:
            break;
        case CmdKind::kHelp:
            std::fputs(vexo::cli::CommandHelp(), stdout);
            break;
        case CmdKind::kQuit:
            return false;
        case CmdKind::kConnect: {
            vexo::app::ServerAddresses one;
            if (std::string bad = one.Add(cmd.text); !bad.empty())
                Print("error: " + bad);
            else
                Connect(one.Expand(cmd.a), nullptr);
            break;
        }
        case CmdKind::kSleep:
            Pump(Clock::now() + std::chrono::milliseconds(cmd.a), [] { return false; });
            break;
        case CmdKind::kWait:
            if (!Wait(cmd))
                status = 1;
            break;
        case CmdKind::kBoard:
            session_.ShowBoard();
            break;
        case CmdKind::kTime:
            session_.ShowClocks();
            break;
        case CmdKind::kSave:
            if (const CSgfRecord* record = session_.RecordToSave()) {
                if (record->Save(cmd.text)) {
                    Print("game saved to " + cmd.text);
                } else {
                    Print("error: cannot write " + cmd.text);
                    status = 1;
                }
            }
            break;
        case CmdKind::kHello: {
            // A seat kept from an earlier run of ours (a crash) is taken back first.
            seat_ = vexo::app::SeatTokenFile(vexo::app::SeatTokenFile::PathFor(
                links_.MainAt().name, links_.MainAt().port, cmd.text));
            uint8_t token[vexo::game::kSeatTokenBytes];
            if (links_.HasMain() && !session_.IsRegistered() && session_.WantsExtensions() &&
                seat_.Load(token))
                session_.ReclaimStored(cmd.text, token);
            else
                session_.Hello(cmd.text);
            break;
        }
        case CmdKind::kList:
            session_.List();
            break;
        case CmdKind::kInfo:
            session_.Info(cmd.a);
            break;
        case CmdKind::kCreate:
            if (cmd.handicap != 0)
                session_.CreateWithHandicap(cmd.a, cmd.b, cmd.komi, cmd.mainS, cmd.periodS,
                                            cmd.periods, cmd.handicap);
            else if (cmd.terms || session_.Speaks(kExtTerms))
                session_.CreateWithTerms(cmd.a, cmd.b, cmd.komi, cmd.mainS, cmd.periodS,
                                         cmd.periods);
            else
                session_.Create(cmd.a, cmd.b);
            break;
        case CmdKind::kResign:
            session_.Resign();
            break;
        case CmdKind::kUndo:
            session_.AskUndo();
            break;
        case CmdKind::kAcceptUndo:
        case CmdKind::kDeclineUndo:
            session_.AnswerUndo(cmd.kind == CmdKind::kAcceptUndo);
            break;
        case CmdKind::kHistory:
        case CmdKind::kFetch:
            if (!AskArchive(cmd))
                status = 1;
            break;
        case CmdKind::kLogin:
        case CmdKind::kRegister:
        case CmdKind::kPasswd:
        case CmdKind::kRank:
        case CmdKind::kTop:
        case CmdKind::kWho:
            if (!AskAccount(cmd))
                status = 1;
            break;
        case CmdKind::kSay:
        case CmdKind::kLobby:
            session_.Chat(cmd.text, cmd.kind == CmdKind::kLobby);
            break;
        case CmdKind::kObserve:
            session_.Observe(cmd.a);
            break;
        case CmdKind::kUnobserve:
            session_.StopObserving();
            break;
        case CmdKind::kMark:
        case CmdKind::kAlive:
            session_.MarkGroup(cmd.a, cmd.b, cmd.kind == CmdKind::kMark);
            break;
        case CmdKind::kDone:
            session_.AcceptScore();
            break;
        case CmdKind::kResume:
            session_.ResumePlay();
            break;
        case CmdKind::kCancel:
            session_.CancelJoin();
            break;
        case CmdKind::kJoin:
            session_.Join(cmd.a);
            break;
        case CmdKind::kAccept:
        case CmdKind::kDecline:
            session_.Answer(cmd.kind == CmdKind::kAccept);
            break;
        case CmdKind::kMove:
            session_.Move(cmd.a, cmd.b);
            break;
        case CmdKind::kPass:
            session_.Pass();
            break;
        case CmdKind::kCount:
            session_.Count();
            break;
        case CmdKind::kLeave:
            // Leaving a game in progress is a resignation: asked once, done on the
            // second leave in a row.
            if (session_.LeavingLoses() && !leaveAsked_) {
                Print("Leave the game? It counts as a loss: type leave again to leave");
                leaveAsked_ = true;
                return true;
            }
            session_.Leave();
            break;
    }
    leaveAsked_ = false;
    Flush();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    vexo::app::ServerAddresses hosts;
    std::string name;
    unsigned port = 0;  // 7777, or 7778 with --tls
    PROXY_ADDRESS_T proxy{};
    bool useProxy = false;
    bool baseProtocol = false;
    unsigned frameTimeoutS = 10;
    unsigned connectTimeoutMs = WSOCK_DEFAULT_CONNECT_TIMEOUT_MS;
    unsigned passwordFd = 0;
    bool useTls = false;
    std::string caFile;
    vexo::app::FlagTable flags(
        "vexo-cli", "usage: vexo-cli [flags] < commands",
        "A terminal client of the vexo Go server; reads commands from standard input.",
        vexo::cli::CommandHelp());
    flags
        .Custom(
            "host", "HOST[:PORT]", [&](const std::string& value) { return hosts.Add(value); },
            "server to connect to at start (default: none, use connect); give it again for "
            "more servers of a cluster, tried in order (so are all the addresses of a name)")
        .Number("port", "PORT", &port, 1, 65535, "server port (default 7777; 7778 with --tls)")
        .Text("name", "NAME", &name, "register under NAME at start (needs --host)")
        .Custom(
            "proxy", "URL",
            [&](const std::string& value) -> std::string {
                ClearProxyAddress(&proxy);
                useProxy = ParseProxyAddress(value.c_str(), &proxy) == 1;
                return useProxy ? ""
                                : "bad proxy address (want socks5://[user:pass@]host:port "
                                  "or socks4://host:port)";
            },
            "reach the server through socks5://[user:pass@]host:port or socks4://host:port")
        .Switch("tls", &useTls,
                "speak TLS to the server (port 7778 unless --port says otherwise), checking its "
                "certificate against the system's trust store or --ca and the host name")
        .Text("ca", "FILE", &caFile, "trust the CA certificates of FILE (PEM) for --tls")
        .Number("password-fd", "FD", &passwordFd, 0, 1024,
                "read passwords (login, register, passwd) a line each from descriptor FD "
                "instead of the terminal (0: the terminal)")
        .Switch("base-protocol", &baseProtocol,
                "speak only the base protocol (no resign, komi, scoring, chat or reconnect)")
        .Number("frame-timeout-s", "SECONDS", &frameTimeoutS, 1, 3600,
                "longest pause inside one message from the server before the connection is "
                "given up (default 10)");
    vexo::app::AddConnectTimeoutFlag(flags, &connectTimeoutMs);
    if (int status = flags.Read(argc, argv); status >= 0) {
        ClearProxyAddress(&proxy);
        return status;
    }
    if ((!name.empty() || useProxy) && hosts.Empty()) {
        ClearProxyAddress(&proxy);
        return flags.Mistake("--name and --proxy need --host");
    }

    CliView cli;
    cli.SetFrameDeadline(frameTimeoutS);
    cli.SetConnectTimeout(connectTimeoutMs);
    if (!cli.Ready()) {
        std::fprintf(stderr, "vexo-cli: cannot make a pipe: %s\n", std::strerror(errno));
        ClearProxyAddress(&proxy);
        return 1;
    }
    cli.UseExtensions(!baseProtocol);
    cli.useTls = useTls || !caFile.empty();
    cli.caFile = caFile;
    if (port == 0)
        port = cli.useTls ? 7778 : 7777;
    if (passwordFd > 0)
        cli.passwordFd = int(passwordFd);
    if (!hosts.Empty()) {
        if (!cli.Connect(hosts.Expand(port, !useProxy), useProxy ? &proxy : nullptr)) {
            ClearProxyAddress(&proxy);
            return 1;
        }
        if (!name.empty())
            cli.Run(CliCommand{CmdKind::kHello, name, 0, 0});
    }
    ClearProxyAddress(&proxy);  // the connection is made; the password is not kept

    const bool interactive = isatty(STDIN_FILENO);
    std::string line, error;
    while (true) {
        if (interactive) {
            std::fputs("> ", stdout);
            std::fflush(stdout);
        }
        if (!cli.NextLine(line))
            break;
        CliCommand cmd;
        if (!vexo::cli::ParseCommand(line, cli.BoardSize(), cmd, error)) {
            std::printf("error: %s\n", vexo::app::ShownText(error).c_str());
            std::fflush(stdout);
            continue;
        }
        if (!cli.Run(cmd))
            break;
    }
    cli.Drain();
    int status = cli.status;
    cli.Disconnect();
    return status;
}
