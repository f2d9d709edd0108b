// vexo-cli as a child process in a test: its commands written by the test as it goes,
// its output in a file, a state folder of its own, and passwords on descriptor 3.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"
#include "support/wait.h"

namespace apptest {

// vexo-cli with `args`, its commands written by the test as it goes; its output in a file.
class Cli {
  public:
    // `passwords` (lines) are read from descriptor 3: give --password-fd 3.
    explicit Cli(std::vector<std::string> args, const std::string& passwords = "") {
        log_ = ::testing::TempDir() + "cli_cluster_" + std::to_string(::getpid()) + "_" +
               std::to_string(++runs_) + ".txt";
        args.insert(args.begin(), VEXO_CLI_PATH);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return;
        const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int secrets = -1;
        if (!passwords.empty()) {
            int pw[2];
            if (::pipe2(pw, O_CLOEXEC) != 0)
                return;
            [[maybe_unused]] ssize_t n = ::write(pw[1], passwords.data(), passwords.size());
            ::close(pw[1]);
            secrets = pw[0];
        }
        // A state folder of its own: seat tokens kept under the same name by a test run
        // beside this one would make it reclaim instead of greeting.
        state_ = log_ + ".state";
        ::mkdir(state_.c_str(), 0700);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("XDG_STATE_HOME", state_.c_str(), 1);
            if (::dup2(in[0], 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 ||
                (secrets >= 0 && ::dup2(secrets, 3) < 0))
                ::_exit(126);
            if (secrets == 3)
                ::fcntl(3, F_SETFD, 0);  // dup2 onto itself leaves close-on-exec set
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out);
        if (secrets >= 0)
            ::close(secrets);
        input_ = in[1];
        ::signal(SIGPIPE, SIG_IGN);
    }
    ~Cli() {
        EndInput();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::remove(log_.c_str());
        std::filesystem::remove_all(state_);
    }
    void Type(const std::string& line) {
        const std::string l = line + "\n";
        [[maybe_unused]] ssize_t n = ::write(input_, l.data(), l.size());
    }
    void EndInput() {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
    }
    std::string Output() const { return ReadFile(log_); }
    // Waits until the output holds `text`.
    bool Says(const std::string& text, int ms = 10000) const {
        return vexo::testing::WaitUntil([&] { return Output().find(text) != std::string::npos; },
                                        ms);
    }
    // Ends the input and waits for the program; its exit status.
    int Finish() {
        EndInput();
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_)
            pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    static inline int runs_ = 0;
    std::string log_, state_;
    pid_t pid_ = -1;
    int input_ = -1;
};

}  // namespace apptest
