// A private X server for a test: Xvfb on a display number it picks itself (-displayfd),
// gone when the object is.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vexo::testing {

class XvfbServer {
  public:
    // Starts Xvfb with one screen of width x height at 24 bits; waits (up to 20 s) for it
    // to report its display number. Started() says whether it came up.
    explicit XvfbServer(int width = 1024, int height = 768) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            why_ = "pipe failed";
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                         screen, "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // Only calls that are safe after fork from here on.
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
            fcntl(fds[1], F_SETFD, 0);         // the display fd survives exec
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execvp("Xvfb", argv.data());
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            why_ = "fork failed";
            return;
        }
        std::string number;
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) {
                why_ = "Xvfb did not report a display within 20 s";
                break;
            }
            char c;
            if (read(fds[0], &c, 1) != 1) {
                why_ = "Xvfb exited without a display (is it installed? scripts/setup.sh)";
                break;
            }
            if (c == '\n') {
                break;
            }
            number += c;
        }
        close(fds[0]);
        if (!why_.empty() || number.empty()) {
            if (why_.empty()) {
                why_ = "Xvfb reported no display";
            }
            Stop();
            return;
        }
        display_ = ":" + number;
    }

    ~XvfbServer() { Stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Started() const { return !display_.empty(); }
    // Why it did not start.
    const std::string& Why() const { return why_; }
    // ":N", for DISPLAY.
    const std::string& Display() const { return display_; }

  private:
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        display_.clear();
    }

    pid_t pid_ = -1;
    std::string display_;
    std::string why_;
};

}  // namespace vexo::testing
