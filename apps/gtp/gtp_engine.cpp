// The GTP engine's child process and its pipes.
#include "gtp/gtp_engine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vexo::gtp {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds until the deadline, never negative. The cast drops fractions, so a remainder under
// 1 ms already counts as expired.
int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// A pipe may take only part of the data, so this goes on from where the last write stopped. False
// means the rest could not be written, though some bytes may have gone out.
bool WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

const char* StatusWords(GtpStatus status) {
    switch (status) {
        case GtpStatus::kOk:
            return "answered";
        case GtpStatus::kRefused:
            return "refused the command";
        case GtpStatus::kTimedOut:
            return "did not answer in time";
        case GtpStatus::kDied:
            return "exited or closed its output";
        case GtpStatus::kMalformed:
            return "gave an answer that is not GTP";
    }
    return "?";
}

GtpEngine::~GtpEngine() {
    Quit();
}

bool GtpEngine::Start(const std::vector<std::string>& argv, std::string& error) {
    if (argv.empty()) {
        error = "no engine command (give it after --)";
        return false;
    }
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        ::close(in[0]);
        ::close(in[1]);
        return false;
    }
    // A status pipe tells whether exec worked: it closes on exec, or carries errno.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        for (int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
        return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null. The other entries point into argv's own
    // strings, which outlive the call.
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0)
            ::_exit(127);
        ::execvp(args[0], args.data());
        // Saved at once, before another call can change it. The parent reads it from the status
        // pipe as one whole int.
        const int e = errno;
        [[maybe_unused]] ssize_t n = ::write(status[1], &e, sizeof e);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(status[1]);
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        for (int fd : {in[1], out[0], status[0]})
            ::close(fd);
        return false;
    }
    int childErrno = 0;
    ssize_t got;
    // Blocks until exec succeeds or fails. On success the child's write end closes and read
    // returns 0; on failure it returns the size of an int. The parent must have closed its own
    // status[1] by now, or the end of file would never come.
    while ((got = ::read(status[0], &childErrno, sizeof childErrno)) < 0 && errno == EINTR) {
    }
    ::close(status[0]);
    // Stored before the exec result is looked at, because Reap works on these members to collect a
    // child that failed to start.
    pid_ = pid;
    toEngine_ = in[1];
    fromEngine_ = out[0];
    if (got == ssize_t(sizeof childErrno)) {
        error = "cannot run " + argv[0] + ": " + std::strerror(childErrno);
        Reap(0);
        return false;
    }
    return true;
}

GtpAnswer GtpEngine::Ask(const std::string& command, int timeoutMs) {
    if (pid_ <= 0)
        return {GtpStatus::kDied, {}};
    // A line break inside would make the engine see two commands and send two answers, and each
    // later Ask would then read the answer to an earlier command.
    if (command.find_first_of("\r\n") != std::string::npos)
        return {GtpStatus::kMalformed, "a command is one line"};
    // A dead engine's pipe must not kill us with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    if (!WriteAll(toEngine_, command + "\n"))
        return {GtpStatus::kDied, {}};
    return ReadAnswer(timeoutMs);
}

// Looks in pending_ before it polls, so an answer that arrived together with an earlier one is
// returned without reading. Each pass makes one check of the buffer, one wait and one read of up
// to 4096 bytes, all against a single deadline.
GtpAnswer GtpEngine::ReadAnswer(int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // GTP: an answer ends with an empty line; CRs are dropped and blank lines
        // before the answer ignored.
        std::string clean;
        for (char c : pending_) {
            if (c != '\r')
                clean += c;
        }
        pending_ = clean;
        size_t start = pending_.find_first_not_of('\n');
        if (start != std::string::npos) {
            const size_t end = pending_.find("\n\n", start);
            if (end != std::string::npos) {
                std::string answer = pending_.substr(start, end - start);
                // Takes the answer and its blank line out of the buffer even when it proves
                // malformed; what follows stays for the next call.
                pending_.erase(0, end + 2);
                if (answer.empty() || (answer[0] != '=' && answer[0] != '?'))
                    return {GtpStatus::kMalformed, answer};
                // "=[id] text": an id we never send is skipped if present.
                size_t i = 1;
                // For "=12 D4" i stops at 3 after the digits and at 4 after the space, leaving
                // "D4". For "= 12" the space comes first, so 12 is kept as text.
                while (i < answer.size() && answer[i] >= '0' && answer[i] <= '9')
                    ++i;
                while (i < answer.size() && answer[i] == ' ')
                    ++i;
                return {answer[0] == '=' ? GtpStatus::kOk : GtpStatus::kRefused, answer.substr(i)};
            }
        }
        // Reached only while no whole answer is buffered, so an engine that writes without end
        // cannot grow pending_ without bound.
        if (pending_.size() > kMaxAnswerBytes)
            return {GtpStatus::kMalformed, "an answer of more than 64 KiB"};
        const int left = MsLeft(deadline);
        if (left == 0)
            return {GtpStatus::kTimedOut, {}};
        pollfd p{fromEngine_, POLLIN, 0};
        const int r = ::poll(&p, 1, left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            return {GtpStatus::kTimedOut, {}};
        char buf[4096];
        const ssize_t n = ::read(fromEngine_, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {GtpStatus::kDied, {}};
        pending_.append(buf, size_t(n));
    }
}

// Does nothing without a child, so the destructor may call it after an explicit Quit. The write's
// result is ignored because Reap ends the child either way.
void GtpEngine::Quit() {
    if (pid_ <= 0)
        return;
    ::signal(SIGPIPE, SIG_IGN);
    WriteAll(toEngine_, "quit\n");
    Reap(1000);
}

// Ends and collects the child, then puts the members back to the not-started state. Closing the
// engine's input first gives it an end of file, a second reason to leave if it missed the quit.
// With graceMs 0, a child that has not exited at the first check is killed.
void GtpEngine::Reap(int graceMs) {
    if (toEngine_ >= 0)
        ::close(toEngine_);
    toEngine_ = -1;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    int status = 0;
    // The child may take a moment to leave after quit; a stalled one is killed.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (MsLeft(deadline) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        pollfd p{fromEngine_, POLLIN, 0};
        // Output is read and thrown away, since a child blocked on a full pipe could not exit.
        // Once the pipe is closed poll returns at once, and without the extra 10 ms pause the loop
        // would spin.
        if (::poll(&p, 1, 10) > 0) {
            char buf[4096];
            if (::read(fromEngine_, buf, sizeof buf) <= 0)
                ::poll(nullptr, 0, 10);  // closed: the exit follows shortly
        }
    }
    if (fromEngine_ >= 0)
        ::close(fromEngine_);
    fromEngine_ = -1;
    // From here Running is false, Ask answers kDied and Quit returns at once; the old number may
    // soon belong to another process.
    pid_ = -1;
    pending_.clear();
}

}  // namespace vexo::gtp
