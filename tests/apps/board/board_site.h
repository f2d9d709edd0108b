// What the lobby and account tests of vexo-board share: a vexo-server with an account
// book (a SQLite file) in a folder of the test's own, vexo-cli players run from
// scripts (with a password file on descriptor 3 when they log in or register), and the
// board run headless with its report.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "support/ports.h"
#include "support/test_font.h"
#include "support/wait.h"

namespace vexo::testing {

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BoardSite {
  public:
    explicit BoardSite(const std::string& tag)
        : dir(::testing::TempDir() + "vexo_board_" + tag + "_" + std::to_string(getpid())) {
        (void)std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
        for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
            const unsigned p = FreePort();
            server = std::make_unique<ChildProcess>(
                VEXO_SERVER_PATH,
                std::vector<std::string>{"--port", std::to_string(p), "--handle-interval-ms", "0",
                                         "--db", dir + "/games.sqlite"},
                Path("server.log"));
            if (WaitUntil([&] {
                    return ReadWhole(Path("server.log")).find("listening on") != std::string::npos;
                })) {
                port = int(p);
            }
        }
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    std::string Log(const std::string& name) const { return ReadWhole(Path(name + ".log")); }
    // Writes `text` into the file `name` of the folder (mode 0600); its path.
    std::string Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name)) << text;
        (void)::chmod(Path(name).c_str(), 0600);
        return Path(name);
    }
    // vexo-cli running `script`, its output in NAME.log; with a password file, the file
    // is its descriptor 3 (--password-fd 3).
    std::unique_ptr<ChildProcess> Cli(const std::string& name, const std::string& script,
                                      const std::string& passwords = "") {
        const std::string input = Write(name + ".txt", script);
        std::string cmd = std::string("exec '") + VEXO_CLI_PATH + "' --host 127.0.0.1 --port " +
                          std::to_string(port);
        if (!passwords.empty()) {
            cmd += " --password-fd 3 3<'" + Write(name + ".pw", passwords) + "'";
        }
        return std::make_unique<ChildProcess>("/bin/sh", std::vector<std::string>{"-c", cmd},
                                              Path(name + ".log"), input);
    }
    // Waits until NAME.log holds `text`.
    bool Says(const std::string& name, const std::string& text, int ms = 10000) const {
        return WaitUntil([&] { return Log(name).find(text) != std::string::npos; }, ms);
    }
    // vexo-board headless at WxH running `script`, its pictures in out/NAME, its report
    // and errors in NAME.log; env adds to its environment.
    std::unique_ptr<ChildProcess> Board(const std::string& name, const std::string& script,
                                        const std::string& size,
                                        std::vector<std::string> extra = {},
                                        const std::vector<std::string>& env = {}) {
        std::vector<std::string> args{"--host",     "127.0.0.1",
                                      "--port",     std::to_string(port),
                                      "--headless", "--report",
                                      "--script",   Write(name + ".script", script),
                                      "--out",      Path("out-" + name),
                                      "--font",     kTestFontPath,
                                      "--size",     size};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(VEXO_BOARD_PATH, args, Path(name + ".log"),
                                              "/dev/null", env);
    }
    std::string Shot(const std::string& board, const std::string& shot) const {
        return Path("out-" + board + "/" + shot + ".png");
    }

    std::string dir;
    std::unique_ptr<ChildProcess> server;
    int port = 0;
};

}  // namespace vexo::testing
