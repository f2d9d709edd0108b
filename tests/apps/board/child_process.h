// A program run by a test: its arguments, standard input from a file (or /dev/null) and
// standard output and error into a log file. Killed at destruction if still running.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vexo::testing {

class ChildProcess {
  public:
    ChildProcess(const std::string& path, std::vector<std::string> args, const std::string& log,
                 const std::string& input = "/dev/null", const std::vector<std::string>& env = {}) {
        // Everything the child needs is made before the fork: it only redirects and execs.
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> envCopy = env;
        const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
                ::dup2(out, 2) < 0) {
                ::_exit(126);
            }
            for (std::string& e : envCopy) {
                ::putenv(e.data());
            }
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        if (in >= 0) {
            ::close(in);
        }
        if (out >= 0) {
            ::close(out);
        }
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the end; the exit status (128 + signal when killed).
    int Wait() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
            pid_ = -1;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return status_;
    }
    // True once the program has ended (then Wait() returns at once).
    bool Ended() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return pid_ <= 0;
    }
    void Signal(int sig) {
        if (pid_ > 0) {
            ::kill(pid_, sig);
        }
    }
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

}  // namespace vexo::testing
