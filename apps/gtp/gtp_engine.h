// A GTP (Go Text Protocol, version 2) engine run as a child process: the operator's
// command line, started with fork and exec, spoken to over two pipes. Every answer has a
// time limit; an engine that exits, closes its output, stops answering or answers
// something that is not GTP is noticed and the call says so.
//
// Threads: one (the caller's). The engine's standard error goes where ours goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vexo::gtp {

// How one command ended.
enum class GtpStatus {
    kOk,         // "= text"
    kRefused,    // "? text": the engine says no
    kTimedOut,   // no whole answer within the limit
    kDied,       // the engine exited or closed its output
    kMalformed,  // the answer is not GTP (or longer than kMaxAnswerBytes)
};
const char* StatusWords(GtpStatus status);

struct GtpAnswer {
    GtpStatus status = GtpStatus::kDied;
    std::string text;  // the answer without "= " / "? ", lines joined with '\n'
};

class GtpEngine {
  public:
    static constexpr size_t kMaxAnswerBytes = 64 * 1024;

    GtpEngine() = default;
    // Quit(), then waits for the child (killing it when it lingers).
    ~GtpEngine();
    GtpEngine(const GtpEngine&) = delete;
    GtpEngine& operator=(const GtpEngine&) = delete;

    // Starts argv[0] (searched in PATH) with its arguments; false with the reason.
    bool Start(const std::vector<std::string>& argv, std::string& error);
    // Sends one command line (no line end; it must not hold one) and reads its answer,
    // waiting at most timeoutMs.
    GtpAnswer Ask(const std::string& command, int timeoutMs);
    // "quit", then the end of the child (at most a second before it is killed).
    void Quit();
    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

  private:
    // Reads until the answer's blank line or the deadline.
    GtpAnswer ReadAnswer(int timeoutMs);
    void Reap(int graceMs);

    pid_t pid_ = -1;
    int toEngine_ = -1, fromEngine_ = -1;
    std::string pending_;  // bytes read past the last answer
};

}  // namespace vexo::gtp
