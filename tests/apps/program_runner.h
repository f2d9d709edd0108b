// Running the vexo programs as child processes in a test: vexo-server on a free port
// with its output in a file, and whole files read back.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/ports.h"
#include "support/wait.h"

namespace apptest {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program started with `args` (args[0] is its path); standard output and error go to
// `log`. Killed when it is still running at the end.
class Process {
  public:
    Process(std::vector<std::string> args, const std::string& log) {
        // Everything the child needs is made before the fork: it only redirects and execs.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (out >= 0)
            ::close(out);
    }
    ~Process() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // The exit status (128 + signal when killed), once it has ended.
    int Wait() {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_)
            pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Only a child still running: kill(-1, sig) would reach every process of the user.
    void Signal(int sig) {
        if (pid_ > 0)
            ::kill(pid_, sig);
    }

  private:
    pid_t pid_ = -1;
};

// Starts vexo-server at `path` on a free port with `extra` flags; the port, once the
// program says it listens (0 when it never does).
inline int StartServer(std::unique_ptr<Process>& server, const std::string& path,
                       const std::vector<std::string>& extra, const std::string& log) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const unsigned port = vexo::testing::FreePort();
        std::vector<std::string> args{path, "--port", std::to_string(port), "--handle-interval-ms",
                                      "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        server = std::make_unique<Process>(args, log);
        // The program says when it listens; nothing else announces it.
        if (vexo::testing::WaitUntil(
                [&] { return ReadFile(log).find("listening on") != std::string::npos; }))
            return int(port);
        server.reset();
    }
    return 0;
}

}  // namespace apptest
